// UTF-8, the program's text form: decoding, validation, encoding and line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Decodes the UTF-8 character at s[i] into cp and returns its length; 0 when it is malformed
// (bad lead byte, missing continuation, overlong form, surrogate, beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, unsigned long& cp);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, unsigned long cp);

// text with every LF preceded by a CR, as the program hands out multi-line texts.
std::string WithCrLf(std::string_view text);

}  // namespace qv
