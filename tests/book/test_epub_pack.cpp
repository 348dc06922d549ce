// ZipFolder: entry order, names, methods and header fields, what is left out, and failures that
// leave the old archive in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <map>

#include "book/EpubArchive.h"
#include "platform/Errors.h"
#include "platform/Stop.h"
#include "platform/fs/FileIo.h"
#include "support/TempDir.h"
#include "support/ZipBytes.h"
#include "support/ZipTestSupport.h"

namespace fs = std::filesystem;
using qv::test::RawArchive;
using qv::test::RawRecord;
using qv::test::TempDir;

namespace {

// The 22 bytes of a ZIP end record with no comment: its four signature bytes, then 18 zero bytes
// for the disk numbers, entry counts, directory size and offset, and comment length.
const std::string kEmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// Unpacks a raw Deflate stream, 64 KiB of output at a time, until inflate returns something other
// than Z_OK. Input that is empty or cut short makes no progress and ends with Z_BUF_ERROR, so it
// throws instead of giving back partial data. Stored entries must not be passed here; callers look
// at the method first or rely on the throw.
std::string Inflate(const std::string& raw) {
    z_stream z{};
    // Negative window bits tell zlib to expect no zlib header or trailer, which is how ZIP entries
    // hold their Deflate data; 15 is the largest window, 32 KiB.
    inflateInit2(&z, -15);
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // What is left of avail_out was not written, so the difference is the output of this pass
        // alone, often less than a full buffer on the last one.
        out.append(buf, sizeof buf - z.avail_out);
    }
    // Called before the result is judged, so that the zlib state is freed on the throwing path
    // too.
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("bad deflate stream");
    return out;
}

// MS-DOS time and date fields of a local time, worked out by hand.
std::pair<std::uint32_t, std::uint32_t> Dos(int y, int mo, int d, int h, int mi, int s) {
    // Seconds are halved to fit five bits and years count from 1980. For 2019-12-31 08:00:02 the
    // time is 8 << 11 | 0 | 1 = 16385 and the date is 39 << 9 | 12 << 5 | 31 = 20383. An odd
    // second gives the same value as the even one before it: 58 and 59 both become 29.
    return {static_cast<std::uint32_t>((h << 11) | (mi << 5) | (s / 2)),
            static_cast<std::uint32_t>(((y - 1980) << 9) | (mo << 5) | d)};
}

// Keeps the order of the records, so comparing the result with a list checks the order of the
// entries as well as their names.
std::vector<std::string> Names(const RawArchive& a) {
    std::vector<std::string> names;
    for (const RawRecord& r : a.records)
        names.push_back(r.name);
    return names;
}

// Uses EXPECT rather than ASSERT because GoogleTest's fatal checks can only return from void
// functions. After a throw the test is marked failed, yet the archive is still read and parsed.
RawArchive Pack(const std::string& archive, const std::string& folder) {
    EXPECT_NO_THROW(qv::ZipFolder(archive, folder));
    return qv::test::ParseRaw(qv::ReadWholeFile(archive));
}

// Sets a file-size limit for the life of the object, so that writes fail part-way.
class FileSizeLimit {
  public:
    // Going over the limit raises SIGXFSZ, which by default kills the process; with the signal
    // ignored, the write fails with EFBIG instead and the packer sees an ordinary error. The limit
    // covers the whole process, worker threads included.
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit small = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // Tests keep the object in an inner scope, since files they write after it would otherwise
    // fall under the limit too.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

  private:
    struct rlimit old_ {};
};

}  // namespace

