#include "platform/zip/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "platform/text/Codepage.h"
#include "platform/text/SizeText.h"
#include "platform/text/Utf8.h"
#include "platform/zip/InputFile.h"
#include "platform/zip/Zlib.h"

namespace qv::zip {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint32_t kUnixOwnerWrite = 0200;

[[noreturn]] void ThrowNotValid() {
    throw ZipArchiveError(kNotValidZipText);
}

const unsigned char* Bytes(std::string_view s, std::size_t at = 0) {
    return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

// Reads exactly size bytes at offset, or reports a damaged archive.
std::string ReadExactly(const InputFile& file, std::uint64_t offset, std::size_t size) {
    std::string buf(size, '\0');
    if (file.ReadAt(offset, buf.data(), size) != size)
        ThrowNotValid();
    return buf;
}

// a + b, or a damaged archive when that does not fit in 64 bits.
std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
    if (a > UINT64_MAX - b)
        ThrowNotValid();
    return a + b;
}

// Where the data starts behind the local header h, which stands at localHeaderOffset; a damaged
// archive when h is no local header.
std::uint64_t DataOffsetBehind(std::string_view h, std::uint64_t localHeaderOffset) {
    if (Get32(Bytes(h)) != kLocalHeaderSig)
        ThrowNotValid();
    return localHeaderOffset + kLocalHeaderSize + Get16(Bytes(h, 26)) + Get16(Bytes(h, 28));
}

// Applies a Zip64 extended-information field: its values stand in for the 32-bit fields that
// hold the all-ones marker, in the order uncompressed size, compressed size, offset.
void ApplyZip64Extra(ZipEntry& e, bool needUsize, bool needCsize, bool needOffset) {
    std::size_t pos = 0;
    while (pos + 4 <= e.extra.size()) {
        std::uint16_t tag = Get16(Bytes(e.extra, pos));
        std::uint16_t size = Get16(Bytes(e.extra, pos + 2));
        std::size_t body = pos + 4;
        if (body + size > e.extra.size())
            break;
        if (tag == kZip64ExtraTag) {
            std::size_t at = body;
            auto take = [&](std::uint64_t& field) {
                if (at + 8 > body + size)
                    ThrowNotValid();
                field = Get64(Bytes(e.extra, at));
                at += 8;
            };
            if (needUsize)
                take(e.uncompressedSize);
            if (needCsize)
                take(e.compressedSize);
            if (needOffset)
                take(e.localHeaderOffset);
            return;
        }
        pos = body + size;
    }
    if (needUsize || needCsize || needOffset)
        ThrowNotValid();
}

// Parses one central record at pos of the directory bytes; returns the position behind it.
std::size_t ParseCentralRecord(const std::string& dir, std::size_t pos, ZipEntry& e) {
    if (pos + kCentralHeaderSize > dir.size() || Get32(Bytes(dir, pos)) != kCentralHeaderSig)
        ThrowNotValid();
    const unsigned char* h = Bytes(dir, pos);
    e.versionMadeBy = Get16(h + 4);
    e.versionNeeded = Get16(h + 6);
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.modified.time = Get16(h + 12);
    e.modified.date = Get16(h + 14);
    e.crc32 = Get32(h + 16);
    e.compressedSize = Get32(h + 20);
    e.uncompressedSize = Get32(h + 24);
    std::size_t nameLen = Get16(h + 28);
    std::size_t extraLen = Get16(h + 30);
    std::size_t commentLen = Get16(h + 32);
    std::uint16_t diskStart = Get16(h + 34);
    e.internalAttrs = Get16(h + 36);
    e.externalAttrs = Get32(h + 38);
    e.localHeaderOffset = Get32(h + 42);
    std::size_t at = pos + kCentralHeaderSize;
    if (at + nameLen + extraLen + commentLen > dir.size())
        ThrowNotValid();
    e.extra = dir.substr(at + nameLen, extraLen);
    e.comment = dir.substr(at + nameLen + extraLen, commentLen);
    ApplyZip64Extra(e, e.uncompressedSize == kMax32, e.compressedSize == kMax32,
                    e.localHeaderOffset == kMax32);
    if (diskStart != 0 && diskStart != kMax16)
        ThrowNotValid();  // archives split over several disks are not read
    e.name = DecodeEntryName(std::string_view(dir).substr(at, nameLen), e.flags);
    return at + nameLen + extraLen + commentLen;
}

}  // namespace

