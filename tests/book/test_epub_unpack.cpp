// UnzipToFolder: damaged and hostile archives, and what unpacking keeps of each entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "book/EpubArchive.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "support/TempDir.h"
#include "support/TestCases.h"
#include "support/ZipBytes.h"
#include "support/ZipTestSupport.h"

namespace fs = std::filesystem;
using qv::test::RawEntry;
using qv::test::TempDir;
using Tree = std::map<std::string, std::string>;

namespace {

// The intact entry that many archives below hold beside a faulty one: "good.txt" arriving with its
// four bytes shows that one refused entry does not keep the others from being unpacked. The filter
// of the second test picks out this same name, so renaming it means changing the filter and the
// expected trees too.
const RawEntry kGood{.name = "good.txt", .data = "good"};

// An archive whose end record claims `count` entries.
std::string WithEntryCount(std::string zip, std::uint32_t count) {
    // The end record is the last thing in the archive, so the search runs from the back; a search
    // from the front could stop at the same four bytes inside an entry's data.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    std::string field;
    qv::test::Le16(field, count);
    // A ZIP end record holds the count twice, at offset 8 for this disk and at offset 10 for the
    // whole archive. Both are replaced, so the two agree and only the claim itself is wrong. Each
    // field has 16 bits, which 60000 still fits.
    zip.replace(end + 8, 2, field);
    zip.replace(end + 10, 2, field);
    return zip;
}

// Two directory records for one local header: the "zip bomb" that repeats one entry's data.
std::string SharedLocalHeader() {
    // Only the name differs. Both directory records give offset 0, so "copy.txt" and "good.txt"
    // lead to the same local header and the same data.
    RawEntry copy = kGood;
    copy.name = "copy.txt";
    const std::string local = qv::test::LocalRecord(kGood);
    const std::string dir = qv::test::CentralRecord(kGood, 0) + qv::test::CentralRecord(copy, 0);
    // The directory starts right after the local records, so their total size is also the
    // directory's offset in the end record.
    return local + dir +
           qv::test::EndRecord(2, static_cast<std::uint32_t>(dir.size()),
                               static_cast<std::uint32_t>(local.size()));
}

// An entry whose stored data holds the next entry's local header ("quoted" overlap).
std::string QuotedLocalHeader() {
    // The outer entry is stored, not deflated, so that the inner local header stands in the
    // archive byte for byte, at a place the directory can point to.
    const RawEntry inner{.name = "inner.txt", .data = std::string(5000, 'i')};
    const RawEntry outer{.name = "outer", .data = qv::test::LocalRecord(inner), .method = 0};
    const std::string local = qv::test::LocalRecord(outer);
    // The outer entry's data starts after the 30 fixed bytes of its local header and its name: 30
    // + 5 for "outer" gives 35, and the inner local header lies exactly there.
    const std::string dir =
        qv::test::CentralRecord(outer, 0) +
        qv::test::CentralRecord(inner, static_cast<std::uint32_t>(30 + outer.name.size()));
    return local + dir +
           qv::test::EndRecord(2, static_cast<std::uint32_t>(dir.size()),
                               static_cast<std::uint32_t>(local.size()));
}

// A directory record that points past the end of the entries.
std::string LocalHeaderPastTheEnd() {
    const std::string local = qv::test::LocalRecord(kGood);
    // The whole archive is far shorter than 5000 bytes, so no local header can be at this offset,
    // though the directory and the end record are themselves in order.
    const std::string dir = qv::test::CentralRecord(kGood, 5000);
    return local + dir +
           qv::test::EndRecord(1, static_cast<std::uint32_t>(dir.size()),
                               static_cast<std::uint32_t>(local.size()));
}

// One archive with what unpacking it must give. The bytes come from a function, not a string,
// because one case builds names from the test folder's path, which exists only once the test runs.
// Both tests that use these cases run every one of them, so a new case has to hold for both.
struct BadCase {
    // Not only shown on failure: the tests look for a label that starts with "absolute" to choose
    // the check that builds its paths from the test folder.
    const char* label;
    // The archive's bytes; gets the test folder (ending with "/") for names that must not leave it.
    std::function<std::string(const std::string& root)> archive;
    // "<archive>" stands for the archive's path and is filled in by the test. A text that ends
    // with "from " is compared as a beginning only.
    std::string error;  // the whole message; "" for none
    // False where the archive is refused as a whole, before DestDir is made; the tree is then not
    // looked at.
    bool destCreated;
    // A folder is a key ending with "/" and an empty value; a file is its path with its contents.
    Tree tree;  // everything below DestDir afterwards
    // The entries whose data is at fault: left in the archive, they are never read, so unpacking
    // finds no fault (packing copies them as they are).
    std::set<std::string> faultyData = {};
};

// The faults follow this text in the archive's order, joined by "; ", each as the entry's name and
// a reason in brackets.
const std::string kSomeNotUnpacked = "Some entries of \"<archive>\" could not be unpacked: ";

// The cases come in two kinds. First, archives whose structure is at fault: nothing is unpacked
// and no DestDir is made. Then, archives with single odd entries: these are refused, skipped or
// given another name, and the remaining entries are still unpacked.
std::vector<BadCase> BadCases() {
    using R = RawEntry;
    // The case below captures this text by value, because its function is called after BadCases
    // has returned and this local is gone.
    const std::string bigText(100000, 'b');
    return {
        {"not an archive at all",
         [](auto&) { return std::string("plain text, not an archive"); },
         "\"<archive>\" is not an EPUB/ZIP file",
         false,
         {}},
        {"empty file",
         [](auto&) { return std::string(); },
         "\"<archive>\" is not an EPUB/ZIP file",
         false,
         {}},
        {"truncated archive",
         [bigText](auto&) {
             // Half of the file still begins with a local header but has lost the end record, so
             // it is reported as incomplete and not, like the plain text above, as no archive at
             // all.
             std::string zip = qv::test::BuildZip({kGood, R{.name = "big", .data = bigText}});
             return zip.substr(0, zip.size() / 2);
         },
         "Incomplete Zip File",
         false,
         {}},
        {"directory past the end",
         [](auto&) { return qv::test::EndRecord(1, 46, 1000); },
         "Not a valid zip file!",
         false,
         {}},
        {"more entries than the file can hold",
         [](auto&) { return WithEntryCount(qv::test::BuildZip({kGood}), 60000); },
         "Not a valid zip file!",
         false,
         {}},
        {"overlapping entries: one local header twice",
         [](auto&) { return SharedLocalHeader(); },
         "Not a valid zip file!",
         false,
         {}},
        {"overlapping entries: local header inside data",
         [](auto&) { return QuotedLocalHeader(); },
         "Not a valid zip file!",
         false,
         {}},
        {"local header offset past the entries",
         [](auto&) { return LocalHeaderPastTheEnd(); },
         "Not a valid zip file!",
         false,
         {}},
        {"CRC mismatch, control characters in the name escaped",
         [](auto&) {
             // The CRC-32 of "x" is not 7, which shows only once the data is read. The name holds
             // an escape character and a carriage return: the message must show them as \x1b and
             // \x0d, while faultyData names the entry with its raw bytes.
             return qv::test::BuildZip(
                 {R{.name = "bad\x1b[2J\r.txt", .data = "x", .crc = 7}, kGood});
         },
         kSomeNotUnpacked + "bad\\x1b[2J\\x0d.txt (CRC error)",
         true,
         {{"good.txt", "good"}},
         {"bad\x1b[2J\r.txt"}},
        {"unknown method",
         [](auto&) {
             // The method is known without reading any data, so faultyData stays empty: the entry
             // is refused even when it may stay in the archive.
             return qv::test::BuildZip({kGood, R{.name = "odd.txt", .data = "x", .method = 99}});
         },
         kSomeNotUnpacked + "odd.txt (Unknown Compression Method)",
         true,
         {{"good.txt", "good"}}},
        {"encrypted entry: its folder is made, not its file",
         [](auto&) {
             // Bit 0 of the flags marks an entry as encrypted. The flag alone decides here, as the
             // data is written like that of any other entry.
             return qv::test::BuildZip(
                 {R{.name = "sec/locked.txt", .data = "x", .flags = 1}, kGood});
         },
         kSomeNotUnpacked + "sec/locked.txt (encrypted)",
         true,
         {{"good.txt", "good"}, {"sec/", ""}}},
        {"more or fewer bytes than declared",
         [](auto&) {
             // Five bytes declared as 3 are too many, and five stored bytes declared as 9 are too
             // few. Neither file may be left behind in part, so the tree holds "good.txt" alone.
             return qv::test::BuildZip(
                 {R{.name = "more.txt", .data = "12345", .size = 3},
                  R{.name = "less.txt", .data = "12345", .method = 0, .size = 9}, kGood});
         },
         kSomeNotUnpacked + "more.txt (more data than its declared size); less.txt (less data than "
                            "its declared size)",
         true,
         {{"good.txt", "good"}},
         {"more.txt", "less.txt"}},
        {"a file where a later entry needs a folder",
         [](auto&) {
             // The order of entries decides: "a" is already a file when "a/b.txt" needs a folder
             // of that name. The result has to follow this order with four threads as well.
             return qv::test::BuildZip(
                 {R{.name = "a", .data = "file"}, R{.name = "a/b.txt", .data = "b"}, kGood});
         },
         kSomeNotUnpacked + "a/b.txt (Not a directory)",
         true,
         {{"a", "file"}, {"good.txt", "good"}}},
        {"a folder where a later file goes",
         [](auto&) {
             // The same two names the other way round: "a/" was made for "a/b.txt", so now the
             // file "a" is the one refused. The earlier entry wins in both cases.
             return qv::test::BuildZip(
                 {R{.name = "a/b.txt", .data = "b"}, R{.name = "a", .data = "file"}, kGood});
         },
         kSomeNotUnpacked + "a (Is a directory)",
         true,
         {{"a/", ""}, {"a/b.txt", "b"}, {"good.txt", "good"}}},
        {"names that climb out are skipped",
         [](auto&) {
             // The second name goes down one folder and up two, so it ends outside. The third uses
             // a backslash, which must count as a separator; otherwise it would become a file with
             // an odd name in DestDir. Skipping is no error, so the message is empty.
             return qv::test::BuildZip({R{.name = "../evil.txt", .data = "x"},
                                        R{.name = "a/../../evil2.txt", .data = "x"},
                                        R{.name = "..\\evil3.txt", .data = "x"}, kGood});
         },
         "",
         true,
         {{"good.txt", "good"}}},
        {"absolute names and drive letters land inside",
         [](const std::string& root) {
             // The leading "/" or the drive letter is dropped and the rest is kept, so
             // "D:\dir\x.txt" becomes "dir/x.txt". The absolute name points into the test folder,
             // where the tests can see whether a file was wrongly written to "outside".
             return qv::test::BuildZip({R{.name = root + "outside/abs.txt", .data = "abs"},
                                        R{.name = "C:/win.txt", .data = "win"},
                                        R{.name = "D:\\dir\\x.txt", .data = "x"}});
         },
         "",
         true,
         {}},  // tree checked below, as it holds the test folder's own path
        {"symbolic link entry becomes a plain file",
         [](auto&) {
             // A high byte of 3 in madeBy means Unix, where the upper 16 bits of the attributes
             // are the file mode; 0120777 is that of a symbolic link. What would be the link's
             // target must end up as the plain file's contents.
             return qv::test::BuildZip({R{.name = "link",
                                          .data = "../../../etc/passwd",
                                          .method = 0,
                                          .madeBy = 0x0314,
                                          .externalAttrs = 0120777u << 16}});
         },
         "",
         true,
         {{"link", "../../../etc/passwd"}}},
        {"an entry that would expand past 100 MiB at more than 200:1 is stopped unwritten",
         [](auto&) {
             // 101 << 20 is 105906176 bytes, just over 100 MiB, and zlib shrinks zeros roughly a
             // thousand to one, so both the size and the ratio named in the label are passed.
             return qv::test::BuildZip(
                 {R{.name = "zeros.bin", .data = std::string(101 << 20, '\0')}, kGood});
         },
         kSomeNotUnpacked + "zeros.bin (it would expand from ",
         true,
         {{"good.txt", "good"}},
         {"zeros.bin"}},
        {"GBK names without the UTF-8 flag",
         [](auto&) {
             // The name is in two-byte GBK characters and flags is left unset, so unpacking has to
             // convert it: the folder's four bytes become six in UTF-8, and the file's two become
             // three.
             return qv::test::BuildZip({R{.name = "\xD6\xD0\xCE\xC4/\xC3\xFB.txt", .data = "n"}});
         },
         "",
         true,
         {{"\xE4\xB8\xAD\xE6\x96\x87/", ""}, {"\xE4\xB8\xAD\xE6\x96\x87/\xE5\x90\x8D.txt", "n"}}},
    };
}

// Each case with each number of threads.
std::vector<std::pair<BadCase, unsigned>> WithThreads(const std::vector<BadCase>& cases,
                                                      std::initializer_list<unsigned> threads) {
    // The pairs hold copies of the cases. The tests pass a temporary vector in the head of a
    // range-for, so references into it could dangle once the loop runs.
    std::vector<std::pair<BadCase, unsigned>> all;
    for (const BadCase& c : cases) {
        for (unsigned t : threads)
            all.emplace_back(c, t);
    }
    return all;
}

}  // namespace

