#include "platform/fs/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/Paths.h"

namespace qv {

FolderLock::~FolderLock() {
    Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLockResult FolderLock::TryLock(const std::string& path) {
    Release();
    const int fd =
        ::open(WithoutTrailingSlash(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FolderLockResult::Unlockable;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? FolderLockResult::HeldElsewhere
                                    : FolderLockResult::Unlockable;
    }
    fd_ = fd;
    return FolderLockResult::Locked;
}

bool FolderLock::IsFolderAt(const std::string& path) const {
    struct stat held {};
    struct stat there {};
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 &&
           ::lstat(WithoutTrailingSlash(path).c_str(), &there) == 0 && S_ISDIR(there.st_mode) &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

void FolderLock::Release() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

}  // namespace qv
