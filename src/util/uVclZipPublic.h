// Unpacking an archive into a folder and packing a folder into an archive.
#pragma once

#include <string>

#include "platform/Progress.h"

namespace qv {

// Unpacks every entry of the archive below DestDir (created when missing). Returns true; every
// failure is thrown as qv::Error. Nothing is ever written outside DestDir.
bool UnzipToFolder(const std::string& ArchiveName, const std::string& DestDir,
                   const ProgressFn& progress = {});

// Packs everything below Folder into a new archive at ArchiveName (RootMode 1: names relative to
// Folder). The target is replaced only once the new archive is complete. Returns true; failures
// are thrown as qv::Error.
bool ZipFolder(int RootMode, const std::string& ArchiveName, const std::string& Folder,
               const ProgressFn& progress = {});

}  // namespace qv
