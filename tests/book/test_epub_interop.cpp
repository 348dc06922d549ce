// Archives made by Info-ZIP zip and by Python's zipfile unpack to the same bytes; archives we
// make pass Info-ZIP's test, list as expected in zipinfo and read back in Python's zipfile.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "book/EpubArchive.h"
#include "platform/fs/FileIo.h"
#include "support/TempDir.h"
#include "support/ZipTestSupport.h"

namespace fs = std::filesystem;
using qv::test::Quote;
using qv::test::TempDir;

namespace {

const std::string kChineseFolder = "\xE4\xB8\xAD\xE6\x96\x87";           // 中文
const std::string kChineseFile = "\xE5\x90\x8D\xE5\xAD\x97.xhtml";       // 名字.xhtml
const std::time_t kTime = qv::test::LocalTime(2023, 8, 15, 10, 20, 30);  // even seconds

// A folder with text, binary, empty files, a non-ASCII name and an empty subfolder.
void MakeSource(const TempDir& dir, const std::string& src) {
    std::mt19937 gen(7);
    std::string random(200000, '\0');
    for (char& c : random)
        c = static_cast<char>(gen());
    dir.Write(src + "/mimetype", "application/epub+zip");
    dir.Write(src + "/META-INF/container.xml", "<container/>\n");
    dir.Write(src + "/OEBPS/text.xhtml", std::string(50000, 't') + "end");
    dir.Write(src + "/OEBPS/image.bin", random);
    dir.Write(src + "/OEBPS/zero", "");
    dir.Write(src + "/" + kChineseFolder + "/" + kChineseFile, "<p>\xE4\xBD\xA0</p>");
    fs::create_directories(dir.Path(src + "/OEBPS/empty"));
    for (const auto& e : fs::recursive_directory_iterator(dir.Path(src)))
        qv::test::SetMtime(e.path(), kTime);
}

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct Producer {
    const char* label;
    std::string command;  // {src} and {zip} stand for the folder and the archive
};

std::string Expand(std::string command, const std::string& src, const std::string& zip) {
    for (auto [key, value] : {std::pair{"{src}", src}, std::pair{"{zip}", zip}}) {
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, std::string(key).size(), Quote(value));
    }
    return command;
}

}  // namespace

TEST(ZipInterop, ArchivesOfOtherProgramsUnpackToTheSameBytes) {
    const std::string helper =
        "python3 " + Quote(std::string(QV_SOURCE_DIR) + "/tests/support/zip_helper.py");
    const std::vector<Producer> producers = {
        {"Info-ZIP zip", "cd {src} && zip -qr {zip} ."},
        {"Info-ZIP zip -X", "cd {src} && zip -qrX {zip} ."},
        {"Info-ZIP zip -0", "cd {src} && zip -qr0 {zip} ."},
        {"Info-ZIP zip -fz (Zip64)", "cd {src} && zip -qr -fz {zip} ."},
        {"zipfile stored", helper + " make stored {zip} {src}"},
        {"zipfile deflated", helper + " make deflated {zip} {src}"},
        {"zipfile data descriptors", helper + " make descriptor {zip} {src}"},
        {"zipfile Zip64", helper + " make zip64 {zip} {src}"},
    };
    TempDir dir;
    MakeSource(dir, "src");
    const auto source = qv::test::ReadTree(dir.Path("src"));
    for (const Producer& p : producers) {
        SCOPED_TRACE(p.label);
        TempDir work;
        const std::string zip = work.Path("book.zip");
        auto made = qv::test::RunCapture(Expand(p.command, dir.Path("src"), zip));
        ASSERT_EQ(made.status, 0) << made.output;
        ASSERT_NO_THROW(qv::UnzipToFolder(zip, work.Path("dest/")));
        EXPECT_EQ(qv::test::ReadTree(work.Path("dest")), source);
        for (const auto& e : fs::recursive_directory_iterator(work.Path("dest"))) {
            if (e.is_regular_file()) {
                EXPECT_EQ(qv::test::Lstat(e.path()).st_mtime, kTime) << e.path();
            }
        }
    }
}

