// The folder that temporary files go into.
#pragma once

#include <string>

namespace qv::cli {

// The folder TMPDIR names, or /tmp when TMPDIR is not set or is empty. Whether the folder exists
// is not checked: making something in it fails with a message naming it.
std::string TempFolderFromEnvironment();

}  // namespace qv::cli
