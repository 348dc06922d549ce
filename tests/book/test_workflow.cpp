#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>

#include "book/BookWorkflow.h"
#include "book/EpubArchive.h"
#include "book/PackageDocument.h"
#include "book/Stylesheet.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/Folders.h"
#include "support/EpubFixture.h"
#include "support/TempDir.h"
#include "support/TestCases.h"
#include "support/ZipBytes.h"

namespace fs = std::filesystem;
using qv::test::ErrorOf;
using qv::test::TempDir;

TEST(WorkDirForCaption, NamesAWorkFolderDirectlyUnderTmp) {
    struct Case {
        std::string caption;
        std::string expected;  // "" when refused
    } cases[] = {
        {"novel.epub", "/t/tmp/novel/"},
        {"my.book.epub", "/t/tmp/my.book/"},
        {"noextension", "/t/tmp/noextension/"},
        {"NOVEL.EPUB", "/t/tmp/NOVEL/"},
        {".epub", ""},
        {"..epub", ""},
        {"...epub", ""},
        {"../x.epub", ""},
        {"a/b.epub", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        if (c.expected.empty()) {
            EXPECT_NE(ErrorOf([&] { qv::WorkDirForCaption("/t/tmp/", c.caption); }), "");
        } else {
            EXPECT_EQ(qv::WorkDirForCaption("/t/tmp/", c.caption), c.expected);
        }
    }
}

TEST(OpenBook, ReadsTheBookAndDiscardsAnOlderWorkFolder) {
    TempDir dir;
    const std::string epub =
        qv::test::MakeSimpleBook(dir, "b.epub", "Title", "Author", "images/c.jpg");
    const std::string work = dir.Path("tmp/b/");
    dir.Write("tmp/b/stale.txt", "left from an earlier opening");

    qv::OpenedBook opened = qv::OpenBook(epub, work);

    EXPECT_EQ(opened.Files.WorkDir, work);
    EXPECT_EQ(opened.Files.OpfPath, work + "OPS/content.opf");
    EXPECT_EQ(opened.Files.CssPath, work + "OPS/style.css");
    EXPECT_EQ(opened.Book.GetTitle(), "Title");
    EXPECT_EQ(opened.Book.GetAuthor(), "Author");
    EXPECT_EQ(opened.Book.GetCoverPath(), work + "OPS/images/c.jpg");
    EXPECT_EQ(opened.Book.GetFontPath(), "res:///media/fonts/A.ttf");
    EXPECT_EQ(opened.Book.GetCssPath(), work + "OPS/style.css");
    EXPECT_FALSE(fs::exists(work + "stale.txt"));
}

TEST(OpenBook, FailuresAreReportedWithTheUsersMessage) {
    TempDir dir;
    const std::string noOpf = qv::test::MakeEpub(
        dir, "noopf.epub", {{"mimetype", "application/epub+zip"}, {"a.css", "x"}});
    const std::string noCss = qv::test::MakeEpub(
        dir, "nocss.epub",
        {{"mimetype", "application/epub+zip"}, {"c.opf", qv::test::SimpleOpf("T", "A")}});
    const std::string notZip = dir.Write("notzip.epub", "this is no archive at all");

    EXPECT_EQ(ErrorOf([&] { qv::OpenBook(dir.Path("missing.epub"), dir.Path("tmp/m/")); }),
              "Cannot open file \"" + dir.Path("missing.epub") + "\". No such file or directory");
    EXPECT_EQ(ErrorOf([&] { qv::OpenBook(notZip, dir.Path("tmp/n/")); }),
              "\"" + notZip + "\" is not an EPUB/ZIP file");
    EXPECT_EQ(
        ErrorOf([&] { qv::OpenBook(noOpf, dir.Path("tmp/o/")); }),
        "The book \"" + noOpf + "\" has no package document (.opf file), so it cannot be opened");
    // A book without a stylesheet opens, with no font path.
    const qv::OpenedBook opened = qv::OpenBook(noCss, dir.Path("tmp/c/"));
    EXPECT_EQ(opened.Files.CssPath, "");
    EXPECT_EQ(opened.Book.GetCssPath(), "");
    EXPECT_EQ(opened.Book.GetFontPath(), "");
    EXPECT_EQ(opened.Book.GetTitle(), "T");
}

namespace {

std::string Container(const std::string& fullPath) {
    return "<?xml version=\"1.0\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
           "<rootfiles><rootfile full-path=\"" +
           fullPath +
           "\" media-type=\"application/oebps-package+xml\"/>"
           "<rootfile full-path=\"z/second.opf\" media-type=\"application/oebps-package+xml\"/>"
           "</rootfiles></container>";
}

struct ChoiceCase {
    const char* what;
    std::map<std::string, std::string> files;  // besides mimetype, a/first.opf and z/second.opf
    std::string opf;                           // relative to the work folder
    std::string css;
    std::string fontPath;
};

const std::string kFontFaceCss = "@font-face { src: url(\"f.ttf\") format(\"truetype\"); }";

const ChoiceCase kChoiceCases[] = {
    {"the container's first rootfile, though another .opf comes first",
     {{"META-INF/container.xml", Container("m/content.opf")}, {"m/content.opf", ""}},
     "m/content.opf",
     "",
     ""},
    {"a rootfile that does not exist gives the first .opf",
     {{"META-INF/container.xml", Container("m/gone.opf")}},
     "a/first.opf",
     "",
     ""},
    {"a rootfile outside the book gives the first .opf",
     {{"META-INF/container.xml", Container("../a/first.opf")}},
     "a/first.opf",
     "",
     ""},
    {"a rootfile that is a folder gives the first .opf",
     {{"META-INF/container.xml", Container("m")}, {"m/x.txt", ""}},
     "a/first.opf",
     "",
     ""},
    {"a container that is not XML gives the first .opf",
     {{"META-INF/container.xml", "<container><rootfiles>"}},
     "a/first.opf",
     "",
     ""},
    {"without a container the first .opf in byte order", {}, "a/first.opf", "", ""},
    {"the first stylesheet when none holds a reference",
     {{"s/b.css", "p{}"}, {"s/a.css", "body{}"}},
     "a/first.opf",
     "s/a.css",
     ""},
    {"the first stylesheet holding a reference, url(...) format(...) included",
     {{"s/a.css", "body{}"}, {"s/b.css", kFontFaceCss}, {"s/c.css", "@font-face{src:url(c.ttf);}"}},
     "a/first.opf",
     "s/b.css",
     "f.ttf"},
    {"a reference in @font-face goes before an earlier picture reference",
     {{"s/a.css", "body{background:url(bg.png);}"}, {"s/b.css", kFontFaceCss}},
     "a/first.opf",
     "s/b.css",
     "f.ttf"},
    {"a picture reference goes before a stylesheet without any",
     {{"s/a.css", "body{}"}, {"s/b.css", "body{background:url(bg.png);}"}},
     "a/first.opf",
     "s/b.css",
     "bg.png"},
};

class DocumentChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DocumentChoice, PicksThePackageDocumentAndStylesheet) {
    const ChoiceCase& c = GetParam();
    TempDir dir;
    std::map<std::string, std::string> files = c.files;
    files["mimetype"] = "application/epub+zip";
    const std::string opf = qv::test::SimpleOpf("T", "A");
    files["a/first.opf"] = opf;
    files["z/second.opf"] = opf;
    for (auto& [path, bytes] : files) {
        if (path.ends_with(".opf") && bytes.empty())
            bytes = opf;
    }
    const std::string epub = qv::test::MakeEpub(dir, "b.epub", files);
    const std::string work = dir.Path("tmp/b/");

    const qv::OpenedBook opened = qv::OpenBook(epub, work);

    EXPECT_EQ(opened.Files.OpfPath, work + c.opf);
    EXPECT_EQ(opened.Files.CssPath, c.css.empty() ? "" : work + c.css);
    EXPECT_EQ(opened.Book.GetCssPath(), opened.Files.CssPath);
    EXPECT_EQ(opened.Book.GetFontPath(), c.fontPath);
}

INSTANTIATE_TEST_SUITE_P(OpenBook, DocumentChoice, ::testing::ValuesIn(kChoiceCases),
                         qv::test::CaseName());

}  // namespace

