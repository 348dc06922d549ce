// Parses any bytes as an INI file, sets a value and reads it back. The input is three lines
// (section, key, value) followed by the file's bytes.
//
// Properties: an unedited text gives back its bytes unchanged; a value set under names that
// IniFile accepts reads back as the reading rules make it (as the file's encoding holds it, blanks
// around it removed, one pair of enclosing quotes removed, cut at 2047 characters), both at once
// and after the text is written out and parsed again; setting it again in place reads back too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/ini/IniText.h"
#include "platform/text/Codepage.h"
#include "platform/text/Utf8.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Text as a GB18030 file holds it: the few characters GB18030 cannot hold become "?".
std::string ThroughGb18030(std::string_view text) {
    return qv::Gb18030ToUtf8(qv::Utf8ToGb18030(text));
}

// The names IniFile::WriteString accepts: not blank, no line break, no "]" in the section, no
// "=" in the key, a key not starting with "[" or ";", UTF-8 that GB18030 holds as it is.
bool UsableNames(std::string_view section, std::string_view key) {
    const auto bad = [](std::string_view s) {
        return s.find_first_not_of(" \t\v\f") == std::string_view::npos ||
               s.find_first_of("\r\n") != std::string_view::npos || !qv::IsValidUtf8(s) ||
               ThroughGb18030(s) != s;
    };
    if (bad(section) || bad(key) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos)
        return false;
    const char first = key[key.find_first_not_of(" \t\v\f")];
    return first != '[' && first != ';';
}

// A value as IniFile::WriteString stores it: line breaks and NUL become spaces.
std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    return out;
}

// What a stored value reads back as: blanks around it removed, then one pair of enclosing
// quotes, then cut at 2047 characters.
std::string AsRead(std::string_view value) {
    value = TrimBlanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80 && ++chars > 2047)
            return std::string(value.substr(0, i));
    }
    return std::string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view section = qv::fuzz::TakeLine(input);
    const std::string_view key = qv::fuzz::TakeLine(input);
    const std::string value = OneLine(qv::fuzz::TakeLine(input));

    qv::IniText text(input);
    QV_FUZZ_CHECK(text.Bytes() == input);
    (void)text.Find(section, key);
    if (!UsableNames(section, key) || !qv::IsValidUtf8(value))
        return 0;

    // A file that starts with a UTF-8 byte order mark stores any value as it is; a GB18030 one
    // (any other) stores "?" for what it cannot hold.
    const bool utf8File = input.starts_with("\xEF\xBB\xBF");
    const auto stored = [&](const std::string& v) { return utf8File ? v : ThroughGb18030(v); };
    const std::string expected = AsRead(stored(value));
    text.Set(section, key, value);
    QV_FUZZ_CHECK(text.Find(section, key) == expected);

    qv::IniText reread(text.Bytes());
    QV_FUZZ_CHECK(reread.Bytes() == text.Bytes());
    QV_FUZZ_CHECK(reread.Find(section, key) == expected);

    // Now the key is there: the second write replaces its value in place.
    const std::string second = "x" + value + "x";
    reread.Set(section, key, second);
    QV_FUZZ_CHECK(reread.Find(section, key) == AsRead(stored(second)));
    return 0;
}