// A small fixed folder, every header field of every entry checked against what it should be.
TEST(ZipFolder, GoldenFolderPacksFieldByField) {
    TempDir dir;
    const std::string root = dir.Path("book");
    dir.Write("book/META-INF/container.xml", "<container/>\n");
    dir.Write("book/OEBPS/\xE4\xB8\xAD.xhtml", std::string(3000, 'x') + "<p>text</p>");
    dir.Write("book/OEBPS/empty.css", "");
    dir.Write("book/OEBPS/ro.txt", "read only");
    // An empty folder has no file whose path would imply it, so it survives only through an entry
    // of its own.
    fs::create_directories(root + "/OEBPS/\xE7\xA9\xBA");
    dir.Write("book/OEBPS/.DS_Store", "hidden");
    dir.Write("book/.git/config", "hidden folder");
    dir.Write("book/.hidden", "hidden");
    // The one file here that must not be packed: it is missing from the expected order below,
    // while the other dot-names are in it.
    dir.Write("book/OEBPS/.ro.txt.qv-tmp-12-0-345", "a temporary file left by a killed run");
    dir.Write("book/mimetype", "application/epub+zip");
    ::chmod((root + "/OEBPS/ro.txt").c_str(), 0444);
    // An odd second at the very end of a leap day. The stored time must round down to 23:59:58;
    // rounding up would carry into 1 March.
    const std::time_t fileTime = qv::test::LocalTime(2020, 2, 29, 23, 59, 59);
    const std::time_t folderTime = qv::test::LocalTime(2019, 12, 31, 8, 0, 2);
    // Runs after all the files are written, because creating a file or folder also changes the
    // modification time of the folder that holds it.
    for (const auto& e : fs::recursive_directory_iterator(root))
        qv::test::SetMtime(e.path(), e.is_directory() ? folderTime : fileTime);

    const RawArchive a = Pack(dir.Path("out.epub"), root);

    // The mimetype file first, then depth first in byte order of the names, dot-names included.
    const std::vector<std::string> order{"mimetype",
                                         ".git/",
                                         ".git/config",
                                         ".hidden",
                                         "META-INF/",
                                         "META-INF/container.xml",
                                         "OEBPS/",
                                         "OEBPS/.DS_Store",
                                         "OEBPS/empty.css",
                                         "OEBPS/ro.txt",
                                         "OEBPS/\xE4\xB8\xAD.xhtml",
                                         "OEBPS/\xE7\xA9\xBA/"};
    // Fatal on a mismatch, because the loop below looks up each name with expected.at, which
    // throws for a name that is not in the map.
    ASSERT_EQ(Names(a), order);

    struct Expected {
        // The external values are MS-DOS attribute bits: 16 for a folder, 32 for the archive bit,
        // and 33 for archive plus read-only, as expected for ro.txt with mode 0444.
        std::uint32_t method, flags, external;
        std::string data;
    };
    const std::map<std::string, Expected> expected{
        {"mimetype", {0, 0, 32, "application/epub+zip"}},
        {"META-INF/", {0, 0, 16, ""}},
        {"META-INF/container.xml", {8, 0, 32, "<container/>\n"}},
        {"OEBPS/", {0, 0, 16, ""}},
        {"OEBPS/\xE4\xB8\xAD.xhtml", {8, 0x800, 32, std::string(3000, 'x') + "<p>text</p>"}},
        {"OEBPS/empty.css", {8, 0, 32, ""}},
        {"OEBPS/ro.txt", {8, 0, 33, "read only"}},
        {"OEBPS/\xE7\xA9\xBA/", {0, 0x800, 16, ""}},
        {"OEBPS/.DS_Store", {8, 0, 32, "hidden"}},
        {".git/", {0, 0, 16, ""}},
        {".git/config", {8, 0, 32, "hidden folder"}},
        {".hidden", {8, 0, 32, "hidden"}},
    };
    ASSERT_EQ(a.records.size(), expected.size());
    // Where the next local header should start. It grows by each entry's full length, so a gap or
    // stray bytes between entries would show up as a wrong offset in the next record.
    std::uint32_t offset = 0;
    for (const RawRecord& r : a.records) {
        SCOPED_TRACE(r.name);
        const Expected& x = expected.at(r.name);
        const bool folder = r.name.back() == '/';
        const auto [time, date] =
            folder ? Dos(2019, 12, 31, 8, 0, 2) : Dos(2020, 2, 29, 23, 59, 58);
        const std::uint32_t crc = qv::test::Crc32(x.data);
        // Central record.
        EXPECT_EQ(r.madeBy, 45u);
        // Version fields hold ten times the version number, so 20 means 2.0.
        EXPECT_EQ(r.needed, 20u);
        EXPECT_EQ(r.flags, x.flags);
        EXPECT_EQ(r.method, x.method);
        EXPECT_EQ(r.time, time);
        EXPECT_EQ(r.date, date);
        EXPECT_EQ(r.crc, crc);
        EXPECT_EQ(r.size, x.data.size());
        EXPECT_EQ(r.compressedSize, r.data.size());
        EXPECT_EQ(r.extra, "");
        EXPECT_EQ(r.comment, "");
        EXPECT_EQ(r.disk, 0u);
        EXPECT_EQ(r.internalAttrs, 0u);
        EXPECT_EQ(r.externalAttrs, x.external);
        EXPECT_EQ(r.offset, offset);
        // Local header: the same values, patched in place, no data descriptor.
        EXPECT_EQ(r.localNeeded, 20u);
        EXPECT_EQ(r.localFlags, x.flags);
        EXPECT_EQ(r.localMethod, x.method);
        EXPECT_EQ(r.localTime, time);
        EXPECT_EQ(r.localDate, date);
        EXPECT_EQ(r.localCrc, crc);
        EXPECT_EQ(r.localCompressedSize, r.compressedSize);
        EXPECT_EQ(r.localSize, r.size);
        EXPECT_EQ(r.localName, r.name);
        EXPECT_EQ(r.localExtra, "");
        // Data.
        EXPECT_EQ(x.method == 0 ? r.data : Inflate(r.data), x.data);
        if (r.name == "OEBPS/empty.css") {
            // The length is given because the literal's zero byte would otherwise end the string.
            // The two bytes are one final block with fixed codes that holds nothing but the end
            // mark: 3 + 7 bits, padded to 16.
            EXPECT_EQ(r.data, std::string("\x03\x00", 2));  // a Deflate stream of two bytes
        }
        // A local header has 30 fixed bytes, then the name, then the data. For "mimetype" that is
        // 30 + 8 + 20 = 58, so ".git/" must start at 58 and, having no data, puts ".git/config" at
        // 58 + 35 = 93.
        offset += static_cast<std::uint32_t>(30 + r.name.size() + r.data.size());
    }
    // The directory follows the last entry's data; the end record closes the file.
    EXPECT_EQ(a.directoryOffset, offset);
    EXPECT_EQ(a.count, expected.size());
    EXPECT_EQ(a.commentLength, 0u);
    // 22 is the length of an end record without a comment, so nothing may follow it.
    EXPECT_EQ(a.endOffset + 22, fs::file_size(dir.Path("out.epub")));
    EXPECT_EQ(a.directoryOffset + a.directorySize, a.endOffset);
}

