// Exclusive locks on folders, which tell other programs (and other windows of this program)
// that a folder is in use.
#pragma once

#include <string>

#include "platform/fs/UniqueFd.h"

namespace qv {

// What trying to lock a folder found.
enum class FolderLockResult {
    Locked,         // the lock is now held
    HeldElsewhere,  // another holder has the folder's lock
    Unlockable,     // nothing locked and no holder known: path names nothing, a file, a link,
                    // or a folder that cannot be opened or whose file system has no locks
};

// An exclusive lock (flock) on one folder, held while the object holds it and released by the
// system when the process ends, however it ends. The lock belongs to the open folder, not to the
// process: two FolderLock objects of one process conflict just as two processes do. The folder
// itself is known by its identity, so a folder renamed elsewhere keeps its lock.
class FolderLock {
  public:
    FolderLock() = default;  // holds nothing

    // Tries to lock the folder at path without waiting; a link at path is not followed. The lock
    // held before, if any, is released first; unless Locked is returned, nothing is held.
    FolderLockResult TryLock(const std::string& path);

    // Whether a lock is held.
    bool Holds() const { return fd_.Valid(); }

    // Whether path (a link not followed) names the folder whose lock is held: false when nothing
    // is held, or when that folder was removed or replaced at path since it was locked.
    bool IsFolderAt(const std::string& path) const;

    // Releases the lock, if one is held.
    void Release() { fd_.Reset(); }

  private:
    UniqueFd fd_;  // the locked folder
};

}  // namespace qv
