#include "book/Stylesheet.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/FileIo.h"
#include "platform/text/AsciiCase.h"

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

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The position after the quoted string at pos (text[pos] is the quote): after its closing
// quote, or at the line end or text end where an unclosed one stops. A backslash escapes the
// byte behind it.
std::size_t StringEnd(const std::string& text, std::size_t pos) {
    const char quote = text[pos];
    std::size_t i = pos + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == quote)
            return i + 1;
        if (IsLineEnd(c))
            return i;
        i += c == '\\' ? 2 : 1;
    }
    return text.size();
}

// text with the bytes of its /* */ comments (the marks included) and of a UTF-8 byte-order mark
// turned into blanks, line ends kept, so that positions stay those of text; quoted strings are
// passed over, so a "/*" in one opens no comment. openAtEnd tells whether the last comment is never
// closed.
std::string WithoutComments(const std::string& text, bool& openAtEnd) {
    std::string out = text;
    openAtEnd = false;
    // A UTF-8 byte-order mark is no part of the first rule's selector.
    std::size_t i = 0;
    if (out.starts_with("\xEF\xBB\xBF")) {
        out.replace(0, 3, "   ");
        i = 3;
    }
    while (i < out.size()) {
        const char c = out[i];
        if (c == '"' || c == '\'') {
            i = StringEnd(out, i);
            continue;
        }
        if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            const std::size_t close = out.find("*/", i + 2);
            const std::size_t end = close == std::string::npos ? out.size() : close + 2;
            openAtEnd = close == std::string::npos;
            for (std::size_t j = i; j < end; ++j) {
                if (!IsLineEnd(out[j]))
                    out[j] = ' ';
            }
            i = end;
            continue;
        }
        ++i;
    }
    return out;
}

std::string Trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// One url(...) token of a declaration: where it stands and the path it holds.
struct Url {
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::string Path;
};

constexpr std::size_t kTopLevel = static_cast<std::size_t>(-1);

// One "name: value" declaration; the value runs from behind the ":" (blanks skipped) to the ";"
// or "}" that ends it (blanks before that left out).
struct Declaration {
    std::string Name;  // in lower case
    std::size_t ValueBegin = 0;
    std::size_t ValueEnd = 0;
    std::vector<Url> Urls;
    // The font sources of the value: each url(...)'s path and each local(...) as written, in
    // the order the value lists them.
    std::vector<std::string> Sources;
    std::size_t Block = kTopLevel;  // the block it stands in
};

// A "{...}" block: the selector or at-rule in front of it.
struct Block {
    std::string Prelude;  // trimmed, in lower case
    bool FontFace = false;
};

// What a stylesheet holds, as far as fonts go.
struct ParsedSheet {
    std::vector<Block> Blocks;
    std::vector<Declaration> Declarations;
    std::vector<std::string> Imports;
    std::size_t OpenBlocks = 0;  // blocks not closed at the end of the text
    bool OpenComment = false;    // a comment not closed at the end of the text
    // Text after the last rule outside any block, which a selector or at-rule would run on into
    // whatever is appended.
    bool OpenPrelude = false;
};

// The font sources of the value at [begin, end) of m (comments blanked): the items between its
// top-level commas, each the path of the first url(...) in it, or a local(...) as written; other
// items (a bare format(...), stray words) are no source. urls are the value's url(...) tokens in
// the order they stand; the walk goes once over the value and once over them.
std::vector<std::string> SourcesOfValue(const std::string& m, std::size_t begin, std::size_t end,
                                        const std::vector<Url>& urls) {
    std::vector<std::string> sources;
    std::size_t next = 0;                // the first of urls not yet passed
    std::optional<std::string> itemUrl;  // the path of the current item's first url(...)
    auto take = [&](std::size_t from, std::size_t to) {
        if (itemUrl) {
            sources.push_back(*itemUrl);
            itemUrl.reset();
            return;
        }
        const std::string item = Trimmed(std::string_view(m).substr(from, to - from));
        if (AsciiLower(item.substr(0, 6)) == "local(") {
            const std::size_t close = item.rfind(')');
            if (close != std::string::npos)
                sources.push_back(item.substr(0, close + 1));
        }
    };
    while (next < urls.size() && urls[next].Begin < begin)
        ++next;
    std::size_t parens = 0;
    std::size_t item = begin;
    for (std::size_t i = begin; i < end;) {
        if (next < urls.size() && urls[next].Begin == i) {
            if (!itemUrl)
                itemUrl = urls[next].Path;
            i = urls[next++].End;
            continue;
        }
        const char c = m[i];
        if (c == '"' || c == '\'') {
            i = std::min(StringEnd(m, i), end);
            continue;
        }
        if (c == '(')
            ++parens;
        else if (c == ')' && parens > 0)
            --parens;
        else if (c == ',' && parens == 0) {
            take(item, i);
            item = i + 1;
        }
        ++i;
    }
    take(item, end);
    return sources;
}

