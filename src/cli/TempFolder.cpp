/*
 * Picks the folder for temporary files, reading the environment on each call.
 */
#include "cli/TempFolder.h"

#include <cstdlib>

namespace qv::cli {

std::string TempFolderFromEnvironment() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

}  // namespace qv::cli
