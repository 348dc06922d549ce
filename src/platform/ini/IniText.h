// The text of an INI file held line by line, byte for byte, with lookups and edits by section
// and key. IniFile reads and writes files through it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// An INI file's bytes as lines. Names and values go in and out as UTF-8; the bytes are GB18030,
// or UTF-8 when they begin with a UTF-8 byte order mark. Lines that no edit touches are given
// back unchanged.
class IniText {
  public:
    // Splits bytes into lines; any bytes are accepted.
    explicit IniText(std::string_view bytes);

    // The value of Key in Section: blanks around it removed, then one pair of enclosing quotes,
    // then cut at 2047 characters. Nothing when the key is not there.
    std::optional<std::string> Find(std::string_view Section, std::string_view Key) const;

    // Sets Key in Section to Value: in place when the key is there, else as a new last key of the
    // section, else in a new section at the end. Names must be valid (see IniFile::WriteString).
    void Set(std::string_view Section, std::string_view Key, std::string_view Value);

    // The text as bytes.
    std::string Bytes() const;

  private:
    struct Line {
        std::string text;  // bytes without the line end
        std::string eol;   // "\r\n", "\n", or "" for a last line without one
    };
    enum class Kind { Other, Section, Key };
    struct Parsed {
        Kind kind = Kind::Other;
        std::string name;         // UTF-8, blanks around it removed
        std::size_t valueAt = 0;  // for keys: offset in text of the value, past "=" and blanks
    };
    struct Place {
        std::optional<std::size_t> key;          // line of the key
        std::optional<std::size_t> sectionLast;  // last key line (or header) of the section
    };

    Parsed Parse(const Line& line) const;
    Place Locate(std::string_view Section, std::string_view Key) const;
    std::string Decode(std::string_view bytes) const;
    std::string Encode(std::string_view text) const;

    std::string bom_;
    std::string eol_ = "\n";
    std::vector<Line> lines_;
};

}  // namespace qv
