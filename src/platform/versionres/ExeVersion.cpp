/*
 * Reads the version section of an ELF file, parses it into a block and copies one string table's
 * texts into a record. The first translation entry picks that table, and a key list ties each text
 * to its field. A failed step ends in RaiseOsError with an errno value, whereas a missing text is
 * no error.
 */
#include "platform/versionres/ExeVersion.h"

#include <cerrno>
#include <cstdio>

#include "platform/OsError.h"
#include "platform/versionres/ElfSection.h"
#include "platform/versionres/VersionBlock.h"

namespace qv {

namespace {

// The string-table keys, in the order of the record's fields.
struct FieldKey {
    const char* key;
    std::string ExeVersionData::*field;
};

const FieldKey kFieldKeys[] = {
    {"CompanyName", &ExeVersionData::CompanyName},
    {"FileDescription", &ExeVersionData::FileDescription},
    {"FileVersion", &ExeVersionData::FileVersion},
    {"InternalName", &ExeVersionData::InternalName},
    {"LegalCopyright", &ExeVersionData::LegalCopyright},
    {"LegalTrademarks", &ExeVersionData::LegalTrademarks},
    {"OriginalFileName", &ExeVersionData::OriginalFileName},
    {"ProductName", &ExeVersionData::ProductName},
    {"ProductVersion", &ExeVersionData::ProductVersion},
    {"Comments", &ExeVersionData::Comments},
    {"PrivateBuild", &ExeVersionData::PrivateBuild},
    {"SpecialBuild", &ExeVersionData::SpecialBuild},
};

VersionBlock ReadVersionBlock(const std::string& FileName) {
    const ElfSectionResult section = ReadElfSection(FileName, kVersionSectionName);
    if (section.error != 0)
        RaiseOsError(section.error);
    // Parse copies what it keeps, so the block does not depend on section, which ends with this
    // function.
    auto block = VersionBlock::Parse(section.bytes);
    if (!block)
        RaiseOsError(EBADMSG);
    return std::move(*block);
}

// The string table's name: language and code page as four upper-case hexadecimal digits each.
std::string TableName(const VersionTranslation& t) {
    // Eight digits and the closing NUL: language 0x0804 with code page 0x03A8 gives "080403A8".
    char name[9];
    std::snprintf(name, sizeof name, "%.4X%.4X", static_cast<unsigned>(t.language),
                  static_cast<unsigned>(t.codepage));
    return name;
}

}  // namespace

ExeVersionData GetEXEVersionData(const std::string& FileName) {
    const VersionBlock block = ReadVersionBlock(FileName);
    const auto translations = block.Translations();
    if (!translations)
        RaiseOsError(ENODATA);
    // front() needs no check of its own, because Translations returns nothing rather than an empty
    // list.
    const std::string prefix = "\\StringFileInfo\\" + TableName(translations->front()) + "\\";
    ExeVersionData data;
    for (const FieldKey& f : kFieldKeys) {
        // Query ignores ASCII case, so a block that spells the key "OriginalFilename" still fills
        // OriginalFileName.
        if (auto value = block.Query(prefix + f.key))
            data.*f.field = std::move(*value);
    }
    return data;
}

}  // namespace qv