// The "mimetype" entry holds exactly the media type, stored, first and with matching sizes and
// checksum, whatever the file in the folder holds; a "mimetype" below the top level is packed
// as it is.
TEST(ZipFolder, MimetypeEntryIsExactlyTheMediaType) {
    const std::string kType = "application/epub+zip";
    // The media type alone, with line ends, a byte order mark or spaces around it, then an empty
    // file and one much longer than the type. The sizes in the headers must be those of the
    // replaced text, not of the file on disk.
    for (const std::string& file : {kType, kType + "\n", kType + "\r\n", "\xEF\xBB\xBF" + kType,
                                    " " + kType + " \n", std::string(), std::string(5000, 'x')}) {
        SCOPED_TRACE(file);
        TempDir dir;
        dir.Write("book/mimetype", file);
        dir.Write("book/OPS/mimetype", file);
        const RawArchive a = Pack(dir.Path("out.epub"), dir.Path("book"));
        // Fatal, since front() on an empty vector is undefined.
        ASSERT_FALSE(a.records.empty());
        const RawRecord& first = a.records.front();
        EXPECT_EQ(first.name, "mimetype");
        EXPECT_EQ(first.method, 0u);
        EXPECT_EQ(first.localMethod, 0u);
        EXPECT_EQ(first.data, kType);
        EXPECT_EQ(first.size, kType.size());
        EXPECT_EQ(first.localSize, kType.size());
        EXPECT_EQ(first.compressedSize, kType.size());
        EXPECT_EQ(first.crc, crc32(0, reinterpret_cast<const Bytef*>(kType.data()),
                                   static_cast<uInt>(kType.size())));
        EXPECT_EQ(first.extra, "");
        const auto inner = std::find_if(a.records.begin(), a.records.end(), [](const RawRecord& r) {
            return r.name == "OPS/mimetype";
        });
        ASSERT_NE(inner, a.records.end());
        // Accepts a stored or a deflated entry; only the content matters here.
        EXPECT_EQ(inner->method == 8 ? Inflate(inner->data) : inner->data, file);
    }
}

