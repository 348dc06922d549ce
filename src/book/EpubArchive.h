// Unpacking an archive into a folder and packing a folder into an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Progress.h"

namespace qv {

// The most an archive may declare in all before it is unpacked, unless the caller says otherwise.
inline constexpr std::uint64_t kDefaultMaxUnpackedSize = 16ull << 30;

// What an unpacking left out on purpose: entries whose path would leave the destination or whose
// name holds a NUL, and later entries of a name already unpacked.
struct UnpackResult {
    std::vector<std::string> leftOut;  // "<printable entry name> (<why>)", in archive order
    std::string warning;               // a message naming them; "" when nothing was left out
};

// Unpacks the entries of the archive below DestDir (created when missing). Every failure is
// thrown as qv::Error. Nothing is ever written outside DestDir. Before anything is written, an
// archive whose entries declare more bytes in all than maxUnpackedSize, or than the free space of
// DestDir's file system, is refused with a message that gives both figures.
UnpackResult UnzipToFolder(const std::string& ArchiveName, const std::string& DestDir,
                           const ProgressFn& progress = {},
                           std::uint64_t maxUnpackedSize = kDefaultMaxUnpackedSize);

// Packs everything below Folder into a new archive at ArchiveName, names relative to Folder; a
// top-level "mimetype" file becomes the first entry, stored, holding exactly the EPUB media type.
// The target is replaced only once the new archive is complete. A stop asked for (RequestStop)
// before that throws Stopped and leaves the target as it was. Failures are thrown as
// qv::Error.
void ZipFolder(const std::string& ArchiveName, const std::string& Folder,
               const ProgressFn& progress = {});

}  // namespace qv