bool ZipEntry::IsFolder() const {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool ZipEntry::IsReadOnly() const {
    const std::uint32_t unixMode = externalAttrs >> 16;
    return (externalAttrs & kDosReadOnly) != 0 ||
           (unixMode != 0 && (unixMode & kUnixOwnerWrite) == 0);
}

std::string DecodeEntryName(std::string_view raw, std::uint16_t flags) {
    if ((flags & kFlagUtf8) != 0 || IsValidUtf8(raw))
        return std::string(raw);
    return Gb18030ToUtf8(raw);
}

// Where the central directory lies, as the end record (or its Zip64 form) says.
struct ZipReader::EndRecord {
    std::uint64_t offset = 0;  // of the end record itself
    std::uint64_t entries = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t directoryLimit = 0;  // the directory must end at or before this offset
    bool split = false;                // the archive claims to span several disks
};

ExtractBuffers::ExtractBuffers() : in(kChunk), out(kChunk) {}

void LocateEntry(const InputFile& file, ZipEntry& entry) {
    if (entry.dataOffset)
        return;
    const std::uint64_t dataOffset = DataOffsetBehind(
        ReadExactly(file, entry.localHeaderOffset, kLocalHeaderSize), entry.localHeaderOffset);
    if (Add(dataOffset, entry.compressedSize) > entry.dataLimit)
        ThrowNotValid();
    entry.dataOffset = dataOffset;
}

ZipReader::ZipReader(const std::string& path, DataLocation location)
    : file_(std::make_unique<InputFile>(path)) {
    EndRecord end = FindEndRecord();
    ReadZip64EndRecord(end);
    if (end.split)
        ThrowNotValid();  // archives split over several disks are not read
    ReadDirectory(end);
    if (location == DataLocation::AtOpening)
        LocateData(end.directoryOffset);
    CheckNoOverlap(end.directoryOffset);
}

ZipReader::ZipReader(const std::string& path, WithoutDirectory)
    : file_(std::make_unique<InputFile>(path)) {}

std::unique_ptr<ZipReader> ZipReader::OpenWithoutDirectory(const std::string& path) {
    return std::unique_ptr<ZipReader>(new ZipReader(path, WithoutDirectory{}));
}

ZipReader::~ZipReader() = default;

const struct stat& ZipReader::ArchiveStatus() const {
    return file_->Status();
}

// A file that does not open with a local header (or, empty, with an end record) was never an
// archive; one that does was cut off.
void ZipReader::ThrowNoEndRecord() const {
    unsigned char start[4] = {};
    const bool opensAsZip = file_->ReadAt(0, start, sizeof start) == sizeof start &&
                            (Get32(start) == kLocalHeaderSig || Get32(start) == kEndRecordSig);
    if (!opensAsZip)
        throw ZipArchiveError("\"" + file_->Path() + "\"" + kNotZipText);
    throw ZipArchiveError(kIncompleteZipText);
}

ZipReader::EndRecord ZipReader::FindEndRecord() const {
    const std::uint64_t size = file_->Size();
    if (size < kEndRecordSize)
        ThrowNoEndRecord();
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentSize));
    const std::uint64_t tailStart = size - tailSize;
    std::string tail(tailSize, '\0');
    if (file_->ReadAt(tailStart, tail.data(), tailSize) != tailSize)
        ThrowNoEndRecord();
    // The last signature whose comment fits in the file is the end record.
    for (std::size_t pos = tailSize - kEndRecordSize + 1; pos-- > 0;) {
        const unsigned char* r = Bytes(tail, pos);
        if (Get32(r) != kEndRecordSig || pos + kEndRecordSize + Get16(r + 20) > tailSize)
            continue;
        EndRecord end;
        end.offset = tailStart + pos;
        end.split = Get16(r + 4) != 0 || Get16(r + 6) != 0 || Get16(r + 8) != Get16(r + 10);
        end.entries = Get16(r + 10);
        end.directorySize = Get32(r + 12);
        end.directoryOffset = Get32(r + 16);
        end.directoryLimit = end.offset;
        return end;
    }
    ThrowNoEndRecord();
}

