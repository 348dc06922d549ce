// Percent escapes in the references (hrefs, src attributes) of a book's files.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// text with every "%XX" (two hexadecimal digits) turned into that byte; a "%" not followed by two
// hexadecimal digits stays as it is.
std::string PercentDecoded(std::string_view text);
// The same, appended to out.
void AppendPercentDecoded(std::string& out, std::string_view text);

// The part of a reference before its fragment ("#...") or query ("?..."): the file it names.
std::string_view WithoutFragmentOrQuery(std::string_view reference);

// A relative path as an href: the characters that would end or change a URL (controls, space, "%",
// "#", "?", quotes, angle brackets, backslash) are escaped; others, non-ASCII bytes included, stay.
std::string PercentEncoded(std::string_view path);

}  // namespace qv
