// Folder walks: finding files by extension and removing a folder with everything in it.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Full paths of every file below Folder whose extension equals Ext without regard to ASCII
// letter case (".*" selects every file), depth first, the entries of each folder in byte order of
// their names.
std::vector<std::string> SearchFiles(const std::string& Folder, const std::string& Ext);

// Removes Folder and everything in it, as far as the system allows; links are removed as links
// and never followed. Callers test the file system themselves for what is left.
void DeleteFolder(const std::string& Folder);

}  // namespace qv
