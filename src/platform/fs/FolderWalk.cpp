#include "platform/fs/FolderWalk.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<std::vector<std::string>> ListFolderNames(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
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

}  // namespace qv
