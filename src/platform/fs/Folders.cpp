#include "platform/fs/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/fs/FileTypes.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Paths.h"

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

// A folder its owner may not write cannot be emptied: give the owner back the rights to list,
// search and change it first (fails harmlessly for folders of other users).
void MakeEmptiable(const std::string& path, mode_t mode) {
    if ((mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.c_str(), (mode | S_IRWXU) & 07777);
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

// Removes the folder at path (no trailing "/") with everything in it, as far as the system
// allows; whatever cannot be removed stays and the walk goes on.
void RemoveTree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        // A link is removed as a link; the place it points to is never touched.
        if (S_ISLNK(st.st_mode))
            ::unlink(path.c_str());
        return;
    }
    MakeEmptiable(path, st.st_mode);
    FolderWalker walker;
    walker.visit = [](const WalkEntry& e) {
        if (e.kind != WalkKind::Folder) {
            ::unlink(e.path.c_str());
            return false;
        }
        struct stat folder {};
        if (::lstat(e.path.c_str(), &folder) == 0)
            MakeEmptiable(e.path, folder.st_mode);
        return true;
    };
    walker.leave = [](const WalkEntry& e) { ::rmdir(e.path.c_str()); };
    WalkFolderTree(path + "/", walker);
    ::rmdir(path.c_str());
}

}  // namespace

void WalkFolderTree(const std::string& folder, const FolderWalker& walker) {
    WalkBelow(folder, "", walker);
}

std::vector<std::string> SearchFiles(const std::string& Folder, const std::string& Ext) {
    std::vector<std::string> found;
    std::string folder = TrimControls(Folder);
    // An empty folder name names no folder here (it would otherwise become the file system's
    // root).
    if (folder.empty())
        return found;
    if (folder.back() != '/')
        folder += '/';
    if (!IsFolder(folder))
        return found;
    const std::string upperExt = AsciiUpper(Ext);
    const bool every = Ext == ".*";
    FolderWalker walker;
    walker.visit = [&](const WalkEntry& e) {
        if (e.kind == WalkKind::File && (every || AsciiUpper(FileExt(e.name)) == upperExt))
            found.push_back(e.path);
        return e.kind == WalkKind::Folder;
    };
    WalkFolderTree(folder, walker);
    return found;
}

void DeleteFolder(const std::string& Folder) {
    // "" and "/" would name the file system's root: never remove that.
    const auto last = Folder.find_last_not_of('/');
    if (last != std::string::npos)
        RemoveTree(Folder.substr(0, last + 1));
}

}  // namespace qv