// Reads the blocks, declarations and imports of a single-byte text. A ";" ends a declaration
// unless it stands in parentheses, a quoted string or a url(...) token; "{" and "}" always end
// one, so that a declaration never reaches into the rules behind it. Declarations outside any
// block are taken as well, as long as their ";" ends them. Each byte is looked at a bounded
// number of times.
ParsedSheet Parse(const std::string& text) {
    ParsedSheet sheet;
    const std::string m = WithoutComments(text, sheet.OpenComment);
    std::vector<std::size_t> open;  // the blocks the scan stands in, innermost last
    std::size_t segment = 0;        // where the current declaration or prelude began
    std::size_t parens = 0;
    std::vector<Url> urls;
    std::size_t colon = std::string::npos;  // the first ":" of the current declaration
    bool colonInParens = false;

    auto endSegment = [&](std::size_t end, bool byBrace) {
        const std::string_view piece(m.data() + segment, end - segment);
        const std::string trimmed = Trimmed(piece);
        if (open.empty() && AsciiLower(trimmed.substr(0, 7)) == "@import") {
            if (!urls.empty()) {
                sheet.Imports.push_back(urls.front().Path);
            } else {
                const std::size_t quote = trimmed.find_first_of("\"'");
                if (quote != std::string::npos) {
                    const std::size_t close = trimmed.find(trimmed[quote], quote + 1);
                    if (close != std::string::npos)
                        sheet.Imports.push_back(trimmed.substr(quote + 1, close - quote - 1));
                }
            }
            return;
        }
        // Outside a block only a ";" makes a declaration.
        if (open.empty() && byBrace)
            return;
        // The ":" that makes a declaration stands outside strings, url() tokens and
        // parentheses. Behind one inside "(" (as in "(x: url(a.ttf)") the value would reach
        // into a parenthesis that a rewrite of the value cannot close.
        if (colon == std::string::npos || colonInParens)
            return;
        Declaration d;
        d.Name = AsciiLower(Trimmed(piece.substr(0, colon - segment)));
        d.ValueBegin = colon + 1;
        while (d.ValueBegin < end && IsSpace(m[d.ValueBegin]))
            ++d.ValueBegin;
        d.ValueEnd = end;
        while (d.ValueEnd > d.ValueBegin && IsSpace(m[d.ValueEnd - 1]))
            --d.ValueEnd;
        // Only the value's URLs belong to the declaration: a rewrite replaces the value, so a
        // url() in front of the ":" would still be found after it.
        for (const Url& url : urls) {
            if (url.Begin >= d.ValueBegin)
                d.Urls.push_back(url);
        }
        d.Sources = SourcesOfValue(m, d.ValueBegin, d.ValueEnd, d.Urls);
        d.Block = open.empty() ? kTopLevel : open.back();
        sheet.Declarations.push_back(std::move(d));
    };
    auto startSegment = [&](std::size_t at) {
        segment = at;
        parens = 0;
        urls.clear();
        colon = std::string::npos;
        colonInParens = false;
    };

    std::size_t i = 0;
    while (i < m.size()) {
        const char c = m[i];
        if (c == '"' || c == '\'') {
            i = StringEnd(m, i);
        } else if (c == '\\') {
            i += 2;
        } else if ((c == 'u' || c == 'U') && HasWordAt(m, i, "url(")) {
            const Scan token = UrlTokenAt(m, i);
            if (token.Found) {
                urls.push_back({i, token.End, PathInReference(text.substr(i, token.End - i))});
                i = token.End;
            } else {
                i += 4;
            }
        } else if (c == ':') {
            if (colon == std::string::npos) {
                colon = i;
                colonInParens = parens > 0;
            }
            ++i;
        } else if (c == '(') {
            ++parens;
            ++i;
        } else if (c == ')') {
            parens -= parens > 0 ? 1 : 0;
            ++i;
        } else if (c == ';') {
            if (parens == 0) {
                endSegment(i, false);
                startSegment(i + 1);
            }
            ++i;
        } else if (c == '{') {
            const std::string prelude = AsciiLower(Trimmed({m.data() + segment, i - segment}));
            sheet.Blocks.push_back({prelude, prelude == "@font-face"});
            open.push_back(sheet.Blocks.size() - 1);
            startSegment(++i);
        } else if (c == '}') {
            endSegment(i, true);
            if (!open.empty())
                open.pop_back();
            startSegment(++i);
        } else {
            ++i;
        }
    }
    // A block left open at the end still holds its last declaration.
    if (!open.empty())
        endSegment(m.size(), true);
    sheet.OpenBlocks = open.size();
    sheet.OpenPrelude = open.empty() && !Trimmed({m.data() + segment, m.size() - segment}).empty();
    return sheet;
}

