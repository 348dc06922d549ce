// Strict text-to-integer conversion, as the settings and colour values need it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The 32-bit integer written in text: optional leading spaces, an optional sign, then decimal
// digits, or up to eight hexadecimal digits after "$" (taken as the bits of the integer, so
// "$FFFFFFFF" is -1). Nothing may follow the digits. Empty for anything else, "" included, and
// for a decimal number out of range.
std::optional<int> TryStrToInt(std::string_view text);

// The value of one hexadecimal digit (either letter case), or -1 for any other character.
int HexDigit(char c);

// As TryStrToInt; throws Error("'<text>' is not a valid integer value") when text is no integer.
int StrToInt(const std::string& text);

}  // namespace qv
