/*
 * Lowers its own copy of the text through the header's char overload.
 */
#include "platform/text/AsciiCase.h"

namespace qv {

std::string AsciiLower(std::string text) {
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

}  // namespace qv
