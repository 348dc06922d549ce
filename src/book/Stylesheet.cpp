#include "book/Stylesheet.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/FileIo.h"

namespace qv {

namespace {

// How the characters of a stylesheet are stored. A byte-order mark tells UTF-16 and UTF-32
// apart; everything else is taken byte by byte (UTF-8, ASCII and the like).
struct CodeUnits {
    std::size_t Width = 1;
    bool BigEndian = false;
};

CodeUnits CodeUnitsOf(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        return {4, false};
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return {4, true};
    if (bytes.starts_with("\xFF\xFE"))
        return {2, false};
    if (bytes.starts_with("\xFE\xFF"))
        return {2, true};
    return {};
}

// The value of the code unit that starts at pos.
std::uint32_t UnitAt(std::string_view bytes, std::size_t pos, CodeUnits units) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < units.Width; ++i) {
        std::size_t byte = units.BigEndian ? i : units.Width - 1 - i;
        value = (value << 8) | static_cast<unsigned char>(bytes[pos + byte]);
    }
    return value;
}

// The code unit of value in the stylesheet's storage.
std::string EncodeUnit(std::uint32_t value, CodeUnits units) {
    std::string out(units.Width, '\0');
    for (std::size_t i = 0; i < units.Width; ++i) {
        std::size_t byte = units.BigEndian ? units.Width - 1 - i : i;
        out[byte] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

// Splits bytes into lines and returns the text of those lines: every line followed by CR LF.
// A line ends at CR LF, at a CR alone or at an LF alone; whatever follows the last line end is
// the last line; no bytes give no lines. Every byte but the line ends is kept, NUL included. In
// a UTF-16 or UTF-32 file the line ends are code units of that width, and so is the CR LF; an
// incomplete code unit at the end of such a file stays its last bytes, behind the last CR LF.
std::string TextOfLines(std::string_view bytes) {
    const CodeUnits units = CodeUnitsOf(bytes);
    const std::size_t w = units.Width;
    const std::size_t end = bytes.size() - bytes.size() % w;
    const std::string lineEnd = EncodeUnit('\r', units) + EncodeUnit('\n', units);
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 16 + lineEnd.size());
    std::size_t lineStart = 0;
    std::size_t pos = 0;
    while (pos < end) {
        const std::uint32_t unit = UnitAt(bytes, pos, units);
        pos += w;
        if (unit != '\r' && unit != '\n')
            continue;
        text.append(bytes.substr(lineStart, pos - w - lineStart));
        text += lineEnd;
        if (unit == '\r' && pos < end && UnitAt(bytes, pos, units) == '\n')
            pos += w;
        lineStart = pos;
    }
    if (lineStart < end) {
        text.append(bytes.substr(lineStart, end - lineStart));
        text += lineEnd;
    }
    text.append(bytes.substr(end));
    return text;
}

// Where a scan of the text ended: Found tells whether it found what it looked for; End is the
// position after it, or the position where the scan stopped.
struct Scan {
    bool Found = false;
    std::size_t End = 0;
};

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A string in quotes starting at pos (text[pos] is the quote), closed before the line ends.
Scan QuotedAt(const std::string& text, std::size_t pos) {
    const char quote = text[pos];
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == quote)
            return {true, i + 1};
        if (IsLineEnd(text[i]))
            return {false, i};
    }
    return {false, text.size()};
}

// Whether text[pos, pos + word.size()) equals word without regard to ASCII letter case.
bool HasWordAt(const std::string& text, std::size_t pos, std::string_view word) {
    if (text.size() - pos < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[pos + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i])
            return false;
    }
    return true;
}

// One url(...) token at pos: "url(" in any letter case, then a URL in quotes, or one of at least
// one byte without quotes, parentheses, braces and line ends, then ")"; blanks may stand around
// the URL.
Scan UrlTokenAt(const std::string& text, std::size_t pos) {
    std::size_t i = pos + 4;  // after "url("
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        const Scan quoted = QuotedAt(text, i);
        if (!quoted.Found)
            return quoted;
        i = quoted.End;
        while (i < text.size() && IsBlank(text[i]))
            ++i;
    } else {
        const std::size_t start = i;
        while (i < text.size() &&
               std::string_view("\"'(){}\r\n").find(text[i]) == std::string_view::npos)
            ++i;
        if (i == start)
            return {false, i};
    }
    if (i < text.size() && text[i] == ')')
        return {true, i + 1};
    return {false, i};
}

// The font reference at pos (text[pos] begins "url("): a url(...) token and the rest of its
// declaration's value up to the ";" that ends it, so that
// "url(a.woff2) format("woff2"), url(a.ttf) format("truetype");" is one reference. A ";" inside
// a later url(...) or quoted string does not end the value; a brace, a line end or a quote that
// is never closed ends the scan without a reference, so a reference never reaches into the
// rules behind it.
Scan ReferenceAt(const std::string& text, std::size_t pos) {
    const Scan token = UrlTokenAt(text, pos);
    if (!token.Found)
        return token;
    std::size_t i = token.End;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ';')
            return {true, i + 1};
        if (c == '{' || c == '}' || IsLineEnd(c))
            return {false, i};
        if (c == '"' || c == '\'') {
            const Scan quoted = QuotedAt(text, i);
            if (!quoted.Found)
                return {false, i};
            i = quoted.End;
            continue;
        }
        if (HasWordAt(text, i, "url(")) {
            const Scan inner = UrlTokenAt(text, i);
            if (inner.Found) {
                i = inner.End;
                continue;
            }
        }
        ++i;
    }
    return {false, text.size()};
}

