// Stopping cleanly on Ctrl-C, a hang-up, a termination request or a closed output pipe: the
// signal is noted, the work stops at its next check, the temporary work folders are removed as
// the stack unwinds, and the program then ends by the same signal.
#pragma once

namespace qv::cli {

// Notes SIGINT, SIGTERM, SIGHUP and SIGPIPE from now on: the first one asks running work to stop
// (RequestStop in platform/Stop.h), so that it throws Stopped at its next check. A second SIGINT,
// SIGTERM or SIGHUP ends the program at once. Signals that were ignored when the program started
// are left ignored; with SIGPIPE ignored, a closed output pipe shows as a failed write to
// standard output, after which the commands take no further book.
void CatchInterrupts();

// The signal that arrived, or 0.
int InterruptSignal();

// Ends the program by the signal that arrived, as if it had not been caught.
[[noreturn]] void EndByInterruptSignal();

}  // namespace qv::cli