// Whether a URL names a font file: its path, before any "?" or "#", ends in a font extension.
bool IsFontFileUrl(const std::string& url) {
    const std::string path = AsciiLower(url.substr(0, url.find_first_of("?#")));
    for (const char* extension : {".ttf", ".otf", ".ttc", ".woff", ".woff2"}) {
        if (path.ends_with(extension))
            return true;
    }
    return false;
}

// The first font reference of a parsed stylesheet.
struct Reference {
    const Declaration* Where = nullptr;  // nullptr when there is none
    std::string Path;
    bool InFontFace = false;
};

// The src of the first @font-face rule that holds a source (a URL or a local font), with every
// source it lists; else the first declaration elsewhere with a font file's URL, with that URL.
Reference FindReference(const ParsedSheet& sheet) {
    for (const Declaration& d : sheet.Declarations) {
        if (d.Block != kTopLevel && sheet.Blocks[d.Block].FontFace && d.Name == "src" &&
            !d.Sources.empty())
            return {&d, JoinFontSources(d.Sources), true};
    }
    for (const Declaration& d : sheet.Declarations) {
        for (const Url& url : d.Urls) {
            if (IsFontFileUrl(url.Path))
                return {&d, url.Path, false};
        }
    }
    return {};
}

// The first family a font-family value names, without quotes (escapes in it are kept as
// written); a comma inside a quoted name is part of the name.
std::string FirstFamily(std::string_view value) {
    const std::string trimmed = Trimmed(value);
    std::size_t end = trimmed.find(',');
    if (!trimmed.empty() && (trimmed.front() == '"' || trimmed.front() == '\''))
        end = StringEnd(trimmed, 0);
    std::string family = Trimmed(std::string_view(trimmed).substr(0, end));
    if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') &&
        family.back() == family.front())
        family = family.substr(1, family.size() - 2);
    return family;
}

// The value that puts family first for the body, ahead of the book's own body rules: a class
// rule on body (".calibre { font-family: ... }", as calibre writes them) outranks a plain body
// rule, an important declaration outranks them all.
std::string BodyFamilyValue(const std::string& family) {
    return "\"" + family + "\", serif !important";
}

// The family named by the font-family declaration of block, or "".
std::string FamilyOfBlock(const ParsedSheet& sheet, const std::string& text, std::size_t block) {
    for (const Declaration& d : sheet.Declarations) {
        if (d.Block == block && d.Name == "font-family")
            return FirstFamily(
                std::string_view(text).substr(d.ValueBegin, d.ValueEnd - d.ValueBegin));
    }
    return {};
}

// Whether a selector list names the body element alone as one of its selectors.
bool SelectsBody(const std::string& prelude) {
    std::size_t start = 0;
    while (start <= prelude.size()) {
        std::size_t comma = prelude.find(',', start);
        if (comma == std::string::npos)
            comma = prelude.size();
        if (Trimmed(std::string_view(prelude).substr(start, comma - start)) == "body")
            return true;
        start = comma + 1;
    }
    return false;
}

// The rules appended for a font: with fontFace an @font-face rule for family whose src is
// fontPath, then the body rule for family; line ends as CR LF.
std::string FontRulesText(const std::string& family, const std::string& fontPath, bool fontFace) {
    std::string text;
    if (fontFace)
        text += "@font-face {\r\n  font-family: \"" + family +
                "\";\r\n  src: " + FontSourcesValue(fontPath) + ";\r\n}\r\n";
    return text + "body {\r\n  font-family: " + BodyFamilyValue(family) + ";\r\n}\r\n";
}

