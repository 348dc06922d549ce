/*
 * Writes a ZIP archive front to back into an AtomicFile, with entries stored, deflated or copied
 * in already packed. Each entry puts down a local header and its data and leaves a Record behind;
 * Finish turns these records into the central directory and the end records, so it comes once,
 * after the last entry. Output gathers in pending_, and offset_ counts what has been appended
 * while flushed_ counts what has reached the file; header offsets and later patches rest on these
 * two. Where sizes and CRC-32 are known only after packing, the header goes out first and is
 * overwritten in place.
 */
#include "platform/zip/ZipWriter.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/text/Utf8.h"
#include "platform/zip/DeflatePipeline.h"
#include "platform/zip/Zlib.h"

namespace qv::zip {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kOutputBuffer = 512 * 1024;
// Tag and length take 4 bytes, the two 64-bit sizes 16.
constexpr std::size_t kZip64LocalExtraSize = 4 + 16;

// Deflate can grow incompressible data a little; Zip64 is reserved with room for that.
bool MayNeedZip64(std::uint64_t sizeHint) {
    // The first test also keeps the sum from wrapping for huge hints. A hint of 4,000,000,000
    // gives 4,250,001,024 and stays below the limit; 4,100,000,000 gives 4,356,251,024 and
    // reserves Zip64.
    return sizeHint >= kMax32 || sizeHint + sizeHint / 16 + 1024 >= kMax32;
}

// The all-ones value itself counts as too large, because a reader takes it as the marker for "see
// the Zip64 field".
std::uint32_t Clamp32(std::uint64_t v) {
    return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v);
}

// The Zip64 field of a local header: both sizes, always.
std::string LocalZip64Extra(std::uint64_t uncompressed, std::uint64_t compressed) {
    std::string extra;
    Put16(extra, kZip64ExtraTag);
    // The length covers the two sizes only, not the tag and length before them.
    Put16(extra, 16);
    Put64(extra, uncompressed);
    Put64(extra, compressed);
    return extra;
}

}  // namespace

