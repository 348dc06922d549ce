// SHA-1 of a byte string. Used only where a file format fixes it (the key that scrambles fonts in
// an EPUB is made from the book's identifier with it), never for security.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qv {

// The 20-byte SHA-1 digest of bytes.
std::array<std::uint8_t, 20> Sha1(std::string_view bytes);

}  // namespace qv