// Files are written on several threads at once or on one: either way gives the same result.
TEST(UnzipToFolder, BadInputGivesTheStatedResultAndNothingOutsideDestDir) {
    for (const auto& [c, threads] : WithThreads(BadCases(), {1u, 4u})) {
        SCOPED_TRACE(testing::Message() << c.label << ", " << threads << " threads");
        // A new folder for each pass, so that files written by the run on one thread cannot hide
        // what the run on four threads fails to write.
        TempDir dir;
        const std::string archive = dir.Write("in.zip", c.archive(dir.Root()));
        // The "/" at the end is needed below, where a name is simply appended to dest.
        const std::string dest = dir.Path("dest/");
        // Stays empty when nothing is thrown, which is just what a case without an error expects,
        // so one comparison serves both outcomes.
        std::string error;
        try {
            qv::UnzipToFolder(archive, dest, {}, qv::kDefaultMaxUnpackedSize, threads);
        } catch (const qv::Error& e) {
            error = e.what();
        }
        std::string expected = c.error;
        // 9 is the length of "<archive>". Messages without it, such as "Not a valid zip file!",
        // are compared as they are.
        if (auto at = expected.find("<archive>"); at != std::string::npos)
            expected.replace(at, 9, archive);
        // This is the case of "zeros.bin": the sizes that follow depend on how far the zeros were
        // compressed.
        if (expected.ends_with("from "))
            EXPECT_TRUE(error.starts_with(expected)) << error;
        else
            EXPECT_EQ(error, expected);
        // Nothing beside the archive and DestDir, and no temporary file left anywhere.
        const std::vector<std::string> top = c.destCreated
                                                 ? std::vector<std::string>{"dest", "in.zip"}
                                                 : std::vector<std::string>{"in.zip"};
        EXPECT_EQ(dir.List(), top);
        if (!c.destCreated)
            continue;
        Tree tree = qv::test::ReadTree(dest);
        if (std::string(c.label).starts_with("absolute")) {
            // The path without its leading "/": with a root of "/tmp/t/" the file is expected at
            // "tmp/t/outside/abs.txt" below DestDir.
            const std::string inner = dir.Root().substr(1);
            // Looking up a missing name in the map gives an empty string, so a file that was not
            // written fails the comparison here.
            EXPECT_EQ(tree[inner + "outside/abs.txt"], "abs");
            EXPECT_EQ(tree["win.txt"], "win");
            EXPECT_EQ(tree["dir/x.txt"], "x");
            EXPECT_FALSE(fs::exists(dir.Path("outside")));
            continue;
        }
        EXPECT_EQ(tree, c.tree);
        // Contents alone do not tell a file from a link, so the type of the entry itself is
        // checked as well.
        if (tree.count("link")) {
            EXPECT_TRUE(S_ISREG(qv::test::Lstat(dest + "link").st_mode));
        }
    }
}