std::uint16_t NameFlags(const std::string& name) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // for ASCII. An empty name counts as ASCII.
    bool ascii = std::all_of(name.begin(), name.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A name that is not UTF-8 came from an entry that claimed to be (an unflagged one is read
    // from GB18030 into UTF-8): flagged again, it reads back as the same bytes, so a book
    // unpacked and packed keeps its names.
    return ascii ? 0 : kFlagUtf8;
}

// Keeps a reference to out, which must therefore outlive the writer.
ZipWriter::ZipWriter(AtomicFile& out, bool forceZip64)
    : out_(out),
      forceZip64_(forceZip64),
      deflater_(std::make_unique<EntryDeflater>()),
      inChunk_(kChunk) {
    pending_.reserve(kOutputBuffer);
}

// Writes nothing: without Finish, bytes still in pending_ are dropped and the archive has no
// directory.
ZipWriter::~ZipWriter() = default;

void ZipWriter::Append(const char* data, std::size_t size) {
    if (pending_.size() + size > kOutputBuffer)
        Flush();
    // pending_ is empty here: anything in it plus a block this large passes the limit and was
    // flushed above. Writing directly therefore keeps the order of the bytes.
    if (size >= kOutputBuffer) {
        out_.Write(data, size);
        flushed_ += size;
    } else {
        pending_.append(data, size);
    }
    // Keeps offset_ equal to flushed_ plus the size of pending_, which Overwrite needs to find a
    // header in the buffer.
    offset_ += size;
}

void ZipWriter::Overwrite(std::uint64_t offset, const std::string& bytes) {
    // A header is appended whole, so its bytes are either all still buffered or all written.
    if (offset >= flushed_)
        pending_.replace(static_cast<std::size_t>(offset - flushed_), bytes.size(), bytes);
    else
        out_.WriteAt(offset, bytes.data(), bytes.size());
}

void ZipWriter::Flush() {
    out_.Write(pending_);
    flushed_ += pending_.size();
    pending_.clear();
}

// A folder has no data, so its header is final as written and needs no patch; the caller's method
// is replaced by stored.
void ZipWriter::AddFolder(const ZipEntrySpec& spec) {
    Record r;
    r.spec = spec;
    r.spec.method = kMethodStored;
    r.flags = NameFlags(spec.name);
    r.headerOffset = offset_;
    WriteLocalHeader(r, forceZip64_);
    records_.push_back(std::move(r));
}

void ZipWriter::AddFile(const ZipEntrySpec& spec, const ZipDataSource& source) {
    if (spec.method == kMethodDeflated) {
        AddDeflated(spec,
                    [&](const DeflateSink& sink) { return deflater_->Deflate(source, sink); });
        return;
    }
    if (spec.method != kMethodStored)
        throw std::logic_error("ZipWriter writes stored or deflated entries only");
    AddFileEntry(spec, [&](Record& r) { WriteStored(r, source); });
}

// The producer hands over packed chunks, which are counted here for the compressed size; the
// CRC-32 and the unpacked size come from its return value, after the last chunk.
void ZipWriter::AddDeflated(const ZipEntrySpec& spec, const DeflateProducer& produce) {
    ZipEntrySpec deflated = spec;
    deflated.method = kMethodDeflated;
    AddFileEntry(deflated, [&](Record& r) {
        const ZipCopiedData made =
            produce([&](const char* data, std::size_t size, std::uint64_t /*taken*/) {
                Append(data, size);
                r.compressedSize += size;
            });
        r.crc32 = made.crc32;
        r.uncompressedSize = made.uncompressedSize;
    });
}

void ZipWriter::AddFileEntry(const ZipEntrySpec& spec, const std::function<void(Record&)>& write) {
    Record r;
    r.spec = spec;
    r.flags = NameFlags(spec.name);
    r.headerOffset = offset_;
    // Must be settled before the data: the Zip64 field lengthens the header by 20 bytes, and there
    // is no making room for it once data follows.
    const bool zip64 = forceZip64_ || MayNeedZip64(spec.sizeHint);
    WriteLocalHeader(r, zip64);
    write(r);
    // The hint was too low and the header has no place for 64-bit sizes, so the entry is refused
    // and gets no record.
    if (!zip64 && (r.compressedSize >= kMax32 || r.uncompressedSize >= kMax32))
        throw Error("The file for the archive entry \"" + spec.name +
                    "\" grew to 4 GiB or more while it was being packed");
    PatchLocalHeader(r, zip64);
    records_.push_back(std::move(r));
}

// Sizes and CRC-32 are known beforehand, so the header is right at once and is not patched. They
// are written as given, not computed again from the bytes.
void ZipWriter::AddCopied(const ZipEntrySpec& spec, const ZipCopiedData& data,
                          const ZipDataSource& compressed) {
    if (spec.method != kMethodStored && spec.method != kMethodDeflated)
        throw std::logic_error("ZipWriter writes stored or deflated entries only");
    Record r;
    r.spec = spec;
    r.flags = NameFlags(spec.name);
    r.headerOffset = offset_;
    r.crc32 = data.crc32;
    r.compressedSize = data.compressedSize;
    r.uncompressedSize = data.uncompressedSize;
    // Zip64 fields where a packed entry of that size would have them, so that copying gives the
    // bytes that compressing gives.
    const bool zip64 =
        forceZip64_ || MayNeedZip64(data.uncompressedSize) || data.compressedSize >= kMax32;
    WriteLocalHeader(r, zip64);
    for (std::uint64_t left = data.compressedSize; left > 0;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, inChunk_.size()));
        // The source may return less than asked, and the loop goes on; the cap keeps a larger
        // return value from reading past the chunk. Only 0 before the declared size is an error.
        const std::size_t n = std::min(compressed(inChunk_.data(), want), want);
        if (n == 0)
            throw Error("The data for the archive entry \"" + spec.name + "\" ended early");
        Append(inChunk_.data(), n);
        left -= n;
    }
    records_.push_back(std::move(r));
}

