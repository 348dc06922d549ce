#include "settings/Colors.h"

#include <string_view>
#include <vector>

#include "platform/Errors.h"

namespace qv {

namespace {

// The first `limit` characters of UTF-8 text, each a lead byte with the continuation bytes
// that follow it.
std::vector<std::string_view> FirstCharacters(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> chars;
    std::size_t start = 0;
    while (start < text.size() && chars.size() < limit) {
        std::size_t end = start + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        chars.push_back(text.substr(start, end - start));
        start = end;
    }
    return chars;
}

bool IsHexDigits(std::string_view digits) {
    if (digits.empty())
        return false;
    for (char c : digits) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex)
            return false;
    }
    return true;
}

}  // namespace

Color HexColorToColor(const std::string& Text) {
    const auto chars = FirstCharacters(Text, 7);
    if (chars.empty() || chars[0] != "#")
        return kMagenta;
    // The pair of characters that starts at index first, or the part of it that exists.
    auto pair = [&chars](std::size_t first) {
        std::string out;
        for (std::size_t i = first; i < first + 2 && i < chars.size(); ++i)
            out += chars[i];
        return out;
    };
    const std::string digits = pair(5) + pair(3) + pair(1);  // blue, green, red
    if (!IsHexDigits(digits))
        throw Error("'$" + digits + "' is not a valid integer value");
    return static_cast<Color>(std::stoul(digits, nullptr, 16));
}

}  // namespace qv
