/*
 * Words a failed system call from its errno value, 0 giving a general text, and throws it.
 */
#include "platform/OsError.h"

#include "platform/Errors.h"

namespace qv {

std::string OsErrorText(int code) {
    if (code == 0)
        return "A call to an OS function failed";
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + SysErrorText(code);
}

void RaiseOsError(int code) {
    throw Error(OsErrorText(code));
}

}  // namespace qv
