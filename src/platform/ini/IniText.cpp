/*
 * Holds INI text as a list of lines, each with its raw bytes and its own line end, so lines that
 * are not changed are written back byte for byte. Find and Set both rely on Locate, which
 * classifies the lines with Parse, so they agree on which line a key is. Text is converted between
 * UTF-8 and the file's encoding only where it is compared, returned or inserted; the byte order
 * mark settles which encoding that is. Locate gives positions in lines_, which hold only until a
 * line is inserted.
 */
#include "platform/ini/IniText.h"

#include "platform/text/AsciiCase.h"
#include "platform/text/Codepage.h"

namespace qv {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t kMaxValueChars = 2047;

bool IsBlank(char c) {
    // '\r' counts as a blank because one can remain in a line's text: only the one directly before
    // '\n' goes into the line end.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Names are equal without regard to ASCII letter case and to blanks around them.
bool SameName(std::string_view a, std::string_view b) {
    return EqualsIgnoreAsciiCase(Trim(a), Trim(b));
}

// One pair of double or single quotes enclosing the whole value goes.
std::string_view Unquote(std::string_view s) {
    // The size test keeps a lone quote, which is its own front and back, from being taken for a
    // pair.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// The first kMaxValueChars characters of UTF-8 text.
std::string CutValue(std::string text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls on
        // a character's first byte, not inside one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (++chars > kMaxValueChars) {
            text.resize(i);
            break;
        }
    }
    return text;
}

}  // namespace

IniText::IniText(std::string_view bytes) {
    // Left in place, the mark would become part of the first line and hide a section header there.
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        bom_ = kUtf8Bom;
        bytes.remove_prefix(kUtf8Bom.size());
    }
    bool eolSeen = false;
    while (!bytes.empty()) {
        const auto nl = bytes.find('\n');
        Line line;
        if (nl == std::string_view::npos) {
            // A last line without a line end keeps an empty eol, which Set fills in before it adds
            // a line below.
            line.text = bytes;
            bytes = {};
        } else {
            const bool crlf = nl > 0 && bytes[nl - 1] == '\r';
            line.text = bytes.substr(0, crlf ? nl - 1 : nl);
            line.eol = crlf ? "\r\n" : "\n";
            bytes.remove_prefix(nl + 1);
            // The file's first line end becomes the one for added lines.
            if (!eolSeen)
                eol_ = line.eol;
            eolSeen = true;
        }
        lines_.push_back(std::move(line));
    }
}

std::string IniText::Decode(std::string_view bytes) const {
    // ASCII bytes are the same in GB18030 and UTF-8, so they need no conversion.
    if (!bom_.empty() || IsAscii(bytes))
        return std::string(bytes);
    return Gb18030ToUtf8(bytes);
}

std::string IniText::Encode(std::string_view text) const {
    if (!bom_.empty() || IsAscii(text))
        return std::string(text);
    return Utf8ToGb18030(text);
}

IniText::Parsed IniText::Parse(const Line& line) const {
    Parsed parsed;
    const std::string_view text = Trim(line.text);
    if (text.empty() || text.front() == ';')
        return parsed;
    if (text.front() == '[') {
        // "]" may be a trail byte of a GB18030 character: look for it in the decoded name.
        const std::string decoded = Decode(text);
        // The last "]" closes the name and what follows is ignored. A "[" line without one goes on
        // to be tried as a key: "[a=1" is the key "[a".
        const auto close = decoded.rfind(']');
        if (close != std::string::npos) {
            parsed.kind = Kind::Section;
            parsed.name = Trim(std::string_view(decoded).substr(1, close - 1));
            return parsed;
        }
    }
    // "=" (0x3D) is never part of a GB18030 character, so the raw bytes can be split at it.
    const auto eq = line.text.find('=');
    if (eq == std::string::npos)
        return parsed;
    parsed.name = Trim(Decode(std::string_view(line.text).substr(0, eq)));
    if (parsed.name.empty())
        return parsed;
    parsed.kind = Kind::Key;
    // This is a position in the raw line, not in decoded text: "k = v" has its "=" at 2, so the
    // value starts at 4.
    parsed.valueAt = eq + 1;
    while (parsed.valueAt < line.text.size() && IsBlank(line.text[parsed.valueAt]))
        ++parsed.valueAt;
    return parsed;
}

// Finds the key's line, or else the line a new key goes below. Sections of the same name are
// searched as one, but new keys go into the first. With the lines "[a]", "x=1", "[b]", "[a]",
// "y=2", looking for y in a gives key 4; looking for z gives no key and sectionLast 1.
IniText::Place IniText::Locate(std::string_view Section, std::string_view Key) const {
    Place place;
    bool inSection = false;
    bool firstSectionDone = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed parsed = Parse(lines_[i]);
        if (parsed.kind == Kind::Section) {
            if (place.sectionLast)
                firstSectionDone = true;
            inSection = SameName(parsed.name, Section);
            if (inSection && !place.sectionLast)
                place.sectionLast = i;
        } else if (parsed.kind == Kind::Key && inSection) {
            if (SameName(parsed.name, Key)) {
                place.key = i;
                return place;
            }
            // Only key lines move this on, so a new key lands above blank or comment lines that
            // end the section.
            if (!firstSectionDone)
                place.sectionLast = i;
        }
    }
    return place;
}

std::optional<std::string> IniText::Find(std::string_view Section, std::string_view Key) const {
    const Place place = Locate(Section, Key);
    if (!place.key)
        return std::nullopt;
    const Line& line = lines_[*place.key];
    const std::size_t at = Parse(line).valueAt;
    const std::string_view raw = Trim(std::string_view(line.text).substr(at));
    // Blanks outside the quotes are gone by now and those inside stay. Cutting comes last, so the
    // quotes do not count towards the limit.
    return CutValue(std::string(Unquote(Decode(raw))));
}

void IniText::Set(std::string_view Section, std::string_view Key, std::string_view Value) {
    const Place place = Locate(Section, Key);
    const std::string value = Encode(Value);
    if (place.key) {
        Line& line = lines_[*place.key];
        // What stands before the value stays, blanks included: "Key = old" becomes "Key = new".
        line.text = line.text.substr(0, Parse(line).valueAt) + value;
        return;
    }
    const std::string keyLine = Encode(Trim(Key)) + "=" + value;
    if (place.sectionLast) {
        Line& after = lines_[*place.sectionLast];
        // Without a line end here the new key would run on from this line, as in "x=1y=2".
        if (after.eol.empty())
            after.eol = eol_;
        // Inserting can move the lines in memory, so the reference above must not be used after
        // this.
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*place.sectionLast) + 1,
                      Line{keyLine, eol_});
        return;
    }
    if (!lines_.empty() && lines_.back().eol.empty())
        lines_.back().eol = eol_;
    lines_.push_back(Line{"[" + Encode(Trim(Section)) + "]", eol_});
    lines_.push_back(Line{keyLine, eol_});
}

std::string IniText::Bytes() const {
    std::string out = bom_;
    // Each line brings its own line end, so mixed ones survive.
    for (const Line& line : lines_)
        out += line.text + line.eol;
    return out;
}

}  // namespace qv
