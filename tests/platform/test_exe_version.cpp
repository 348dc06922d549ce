/*
 * Checks the version fields read from an executable's .qv_version section, both in the running
 * program and in small ELF images. Block lays out the entries, ExeWithBlock wraps them in an image
 * on disk, and GetEXEVersionData reads them back. The translation entry names a table by eight hex
 * digits, and the fields come from the keys under that table. Failures are thrown, and
 * VersionError turns them into text to compare.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/OsError.h"
#include "platform/versionres/ExeVersion.h"
#include "support/ElfBuilder.h"
#include "support/TempDir.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A version block with the given entries (see platform/versionres/VersionBlock.h).
std::string Block(const Entries& entries) {
    // The 11-byte mark includes its NUL. One more NUL after the last entry ends the list, so a
    // block without entries is 12 bytes long.
    std::string out("QVVERSION1\0", 11);
    for (const auto& [name, value] : entries)
        out += name + '\0' + value + '\0';
    return out + '\0';
}

// Writes an executable holding block under a new name and returns its path.
std::string ExeWithBlock(const qv::test::TempDir& dir, const std::string& block) {
    // Counting on through the whole process keeps names apart within a folder. The table of
    // failures needs this, as it writes all its programs before the first is read.
    static int count = 0;
    return dir.Write(
        "prog" + std::to_string(++count),
        qv::test::ElfBuilder::Build({true, true, {{".text", "\xC3"}, {".qv_version", block}}}));
}

// The message of the error GetEXEVersionData throws for path, or "" when it throws none.
std::string VersionError(const std::string& path) {
    try {
        qv::GetEXEVersionData(path);
    } catch (const qv::Error& e) {
        return e.what();
    }
    return "";
}

std::string SelfPath() {
    char buf[4096];
    // readlink adds no ending NUL, so the length has to come from its result.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(Version, OwnExecutableCarriesTheProgramVersion) {
    const qv::ExeVersionData data = qv::GetEXEVersionData(SelfPath());
    EXPECT_EQ(data.FileVersion, "1.0.0.5");
    EXPECT_EQ(data.ProductVersion, "1.0.0.0");
    for (const std::string* other :
         {&data.CompanyName, &data.FileDescription, &data.InternalName, &data.LegalCopyright,
          &data.LegalTrademarks, &data.OriginalFileName, &data.ProductName, &data.Comments,
          &data.PrivateBuild, &data.SpecialBuild})
        EXPECT_EQ(*other, "");
}

TEST(Version, EveryFieldComesFromItsOwnKey) {
    // keys and got are compared by index and must list the fields in the same order. Each value is
    // its own key plus "!", so a field filled from another key shows up. The key is spelled
    // OriginalFilename, the field OriginalFileName.
    const char* keys[] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                          "LegalCopyright", "LegalTrademarks", "OriginalFilename", "ProductName",
                          "ProductVersion", "Comments",        "PrivateBuild",     "SpecialBuild"};
    Entries entries = {{"\\VarFileInfo\\Translation", "080403A8"}};
    for (const char* key : keys)
        entries.push_back(
            {std::string("\\StringFileInfo\\080403A8\\") + key, key + std::string("!")});
    qv::test::TempDir dir;
    const qv::ExeVersionData d = qv::GetEXEVersionData(ExeWithBlock(dir, Block(entries)));
    const std::vector<std::string> got = {d.CompanyName,      d.FileDescription, d.FileVersion,
                                          d.InternalName,     d.LegalCopyright,  d.LegalTrademarks,
                                          d.OriginalFileName, d.ProductName,     d.ProductVersion,
                                          d.Comments,         d.PrivateBuild,    d.SpecialBuild};
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], keys[i] + std::string("!"));
}

TEST(Version, OnlyTheFirstTranslationChoosesTheTable) {
    qv::test::TempDir dir;
    const Entries twoTables = {
        {"\\StringFileInfo\\080403A8\\FileVersion", "zh"},
        {"\\StringFileInfo\\040904B0\\FileVersion", "en"},
        {"\\StringFileInfo\\040904B0\\ProductVersion", "en product"},
    };
    Entries first = twoTables;
    // 040904B0 stands first here, so its table is used although the one for 080403A8 comes earlier
    // in the block.
    first.push_back({"\\VarFileInfo\\Translation", "040904B0 080403A8"});
    const auto data = qv::GetEXEVersionData(ExeWithBlock(dir, Block(first)));
    EXPECT_EQ(data.FileVersion, "en");
    EXPECT_EQ(data.ProductVersion, "en product");

    // The translation 080403a8 must find keys written 080403A8. That table has no ProductVersion,
    // and the field stays empty rather than being filled from the second translation's table.
    Entries lower = twoTables;
    lower.push_back({"\\VarFileInfo\\Translation", "080403a8 040904b0"});
    const auto zh = qv::GetEXEVersionData(ExeWithBlock(dir, Block(lower)));
    EXPECT_EQ(zh.FileVersion, "zh");
    EXPECT_EQ(zh.ProductVersion, "");
}

// A translation whose table has no entries is not an error, unlike a missing translation, which
// gives ENODATA.
TEST(Version, TableOtherThanTheTranslationLeavesEveryFieldEmpty) {
    qv::test::TempDir dir;
    const auto data = qv::GetEXEVersionData(
        ExeWithBlock(dir, Block({{"\\VarFileInfo\\Translation", "080403A8"},
                                 {"\\StringFileInfo\\040904B0\\FileVersion", "1.0.0.5"},
                                 {"\\StringFileInfo\\040904B0\\ProductVersion", "1.0.0.0"}})));
    EXPECT_EQ(data.FileVersion, "");
    EXPECT_EQ(data.ProductVersion, "");
}

TEST(Version, FailuresUseTheSystemErrorForm) {
    qv::test::TempDir dir;
    const std::string fileVersion = "\\StringFileInfo\\080403A8\\FileVersion";
    // ENODATA covers a missing section and a missing, empty or malformed translation; EBADMSG
    // means a damaged block. The cut block has 26 bytes: the 11 of the mark and 15 of a name with
    // no NUL behind it. "0804-3A8" has the right length, but '-' is no hex digit.
    const std::pair<std::string, int> cases[] = {
        {"/bin/true", ENODATA},
        {dir.Write("notes.txt", "just text\n"), ENOEXEC},
        {dir.Path("missing"), ENOENT},
        {dir.Write("a", qv::test::ElfBuilder::Build({true, true, {{".text", "\xC3"}}})), ENODATA},
        {ExeWithBlock(dir, "QVVERSION0" + Block({})), EBADMSG},
        {ExeWithBlock(dir, std::string("QVVERSION1\0name-without-end", 26)), EBADMSG},
        {ExeWithBlock(dir, Block({{fileVersion, "1.0.0.5"}})), ENODATA},
        {ExeWithBlock(dir, Block({{"\\VarFileInfo\\Translation", ""}})), ENODATA},
        {ExeWithBlock(dir, Block({{"\\VarFileInfo\\Translation", "0804-3A8"}})), ENODATA},
    };
    for (const auto& [path, code] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VersionError(path), "System Error.  Code: " + std::to_string(code) + ".\r\n" +
                                          qv::SysErrorText(code));
    }
    // ENODATA is 61 on Linux. Code 0 has a message of its own, with no number in it.
    EXPECT_EQ(qv::OsErrorText(ENODATA), "System Error.  Code: 61.\r\nNo data available");
    EXPECT_EQ(qv::OsErrorText(0), "A call to an OS function failed");
}

}  // namespace
