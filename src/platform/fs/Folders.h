// Folder walks: finding files by extension and removing a folder with everything in it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

// What a walk meets: a folder, a link to a folder (never entered), or anything else (files, links
// to files, broken links, other kinds).
enum class WalkKind { File, Folder, FolderLink };

// One entry met by WalkFolderTree.
struct WalkEntry {
    std::string path;      // the walked folder's path + relative
    std::string relative;  // below the walked folder, "/"-separated; no trailing "/"
    std::string name;      // the last component
    WalkKind kind;
};

// What a walk does with what it meets.
struct FolderWalker {
    // Called for every entry in listing order; for a folder, returns whether to walk into it.
    std::function<bool(const WalkEntry&)> visit;
    // Called for a folder walked into, after its contents (optional).
    std::function<void(const WalkEntry&)> leave;
    // Called with errno for a folder that cannot be listed; its contents are passed over
    // (optional).
    std::function<void(const std::string& folder, int err)> unlistable;
};

// Walks everything below folder (ending with "/") depth first, in listing order. Links to
// folders are never followed: they could lead outside the folder or in circles.
void WalkFolderTree(const std::string& folder, const FolderWalker& walker);

// Full paths of every file below Folder whose extension equals Ext without regard to ASCII
// letter case (".*" selects every file), depth first, the entries of each folder in byte order of
// their names.
std::vector<std::string> SearchFiles(const std::string& Folder, const std::string& Ext);

// Removes Folder and everything in it, as far as the system allows; links are removed as links
// and never followed. Every folder is opened without following links and emptied through its
// descriptor, so a folder swapped for a link while the removal runs leads nowhere else. A folder
// of the user's without the rights to empty it gets them first. A file given as Folder is left
// alone; "", "/", "." and ".." remove nothing. Callers test the file system themselves for what
// is left.
void DeleteFolder(const std::string& Folder);

// Removes everything inside the folder open as folderFd, as DeleteFolder does.
void EmptyFolderAt(int folderFd);

// For tests: called with a folder's path below the folder being removed (its first component
// for a direct child; "" for the folder given to DeleteFolder) just before the removal opens it,
// so a test can change the tree at that moment. An empty function removes the hook.
void SetBeforeOpeningFolderHook(std::function<void(const std::string&)> hook);

}  // namespace qv
