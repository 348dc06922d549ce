// The message form of a failed call to the operating system.
#pragma once

#include <string>

namespace qv {

// "System Error.  Code: <code>." + CR LF + the system's text for the errno value code; the text
// "A call to an OS function failed" when code is 0.
std::string OsErrorText(int code);

// Throws Error(OsErrorText(code)).
[[noreturn]] void RaiseOsError(int code);

}  // namespace qv
