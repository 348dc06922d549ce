// Byte counts as people read and write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// "512 bytes" below 1 KiB; above, one decimal in the largest binary unit that keeps the number at
// 1 or more, with the exact count: "16.0 GiB (17179869184 bytes)".
std::string SizeText(std::uint64_t bytes);

// A byte count written as decimal digits, optionally followed by K, M, G or T (binary units, with
// or without "iB"): "1048576", "512M", "16GiB". Empty for anything else and for counts that do not
// fit in 64 bits.
std::optional<std::uint64_t> ParseSizeText(std::string_view text);

}  // namespace qv