// The font references of text in text order, each as the range [begin, end). Each byte is
// looked at a bounded number of times, so the search runs in time linear in the text: after a
// reference the search goes on behind it, and after a value without its ";" it goes on where
// that value's scan stopped, since every "url(" before that point is a token of the same value
// (and stops at the same place) or lies in a quoted string, where it is no reference.
class ReferenceScanner {
  public:
    explicit ReferenceScanner(const std::string& text) : text_(text) {}

    std::optional<std::pair<std::size_t, std::size_t>> Next() {
        while ((pos_ = FindUrl(pos_)) != std::string::npos) {
            const std::size_t begin = pos_;
            // A token that is not closed may hide a "url(" in its quotes: the search goes on
            // just behind its start.
            pos_ = begin + 1;
            if (!UrlTokenAt(text_, begin).Found)
                continue;
            const Scan scan = ReferenceAt(text_, begin);
            pos_ = std::max(scan.End, begin + 1);
            if (scan.Found)
                return std::make_pair(begin, scan.End);
        }
        return std::nullopt;
    }

  private:
    std::size_t FindUrl(std::size_t from) const {
        for (std::size_t i = from; i + 4 <= text_.size(); ++i) {
            if (HasWordAt(text_, i, "url("))
                return i;
        }
        return std::string::npos;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
};

// The [begin, end) byte ranges of the blocks of the @font-face rules in text, from "{" to the
// "}" that closes it (or to the end of an unclosed one), in text order.
std::vector<std::pair<std::size_t, std::size_t>> FontFaceBlocks(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    constexpr std::string_view kAtRule = "@font-face";
    std::size_t pos = 0;
    while ((pos = text.find('@', pos)) != std::string::npos) {
        if (!HasWordAt(text, pos, kAtRule)) {
            ++pos;
            continue;
        }
        const std::size_t open = text.find_first_not_of(" \t\r\n\f", pos + kAtRule.size());
        if (open == std::string::npos || text[open] != '{') {
            pos += kAtRule.size();
            continue;
        }
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) {
            blocks.emplace_back(open, text.size());
            break;
        }
        blocks.emplace_back(open, close + 1);
        pos = close + 1;
    }
    return blocks;
}

// The font reference of text: the first reference inside an @font-face rule, else the first
// one anywhere; "" when it holds none. A picture referenced elsewhere (background:url(x.png);)
// is taken only when no rule declares a font. Only single-byte text is searched: in UTF-16 or
// UTF-32 the letters of a reference are not next to each other.
struct Reference {
    std::string Text;
    std::size_t At = 0;  // where Text begins in the stylesheet's text
    bool InFontFace = false;
};

Reference FindReference(const std::string& text) {
    if (CodeUnitsOf(text).Width != 1)
        return {};
    const auto blocks = FontFaceBlocks(text);
    ReferenceScanner scanner(text);
    std::optional<std::pair<std::size_t, std::size_t>> first;
    std::size_t block = 0;
    while (const auto match = scanner.Next()) {
        const auto [begin, end] = *match;
        if (!first)
            first = match;
        while (block < blocks.size() && blocks[block].second <= begin)
            ++block;
        if (block < blocks.size() && blocks[block].first < begin)
            return {text.substr(begin, end - begin), begin, true};
        if (block == blocks.size())
            break;  // no @font-face block lies behind this match
    }
    if (!first)
        return {};
    return {text.substr(first->first, first->second - first->first), first->first, false};
}

// The first URL of reference: in quotes, what the quotes hold; otherwise every byte between
// "(" and ")", blanks included, as the user typed them.
std::string PathInReference(const std::string& reference) {
    const auto open = reference.find('(');
    if (open == std::string::npos)
        return {};
    const std::size_t begin = reference.find_first_not_of(" \t", open + 1);
    if (begin != std::string::npos && (reference[begin] == '"' || reference[begin] == '\'')) {
        const auto close = reference.find(reference[begin], begin + 1);
        return reference.substr(begin + 1,
                                close == std::string::npos ? std::string::npos : close - begin - 1);
    }
    const auto close = reference.find(')', open + 1);
    return reference.substr(open + 1,
                            close == std::string::npos ? std::string::npos : close - open - 1);
}

}  // namespace

Stylesheet::Stylesheet(const std::string& fileName)
    : FileName(fileName), Text(TextOfLines(ReadWholeFile(fileName))) {
    const Reference reference = FindReference(Text);
    MatchText = reference.Text;
    MatchAt = reference.At;
    InFontFace = reference.InFontFace;
    FontPath = PathInReference(MatchText);
}

std::string Stylesheet::GetFontPath() const {
    return FontPath;
}

bool Stylesheet::HasFontReference() const {
    return !MatchText.empty();
}

bool Stylesheet::HasFontFaceReference() const {
    return InFontFace;
}

void Stylesheet::SetFontPath(const std::string& Value) {
    std::string text = Text;
    if (!MatchText.empty())
        text.replace(MatchAt, MatchText.size(), "url(" + Value + ");");
    WriteFileAtomic(FileName, TextOfLines(text));
}

}  // namespace qv
