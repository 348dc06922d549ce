// The first bytes of JPEG and PNG files, enough for their headers to state a pixel size, and
// whole small pictures.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace qv::test {

inline std::string BigEndian16(unsigned v) {
    return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

inline std::string BigEndian32(unsigned v) {
    return BigEndian16(v >> 16) + BigEndian16(v & 0xFFFF);
}

// A marker segment: FF, the marker, the length (itself included) and the body.
inline std::string JpegSegment(unsigned char marker, const std::string& body) {
    return std::string("\xFF") + static_cast<char>(marker) +
           BigEndian16(static_cast<unsigned>(body.size()) + 2) + body;
}

// A start-of-frame body: precision 8, height, width, one component.
inline std::string FrameBody(unsigned width, unsigned height) {
    return std::string("\x08") + BigEndian16(height) + BigEndian16(width) +
           std::string("\x01\x01\x11\x00", 4);
}

// SOI, a JFIF APP0 segment, then a baseline start of frame.
inline std::string JpegHeader(unsigned width, unsigned height) {
    return std::string("\xFF\xD8") +
           JpegSegment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)) +
           JpegSegment(0xC0, FrameBody(width, height));
}

// The PNG signature and an IHDR chunk (CRC not checked by a header reader).
inline std::string PngHeader(unsigned width, unsigned height) {
    return std::string("\x89PNG\r\n\x1A\n") + BigEndian32(13) + "IHDR" + BigEndian32(width) +
           BigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5) + "CRC!";
}

// A 2 x 1 GIF whose pixels are palette entry 0, red (Qt reads GIF but does not write it).
inline std::string RedGif() {
    return std::string(
        "GIF89a\x02\x00\x01\x00\xF0\x00\x00\xFF\x00\x00\x00\x00\x00!\xF9\x04"
        "\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x04"
        "\x0A\x00;",
        43);
}

// A PNG chunk: length, type, body and the CRC of type and body.
inline std::string PngChunk(const std::string& type, const std::string& body) {
    const std::string typed = type + body;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return BigEndian32(static_cast<unsigned>(body.size())) + typed +
           BigEndian32(static_cast<unsigned>(crc));
}

// A complete 8-bit RGB PNG of one colour. Made without an image library, its rows compressed
// one at a time at zlib's fastest level, so that even a picture of 100 megapixels takes little
// time and memory to make.
inline std::string SolidPng(unsigned width, unsigned height, unsigned char red, unsigned char green,
                            unsigned char blue) {
    std::string row(1 + 3 * static_cast<std::size_t>(width), '\0');  // filter type 0, pixels
    for (std::size_t x = 0; x < width; ++x) {
        row[1 + 3 * x] = static_cast<char>(red);
        row[2 + 3 * x] = static_cast<char>(green);
        row[3 + 3 * x] = static_cast<char>(blue);
    }
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::string idat;
    char out[1 << 16];
    for (unsigned y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    return std::string("\x89PNG\r\n\x1A\n") +
           PngChunk("IHDR", BigEndian32(width) + BigEndian32(height) +
                                std::string("\x08\x02\x00\x00\x00", 5)) +
           PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

}  // namespace qv::test
