// Listing the entries of one folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

// The names in folder in byte order (as unsigned bytes), "." and ".." left out, every kind of
// entry (hidden ones, folders, links) included; nothing when the folder cannot be opened. The
// folder is closed again before the function returns.
std::optional<std::vector<std::string>> ListFolderNames(const std::string& folder);

// The same for the folder open as folderFd, which stays open and is read from its start.
std::optional<std::vector<std::string>> ListFolderNamesAt(int folderFd);

}  // namespace qv
