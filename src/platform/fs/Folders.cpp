#include "platform/fs/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/FileTypes.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Paths.h"

namespace qv {

namespace {

enum class EntryKind { Missing, Folder, FolderLink, File };

// What an entry is, without following it when it is a symbolic link.
EntryKind KindOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return EntryKind::Missing;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return EntryKind::FolderLink;
    return EntryKind::File;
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

// Appends the selected files below folder (ending with "/"), depth first. Links to folders are
// neither searched nor listed: following them could walk outside the folder or loop forever.
void SearchInto(const std::string& folder, const std::string& upperExt, bool every,
                std::vector<std::string>& found) {
    const auto names = ListFolderNames(folder);
    if (!names)
        return;
    for (const std::string& name : *names) {
        const std::string path = folder + name;
        switch (KindOf(path)) {
            case EntryKind::Folder:
                SearchInto(path + "/", upperExt, every, found);
                break;
            case EntryKind::File:
                if (every || AsciiUpper(FileExt(name)) == upperExt)
                    found.push_back(path);
                break;
            case EntryKind::FolderLink:
            case EntryKind::Missing:
                break;
        }
    }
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
    // A folder its owner may not write cannot be emptied: give the owner back the rights to
    // list, search and change it first (fails harmlessly for folders of other users).
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.c_str(), (st.st_mode | S_IRWXU) & 07777);
    const std::string folder = path + "/";
    if (const auto names = ListFolderNames(folder)) {
        for (const std::string& name : *names) {
            const std::string entry = folder + name;
            if (KindOf(entry) == EntryKind::Folder)
                RemoveTree(entry);
            else
                ::unlink(entry.c_str());
        }
    }
    ::rmdir(path.c_str());
}

}  // namespace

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
    SearchInto(folder, AsciiUpper(Ext), Ext == ".*", found);
    return found;
}

void DeleteFolder(const std::string& Folder) {
    // "" and "/" would name the file system's root: never remove that.
    const auto last = Folder.find_last_not_of('/');
    if (last != std::string::npos)
        RemoveTree(Folder.substr(0, last + 1));
}

}  // namespace qv
