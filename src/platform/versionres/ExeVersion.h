// The version texts of an executable, read from the version block that the build puts into it.
#pragma once

#include <string>

namespace qv {

// The twelve texts of an executable's version string table; a key the table lacks stays "".
struct ExeVersionData {
    std::string CompanyName;
    std::string FileDescription;
    std::string FileVersion;
    std::string InternalName;
    std::string LegalCopyright;
    std::string LegalTrademarks;
    std::string OriginalFileName;
    std::string ProductName;
    std::string ProductVersion;
    std::string Comments;
    std::string PrivateBuild;
    std::string SpecialBuild;
};

// The version texts of the executable at FileName, from the string table that the first entry
// of its translation table names (all fields "" when there is no such table). Throws
// Error("System Error.  Code: <errno>.\r\n<text>") when the file cannot be read (its errno), is
// no ELF file (ENOEXEC), has no version block (ENODATA), has a damaged one (EBADMSG), or has
// no translation table (ENODATA).
ExeVersionData GetEXEVersionData(const std::string& FileName);

}  // namespace qv