// The same archives with every file entry but "good.txt" allowed to stay in the archive: each is
// refused as before, but for faults in data that is never read; what stays is recorded, not
// written, and nothing lands outside DestDir. Where a file stands in a folder's place, everything
// is unpacked, as before.
TEST(UnzipToFolder, BadInputWithEntriesLeftInTheArchive) {
    // True lets an entry stay in the archive, false has it written to DestDir.
    const qv::UnpackFilter allButGood = [](const std::string& target) {
        return target != "good.txt";
    };
    for (const auto& [c, threads] : WithThreads(BadCases(), {1u, 4u})) {
        SCOPED_TRACE(testing::Message() << c.label << ", " << threads << " threads");
        TempDir dir;
        const std::string archive = dir.Write("in.zip", c.archive(dir.Root()));
        const std::string dest = dir.Path("dest/");
        std::string error;
        // Declared outside the try block: if unpacking throws, nothing is assigned and the record
        // stays empty.
        qv::UnpackResult result;
        try {
            result = qv::UnzipToFolder(archive, dest, {}, qv::kDefaultMaxUnpackedSize, threads,
                                       allButGood);
        } catch (const qv::Error& e) {
            error = e.what();
        }
        // A case with faultyData must succeed here, as its fault shows only when the entry is read
        // further down. That includes "zeros.bin", so the messages left can be compared whole.
        std::string expected = c.faultyData.empty() ? c.error : "";
        if (auto at = expected.find("<archive>"); at != std::string::npos)
            expected.replace(at, 9, archive);
        EXPECT_EQ(error, expected);
        const std::vector<std::string> top = c.destCreated
                                                 ? std::vector<std::string>{"dest", "in.zip"}
                                                 : std::vector<std::string>{"in.zip"};
        EXPECT_EQ(dir.List(), top);
        if (!c.destCreated)
            continue;
        Tree expectedTree = c.tree;
        // The faulty entries are missing from the case's tree, since plain unpacking refuses them,
        // so they are put here first; the loop below adds the files that would have unpacked well.
        std::set<std::string> expectedLeft = c.faultyData;
        if (std::string(c.label).starts_with("absolute")) {
            expectedTree.clear();
            // The record names entries by where they would have been written, not by their names
            // in the archive: "C:/win.txt" is listed as "win.txt".
            expectedLeft = {dir.Root().substr(1) + "outside/abs.txt", "win.txt", "dir/x.txt"};
            EXPECT_FALSE(fs::exists(dir.Path("outside")));
        } else if (error.empty()) {
            // Moves every file but "good.txt" from the expected tree to the names expected in the
            // record, and keeps the folders. For the symbolic link case the tree ends up empty and
            // "link" is expected in the record. erase returns the next element, so the iterator is
            // advanced only where nothing was erased.
            for (auto it = expectedTree.begin(); it != expectedTree.end();) {
                if (it->first != "good.txt" && !it->first.ends_with("/")) {
                    expectedLeft.insert(it->first);
                    it = expectedTree.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::set<std::string> left;
        for (const auto& [name, entry] : result.record.inArchive)
            left.insert(name);
        if (error.empty()) {
            // Folders of the entries left are made, as the walk of packing meets them there.
            Tree tree = qv::test::ReadTree(dest);
            // Folders are taken out on both sides, so only files are compared. The "absolute" case
            // needs this: its expected tree was cleared, though folders for its entries may stand
            // in DestDir.
            std::erase_if(tree, [](const auto& e) { return e.first.ends_with("/"); });
            std::erase_if(expectedTree, [](const auto& e) { return e.first.ends_with("/"); });
            EXPECT_EQ(tree, expectedTree);
            EXPECT_EQ(left, expectedLeft);
            // Read where they lie, the entries give what unpacking writes, and data at fault is
            // refused there with unpacking's message naming the entry.
            const qv::ArchivedEntryReader reader(result.record);
            std::string prefix = kSomeNotUnpacked;
            prefix.replace(prefix.find("<archive>"), 9, archive);
            for (const std::string& name : left) {
                SCOPED_TRACE(name);
                std::string read, readError;
                try {
                    read = reader.Read(name);
                } catch (const qv::Error& e) {
                    readError = e.what();
                }
                if (c.faultyData.contains(name)) {
                    // The case's message names this entry among others, or its reason's start.
                    ASSERT_EQ(readError.rfind(prefix, 0), 0u) << readError;
                    // Each text is cut by the length of its own beginning, as readError holds the
                    // real path and the case still holds "<archive>". For "more.txt" the part left
                    // is found inside the case's list of two faults. For "zeros.bin" the case's
                    // text stops at "from ", so there the part read must start with it.
                    const std::string part = readError.substr(prefix.size());
                    const std::string parts = c.error.substr(kSomeNotUnpacked.size());
                    EXPECT_TRUE(parts.find(part) != std::string::npos || part.starts_with(parts))
                        << readError;
                } else {
                    EXPECT_EQ(readError, "");
                    // The names of the "absolute" case are not in its tree; for them it is only
                    // checked that reading gives no error.
                    if (c.tree.contains(name)) {
                        EXPECT_EQ(read, c.tree.at(name));
                    }
                }
            }
        } else {
            // The cases that still fail either hold no other file that could have stayed behind or
            // are unpacked in full, so the case's tree applies unchanged, folders included.
            EXPECT_EQ(qv::test::ReadTree(dest), c.tree);
        }
    }
}

TEST(UnzipToFolder, MissingArchiveIsAFileOpenErrorAndCreatesNothing) {
    TempDir dir;
    const std::string archive = dir.Path("none.epub");
    // The second path exists but is a folder, and must give the same kind of message. Only its
    // start is compared here; the system's reason is checked below for ENOENT.
    for (const std::string& path : {archive, dir.Root()}) {
        try {
            qv::UnzipToFolder(path, dir.Path("dest"));
            ADD_FAILURE() << "no error";
        } catch (const qv::Error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot open file \"" + path + "\". "))
                << e.what();
        }
    }
    EXPECT_EQ(qv::FileOpenErrorText(archive, ENOENT),
              "Cannot open file \"" + archive + "\". No such file or directory");
    // Covers both attempts: a DestDir made before the archive was opened would show up here.
    EXPECT_TRUE(dir.List().empty());
}

TEST(UnzipToFolder, DestDirThatCannotBeAFolderFails) {
    TempDir dir;
    const std::string archive = dir.Write("in.zip", qv::test::BuildZip({kGood}));
    dir.Write("file", "not a folder");
    // Three ways to fail: the path is a file, the path leads through a file, and the path is
    // empty. The message must quote each one as it was given, with its final "/" if it has one.
    for (const std::string& dest : {dir.Path("file"), dir.Path("file/sub/"), std::string()}) {
        try {
            qv::UnzipToFolder(archive, dest);
            ADD_FAILURE() << "no error for " << dest;
        } catch (const qv::Error& e) {
            EXPECT_TRUE(
                std::string(e.what()).starts_with("Cannot create folder \"" + dest + "\". "))
                << e.what();
        }
    }
    // The failed attempts must neither replace the file that stood in the way nor add anything
    // beside it.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"file", "in.zip"}));
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("file")), "not a folder");
}