void ZipWriter::AddCopied(const ZipEntrySpec& spec, const ZipCopiedData& data, int sourceFd,
                          std::uint64_t sourceOffset) {
    if (spec.method != kMethodStored && spec.method != kMethodDeflated)
        throw std::logic_error("ZipWriter writes stored or deflated entries only");
    Record r;
    r.spec = spec;
    r.flags = NameFlags(spec.name);
    r.headerOffset = offset_;
    r.crc32 = data.crc32;
    r.compressedSize = data.compressedSize;
    r.uncompressedSize = data.uncompressedSize;
    const bool zip64 =
        forceZip64_ || MayNeedZip64(data.uncompressedSize) || data.compressedSize >= kMax32;
    WriteLocalHeader(r, zip64);
    // The copy goes straight to the file, so the buffered header must get there first.
    Flush();
    const std::uint64_t copied = out_.CopyFrom(sourceFd, sourceOffset, data.compressedSize);
    // The copied bytes bypass pending_, so both counters move, even by a short copy, before the
    // check below.
    flushed_ += copied;
    offset_ += copied;
    if (copied != data.compressedSize)
        throw Error("The data for the archive entry \"" + spec.name + "\" ended early");
    records_.push_back(std::move(r));
}

void ZipWriter::WriteLocalHeader(const Record& r, bool zip64) {
    std::string h;
    Put32(h, kLocalHeaderSig);
    Put16(h, zip64 ? kVersionNeededZip64 : kVersionNeeded);
    Put16(h, r.flags);
    Put16(h, r.spec.method);
    Put16(h, r.spec.modified.time);
    Put16(h, r.spec.modified.date);
    Put32(h, r.crc32);
    // With Zip64 both fields hold the marker even for small sizes, because the local field carries
    // both.
    Put32(h, zip64 ? kMax32 : Clamp32(r.compressedSize));
    Put32(h, zip64 ? kMax32 : Clamp32(r.uncompressedSize));
    Put16(h, static_cast<std::uint16_t>(r.spec.name.size()));
    Put16(h, static_cast<std::uint16_t>(zip64 ? kZip64LocalExtraSize : 0));
    h += r.spec.name;
    if (zip64)
        h += LocalZip64Extra(r.uncompressedSize, r.compressedSize);
    Append(h);
}

void ZipWriter::PatchLocalHeader(const Record& r, bool zip64) {
    std::string fields;
    Put32(fields, r.crc32);
    Put32(fields, zip64 ? kMax32 : Clamp32(r.compressedSize));
    Put32(fields, zip64 ? kMax32 : Clamp32(r.uncompressedSize));
    // The CRC-32 stands behind the 4-byte signature and five 2-byte fields, with the two sizes
    // after it. For a header at 100 with a 7-byte name, this writes at 114 and the Zip64 field
    // below at 137. zip64 must be what WriteLocalHeader got, or that second write would land on
    // the entry's data.
    Overwrite(r.headerOffset + 14, fields);
    if (zip64)
        Overwrite(r.headerOffset + kLocalHeaderSize + r.spec.name.size(),
                  LocalZip64Extra(r.uncompressedSize, r.compressedSize));
}

void ZipWriter::WriteStored(Record& r, const ZipDataSource& source) {
    std::uint32_t crc = 0;
    for (std::size_t n; (n = source(inChunk_.data(), inChunk_.size())) > 0;) {
        crc = Crc32(crc, inChunk_.data(), n);
        Append(inChunk_.data(), n);
        r.uncompressedSize += n;
    }
    // Stored data is not changed, so both sizes are the bytes counted.
    r.compressedSize = r.uncompressedSize;
    r.crc32 = crc;
}

