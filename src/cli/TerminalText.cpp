#include "cli/TerminalText.h"

namespace qv::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, const char* prefix, unsigned code, int digits) {
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kHex[(code >> shift) & 15];
}

// The code point of the escaped character whose UTF-8 form starts at text[i], and that form's
// length; 0 when the character there is shown as it is.
unsigned EscapedAt(const std::string& text, std::size_t i, std::size_t& length) {
    auto byte = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const unsigned b0 = byte(0), b1 = byte(1), b2 = byte(2);
    if (b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) {
        length = 2;
        return b1;  // U+0080..U+009F
    }
    if (b0 == 0xD8 && b1 == 0x9C) {
        length = 2;
        return 0x061C;
    }
    if (b0 == 0xE2 && b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) {
        length = 3;
        return 0x2000 + (b2 & 0x3F);  // U+200E, U+200F, U+202A..U+202E
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) {
        length = 3;
        return 0x2040 + (b2 & 0x3F);  // U+2066..U+2069
    }
    return 0;
}

}  // namespace

std::string TerminalText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, "\\x", c, 2);
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (const unsigned code = EscapedAt(text, i, length)) {
            AppendEscape(out, "\\u", code, 4);
            i += length;
            continue;
        }
        out += text[i++];
    }
    return out;
}

}  // namespace qv::cli