TEST(UnzipToFolder, EmptyArchiveMakesDestDirWithItsParents) {
    TempDir dir;
    const std::string archive = dir.Write("e.zip", qv::test::EndRecord(0, 0, 0));
    // 22 bytes is the fixed size of a ZIP end record, so this archive holds nothing else: no
    // entries and no directory.
    ASSERT_EQ(fs::file_size(archive), 22u);
    // None of the three folders exists yet, and the path has no "/" at its end; both must be
    // accepted.
    EXPECT_NO_THROW(qv::UnzipToFolder(archive, dir.Path("a/b/c")));
    EXPECT_TRUE(fs::is_directory(dir.Path("a/b/c")));
    EXPECT_TRUE(qv::test::ReadTree(dir.Path("a/b/c")).empty());
}

TEST(UnzipToFolder, FoldersAreMadeWithoutFolderEntries) {
    TempDir dir;
    const std::string archive =
        dir.Write("in.zip", qv::test::BuildZip({{.name = "x/y/z.txt", .data = "z"},
                                                {.name = "empty/", .data = "", .method = 0},
                                                {.name = "x/w.txt", .data = "w"}}));
    qv::UnzipToFolder(archive, dir.Path("dest/"));
    // "x/" and "x/y/" come from the file names alone, while "empty/" has an entry of its own.
    EXPECT_EQ(
        qv::test::ReadTree(dir.Path("dest")),
        (Tree{{"empty/", ""}, {"x/", ""}, {"x/y/", ""}, {"x/y/z.txt", "z"}, {"x/w.txt", "w"}}));
}

