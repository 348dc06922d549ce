// Errors that reach the user: the exception's text is the message the user reads.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// An error whose what() is the complete message shown to the user.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened or created: the message names the file; Errno() tells the system's
// reason, for callers that name the file their own way.
class FileError : public Error {
  public:
    FileError(const std::string& message, int err) : Error(message), errno_(err) {}
    int Errno() const { return errno_; }

  private:
    int errno_;
};

// The system's description of an errno value, e.g. "No such file or directory".
std::string SysErrorText(int err);

// "Cannot open file "<path>". <system text>"
std::string FileOpenErrorText(const std::string& path, int err);

// "Cannot create file "<path>". <system text>"
std::string FileCreateErrorText(const std::string& path, int err);

// An error text as the user is shown it: a full stop is added when the last character has a
// higher code than the full stop. (For UTF-8 text a byte compare of the last byte gives the same
// answer as a compare of the last character.)
std::string MessageAsShown(const std::string& text);

// Throws FileError(FileOpenErrorText(path, err), err).
[[noreturn]] void ThrowFileOpenError(const std::string& path, int err);

// Throws FileError(FileCreateErrorText(path, err), err).
[[noreturn]] void ThrowFileCreateError(const std::string& path, int err);

}  // namespace qv