// Closes what the stylesheet's text leaves open, so that rules appended to it stand behind
// everything it holds, outside any comment or block.
void CloseOpenText(std::string& text, const ParsedSheet& sheet) {
    if (sheet.OpenComment)
        text += "*/\r\n";
    if (sheet.OpenBlocks > 0)
        text += std::string(sheet.OpenBlocks, '}') + "\r\n";
    // Unfinished text at the top level gets an empty block of its own: a rule that no reader
    // applies, rather than one that swallows the new ones.
    if (sheet.OpenPrelude)
        text += "{}\r\n";
}

// A family name as it stands between double quotes: a quote and a backslash are escaped with a
// backslash, a control character (a line end among them) is written as a hex escape, which ends
// with a blank, and NUL, which no escape can give, goes; blanks around the name go too. A name
// with nothing left takes the name the font path gives.
std::string QuotableFamily(const std::string& family, const std::string& fontPath) {
    const std::string name = Trimmed(family);
    std::string quotable;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quotable += '\\';
            quotable += c;
        } else if (byte == 0) {
            continue;
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr char kHex[] = "0123456789abcdef";
            quotable += '\\';
            if (byte >= 0x10)
                quotable += kHex[byte >> 4];
            quotable += kHex[byte & 0xF];
            quotable += ' ';
        } else {
            quotable += c;
        }
    }
    return quotable.empty() ? Stylesheet::FamilyForFontPath(fontPath) : quotable;
}

ParsedSheet ParseIfSearchable(const std::string& text) {
    return CodeUnitsOf(text).Width == 1 ? Parse(text) : ParsedSheet{};
}

}  // namespace

Stylesheet::Stylesheet(const std::string& fileName)
    : FileName(fileName), Text(TextOfLines(ReadWholeFile(fileName))) {
    const ParsedSheet sheet = ParseIfSearchable(Text);
    const Reference reference = FindReference(sheet);
    HasReference = reference.Where != nullptr;
    InFontFace = reference.InFontFace;
    FontPath = reference.Path;
    if (InFontFace)
        Family = FamilyOfBlock(sheet, Text, reference.Where->Block);
}

std::string Stylesheet::GetFontPath() const {
    return FontPath;
}

bool Stylesheet::HasFontReference() const {
    return HasReference;
}

bool Stylesheet::HasFontFaceReference() const {
    return InFontFace;
}

std::string Stylesheet::GetFontFamily() const {
    return Family;
}

bool Stylesheet::HasBodyRuleFor(const std::string& family) const {
    const ParsedSheet sheet = ParseIfSearchable(Text);
    for (const Declaration& d : sheet.Declarations) {
        if (d.Name != "font-family" || d.Block == kTopLevel ||
            !SelectsBody(sheet.Blocks[d.Block].Prelude))
            continue;
        const std::string_view value =
            std::string_view(Text).substr(d.ValueBegin, d.ValueEnd - d.ValueBegin);
        if (AsciiLower(std::string(value)).find("!important") != std::string::npos &&
            EqualsIgnoreAsciiCase(FirstFamily(value), family))
            return true;
    }
    return false;
}

std::vector<std::string> Stylesheet::GetImports() const {
    return ParseIfSearchable(Text).Imports;
}

bool Stylesheet::IsSearchable() const {
    return CodeUnitsOf(Text).Width == 1;
}

std::string Stylesheet::TextWithFontPath(const std::string& Value, FontRules add) const {
    std::string text = Text;
    if (!IsSearchable())
        return TextOfLines(text);
    const ParsedSheet sheet = Parse(Text);
    const Reference reference = FindReference(sheet);
    if (reference.Where) {
        text.replace(reference.Where->ValueBegin,
                     reference.Where->ValueEnd - reference.Where->ValueBegin,
                     FontSourcesValue(Value));
    }
    std::string family = Family;
    if (add == FontRules::BodyRule && family.empty())
        add = FontRules::FontFaceAndBodyRule;
    if (add == FontRules::None)
        return TextOfLines(text);
    if (add == FontRules::FontFaceAndBodyRule)
        family = FamilyForFontPath(Value);
    CloseOpenText(text, sheet);
    text += FontRulesText(family, Value, add == FontRules::FontFaceAndBodyRule);
    return TextOfLines(text);
}

std::string Stylesheet::TextWithFontFace(const std::string& family,
                                         const std::string& fontPath) const {
    std::string text = Text;
    if (!IsSearchable())
        return TextOfLines(text);
    CloseOpenText(text, Parse(Text));
    text += FontRulesText(QuotableFamily(family, fontPath), fontPath, true);
    return TextOfLines(text);
}

