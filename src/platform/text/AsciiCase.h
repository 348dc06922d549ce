// Letter case of ASCII text: only the letters A..Z and a..z change; every other byte, those of
// UTF-8 sequences included, stays as it is. For names defined in ASCII (file extensions, XML and
// CSS names, settings keys), never for the user's text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// c with A..Z turned to a..z.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text with A..Z turned to a..z.
std::string AsciiLower(std::string text);

// Whether a and b are equal once A..Z are turned to a..z. Inline: names of elements and
// attributes are compared this way tens of thousands of times in the opening of a large book.
inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

}  // namespace qv
