// Letter case of ASCII text: only the letters A..Z and a..z change; every other byte, those of
// UTF-8 sequences included, stays as it is. For names defined in ASCII (file extensions, XML and
// CSS names, settings keys), never for the user's text.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// c with A..Z turned to a..z.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text with A..Z turned to a..z.
std::string AsciiLower(std::string text);

// Whether a and b are equal once A..Z are turned to a..z.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace qv
