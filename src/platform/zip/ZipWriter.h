// Writing ZIP archives: each entry's local header is written with provisional values, then its
// data, then the header again with the final CRC-32 and sizes (no data descriptor); the central
// directory and the end record follow. Zip64 records are written only where values need them.
// One writer keeps one Deflate stream, one pair of data buffers and one output buffer for the
// whole archive, so small entries cost neither allocations nor a system call each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/zip/ZipFormat.h"

namespace qv {
class AtomicFile;
}

namespace qv::zip {

// What an entry's headers say about it, apart from what its data gives.
struct ZipEntrySpec {
    std::string name;  // UTF-8; a folder entry's name ends with "/"
    std::uint16_t method = kMethodDeflated;
    DosDateTime modified;
    std::uint32_t externalAttrs = 0;
    // The expected data size; a size of 4 GiB or more reserves Zip64 fields in the local header.
    std::uint64_t sizeHint = 0;
};

// An entry's compressed data as another archive holds it, and what that archive's headers say
// of it; copied as it is, the data is neither decompressed nor checked again.
struct ZipCopiedData {
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

// Fills buf with up to cap bytes of an entry's data and returns how many; 0 at the end.
using ZipDataSource = std::function<std::size_t(char* buf, std::size_t cap)>;

// Receives an entry's compressed bytes as they are made, with the count of its data's bytes
// compressed by then.
using DeflateSink = std::function<void(const char* data, std::size_t size, std::uint64_t taken)>;

// Makes an entry's Deflate data elsewhere (see DeflatePipeline): hands the compressed bytes to the
// sink and returns the data's CRC-32 and sizes.
using DeflateProducer = std::function<ZipCopiedData(const DeflateSink& sink)>;

class EntryDeflater;

class ZipWriter {
  public:
    // Writes into out, which must be empty. forceZip64 gives every entry Zip64 fields and the
    // archive a Zip64 end record, whatever the sizes (for testing readers). Bytes reach out in
    // large writes; all of them have reached it once Finish() returned.
    explicit ZipWriter(AtomicFile& out, bool forceZip64 = false);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds a folder entry: stored, no data, CRC-32 and sizes 0.
    void AddFolder(const ZipEntrySpec& spec);
    // Adds a file entry whose data comes from source, stored or deflated as spec.method says.
    // Throws Error when the data turns out to need Zip64 sizes that were not reserved.
    void AddFile(const ZipEntrySpec& spec, const ZipDataSource& source);
    // Adds a deflated file entry (whatever spec.method says) whose compressed bytes produce makes
    // as they are written; the local header gets its final values as with AddFile().
    void AddDeflated(const ZipEntrySpec& spec, const DeflateProducer& produce);
    // Adds a file entry whose compressed data (stored or deflated, as spec.method says) comes
    // from compressed as it is; exactly data.compressedSize bytes are taken. Throws Error when
    // compressed ends before that.
    // The same with the compressed data at sourceOffset in the file open as sourceFd, copied by
    // the kernel where it can (see AtomicFile::CopyFrom).
    void AddCopied(const ZipEntrySpec& spec, const ZipCopiedData& data, int sourceFd,
                   std::uint64_t sourceOffset);
    void AddCopied(const ZipEntrySpec& spec, const ZipCopiedData& data,
                   const ZipDataSource& compressed);
    // Writes the central directory and the end record. Nothing may be added after it.
    void Finish();

    // Bytes written so far.
    std::uint64_t Size() const { return offset_; }

  private:
    struct Record {
        ZipEntrySpec spec;
        std::uint16_t flags = 0;
        std::uint32_t crc32 = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t headerOffset = 0;
    };

    void WriteLocalHeader(const Record& r, bool zip64);
    void PatchLocalHeader(const Record& r, bool zip64);
    // Writes a file entry: its local header, its data (through write) and the header's final
    // values.
    void AddFileEntry(const ZipEntrySpec& spec, const std::function<void(Record&)>& write);
    void WriteStored(Record& r, const ZipDataSource& source);
    void WriteCentralRecord(const Record& r);
    void WriteEndRecords(std::uint64_t directoryOffset, std::uint64_t directorySize);
    void Append(const char* data, std::size_t size);
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
    // Overwrites bytes appended earlier, in the output buffer or in the file.
    void Overwrite(std::uint64_t offset, const std::string& bytes);
    void Flush();

    AtomicFile& out_;
    bool forceZip64_;
    std::uint64_t offset_ = 0;
    std::vector<Record> records_;
    bool finished_ = false;
    std::unique_ptr<EntryDeflater> deflater_;
    std::vector<char> inChunk_;
    std::string pending_;        // appended bytes not yet written to out_
    std::uint64_t flushed_ = 0;  // where pending_ starts in the archive
};

// The general-purpose flags for a name: the UTF-8 bit when it holds a non-ASCII byte. Names are
// written as they are; one that is not valid UTF-8 came from an entry flagged as UTF-8, and the
// bit makes it read back as the same bytes.
std::uint16_t NameFlags(const std::string& name);

}  // namespace qv::zip
