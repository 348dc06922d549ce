// Unpacking an archive into a folder and packing a folder into an archive.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Progress.h"

namespace qv {

// What identifies one version of a file: a write, a rename over it or a change of its times
// changes at least one of these.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FileStamp Of(const struct stat& st);
    bool operator==(const FileStamp& other) const;
};

// Where an unpacked entry's data lies in its archive, and the file it was unpacked to.
struct UnpackedEntry {
    std::uint64_t dataOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    FileStamp file;  // the unpacked file as it was once written
};

// An entry that an unpacking left in its archive on purpose: where its data lies, and the time
// and read-only bit that its file would have had, so that packing writes it as it would have
// written that file. dataOffset is 0 when the unpacking did not look for it: the local header at
// localHeaderOffset then tells (zip::ZipReader::Locate), and the data must end by dataLimit.
struct ArchivedEntry {
    std::uint64_t dataOffset = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint64_t dataLimit = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    std::time_t modified = 0;
    bool readOnly = false;
};

// What an archive held when it was unpacked, so that packing the folder again can copy the
// compressed bytes of every file that did not change since, as long as the archive itself did
// not change either.
struct UnpackRecord {
    std::string archivePath;
    FileStamp archive;
    // By the path of the unpacked file relative to the folder ("/"-separated), as packing names
    // it; entries left out are not there.
    std::unordered_map<std::string, UnpackedEntry> entries;
    // The entries left in the archive (see UnpackFilter), by the path their file would have had.
    // Packing the folder writes each of them from the archive unless the folder holds a file or
    // folder of that name by then: what was written there since wins.
    std::unordered_map<std::string, ArchivedEntry> inArchive;
};

// Says, by the path a file entry would be unpacked to, whether it may stay in the archive.
using UnpackFilter = std::function<bool(const std::string& target)>;

// The most an archive may declare in all before it is unpacked, unless the caller says otherwise.
inline constexpr std::uint64_t kDefaultMaxUnpackedSize = 16ull << 30;

// What an unpacking left out on purpose: entries whose path would leave the destination or whose
// name holds a NUL, and later entries of a name already unpacked; and what it unpacked where.
struct UnpackResult {
    std::vector<std::string> leftOut;  // "<printable entry name> (<why>)", in archive order
    std::string warning;               // a message naming them; "" when nothing was left out
    UnpackRecord record;
};

// Unpacks the entries of the archive below DestDir (created when missing). Every failure is
// thrown as qv::Error. Nothing is ever written outside DestDir. Before anything is written, an
// archive whose entries declare more bytes in all than maxUnpackedSize, or than the free space of
// DestDir's file system, is refused with a message that gives both figures. Files are written on
// up to threads threads at once (0: as many as suit the machine, and one for a few small files),
// and each of them reports the bytes it writes: progress comes from any of those threads, one
// report at a time (see ProgressFn).
//
// With leaveInArchive, each file entry it says yes to is not written but recorded in the
// result's record.inArchive (its folders are still made), so that ZipFolder copies its
// compressed bytes as they are: for work that never reads those entries. Only entries whose
// data packing can copy (stored or Deflate, not encrypted) stay in the archive, and none when
// some file stands where another entry needs a folder: such archives unpack, and fail, as without
// it. The free space asked for counts only what is written.
UnpackResult UnzipToFolder(const std::string& ArchiveName, const std::string& DestDir,
                           const ProgressFn& progress = {},
                           std::uint64_t maxUnpackedSize = kDefaultMaxUnpackedSize,
                           unsigned threads = 0, const UnpackFilter& leaveInArchive = {});

// Unpacks the entry that record.inArchive holds under name into DestDir + name, as UnzipToFolder
// would have, and moves it to record.entries. Throws Error when the archive changed since record
// was made or the entry cannot be unpacked; nothing is written then.
void UnpackArchivedEntry(UnpackRecord& record, const std::string& name, const std::string& DestDir);

// UnpackArchivedEntry for each of names, the archive's directory read once: an entry that cannot
// be unpacked throws and stays in record.inArchive, the entries before it stay unpacked.
void UnpackArchivedEntries(UnpackRecord& record, const std::vector<std::string>& names,
                           const std::string& DestDir);

// Reads entries that an unpacking left in the archive into memory, through the same reader and
// checks (sizes, ratio, CRC) as unpacking them: for work that only reads them. The archive is
// opened once, and refused when it changed since record was made.
class ArchivedEntryReader {
  public:
    explicit ArchivedEntryReader(const UnpackRecord& record);
    ~ArchivedEntryReader();
    ArchivedEntryReader(const ArchivedEntryReader&) = delete;
    ArchivedEntryReader& operator=(const ArchivedEntryReader&) = delete;

    // The bytes of the entry that record.inArchive holds under name. Throws Error when there is
    // none, or with unpacking's message ("Some entries of ... could not be unpacked: <entry>
    // (<why>)") when its data cannot be read.
    std::string Read(const std::string& name) const;

  private:
    struct Open;
    const UnpackRecord& record_;
    std::unique_ptr<Open> open_;
};

// Packs everything below Folder into a new archive at ArchiveName, names relative to Folder; a
// top-level "mimetype" file becomes the first entry, stored, holding exactly the EPUB media type.
// With source (the record of unpacking an archive into Folder), a file whose stamp and whose
// source archive's stamp are as recorded has its compressed bytes copied from that archive; any
// other file is compressed, on up to threads threads at once (0: as many as suit the machine); the
// archive's bytes are the same for any number. Progress is reported by the calling thread, which
// writes the archive. The target is replaced only once the new archive is
// complete, and only when every file of source and every name in required (relative to Folder)
// was packed as a file, and the source archive was not written to while its bytes were copied;
// otherwise an Error names what is missing, or the archive that changed. The entries of
// source->inArchive are written from the source archive in the places the walk would have met
// their files, and count as packed files; they need the source archive unchanged since opening. A
// stop asked for (RequestStop) before that throws Stopped and leaves the target as it was. Failures
// are thrown as qv::Error.
void ZipFolder(const std::string& ArchiveName, const std::string& Folder,
               const ProgressFn& progress = {}, const UnpackRecord* source = nullptr,
               unsigned threads = 0, const std::vector<std::string>& required = {});

}  // namespace qv
