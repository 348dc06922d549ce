// Unpacking an archive into a folder and packing a folder into an archive.
#pragma once

#include <string>

#include "platform/Progress.h"

namespace qv {

// Unpacks every entry of the archive below DestDir (created when missing). Every failure is
// thrown as qv::Error. Nothing is ever written outside DestDir.
void UnzipToFolder(const std::string& ArchiveName, const std::string& DestDir,
                   const ProgressFn& progress = {});

// Packs everything below Folder into a new archive at ArchiveName, names relative to Folder; a
// top-level "mimetype" file becomes the first entry, stored, holding exactly the EPUB media type.
// The target is replaced only once the new archive is complete. Failures are thrown as
// qv::Error.
void ZipFolder(const std::string& ArchiveName, const std::string& Folder,
               const ProgressFn& progress = {});

}  // namespace qv
