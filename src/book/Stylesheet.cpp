#include "book/Stylesheet.h"

#include <cstdint>
#include <string_view>

#include "platform/fs/FileIo.h"
#include "platform/regex/Regex.h"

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

// The font reference: "url(" in any letter case, at least one byte, then ");". The bytes
// between may not be a parenthesis, a brace or a line end, so a match never reaches past its
// own reference into the rules behind it, and every search runs in time linear in the text.
const Regex& FontReference() {
    static const Regex pattern(R"(url\([^(){}\r\n]+\);)", RegexOptions{.Caseless = true});
    return pattern;
}

// The first reference in text, or "" when it holds none. The first one is the font's: a
// stylesheet declares its @font-face before the rules that use it, and a picture referenced
// further down (background:url(x.png);) must not be taken for the font. Only single-byte text
// is searched: in UTF-16 or UTF-32 the letters of a reference are not next to each other.
std::string FindReference(const std::string& text) {
    if (CodeUnitsOf(text).Width != 1)
        return {};
    auto match = FontReference().Find(text);
    if (!match)
        return {};
    return text.substr(match->Begin, match->End - match->Begin);
}

// The bytes after the first "(" of reference and before its first ")".
std::string PathInReference(const std::string& reference) {
    const auto open = reference.find('(');
    if (open == std::string::npos)
        return {};
    const auto close = reference.find(')', open + 1);
    return reference.substr(open + 1,
                            close == std::string::npos ? std::string::npos : close - open - 1);
}

// text with every occurrence of from replaced by to, scanning forward; replaced text is never
// searched again. An empty from replaces nothing.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (auto hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

}  // namespace

Stylesheet::Stylesheet(const std::string& FileName)
    : FileName(FileName), Text(TextOfLines(ReadWholeFile(FileName))) {
    MatchText = FindReference(Text);
    FontPath = PathInReference(MatchText);
}

std::string Stylesheet::GetFontPath() const {
    return FontPath;
}

void Stylesheet::SetFontPath(const std::string& Value) {
    const std::string reference = "url(" + Value + ");";
    WriteFileAtomic(FileName, TextOfLines(ReplaceAll(Text, MatchText, reference)));
}

}  // namespace qv
