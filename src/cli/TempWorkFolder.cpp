#include "cli/TempWorkFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "cli/TempFolder.h"
#include "platform/Errors.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Folders.h"

namespace qv::cli {

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "quirevale-cli-";

// A folder without the mark is left alone this long: its owner may be about to lock it.
constexpr std::time_t kUnmarkedGrace = 60 * 60;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool SameFolder(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the locked folder was left by a run that died: it carries the mark its owner puts
// there once the lock is held, or it is too old to belong to a run still making it.
bool Abandoned(int folder, const struct stat& st) {
    struct stat mark {};
    if (::fstatat(folder, kLockedMark, &mark, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    return st.st_mtime + kUnmarkedGrace < std::time(nullptr);
}

// Empties the folder open as folder and removes its name from tmpFd, when the name still
// stands for that folder.
void RemoveOpenFolder(int tmpFd, const std::string& name, int folder) {
    EmptyFolderAt(folder);
    struct stat opened {};
    struct stat named {};
    if (::fstat(folder, &opened) == 0 &&
        ::fstatat(tmpFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFolder(opened, named))
        ::unlinkat(tmpFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void RemoveStaleWorkFolders(const std::string& tmp) {
    const UniqueFd tmpFd(::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tmpFd)
        return;
    for (const std::string& name :
         ListFolderNamesAt(tmpFd.Get()).value_or(std::vector<std::string>{})) {
        if (!name.starts_with(kPrefix))
            continue;
        // Opened once, never through a link; everything below is done through this descriptor.
        const UniqueFd folder(::openat(tmpFd.Get(), name.c_str(), kFolderFlags));
        struct stat st {};
        if (!folder || ::fstat(folder.Get(), &st) != 0 || st.st_uid != ::geteuid())
            continue;  // gone, no folder, or another user's
        if (::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;  // its owner lives
        if (Abandoned(folder.Get(), st))
            RemoveOpenFolder(tmpFd.Get(), name, folder.Get());
    }
}

TempWorkFolder::TempWorkFolder() {
    const fs::path tmp = TempFolderFromEnvironment();
    const std::string templateName = (tmp / (std::string(kPrefix) + "XXXXXX")).string();
    RemoveStaleWorkFolders(tmp.string());
    // mkdtemp fills in the X's even when it fails; a message names the folder as asked for.
    std::string pattern = templateName;
    if (!::mkdtemp(pattern.data()))
        ThrowFileCreateError(templateName, errno);
    // Until it is locked and marked, other runs leave the new folder alone (Abandoned). A run
    // that finds it meanwhile holds the lock only while it looks, so this waits at most that long.
    lock_.Reset(::open(pattern.c_str(), kFolderFlags));
    if (!lock_ || ::flock(lock_.Get(), LOCK_EX) != 0)
        ThrowFileCreateError(pattern, errno);
    const UniqueFd mark(::openat(lock_.Get(), kLockedMark,
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!mark) {
        const int err = errno;
        ::rmdir(pattern.c_str());
        ThrowFileCreateError(pattern, err);
    }
    root_ = pattern + "/";
}

TempWorkFolder::~TempWorkFolder() {
    std::string path = root_;
    path.pop_back();
    const auto slash = path.find_last_of('/');
    const UniqueFd parent(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent)
        RemoveOpenFolder(parent.Get(), path.substr(slash + 1), lock_.Get());
    else
        EmptyFolderAt(lock_.Get());
}

}  // namespace qv::cli
