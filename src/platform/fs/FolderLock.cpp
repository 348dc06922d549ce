/*
 * Takes a non-blocking flock on an opened folder and keeps the descriptor for as long as the lock
 * is to last.
 */
#include "platform/fs/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/Paths.h"

namespace qv {

FolderLockResult FolderLock::TryLock(const std::string& path) {
    Release();
    // Without its trailing slash a link is the last component itself, so O_NOFOLLOW refuses it;
    // "link/" would lead through it.
    UniqueFd fd(::open(WithoutTrailingSlash(path).c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return FolderLockResult::Unlockable;
    int result;
    do {
        result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return errno == EWOULDBLOCK ? FolderLockResult::HeldElsewhere
                                    : FolderLockResult::Unlockable;
    fd_ = std::move(fd);
    return FolderLockResult::Locked;
}

bool FolderLock::IsFolderAt(const std::string& path) const {
    struct stat held {};
    struct stat there {};
    // Device and inode number together identify a folder, and the open descriptor keeps that inode
    // number from being reused.
    return fd_ && ::fstat(fd_.Get(), &held) == 0 &&
           ::lstat(WithoutTrailingSlash(path).c_str(), &there) == 0 && S_ISDIR(there.st_mode) &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace qv
