/*
 * Folds case through the header's one-byte AsciiLower, so the locale plays no part and lengths
 * never change.
 */
#include "platform/text/AsciiCase.h"

#include <algorithm>

namespace qv {

std::string AsciiLower(std::string text) {
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace qv