namespace {

// Every file and folder below root with its bytes ("/" for a folder), for comparing trees.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(e.path(), root).string();
        tree[relative] = e.is_directory() ? "/" : qv::ReadWholeFile(e.path().string());
    }
    return tree;
}

struct FailedOpenCase {
    const char* what;
    std::map<std::string, std::string> files;  // the damaged book; empty: not an archive
    bool stopDuringUnpack = false;             // the progress report throws, as an interrupt
};

const FailedOpenCase kFailedOpenCases[] = {
    {"not an archive", {}},
    {"no package document", {{"mimetype", "application/epub+zip"}, {"OPS/style.css", "p{}"}}},
    {"malformed package document",
     {{"mimetype", "application/epub+zip"}, {"OPS/content.opf", "<package><metadata>"}}},
    {"stopped while unpacking",
     {{"mimetype", "application/epub+zip"},
      {"OPS/content.opf", qv::test::SimpleOpf("B", "B")},
      {"OPS/style.css", qv::test::kSimpleCss}},
     true},
};

class FailedOpen : public ::testing::TestWithParam<FailedOpenCase> {};

}  // namespace

// Book A is open in tmp/b/ with an edit written; a damaged book of the same name fails to open.
// The work folder stays byte for byte as it was, and nothing else is left in tmp/.
TEST_P(FailedOpen, LeavesTheOpenBooksWorkFolderUntouched) {
    const FailedOpenCase& c = GetParam();
    TempDir dir;
    const std::string work = dir.Path("tmp/b/");
    qv::OpenedBook a = qv::OpenBook(qv::test::MakeSimpleBook(dir, "b.epub", "Book A"), work);
    qv::WriteBookEdits(a.Files, a.Book, {"Edited A", "An Author", a.Book.GetFontPath()});
    const auto before = Snapshot(work);

    fs::create_directories(dir.Path("other"));
    const std::string damaged = c.files.empty() ? dir.Write("other/b.epub", "no archive at all")
                                                : qv::test::MakeEpub(dir, "other/b.epub", c.files);
    const qv::ProgressFn stop = [](std::uint64_t, std::uint64_t) { throw qv::Error("Stopped"); };
    EXPECT_NE(ErrorOf([&] { qv::OpenBook(damaged, work, c.stopDuringUnpack ? stop : nullptr); }),
              "");

    EXPECT_EQ(Snapshot(work), before);
    EXPECT_EQ(dir.List("tmp"), std::vector<std::string>{"b"});
    EXPECT_EQ(qv::PackageDocument(a.Files.OpfPath).GetTitle(), "Edited A");
}

