#include "platform/fs/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/fs/FileTypes.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Paths.h"
#include "platform/fs/UniqueFd.h"
#include "platform/text/AsciiCase.h"

namespace qv {

namespace {

// What an entry is, without following it when it is a symbolic link; empty when it is gone.
std::optional<WalkKind> KindOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return WalkKind::Folder;
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return WalkKind::FolderLink;
    return WalkKind::File;
}

void WalkBelow(const std::string& folder, const std::string& relative, const FolderWalker& walker) {
    errno = 0;
    const auto names = ListFolderNames(folder);
    if (!names) {
        if (walker.unlistable)
            walker.unlistable(folder, errno);
        return;
    }
    for (const std::string& name : *names) {
        const std::string path = folder + name;
        const auto kind = KindOf(path);
        if (!kind)
            continue;  // removed since the listing
        const WalkEntry entry{path, relative + name, name, *kind};
        if (!walker.visit(entry) || *kind != WalkKind::Folder)
            continue;
        WalkBelow(path + "/", entry.relative + "/", walker);
        if (walker.leave)
            walker.leave(entry);
    }
}

std::string TrimControls(const std::string& text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) < 33; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::function<void(const std::string&)>& BeforeOpeningFolderHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Gives the owner of a folder back the rights to list, search and change it, so that it can be
// emptied; fd is the folder, open for reading or as a path only.
void MakeEmptiable(int fd, const struct stat& st) {
    if ((st.st_mode & S_IRWXU) == S_IRWXU)
        return;
    const mode_t mode = (st.st_mode | S_IRWXU) & 07777;
    // A descriptor opened as a path only takes no fchmod; its entry under /proc names the same
    // folder, whatever has been renamed since.
    if (::fchmod(fd, mode) != 0 && errno == EBADF)
        ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode);
}

// Opens the folder called name in the folder parentFd for listing, never through a link; when its
// owner took away the right to list it, gives that right back first. Invalid when name is no
// folder (errno ENOTDIR or ELOOP for a file or a link) or cannot be opened.
UniqueFd OpenFolderAt(int parentFd, const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd folder(::openat(parentFd, name.c_str(), kFlags));
    if (folder || errno != EACCES)
        return folder;
    const int err = errno;
    UniqueFd path(::openat(parentFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!path || ::fstat(path.Get(), &st) != 0) {
        errno = err;
        return {};
    }
    MakeEmptiable(path.Get(), st);
    folder.Reset(::openat(path.Get(), ".", kFlags));
    return folder;
}

void EmptyFolder(int folderFd, const std::string& relative);

// Removes the entry called name of the folder parentFd: a folder with everything in it, anything
// else (files, links) as a name only. relative is its path below the folder being removed, for
// the test hook.
void RemoveEntryAt(int parentFd, const std::string& name, const std::string& relative) {
    if (const auto& hook = BeforeOpeningFolderHook())
        hook(relative);
    UniqueFd folder = OpenFolderAt(parentFd, name);
    if (!folder) {
        // A file, or a link to anywhere: only the name goes, never what a link points to.
        if (errno == ENOTDIR || errno == ELOOP)
            ::unlinkat(parentFd, name.c_str(), 0);
        return;
    }
    EmptyFolder(folder.Get(), relative.empty() ? relative : relative + "/");
    folder.Reset();
    // Should the name have been swapped for something else meanwhile, this removes at most an
    // empty folder; a link or a file is not removed by AT_REMOVEDIR.
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

void EmptyFolder(int folderFd, const std::string& relative) {
    struct stat st {};
    if (::fstat(folderFd, &st) == 0)
        MakeEmptiable(folderFd, st);
    for (const std::string& name : ListFolderNamesAt(folderFd).value_or(std::vector<std::string>{}))
        RemoveEntryAt(folderFd, name, relative + name);
}

}  // namespace

void WalkFolderTree(const std::string& folder, const FolderWalker& walker) {
    WalkBelow(folder, "", walker);
}

std::vector<std::string> SearchFiles(const std::string& Folder, const std::string& Ext) {
    std::vector<std::string> found;
    // An empty folder name names no folder here (it would otherwise become the file system's
    // root).
    const std::string folder = WithTrailingSlash(TrimControls(Folder));
    if (folder.empty())
        return found;
    if (!IsFolder(folder))
        return found;
    const bool every = Ext == ".*";
    FolderWalker walker;
    walker.visit = [&](const WalkEntry& e) {
        if (e.kind == WalkKind::File && (every || EqualsIgnoreAsciiCase(FileExt(e.name), Ext)))
            found.push_back(e.path);
        return e.kind == WalkKind::Folder;
    };
    WalkFolderTree(folder, walker);
    return found;
}

void DeleteFolder(const std::string& Folder) {
    // "" and "/" would name the file system's root, "." and ".." a folder the caller did not
    // name: never remove those.
    const std::string path = WithoutTrailingSlash(Folder);
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return;
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!parentFd || ::fstatat(parentFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // A file given as the folder is left alone; a link given as one is removed as a link.
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        RemoveEntryAt(parentFd.Get(), name, "");
}

void EmptyFolderAt(int folderFd) {
    EmptyFolder(folderFd, "");
}

void SetBeforeOpeningFolderHook(std::function<void(const std::string&)> hook) {
    BeforeOpeningFolderHook() = std::move(hook);
}

}  // namespace qv