TEST(ZipFolder, SameArchiveWithOrWithoutTrailingSeparators) {
    TempDir dir;
    dir.Write("f/a/b.txt", "b");
    dir.Write("f/c.txt", "c");
    fs::create_directories(dir.Path("f/empty"));
    // Fixed times keep the header fields from depending on when the test runs.
    for (const auto& e : fs::recursive_directory_iterator(dir.Path("f")))
        qv::test::SetMtime(e.path(), qv::test::LocalTime(2001, 1, 1, 0, 0, 0));
    const RawArchive plain = Pack(dir.Path("1.zip"), dir.Path("f"));
    Pack(dir.Path("2.zip"), dir.Path("f/"));
    Pack(dir.Path("3.zip"), dir.Path("f//"));
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("1.zip")), qv::ReadWholeFile(dir.Path("2.zip")));
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("1.zip")), qv::ReadWholeFile(dir.Path("3.zip")));
    // Sorted first, so this checks which names are present and that they are relative to the
    // folder, but not their order.
    std::vector<std::string> names = Names(plain);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a/", "a/b.txt", "c.txt", "empty/"}));
}

TEST(ZipFolder, EmptyOrMissingFolderGivesTheEndRecordAlone) {
    TempDir dir;
    fs::create_directories(dir.Path("empty"));
    dir.Write("temp-only/.x.qv-tmp-1-2-3", "x");
    // A missing folder is no error, and one holding just a temporary file counts as empty. Each
    // round also has to replace the archive left by the round before.
    for (const char* folder : {"empty", "missing", "temp-only"}) {
        qv::ZipFolder(dir.Path("out.zip"), dir.Path(folder));
        EXPECT_EQ(qv::ReadWholeFile(dir.Path("out.zip")), kEmptyArchive) << folder;
    }
}

TEST(ZipFolder, LeavesOutTheArchiveItselfAndLinksToFolders) {
    TempDir dir;
    dir.Write("f/a.txt", "a");
    dir.Write("elsewhere/b.txt", "b");
    // A link to a folder is skipped, whereas the link to a file below is packed under its own name
    // with the content of its target.
    fs::create_directory_symlink(dir.Path("elsewhere"), dir.Path("f/folderlink"));
    fs::create_symlink(dir.Path("elsewhere/b.txt"), dir.Path("f/filelink"));
    dir.Write("f/book.epub", "an older book");
    const RawArchive a = Pack(dir.Path("f/book.epub"), dir.Path("f"));
    std::map<std::string, std::string> got;
    // Also catches a folder entry for the link: such an entry has no data, and Inflate throws on
    // empty input.
    for (const RawRecord& r : a.records)
        got[r.name] = Inflate(r.data);
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"a.txt", "a"}, {"filelink", "b"}}));
    EXPECT_EQ(dir.List("f"),
              (std::vector<std::string>{"a.txt", "book.epub", "filelink", "folderlink"}));
}

