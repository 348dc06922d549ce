#include "cli/TempWorkFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "cli/TempFolder.h"
#include "platform/Errors.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Folders.h"

namespace qv::cli {

namespace fs = std::filesystem;

namespace {

// Gives the owner full rights on every folder below root, so that folders unpacked without write
// permission can be emptied. Links are not followed.
void MakeFoldersRemovable(const std::string& root) {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        if (it->is_directory(statError) && !it->is_symlink(statError))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, statError);
    }
}

constexpr char kPrefix[] = "quirevale-cli-";

// Opens a folder and takes its lock without waiting; -1 when the folder is gone or its owner lives.
int LockFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the work folders of runs that were killed: their lock died with them.
void RemoveStaleWorkFolders(const fs::path& tmp) {
    for (const std::string& name :
         ListFolderNames(tmp.string() + "/").value_or(std::vector<std::string>{})) {
        if (!name.starts_with(kPrefix))
            continue;
        const std::string path = (tmp / name).string();
        const int fd = LockFolder(path);
        if (fd < 0)
            continue;
        MakeFoldersRemovable(path);
        DeleteFolder(path);
        ::close(fd);
    }
}

}  // namespace

TempWorkFolder::TempWorkFolder() {
    std::error_code ec;
    const fs::path tmp = TempFolderFromEnvironment();
    std::string pattern = (tmp / (std::string(kPrefix) + "XXXXXX")).string();
    if (ec)
        ThrowFileCreateError(pattern, ec.value());
    // Between its making and its locking a new folder looks stale: books edited at once in this
    // process make theirs one at a time.
    static std::mutex making;
    std::lock_guard lock(making);
    RemoveStaleWorkFolders(tmp);
    if (!::mkdtemp(pattern.data()))
        ThrowFileCreateError(pattern, errno);
    // Held until the folder is removed, and released by the system if the process is killed.
    lock_ = LockFolder(pattern);
    root_ = pattern + "/";
}

TempWorkFolder::~TempWorkFolder() {
    MakeFoldersRemovable(root_);
    DeleteFolder(root_);
    if (lock_ >= 0)
        ::close(lock_);
}

}  // namespace qv::cli
