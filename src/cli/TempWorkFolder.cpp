#include "cli/TempWorkFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "platform/Errors.h"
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

}  // namespace

TempWorkFolder::TempWorkFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "quirevale-cli-XXXXXX").string();
    if (ec)
        ThrowFileCreateError(pattern, ec.value());
    if (!::mkdtemp(pattern.data()))
        ThrowFileCreateError(pattern, errno);
    root_ = pattern + "/";
}

TempWorkFolder::~TempWorkFolder() {
    MakeFoldersRemovable(root_);
    DeleteFolder(root_);
}

}  // namespace qv::cli
