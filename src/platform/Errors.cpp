/*
 * Builds the messages for failed opens and creates from a path and an errno value, and throws them
 * as FileError with that value kept.
 */
#include "platform/Errors.h"

#include <cstring>

namespace qv {

std::string SysErrorText(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text;
}

std::string FileOpenErrorText(const std::string& path, int err) {
    return "Cannot open file \"" + path + "\". " + SysErrorText(err);
}

std::string FileCreateErrorText(const std::string& path, int err) {
    return "Cannot create file \"" + path + "\". " + SysErrorText(err);
}

std::string MessageAsShown(const std::string& text) {
    // A last 'k' (107) is above '.' (46) and gains a full stop, '!' (33) does not; the cast makes
    // UTF-8 bytes from 128 up count as above too.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + ".";
    return text;
}

void ThrowFileOpenError(const std::string& path, int err) {
    throw FileError(FileOpenErrorText(path, err), err);
}

void ThrowFileCreateError(const std::string& path, int err) {
    throw FileError(FileCreateErrorText(path, err), err);
}

}  // namespace qv