TEST(ZipFolder, FailureLeavesTheOldArchive) {
    TempDir dir;
    // Random bytes hardly compress, so the archive is sure to outgrow the 100000-byte limit below.
    dir.Write("f/big.bin", qv::test::RandomBytes(300000, 12345));
    const std::string target = dir.Write("out/book.epub", "the old book");
    {
        FileSizeLimit limit(100000);
        EXPECT_THROW(qv::ZipFolder(target, dir.Path("f")), qv::Error);
    }
    EXPECT_EQ(qv::ReadWholeFile(target), "the old book");
    EXPECT_EQ(dir.List("out"), std::vector<std::string>{"book.epub"});

    // A write failing while workers compress the files ahead ends them too.
    for (int i = 0; i < 30; ++i)
        dir.Write("f/page" + std::to_string(i) + ".jpg",
                  qv::test::RandomBytes(200000, static_cast<unsigned>(i)));
    for (unsigned threads : {1u, 4u}) {
        // The folder now holds about 6.3 MB that hardly shrinks, so the limit is hit with most of
        // the files still to be written.
        FileSizeLimit limit(1000000);
        EXPECT_THROW(qv::ZipFolder(target, dir.Path("f"), {}, nullptr, threads), qv::Error);
    }
    EXPECT_EQ(qv::ReadWholeFile(target), "the old book");
    EXPECT_EQ(dir.List("out"), std::vector<std::string>{"book.epub"});
    for (int i = 0; i < 30; ++i)
        fs::remove(dir.Path("f/page" + std::to_string(i) + ".jpg"));

    // A file that cannot be read fails the build rather than going missing from it.
    // The message names the entry and the book, not the folder packed, with controls escaped.
    fs::create_symlink(dir.Path("gone"), dir.Path("f/broken\x1b[2J"));
    // Caught by hand rather than with EXPECT_THROW so that the text can be compared. The name on
    // disk has a real escape byte; the message must show it as the four characters \x1b.
    try {
        qv::ZipFolder(target, dir.Path("f"));
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot pack \"broken\\x1b[2J\" into \"" + target +
                                             "\". No such file or directory");
    }
    EXPECT_EQ(qv::ReadWholeFile(target), "the old book");
    EXPECT_EQ(dir.List("out"), std::vector<std::string>{"book.epub"});
}

// Files are compressed on several threads at once, yet the archive is the same byte for byte for
// any number of them, and a file that cannot be read fails the build the same way.
TEST(ZipFolder, SameArchiveAndSameFailureForAnyNumberOfThreads) {
    TempDir dir;
    dir.Write("f/mimetype", "application/epub+zip");
    dir.Write("f/images/noise.jpg", qv::test::RandomBytes(700000, 777));
    dir.Write("f/empty.txt", "");
    for (int i = 0; i < 40; ++i)
        dir.Write(
            "f/text/ch" + std::to_string(i) + ".xhtml",
            std::string(static_cast<std::size_t>(100 + i * 997), static_cast<char>('a' + i % 26)));
    std::string first;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        qv::ZipFolder(dir.Path("out.epub"), dir.Path("f"), {}, nullptr, threads);
        const std::string bytes = qv::ReadWholeFile(dir.Path("out.epub"));
        // The single-threaded run comes first and sets the reference for the others.
        if (first.empty())
            first = bytes;
        EXPECT_EQ(bytes, first) << threads << " threads";
    }
    // 45 entries are mimetype, empty.txt, images/ with noise.jpg, and text/ with 40 chapters. This
    // also packs out.epub anew with the default thread count, and the comparisons with first below
    // cover that archive too.
    ASSERT_EQ(Names(Pack(dir.Path("out.epub"), dir.Path("f"))).size(), 45u);

    fs::create_symlink(dir.Path("gone"), dir.Path("f/text/broken"));
    for (unsigned threads : {1u, 4u}) {
        try {
            qv::ZipFolder(dir.Path("out.epub"), dir.Path("f"), {}, nullptr, threads);
            // Not fatal, so the other thread count is still tried.
            ADD_FAILURE() << "no error with " << threads << " threads";
        } catch (const qv::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot pack \"text/broken\" into \"" +
                                                 dir.Path("out.epub") +
                                                 "\". No such file or directory");
        }
        EXPECT_EQ(qv::ReadWholeFile(dir.Path("out.epub")), first);
    }
}

