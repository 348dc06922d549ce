// Reading one named section out of an ELF file (32 or 64 bit, either byte order).
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The outcome of ReadElfSection: error 0 and the section's bytes, or an errno value.
struct ElfSectionResult {
    int error = 0;
    std::string bytes;
};

// The bytes of the section called name in the ELF file at path, found through the section
// headers. error: the errno of a failed open or read; EISDIR for a folder; ENOEXEC when the file
// is no ELF file or its headers point outside it; ENODATA when it has no such section (or the
// section holds no bytes in the file); EFBIG for a section larger than 1 MiB.
ElfSectionResult ReadElfSection(const std::string& path, std::string_view name);

}  // namespace qv