TEST(UnzipToFolder, KeepsTimesAndTheReadOnlyBit) {
    TempDir dir;
    // DOS time keeps hours, minutes and units of two seconds, so 10 stands for 20 seconds; the
    // date counts years from 1980, so 42 is 2022. The format names no time zone, which is why the
    // check below takes it as local time.
    const std::uint16_t time = (13 << 11) | (45 << 5) | 10, date = (42 << 9) | (7 << 5) | 9;
    // In DOS attributes bit 0 means read-only, so 0x21 has it and 0x20 does not. The "unix"
    // entries carry their mode in the upper 16 bits instead: 0100444 lets nobody write, 0100644
    // lets the owner.
    const std::string archive = dir.Write(
        "in.zip",
        qv::test::BuildZip({
            {.name = "dos-ro",
             .data = "a",
             .externalAttrs = 0x21,
             .dosTime = time,
             .dosDate = date},
            {.name = "dos-rw", .data = "b", .externalAttrs = 0x20},
            {.name = "unix-ro", .data = "c", .madeBy = 0x031E, .externalAttrs = 0100444u << 16},
            {.name = "unix-rw", .data = "d", .madeBy = 0x031E, .externalAttrs = 0100644u << 16},
        }));
    const std::string dest = dir.Path("dest/");
    qv::UnzipToFolder(archive, dest);
    EXPECT_EQ(qv::test::Lstat(dest + "dos-ro").st_mtime,
              qv::test::LocalTime(2022, 7, 9, 13, 45, 20));
    auto ownerWrite = [&](const char* name) {
        return (qv::test::Lstat(dest + name).st_mode & S_IWUSR) != 0;
    };
    EXPECT_FALSE(ownerWrite("dos-ro"));
    EXPECT_TRUE(ownerWrite("dos-rw"));
    EXPECT_FALSE(ownerWrite("unix-ro"));
    EXPECT_TRUE(ownerWrite("unix-rw"));
    // 0222 covers the write bits of owner, group and others: a read-only entry must have none of
    // them.
    EXPECT_EQ(qv::test::Lstat(dest + "unix-ro").st_mode & 0222, 0u);
}