TEST(ZipFolder, MissingTargetFolderIsAFileCreateError) {
    TempDir dir;
    dir.Write("f/a.txt", "a");
    const std::string target = dir.Path("nofolder/book.epub");
    try {
        qv::ZipFolder(target, dir.Path("f"));
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        // A target that cannot be created gets a different message from a source that cannot be
        // read: it names only the archive, not an entry.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + target + "\". No such file or directory");
    }
}

// Unpacked files keep the stored times and read-only bits, so packing them again gives the
// same header fields.
TEST(ZipFolder, UnpackAndPackAgainKeepsTimesAndAttributes) {
    TempDir dir;
    dir.Write("f/a.txt", "a");
    dir.Write("f/s/b.txt", "b");
    ::chmod(dir.Path("f/s/b.txt").c_str(), 0444);
    // Even seconds, because the two-second steps of the ZIP time field would round an odd one
    // down.
    qv::test::SetMtime(dir.Path("f/a.txt"), qv::test::LocalTime(2010, 5, 6, 7, 8, 10));
    qv::test::SetMtime(dir.Path("f/s/b.txt"), qv::test::LocalTime(2011, 5, 6, 7, 8, 12));
    const RawArchive first = Pack(dir.Path("1.zip"), dir.Path("f"));
    qv::UnzipToFolder(dir.Path("1.zip"), dir.Path("g"));
    const RawArchive second = Pack(dir.Path("2.zip"), dir.Path("g"));
    // Folders are left out, as the test sets no time for them.
    auto fields = [](const RawArchive& a) {
        std::map<std::string, std::vector<std::uint32_t>> m;
        for (const RawRecord& r : a.records)
            if (r.name.back() != '/')
                m[r.name] = {r.time, r.date, r.externalAttrs, r.crc, r.size};
        return m;
    };
    EXPECT_EQ(fields(first), fields(second));
    // Index 2 is externalAttrs. The comparison above would also pass if both archives lacked the
    // read-only bit, so its value, 32 + 1, is checked by itself.
    EXPECT_EQ(fields(second).at("s/b.txt")[2], 33u);
}

TEST(ZipFolder, ReportsProgressUpToTheTotalSize) {
    TempDir dir;
    dir.Write("f/a", std::string(150000, 'a'));
    dir.Write("f/b/c", "cc");
    std::uint64_t lastDone = 0, lastTotal = 0;
    int calls = 0;
    // Progress counts bytes of the source files, not of the compressed output: 150000 + 2 =
    // 150002, though the run of one letter packs to far less. Equal values in a row are allowed, a
    // drop is not.
    qv::ZipFolder(dir.Path("o.zip"), dir.Path("f"), [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
        ++calls;
    });
    EXPECT_GE(calls, 3);
    EXPECT_EQ(lastDone, 150002u);
    EXPECT_EQ(lastTotal, 150002u);
}

// A stop asked for while packing ends the build between entries: the older book stays, and no
// temporary file is left.
TEST(ZipFolder, StopBetweenEntriesLeavesTheOlderBook) {
    TempDir dir;
    dir.Write("f/a.txt", std::string(200000, 'a'));
    dir.Write("f/b.txt", "b");
    const std::string target = dir.Write("out/book.epub", "the old book");
    EXPECT_THROW(qv::ZipFolder(target, dir.Path("f"),
                               [](std::uint64_t done, std::uint64_t) {
                                   // The first report above zero comes while packing is under way,
                                   // so the stop is seen before the build completes.
                                   if (done > 0)
                                       qv::RequestStop();
                               }),
                 qv::Stopped);
    // The request belongs to the process, not to one call; left set, it would stop the pack below
    // as well.
    qv::ClearStopRequest();
    EXPECT_EQ(qv::ReadWholeFile(target), "the old book");
    EXPECT_EQ(dir.List("out"), std::vector<std::string>{"book.epub"});
    EXPECT_NO_THROW(qv::ZipFolder(target, dir.Path("f")));
    // Shows that the target could be replaced all along, so the old content found above was kept
    // because of the stop.
    EXPECT_NE(qv::ReadWholeFile(target), "the old book");
}