TEST(ZipInterop, OurArchivesPassInfoZipAndPythonZipfile) {
    TempDir dir;
    MakeSource(dir, "src");
    ::chmod(dir.Path("src/OEBPS/zero").c_str(), 0444);
    const std::string zip = dir.Path("book.epub");
    ASSERT_NO_THROW(qv::ZipFolder(zip, dir.Path("src")));

    auto test = qv::test::RunCapture("unzip -t " + Quote(zip));
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;

    // Python's zipfile: every header field, local and central, and the data.
    auto dump = qv::test::RunZipHelper("dump " + Quote(zip) + " " + Quote(dir.Path("src")));
    ASSERT_EQ(dump.status, 0) << dump.output;
    auto rows = qv::test::ParseFieldLines(dump.output);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0]["name"], "mimetype");
    std::vector<std::string> names;
    for (auto& row : rows) {
        const std::string& name = row["name"];
        SCOPED_TRACE(name);
        names.push_back(name);
        const bool folder = name.back() == '/';
        const bool stored = folder || name == "mimetype";
        const bool ascii = IsAscii(name);
        EXPECT_EQ(row["made_by"], "45");
        EXPECT_EQ(row["host"], "0");
        EXPECT_EQ(row["needed"], "20");
        EXPECT_EQ(row["flags"], ascii ? "0" : "2048");
        EXPECT_EQ(row["method"], stored ? "0" : "8");
        EXPECT_EQ(row["date_time"], "2023-08-15 10:20:30");
        EXPECT_EQ(row["extra"], "0");
        EXPECT_EQ(row["comment"], "0");
        EXPECT_EQ(row["internal"], "0");
        EXPECT_EQ(row["external"], folder ? "16" : name == "OEBPS/zero" ? "33" : "32");
        EXPECT_EQ(row["disk"], "0");
        EXPECT_EQ(row["local_sig"], "0x4034b50");
        EXPECT_EQ(row["local_flags"], row["flags"]);
        EXPECT_EQ(row["local_method"], row["method"]);
        EXPECT_EQ(row["local_crc"], row["crc"]);
        EXPECT_EQ(row["local_compressed"], row["compressed"]);
        EXPECT_EQ(row["local_size"], row["size"]);
        EXPECT_EQ(row["local_extra"], "0");
        EXPECT_EQ(row["test"], "ok");
        EXPECT_EQ(row["same"], folder ? "" : "yes");
        if (name == "OEBPS/zero") {
            EXPECT_EQ(row["compressed"], "2");
        }
    }

    // zipinfo lists the same names in the same order, MS-DOS host, version 4.5, these methods.
    // Info-ZIP 6.0 shows non-ASCII names of MS-DOS-made entries through the OEM code page,
    // whatever the UTF-8 flag says, so those lines are compared by count only.
    auto list = qv::test::RunCapture("zipinfo -1 " + Quote(zip));
    ASSERT_EQ(list.status, 0) << list.output;
    std::vector<std::string> listed;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);)
        listed.push_back(IsAscii(line) ? line : "<non-ASCII>");
    for (std::string& n : names)
        n = IsAscii(n) ? n : "<non-ASCII>";
    EXPECT_EQ(listed, names);
    auto info = qv::test::RunCapture("zipinfo " + Quote(zip));
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("4.5 fat       20 b- stor 23-Aug-15 10:20 mimetype"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("defN 23-Aug-15 10:20 OEBPS/text.xhtml"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("-r--a--     4.5 fat        0 b- defN 23-Aug-15 10:20 OEBPS/zero"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("10 files"), std::string::npos) << info.output;

    // Info-ZIP unzip gives back the source folder. Its version 6.0 reads every name of an
    // MS-DOS-made entry in the OEM code page, the UTF-8 flag notwithstanding, so the comparison
    // is of the ASCII names; Python's zipfile above shows that the UTF-8 names are right.
    auto unzip = qv::test::RunCapture("unzip -q " + Quote(zip) + " -d " + Quote(dir.Path("out")));
    ASSERT_EQ(unzip.status, 0) << unzip.output;
    auto asciiOnly = [](std::map<std::string, std::string> tree) {
        std::erase_if(tree, [](const auto& kv) { return !IsAscii(kv.first); });
        return tree;
    };
    const auto source = asciiOnly(qv::test::ReadTree(dir.Path("src")));
    EXPECT_EQ(source.size(), 8u);
    EXPECT_EQ(asciiOnly(qv::test::ReadTree(dir.Path("out"))), source);
}

namespace {

// Files whose sizes lie a few bytes past multiples of 64 KiB (the reader's chunk size), filled
// with zeros, with random bytes, and with random bytes ending in zero padding: the very
// compressible ends leave output in zlib after the last input has been handed over.
void MakeChunkEdgeSource(const TempDir& dir, const std::string& src) {
    std::mt19937 gen(12);
    for (std::size_t chunks : {1, 2, 4}) {
        for (std::size_t past = 0; past <= 24; ++past) {
            const std::size_t size = chunks * 65536 + past - 1;
            std::string random(size, '\0');
            for (char& c : random)
                c = static_cast<char>(gen());
            std::string padded = random;
            std::fill(padded.begin() + static_cast<std::ptrdiff_t>(size / 2), padded.end(), '\0');
            const std::string tag = std::to_string(size);
            dir.Write(src + "/zero-" + tag, std::string(size, '\0'));
            dir.Write(src + "/random-" + tag, random);
            dir.Write(src + "/padded-" + tag, padded);
        }
    }
}

}  // namespace

TEST(ZipInterop, SizesJustPastTheReadChunkReadBack) {
    TempDir dir;
    MakeChunkEdgeSource(dir, "src");
    const auto source = qv::test::ReadTree(dir.Path("src"));
    ASSERT_NO_THROW(qv::ZipFolder(dir.Path("ours.zip"), dir.Path("src")));
    const auto python = qv::test::RunZipHelper("make deflated " + Quote(dir.Path("python.zip")) +
                                               " " + Quote(dir.Path("src")));
    ASSERT_EQ(python.status, 0) << python.output;
    for (const char* packer : {"ours", "python"}) {
        SCOPED_TRACE(packer);
        const std::string dest = dir.Path(std::string(packer) + "-dest/");
        EXPECT_NO_THROW(qv::UnzipToFolder(dir.Path(std::string(packer) + ".zip"), dest));
        EXPECT_EQ(qv::test::ReadTree(dest), source);
    }
}
