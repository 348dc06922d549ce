// Packing a folder unpacked from a book again: the compressed bytes of files that did not change
// are copied from the book as they are; an edited file, or any file once the book itself
// changed, is compressed anew.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "book/BookWorkflow.h"
#include "book/EpubArchive.h"
#include "platform/fs/FileIo.h"
#include "support/EpubFixture.h"
#include "support/TempDir.h"
#include "support/TestCases.h"
#include "support/ZipBytes.h"
#include "support/ZipTestSupport.h"

using qv::test::RawArchive;
using qv::test::RawEntry;
using qv::test::RawRecord;
using qv::test::TempDir;

namespace {

std::string Prose(std::size_t size) {
    std::string text;
    for (unsigned i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of a chapter that repeats itself\n";
    return text.substr(0, size);
}

std::string Noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// A book whose entries were compressed otherwise than packing does: a chapter stored, one
// deflated at level 1, a picture stored.
std::vector<RawEntry> SourceEntries() {
    const std::string ch2 = Prose(30000);
    std::vector<RawEntry> entries = {
        {.name = "mimetype", .data = "application/epub+zip", .method = 0},
        {.name = "META-INF/container.xml", .data = qv::test::kContainerXml},
        {.name = "OPS/content.opf", .data = qv::test::SimpleOpf("Old Title", "An Author")},
        {.name = "OPS/ch1.xhtml", .data = Prose(20000), .method = 0},
        // Level 1: other bytes than the level 6 that packing uses, so a copied entry can be told
        // from a compressed one.
        {.name = "OPS/ch2.xhtml", .data = ch2, .payload = qv::test::RawDeflate(ch2, 1)},
        {.name = "OPS/images/p.jpg", .data = Noise(70000), .method = 0},
    };
    return entries;
}

std::map<std::string, RawRecord> ByName(const RawArchive& a) {
    std::map<std::string, RawRecord> m;
    for (const RawRecord& r : a.records)
        m[r.name] = r;
    return m;
}

RawArchive Parse(const std::string& path) {
    return qv::test::ParseRaw(qv::ReadWholeFile(path));
}

// Checks every file entry of built: copied ones carry the source's method, CRC-32 and data
// bytes; the others are deflated at level 6 from the file as it is now.
void ExpectCopied(const RawArchive& source, const RawArchive& built, const std::string& folder,
                  const std::set<std::string>& copied) {
    const auto from = ByName(source);
    for (const RawRecord& r : built.records) {
        if (r.name == "mimetype" || r.name.back() == '/')
            continue;
        SCOPED_TRACE(r.name);
        const RawRecord& s = from.at(r.name);
        const std::string bytes = r.data.substr(0, r.compressedSize);
        if (copied.count(r.name)) {
            EXPECT_EQ(r.method, s.method);
            EXPECT_EQ(r.crc, s.crc);
            EXPECT_EQ(bytes, s.data.substr(0, s.compressedSize));
        } else {
            const std::string now = qv::ReadWholeFile(folder + "/" + r.name);
            EXPECT_EQ(r.method, 8u);
            EXPECT_EQ(r.crc, qv::test::Crc32(now));
            EXPECT_EQ(bytes, qv::test::RawDeflate(now));
        }
    }
}

const std::set<std::string> kAllFiles = {"META-INF/container.xml", "OPS/content.opf",
                                         "OPS/ch1.xhtml", "OPS/ch2.xhtml", "OPS/images/p.jpg"};

std::set<std::string> AllBut(const std::string& name) {
    std::set<std::string> s = kAllFiles;
    s.erase(name);
    return s;
}

void SetMtime(const std::string& path, std::time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("utimensat " + path);
}

// What happens between unpacking and packing again, and which entries are then copied.
struct RebuildCase {
    const char* what;
    std::function<void(const TempDir& dir)> change;  // book.epub unpacked into "work"
    std::set<std::string> copied;
};

class Rebuild : public testing::TestWithParam<RebuildCase> {};

TEST_P(Rebuild, CopiesExactlyTheUnchangedEntries) {
    TempDir dir;
    const std::vector<RawEntry> entries = SourceEntries();
    // The fixture is meant to differ from what packing makes; make sure it does.
    ASSERT_NE(entries[4].Payload(), qv::test::RawDeflate(entries[4].data));
    dir.Write("book.epub", qv::test::BuildZip(entries));
    const RawArchive source = Parse(dir.Path("book.epub"));
    const qv::UnpackRecord record =
        qv::UnzipToFolder(dir.Path("book.epub"), dir.Path("work")).record;

    GetParam().change(dir);
    qv::ZipFolder(dir.Path("out.epub"), dir.Path("work"), {}, &record);

    const RawArchive built = Parse(dir.Path("out.epub"));
    ASSERT_EQ(built.records.size(), 9u);  // six files and three folders
    EXPECT_EQ(built.records[0].name, "mimetype");
    EXPECT_EQ(built.records[0].method, 0u);
    ExpectCopied(source, built, dir.Path("work"), GetParam().copied);
    // Whatever was copied, the book unpacks to the folder it was packed from.
    qv::UnzipToFolder(dir.Path("out.epub"), dir.Path("check"));
    EXPECT_EQ(qv::test::ReadTree(dir.Path("check")), qv::test::ReadTree(dir.Path("work")));
}

INSTANTIATE_TEST_SUITE_P(
    EntriesAndSource, Rebuild,
    testing::Values(
        RebuildCase{"nothing changed", [](const TempDir&) {}, kAllFiles},
        RebuildCase{"a file rewritten at the same size",
                    [](const TempDir& d) { d.Write("work/OPS/ch1.xhtml", Prose(19999) + "!"); },
                    AllBut("OPS/ch1.xhtml")},
        RebuildCase{"a file rewritten with other bytes",
                    [](const TempDir& d) { d.Write("work/OPS/ch2.xhtml", "short"); },
                    AllBut("OPS/ch2.xhtml")},
        RebuildCase{"a file's modification time changed",
                    [](const TempDir& d) { SetMtime(d.Path("work/OPS/images/p.jpg"), 1000000000); },
                    AllBut("OPS/images/p.jpg")},
        RebuildCase{"a file replaced by a copy of itself",
                    [](const TempDir& d) {
                        const std::string p = d.Path("work/OPS/ch1.xhtml");
                        d.Write("work/OPS/.copy", qv::ReadWholeFile(p));
                        std::rename(d.Path("work/OPS/.copy").c_str(), p.c_str());
                    },
                    AllBut("OPS/ch1.xhtml")},
        RebuildCase{"the book's modification time changed",
                    [](const TempDir& d) { SetMtime(d.Path("book.epub"), 1000000000); },
                    {}},
        RebuildCase{
            "the book written again with the same bytes",
            [](const TempDir& d) { d.Write("book.epub", qv::ReadWholeFile(d.Path("book.epub"))); },
            {}},
        RebuildCase{"the book removed",
                    [](const TempDir& d) { std::filesystem::remove(d.Path("book.epub")); },
                    {}}),
    qv::test::CaseName());

// Through the workflow: opening records the book, a title edit rewrites the package document
// alone, and building copies the rest; a second build from the same opening does the same.
TEST(RebuildBook, TitleEditRecompressesThePackageDocumentAlone) {
    TempDir dir;
    dir.Write("in/book.epub", qv::test::BuildZip(SourceEntries()));
    const RawArchive source = Parse(dir.Path("in/book.epub"));
    qv::OpenedBook opened = qv::OpenBook(dir.Path("in/book.epub"), dir.Path("work/book/"));
    qv::WriteBookEdits(opened.Files, opened.Book, {"New Title", "An Author", ""});
    for (const std::string out : {"out1/", "out2/"}) {
        SCOPED_TRACE(out);
        const std::string built = qv::PackBook(opened.Files, dir.Path(out), "book.epub");
        ExpectCopied(source, Parse(built), dir.Path("work/book"), AllBut("OPS/content.opf"));
    }
}

}  // namespace
