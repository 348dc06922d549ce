// The version block: the program's version texts, which the build puts into an ELF section of
// each executable (from VersionBlock.cpp.in) and GetEXEVersionData reads back from the file.
//
// Layout: the magic "QVVERSION1" and a NUL, then entries, each a name and a value, both ending
// with NUL; an empty name ends the list. Names are paths like those of a Windows version
// resource: "\VarFileInfo\Translation" holds the translation table, entries of eight hexadecimal
// digits (language, then code page) separated by blanks; "\StringFileInfo\<table>\<key>" holds
// the text of one key of one string table, for example "\StringFileInfo\080403A8\FileVersion".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// The name of the ELF section that holds the block.
inline constexpr std::string_view kVersionSectionName = ".qv_version";

// The block's first bytes, NUL included.
inline constexpr std::string_view kVersionBlockMagic{"QVVERSION1\0", 11};

// One translation entry: language identifier and code page.
struct VersionTranslation {
    std::uint16_t language = 0;
    std::uint16_t codepage = 0;
};

// A parsed version block.
class VersionBlock {
  public:
    // The block in bytes; nothing when they do not start with the magic or an entry lacks its
    // closing NUL.
    static std::optional<VersionBlock> Parse(std::string_view bytes);

    // The value stored under name (compared without regard to ASCII letter case), or nothing.
    std::optional<std::string> Query(std::string_view name) const;

    // The entries of the translation table in their order; nothing when the block has no table
    // or the table is not well-formed.
    std::optional<std::vector<VersionTranslation>> Translations() const;

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace qv
