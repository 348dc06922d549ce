// The ZIP layer on its own: entry paths, MS-DOS times, name flags, writer and reader together,
// Zip64, and the reader's limits on what an entry may produce.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/fs/FileIo.h"
#include "platform/zip/EntryPath.h"
#include "platform/zip/ZipFormat.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "support/TempDir.h"
#include "support/TestCases.h"
#include "support/ZipBytes.h"
#include "support/ZipTestSupport.h"

namespace zip = qv::zip;
using qv::test::RandomBytes;
using qv::test::TempDir;

namespace {

// A source that hands out data in pieces of at most `piece` bytes.
zip::ZipDataSource SourceOf(const std::string& data, std::size_t piece = 7777) {
    // Held by pointer so that the position outlives this call and copies of the closure go on from
    // one place; a number captured by value would also be read-only inside the lambda.
    auto pos = std::make_shared<std::size_t>(0);
    return [data, pos, piece](char* buf, std::size_t cap) {
        // Once all data is out n is 0, which marks the end. Given enough room, 100000 bytes go out
        // as 12 pieces of 7777, one of 6676 and then 0.
        std::size_t n = std::min({cap, piece, data.size() - *pos});
        std::copy_n(data.data() + *pos, n, buf);
        *pos += n;
        return n;
    };
}

// Joins the pieces in the order the sink gets them. When Extract throws, the exception passes
// through and the partial text is lost, so a test on how much arrived counts bytes in a sink of
// its own.
std::string ExtractAll(const zip::ZipReader& reader, const zip::ZipEntry& e) {
    std::string out;
    reader.Extract(e, [&](const char* d, std::size_t n) { out.append(d, n); });
    return out;
}

}  // namespace

TEST(ZipEntryPath, MapsNamesBelowTheDestination) {
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    };
    // No value means the name is refused, while an empty one stands for the destination itself. A
    // ".." part is refused even in "a/../b.txt", which would stay below the destination. Empty and
    // "." parts drop out, backslashes separate like slashes, and a separator after the last name
    // survives as the mark of a folder: "a/./" gives "a/" but "a/." gives "a". A NUL is refused;
    // system calls would take the name to end there.
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"dir/a.txt", "dir/a.txt"},
        {"dir/", "dir/"},
        {"dir\\sub\\a.txt", "dir/sub/a.txt"},
        {"dir\\sub\\", "dir/sub/"},
        {"mixed\\/.\\a", "mixed/a"},
        {"/abs/a.txt", "abs/a.txt"},
        {"//x//y", "x/y"},
        {"C:/win/a.txt", "win/a.txt"},
        {"c:\\win\\a.txt", "win/a.txt"},
        {"C:a.txt", "C:a.txt"},  // no folder part: the colon is part of the file name
        {"./a/./b.txt", "a/b.txt"},
        {"a/...", "a/..."},
        {"..a/b..", "..a/b.."},
        {"/", ""},
        {"", ""},
        {"a/.", "a"},
        {"a/./", "a/"},
        {"a//", "a/"},
        {"a/b/", "a/b/"},
        {"C:x/y", "x/y"},
        {".", ""},
        {"../a.txt", std::nullopt},
        {"..", std::nullopt},
        {"a/b/..", std::nullopt},
        {"a/../b.txt", std::nullopt},
        {"..\\a.txt", std::nullopt},
        {"a\\..\\..\\b.txt", std::nullopt},
        {"C:/../x", std::nullopt},
        {"a/..", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zip::EntryTargetPath(c.name), c.expected) << c.name;
}

TEST(ZipEntryPath, PrintableNamesEscapeControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"OEBPS/text.xhtml", "OEBPS/text.xhtml"},
        {"\xE4\xB8\xAD\xE6\x96\x87.xhtml", "\xE4\xB8\xAD\xE6\x96\x87.xhtml"},
        {"\x1b]0;title\x07x", "\\x1b]0;title\\x07x"},
        {std::string("a\0b\n\r\t\x7f", 7), "a\\x00b\\x0a\\x0d\\x09\\x7f"},
        {"csi-\xC2\x9B-nel-\xC2\x85-nbsp-\xC2\xA0", "csi-\\u009b-nel-\\u0085-nbsp-\xC2\xA0"},
        {"dir\\name", "dir\\name"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(zip::PrintableEntryName(name), shown);
}