INSTANTIATE_TEST_SUITE_P(OpenBook, FailedOpen, ::testing::ValuesIn(kFailedOpenCases),
                         qv::test::CaseName());

TEST(OpenBook, ASuccessfulOpeningReplacesTheWorkFolderWhole) {
    TempDir dir;
    const std::string work = dir.Path("tmp/b/");
    qv::OpenBook(qv::test::MakeSimpleBook(dir, "b.epub", "Book A"), work);
    dir.Write("tmp/b/OPS/left.txt", "from book A");
    fs::create_directories(dir.Path("other"));
    const std::string other = qv::test::MakeSimpleBook(dir, "other/b.epub", "Book B");

    const qv::OpenedBook b = qv::OpenBook(other, work);

    EXPECT_EQ(b.Book.GetTitle(), "Book B");
    EXPECT_EQ(b.Files.OpfPath, work + "OPS/content.opf");
    EXPECT_EQ(qv::PackageDocument(b.Files.OpfPath).GetTitle(), "Book B");
    EXPECT_FALSE(fs::exists(work + "OPS/left.txt"));
    EXPECT_EQ(dir.List("tmp"), std::vector<std::string>{"b"});
}

class OpenedBookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        epub = qv::test::MakeSimpleBook(dir, "b.epub");
        opened = qv::OpenBook(epub, dir.Path("tmp/b/"));
    }
    TempDir dir;
    std::string epub;
    qv::OpenedBook opened;
};

