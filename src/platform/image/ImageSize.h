// The pixel size of a JPEG or PNG picture, read from its header alone (nothing is decoded).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct ImageSize {
    unsigned Width = 0;
    unsigned Height = 0;

    bool operator==(const ImageSize&) const = default;
};

// The size a JPEG (its first start-of-frame marker) or PNG (its IHDR chunk) states; nullopt for
// other data, a header cut short, or a zero width or height.
std::optional<ImageSize> ImageSizeOf(std::string_view bytes);

// ImageSizeOf the file's bytes. Throws Error("Cannot open file ...") when it cannot be read.
std::optional<ImageSize> ReadImageSize(const std::string& path);

}  // namespace qv
