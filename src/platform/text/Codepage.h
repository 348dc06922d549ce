// Conversions between UTF-8, the program's text form, and GB18030, the legacy code page of the
// settings files and of ZIP entry names written without the UTF-8 flag.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// GB18030 bytes to UTF-8. A byte sequence that is not GB18030 becomes U+FFFD.
std::string Gb18030ToUtf8(std::string_view bytes);

// UTF-8 to GB18030, which holds every Unicode character. Ill-formed UTF-8 becomes "?".
std::string Utf8ToGb18030(std::string_view text);

}  // namespace qv