TEST_F(OpenedBookTest, EditsReachTheDocumentsAndTheRecord) {
    qv::BookEdits edits{"a title", "An Author ", "res:///x.ttf"};
    qv::WriteBookEdits(opened.Files, opened.Book, edits);

    EXPECT_EQ(opened.Book.GetTitle(), "a title");
    EXPECT_EQ(opened.Book.GetAuthor(), "An Author ");
    EXPECT_EQ(opened.Book.GetFontPath(), "res:///x.ttf");
    qv::PackageDocument opf(opened.Files.OpfPath);
    EXPECT_EQ(opf.GetTitle(), "a title");
    EXPECT_EQ(opf.GetCreator(), "An Author");  // reading drops the surrounding blanks
    EXPECT_EQ(qv::Stylesheet(opened.Files.CssPath).GetFontPath(), "res:///x.ttf");
}

TEST_F(OpenedBookTest, UnchangedEditsWriteNothing) {
    const std::string before = qv::ReadWholeFile(opened.Files.OpfPath);
    const std::string cssBefore = qv::ReadWholeFile(opened.Files.CssPath);
    qv::WriteBookEdits(
        opened.Files, opened.Book,
        {opened.Book.GetTitle(), opened.Book.GetAuthor(), opened.Book.GetFontPath()});
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.OpfPath), before);
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath), cssBefore);
}

TEST_F(OpenedBookTest, FailedWriteKeepsTheRecordsOldValue) {
    qv::BookInfo before = opened.Book;
    fs::remove_all(opened.Files.WorkDir);
    EXPECT_NE(ErrorOf([&] {
                  qv::WriteBookEdits(opened.Files, opened.Book,
                                     {"New", before.GetAuthor(), before.GetFontPath()});
              }),
              "");
    EXPECT_EQ(opened.Book, before);
}

TEST_F(OpenedBookTest, StylesheetFailureAfterATitleKeepsTheTitle) {
    fs::remove(opened.Files.CssPath);
    EXPECT_NE(ErrorOf([&] {
                  qv::WriteBookEdits(opened.Files, opened.Book, {"New", "X", "res:///y.ttf"});
              }),
              "");
    EXPECT_EQ(opened.Book.GetTitle(), "New");
    EXPECT_EQ(opened.Book.GetAuthor(), "X");
    EXPECT_EQ(opened.Book.GetFontPath(), "res:///media/fonts/A.ttf");
}

// A font path for a stylesheet without a reference would be built into nothing: it is refused,
// after the title before it was written, and the stylesheet stays as it was.
TEST_F(OpenedBookTest, FontPathWithoutAReferenceIsRefused) {
    const std::string plain = "p { margin: 0; background: none; }\n";
    qv::WriteFileAtomic(opened.Files.CssPath, plain);
    opened.Book = qv::ReadBook(opened.Files);
    ASSERT_EQ(opened.Book.GetFontPath(), "");

    EXPECT_EQ(
        ErrorOf([&] {
            qv::WriteBookEdits(opened.Files, opened.Book, {"New", "An Author", "res:///f.ttf"});
        }),
        "The stylesheet \"OPS/style.css\" holds no url(...); font reference, so the font "
        "path cannot be set");
    EXPECT_EQ(opened.Book.GetTitle(), "New");
    EXPECT_EQ(opened.Book.GetFontPath(), "");
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath), plain);
}

TEST_F(OpenedBookTest, StylesheetIsReplacedWhole) {
    const std::string css = dir.Write("new.css", "body { color: red; }\n");
    qv::ReplaceStylesheet(opened.Files, css);
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath), "body { color: red; }\n");

    const std::string kept = qv::ReadWholeFile(opened.Files.CssPath);
    EXPECT_NE(ErrorOf([&] { qv::ReplaceStylesheet(opened.Files, dir.Path("gone.css")); }), "");
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath), kept);
}

