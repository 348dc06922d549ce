#include "platform/fs/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/fs/UniqueFd.h"

namespace qv {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in an open folder listing, sorted.
std::vector<std::string> ReadNames(DIR* dir) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    // The system's own order differs between file systems (tmpfs lists newest first, large ext4
    // folders by hash); byte order makes every walk give the same answer on every machine.
    // std::string compares its bytes as unsigned values.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> ListFolderNames(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return std::nullopt;
    return ReadNames(dir.get());
}

std::optional<std::vector<std::string>> ListFolderNamesAt(int folderFd) {
    // The listing takes a descriptor of its own; it shares the position with folderFd, so it
    // starts from the beginning.
    UniqueFd own(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!own)
        return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own.Get()));
    if (!dir)
        return std::nullopt;
    own.Release();  // closed with dir
    ::rewinddir(dir.get());
    return ReadNames(dir.get());
}

}  // namespace qv