TEST(ZipFormat, DosDateTimeIsLocalTimeInTwoSecondSteps) {
    // The seconds field counts steps of two, so 9 is stored as 4 and comes back as 8. Years count
    // from 1980, so 2021 gives 41.
    const zip::DosDateTime dos = zip::ToDosDateTime(qv::test::LocalTime(2021, 3, 4, 5, 6, 9));
    EXPECT_EQ(dos.time, (5 << 11) | (6 << 5) | 4);
    EXPECT_EQ(dos.date, (41 << 9) | (3 << 5) | 4);
    EXPECT_EQ(zip::FromDosDateTime(dos), qv::test::LocalTime(2021, 3, 4, 5, 6, 8));

    // Times outside the format's range go to its nearest end rather than wrapping: 1975 becomes 1
    // January 1980 at midnight, and 2150 becomes 31 December 2107, as 1980 + 127 is the last year
    // seven bits can hold.
    const zip::DosDateTime early = zip::ToDosDateTime(qv::test::LocalTime(1975, 6, 1, 0, 0, 0));
    EXPECT_EQ(early.date, (1 << 5) | 1);
    EXPECT_EQ(early.time, 0);
    const zip::DosDateTime late = zip::ToDosDateTime(qv::test::LocalTime(2150, 1, 1, 0, 0, 0));
    EXPECT_EQ(late.date, (127 << 9) | (12 << 5) | 31);
}

TEST(ZipFormat, NamesAreUtf8WithTheFlagOnlyWhenNotAscii) {
    EXPECT_EQ(zip::NameFlags("OEBPS/a.xhtml"), 0);
    EXPECT_EQ(zip::NameFlags("OEBPS/\xE4\xB8\xAD.xhtml"), zip::kFlagUtf8);
    // Not UTF-8: written as it is, flagged, so that it reads back as the same bytes (below)
    // rather than as GB18030.
    EXPECT_EQ(zip::NameFlags("\xD6\xD0.txt"), zip::kFlagUtf8);
    EXPECT_EQ(zip::DecodeEntryName("\xD6\xD0.txt", zip::NameFlags("\xD6\xD0.txt")), "\xD6\xD0.txt");

    // Without the flag the order of guesses matters: bytes that are valid UTF-8 are taken as
    // UTF-8, and others are read as GB18030. D6 D0 is no UTF-8, since D0 cannot continue a
    // character, so the second name is converted.
    EXPECT_EQ(zip::DecodeEntryName("\xE4\xB8\xAD.txt", 0), "\xE4\xB8\xAD.txt");
    EXPECT_EQ(zip::DecodeEntryName("\xD6\xD0\xCE\xC4.txt", 0), "\xE4\xB8\xAD\xE6\x96\x87.txt");
    // With the flag, bytes are taken as they are even when they are not UTF-8.
    EXPECT_EQ(zip::DecodeEntryName("\xD6\xD0.txt", zip::kFlagUtf8), "\xD6\xD0.txt");
}

