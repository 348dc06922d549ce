/*
 * Opens a regular file and reads it by offset or in sequence, turning failures into exceptions
 * that carry the path. Calls interrupted by a signal are retried.
 */
#include "platform/zip/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Errors.h"

namespace qv::zip {

InputFile::InputFile(std::string path) : path_(std::move(path)) {
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the type check below
    // then turns the pipe down.
    fd_.Reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd_)
        ThrowFileOpenError(path_, errno);
    int err = 0;
    if (::fstat(fd_.Get(), &status_) != 0)
        err = errno;
    else if (S_ISDIR(status_.st_mode))
        err = EISDIR;
    else if (!S_ISREG(status_.st_mode))
        err = EINVAL;  // a device, pipe or socket has no fixed contents to read
    if (err != 0)
        ThrowFileOpenError(path_, err);
}

struct stat InputFile::StatusNow() const {
    struct stat now {};
    if (::fstat(fd_.Get(), &now) != 0)
        ThrowFileOpenError(path_, errno);
    return now;
}

// pread leaves the file position alone, so this does not disturb Read. It loops because one call
// may return fewer bytes than asked for.
std::size_t InputFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_.Get(), p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileOpenError(path_, errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Makes one successful read, so the count may fall short of size before the end of the file; only
// 0 means the end.
std::size_t InputFile::Read(void* data, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_.Get(), data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            ThrowFileOpenError(path_, errno);
    }
}

}  // namespace qv::zip
