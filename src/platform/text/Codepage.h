// Conversions between UTF-8, the program's text form, and GB18030, the legacy code page of the
// settings files and of ZIP entry names written without the UTF-8 flag.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// GB18030 bytes to UTF-8. A byte sequence that is not GB18030 becomes U+FFFD.
std::string Gb18030ToUtf8(std::string_view bytes);

// UTF-8 to GB18030. Ill-formed UTF-8 becomes "?", one per byte. So does each character that
// GB18030-2022 no longer maps, one per character: 24 private-use code points (U+E78D to U+E796
// and 14 between U+E816 and U+E864) whose old codes now stand for standard characters.
std::string Utf8ToGb18030(std::string_view text);

}  // namespace qv