TEST(UnzipToFolder, ReplacesFilesButNotReadOnlyOnesOrFolders) {
    TempDir dir;
    const std::string archive =
        dir.Write("in.zip", qv::test::BuildZip({{.name = "plain.txt", .data = "new"},
                                                {.name = "locked.txt", .data = "new"},
                                                {.name = "folder", .data = "new"},
                                                {.name = "f", .data = "file"},
                                                {.name = "f/under.txt", .data = "cannot be"}}));
    dir.Write("dest/plain.txt", "old");
    // Made read-only on the next line. On Linux a rename over such a file needs only a writable
    // folder, so the refusal expected below cannot be left to a rename.
    dir.Write("dest/locked.txt", "old");
    ::chmod(dir.Path("dest/locked.txt").c_str(), 0444);
    // A folder with something in it, standing where the archive has a file. Neither the folder nor
    // what it holds may be removed to make room.
    fs::create_directories(dir.Path("dest/folder/keep"));
    try {
        qv::UnzipToFolder(archive, dir.Path("dest"));
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        const std::string msg = e.what();
        // Entries are named as the archive names them; the work folder's path is not shown.
        EXPECT_EQ(msg, "Some entries of \"" + archive +
                           "\" could not be unpacked: locked.txt (Permission denied); folder (Is a "
                           "directory); f/under.txt (Not a directory)");
    }
    // "f" comes after two refused entries in the archive and is still written, so a fault does not
    // end the unpacking.
    EXPECT_EQ(qv::test::ReadTree(dir.Path("dest")), (Tree{{"plain.txt", "new"},
                                                          {"locked.txt", "old"},
                                                          {"folder/", ""},
                                                          {"folder/keep/", ""},
                                                          {"f", "file"}}));
}