std::string Stylesheet::NewStylesheetText(const std::string& Value) {
    return FontRulesText(FamilyForFontPath(Value), Value, true);
}

std::string Stylesheet::NewStylesheetText(const std::string& family, const std::string& fontPath) {
    return FontRulesText(QuotableFamily(family, fontPath), fontPath, true);
}

void Stylesheet::SetFontPath(const std::string& Value, FontRules add) {
    WriteFileAtomic(FileName, TextWithFontPath(Value, add));
}

std::string Stylesheet::FontPathIn(const std::string& text) {
    return FindReference(ParseIfSearchable(text)).Path;
}

bool Stylesheet::MayHoldFontReference(std::string_view bytes) {
    if (CodeUnitsOf(bytes).Width != 1)
        return false;
    // An @font-face rule's sources stand in a declaration named "src"; a font file elsewhere is
    // a url(...) token. Neither name is read through escapes. The files tested are mostly a
    // book's other files, large ones among them: the search goes from one "(" or ":" to the
    // next, and looks back from there.
    const auto endsWith = [bytes](std::size_t end, std::string_view word) {
        return end >= word.size() &&
               EqualsIgnoreAsciiCase(bytes.substr(end - word.size(), word.size()), word);
    };
    for (std::size_t pos = bytes.find('('); pos != std::string_view::npos;
         pos = bytes.find('(', pos + 1)) {
        if (endsWith(pos, "url"))
            return true;
    }
    for (std::size_t pos = bytes.find(':'); pos != std::string_view::npos;
         pos = bytes.find(':', pos + 1)) {
        // Blanks, or a comment (taken as a maybe), may stand between the name and its ":".
        std::size_t end = pos;
        while (end > 0 && IsSpace(bytes[end - 1]))
            --end;
        if (endsWith(end, "*/") || endsWith(end, "src"))
            return true;
    }
    return false;
}

std::string Stylesheet::FamilyForFontPath(const std::string& fontPath) {
    // Named after the first file among the sources, else the first local font.
    const std::vector<std::string> sources = SplitFontSources(fontPath);
    std::string path = sources.empty() ? fontPath : sources.front();
    for (const std::string& source : sources) {
        if (!IsLocalSource(source)) {
            path = source;
            break;
        }
    }
    if (IsLocalSource(path)) {
        path = Trimmed(std::string_view(path).substr(6, path.size() - 7));
        if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') &&
            path.back() == path.front())
            path = path.substr(1, path.size() - 2);
        path += ".";  // no extension to strip
    }
    std::string name = path.substr(0, path.find_first_of("?#"));
    name = name.substr(
        name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    // The name stands between double quotes: what would end or escape them goes.
    std::string family;
    for (char c : name) {
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            family += c;
    }
    return family.empty() ? "BookFont" : family;
}

bool IsLocalSource(const std::string& source) {
    return source.size() >= 7 && AsciiLower(source.substr(0, 6)) == "local(" &&
           source.back() == ')';
}

std::vector<std::string> SplitFontSources(const std::string& fontPath) {
    std::vector<std::string> sources;
    std::size_t parens = 0;
    std::size_t item = 0;
    auto take = [&](std::size_t to) {
        std::string source = Trimmed(std::string_view(fontPath).substr(item, to - item));
        if (!source.empty())
            sources.push_back(std::move(source));
    };
    for (std::size_t i = 0; i < fontPath.size(); ++i) {
        const char c = fontPath[i];
        if (c == '(') {
            ++parens;
        } else if (c == ')' && parens > 0) {
            --parens;
        } else if (c == ',' && parens == 0) {
            take(i);
            item = i + 1;
        }
    }
    take(fontPath.size());
    return sources;
}

std::string JoinFontSources(const std::vector<std::string>& sources) {
    std::string text;
    for (const std::string& source : sources)
        text += (text.empty() ? "" : ", ") + source;
    return text;
}

bool IsSourceList(const std::vector<std::string>& sources) {
    return sources.size() > 1 || (sources.size() == 1 && IsLocalSource(sources.front()));
}

std::string FontSourcesValue(const std::string& fontPath) {
    const std::vector<std::string> sources = SplitFontSources(fontPath);
    // One path is written exactly as given, blanks included.
    if (!IsSourceList(sources))
        return "url(" + fontPath + ")";
    std::string value;
    for (const std::string& source : sources)
        value +=
            (value.empty() ? "" : ", ") + (IsLocalSource(source) ? source : "url(" + source + ")");
    return value;
}

}  // namespace qv
