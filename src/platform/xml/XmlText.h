// Character-level helpers of the XML document: encodings, line ends, references, escaping.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlDocument.h"

namespace qv::xml {

// A fault in the document's text, at a line (1-based) of the file.
struct SyntaxError {
    std::size_t line;
    std::string reason;
};

// The document's text as UTF-8 with LF line ends, and the encoding it was read in.
struct DecodedText {
    std::string text;
    XmlEncoding encoding;
    bool crLf = false;     // the first line end was CR LF or a lone CR
    bool utf8Bom = false;  // UTF-8 text that began with a byte-order mark
};

// Decodes a document's bytes (UTF-8, or UTF-16 told by its byte-order mark or by its first
// characters), checks that every character is one XML allows and turns CR LF and lone CR into
// LF. Throws SyntaxError naming the line of the first fault.
DecodedText DecodeDocument(std::string_view bytes);

// The "encoding" named by a declaration at the start of text, or "" when there is none.
std::string DeclaredEncoding(std::string_view text);

// UTF-8 text to UTF-16 code units with a byte-order mark.
std::string EncodeUtf16(std::string_view utf8, bool bigEndian);

// True for the four XML whitespace characters.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The whitespace-separated tokens of an attribute value such as "properties" or "epub:type".
std::vector<std::string> Tokens(std::string_view value);

// Whether the whitespace-separated list value holds token.
bool HasToken(std::string_view value, std::string_view token);

// CR LF and lone CR become LF.
std::string NormalizeLineEnds(std::string_view text);

// Resolves the five predefined entities and character references; any other reference stays
// as written.
std::string ResolveReferences(std::string_view raw);

// Escapes &, <, >, " and ' for text or an attribute value; in an attribute value also TAB and
// LF, which a reader would otherwise turn into spaces.
std::string Escape(std::string_view text, bool attribute);

// The code point of a character reference body such as "#65" or "#x41", or -1 when it is not
// one of a character XML allows.
long CharacterReferenceValue(std::string_view body);

}  // namespace qv::xml