TEST(UnzipToFolder, NeverWritesThroughALinkInDestDir) {
    TempDir dir;
    fs::create_directories(dir.Path("outside"));
    fs::create_directories(dir.Path("dest"));
    // If this link were followed, "sub/x.txt" would be written as "outside/x.txt", beside DestDir.
    fs::create_directory_symlink(dir.Path("outside"), dir.Path("dest/sub"));
    const std::string archive =
        dir.Write("in.zip", qv::test::BuildZip({{.name = "sub/x.txt", .data = "x"}, kGood}));
    EXPECT_THROW(qv::UnzipToFolder(archive, dir.Path("dest")), qv::Error);
    EXPECT_TRUE(dir.List("outside").empty());
    // Only the entry behind the link is refused; the one after it is still unpacked.
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("dest/good.txt")), "good");
}

TEST(UnzipToFolder, ReportsProgressUpToTheTotalSize) {
    TempDir dir;
    const std::string archive =
        dir.Write("in.zip", qv::test::BuildZip({{.name = "a", .data = std::string(200000, 'a')},
                                                {.name = "b/", .data = "", .method = 0},
                                                {.name = "b/c", .data = "ccc"}}));
    // The callback appends to this without a lock, so it relies on being called by one thread at a
    // time.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    qv::UnzipToFolder(archive, dir.Path("dest"), [&](std::uint64_t done, std::uint64_t total) {
        calls.emplace_back(done, total);
    });
    // Also ends the test before calls.back() is used on an empty list.
    ASSERT_GE(calls.size(), 3u);
    // The total is 200000 + 3 bytes; the folder adds nothing. The last call must report all of it
    // as done.
    EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{200003}, std::uint64_t{200003}));
    // Pairs are ordered by their first value first, so this checks that the bytes done never go
    // down.
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
}