void ZipWriter::WriteCentralRecord(const Record& r) {
    // Unlike the local field, this one holds only the values whose 32-bit field has the marker, in
    // this fixed order. These conditions must match the clamping below, since a reader assigns the
    // values by position. A small entry at offset 5 GiB gets the offset alone: 8 bytes, 12 with
    // tag and length.
    std::string zip64;
    if (forceZip64_ || r.uncompressedSize >= kMax32)
        Put64(zip64, r.uncompressedSize);
    if (forceZip64_ || r.compressedSize >= kMax32)
        Put64(zip64, r.compressedSize);
    if (forceZip64_ || r.headerOffset >= kMax32)
        Put64(zip64, r.headerOffset);
    std::string extra;
    if (!zip64.empty()) {
        Put16(extra, kZip64ExtraTag);
        Put16(extra, static_cast<std::uint16_t>(zip64.size()));
        extra += zip64;
    }
    std::string h;
    Put32(h, kCentralHeaderSig);
    Put16(h, kVersionMadeBy);
    Put16(h, extra.empty() ? kVersionNeeded : kVersionNeededZip64);
    Put16(h, r.flags);
    Put16(h, r.spec.method);
    Put16(h, r.spec.modified.time);
    Put16(h, r.spec.modified.date);
    Put32(h, r.crc32);
    Put32(h, forceZip64_ ? kMax32 : Clamp32(r.compressedSize));
    Put32(h, forceZip64_ ? kMax32 : Clamp32(r.uncompressedSize));
    Put16(h, static_cast<std::uint16_t>(r.spec.name.size()));
    Put16(h, static_cast<std::uint16_t>(extra.size()));
    Put16(h, 0);  // comment length
    Put16(h, 0);  // disk number start
    Put16(h, 0);  // internal attributes
    Put32(h, r.spec.externalAttrs);
    Put32(h, forceZip64_ ? kMax32 : Clamp32(r.headerOffset));
    h += r.spec.name;
    h += extra;
    Append(h);
}

void ZipWriter::WriteEndRecords(std::uint64_t directoryOffset, std::uint64_t directorySize) {
    const std::uint64_t count = records_.size();
    const bool zip64 =
        forceZip64_ || count >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
    std::string h;
    if (zip64) {
        // Nothing of h is appended yet, so the Zip64 record will start right here; the locator
        // points back to it.
        const std::uint64_t recordOffset = offset_;
        Put32(h, kZip64EndRecordSig);
        // The size field leaves out the signature and itself, 4 + 8 bytes.
        Put64(h, kZip64EndRecordSize - 12);
        Put16(h, kVersionMadeBy);
        Put16(h, kVersionNeededZip64);
        Put32(h, 0);  // this disk
        Put32(h, 0);  // disk of the directory
        Put64(h, count);
        Put64(h, count);
        Put64(h, directorySize);
        Put64(h, directoryOffset);
        Put32(h, kZip64LocatorSig);
        Put32(h, 0);
        Put64(h, recordOffset);
        Put32(h, 1);  // disks in all
    }
    // With 70,000 entries this is the marker 65,535, and the true count stands in the Zip64
    // record.
    const std::uint16_t count16 =
        zip64 && count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count);
    Put32(h, kEndRecordSig);
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, forceZip64_ ? kMax16 : count16);
    Put16(h, forceZip64_ ? kMax16 : count16);
    Put32(h, forceZip64_ ? kMax32 : Clamp32(directorySize));
    Put32(h, forceZip64_ ? kMax32 : Clamp32(directoryOffset));
    Put16(h, 0);  // comment length
    Append(h);
}

void ZipWriter::Finish() {
    if (finished_)
        throw std::logic_error("ZipWriter::Finish called twice");
    // Set before writing, so a Finish that threw cannot be repeated and append a second directory.
    finished_ = true;
    // Taken before the first central record moves offset_; the difference afterwards is the
    // directory's size.
    const std::uint64_t directoryOffset = offset_;
    for (const Record& r : records_)
        WriteCentralRecord(r);
    WriteEndRecords(directoryOffset, offset_ - directoryOffset);
    Flush();
}

}  // namespace qv::zip
