#include "platform/text/PercentEncoding.h"

#include <algorithm>

#include "platform/text/Convert.h"

namespace qv {

std::string_view WithoutFragmentOrQuery(std::string_view reference) {
    // Looked at a byte at a time: find_first_of looks each one up in the set, a call per byte
    // of every href of a manifest.
    const auto end = std::find_if(reference.begin(), reference.end(),
                                  [](char c) { return c == '#' || c == '?'; });
    return reference.substr(0, static_cast<std::size_t>(end - reference.begin()));
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    AppendPercentDecoded(out, text);
    return out;
}

void AppendPercentDecoded(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    // The text between escapes is appended in one piece: most references hold none.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t percent = text.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, percent - i));
        if (percent + 2 < text.size() && HexDigit(text[percent + 1]) >= 0 &&
            HexDigit(text[percent + 2]) >= 0) {
            out +=
                static_cast<char>(HexDigit(text[percent + 1]) * 16 + HexDigit(text[percent + 2]));
            i = percent + 3;
        } else {
            out += '%';
            i = percent + 1;
        }
    }
}

std::string PercentEncoded(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // controls; as unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || c == '%' || c == '#' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '\\' || byte == 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qv
