/*
 * Turns the bytes of an XML file into checked UTF-8 with LF line ends, and holds the small text
 * rules used around that. DecodeDocument picks the encoding from the first bytes, converts UTF-16
 * to UTF-8 where needed and passes the result through CheckAndNormalize, so both encodings meet
 * the same character check. Faults are thrown as SyntaxError with a line counted in the text as it
 * was before line ends changed. The remaining functions keep no state and work on text already in
 * memory: reading the declared encoding, resolving and writing references, splitting tokens and
 * encoding back to UTF-16.
 */
#include "platform/xml/XmlText.h"

#include <cstdint>
#include <cstring>

#include "platform/text/Utf8.h"

namespace qv::xml {

namespace {

// Leaves out the control characters below 0x20 other than tab, LF and CR, the surrogates 0xD800 to
// 0xDFFF, and 0xFFFE and 0xFFFF. Literal characters and numeric references are both held to this
// one test.
bool IsXmlChar(unsigned long cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string CodePointName(unsigned long cp) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    // Digits come off the low end and go in at the front. The loop runs at least once, so 0 gives
    // "0", padded to "U+0000"; 0x1F gives "U+001F".
    do {
        hex.insert(hex.begin(), digits[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    while (hex.size() < 4)
        hex.insert(hex.begin(), '0');
    return "U+" + hex;
}

// Checks UTF-8 text character by character and turns CR LF and lone CR into LF.
// Whether the first line end of the text is CR LF or a lone CR rather than LF.
bool FirstLineEndIsCr(std::string_view s) {
    const std::size_t end = s.find_first_of("\r\n");
    return end != std::string_view::npos && s[end] == '\r';
}

// The line (from 1) that position at of s lies on; CR LF, a lone CR and LF each end a line.
std::size_t LineAt(std::string_view s, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// The bytes that stand for themselves in a document: printable ASCII, tab and line feed.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int b = 0x20; b < 0x7F; ++b)
            plain[b] = true;
        plain[static_cast<unsigned char>('\t')] = true;
        plain[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr PlainBytes kPlain;

// Whether none of the 8 bytes of w lies below 0x20 or above 0x7E (printable ASCII only).
bool AllPrintable(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // Taking 0x20 from a smaller byte sets its high bit; ~w leaves out bytes that had it set from
    // the start. A borrow may mark a neighbour too, but only when some byte really was too small,
    // so the answer for the whole word holds.
    const bool below = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
    // Adding 1 turns 0x7F into 0x80 but 0x7E only into 0x7F; "| w" catches bytes that are 0x80 or
    // more already. Only 0xFF carries into the next byte, and it is caught in its own right.
    const bool above = (((w + kOnes * (0x7F - 0x7E)) | w) & kHighs) != 0;
    return !below && !above;
}

std::string CheckAndNormalize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // Most of a document is plain ASCII (printable, tab, line feed): such a run is taken as
        // it is, in one piece. The line of a fault is counted only when there is one.
        std::size_t run = i;
        while (true) {
            // Eight printable bytes at a time; tabs and line feeds one by one.
            std::uint64_t word = 0;
            // memcpy allows a read at any alignment, and the byte order of the machine does not
            // matter because all eight bytes face the same test.
            while (run + 8 <= s.size() &&
                   (std::memcpy(&word, s.data() + run, 8), AllPrintable(word)))
                run += 8;
            // After a single tab or line feed, or a printable byte in a word that failed, the loop
            // goes back to trying eight at once.
            if (run < s.size() && kPlain.plain[static_cast<unsigned char>(s[run])]) {
                ++run;
                continue;
            }
            break;
        }
        out.append(s.substr(i, run - i));
        i = run;
        if (i == s.size())
            break;
        const char c = s[i];
        // CR LF becomes one LF and a lone CR becomes one as well: "a\r\n\rb" gives "a\n\nb".
        if (c == '\r') {
            out += '\n';
            i += (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        unsigned long cp = 0;
        const std::size_t len = DecodeUtf8(s, i, cp);
        if (len == 0)
            throw SyntaxError{LineAt(s, i), "invalid UTF-8 byte sequence"};
        if (!IsXmlChar(cp))
            throw SyntaxError{LineAt(s, i),
                              "the character " + CodePointName(cp) + " is not allowed in XML"};
        // Reached by non-ASCII characters and by 0x7F, which is not in the plain table but is
        // allowed in XML.
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

// UTF-16 code units (after the byte-order mark) to UTF-8, line ends kept as they are.
std::string Utf16ToUtf8(std::string_view b, bool bigEndian) {
    std::string out;
    out.reserve(b.size());
    std::size_t line = 1;
    const auto unit = [&](std::size_t k) -> unsigned {
        const unsigned char x = static_cast<unsigned char>(b[k]);
        const unsigned char y = static_cast<unsigned char>(b[k + 1]);
        return bigEndian ? (x << 8) | y : (y << 8) | x;
    };
    bool lastWasCr = false;
    // An odd last byte is left out of the loop and reported after it, so a broken surrogate
    // earlier in the text is the fault that is named.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        unsigned long cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A missing second unit is read as 0, which fails the range test below just as a wrong
            // one does.
            const unsigned low = i + 3 < b.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                throw SyntaxError{line, "invalid UTF-16: a surrogate without its pair"};
            // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            throw SyntaxError{line, "invalid UTF-16: a surrogate without its pair"};
        }
        // A CR ends the line at once, so an LF directly after it must not count again.
        if (cp == '\r' || (cp == '\n' && !lastWasCr))
            ++line;
        lastWasCr = cp == '\r';
        AppendUtf8(out, cp);
    }
    if (b.size() % 2 != 0)
        throw SyntaxError{line, "invalid UTF-16: the file ends in the middle of a character"};
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// A byte-order mark decides first, then "<?" written in UTF-16 without a mark; anything else is
// read as UTF-8. The encoding named in the declaration plays no part here.
DecodedText DecodeDocument(std::string_view bytes) {
    XmlEncoding encoding = XmlEncoding::Utf8;
    const bool utf8Bom = StartsWith(bytes, "\xEF\xBB\xBF");
    if (utf8Bom) {
        bytes.remove_prefix(3);
    } else if (StartsWith(bytes, "\xFF\xFE")) {
        encoding = XmlEncoding::Utf16LE;
        bytes.remove_prefix(2);
    } else if (StartsWith(bytes, "\xFE\xFF")) {
        encoding = XmlEncoding::Utf16BE;
        bytes.remove_prefix(2);
    } else if (StartsWith(bytes, std::string_view("<\0?\0", 4))) {
        // Nothing is removed here, as these four bytes are the start of the text and not a mark.
        // The length 4 is given because a plain string literal would end at its first zero byte.
        encoding = XmlEncoding::Utf16LE;
    } else if (StartsWith(bytes, std::string_view("\0<\0?", 4))) {
        encoding = XmlEncoding::Utf16BE;
    }
    // The kind of line end is taken from the text before normalizing, since no CR is left
    // afterwards.
    if (encoding == XmlEncoding::Utf8)
        return {CheckAndNormalize(bytes), encoding, FirstLineEndIsCr(bytes), utf8Bom};
    const std::string utf8 = Utf16ToUtf8(bytes, encoding == XmlEncoding::Utf16BE);
    return {CheckAndNormalize(utf8), encoding, FirstLineEndIsCr(utf8), false};
}

// An empty result stands for no declaration, no encoding in it, or one that is malformed; the
// callers in XmlParser.cpp then skip their check of the name.
std::string DeclaredEncoding(std::string_view text) {
    if (!StartsWith(text, "<?xml") || text.size() < 6 || !IsSpace(text[5]))
        return {};
    const std::size_t end = text.find("?>");
    // When "?>" is missing, end is npos and the whole text is searched.
    const std::string_view decl = text.substr(0, end);
    std::size_t i = decl.find("encoding");
    if (i == std::string_view::npos)
        return {};
    i += 8;
    while (i < decl.size() && IsSpace(decl[i]))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return {};
    ++i;
    while (i < decl.size() && IsSpace(decl[i]))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return {};
    const std::size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos)
        return {};
    return std::string(decl.substr(i + 1, close - i - 1));
}

std::string EncodeUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    // Enough for any input: each UTF-8 byte leads to at most two bytes here, and the mark takes
    // two more.
    out.reserve(2 + utf8.size() * 2);
    const auto put = [&](unsigned u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    put(0xFEFF);
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned long cp = 0xFFFD;
        const std::size_t len = DecodeUtf8(utf8, i, cp);
        // An invalid byte is stepped over singly, so the loop moves on even where nothing can be
        // decoded.
        i += len == 0 ? 1 : len;
        if (cp >= 0x10000) {
            // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, which
            // splits into 0xD83D and 0xDE00.
            cp -= 0x10000;
            put(static_cast<unsigned>(0xD800 + (cp >> 10)));
            put(static_cast<unsigned>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<unsigned>(cp));
        }
    }
    return out;
}

std::vector<std::string> Tokens(std::string_view value) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && IsSpace(value[i]))
            ++i;
        const std::size_t start = i;
        while (i < value.size() && !IsSpace(value[i]))
            ++i;
        if (i > start)
            tokens.emplace_back(value.substr(start, i - start));
    }
    return tokens;
}

// Whole tokens are compared, with case: "nav" is not found in "navigation". An empty token never
// matches, as Tokens yields no empty ones.
bool HasToken(std::string_view value, std::string_view token) {
    for (const std::string& t : Tokens(value)) {
        if (t == token)
            return true;
    }
    return false;
}

std::string NormalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Takes the body without "&" and ";": "#65" and "#x41" both give 65. Only a small "x" marks
// hexadecimal, so "#X41" gives -1, as does a number whose character XML does not allow.
long CharacterReferenceValue(std::string_view body) {
    if (body.size() < 2 || body[0] != '#')
        return -1;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return -1;
    unsigned long value = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return -1;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        // Testing after every digit keeps the value from overflowing however many digits follow.
        if (value > 0x10FFFF)
            return -1;
    }
    return IsXmlChar(value) ? static_cast<long>(value) : -1;
}

// Works in one pass and does not read its own output again: "&amp;lt;" becomes "&lt;" and not "<".
std::string ResolveReferences(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        // The text up to the next reference is taken in one piece.
        const std::size_t amp = raw.find('&', i);
        const std::size_t semi = amp == std::string_view::npos ? amp : raw.find(';', amp);
        // With no "&" left, or no ";" after it, the rest is copied as it stands.
        if (semi == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        const std::string_view body = raw.substr(amp + 1, semi - amp - 1);
        if (body == "amp")
            out += '&';
        else if (body == "lt")
            out += '<';
        else if (body == "gt")
            out += '>';
        else if (body == "quot")
            out += '"';
        else if (body == "apos")
            out += '\'';
        else if (long cp = CharacterReferenceValue(body); cp >= 0)
            AppendUtf8(out, static_cast<unsigned long>(cp));
        else
            out.append(raw.substr(amp, semi - amp + 1));  // an entity of a DTD: never expanded
        i = semi + 1;
    }
    return out;
}

// Each character is looked at once, so the "&" of an inserted reference is not escaped a second
// time.
std::string Escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // An XML reader turns a literal tab or line feed in an attribute value into a space,
            // so there they are written as references; in text they can stay as they are.
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            case '\n':
                out += attribute ? "&#10;" : "\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace qv::xml

namespace qv {

// Empty text passes; invalid UTF-8 fails just as a forbidden character does.
bool IsXmlText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned long cp = 0;
        const std::size_t len = DecodeUtf8(text, i, cp);
        if (len == 0 || !xml::IsXmlChar(cp))
            return false;
        i += len;
    }
    return true;
}

}  // namespace qv
