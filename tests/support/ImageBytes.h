// The first bytes of JPEG and PNG files, enough for their headers to state a pixel size.
#pragma once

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

}  // namespace qv::test
