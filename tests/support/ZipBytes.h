// ZIP archives byte by byte, for tests: a builder that writes any field value (damaged ones
// included) and a parser that reads back what a writer put into each header, both independent
// of the program's own ZIP code.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::test {

inline void Le16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Le32(std::string& out, std::uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
inline std::uint32_t Rd16(const std::string& s, std::size_t at) {
    if (at + 2 > s.size())
        throw std::out_of_range("Rd16 past the end");
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
inline std::uint32_t Rd32(const std::string& s, std::size_t at) {
    return Rd16(s, at) | (Rd16(s, at + 2) << 16);
}

// n bytes of seeded noise, which Deflate cannot shrink: the same bytes for the same seed.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// A raw Deflate stream of data at level (6 unless told), as zlib makes it.
inline std::string RawDeflate(const std::string& data, int level = 6) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

inline std::uint32_t Crc32(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// One entry as the builder writes it; every declared value can be set apart from the data.
struct RawEntry {
    std::string name;
    std::string data;          // the entry's content before compression
    std::uint16_t method = 8;  // 8 deflates data; any other value stores it as it is
    std::uint16_t flags = 0;
    std::uint16_t madeBy = 20;
    std::uint32_t externalAttrs = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = (1 << 5) | 1;  // 1980-01-01
    // Declared CRC-32 and uncompressed size (default: the data's), and the bytes written as the
    // data (default: the data deflated or as it is, as method says).
    std::optional<std::uint32_t> crc = std::nullopt;
    std::optional<std::uint32_t> size = std::nullopt;
    std::optional<std::string> payload = std::nullopt;
    // A declared size written to the central record through a Zip64 extra field.
    std::optional<std::uint64_t> size64 = std::nullopt;

    std::string Payload() const {
        if (payload)
            return *payload;
        return method == 8 ? RawDeflate(data) : data;
    }
    std::uint32_t DeclaredCrc() const { return crc ? *crc : Crc32(data); }
    std::uint32_t DeclaredSize() const {
        return size ? *size : static_cast<std::uint32_t>(data.size());
    }
};

// Local header followed by the entry's data.
inline std::string LocalRecord(const RawEntry& e) {
    const std::string payload = e.Payload();
    std::string out;
    Le32(out, 0x04034b50);
    Le16(out, 20);
    Le16(out, e.flags);
    Le16(out, e.method);
    Le16(out, e.dosTime);
    Le16(out, e.dosDate);
    Le32(out, e.DeclaredCrc());
    Le32(out, static_cast<std::uint32_t>(payload.size()));
    Le32(out, e.DeclaredSize());
    Le16(out, static_cast<std::uint32_t>(e.name.size()));
    Le16(out, 0);
    return out + e.name + payload;
}

inline std::string CentralRecord(const RawEntry& e, std::uint32_t localOffset) {
    std::string out;
    Le32(out, 0x02014b50);
    Le16(out, e.madeBy);
    Le16(out, 20);
    Le16(out, e.flags);
    Le16(out, e.method);
    Le16(out, e.dosTime);
    Le16(out, e.dosDate);
    Le32(out, e.DeclaredCrc());
    Le32(out, static_cast<std::uint32_t>(e.Payload().size()));
    Le32(out, e.size64 ? 0xFFFFFFFFu : e.DeclaredSize());
    Le16(out, static_cast<std::uint32_t>(e.name.size()));
    Le16(out, e.size64 ? 12 : 0);
    Le16(out, 0);
    Le16(out, 0);
    Le16(out, 0);
    Le32(out, e.externalAttrs);
    Le32(out, localOffset);
    std::string extra;
    if (e.size64) {
        Le16(extra, 1);
        Le16(extra, 8);
        Le32(extra, static_cast<std::uint32_t>(*e.size64));
        Le32(extra, static_cast<std::uint32_t>(*e.size64 >> 32));
    }
    return out + e.name + extra;
}

inline std::string EndRecord(std::uint32_t count, std::uint32_t directorySize,
                             std::uint32_t directoryOffset) {
    std::string out;
    Le32(out, 0x06054b50);
    Le16(out, 0);
    Le16(out, 0);
    Le16(out, count);
    Le16(out, count);
    Le32(out, directorySize);
    Le32(out, directoryOffset);
    Le16(out, 0);
    return out;
}

// A whole archive: the entries' local records in order, the directory, the end record.
inline std::string BuildZip(const std::vector<RawEntry>& entries) {
    std::string locals, directory;
    for (const RawEntry& e : entries) {
        directory += CentralRecord(e, static_cast<std::uint32_t>(locals.size()));
        locals += LocalRecord(e);
    }
    return locals + directory +
           EndRecord(static_cast<std::uint32_t>(entries.size()),
                     static_cast<std::uint32_t>(directory.size()),
                     static_cast<std::uint32_t>(locals.size()));
}

// The fields of one local header and of the central record that points at it.
struct RawRecord {
    std::uint32_t madeBy = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0, crc = 0;
    std::uint32_t compressedSize = 0, size = 0, disk = 0, internalAttrs = 0, externalAttrs = 0;
    std::uint32_t offset = 0;
    std::string name, extra, comment;
    // The local header's own values.
    std::uint32_t localNeeded = 0, localFlags = 0, localMethod = 0, localTime = 0, localDate = 0;
    std::uint32_t localCrc = 0, localCompressedSize = 0, localSize = 0;
    std::string localName, localExtra;
    std::string data;  // the bytes between the local header and the next record
};

struct RawArchive {
    std::vector<RawRecord> records;
    std::uint32_t directoryOffset = 0, directorySize = 0, count = 0, commentLength = 0;
    std::size_t endOffset = 0;
};

// Reads an archive without a Zip64 end record, trusting the offsets it holds.
inline RawArchive ParseRaw(const std::string& zip) {
    RawArchive a;
    a.endOffset = zip.rfind(std::string("PK\x05\x06", 4));
    if (a.endOffset == std::string::npos)
        throw std::runtime_error("no end record");
    a.count = Rd16(zip, a.endOffset + 10);
    a.directorySize = Rd32(zip, a.endOffset + 12);
    a.directoryOffset = Rd32(zip, a.endOffset + 16);
    a.commentLength = Rd16(zip, a.endOffset + 20);
    std::size_t at = a.directoryOffset;
    for (std::uint32_t i = 0; i < a.count; ++i) {
        RawRecord r;
        if (Rd32(zip, at) != 0x02014b50)
            throw std::runtime_error("no central record signature");
        r.madeBy = Rd16(zip, at + 4);
        r.needed = Rd16(zip, at + 6);
        r.flags = Rd16(zip, at + 8);
        r.method = Rd16(zip, at + 10);
        r.time = Rd16(zip, at + 12);
        r.date = Rd16(zip, at + 14);
        r.crc = Rd32(zip, at + 16);
        r.compressedSize = Rd32(zip, at + 20);
        r.size = Rd32(zip, at + 24);
        std::size_t n = Rd16(zip, at + 28), x = Rd16(zip, at + 30), c = Rd16(zip, at + 32);
        r.disk = Rd16(zip, at + 34);
        r.internalAttrs = Rd16(zip, at + 36);
        r.externalAttrs = Rd32(zip, at + 38);
        r.offset = Rd32(zip, at + 42);
        r.name = zip.substr(at + 46, n);
        r.extra = zip.substr(at + 46 + n, x);
        r.comment = zip.substr(at + 46 + n + x, c);
        at += 46 + n + x + c;

        std::size_t l = r.offset;
        if (Rd32(zip, l) != 0x04034b50)
            throw std::runtime_error("no local header signature");
        r.localNeeded = Rd16(zip, l + 4);
        r.localFlags = Rd16(zip, l + 6);
        r.localMethod = Rd16(zip, l + 8);
        r.localTime = Rd16(zip, l + 10);
        r.localDate = Rd16(zip, l + 12);
        r.localCrc = Rd32(zip, l + 14);
        r.localCompressedSize = Rd32(zip, l + 18);
        r.localSize = Rd32(zip, l + 22);
        std::size_t ln = Rd16(zip, l + 26), lx = Rd16(zip, l + 28);
        r.localName = zip.substr(l + 30, ln);
        r.localExtra = zip.substr(l + 30 + ln, lx);
        r.data = zip.substr(l + 30 + ln + lx, r.localCompressedSize);
        a.records.push_back(r);
    }
    return a;
}

}  // namespace qv::test
