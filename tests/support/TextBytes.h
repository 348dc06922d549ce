// Byte forms of test texts: CR LF line ends and UTF-16, made independently of the code tested.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

// Every LF becomes CR LF (the text must hold no CR).
inline std::string CrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// UTF-8 text (assumed well-formed) as UTF-16 bytes, with a byte-order mark when bom is set.
inline std::string Utf16(const std::string& utf8, bool bigEndian, bool bom = true) {
    std::string out;
    auto put = [&](unsigned unit) {
        char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    if (bom)
        put(0xFEFF);
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        unsigned long cp = len == 1   ? b
                           : len == 2 ? (b & 0x1F)
                           : len == 3 ? (b & 0x0F)
                                      : (b & 0x07);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(len);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<unsigned>(0xD800 + (cp >> 10)));
            put(static_cast<unsigned>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<unsigned>(cp));
        }
    }
    return out;
}

// Replaces the one occurrence of from in text by to; the test fails loudly when from is not
// there exactly once.
inline std::string ReplaceOnce(const std::string& text, const std::string& from,
                               const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
        throw std::runtime_error("ReplaceOnce: \"" + from + "\" is not there exactly once");
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// Applies each (from, to) replacement once, in order, as ReplaceOnce does.
inline std::string Edited(std::string text,
                          const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [from, to] : edits)
        text = ReplaceOnce(text, from, to);
    return text;
}

}  // namespace qv::test