void ZipReader::ReadZip64EndRecord(EndRecord& end) const {
    if (end.offset < kZip64LocatorSize)
        return;
    const std::uint64_t locatorOffset = end.offset - kZip64LocatorSize;
    const std::string loc = ReadExactly(*file_, locatorOffset, kZip64LocatorSize);
    if (Get32(Bytes(loc)) != kZip64LocatorSig)
        return;
    const std::uint64_t recordOffset = Get64(Bytes(loc, 8));
    if (Add(recordOffset, kZip64EndRecordSize) > locatorOffset)
        ThrowNotValid();
    const std::string rec = ReadExactly(*file_, recordOffset, kZip64EndRecordSize);
    if (Get32(Bytes(rec)) != kZip64EndRecordSig)
        ThrowNotValid();
    end.split = Get32(Bytes(loc, 4)) != 0 || Get32(Bytes(loc, 16)) > 1 ||
                Get32(Bytes(rec, 16)) != 0 || Get32(Bytes(rec, 20)) != 0 ||
                Get64(Bytes(rec, 24)) != Get64(Bytes(rec, 32));
    end.entries = Get64(Bytes(rec, 32));
    end.directorySize = Get64(Bytes(rec, 40));
    end.directoryOffset = Get64(Bytes(rec, 48));
    end.directoryLimit = recordOffset;
}

void ZipReader::ReadDirectory(const EndRecord& end) {
    if (Add(end.directoryOffset, end.directorySize) > end.directoryLimit)
        ThrowNotValid();
    // Every record takes at least its fixed part: more entries than that cannot be real.
    if (end.entries > end.directorySize / kCentralHeaderSize)
        ThrowNotValid();
    if (end.directorySize > SIZE_MAX)
        ThrowNotValid();
    const std::string dir =
        ReadExactly(*file_, end.directoryOffset, static_cast<std::size_t>(end.directorySize));
    entries_.resize(static_cast<std::size_t>(end.entries));
    std::size_t pos = 0;
    for (ZipEntry& e : entries_)
        pos = ParseCentralRecord(dir, pos, e);
}

void ZipReader::LocateData(std::uint64_t directoryOffset) {
    // Small entries lie close together: one read takes in the local headers of several.
    constexpr std::size_t kWindow = 16 * 1024;
    std::string window;
    std::uint64_t windowStart = 0;
    for (ZipEntry& e : entries_) {
        if (Add(e.localHeaderOffset, kLocalHeaderSize) > directoryOffset)
            ThrowNotValid();
        if (e.localHeaderOffset < windowStart ||
            e.localHeaderOffset + kLocalHeaderSize > windowStart + window.size()) {
            windowStart = e.localHeaderOffset;
            // Behind a large entry's header lies its data, not the next header: its header
            // alone is read.
            const std::uint64_t want = e.compressedSize >= kWindow ? kLocalHeaderSize : kWindow;
            window = ReadExactly(*file_, windowStart,
                                 static_cast<std::size_t>(
                                     std::min<std::uint64_t>(want, directoryOffset - windowStart)));
        }
        const std::string_view h = std::string_view(window).substr(
            static_cast<std::size_t>(e.localHeaderOffset - windowStart), kLocalHeaderSize);
        e.dataOffset = DataOffsetBehind(h, e.localHeaderOffset);
        if (Add(e.dataOffset, e.compressedSize) > directoryOffset)
            ThrowNotValid();
    }
}

// No two entries may share bytes: each span, from its local header to the end of its data (or,
// not located yet, of the header's fixed part and the data behind it), ends before the next
// begins. Each entry learns where the next span begins: its data must end there.
void ZipReader::CheckNoOverlap(std::uint64_t directoryOffset) {
    std::vector<std::pair<std::uint64_t, std::size_t>> starts;
    starts.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        starts.emplace_back(entries_[i].localHeaderOffset, i);
    std::sort(starts.begin(), starts.end());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        ZipEntry& e = entries_[starts[k].second];
        const std::uint64_t dataStart =
            e.dataOffset ? e.dataOffset : Add(e.localHeaderOffset, kLocalHeaderSize);
        e.dataLimit = k + 1 < starts.size() ? starts[k + 1].first : directoryOffset;
        if (Add(dataStart, e.compressedSize) > e.dataLimit)
            ThrowNotValid();
    }
}

void ZipReader::LocateEntries(const std::function<bool(const ZipEntry&)>& which) {
    for (ZipEntry& e : entries_) {
        if (!e.dataOffset && which(e))
            Locate(e);
    }
}

void ZipReader::Locate(ZipEntry& entry) const {
    LocateEntry(*file_, entry);
}

void ZipReader::Extract(const ZipEntry& entry, const ZipDataSink& sink) const {
    if (!buffers_)
        buffers_ = std::make_unique<ExtractBuffers>();
    Extract(entry, sink, *buffers_);
}