TEST_F(OpenedBookTest, MissingCoverImageChangesNothing) {
    const std::string opfBefore = qv::ReadWholeFile(opened.Files.OpfPath);
    qv::BookInfo bookBefore = opened.Book;
    EXPECT_NE(ErrorOf([&] { qv::ReplaceCover(opened.Files, opened.Book, dir.Path("gone.jpg")); }),
              "");
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.OpfPath), opfBefore);
    EXPECT_EQ(opened.Book, bookBefore);
}

TEST_F(OpenedBookTest, BuildRefusesBadNamesAndAVanishedWorkFolder) {
    const std::string out = dir.Path("output/");
    for (std::string name : {"", ".", "..", "../b.epub", "x/b.epub"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(ErrorOf([&] { qv::PackBook(opened.Files, out, name); }), "");
    }
    EXPECT_FALSE(fs::exists(dir.Path("b.epub.tmp")));

    const std::string older = dir.Write("output/b.epub", "an older build");
    fs::remove_all(opened.Files.WorkDir);
    EXPECT_NE(ErrorOf([&] { qv::PackBook(opened.Files, out, "b.epub"); }), "");
    EXPECT_EQ(qv::ReadWholeFile(older), "an older build");
}

// A file where the output folder, or one of its folders, should be: the reason given is that it
// is not a folder, whichever way the folder was named.
TEST_F(OpenedBookTest, BuildIntoAFileSaysItIsNotAFolder) {
    dir.Write("plain", "a file");
    for (const std::string& out : {dir.Path("plain/"), dir.Path("plain/sub/")}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(ErrorOf([&] { qv::PackBook(opened.Files, out, "b.epub"); }),
                  "Cannot create file \"" + out + "b.epub\". Not a directory");
    }
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("plain")), "a file");
}

TEST_F(OpenedBookTest, BuildCreatesTheOutputFolderAndPacksTheEdits) {
    qv::WriteBookEdits(opened.Files, opened.Book, {"Built", "Someone", "res:///b.ttf"});
    const std::string built = qv::PackBook(opened.Files, dir.Path("out/put/"), "b.epub");
    EXPECT_EQ(built, dir.Path("out/put/b.epub"));

    qv::OpenedBook again = qv::OpenBook(built, dir.Path("tmp/again/"));
    EXPECT_EQ(again.Book.GetTitle(), "Built");
    EXPECT_EQ(again.Book.GetAuthor(), "Someone");
    EXPECT_EQ(again.Book.GetFontPath(), "res:///b.ttf");
}

// A book whose work folder lost files since it was opened would be built cut down, over a good
// older build: the build is refused, names what is missing, and the older book stays.
struct LostFiles {
    const char* what;
    std::function<void(const qv::OpenedBook&)> change;
    const char* missing;  // an entry the message names; "" when the build goes ahead
};

class BuildFromWorkFolder : public ::testing::TestWithParam<LostFiles> {};

TEST_P(BuildFromWorkFolder, IsRefusedWhenFilesWereLost) {
    TempDir dir;
    const std::string opf =
        "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
        "version=\"2.0\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>T</dc:title></metadata>\n<manifest>\n"
        "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n"
        "<item id=\"p\" href=\"text/page%201.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
        "<item id=\"gone\" href=\"never-there.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
        "<item id=\"web\" href=\"http://example.com/x.css\" media-type=\"text/css\"/>\n"
        "</manifest>\n</package>\n";
    const std::string epub =
        qv::test::MakeEpub(dir, "b.epub",
                           {{"mimetype", "application/epub+zip"},
                            {"META-INF/container.xml", qv::test::kContainerXml},
                            {"OPS/content.opf", opf},
                            {"OPS/style.css", qv::test::kSimpleCss},
                            {"OPS/text/page 1.xhtml", "<html/>"}});
    qv::OpenedBook opened = qv::OpenBook(epub, dir.Path("tmp/b/"));
    const std::string older = dir.Write("output/b.epub", "an older build");

    GetParam().change(opened);
    const std::string error =
        ErrorOf([&] { qv::PackBook(opened.Files, dir.Path("output/"), "b.epub"); });

    if (std::string(GetParam().missing).empty()) {
        EXPECT_EQ(error, "");
        EXPECT_NE(qv::ReadWholeFile(older), "an older build");
        return;
    }
    EXPECT_NE(error.find(std::string("\"") + GetParam().missing + "\""), std::string::npos)
        << error;
    EXPECT_EQ(qv::ReadWholeFile(older), "an older build");
}