// Declared totals: refused before anything is written when they pass the limit or the free space.
TEST(UnzipToFolder, DeclaredTotalPastTheLimitOrTheFreeSpaceIsRefusedUnwritten) {
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        std::uint64_t limit;
        std::string error;  // "" for none; "<free>" stands for the free-space figure
    };
    // 600 and 400 bytes make exactly the limit of 1000, which is still allowed, and the folder
    // adds nothing. One more byte makes 1001 and is refused.
    const RawEntry sixHundred{.name = "a/six", .data = std::string(600, 'a')};
    const RawEntry fourHundred{.name = "four", .data = std::string(400, 'b')};
    const RawEntry folder{.name = "a/", .data = "", .method = 0};
    // The two Zip64 cases hold one byte of data per entry and claim far more, so only the declared
    // sizes can refuse them. Twice 2^63 would wrap to 0 in 64 bits and pass every check; the sum
    // must stop at 18446744073709551615 instead. That is not more than a limit of UINT64_MAX, so
    // the case gets as far as the check of the free space.
    const std::vector<Case> cases = {
        {"at the limit", {sixHundred, folder, fourHundred}, 1000, ""},
        {"one byte past the limit",
         {sixHundred, fourHundred, RawEntry{.name = "one", .data = "1"}},
         1000,
         "its entries declare 1001 bytes in all, more than the limit of 1000 bytes"},
        {"default limit against a Zip64 claim",
         {RawEntry{.name = "huge", .data = "x", .size64 = 1ull << 40}},
         qv::kDefaultMaxUnpackedSize,
         "its entries declare 1.0 TiB (1099511627776 bytes) in all, more than the limit of "
         "16.0 GiB (17179869184 bytes)"},
        {"claims adding up past 2^64 against the free space",
         {RawEntry{.name = "x", .data = "x", .size64 = 1ull << 63},
          RawEntry{.name = "y", .data = "y", .size64 = 1ull << 63}},
         UINT64_MAX,
         "its entries declare 16.0 EiB (18446744073709551615 bytes) in all, more than the <free> "
         "free where it is unpacked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string archive = dir.Write("in.zip", qv::test::BuildZip(c.entries));
        // The parent "new" does not exist either, so the listing at the end of the loop shows
        // whether any folder was made before the refusal.
        const std::string error = qv::test::ErrorOf(
            [&] { qv::UnzipToFolder(archive, dir.Path("new/dest/"), {}, c.limit); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            continue;
        }
        std::string expected = "Cannot unpack \"" + archive + "\": " + c.error;
        // The free space moves while other programs write: its figure is only checked for form.
        if (const auto at = expected.find("<free>"); at != std::string::npos) {
            EXPECT_TRUE(error.starts_with(expected.substr(0, at))) << error;
            EXPECT_TRUE(error.ends_with(expected.substr(at + 6))) << error;
            // The figure must end with an exact count in brackets, in the form of "16.0 GiB
            // (17179869184 bytes)". Small sizes are shown without brackets, as in "1000 bytes", so
            // this expects a disk with more room than that.
            EXPECT_NE(error.find(" bytes) free where"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, expected);
        }
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.zip"});
    }
}

// Entries left out on purpose are named, printable, in a warning; the opening itself succeeds.
TEST(UnzipToFolder, EntriesLeftOutAreNamedInAWarning) {
    TempDir dir;
    // The length 8 keeps the part after the NUL, where the literal alone would end. "./good.txt"
    // means the same file as "good.txt" and so comes second, while a folder listed twice is no
    // conflict. The last name holds a control character in UTF-8 but is a valid name, so it is
    // unpacked unchanged.
    const std::string archive =
        dir.Write("in.zip", qv::test::BuildZip({
                                kGood,
                                {.name = "../evil.txt", .data = "x"},
                                {.name = std::string("nul\0.txt", 8), .data = "x"},
                                {.name = "a/../../\x1b[31mred\x7f.txt", .data = "x"},
                                {.name = "d/", .data = "", .method = 0},
                                {.name = "d/", .data = "", .method = 0},
                                {.name = "./good.txt", .data = "second"},
                                {.name = "c1-\xC2\x9B.txt", .data = "c1"},
                            }));
    qv::UnpackResult result;
    ASSERT_NO_THROW(result = qv::UnzipToFolder(archive, dir.Path("dest/")));
    // In the archive's order, with control characters written as \x and two hex digits. The second
    // "d/" must not appear.
    const std::vector<std::string> leftOut = {
        "../evil.txt (its path climbs out of the book with \"..\")",
        "nul\\x00.txt (its name holds a NUL)",
        "a/../../\\x1b[31mred\\x7f.txt (its path climbs out of the book with \"..\")",
        "./good.txt (a later entry of a name already unpacked)",
    };
    EXPECT_EQ(result.leftOut, leftOut);
    std::string warning = "Some entries of \"" + archive + "\" were left out: ";
    for (std::size_t i = 0; i < leftOut.size(); ++i)
        warning += (i ? "; " : "") + leftOut[i];
    EXPECT_EQ(result.warning, warning);
    // "good.txt" keeps the contents of the first entry, and the name that climbs out has not even
    // left its folder "a" behind.
    EXPECT_EQ(qv::test::ReadTree(dir.Path("dest")),
              (Tree{{"good.txt", "good"}, {"d/", ""}, {"c1-\xC2\x9B.txt", "c1"}}));

    // With nothing left out the warning must be empty, not a beginning without names.
    const std::string clean = dir.Write("clean.zip", qv::test::BuildZip({kGood}));
    EXPECT_EQ(qv::UnzipToFolder(clean, dir.Path("clean/")).warning, "");
}
