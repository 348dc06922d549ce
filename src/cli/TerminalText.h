// Text from a book or from the command line as a terminal is to show it.
#pragma once

#include <string>

namespace qv::cli {

// text with the characters that a terminal acts on, or that turn the direction of the text
// around them, written as escapes: C0 controls and DEL as "\xHH"; C1 controls (U+0080..U+009F),
// the Arabic letter mark and the bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) as "\uHHHH". All else, bytes that
// are not UTF-8 included, stays as it is. Only for a terminal: a pipe, a file and JSON get the
// text unchanged.
std::string TerminalText(const std::string& text);

}  // namespace qv::cli
