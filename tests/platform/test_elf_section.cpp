/*
 * Reads named sections out of ELF files: images built for both classes and byte orders, the
 * running test program, damaged copies, and paths that give no ELF file. Each result carries an
 * errno value beside the bytes, so a section that is there but empty (error 0) can be told from
 * one that is absent (ENODATA).
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/versionres/ElfSection.h"
#include "support/ElfBuilder.h"
#include "support/TempDir.h"

namespace {

using qv::test::ElfBuilder;
using qv::test::ElfLayout;

// The length is needed because the text holds NULs: 10 + 1 + 7 + 1 = 19 bytes. Without it the
// string would end before the first NUL.
const std::string kPayload("QVVERSION1\0payload\0", 19);

ElfLayout LayoutWithPayload(bool is64, bool little) {
    return ElfLayout{
        is64, little, {{".text", "\x90\x90\xC3"}, {".qv_version", kPayload}, {"x", ""}}};
}

TEST(ElfSection, FindsSectionInEveryClassAndByteOrder) {
    qv::test::TempDir dir;
    for (bool is64 : {true, false}) {
        for (bool little : {true, false}) {
            SCOPED_TRACE(std::string(is64 ? "ELF64 " : "ELF32 ") + (little ? "LE" : "BE"));
            const std::string path =
                dir.Write("a.out", ElfBuilder::Build(LayoutWithPayload(is64, little)));
            const auto found = qv::ReadElfSection(path, ".qv_version");
            EXPECT_EQ(found.error, 0);
            EXPECT_EQ(found.bytes, kPayload);
            const auto empty = qv::ReadElfSection(path, "x");
            EXPECT_EQ(empty.error, 0);
            EXPECT_EQ(empty.bytes, "");
            // Names one character shorter and one longer must both miss, which a comparison by
            // prefix would get wrong.
            EXPECT_EQ(qv::ReadElfSection(path, ".qv_versio").error, ENODATA);
            EXPECT_EQ(qv::ReadElfSection(path, ".qv_version2").error, ENODATA);
        }
    }
}

TEST(ElfSection, ReadsSectionsOfARealExecutable) {
    // The compiler leaves its name in ".comment" of every object it makes.
    const auto comment = qv::ReadElfSection("/proc/self/exe", ".comment");
    EXPECT_EQ(comment.error, 0);
    EXPECT_NE(comment.bytes.find("GCC"), std::string::npos);
    EXPECT_EQ(qv::ReadElfSection("/proc/self/exe", ".no_such_section").error, ENODATA);
}

struct BadFileCase {
    const char* name;
    std::string bytes;
    int error;
};

// Overwrites the 8-byte table offset of a 64-bit little-endian image, lowest byte first: 0x1234 is
// stored as 34 12 and six zero bytes. elf is a copy, so the caller's image stays whole.
std::string WithSectionTableAt(std::string elf, std::uint64_t offset) {
    for (int i = 0; i < 8; ++i)
        elf[ElfBuilder::SectionTableOffsetField(true) + i] = static_cast<char>(offset >> (8 * i));
    return elf;
}

TEST(ElfSection, DamagedOrForeignFilesAreRefused) {
    const std::string good = ElfBuilder::Build(LayoutWithPayload(true, true));
    std::string badClass = good;
    // Byte 4 of an ELF file is its class, 1 for 32-bit and 2 for 64-bit.
    badClass[4] = 3;
    // An ELF64 header takes 64 bytes, so 40 cut it short. The offset ~0 - 8 is 2^64 - 9: adding
    // even one 64-byte table entry wraps round to 55, which would pass a plain check against the
    // file size. Offset 0 is ELF's way of saying there is no table, hence ENODATA.
    const BadFileCase cases[] = {
        {"empty file", "", ENOEXEC},
        {"text file", "#!/bin/sh\necho hello\n", ENOEXEC},
        {"unknown class", badClass, ENOEXEC},
        {"header cut short", good.substr(0, 40), ENOEXEC},
        {"section table cut off", good.substr(0, good.size() - 10), ENOEXEC},
        {"section table past the end", WithSectionTableAt(good, good.size() + 4096), ENOEXEC},
        {"section table offset overflowing", WithSectionTableAt(good, ~0ull - 8), ENOEXEC},
        {"no section table", WithSectionTableAt(good, 0), ENODATA},
    };
    qv::test::TempDir dir;
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = qv::ReadElfSection(dir.Write("f", c.bytes), ".qv_version");
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.bytes, "");
    }
}

TEST(ElfSection, FilesThatCannotBeOpenedGiveTheirErrno) {
    qv::test::TempDir dir;
    EXPECT_EQ(qv::ReadElfSection(dir.Path("missing"), ".text").error, ENOENT);
    EXPECT_EQ(qv::ReadElfSection(dir.Root(), ".text").error, EISDIR);
    EXPECT_EQ(qv::ReadElfSection("/dev/null", ".text").error, ENOEXEC);
}

}  // namespace