void RemoveEverythingIn(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        fs::remove_all(e.path());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFromWorkFolder,
    ::testing::Values(
        LostFiles{"nothing lost", [](const qv::OpenedBook&) {}, ""},
        LostFiles{
            "a page removed",
            [](const qv::OpenedBook& b) { fs::remove(b.Files.WorkDir + "OPS/text/page 1.xhtml"); },
            "OPS/text/page 1.xhtml"},
        LostFiles{"a folder of pages removed",
                  [](const qv::OpenedBook& b) { fs::remove_all(b.Files.WorkDir + "OPS/text"); },
                  "OPS/text/page 1.xhtml"},
        LostFiles{
            "a file outside the manifest removed",
            [](const qv::OpenedBook& b) { fs::remove(b.Files.WorkDir + "META-INF/container.xml"); },
            "META-INF/container.xml"},
        LostFiles{"the package document turned into a folder",
                  [](const qv::OpenedBook& b) {
                      fs::remove(b.Files.OpfPath);
                      fs::create_directories(b.Files.OpfPath + "/inside");
                  },
                  "OPS/content.opf"},
        LostFiles{"a stylesheet turned into a folder",
                  [](const qv::OpenedBook& b) {
                      fs::remove(b.Files.CssPath);
                      fs::create_directory(b.Files.CssPath);
                  },
                  "OPS/style.css"},
        LostFiles{"the work folder emptied",
                  [](const qv::OpenedBook& b) { RemoveEverythingIn(b.Files.WorkDir); }, "mimetype"},
        LostFiles{"a picture added by an edit removed again",
                  [](const qv::OpenedBook& b) {
                      qv::BookInfo book = b.Book;
                      qv::SetCoverPicture(b.Files, book, "\xFF\xD8\xFF\xE0 a jpeg");
                      fs::remove(b.Files.WorkDir + "OPS/images/cover.jpg");
                  },
                  "OPS/images/cover.jpg"},
        LostFiles{"a file the user added and removed again",
                  [](const qv::OpenedBook& b) {
                      qv::WriteFileAtomic(b.Files.WorkDir + "OPS/extra.txt", "x");
                      fs::remove(b.Files.WorkDir + "OPS/extra.txt");
                  },
                  ""}),
    qv::test::CaseName());

// Unchanged entries are copied from the book they were unpacked from: a book written to in place
// meanwhile would give an archive of mixed bytes under the old CRCs, so the build fails.
TEST_F(OpenedBookTest, BuildFailsWhenTheSourceBookIsRewrittenMeanwhile) {
    TempDir other;
    const std::string replacement = qv::test::MakeSimpleBook(other, "x.epub", "Other", "Else");
    const std::string older = dir.Write("output/b.epub", "an older build");
    bool rewritten = false;
    const std::string error = ErrorOf([&] {
        qv::PackBook(opened.Files, dir.Path("output/"), "b.epub",
                     [&](std::uint64_t, std::uint64_t) {
                         if (std::exchange(rewritten, true))
                             return;
                         // Rewritten where it lies, as an editor or a copy over it does.
                         std::ofstream(epub, std::ios::binary | std::ios::trunc)
                             << qv::ReadWholeFile(replacement);
                     });
    });
    ASSERT_TRUE(rewritten);
    EXPECT_NE(error.find("changed by another program"), std::string::npos) << error;
    EXPECT_NE(error.find(epub), std::string::npos) << error;
    EXPECT_EQ(qv::ReadWholeFile(older), "an older build");
}

