/*
 * Formats byte counts for display and reads typed ones back, both in steps of 1024. ParseSizeText
 * takes the digits first and leaves the whole remainder to UnitPower: "16GiB" gives 16 and power
 * 3, hence 17179869184.
 */
#include "platform/text/SizeText.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace qv {

namespace {

constexpr std::array<const char*, 6> kUnits{"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

// The power of 1024 a unit letter stands for, or -1.
int UnitPower(std::string_view unit) {
    if (unit.empty())
        return 0;
    // A lone letter passes, and so does a letter with "iB"; "GB" and "iB" are refused.
    if (unit.size() != 1 && unit.substr(1) != "iB")
        return -1;
    switch (unit[0]) {
        case 'K':
            return 1;
        case 'M':
            return 2;
        case 'G':
            return 3;
        case 'T':
            return 4;
        default:
            return -1;
    }
}

}  // namespace

std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    std::size_t unit = 0;
    double value = static_cast<double>(bytes) / 1024;
    while (unit + 1 < kUnits.size() && value >= 1024) {
        value /= 1024;
        ++unit;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", value);
    return std::string(number) + " " + kUnits[unit] + " (" + std::to_string(bytes) + " bytes)";
}

std::optional<std::uint64_t> ParseSizeText(std::string_view text) {
    std::uint64_t count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, count);
    // Empty text, a sign, a leading space and a number beyond 64 bits all end here.
    if (ec != std::errc() || stop == text.data())
        return std::nullopt;
    const int power = UnitPower(std::string_view(stop, static_cast<std::size_t>(end - stop)));
    if (power < 0)
        return std::nullopt;
    for (int i = 0; i < power; ++i) {
        // Tested before multiplying, because unsigned overflow would wrap unnoticed: "16777216T"
        // is exactly 2^64 and is refused.
        if (count > UINT64_MAX / 1024)
            return std::nullopt;
        count *= 1024;
    }
    return count;
}

}  // namespace qv