// Writer and reader round trip, with and without forced Zip64 records.
class ZipRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(ZipRoundTrip, EntriesComeBackWithTheirFieldsAndBytes) {
    const bool zip64 = GetParam();
    TempDir dir;
    const std::string path = dir.Path("t.zip");
    const std::string big = RandomBytes(300000, 1) + std::string(500000, 'a');
    struct Spec {
        std::string name;
        std::uint16_t method;
        std::string data;
        bool folder;
    };
    const std::vector<Spec> specs = {
        {"mimetype", zip::kMethodStored, "application/epub+zip", false},
        {"d/", zip::kMethodStored, "", true},
        {"d/\xE6\x96\x87.txt", zip::kMethodDeflated, "text text text", false},
        {"d/empty", zip::kMethodDeflated, "", false},
        {"big.bin", zip::kMethodDeflated, big, false},
        {"stored.bin", zip::kMethodStored, big.substr(0, 100000), false},
        // Entries that fit the reader's 64 KiB buffers are decoded whole, larger ones streamed.
        {"fits.txt", zip::kMethodDeflated, std::string(65536, 'b'), false},
        {"past.txt", zip::kMethodDeflated, std::string(65537, 'c'), false},
        {"packed-past.bin", zip::kMethodDeflated, RandomBytes(65530, 2), false},
    };
    {
        // The order matters: Finish writes the directory and end record, and Commit then puts the
        // complete file at path. The block ends the writer and the file before the reader opens
        // that path.
        qv::AtomicFile out(path);
        zip::ZipWriter writer(out, zip64);
        for (const Spec& s : specs) {
            zip::ZipEntrySpec spec;
            spec.name = s.name;
            spec.method = s.method;
            spec.modified = {0x1234, 0x5678};
            spec.externalAttrs = s.folder ? zip::kDosDirectory : zip::kDosArchive;
            spec.sizeHint = s.data.size();
            if (s.folder)
                writer.AddFolder(spec);
            else
                writer.AddFile(spec, SourceOf(s.data));
        }
        writer.Finish();
        out.Commit();
    }
    const std::string bytes = qv::ReadWholeFile(path);
    EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos, zip64);

    zip::ZipReader reader(path);
    ASSERT_EQ(reader.Entries().size(), specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const zip::ZipEntry& e = reader.Entries()[i];
        SCOPED_TRACE(specs[i].name);
        EXPECT_EQ(e.name, specs[i].name);
        EXPECT_EQ(e.method, specs[i].method);
        EXPECT_EQ(e.flags, zip::NameFlags(specs[i].name));
        EXPECT_EQ(e.modified.time, 0x1234);
        EXPECT_EQ(e.modified.date, 0x5678);
        EXPECT_EQ(e.uncompressedSize, specs[i].data.size());
        EXPECT_EQ(e.crc32, qv::test::Crc32(specs[i].data));
        // Version 4.5 stands for Zip64 and 2.0 for Deflate and folders; 2.0 is asked for even
        // where a file is merely stored. The zero high byte of the first field says that the
        // attributes are MS-DOS ones.
        EXPECT_EQ(e.versionMadeBy, 45);
        EXPECT_EQ(e.versionNeeded, zip64 ? 45 : 20);
        EXPECT_EQ(e.IsFolder(), specs[i].folder);
        EXPECT_EQ(ExtractAll(reader, e), specs[i].data);
    }

    // Independent readers agree: Info-ZIP's test and Python's zipfile.
    auto unzip = qv::test::RunCapture("unzip -t " + qv::test::Quote(path));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    auto py = qv::test::RunZipHelper("dump " + qv::test::Quote(path));
    ASSERT_EQ(py.status, 0) << py.output;
    auto rows = qv::test::ParseFieldLines(py.output);
    ASSERT_EQ(rows.size(), specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(rows[i]["name"], specs[i].name);
        EXPECT_EQ(rows[i]["size"], std::to_string(specs[i].data.size()));
        EXPECT_EQ(rows[i]["test"], "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(Zip64, ZipRoundTrip, ::testing::Values(false, true));

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
    TempDir dir;
    {
        qv::AtomicFile out(dir.Path("e.zip"));
        zip::ZipWriter writer(out);
        writer.Finish();
        out.Commit();
    }
    // The end record has 22 bytes: 4 of signature, then 18 for disk numbers, counts, directory
    // size and offset, and comment length, all zero without entries.
    const std::string bytes = qv::ReadWholeFile(dir.Path("e.zip"));
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(zip::ZipReader(dir.Path("e.zip")).Entries().empty());
}

TEST(ZipReader, ReadsPythonForcedZip64LocalHeaders) {
    TempDir dir;
    dir.Write("src/a.txt", "alpha");
    dir.Write("src/b/c.txt", std::string(70000, 'c'));
    auto made = qv::test::RunZipHelper("make zip64 " + qv::test::Quote(dir.Path("p.zip")) + " " +
                                       qv::test::Quote(dir.Path("src")));
    ASSERT_EQ(made.status, 0) << made.output;
    // A forced Zip64 local header carries the sizes in its extra field, which pushes the data
    // further on. The directory's extra field may have another length, so the reader has to go by
    // the local one.
    zip::ZipReader reader(dir.Path("p.zip"));
    std::map<std::string, std::string> got;
    for (const zip::ZipEntry& e : reader.Entries())
        got[e.name] = ExtractAll(reader, e);
    EXPECT_EQ(got, (std::map<std::string, std::string>{
                       {"a.txt", "alpha"}, {"b/", ""}, {"b/c.txt", std::string(70000, 'c')}}));
}

// What an entry's data may produce: never more than its declared size, and exactly that size.
TEST(ZipReader, ExtractStopsAtTheDeclaredSize) {
    TempDir dir;
    const std::string flood(20 * 1024 * 1024, 'z');  // 20 MiB that deflate to ~20 KiB
    // The size given is the one the archive declares; the stream still holds everything in data.
    // With 1000 bytes declared the expansion limit does not apply, so decoding starts and has to
    // stop by itself.
    qv::test::RawEntry bomb{.name = "bomb", .data = flood, .size = 1000};
    qv::test::RawEntry shortData{.name = "short", .data = "abc", .size = 10};
    dir.Write("b.zip", qv::test::BuildZip({bomb, shortData}));

    zip::ZipReader reader(dir.Path("b.zip"));
    std::size_t received = 0;
    try {
        reader.Extract(reader.Entries()[0], [&](const char*, std::size_t n) { received += n; });
        FAIL() << "no error";
    } catch (const zip::ZipEntryError& e) {
        EXPECT_STREQ(e.what(), "more data than its declared size");
    }
    // Bytes up to the declared size may have reached the sink before the error, so a caller must
    // not take received output as complete until Extract returns.
    EXPECT_LE(received, 1000u);
    // The same reader still serves the next entry after a failure; this one yields 3 bytes where
    // 10 are declared.
    EXPECT_THROW(ExtractAll(reader, reader.Entries()[1]), zip::ZipEntryError);
}

// Past 100 MiB an entry may expand at most 200 times its packed size; a bomb is stopped before
// its first byte reaches the sink.
TEST(ZipReader, ExtractRefusesAnExpansionPast200To1Beyond100MiB) {
    constexpr std::uint32_t kMiB = 1 << 20;
    struct Case {
        const char* what;
        qv::test::RawEntry entry;
        bool refused;
    };
    // 101 MiB is 105906176 bytes. Divided by 199 that is 532191 packed bytes, which allow
    // 106438200 and pass; divided by 201 it is 526896, which allow 105379200 and are refused.
    // Zeros pack far tighter than 200 to 1, so the 100 MiB case passes only because the limit
    // starts past that size.
    const std::vector<Case> cases = {
        {"101 MiB of zeros", {.name = "z", .data = std::string(101 * kMiB, '\0')}, true},
        {"100 MiB of zeros", {.name = "z", .data = std::string(100 * kMiB, '\0')}, false},
        {"101 MiB declared from just under 200:1",
         {.name = "z",
          .data = "",
          .size = 101 * kMiB,
          .payload = std::string(101 * kMiB / 199, 'p')},
         false},
        {"101 MiB declared from just over 200:1",
         {.name = "z",
          .data = "",
          .size = 101 * kMiB,
          .payload = std::string(101 * kMiB / 201, 'p')},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("x.zip", qv::test::BuildZip({c.entry}));
        zip::ZipReader reader(dir.Path("x.zip"));
        std::uint64_t received = 0;
        const std::string error = qv::test::ErrorOf([&] {
            reader.Extract(reader.Entries()[0], [&](const char*, std::size_t n) { received += n; });
        });
        // The filler of 'p' is no valid Deflate stream, so the allowed case can still fail with
        // another message; the opening words of the error tell whether the limit stopped it.
        EXPECT_EQ(error.starts_with("it would expand from "), c.refused) << error;
        if (c.refused) {
            EXPECT_EQ(received, 0u);
            EXPECT_TRUE(error.ends_with(", more than 200 times its packed size")) << error;
        }
    }
}

TEST(ZipReader, EntryFaultsAreReportedPerEntry) {
    struct Case {
        const char* label;
        qv::test::RawEntry entry;
        std::string reason;
    };
    // Bit 0 of the flags means encrypted. A size of 6 or 4 against 5 real bytes tells too little
    // data from too much. The long cut stream needs more than one read, so its end has to be
    // noticed after a good first chunk. Two bytes after a finished stream are a fault even though
    // "hello" decodes in full.
    const std::vector<Case> cases = {
        {"crc", {.name = "a", .data = "hello", .crc = 1}, "CRC error"},
        {"method", {.name = "a", .data = "hello", .method = 99}, "Unknown Compression Method"},
        {"encrypted", {.name = "a", .data = "hello", .flags = 1}, "encrypted"},
        {"short", {.name = "a", .data = "hello", .size = 6}, "less data than its declared size"},
        {"long", {.name = "a", .data = "hello", .size = 4}, "more data than its declared size"},
        {"stored size",
         {.name = "a", .data = "hello", .method = 0, .size = 9},
         "less data than its declared size"},
        {"garbage",
         {.name = "a", .data = "hello", .payload = std::string("\xFF\xFF\xFF\xFF", 4)},
         ""},
        {"cut stream",
         {.name = "a", .data = "hello", .payload = qv::test::RawDeflate("hello").substr(0, 3)},
         "the compressed data ends too early"},
        {"cut stream past the read chunk",
         {.name = "a",
          .data = RandomBytes(200000, 3),
          .payload = qv::test::RawDeflate(RandomBytes(200000, 3)).substr(0, 150000)},
         "the compressed data ends too early"},
        {"trailing bytes",
         {.name = "a", .data = "hello", .payload = qv::test::RawDeflate("hello") + "xx"},
         "the Deflate stream ends before its declared compressed size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        dir.Write("x.zip", qv::test::BuildZip({c.entry}));
        zip::ZipReader reader(dir.Path("x.zip"));
        try {
            ExtractAll(reader, reader.Entries()[0]);
            ADD_FAILURE() << "no error";
        } catch (const zip::ZipEntryError& e) {
            // An empty reason leaves the text open: for garbage just the exception's type is
            // checked.
            if (!c.reason.empty()) {
                EXPECT_EQ(std::string(e.what()), c.reason);
            }
        }
    }
}

// A reader that locates entries as they are read opens an archive by its directory, but still
// refuses a local header that is not one, or one whose name and extra field would carry its data
// into the next entry: each when its own entry is read, every one of them at opening otherwise.
TEST(ZipReader, LocalHeadersAreCheckedWhenTheirEntryIsRead) {
    using R = qv::test::RawEntry;
    const R first{.name = "a.txt", .data = "aaaa", .method = 0};
    const R second{.name = "b.txt", .data = "bbbb", .method = 0};
    // A local header is 30 bytes plus the name, with no extra field here: 30 + 5 + 4 = 39.
    const std::size_t secondHeader = 30 + first.name.size() + first.data.size();
    // Byte 28 of a local header is the low byte of its extra field's length. Setting it to 4 moves
    // the first entry's data from 35 to 39, onto the second header. Setting it to 1 in the second
    // header moves that data from 74 to 75, so its 4 bytes end at 79, one past the directory's
    // start at 78.
    const struct {
        const char* label;
        std::size_t at;     // the byte patched
        char value;         // what it becomes
        const char* fails;  // the entry whose reading fails
    } cases[] = {
        {"a signature that is none", secondHeader, 'X', "b.txt"},
        {"an extra field reaching into the next header", 28, 4, "a.txt"},
        {"the last entry's extra field reaching into the directory", secondHeader + 28, 1, "b.txt"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = qv::test::BuildZip({first, second});
        bytes[c.at] = c.value;
        const std::string path = dir.Write("patched.zip", bytes);
        try {
            zip::ZipReader eager(path);
            ADD_FAILURE() << "opened with every local header read";
        } catch (const zip::ZipArchiveError& e) {
            EXPECT_STREQ(e.what(), zip::kNotValidZipText);
        }
        const zip::ZipReader lazy(path, zip::DataLocation::WhenRead);
        ASSERT_EQ(lazy.Entries().size(), 2u);
        for (const zip::ZipEntry& e : lazy.Entries()) {
            // Zero can stand for "not located yet", since a local header comes before any data.
            EXPECT_EQ(e.dataOffset, 0u) << "located at opening";
            if (e.name != c.fails) {
                EXPECT_EQ(ExtractAll(lazy, e), e.name == "a.txt" ? "aaaa" : "bbbb");
                continue;
            }
            EXPECT_THROW(ExtractAll(lazy, e), zip::ZipArchiveError) << e.name;
            // Locate gets a copy because the entry from the list is const here; it has to refuse
            // the same header that Extract refused.
            zip::ZipEntry copy = e;
            EXPECT_THROW(lazy.Locate(copy), zip::ZipArchiveError) << e.name;
        }
    }
}
