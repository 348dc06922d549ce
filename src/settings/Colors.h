// Colour texts of the settings file ("#RRGGBB") turned into the window's colour values.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// A colour value: red in the lowest byte, green in the second, blue in the third, 0 above.
using Color = std::uint32_t;

// Magenta, the colour of a text that does not begin with "#".
inline constexpr Color kMagenta = 0x00FF00FF;

// The colour of a "#RRGGBB" text; characters after the seventh are ignored and missing ones
// add nothing. A text that does not begin with "#" gives magenta. Throws qv::Error
// ("'$BBGGRR' is not a valid integer value") when the digits are not hexadecimal or absent.
Color HexColorToColor(const std::string& Text);

}  // namespace qv
