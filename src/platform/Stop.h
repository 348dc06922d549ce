// A stop asked for from outside the work, for example by a signal handler: long work checks for it
// where stopping leaves nothing half-done and then throws Stopped.
#pragma once

#include <stdexcept>

namespace qv {

// Thrown where work stops because a stop was asked for; not a failure of the work itself.
class Stopped : public std::runtime_error {
  public:
    Stopped() : std::runtime_error("interrupted") {}
};

// Asks running work to stop. Safe to call from a signal handler.
void RequestStop() noexcept;
// Withdraws the request (for a program that goes on after a stopped piece of work).
void ClearStopRequest() noexcept;
bool StopRequested() noexcept;
// Throws Stopped when a stop has been asked for.
void ThrowIfStopRequested();

}  // namespace qv
