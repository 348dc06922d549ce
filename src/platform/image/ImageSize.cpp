#include "platform/image/ImageSize.h"

#include <cstdint>

#include "platform/fs/FileIo.h"

namespace qv {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

std::uint32_t Byte(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t BigEndian16(std::string_view bytes, std::size_t at) {
    return Byte(bytes, at) << 8 | Byte(bytes, at + 1);
}

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    return BigEndian16(bytes, at) << 16 | BigEndian16(bytes, at + 2);
}

std::optional<ImageSize> NonEmpty(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0)
        return std::nullopt;
    return ImageSize{width, height};
}

// The PNG signature is followed by the IHDR chunk: length, "IHDR", width, height.
std::optional<ImageSize> PngSize(std::string_view bytes) {
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    return NonEmpty(BigEndian32(bytes, 16), BigEndian32(bytes, 20));
}

// Start-of-frame markers: C0-CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsStartOfFrame(std::uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM, RST0-7.
bool HasNoLength(std::uint32_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Walks the marker segments after SOI up to the first start of frame, whose body holds the
// precision, then height and width.
std::optional<ImageSize> JpegSize(std::string_view bytes) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (Byte(bytes, at) != 0xFF)
            return std::nullopt;
        const std::uint32_t marker = Byte(bytes, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (HasNoLength(marker)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // end of image, or scan data before any frame
            return std::nullopt;
        const std::size_t length = BigEndian16(bytes, at + 2);
        if (IsStartOfFrame(marker)) {
            if (length < 7 || at + 9 > bytes.size())
                return std::nullopt;
            return NonEmpty(BigEndian16(bytes, at + 7), BigEndian16(bytes, at + 5));
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageSize> ImageSizeOf(std::string_view bytes) {
    if (bytes.starts_with(kPngSignature))
        return PngSize(bytes);
    if (bytes.starts_with("\xFF\xD8"))
        return JpegSize(bytes);
    return std::nullopt;
}

std::optional<ImageSize> ReadImageSize(const std::string& path) {
    return ImageSizeOf(ReadWholeFile(path));
}

}  // namespace qv
