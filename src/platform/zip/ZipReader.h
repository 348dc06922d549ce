// Reading ZIP archives: the central directory through the end record (Zip64 included), and each
// entry's data streamed out, stored or Deflate, with its sizes and CRC-32 checked.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"
#include "platform/zip/ZipFormat.h"
#include "platform/zip/Zlib.h"

namespace qv::zip {

class InputFile;

// Message of an archive that begins as a ZIP archive but has no end record (cut off).
inline constexpr const char* kIncompleteZipText = "Incomplete Zip File";
// Ends the message of a file that does not even begin as a ZIP archive: "<path>" is not ...
inline constexpr const char* kNotZipText = " is not an EPUB/ZIP file";
// Message of an archive whose directory or layout is damaged.
inline constexpr const char* kNotValidZipText = "Not a valid zip file!";
// Reason given for an entry stored with a method other than stored or Deflate.
inline constexpr const char* kUnknownMethodText = "Unknown Compression Method";

// An entry may expand past this size only at a ratio up to kMaxExpansionRatio. Deflate cannot go
// past about 1,032:1, and no picture or page of a real book nears 200:1 at that size; beyond both
// lies a bomb.
inline constexpr std::uint64_t kExpansionCheckSize = 100ull << 20;
inline constexpr std::uint64_t kMaxExpansionRatio = 200;

// The whole archive cannot be read; what() is kIncompleteZipText or kNotValidZipText.
class ZipArchiveError : public Error {
  public:
    using Error::Error;
};

// One entry's data cannot be read as it should; what() says why (the entry is not named).
class ZipEntryError : public Error {
  public:
    using Error::Error;
};

// One central-directory record, with the sizes and offset that Zip64 fields carry applied.
struct ZipEntry {
    std::string name;  // the name in UTF-8
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    DosDateTime modified;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint16_t internalAttrs = 0;
    std::uint32_t externalAttrs = 0;
    std::uint64_t localHeaderOffset = 0;
    // Where the data starts, behind the local header; 0 while not looked for (see
    // DataLocation::WhenRead): the local header then tells.
    std::uint64_t dataOffset = 0;
    // Where the data must end at the latest: the next entry's local header, else the directory.
    std::uint64_t dataLimit = 0;
    std::string extra;  // the central record's extra field
    std::string comment;

    bool IsEncrypted() const { return (flags & kFlagEncrypted) != 0; }
    // A folder entry: the name ends with a separator.
    bool IsFolder() const;
    // The DOS read-only bit, or a Unix mode without the owner's write permission.
    bool IsReadOnly() const;
};

// Receives an entry's unpacked bytes, one chunk at a time.
using ZipDataSink = std::function<void(const char* data, std::size_t size)>;

// The Deflate decoder and buffers that extracting an entry uses; kept from one entry to the next
// so that small entries cost no allocation each. One extraction at a time may use one set.
struct ExtractBuffers {
    ExtractBuffers();
    RawInflater inflater;
    WholeInflater whole;  // for entries that fit in and out whole
    std::vector<char> in;
    std::vector<char> out;
};

// Sets entry.dataOffset from the local header at entry.localHeaderOffset in file, when it is 0.
// Throws ZipArchiveError(kNotValidZipText) when no local header stands there or the data behind it
// would pass entry.dataLimit.
void LocateEntry(const InputFile& file, ZipEntry& entry);

// When a reader looks for the start of each entry's data behind its local header: all of them
// as the archive is opened, or each when it is read (Locate): an archive of many entries of which
// few are read is then opened by its directory alone.
enum class DataLocation { AtOpening, WhenRead };

class ZipReader {
  public:
    // Opens the archive and reads its directory. Throws Error("Cannot open file ...") when the
    // file cannot be read, ZipArchiveError("\"<path>\"" + kNotZipText) when it has no end
    // record and does not begin with a ZIP signature, ZipArchiveError(kIncompleteZipText) when it
    // begins as an archive but has no end record, and
    // ZipArchiveError(kNotValidZipText) when the directory is damaged, entries overlap or lie
    // outside the file, or more entries are claimed than the directory can hold.
    // With WhenRead, the entries' spans are checked as far as the directory tells (each local
    // header's fixed part and the data behind it), and each entry's own as it is located.
    explicit ZipReader(const std::string& path, DataLocation location = DataLocation::AtOpening);
    // Opens the archive to extract entries known from an earlier reading of the same file (the
    // entries passed to Extract carry the fields that reading gave them): its directory is not
    // read, and Entries() is empty. Whether the file is still the one read before is for the
    // caller to check by ArchiveStatus(). Throws Error("Cannot open file ...").
    static std::unique_ptr<ZipReader> OpenWithoutDirectory(const std::string& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The archive file's status as it was when opened.
    const struct stat& ArchiveStatus() const;

    // The entries in central-directory order.
    const std::vector<ZipEntry>& Entries() const { return entries_; }

    // Sets the dataOffset of the entries for which which() is true, when it is not known yet.
    // Throws as Locate does.
    void LocateEntries(const std::function<bool(const ZipEntry&)>& which);
    // LocateEntry in this archive.
    void Locate(ZipEntry& entry) const;

    // Streams an entry's unpacked bytes to sink, never more than its declared size. Throws
    // ZipEntryError when it is encrypted, has an unknown method, declares more than
    // kExpansionCheckSize at more than kMaxExpansionRatio times its compressed size (before any
    // output), has damaged data, a CRC-32 or a size that does not match; the sink may have had
    // part of the data by then. This form uses the reader's own buffers: one such Extract() at a
    // time per reader.
    void Extract(const ZipEntry& entry, const ZipDataSink& sink) const;
    // The same with the caller's buffers: threads that each bring their own may extract from one
    // reader at once. An entry not located yet is located first (see Locate).
    void Extract(const ZipEntry& entry, const ZipDataSink& sink, ExtractBuffers& buffers) const;

  private:
    struct WithoutDirectory {};
    ZipReader(const std::string& path, WithoutDirectory);
    struct EndRecord;
    EndRecord FindEndRecord() const;
    [[noreturn]] void ThrowNoEndRecord() const;
    void ReadZip64EndRecord(EndRecord& end) const;
    void ReadDirectory(const EndRecord& end);
    void LocateData(std::uint64_t directoryOffset);
    void CheckNoOverlap(std::uint64_t directoryOffset);
    void CopyStored(const ZipEntry& entry, const ZipDataSink& sink, ExtractBuffers& buffers) const;
    void Inflate(const ZipEntry& entry, const ZipDataSink& sink, ExtractBuffers& buffers) const;
    // Decodes a small entry in one call, faster than streaming it; false, with nothing passed
    // to sink, when it is not small or anything is amiss: streaming it then tells what.
    bool InflateWhole(const ZipEntry& entry, const ZipDataSink& sink,
                      ExtractBuffers& buffers) const;

    std::unique_ptr<InputFile> file_;
    std::vector<ZipEntry> entries_;
    // Made at the first Extract() without buffers and kept for the next ones.
    mutable std::unique_ptr<ExtractBuffers> buffers_;
};

// The UTF-8 form of an entry name: the bytes themselves when the UTF-8 flag is set or they are
// valid UTF-8, otherwise the bytes read as GB18030.
std::string DecodeEntryName(std::string_view raw, std::uint16_t flags);

}  // namespace qv::zip
