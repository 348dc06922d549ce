// Splitting paths and asking what a path names.
#pragma once

#include <string>

namespace qv {

// The folder part of path, up to and including its last "/"; "" when it holds none.
std::string FolderOf(const std::string& path);

// The part of path after its last "/"; the whole path when it holds none.
std::string NameOf(const std::string& path);

// True when path names a folder, or a link to one.
bool IsFolder(const std::string& path);

}  // namespace qv