// A stored entry's copied bytes are checked against its CRC on the way.
TEST(BuildCopyingEntries, AStoredEntryWhoseBytesDoNotMatchItsCrcFailsTheBuild) {
    TempDir dir;
    // Noise does not compress: the entry is stored.
    const std::string epub = qv::test::MakeEpub(
        dir, "b.epub",
        {{"mimetype", "application/epub+zip"}, {"noise.bin", qv::test::RandomBytes(4096, 7)}});
    const qv::UnpackResult unpacked = qv::UnzipToFolder(epub, dir.Path("work/"));
    qv::UnpackRecord record = unpacked.record;
    ASSERT_EQ(record.entries.at("noise.bin").method, 0);
    EXPECT_EQ(
        ErrorOf([&] { qv::ZipFolder(dir.Path("good.epub"), dir.Path("work/"), {}, &record); }), "");
    record.entries.at("noise.bin").crc32 ^= 1;
    EXPECT_NE(ErrorOf([&] { qv::ZipFolder(dir.Path("bad.epub"), dir.Path("work/"), {}, &record); }),
              "");
    EXPECT_FALSE(fs::exists(dir.Path("bad.epub")));
}

// A private work folder that vanished is not made again behind its owner's back.
TEST(OpenBook, IntoAParentThatMustExistFailsWhenItIsGone) {
    TempDir dir;
    const std::string epub = qv::test::MakeSimpleBook(dir, "b.epub");
    EXPECT_NE(ErrorOf([&] {
                  qv::OpenBook(epub, dir.Path("gone/b/"), {}, qv::kDefaultMaxUnpackedSize, nullptr,
                               qv::ParentFolder::MustExist);
              }),
              "");
    EXPECT_FALSE(fs::exists(dir.Path("gone")));
    EXPECT_NO_THROW(qv::OpenBook(epub, dir.Path("made/b/")));
}

// A book without a stylesheet: title, author and cover are edited as usual; a font path and a
// new stylesheet are refused with a message naming the book, and nothing is written for them.
TEST(BookWithoutStylesheet, EditsEverythingButTheFontPath) {
    TempDir dir;
    const std::string epub =
        qv::test::MakeEpub(dir, "plain.epub",
                           {{"mimetype", "application/epub+zip"},
                            {"META-INF/container.xml", qv::test::kContainerXml},
                            {"OPS/content.opf", qv::test::SimpleOpf("T", "A")}});
    qv::OpenedBook opened = qv::OpenBook(epub, dir.Path("tmp/plain/"));

    qv::WriteBookEdits(opened.Files, opened.Book, {"New", "Someone", ""});
    qv::ReplaceCover(opened.Files, opened.Book, dir.Write("c.jpg", "\xFF\xD8\xFF"));
    EXPECT_EQ(qv::PackageDocument(opened.Files.OpfPath).GetTitle(), "New");
    EXPECT_EQ(qv::PackageDocument(opened.Files.OpfPath).GetCreator(), "Someone");

    const qv::BookInfo before = opened.Book;
    EXPECT_EQ(ErrorOf([&] {
                  qv::WriteBookEdits(opened.Files, opened.Book, {"New", "Someone", "res:///f.ttf"});
              }),
              "The book \"plain\" has no stylesheet (.css file), so the font path cannot be set");
    EXPECT_EQ(opened.Book, before);
    const std::string css = dir.Write("new.css", "@font-face{src:url(f.ttf);}");
    EXPECT_EQ(ErrorOf([&] { qv::ReplaceStylesheet(opened.Files, css); }),
              "The book \"plain\" has no stylesheet (.css file), so the stylesheet \"" + css +
                  "\" was not added to it");
    EXPECT_TRUE(qv::SearchFiles(opened.Files.WorkDir, ".css").empty());

    const std::string built = qv::PackBook(opened.Files, dir.Path("out/"), "plain.epub");
    const qv::OpenedBook again = qv::OpenBook(built, dir.Path("tmp/again/"));
    EXPECT_EQ(again.Book.GetTitle(), "New");
    EXPECT_EQ(again.Book.GetAuthor(), "Someone");
    EXPECT_EQ(again.Book.GetCoverPath(), dir.Path("tmp/again/OPS/images/cover.jpg"));
    EXPECT_EQ(again.Book.GetCssPath(), "");
}

