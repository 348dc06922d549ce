/*
 * Turns the raw bytes of a version block into name and value pairs and answers lookups on them.
 * Parse cuts the bytes at their NULs, Query searches the pairs in order, and Translations decodes
 * the value that Query finds for the translation table. Malformed input yields an empty optional.
 */
#include "platform/versionres/VersionBlock.h"

#include <algorithm>

#include "platform/text/AsciiCase.h"

namespace qv {

namespace {

// Eight hexadecimal digits as a translation entry.
std::optional<VersionTranslation> ParseTranslation(std::string_view word) {
    if (word.size() != 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : word) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0)
            return std::nullopt;
        // Exactly eight digits of four bits fill the 32 bits, so no digit is shifted out.
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    // "080403A8" splits into language 0x0804 and code page 0x03A8.
    return VersionTranslation{static_cast<std::uint16_t>(value >> 16),
                              static_cast<std::uint16_t>(value & 0xFFFF)};
}

// Takes the text up to the next NUL off the front of bytes; nothing when there is no NUL.
std::optional<std::string_view> TakeText(std::string_view& bytes) {
    const auto nul = bytes.find('\0');
    if (nul == std::string_view::npos)
        return std::nullopt;
    const std::string_view text = bytes.substr(0, nul);
    bytes.remove_prefix(nul + 1);
    return text;
}

}  // namespace

std::optional<VersionBlock> VersionBlock::Parse(std::string_view bytes) {
    // substr stops at the end of the data, so input shorter than the magic compares unequal.
    if (bytes.substr(0, kVersionBlockMagic.size()) != kVersionBlockMagic)
        return std::nullopt;
    bytes.remove_prefix(kVersionBlockMagic.size());
    VersionBlock block;
    for (;;) {
        const auto name = TakeText(bytes);
        if (!name)
            return std::nullopt;
        // Bytes after the empty name are not looked at, so padding there does no harm.
        if (name->empty())
            return block;
        const auto value = TakeText(bytes);
        if (!value)
            return std::nullopt;
        block.entries_.emplace_back(*name, *value);
    }
}

std::optional<std::string> VersionBlock::Query(std::string_view name) const {
    // When a name occurs twice, the first entry wins.
    for (const auto& [entryName, value] : entries_) {
        if (EqualsIgnoreAsciiCase(entryName, name))
            return value;
    }
    return std::nullopt;
}

std::optional<std::vector<VersionTranslation>> VersionBlock::Translations() const {
    const auto table = Query("\\VarFileInfo\\Translation");
    if (!table)
        return std::nullopt;
    std::vector<VersionTranslation> entries;
    std::string_view rest = *table;
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // The last entry has no blank behind it: find_first_of then returns npos, which min cuts
        // to the remaining length.
        const auto end = std::min(rest.find_first_of(" \t"), rest.size());
        const auto entry = ParseTranslation(rest.substr(0, end));
        // One malformed entry rejects the whole table, including the entries already decoded.
        if (!entry)
            return std::nullopt;
        entries.push_back(*entry);
        rest.remove_prefix(end);
    }
    // A table that is empty or only blanks counts as missing, so a returned list has at least one
    // entry.
    if (entries.empty())
        return std::nullopt;
    return entries;
}

}  // namespace qv