void ZipReader::Extract(const ZipEntry& entry, const ZipDataSink& sink,
                        ExtractBuffers& buffers) const {
    if (!entry.dataOffset) {
        ZipEntry located = entry;
        Locate(located);
        Extract(located, sink, buffers);
        return;
    }
    if (entry.IsEncrypted())
        throw ZipEntryError("encrypted");
    // Output never passes the declared size, so checking the declared ratio stops a bomb before
    // it writes a byte.
    if (entry.uncompressedSize > kExpansionCheckSize &&
        entry.compressedSize < entry.uncompressedSize / kMaxExpansionRatio)
        throw ZipEntryError("it would expand from " + SizeText(entry.compressedSize) + " to " +
                            SizeText(entry.uncompressedSize) + ", more than " +
                            std::to_string(kMaxExpansionRatio) + " times its packed size");
    if (entry.method == kMethodStored)
        CopyStored(entry, sink, buffers);
    else if (entry.method == kMethodDeflated)
        Inflate(entry, sink, buffers);
    else
        throw ZipEntryError(kUnknownMethodText);
}

namespace {

// Passes unpacked bytes on while counting them against the declared size and the CRC-32.
class CheckedOutput {
  public:
    CheckedOutput(const ZipEntry& entry, const ZipDataSink& sink) : entry_(entry), sink_(sink) {}

    void Put(const char* data, std::size_t size) {
        if (size > entry_.uncompressedSize - done_)
            throw ZipEntryError("more data than its declared size");
        crc_ = Crc32(crc_, data, size);
        done_ += size;
        sink_(data, size);
    }

    void Finish() const {
        if (done_ != entry_.uncompressedSize)
            throw ZipEntryError("less data than its declared size");
        if (crc_ != entry_.crc32)
            throw ZipEntryError("CRC error");
    }

  private:
    const ZipEntry& entry_;
    const ZipDataSink& sink_;
    std::uint64_t done_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace

void ZipReader::CopyStored(const ZipEntry& entry, const ZipDataSink& sink,
                           ExtractBuffers& buffers) const {
    CheckedOutput out(entry, sink);
    std::vector<char>& buf = buffers.in;
    std::uint64_t left = entry.compressedSize;
    std::uint64_t at = entry.dataOffset;
    while (left > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        if (file_->ReadAt(at, buf.data(), want) != want)
            throw ZipEntryError("the archive ends inside the entry's data");
        out.Put(buf.data(), want);
        at += want;
        left -= want;
    }
    out.Finish();
}

bool ZipReader::InflateWhole(const ZipEntry& entry, const ZipDataSink& sink,
                             ExtractBuffers& buffers) const {
    // The sink gets the chunks it would get from streaming: one, of at most a buffer's size.
    if (entry.uncompressedSize > buffers.out.size() || entry.compressedSize > buffers.in.size())
        return false;
    const auto packed = static_cast<std::size_t>(entry.compressedSize);
    const auto unpacked = static_cast<std::size_t>(entry.uncompressedSize);
    if (file_->ReadAt(entry.dataOffset, buffers.in.data(), packed) != packed ||
        !buffers.whole.Inflate(buffers.in.data(), packed, buffers.out.data(), unpacked))
        return false;
    CheckedOutput out(entry, sink);
    out.Put(buffers.out.data(), unpacked);
    out.Finish();
    return true;
}

void ZipReader::Inflate(const ZipEntry& entry, const ZipDataSink& sink,
                        ExtractBuffers& buffers) const {
    if (InflateWhole(entry, sink, buffers))
        return;
    CheckedOutput out(entry, sink);
    std::vector<char>& in = buffers.in;
    std::vector<char>& outBuf = buffers.out;
    RawInflater& inflater = buffers.inflater;
    inflater.Reset();
    std::uint64_t left = entry.compressedSize;
    std::uint64_t at = entry.dataOffset;
    try {
        while (!inflater.Finished()) {
            if (inflater.InputLeft() == 0 && left > 0) {
                std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
                if (file_->ReadAt(at, in.data(), want) != want)
                    throw ZipEntryError("the archive ends inside the entry's data");
                inflater.SetInput(in.data(), want);
                at += want;
                left -= want;
            }
            // zlib may still hold output after taking the last input: the data ends too early
            // only when a call with nothing more to read makes no progress.
            const std::size_t inputBefore = inflater.InputLeft();
            std::size_t n = inflater.Run(outBuf.data(), outBuf.size());
            out.Put(outBuf.data(), n);
            if (n == 0 && inflater.InputLeft() == inputBefore && !inflater.Finished())
                throw ZipEntryError("the compressed data ends too early");
        }
    } catch (const Error&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw ZipEntryError(e.what());  // damaged Deflate data
    }
    if (left != 0 || inflater.InputLeft() != 0)
        throw ZipEntryError("the Deflate stream ends before its declared compressed size");
    out.Finish();
}

}  // namespace qv::zip