namespace {

struct CoverCase {
    const char* what;
    std::string href;  // the cover item's href, relative to OPS/
    bool shown;        // whether the cover is taken and read
};

const CoverCase kCoverCases[] = {
    {"a picture of the book", "images/c.jpg", true},
    {"a path through .. that stays inside", "images/../images/c.jpg", true},
    {"a link to a picture of the book", "images/inside.jpg", true},
    {"a device outside the book", "../../../../../../../../../../dev/zero", false},
    {"a file beside the work folder", "../../outside.jpg", false},
    {"a link to a file outside", "images/outside.jpg", false},
    {"a pipe", "images/pipe.jpg", false},
    {"a folder", "images", false},
    {"a missing file", "images/gone.jpg", false},
    {"a file over the size limit", "images/big.jpg", false},
};

class CoverPicture : public ::testing::TestWithParam<CoverCase> {};

}  // namespace

// Only a regular file inside the book, of bounded size, is taken as the cover and read; anything
// else is no cover, and the book still opens.
TEST_P(CoverPicture, OnlyAPictureFileInsideTheBookIsRead) {
    const CoverCase& c = GetParam();
    TempDir dir;
    const std::string epub =
        qv::test::MakeEpub(dir, "b.epub",
                           {{"mimetype", "application/epub+zip"},
                            {"META-INF/container.xml", qv::test::kContainerXml},
                            {"OPS/content.opf", qv::test::SimpleOpf("T", "A", c.href)},
                            {"OPS/images/c.jpg", "\xFF\xD8\xFF picture"},
                            {"OPS/style.css", qv::test::kSimpleCss}});
    const std::string work = dir.Path("tmp/b/");
    qv::OpenedBook opened = qv::OpenBook(epub, work);
    // What an archive cannot hold is made in the work folder, and the book is read again.
    dir.Write("tmp/outside.jpg", "\xFF\xD8\xFF outside");
    fs::create_symlink(dir.Path("tmp/outside.jpg"), work + "OPS/images/outside.jpg");
    fs::create_symlink("c.jpg", work + "OPS/images/inside.jpg");
    ASSERT_EQ(::mkfifo((work + "OPS/images/pipe.jpg").c_str(), 0600), 0);
    fs::resize_file(dir.Write("tmp/b/OPS/images/big.jpg", ""), qv::kMaxCoverBytes + 1);

    const qv::BookInfo book = qv::ReadBook(opened.Files);
    const auto bytes = qv::ReadCoverPicture(opened.Files, work + "OPS/" + c.href);

    if (c.shown) {
        EXPECT_EQ(book.GetCoverPath(), work + "OPS/" + c.href);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, "\xFF\xD8\xFF picture");
    } else {
        EXPECT_EQ(book.GetCoverPath(), "");
        EXPECT_FALSE(bytes);
    }
    EXPECT_EQ(book.GetTitle(), "T");
}

INSTANTIATE_TEST_SUITE_P(ReadBook, CoverPicture, ::testing::ValuesIn(kCoverCases),
                         qv::test::CaseName());

// The cover goes beside the package document, wherever that lies, so its href names it.
TEST(ReplaceCover, CopiesTheImageBesideThePackageDocument) {
    for (std::string opfDir : {"OPS/", "EPUB/", ""}) {
        SCOPED_TRACE(opfDir);
        TempDir dir;
        const std::string epub =
            qv::test::MakeEpub(dir, "b.epub",
                               {{"mimetype", "application/epub+zip"},
                                {opfDir + "content.opf", qv::test::SimpleOpf("T", "A")},
                                {opfDir + "style.css", qv::test::kSimpleCss}});
        qv::OpenedBook opened = qv::OpenBook(epub, dir.Path("tmp/b/"));
        const std::string image = dir.Write("new.JPG", "\xFF\xD8\xFF new cover bytes");

        qv::ReplaceCover(opened.Files, opened.Book, image);

        const std::string expected = dir.Path("tmp/b/") + opfDir + "images/cover.jpg";
        EXPECT_EQ(opened.Book.GetCoverPath(), expected);
        EXPECT_EQ(qv::ReadWholeFile(expected), "\xFF\xD8\xFF new cover bytes");
        EXPECT_EQ(qv::PackageDocument(opened.Files.OpfPath).GetCoverPath(), expected);
    }
}
