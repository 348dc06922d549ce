/*
 * Tests PackageDocument by writing a package document to a temporary folder, loading it, editing
 * it and comparing the saved file with the original after a short list of text replacements, so
 * that an unasked change anywhere shows. Setters save at once, while the title, author and cover
 * getters keep what loading read, so a test opens a second object to see its edit. Title and field
 * changes in EPUB 3 also write the current time, which helpers swap for a known text before
 * comparing. The table-driven suites hold one row per rule; the pandoc tests run external tools
 * through the shell.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "book/PackageDocument.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "support/TempDir.h"
#include "support/TestCases.h"
#include "support/TextBytes.h"

using qv::test::CaseName;
namespace fs = std::filesystem;
using qv::PackageDocument;
using qv::ReadWholeFile;
using qv::test::CrLf;
using qv::test::Edited;
using qv::test::ReplaceOnce;
using qv::test::TempDir;
using qv::test::Utf16;

namespace {

// A package document with the given metadata and manifest lines.
std::string Opf(const std::string& metadata, const std::string& manifest,
                const std::string& version = "2.0") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
           version +
           "\" unique-identifier=\"id\">\n"
           "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n" +
           metadata +
           "  </metadata>\n"
           "  <manifest>\n" +
           manifest +
           "  </manifest>\n"
           "</package>\n";
}

// The author has a role but no sort name. Setting another author in an EPUB 2 document therefore
// adds a file-as attribute, which the expected texts have to include.
const std::string kMetadata =
    "    <dc:title>Old Title</dc:title>\n"
    "    <dc:creator opf:role=\"aut\">Old Author</dc:creator>\n";
const std::string kManifest =
    "    <item id=\"text\" href=\"text.xhtml\" media-type=\"application/xhtml+xml\"/>\n";

// Runs a shell command with its output in log; returns its exit status.
int Shell(const std::string& command, const std::string& log) {
    // The parentheses make one group of the whole command chain, so the redirection catches the
    // output of each command and not just the last. log stands between single quotes and must not
    // contain one.
    const int status = std::system(("( " + command + " ) >'" + log + "' 2>&1").c_str());
    // std::system returns a wait status, from which the exit code must be taken. A shell ended by
    // a signal has no exit code; -1 keeps that case from looking like success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The document with its modification time, when it has one, written as "NOW": the time of a
// save cannot be told in advance.
std::string ModifiedAsNow(const std::string& saved) {
    const std::string meta = "\"dcterms:modified\">";
    const std::size_t at = saved.find(meta);
    // Without a time the text comes back as it is, so an edit that must not add a time is checked
    // by the same comparison.
    if (at == std::string::npos)
        return saved;
    const std::size_t from = at + meta.size();
    const std::size_t end = saved.find('<', from);
    // A UTC time to the second, such as 2001-01-01T00:00:00Z, has 20 characters. Checking the
    // length here matters because the time is gone from the text after the next line.
    EXPECT_EQ(end - from, 20u) << saved.substr(from, end - from);
    return saved.substr(0, from) + "NOW" + saved.substr(end);
}

}  // namespace

// ---- Saving changes the title element and the line ends, nothing else ----

struct SaveCase {
    const char* what;
    std::string original;  // LF line ends
    std::string from;      // the title element as read
    std::string to;        // the title element after SetTitle("New Title")
    int encoding;          // 0: UTF-8, 1: UTF-16 LE, 2: UTF-16 BE
};

// googletest finds this function through the namespace of its argument, so it has to stand beside
// the type. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.what;
}

class OpfSaveOnlyTitle : public testing::TestWithParam<SaveCase> {};

std::string Encode(const std::string& text, int encoding) {
    // Only 2 asks Utf16 for big-endian, so 1 gives little-endian; 0 passes the UTF-8 text through
    // untouched.
    return encoding == 0 ? text : Utf16(text, encoding == 2);
}

TEST_P(OpfSaveOnlyTitle, DiffersOnlyInTitle) {
    const SaveCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("OPS/content.opf", Encode(c.original, c.encoding));
    PackageDocument(path).SetTitle("New Title");
    // The replacement is made in UTF-8 and the result is encoded afterwards, so the expected file
    // has the encoding of the original. A save that turned UTF-16 into UTF-8 would fail here.
    EXPECT_EQ(ReadWholeFile(path), Encode(ReplaceOnce(c.original, c.from, c.to), c.encoding));
    EXPECT_EQ(PackageDocument(path).GetTitle(), "New Title");
    // A save must not leave a temporary file beside the document.
    EXPECT_EQ(dir.List("OPS"), std::vector<std::string>{"content.opf"});
}

// The title has an xml:lang attribute, which belongs to the old text and has to go with it. The
// author's sort name, the cover marker, the guide and the spaces before the closing slashes have
// to survive a title change.
const std::string kEpub2 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<package xmlns=\"http://www.idpf.org/2007/opf\" unique-identifier=\"BookId\" "
    "version=\"2.0\">\n"
    "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
    "    <dc:identifier id=\"BookId\" opf:scheme=\"UUID\">urn:uuid:1234</dc:identifier>\n"
    "    <dc:title xml:lang=\"en\">The Old Title</dc:title>\n"
    "    <dc:creator opf:role=\"aut\" opf:file-as=\"Doe, Jane\">Jane Doe</dc:creator>\n"
    "    <dc:contributor opf:role=\"edt\">Ed Itor</dc:contributor>\n"
    "    <dc:language>en</dc:language>\n"
    "    <meta name=\"cover\" content=\"cover-image\" />\n"
    "  </metadata>\n"
    "  <manifest>\n"
    "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\" />\n"
    "    <item id=\"cover-image\" href=\"Images/cover.jpeg\" media-type=\"image/jpeg\" />\n"
    "    <item id=\"ch1\" href=\"Text/ch1.xhtml\" media-type=\"application/xhtml+xml\" />\n"
    "  </manifest>\n"
    "  <spine toc=\"ncx\">\n"
    "    <itemref idref=\"ch1\" />\n"
    "  </spine>\n"
    "  <guide>\n"
    "    <reference type=\"cover\" title=\"Cover &amp; more\" href=\"Text/ch1.xhtml\" />\n"
    "  </guide>\n"
    "</package>\n";

// Collects markup that a parser and writer would tend to normalise: comments outside the root, a
// DOCTYPE with an entity holding a bare ampersand, processing instructions, single quotes, line
// breaks and spaces inside tags, an empty element in long form and CDATA. The opf prefix of the
// role attribute is not declared, and the document must load all the same.
const std::string kMarkupEverywhere =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<!-- made by hand -->\n"
    "<!DOCTYPE package PUBLIC \"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN\"\n"
    "  \"http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd\" [\n"
    "  <!ENTITY pub 'Pub & Co'>\n"
    "]>\n"
    "<?processing instruction?>\n"
    "<package xmlns='http://www.idpf.org/2007/opf'\n"
    "         unique-identifier='uid'\n"
    "         version='2.0'>\n"
    "  <metadata\n"
    "      xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
    "    <!-- the title follows -->\n"
    "    <dc:title\n"
    "      >Hand &amp; Made</dc:title >\n"
    "    <dc:publisher>&pub;</dc:publisher>\n"
    "    <?editor keep this?>\n"
    "    <dc:creator opf:role = 'aut'>Someone</dc:creator>\n"
    "    <x-empty></x-empty>\n"
    "  </metadata>\n"
    "  <manifest><item id='a' href='a.xhtml'\n"
    "      media-type='application/xhtml+xml'/><![CDATA[kept]]></manifest>\n"
    "</package>\n"
    "<!-- trailing -->\n";

// Dropping an attribute keeps the space before it, so a title tag that had only xml:lang ends in a
// space before its bracket, and the expected texts must show that. The UTF-16 rows reuse documents
// whose XML declaration says UTF-8, so the byte order mark has to win over the declaration. In the
// last row the second title goes with its line, while the doubled cover markers and items stay,
// because a title edit does not touch them.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpfSaveOnlyTitle,
    testing::Values(
        SaveCase{"EPUB 2 with opf role and file-as", kEpub2,
                 "<dc:title xml:lang=\"en\">The Old Title</dc:title>",
                 "<dc:title >New Title</dc:title>", 0},
        SaveCase{"doctype comments PIs single quotes breaks in tags", kMarkupEverywhere,
                 "<dc:title\n      >Hand &amp; Made</dc:title >",
                 "<dc:title\n      >New Title</dc:title >", 0},
        SaveCase{"UTF-16 LE with BOM", kEpub2, "<dc:title xml:lang=\"en\">The Old Title</dc:title>",
                 "<dc:title >New Title</dc:title>", 1},
        SaveCase{"UTF-16 BE with BOM", kMarkupEverywhere, "Hand &amp; Made", "New Title", 2},
        SaveCase{"duplicate cover markers and cover items stay, the second title goes",
                 Opf("    <dc:title>First</dc:title>\n"
                     "    <dc:title>Second</dc:title>\n"
                     "    <meta name=\"cover\" content=\"a\"/>\n"
                     "    <meta name=\"cover\" content=\"b\"/>\n",
                     "    <item id=\"coverImage\" href=\"1.jpg\"/>\n"
                     "    <item id=\"coverImage\" href=\"2.jpg\"/>\n"),
                 "<dc:title>First</dc:title>\n    <dc:title>Second</dc:title>",
                 "<dc:title>New Title</dc:title>", 0}),
    CaseName());

TEST(OpfSave, CrLfInputStaysCrLfAndUtf8MarkStays) {
    TempDir dir;
    const std::string path = dir.Write("content.opf", "\xEF\xBB\xBF" + CrLf(kEpub2));
    PackageDocument(path).SetTitle("New Title");
    // The expected text is edited with LF and converted as a whole, so a lone LF written near the
    // new title would show. The three bytes of the UTF-8 mark must stay in front.
    EXPECT_EQ(ReadWholeFile(path),
              "\xEF\xBB\xBF" +
                  CrLf(ReplaceOnce(kEpub2, "<dc:title xml:lang=\"en\">The Old Title</dc:title>",
                                   "<dc:title >New Title</dc:title>")));
}

// Makes a book with pandoc from markdown and unpacks it into dir/book/; returns the path of its
// package document.
std::string MakePandocBook(const TempDir& dir, const std::string& markdown,
                           const std::string& options = "") {
    dir.Write("src/book.md", markdown);
    const std::string log = dir.Path("pandoc.log");
    // pandoc runs inside the src folder, so file names in options, such as the cover picture, are
    // relative to it. The folder's path stands in single quotes, but the options go in as they
    // are.
    const std::string command = "cd '" + dir.Path("src") + "' && pandoc book.md " + options +
                                " -o book.epub && unzip -q book.epub -d '" + dir.Path("book") + "'";
    // A missing or failing tool throws with the tool's own output. The test then fails and is not
    // skipped, unlike a test that lacks a font.
    if (Shell(command, log) != 0)
        throw std::runtime_error("pandoc failed: " + ReadWholeFile(log));
    // Where pandoc places the package document inside the books it makes.
    return dir.Path("book/EPUB/content.opf");
}

// The "dcterms:modified" text of an EPUB 3 package document, "" when it has none.
std::string ModifiedOf(const std::string& opf) {
    // Matches the opening tag to the letter, so a meta with a further attribute or another order
    // of attributes counts as having no time.
    const std::string open = "<meta property=\"dcterms:modified\">";
    const std::size_t at = opf.find(open);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + open.size();
    return opf.substr(from, opf.find('<', from) - from);
}

// Expects the modification time of a package document saved now: UTC to the second, not before
// before, and returns the document with before's text in its place, so that the rest can be
// compared byte for byte.
std::string WithModifiedAs(const std::string& saved, const std::string& before) {
    const std::string modified = ModifiedOf(saved);
    EXPECT_EQ(modified.size(), 20u) << modified;
    EXPECT_EQ(modified.back(), 'Z') << modified;
    // The times have one fixed width and run from year to second, so comparing them as strings
    // compares them as times. Equal values are allowed, since the book may be made and saved
    // within the same second.
    EXPECT_GE(modified, before);
    // Catches a time that was copied from somewhere or left at a default: a save made now has to
    // be later than the start of 2025.
    EXPECT_GT(modified, "2025-");
    const std::string meta = "\"dcterms:modified\">";
    // The attribute name and the following bracket go into the search text so that the same digits
    // elsewhere in the document are not taken for the time.
    return ReplaceOnce(saved, meta + modified + "<", meta + before + "<");
}

const std::string kPandocPlain =
    "---\ntitle: My Book\nauthor: Jane Doe\nlang: en\n---\n\n# One\n\nHello.\n";

TEST(OpfPandoc, Epub3PackageDiffersOnlyInTitleAndLineEnds) {
    TempDir dir;
    const std::string path = MakePandocBook(dir, kPandocPlain);
    const std::string original = ReadWholeFile(path);
    // Guards the premise: only an EPUB 3 document gets a modification time, and the comparison
    // below expects to find one.
    ASSERT_NE(original.find("version=\"3.0\""), std::string::npos);
    PackageDocument opf(path);
    EXPECT_EQ(opf.GetTitle(), "My Book");
    EXPECT_EQ(opf.GetCreator(), "Jane Doe");
    EXPECT_EQ(opf.GetCoverPath(), "");
    opf.SetTitle("New Title");
    // The saved time is first set back to the one pandoc wrote, so the title must be the only
    // difference left.
    EXPECT_EQ(WithModifiedAs(ReadWholeFile(path), ModifiedOf(original)),
              ReplaceOnce(original, ">My Book</dc:title>", ">New Title</dc:title>"));
}

// Zips a book folder the way EPUB readers expect and runs epubcheck on it; returns its report
// when it fails, "" when the book passes.
std::string EpubCheck(const TempDir& dir, const std::string& bookFolder) {
    const std::string epub = dir.Path("out.epub");
    const std::string log = dir.Path("check.log");
    // The mimetype entry has to come first in the archive, uncompressed and without extra fields,
    // hence a zip run for it alone and a second for the rest that leaves it out. The old archive
    // is removed first because zip would otherwise update it, and a test may check the same folder
    // twice.
    const std::string command = "cd '" + bookFolder + "' && rm -f '" + epub + "' && zip -X0 '" +
                                epub + "' mimetype && zip -Xr9D '" + epub +
                                "' . -x mimetype && java -jar /usr/bin/epubcheck '" + epub + "'";
    // Returns the report and not a bool, so that comparing it with an empty string prints
    // epubcheck's findings when the book is not valid.
    return Shell(command, log) == 0 ? std::string() : ReadWholeFile(log);
}

TEST(OpfPandoc, RefinedTitleAndCreatorKeepTheirIdsLoseTheOldSortNameAndStayValid) {
    TempDir dir;
    const std::string path = MakePandocBook(dir,
                                            "---\n"
                                            "title:\n"
                                            "- type: main\n  text: My Book\n"
                                            "- type: subtitle\n  text: A Tale\n"
                                            "creator:\n"
                                            "- role: author\n  text: Jane Doe\n"
                                            "  file-as: Doe, Jane\n"
                                            "lang: en\n---\n\n# One\n\nHello.\n");
    const std::string original = ReadWholeFile(path);
    // The expected edits are spelled with the ids pandoc gives to titles and authors. If pandoc
    // named them otherwise, the test should stop here and not with a puzzling difference later.
    ASSERT_NE(original.find("<meta refines=\"#epub-title-1\""), std::string::npos);
    ASSERT_NE(original.find("<meta refines=\"#epub-creator-1\""), std::string::npos);
    // The book must be valid before the edit; otherwise a failure of the second check would say
    // nothing about the edit.
    ASSERT_EQ(EpubCheck(dir, dir.Path("book")), "");

    PackageDocument opf(path);
    opf.SetTitle("Tom & Jerry <2>");
    opf.SetCreator("紅樓 作者");
    const std::string saved = ReadWholeFile(path);
    // The subtitle goes with its refinements: readers would show it with the new title. The new
    // author sorts by the new name.
    const std::string expected = Edited(
        original,
        {{">My Book</dc:title>", ">Tom &amp; Jerry &lt;2&gt;</dc:title>"},
         {"    <dc:title id=\"epub-title-2\">A Tale</dc:title>\n", ""},
         {"    <meta refines=\"#epub-title-2\" property=\"title-type\">subtitle</meta>\n", ""},
         {">Jane Doe</dc:creator>", ">紅樓 作者</dc:creator>"},
         {">Doe, Jane</meta>", ">作者, 紅樓</meta>"}});
    EXPECT_EQ(WithModifiedAs(saved, ModifiedOf(original)), expected);
    EXPECT_EQ(EpubCheck(dir, dir.Path("book")), "");
}

TEST(OpfPandoc, NewCoverOnEpub3TakesTheCoverImagePropertyAndTheBookStaysValid) {
    TempDir dir;
    // Writing an empty file creates the src folder, which convert needs; convert then overwrites
    // the file.
    dir.Write("src/old.png", "");
    ASSERT_EQ(Shell("convert -size 20x30 xc:red '" + dir.Path("src/old.png") + "'",
                    dir.Path("convert.log")),
              0);
    const std::string path = MakePandocBook(dir, kPandocPlain, "--epub-cover-image=old.png");
    EXPECT_EQ(PackageDocument(path).GetCoverPath(), dir.Path("book/EPUB/media/old.png"));

    // SetCover takes no path. The item it writes points at images/cover.jpg beside the package
    // document, so a picture has to be there before epubcheck looks for it.
    fs::create_directories(dir.Path("book/EPUB/images"));
    ASSERT_EQ(Shell("convert -size 30x40 xc:blue '" + dir.Path("book/EPUB/images/cover.jpg") + "'",
                    dir.Path("convert.log")),
              0);
    PackageDocument(path).SetCover();
    const std::string saved = ReadWholeFile(path);
    EXPECT_NE(saved.find("<meta name=\"cover\" content=\"coverImage\"/>"), std::string::npos);
    EXPECT_NE(saved.find("<item id=\"coverImage\" href=\"images/cover.jpg\" "
                         "media-type=\"image/jpeg\" properties=\"cover-image\"/></manifest>"),
              std::string::npos);
    // The former cover keeps its item and its place but loses the cover-image property, which only
    // one item of an EPUB 3 manifest may carry.
    EXPECT_NE(saved.find("<item id=\"old_png\" href=\"media/old.png\" media-type=\"image/png\" />"),
              std::string::npos)
        << saved;
    EXPECT_EQ(PackageDocument(path).GetCoverPath(), dir.Path("book/EPUB/images/cover.jpg"));
    EXPECT_EQ(EpubCheck(dir, dir.Path("book")), "");
}

// ---- Text round trips ----

TEST(OpfText, SpecialCharactersAreEscapedAndReadBack) {
    TempDir dir;
    const std::string path = dir.Write("content.opf", Opf(kMetadata, kManifest));
    PackageDocument(path).SetTitle("Tom & Jerry <2>");
    const std::string saved = ReadWholeFile(path);
    // The closing angle bracket is escaped too, although XML would allow it bare in most text.
    EXPECT_NE(saved.find("<dc:title>Tom &amp; Jerry &lt;2&gt;</dc:title>"), std::string::npos);
    EXPECT_EQ(PackageDocument(path).GetTitle(), "Tom & Jerry <2>");
}

TEST(OpfText, ChineseJapaneseAndEmojiRoundTripUnchanged) {
    // The values reach beyond the characters that fit in three bytes of UTF-8: the emoji and the
    // two rare ideographs in the last one need four. Spaces between words must come through as
    // well.
    for (const std::string& value : std::vector<std::string>{
             "红楼梦", "紅樓夢 第一回", "ノルウェイの森", "吾輩は猫である 😺📚", "𠀀𪚥 é ü ß"}) {
        TempDir dir;
        const std::string path = dir.Write("content.opf", Opf(kMetadata, kManifest));
        PackageDocument opf(path);
        opf.SetTitle(value);
        opf.SetCreator(value + " 著");
        // Looks for the characters themselves. Numeric references would read back as the same
        // title, so the getter alone could not tell the difference.
        EXPECT_NE(ReadWholeFile(path).find("<dc:title>" + value + "</dc:title>"),
                  std::string::npos);
        PackageDocument again(path);
        EXPECT_EQ(again.GetTitle(), value);
        EXPECT_EQ(again.GetCreator(), value + " 著");
    }
}

TEST(OpfText, LineEndsOfValuesAreSavedAsTheDocumentsAndReadAsCrLf) {
    TempDir dir;
    const std::string path = dir.Write("content.opf", Opf(kMetadata, kManifest));
    // The value mixes all three kinds of line end. In the file each becomes the document's own,
    // here LF, and reading gives each back as CR LF, so a value does not return exactly as it was
    // set unless it used CR LF.
    PackageDocument(path).SetTitle("one\r\ntwo\rthree\nfour");
    EXPECT_NE(ReadWholeFile(path).find("<dc:title>one\ntwo\nthree\nfour</dc:title>"),
              std::string::npos);
    EXPECT_EQ(PackageDocument(path).GetTitle(), "one\r\ntwo\r\nthree\r\nfour");
}

TEST(OpfText, TextXmlCannotHoldIsRefusedAndTheFileIsUntouched) {
    TempDir dir;
    const std::string original = Opf(kMetadata, kManifest);
    const std::string path = dir.Write("content.opf", original);
    PackageDocument opf(path);
    // A control character, a UTF-8 sequence cut after two of its three bytes, and a zero byte. The
    // length 6 is passed because a string made from the bare literal would end at the zero. One
    // object takes all three, so a refusal must leave it ready for the next call.
    for (const std::string& bad :
         {std::string("bell\x07"), std::string("cut \xE4\xB8"), std::string("nul\0in", 6)}) {
        try {
            opf.SetTitle(bad);
            FAIL() << "no error";
        } catch (const qv::Error& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos);
        }
    }
    EXPECT_EQ(ReadWholeFile(path), original);
}

// ---- Documents refused ----

struct MalformedCase {
    const char* what;
    std::string bytes;
    // Counted from 1, as the message reports it: the place where reading had to stop, which is not
    // always where the mistake was made.
    int line;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.what;
}

class OpfMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(OpfMalformed, RefusedWithFileAndLineAndLeftAsItWas) {
    const MalformedCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("OPS/content.opf", c.bytes);
    try {
        // Loading alone must refuse the document. The checks after the catch show that a failed
        // load neither changes the file nor leaves another one beside it.
        PackageDocument opf(path);
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
        EXPECT_NE(message.find("(line " + std::to_string(c.line) + ")"), std::string::npos)
            << message;
    }
    EXPECT_EQ(ReadWholeFile(path), c.bytes);
    EXPECT_EQ(dir.List("OPS"), std::vector<std::string>{"content.opf"});
}

// Built while the program starts from kMetadata and kManifest. That works because the objects of
// one source file are initialised in the order they stand, so it has to stay below them.
const std::string kGood = Opf(kMetadata, kManifest);

INSTANTIATE_TEST_SUITE_P(
    Cases, OpfMalformed,
    testing::Values(
        MalformedCase{"unclosed element", ReplaceOnce(kGood, "</package>\n", ""), 10},
        MalformedCase{"mismatched end tag", ReplaceOnce(kGood, "</dc:creator>", "</dc:title>"), 5},
        MalformedCase{"garbage after the root", kGood + "\n<package/>\n", 12},
        MalformedCase{"truncated file", kGood.substr(0, kGood.find("Old Author")), 5},
        MalformedCase{"invalid UTF-8 in the title",
                      ReplaceOnce(kGood, "Old Title", "Old \xC3\x28Title"), 4},
        MalformedCase{"unescaped ampersand", ReplaceOnce(kGood, "Old Author", "Tom & Jerry"), 5},
        MalformedCase{"unsupported encoding", ReplaceOnce(kGood, "UTF-8", "windows-1252"), 1},
        MalformedCase{"empty file", "", 1}),
    CaseName());

TEST(OpfErrors, MissingFileNamesTheFileAndTheReason) {
    TempDir dir;
    const std::string path = dir.Path("OPS/content.opf");
    try {
        PackageDocument opf(path);
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        // The whole message is compared. Its second sentence is the system's own text for a
        // missing file.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + path + "\". No such file or directory");
    }
}

TEST(OpfErrors, WritesWithoutMetadataOrManifestAreRefusedAndTouchNothing) {
    TempDir dir;
    // The opf prefix is not declared here, so the prefixed element does not count as the package's
    // metadata. Reading treats that as a document without values; writing has no place to put one
    // and must refuse.
    const std::string noMetadata =
        "<package version=\"2.0\">\n  <opf:metadata><dc:title>T</dc:title></opf:metadata>\n"
        "  <manifest/>\n</package>\n";
    const std::string path = dir.Write("a.opf", noMetadata);
    PackageDocument opf(path);
    EXPECT_EQ(opf.GetTitle(), "");
    EXPECT_EQ(opf.GetCreator(), "");
    EXPECT_EQ(opf.GetCoverPath(), "");
    // Each lambda has a type of its own; wrapping them in std::function gives the list one element
    // type. They run on the same object, so each refusal must leave it usable for the next.
    for (auto write : {std::function<void()>([&] { opf.SetTitle("x"); }),
                       std::function<void()>([&] { opf.SetCreator("x"); }),
                       std::function<void()>([&] { opf.SetCover(); })}) {
        try {
            write();
            FAIL() << "no error";
        } catch (const qv::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The package document \"" + path + "\" has no \"metadata\" element.");
        }
    }
    EXPECT_EQ(ReadWholeFile(path), noMetadata);

    // Metadata and a marker are present this time, and the marker would have to change from "c" to
    // "coverImage". The unchanged file shows that the missing manifest stops the save as a whole,
    // with no half of the edit written.
    const std::string noManifest =
        Opf(kMetadata + "    <meta name=\"cover\" content=\"c\"/>\n", kManifest);
    // The opf prefix is declared on the metadata element and not above the manifest, so renaming
    // the manifest's tags with it hides the manifest.
    const std::string path2 = dir.Write(
        "b.opf",
        Edited(noManifest, {{"<manifest>", "<opf:manifest>"}, {"</manifest>", "</opf:manifest>"}}));
    const std::string before = ReadWholeFile(path2);
    try {
        PackageDocument(path2).SetCover();
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The package document \"" + path2 + "\" has no \"manifest\" element.");
    }
    EXPECT_EQ(ReadWholeFile(path2), before);
}

// ---- Hostile documents ----

TEST(OpfHostile, BillionLaughsIsNeverExpanded) {
    std::string dtd = "<!DOCTYPE package [\n  <!ENTITY lol \"lol\">\n";
    // Each entity names the one before it ten times, so lol9 would expand to a thousand million
    // copies of "lol", about 3 GB of text.
    for (int i = 1; i <= 9; ++i) {
        const std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        dtd += "  <!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&" + prev + ";";
        dtd += "\">\n";
    }
    dtd += "]>\n";
    const std::string original = ReplaceOnce(Opf("    <dc:title>&lol9;</dc:title>\n"
                                                 "    <dc:creator>&lol9; &lol8;</dc:creator>\n",
                                                 kManifest),
                                             "<package", dtd + "<package");
    TempDir dir;
    const std::string path = dir.Write("content.opf", original);
    PackageDocument opf(path);
    // A reference to an entity the document declares is given back as it was written, so the
    // getters never build the expanded text.
    EXPECT_EQ(opf.GetTitle(), "&lol9;");
    EXPECT_EQ(opf.GetCreator(), "&lol9; &lol8;");
    opf.SetCreator("Someone");
    // Only the author's text and sort name change. The title still holds its reference, and the
    // entity declarations stay as they were. A name of one word is its own sort name, and no role
    // is added to an author who stands alone.
    EXPECT_EQ(ReadWholeFile(path), ReplaceOnce(original, "<dc:creator>&lol9; &lol8;<",
                                               "<dc:creator opf:file-as=\"Someone\">Someone<"));
}

// A declaration whose prefix cannot stand in a name ("xmlns:1dc", "xmlns:a:b") binds nothing
// to write with: new authors and titles are named "dc:", declared where they stand, and the saved
// document loads again with every value as written.
TEST(OpfHostile, APrefixThatCannotBeANameIsNeverWritten) {
    for (const std::string prefix : {"1dc", "a:b", "-x", ".y"}) {
        SCOPED_TRACE(prefix);
        // The only declaration of the Dublin Core namespace uses the bad prefix, and the existing
        // author stands under a "dc" that is not declared at all. A save that picked the prefix by
        // namespace would write elements that cannot be parsed.
        const std::string original =
            "<?xml version=\"1.0\"?>\n"
            "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">\n"
            "<metadata xmlns:" +
            prefix +
            "=\"http://purl.org/dc/elements/1.1/\">\n"
            "<dc:creator>Old</dc:creator>\n</metadata>\n<manifest/>\n</package>\n";
        TempDir dir;
        const std::string path = dir.Write("content.opf", original);
        {
            PackageDocument opf(path);
            opf.SetCreator("A & B");
            opf.SetTitle("New");
        }
        // The pointer lets the assertion cover only the construction while the object stays
        // available for the checks after it.
        std::unique_ptr<PackageDocument> again;
        ASSERT_NO_THROW(again = std::make_unique<PackageDocument>(path)) << ReadWholeFile(path);
        EXPECT_EQ(again->GetTitle(), "New");
        EXPECT_EQ(again->GetCreator(), "A & B");
        // Searches for the prefix right after an opening bracket, so the declaration, which stays
        // in the file, does not match.
        EXPECT_EQ(ReadWholeFile(path).find("<" + prefix + ":"), std::string::npos);
    }
}

TEST(OpfHostile, NestingOneHundredThousandDeep) {
    // Deep enough that code calling itself once per level would run out of stack. The marker and
    // the cover item lie at the bottom of the two nests, so finding the cover has to reach both
    // ends, and the later save must cope with the same depth.
    const int depth = 100000;
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<x>";
        close += "</x>";
    }
    const std::string original =
        Opf(kMetadata + "    " + open + "<meta name=\"cover\" content=\"c\"/>" + close + "\n",
            "    " + open + "<item id=\"coverImage\" href=\"deep.jpg\"/>" + close + "\n");
    TempDir dir;
    const std::string path = dir.Write("content.opf", original);
    PackageDocument opf(path);
    EXPECT_EQ(opf.GetTitle(), "Old Title");
    EXPECT_EQ(opf.GetCoverPath(), dir.Path("deep.jpg"));
    opf.SetTitle("New");
    EXPECT_EQ(ReadWholeFile(path), ReplaceOnce(original, "Old Title", "New"));
}

TEST(OpfHostile, ManyDuplicateMarkersAndItemsStayWithANewTitleAndGoWithANewCover) {
    std::string markers, items;
    // With 20000 of each, a step that searched the whole list again for every element would make
    // hundreds of millions of visits and slow the test badly.
    for (int i = 0; i < 20000; ++i) {
        markers += "<meta name=\"cover\" content=\"c\"/>";
        items += "<item id=\"coverImage\" href=\"" + std::to_string(i) + ".jpg\"/>";
    }
    TempDir dir;
    const std::string original = Opf(kMetadata + "    " + markers + "\n", "    " + items + "\n");
    const std::string path = dir.Write("content.opf", original);
    PackageDocument opf(path);
    // All items share the id, and the first in the document wins; the count starts at 0, so that
    // is 0.jpg.
    EXPECT_EQ(opf.GetCoverPath(), dir.Path("0.jpg"));
    opf.SetTitle("New");
    EXPECT_EQ(ReadWholeFile(path), ReplaceOnce(original, "Old Title", "New"));
    PackageDocument(path).SetCover();
    // The whole file is spelled out. The first marker and the first item are rewritten in place,
    // and the other 19999 of each vanish without leaving blanks or empty lines behind.
    EXPECT_EQ(ReadWholeFile(path), Opf("    <dc:title>New</dc:title>\n"
                                       "    <dc:creator opf:role=\"aut\">Old Author</dc:creator>\n"
                                       "    <meta name=\"cover\" content=\"coverImage\"/>\n",
                                       "    <item id=\"coverImage\" href=\"images/cover.jpg\" "
                                       "media-type=\"image/jpeg\"/>\n"));
}

// An id or role written empty is no id or role: an author edit that needs one replaces the empty
// attribute. Written a second time beside it, the document would no longer be well-formed XML
// and the book could not be opened again.
TEST(OpfHostile, EmptyIdsAndRolesAreReplacedNotWrittenTwice) {
    struct Case {
        const char* name;
        std::string version;
        std::string creators;
        const char* authors;                // the edit
        std::vector<std::string> expected;  // in the saved document
    };
    // An EPUB 3 author is described by meta elements that refer to an id, so an author with an
    // empty id gets a new one, creator-1. In EPUB 2 role and sort name are attributes of the
    // author. When a second author joins, the first needs a role, and its sort name holds all
    // authors: "Old Author & Other" gives "Author, Old & Other".
    const Case cases[] = {
        {"EPUB 3, empty id, the sort refines it",
         "3.0",
         "    <dc:creator id=\"\">Old Author</dc:creator>\n",
         "New Name",
         {"<dc:creator id=\"creator-1\">New Name</dc:creator>",
          "<meta refines=\"#creator-1\" property=\"file-as\">Name, New</meta>"}},
        {"EPUB 3, empty id, a second author joins",
         "3.0",
         "    <dc:creator id=\"\">Old Author</dc:creator>\n",
         "Old Author & Other",
         {"<dc:creator id=\"creator-1\">Old Author</dc:creator>",
          "<meta refines=\"#creator-1\" property=\"role\" scheme=\"marc:relators\">aut</meta>"}},
        {"EPUB 2, empty role, a second author joins",
         "2.0",
         "    <dc:creator opf:role=\"\">Old Author</dc:creator>\n",
         "Old Author & Other",
         {"<dc:creator opf:role=\"aut\" opf:file-as=\"Author, Old &amp; Other\">Old "
          "Author</dc:creator>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write(
            "content.opf", Opf("    <dc:title>T</dc:title>\n" + c.creators, "", c.version));
        PackageDocument(path).SetCreator(c.authors);
        const std::string saved = ReadWholeFile(path);
        for (const std::string& part : c.expected)
            EXPECT_NE(saved.find(part), std::string::npos) << part << "\n" << saved;
        // The saved document opens again and reads the authors as written.
        EXPECT_EQ(PackageDocument(path).GetCreator(), c.authors) << saved;
    }
}

// ---- A save that cannot complete leaves the old file ----

TEST(OpfFailedSave, FileSizeLimitLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    // The long comment makes the document about 200000 bytes, far beyond the limit of 4096 set
    // below, so the write must fail on its way.
    const std::string original =
        Opf(kMetadata + "    <!--" + std::string(200000, 'p') + "-->\n", kManifest);
    const std::string path = dir.Write("content.opf", original);
    PackageDocument opf(path);
    ::signal(SIGXFSZ, SIG_IGN);
    // By default, going over the limit sends SIGXFSZ and ends the process. With the signal ignored
    // the write fails with an error code instead, and that error's text is the end of the message
    // expected below.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The message is kept and checked only after the old limit is back: the limit holds for the
    // whole process, including anything googletest writes to a file.
    std::string message;
    try {
        opf.SetTitle("New");
    } catch (const qv::Error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(message, "Cannot create file \"" + path + "\". File too large");
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"content.opf"});
}

TEST(OpfFailedSave, FolderGoneOrTargetTurnedFolderLeavesThingsAsTheyWere) {
    TempDir dir;
    const std::string original = Opf(kMetadata, kManifest);
    const std::string path = dir.Write("book/OPS/content.opf", original);
    {
        PackageDocument opf(path);
        fs::rename(dir.Path("book"), dir.Path("moved"));
        EXPECT_THROW(opf.SetTitle("New"), qv::Error);
        // The save must not create the missing folder again; that would leave a new book folder
        // with one lonely file beside the moved one.
        EXPECT_FALSE(fs::exists(dir.Path("book")));
        EXPECT_EQ(ReadWholeFile(dir.Path("moved/OPS/content.opf")), original);
        fs::rename(dir.Path("moved"), dir.Path("book"));
    }
    {
        PackageDocument opf(path);
        fs::remove(path);
        // Writing this file turns the document's own path into a folder. As the folder is not
        // empty, no file can be moved into its place.
        dir.Write("book/OPS/content.opf/inside.txt", "kept");
        try {
            opf.SetCreator("New");
            FAIL() << "no error";
        } catch (const qv::Error& e) {
            // rfind from position 0 only tests whether the message starts with this text. The
            // system's reason after it is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + path + "\". ", 0), 0u)
                << e.what();
        }
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(ReadWholeFile(path + "/inside.txt"), "kept");
        // Only the folder is left: a temporary written before the failure has to be removed.
        EXPECT_EQ(dir.List("book/OPS"), std::vector<std::string>{"content.opf"});
    }
}

// ---- What is read ----

struct ReadCase {
    const char* what;
    std::string opf;
    std::string title;
    std::string creator;
    std::string cover;  // relative to the document's folder; "" for none
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

class OpfRead : public testing::TestWithParam<ReadCase> {};

TEST_P(OpfRead, ReadsTitleCreatorAndCover) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("book/OPS/content.opf", c.opf);
    PackageDocument opf(path);
    EXPECT_EQ(opf.GetTitle(), c.title);
    EXPECT_EQ(opf.GetCreator(), c.creator);
    // The cover is joined to the folder as plain text and ".." is not resolved: "../Images/c.jpg"
    // gives a path ending in "book/OPS/../Images/c.jpg". An empty cover stays empty and does not
    // become the folder.
    EXPECT_EQ(opf.GetCoverPath(), c.cover.empty() ? "" : dir.Path("book/OPS/") + c.cover);
    EXPECT_EQ(ReadWholeFile(path), c.opf);  // reading never writes
}

// The content names the item cover-jpg. Several cases leave that item out to show which other
// items count once a marker is there.
const std::string kMarker = "    <meta name=\"cover\" content=\"cover-jpg\"/>\n";
// The attributes go in as they are, so callers write references and odd letter case themselves.
std::string Item(const std::string& attributes) {
    return "    <item " + attributes + "/>\n";
}

// A package document with the given manifest items and spine itemrefs.
std::string OpfWithSpine(const std::string& items, const std::string& itemrefs) {
    std::string opf = Opf(kMetadata, items);
    // Puts the spine after the manifest, just before the end of the package, where it inherits the
    // package's default namespace.
    opf.insert(opf.find("</package>"), "  <spine>\n" + itemrefs + "  </spine>\n");
    return opf;
}

// The cover rows fix an order. Without a marker only the cover-image property counts. With one,
// the id coverImage comes first wherever it stands; an item with the id cover-image, with the
// marker's content as its id or with the property will do as well. Properties are compared as
// whole words, so "cover-images" is no match, and ids keep their letter case while element and
// attribute names do not. In the href row "%20" becomes a space, "%zz" is no escape and stays, and
// the "./" segment is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpfRead,
    testing::Values(
        ReadCase{"plain", Opf(kMetadata, kManifest), "Old Title", "Old Author", ""},
        ReadCase{"two titles: the first",
                 Opf("    <dc:title>First</dc:title>\n    <dc:title>Second</dc:title>\n", ""),
                 "First", "", ""},
        ReadCase{"title below another element is not found",
                 Opf("    <x><dc:title>Deep</dc:title></x>\n", ""), "", "", ""},
        ReadCase{"title name in other letter case",
                 Opf("    <DC:Title>Cased</DC:Title>\n    <dc:CREATOR>A</dc:CREATOR>\n", ""),
                 "Cased", "A", ""},
        ReadCase{"title without the dc prefix is not found", Opf("    <title>Plain</title>\n", ""),
                 "", "", ""},
        ReadCase{"whitespace around the text and references",
                 Opf("    <dc:title>\n      Tom &amp; Jerry &#x263A;\n    </dc:title>\n", ""),
                 "Tom & Jerry ☺", "", ""},
        ReadCase{"CDATA title", Opf("    <dc:title><![CDATA[A & B]]></dc:title>\n", ""), "A & B",
                 "", ""},
        ReadCase{"marker content is not needed for coverImage",
                 Opf(kMarker, Item("id=\"coverImage\" href=\"images/c.jpg\"")), "", "",
                 "images/c.jpg"},
        ReadCase{"cover-image id",
                 Opf(kMarker, Item("id=\"cover-image\" href=\"../Images/c.jpg\"")), "", "",
                 "../Images/c.jpg"},
        ReadCase{"coverImage wins over cover-image wherever it stands",
                 Opf(kMarker, Item("id=\"cover-image\" href=\"b.jpg\"") +
                                  Item("id=\"cover-jpg\" href=\"c.jpg\"") +
                                  Item("id=\"coverImage\" href=\"a.jpg\"")),
                 "", "", "a.jpg"},
        ReadCase{"item named by the marker's content",
                 Opf(kMarker,
                     Item("id=\"x\" href=\"x.jpg\"") + Item("id=\"cover-jpg\" href=\"named.jpg\"")),
                 "", "", "named.jpg"},
        ReadCase{"item with the cover-image property",
                 Opf("    <meta name=\"cover\" content=\"nothing\"/>\n",
                     Item("id=\"a\" href=\"a.jpg\"") +
                         Item("id=\"b\" href=\"b.jpg\" properties=\"svg  cover-image\"")),
                 "", "", "b.jpg"},
        ReadCase{"the property alone marks the cover",
                 Opf("", Item("id=\"b\" href=\"p.jpg\" properties=\"cover-image\"")), "", "",
                 "p.jpg"},
        ReadCase{"a token that only contains cover-image does not count",
                 Opf(kMarker, Item("id=\"b\" href=\"p.jpg\" properties=\"cover-images\"")), "", "",
                 ""},
        ReadCase{"marker but no item: no cover", Opf(kMarker, Item("id=\"other\" href=\"o.jpg\"")),
                 "", "", ""},
        ReadCase{"no marker: ids alone give no cover",
                 Opf("", Item("id=\"coverImage\" href=\"c.jpg\"")), "", "", ""},
        ReadCase{"ids compare with case, attribute names without",
                 Opf("    <META NAME=\"cover\" CONTENT=\"zzz\"/>\n",
                     Item("id=\"COVERIMAGE\" href=\"wrong.jpg\"") +
                         Item("ID=\"cover-image\" HREF=\"right.jpg\"")),
                 "", "", "right.jpg"},
        ReadCase{"marker and item at any depth",
                 Opf("    <x><y><meta name=\"cover\" content=\"q\"/></y></x>\n",
                     "    <z>" + Item("id=\"coverImage\" href=\"deep.jpg\"") + "</z>\n"),
                 "", "", "deep.jpg"},
        ReadCase{"href references resolved and percent escapes decoded, segments kept",
                 Opf(kMarker, Item("id=\"coverImage\" href=\"a&amp;b%20c/./d%C3%A9%zz.jpg\"")), "",
                 "", "a&b c/./d\xC3\xA9%zz.jpg"},
        ReadCase{"empty href gives no cover", Opf(kMarker, Item("id=\"coverImage\" href=\"\"")), "",
                 "", ""},
        ReadCase{"no metadata or manifest",
                 "<package><opf:metadata><dc:title>x</dc:title></opf:metadata></package>", "", "",
                 ""}),
    CaseName());

TEST(OpfRead, RelativeFileNameHasNoFolder) {
    TempDir dir;
    dir.Write("content.opf", Opf(kMarker, Item("id=\"coverImage\" href=\"images/c.jpg\"")));
    // The current folder belongs to the whole process. It is put back on both ways out, or later
    // tests would run from a temporary folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir.Root());
    std::string cover;
    try {
        cover = PackageDocument("content.opf").GetCoverPath();
    } catch (...) {
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
    // A bare file name has no folder to join, so the cover path is the href itself, without a
    // leading "./" or slash.
    EXPECT_EQ(cover, "images/c.jpg");
}

// ---- What is written ----

struct WriteCase {
    const char* what;
    std::string opf;
    // Makes the edit on a loaded document; the setters save it, so the test has nothing more to
    // call.
    std::function<void(PackageDocument&)> write;
    std::vector<std::pair<std::string, std::string>> edits;  // turn opf into the saved text
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.what;
}

class OpfWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(OpfWrite, SavesExactlyTheChange) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("OPS/content.opf", c.opf);
    PackageDocument opf(path);
    c.write(opf);
    // An empty list of edits therefore means that the file has to stay as it was, byte for byte
    // and without a modification time.
    EXPECT_EQ(ModifiedAsNow(ReadWholeFile(path)), Edited(c.opf, c.edits));
}

auto Title(const std::string& value) {
    // Captures value by copy, because the closure is stored in the table and runs after the
    // caller's argument is gone.
    return [=](PackageDocument& o) { o.SetTitle(value); };
}
auto Creator(const std::string& value) {
    return [=](PackageDocument& o) { o.SetCreator(value); };
}
auto Cover() {
    return [](PackageDocument& o) { o.SetCover(); };
}

// EPUB 3 refinements as calibre and pandoc write them, and calibre's own sort title.
const std::string kTitleFileAs =
    "    <meta refines=\"#t\" property=\"file-as\">Title, Old</meta>\n";
const std::string kTitleScript =
    "    <meta refines=\"#t\" property=\"alternate-script\" xml:lang=\"ja\">古い</meta>\n";
const std::string kCreatorFileAs =
    "    <meta refines=\"#c\" property=\"file-as\">Author, Old</meta>\n";
const std::string kCreatorScript =
    "    <meta refines=\"#c\" property=\"alternate-script\">Altes</meta>\n";
const std::string kTitleSort = "    <meta name=\"calibre:title_sort\" content=\"Title, Old\"/>\n";
// Next to the refinements of the two elements stand two near misses: one refers to "#tt", which
// begins like "#t", and one refines nothing. Both must stay whatever is edited. The role and the
// title type stay too, since they do not repeat the old text.
const std::string kRefined =
    "    <dc:title id=\"t\">Old Title</dc:title>\n"
    "    <meta refines=\"#t\" property=\"title-type\">main</meta>\n" +
    kTitleFileAs + kTitleScript +
    "    <dc:creator id=\"c\">Old Author</dc:creator>\n"
    "    <meta refines=\"#c\" property=\"role\">aut</meta>\n" +
    kCreatorFileAs + kCreatorScript +
    "    <meta refines=\"#tt\" property=\"file-as\">Other</meta>\n"
    "    <meta property=\"file-as\">Unrefined</meta>\n" +
    kTitleSort + "    <meta name=\"calibre:series\" content=\"S\"/>\n";
// The last meta of kRefined by itself. A new modification time goes right after the last meta, so
// the expected edits hang it on this line.
const std::string kSeriesMeta = "    <meta name=\"calibre:series\" content=\"S\"/>\n";
// What an EPUB 3 change adds when the document has no modification time (the time as "NOW").
const std::string kModifiedNow = "    <meta property=\"dcterms:modified\">NOW</meta>\n";

// An old sort title is removed, while the author's sort name is written anew from the new name.
// Scripts that spell the old text differently go in both cases, but only for the element that was
// edited. Setting the title it already has must not even add a modification time. Calibre's sort
// title refers to no id, so it also goes when the title has none.
INSTANTIATE_TEST_SUITE_P(
    StaleDescriptions, OpfWrite,
    testing::Values(
        WriteCase{"a new title drops its sort and script refinements and calibre's sort title",
                  Opf(kRefined, "", "3.0"),
                  Title("New"),
                  {{">Old Title<", ">New<"},
                   {kTitleFileAs, ""},
                   {kTitleScript, ""},
                   {kTitleSort, ""},
                   {kSeriesMeta, kSeriesMeta + kModifiedNow}}},
        WriteCase{"a new author drops only the author's script refinement and sorts anew",
                  Opf(kRefined, "", "3.0"),
                  Creator("New"),
                  {{">Old Author<", ">New<"},
                   {">Author, Old</meta>", ">New</meta>"},
                   {kCreatorScript, ""},
                   {kSeriesMeta, kSeriesMeta + kModifiedNow}}},
        WriteCase{"the same title keeps every description",
                  Opf(kRefined, "", "3.0"),
                  Title("Old Title"),
                  {}},
        WriteCase{"an EPUB 2 title without id drops calibre's sort title",
                  Opf("    <dc:title>Old</dc:title>\n" + kTitleSort, ""),
                  Title("New"),
                  {{"<dc:title>Old</dc:title>", "<dc:title>New</dc:title>"}, {kTitleSort, ""}}}),
    CaseName());

// Two cover markers and two cover items beside the first ones, and a marker deeper down.
const std::string kDuplicateCovers =
    Opf(kMetadata +
            "    <meta name=\"cover\" content=\"a\"/>\n"
            "    <meta name=\"cover\" content=\"b\"/>\n"
            "    <x><meta name=\"cover\" content=\"deep\"/></x>\n",
        Item("id=\"coverImage\" href=\"1.jpg\"") + Item("id=\"coverImage\" href=\"2.jpg\""));

// An edit rewrites the first element in place: its text goes in all its pieces, the id stays, and
// a comment inside survives. Attributes dropped from a title leave one space, so a title with id,
// language and sort name ends up with the id and a space. A missing title gets a line of its own
// before the end of the metadata, a missing author one right after the title. Cover markers are no
// business of these edits, even when doubled.
INSTANTIATE_TEST_SUITE_P(
    TitleAndCreator, OpfWrite,
    testing::Values(
        WriteCase{"first of two titles, the second goes",
                  Opf("    <dc:title>First</dc:title>\n    <dc:title>Second</dc:title>\n", ""),
                  Title("New"),
                  {{"<dc:title>First</dc:title>", "<dc:title>New</dc:title>"},
                   {"    <dc:title>Second</dc:title>\n", ""}}},
        WriteCase{"no dc title: one is appended at the end of metadata",
                  Opf("    <title>Plain</title>\n", ""),
                  Title("New"),
                  {{"  </metadata>", "    <dc:title>New</dc:title>\n  </metadata>"}}},
        WriteCase{"empty title: short form without text",
                  Opf("    <dc:title>Old</dc:title>\n", ""),
                  Title(""),
                  {{"<dc:title>Old</dc:title>", "<dc:title/>"}}},
        WriteCase{"title in pieces: the new title replaces them all",
                  Opf("    <dc:title><![CDATA[Old]]>@</dc:title>\n", ""),
                  Title("New"),
                  {{"<dc:title><![CDATA[Old]]>@</dc:title>", "<dc:title>New</dc:title>"}}},
        WriteCase{
            "empty author in pieces: every piece of text goes",
            Opf("    <dc:creator>Jane<!--x-->Doe</dc:creator>\n", ""),
            Creator(""),
            {{"<dc:creator>Jane<!--x-->Doe</dc:creator>", "<dc:creator><!--x--></dc:creator>"}}},
        WriteCase{
            "attributes go except the id",
            Opf("    <dc:title id=\"t1\" xml:lang=\"en\" opf:file-as=\"x\">Old</dc:title>\n", ""),
            Title("New"),
            {{"<dc:title id=\"t1\" xml:lang=\"en\" opf:file-as=\"x\">Old</dc:title>",
              "<dc:title id=\"t1\" >New</dc:title>"}}},
        WriteCase{
            "creator keeps its role and takes the new sort name",
            Opf(kMetadata, ""),
            Creator("Jane Doe"),
            {{"<dc:creator opf:role=\"aut\">Old Author</dc:creator>",
              "<dc:creator opf:role=\"aut\" opf:file-as=\"Doe, Jane\">Jane Doe</dc:creator>"}}},
        WriteCase{"creator missing: added after the title",
                  Opf("    <dc:title>T</dc:title>\n", ""),
                  Creator("A"),
                  {{"    <dc:title>T</dc:title>\n",
                    "    <dc:title>T</dc:title>\n"
                    "    <dc:creator opf:role=\"aut\" opf:file-as=\"A\">A</dc:creator>\n"}}},
        WriteCase{"duplicate cover markers and items stay with a new title",
                  kDuplicateCovers,
                  Title("New"),
                  {{"Old Title", "New"}}},
        WriteCase{"duplicate cover markers and items stay with a new author",
                  kDuplicateCovers,
                  Creator("New"),
                  {{"<dc:creator opf:role=\"aut\">Old Author",
                    "<dc:creator opf:role=\"aut\" opf:file-as=\"New\">New"}}},
        WriteCase{"two writes on one object",
                  Opf(kMetadata, ""),
                  [](PackageDocument& o) {
                      // Each call saves, and the third has to build on the first two: T3 replaces
                      // T2 and the author from the second call stays. Only the final state appears
                      // in the expected edits.
                      o.SetTitle("T2");
                      o.SetCreator("C2");
                      o.SetTitle("T3");
                  },
                  {{"Old Title", "T3"},
                   {"<dc:creator opf:role=\"aut\">Old Author",
                    "<dc:creator opf:role=\"aut\" opf:file-as=\"C2\">C2"}}}),
    CaseName());

const std::string kNewMarker = "<meta name=\"cover\" content=\"coverImage\"/>";
const std::string kNewItem =
    "<item id=\"coverImage\" href=\"images/cover.jpg\" media-type=\"image/jpeg\"/>";
// The form for EPUB 3, where a property marks the cover; EPUB 2 items are written without it.
const std::string kNewItem3 =
    "<item id=\"coverImage\" href=\"images/cover.jpg\" media-type=\"image/jpeg\" "
    "properties=\"cover-image\"/>";

// A new marker or item goes directly before the closing tag, behind that tag's own indentation, so
// no line is added. An existing coverImage item is rewritten whole: its extra attribute goes and
// its long form becomes a short one. No second item may name the same file or carry the same id,
// so such items are turned into the cover item or dropped. In EPUB 3 the other items lose the
// property: "svg cover-image" keeps "svg", and an attribute left with nothing goes.
INSTANTIATE_TEST_SUITE_P(
    Cover, OpfWrite,
    testing::Values(
        WriteCase{"nothing there: marker and item appended",
                  Opf(kMetadata, kManifest),
                  Cover(),
                  {{"  </metadata>", "  " + kNewMarker + "</metadata>"},
                   {"  </manifest>", "  " + kNewItem + "</manifest>"}}},
        WriteCase{"cover-image item stays, a coverImage item is added",
                  Opf(kMetadata + "    <meta name=\"cover\" content=\"cover-image\" />\n",
                      Item("id=\"cover-image\" href=\"Images/c.png\" media-type=\"image/png\"")),
                  Cover(),
                  {{"<meta name=\"cover\" content=\"cover-image\" />",
                    "<meta name=\"cover\" content=\"coverImage\"/>"},
                   {"  </manifest>", "  " + kNewItem + "</manifest>"}}},
        WriteCase{"existing coverImage item rewritten in place",
                  Opf(kMarker,
                      "    <item media-type=\"image/png\" href=\"old.png\" "
                      "id=\"coverImage\" extra=\"1\"></item>\n"),
                  Cover(),
                  {{"<meta name=\"cover\" content=\"cover-jpg\"/>",
                    "<meta name=\"cover\" content=\"coverImage\"/>"},
                   {"<item media-type=\"image/png\" href=\"old.png\" id=\"coverImage\" "
                    "extra=\"1\"></item>",
                    "<item id=\"coverImage\" href=\"images/cover.jpg\" "
                    "media-type=\"image/jpeg\"/>"}}},
        WriteCase{"later markers and coverImage items beside the first go with their lines",
                  kDuplicateCovers,
                  Cover(),
                  {{"<meta name=\"cover\" content=\"a\"/>", kNewMarker},
                   {"    <meta name=\"cover\" content=\"b\"/>\n", ""},
                   {"<item id=\"coverImage\" href=\"1.jpg\"/>", kNewItem},
                   {Item("id=\"coverImage\" href=\"2.jpg\""), ""}}},
        WriteCase{"second write of the same cover changes nothing",
                  Opf("    " + kNewMarker + "\n", "    " + kNewItem + "\n"),
                  Cover(),
                  {}},
        WriteCase{"an item already naming the file becomes the cover item",
                  Opf("", Item("id=\"cov\" href=\"images/cover.jpg\" media-type=\"image/jpeg\"")),
                  Cover(),
                  {{"  </metadata>", "  " + kNewMarker + "</metadata>"},
                   {"<item id=\"cov\" href=\"images/cover.jpg\" media-type=\"image/jpeg\"/>",
                    "<item id=\"coverImage\" href=\"images/cover.jpg\" "
                    "media-type=\"image/jpeg\"/>"}}},
        WriteCase{"another item naming the file is dropped",
                  Opf(kMarker, Item("id=\"dup\" href=\"images/cover.jpg\" media-type=\"x\"") +
                                   Item("id=\"coverImage\" href=\"o.jpg\"")),
                  Cover(),
                  {{"<meta name=\"cover\" content=\"cover-jpg\"/>",
                    "<meta name=\"cover\" content=\"coverImage\"/>"},
                   {Item("id=\"dup\" href=\"images/cover.jpg\" media-type=\"x\""), ""},
                   {"<item id=\"coverImage\" href=\"o.jpg\"/>", kNewItem}}},
        WriteCase{"EPUB 3: the cover-image property moves to the new item",
                  Opf(kMetadata,
                      Item("properties=\"cover-image\" id=\"c\" href=\"c.png\"") +
                          Item("id=\"s\" href=\"s.xhtml\" properties=\"svg cover-image\"") +
                          Item("id=\"n\" href=\"nav.xhtml\" properties=\"nav\""),
                      "3.0"),
                  Cover(),
                  {{"  </metadata>", "  " + kNewMarker + "</metadata>"},
                   {"<item properties=\"cover-image\" id=\"c\"", "<item id=\"c\""},
                   {"properties=\"svg cover-image\"", "properties=\"svg\""},
                   {"  </manifest>", "  " + kNewItem3 + "</manifest>"}}},
        WriteCase{"EPUB 2: properties are left alone",
                  Opf(kMetadata, Item("id=\"c\" href=\"c.png\" properties=\"cover-image\"")),
                  Cover(),
                  {{"  </metadata>", "  " + kNewMarker + "</metadata>"},
                   {"  </manifest>", "  " + kNewItem + "</manifest>"}}}),
    CaseName());

TEST(OpfLifecycle, ReadValuesKeepWhatCreationRead) {
    TempDir dir;
    const std::string path = dir.Write(
        "OPS/content.opf",
        Opf(kMetadata + kMarker, Item("id=\"cover-jpg\" href=\"old.jpg\" media-type=\"x\"")));
    PackageDocument opf(path);
    opf.SetTitle("New");
    opf.SetCreator("Other");
    opf.SetCover();
    // The getters still give the values from loading, even for the cover, although three saves
    // have changed the file. Only a new object shows the new state.
    EXPECT_EQ(opf.GetTitle(), "Old Title");
    EXPECT_EQ(opf.GetCreator(), "Old Author");
    EXPECT_EQ(opf.GetCoverPath(), dir.Path("OPS/old.jpg"));
    PackageDocument again(path);
    EXPECT_EQ(again.GetTitle(), "New");
    EXPECT_EQ(again.GetCreator(), "Other");
    EXPECT_EQ(again.GetCoverPath(), dir.Path("OPS/images/cover.jpg"));
}

// A write that changes the manifest is seen by the next read of its items: each step writes,
// then the items read must be those of the saved document.
TEST(OpfLifecycle, ManifestItemsAreReadAnewAfterEachWrite) {
    TempDir dir;
    const std::string path = dir.Write(
        "OPS/content.opf",
        Opf(kMetadata + kMarker, Item("id=\"cover-jpg\" href=\"old.jpg\" media-type=\"x\"")));
    PackageDocument opf(path);
    const auto all = [](std::string_view, std::string_view) { return true; };
    // Reads the items before the first write, so that anything the object keeps from this read
    // would be out of date afterwards.
    ASSERT_EQ(opf.GetManifestItemsWithoutPaths(all).size(), 1u);
    // The writes build on each other: the first adds an item because no item names font.css yet,
    // the second changes one that exists, the third rewrites the manifest for the cover, and the
    // last leaves the manifest alone.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"a new item", [&] { opf.SetManifestMediaType(dir.Path("OPS/font.css"), "text/css"); }},
        {"a media type", [&] { opf.SetManifestMediaType(dir.Path("OPS/old.jpg"), "image/jpeg"); }},
        {"the cover", [&] { opf.SetCover(); }},
        {"the title", [&] { opf.SetTitle("New"); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        write();
        std::vector<std::string> kept, saved;
        for (const auto& item : opf.GetManifestItemsWithoutPaths(all))
            kept.push_back(item.Id + " " + item.Href + " " + item.MediaType);
        for (const auto& item : PackageDocument(path).GetManifestItems())
            saved.push_back(item.Id + " " + item.Href + " " + item.MediaType);
        // The object that made the change and one loaded from the saved file must list the same
        // items in the same order.
        EXPECT_EQ(kept, saved);
        EXPECT_EQ(opf.GetManifestItems().size(), saved.size());
    }
}

// The filter sees each item's media type and href as read, references resolved, and only the items
// it keeps are given.
TEST(OpfManifest, FilteredItemsAreThoseTheFilterKeeps) {
    TempDir dir;
    const std::string path = dir.Write(
        "OPS/content.opf",
        Opf(kMetadata,
            Item("id=\"p\" href=\"page.xhtml\" media-type=\"application/xhtml+xml\"") +
                Item("id=\"f&amp;1\" href=\"Tom&amp;Jerry.otf\" media-type=\"font&#x2F;otf\"") +
                Item("id=\"g\" href=\"g.ttf\" media-type=\"x\"")));
    PackageDocument opf(path);
    std::vector<std::string> seen;
    const auto fonts =
        opf.GetManifestItemsWithoutPaths([&](std::string_view mediaType, std::string_view href) {
            // Keeps copies: the views are only relied on during the call. The filter may therefore
            // note what it sees, but it must not hold on to the views.
            seen.push_back(std::string(mediaType) + " " + std::string(href));
            return mediaType.starts_with("font/");
        });
    // The slash in the second media type is written as a reference, so the prefix "font/" can
    // match only if references are resolved before the filter runs. The filter is asked once per
    // item, in document order.
    EXPECT_EQ(seen, (std::vector<std::string>{"application/xhtml+xml page.xhtml",
                                              "font/otf Tom&Jerry.otf", "x g.ttf"}));
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].Id, "f&1");
    EXPECT_EQ(fonts[0].Href, "Tom&Jerry.otf");
    EXPECT_EQ(fonts[0].MediaType, "font/otf");
    // This call leaves the path empty, as its name says; a caller that needs paths uses
    // GetManifestItems.
    EXPECT_EQ(fonts[0].Path, "");
}

// Spine entries find their items by id however either side writes it (a reference or the
// character itself); an id given twice names its first item, an unknown one nothing.
TEST(OpfManifest, SpineFindsItemsByIdsWrittenWithReferences) {
    TempDir dir;
    std::string items, spine;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        // Short ids and ids longer than a string holds in place, written with references.
        const std::string id = i % 2 ? "s&amp;" + n : "a-long-identifier-&#x26;-" + n;
        // The ampersand is written differently on each side, as &amp; against &#38; or as &#x26;
        // against &amp;, so the ids are equal only once the references are resolved.
        const std::string idref = i % 2 ? "s&#38;" + n : "a-long-identifier-&amp;-" + n;
        items += Item("id=\"" + id + "\" href=\"p" + n + ".xhtml\" media-type=\"x\"");
        // Each page is put in front, so the spine runs from 39 down to 0 while the manifest runs
        // upwards. The expected order has to come from the spine.
        spine = "    <itemref idref=\"" + idref + "\"/>\n" + spine;
        expected.insert(expected.begin(), dir.Path("OPS/p" + n + ".xhtml"));
    }
    // A second item with the id of item 1. The last itemref asks for that id and must get
    // p1.xhtml, the first one. That page then appears twice, since repeated itemrefs are kept,
    // while the unknown id adds nothing.
    items += Item("id=\"s&amp;1\" href=\"second.xhtml\" media-type=\"x\"");
    spine += "    <itemref idref=\"nowhere\"/>\n    <itemref idref=\"s&amp;1\"/>\n";
    expected.push_back(dir.Path("OPS/p1.xhtml"));
    const PackageDocument doc(dir.Write("OPS/content.opf", OpfWithSpine(items, spine)));
    EXPECT_EQ(doc.GetSpinePaths(), expected);
}

// Manifest items are told by their namespace however their neighbours are written: an item that
// declares another namespace, one under a prefix bound to the package's namespace or to none,
// and items inside an element of another namespace.
TEST(OpfManifest, ItemsAreToldByTheirOwnNamespaceAmongTheirSiblings) {
    // Opf makes the package's namespace the default for the whole document. A declaration on an
    // item changes that for this item only, so the next sibling counts again, whereas one on an
    // enclosing element holds for everything inside it. A prefix counts by what it is bound to,
    // not by its name.
    const struct {
        const char* label;
        std::string manifest;
        std::vector<std::string> ids;
    } cases[] = {
        {"another namespace between two items",
         "<item id=\"a\" href=\"a\"/><item xmlns=\"urn:other\" id=\"b\" href=\"b\"/>"
         "<item id=\"c\" href=\"c\"/>",
         {"a", "c"}},
        {"another namespace first",
         "<item xmlns=\"urn:other\" id=\"a\" href=\"a\"/><item id=\"b\" href=\"b\"/>",
         {"b"}},
        {"the package's namespace under a prefix, then an unbound prefix",
         "<item id=\"a\" href=\"a\"/>"
         "<o:item xmlns:o=\"http://www.idpf.org/2007/opf\" id=\"b\" href=\"b\"/>"
         "<x:item id=\"c\" href=\"c\"/><item id=\"d\" href=\"d\"/>",
         {"a", "b", "d"}},
        {"items inside an element of another namespace",
         "<item id=\"a\" href=\"a\"/><g xmlns=\"urn:other\"><item id=\"b\" href=\"b\"/>"
         "<item id=\"c\" href=\"c\"/></g><item id=\"d\" href=\"d\"/>",
         {"a", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const PackageDocument opf(dir.Write("OPS/content.opf", Opf(kMetadata, c.manifest)));
        std::vector<std::string> ids;
        for (const PackageDocument::ManifestItem& item : opf.GetManifestItems())
            ids.push_back(item.Id);
        EXPECT_EQ(ids, c.ids);
    }
}

// The first pages' items are found one by one and later ones through an index of every id: both
// ways take the first OPF item of an id, pass over an element of another namespace that carries
// it and over an idref naming nothing, and read the pages one at a time as GetSpinePaths does.
TEST(OpfManifest, SpinePagesFindTheFirstOpfItemOfAnIdEarlyAndLate) {
    // With 0 the difficult entries are among the first pages, with 12 they come after a dozen
    // ordinary ones. The second round must reach the lookup through the index; if that starts
    // later some day, 12 has to grow with it.
    for (const int before : {0, 12}) {
        SCOPED_TRACE("itemrefs before the tricky ones: " + std::to_string(before));
        TempDir dir;
        // The foreign element comes first and has the wanted id, so a lookup by id alone would
        // answer with foreign.xhtml.
        std::string items =
            "    <x:item xmlns:x=\"urn:other\" id=\"twice\" href=\"foreign.xhtml\"/>\n" +
            Item("id=\"twice\" href=\"first.xhtml\" media-type=\"x\"") +
            Item("id=\"twice\" href=\"second.xhtml\" media-type=\"x\"");
        std::string spine;
        std::vector<std::string> expected;
        for (int i = 0; i < before; ++i) {
            const std::string n = std::to_string(i);
            items += Item("id=\"p" + n + "\" href=\"p" + n + ".xhtml\" media-type=\"x\"");
            spine += "    <itemref idref=\"p" + n + "\"/>\n";
            expected.push_back(dir.Path("OPS/p" + n + ".xhtml"));
        }
        spine += "    <itemref idref=\"nowhere\"/>\n    <itemref idref=\"twice\"/>\n";
        expected.push_back(dir.Path("OPS/first.xhtml"));
        const PackageDocument doc(dir.Write("OPS/content.opf", OpfWithSpine(items, spine)));
        EXPECT_EQ(doc.GetSpinePaths(), expected);
        PackageDocument::SpinePages pages(doc);
        for (const std::string& path : expected)
            EXPECT_EQ(pages.Next(), path);
        // The unknown idref was passed over without ending the pages early. Once the end is
        // reached, asking again gives nothing again.
        EXPECT_EQ(pages.Next(), std::nullopt);
        EXPECT_EQ(pages.Next(), std::nullopt);
    }
}

// ---- Faults seen on books made by other tools ----

auto Fields(qv::BookFieldValues values) {
    // The closure holds its own copy of the values, since it runs long after the table was built.
    return [=](PackageDocument& o) { o.SetFields(values); };
}

const std::string kDcNs = "http://purl.org/dc/elements/1.1/";

// An author is a creator with the role aut or with no role; editors, translators and illustrators
// are not touched. Names are split at the ampersand, one element each: surplus authors are
// removed, further ones follow the last author before any illustrator. In EPUB 2 the first
// author's sort name holds all of them, "One, Ann & Two, Bob", and the second has just its own. A
// title that declares its own prefix keeps that declaration, because its name depends on it.
INSTANTIATE_TEST_SUITE_P(
    OtherTools, OpfWrite,
    testing::Values(
        WriteCase{
            "a title that declares its own prefix keeps the declaration (DocBook)",
            Opf("    <dc:title xmlns:dc=\"" + kDcNs + "\" xml:lang=\"en\">Old</dc:title>\n", ""),
            Title("New"),
            {{" xml:lang=\"en\">Old<", " >New<"}}},
        WriteCase{"an editor before the author stays; only the author is rewritten",
                  Opf("    <dc:creator opf:role=\"edt\">Ed Itor</dc:creator>\n"
                      "    <dc:creator opf:role=\"aut\">Old Author</dc:creator>\n",
                      ""),
                  Creator("Jane Doe"),
                  {{"\"aut\">Old Author<", "\"aut\" opf:file-as=\"Doe, Jane\">Jane Doe<"}}},
        WriteCase{"two authors become the one given; the role and a creator without role",
                  Opf("    <dc:creator opf:role=\"aut\" opf:file-as=\"A, B\">B A</dc:creator>\n"
                      "    <dc:creator>C D</dc:creator>\n"
                      "    <dc:creator opf:role=\"trl\">T</dc:creator>\n",
                      ""),
                  Creator("Jane Doe"),
                  {{"\"A, B\">B A<", "\"Doe, Jane\">Jane Doe<"},
                   {"    <dc:creator>C D</dc:creator>\n", ""}}},
        WriteCase{
            "authors are added after the last one, with role and sort name (EPUB 2)",
            Opf("    <dc:creator opf:role=\"aut\">Old</dc:creator>\n"
                "    <dc:creator opf:role=\"ill\">Ill</dc:creator>\n",
                ""),
            Creator("Ann One & Bob Two"),
            {{"\"aut\">Old</dc:creator>\n",
              "\"aut\" opf:file-as=\"One, Ann &amp; Two, Bob\">Ann One</dc:creator>\n"
              "    <dc:creator opf:role=\"aut\" opf:file-as=\"Two, Bob\">Bob Two</dc:creator>\n"}}},
        WriteCase{"an author without a role gets one when authors with roles join (EPUB 2)",
                  Opf("    <dc:creator>Old</dc:creator>\n", ""),
                  Creator("Ann One & Bob Two"),
                  {{"<dc:creator>Old</dc:creator>\n",
                    "<dc:creator opf:role=\"aut\" opf:file-as=\"One, Ann &amp; Two, Bob\">Ann "
                    "One</dc:creator>\n"
                    "    <dc:creator opf:role=\"aut\" opf:file-as=\"Two, Bob\">Bob "
                    "Two</dc:creator>\n"}}},
        WriteCase{"a subtitle and other titles go with their refinements",
                  Opf("    <dc:title id=\"t1\">Old</dc:title>\n"
                      "    <meta refines=\"#t1\" property=\"title-type\">main</meta>\n"
                      "    <dc:title id=\"t2\">Sub</dc:title>\n"
                      "    <meta refines=\"#t2\" property=\"title-type\">subtitle</meta>\n"
                      "    <dc:creator>A</dc:creator>\n",
                      ""),
                  Title("New"),
                  {{">Old<", ">New<"},
                   {"    <dc:title id=\"t2\">Sub</dc:title>\n"
                    "    <meta refines=\"#t2\" property=\"title-type\">subtitle</meta>\n",
                    ""}}},
        WriteCase{
            "the same values write nothing",
            Opf(kMetadata, ""),
            Fields({{qv::BookField::Title, "Old Title"}, {qv::BookField::Authors, "Old Author"}}),
            {}}),
    CaseName());

TEST(OpfOtherTools, PrefixedPackageElementsAreReadAndWrittenByTheirNamespace) {
    // As SiSU writes it: the OPF elements under the "opf" prefix, no default namespace.
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
        "unique-identifier=\"id\">\n"
        "  <opf:metadata xmlns:dc=\"" +
        kDcNs +
        "\">\n"
        "    <dc:title>Old Title</dc:title>\n"
        "    <dc:creator opf:role=\"aut\">Old Author</dc:creator>\n"
        "    <opf:meta name=\"cover\" content=\"c\"/>\n"
        "  </opf:metadata>\n"
        "  <opf:manifest>\n"
        "    <opf:item id=\"c\" href=\"c.jpg\" media-type=\"image/jpeg\"/>\n"
        "  </opf:manifest>\n"
        "</opf:package>\n";
    TempDir dir;
    const std::string path = dir.Write("content.opf", original);
    PackageDocument opf(path);
    EXPECT_EQ(opf.GetTitle(), "Old Title");
    EXPECT_EQ(opf.GetCreator(), "Old Author");
    EXPECT_EQ(opf.GetCoverPath(), dir.Path("c.jpg"));
    // A new meta has to take the opf prefix like its neighbours. As the document has no default
    // namespace, an unprefixed one would not belong to the package.
    opf.SetFields({{qv::BookField::Title, "New"}, {qv::BookField::Series, "Saga"}});
    EXPECT_EQ(ReadWholeFile(path),
              Edited(original, {{">Old Title<", ">New<"},
                                {"content=\"c\"/>\n",
                                 "content=\"c\"/>\n"
                                 "    <opf:meta name=\"calibre:series\" content=\"Saga\"/>\n"}}));
    EXPECT_EQ(PackageDocument(path).GetTitle(), "New");
}

TEST(OpfOtherTools, Epub3ChangesSetTheModificationTimeAndNothingElseDoes) {
    const std::string modified =
        "    <meta property=\"dcterms:modified\">2001-01-01T00:00:00Z</meta>\n";
    TempDir dir;
    const std::string original = Opf(kMetadata + modified, "", "3.0");
    const std::string path = dir.Write("content.opf", original);
    PackageDocument(path).SetTitle("Old Title");
    // Setting the title it already has is no change, so the old time stays as well.
    EXPECT_EQ(ReadWholeFile(path), original);
    PackageDocument(path).SetTitle("New");
    const std::string saved = ReadWholeFile(path);
    EXPECT_EQ(WithModifiedAs(saved, "2001-01-01T00:00:00Z"),
              ReplaceOnce(original, ">Old Title<", ">New<"));
    // The old time also starts with 20, so this check needs the next one, which makes sure that
    // the time of 2001 is gone.
    EXPECT_NE(saved.find(">20"), std::string::npos);
    EXPECT_EQ(saved.find("2001-01-01"), std::string::npos);

    // A document without one gets one after its last meta.
    const std::string bare = dir.Write("bare.opf", Opf(kMetadata, "", "3.0"));
    PackageDocument(bare).SetTitle("New");
    EXPECT_NE(ModifiedOf(ReadWholeFile(bare)), "");
}

// Reproducible builds fix the time of a change with SOURCE_DATE_EPOCH; a value that is no number
// of seconds is passed over for the clock.
TEST(OpfOtherTools, TheModificationTimeFollowsSourceDateEpoch) {
    TempDir dir;
    // An empty expectation means that the clock is used. "17x" starts with digits but is no number
    // as a whole, and zero is a valid time and must not be taken for unset.
    const std::pair<const char*, std::string> cases[] = {
        {"1700000000", "2023-11-14T22:13:20Z"},
        {"0", "1970-01-01T00:00:00Z"},
        {"17x", ""},
        {"", ""},
    };
    const char* old = std::getenv("SOURCE_DATE_EPOCH");
    // Copied because the pointer from getenv need not stay valid once setenv changes the variable.
    const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
    for (const auto& [seconds, expected] : cases) {
        SCOPED_TRACE(seconds);
        ::setenv("SOURCE_DATE_EPOCH", seconds, 1);
        const std::string path = dir.Write("c.opf", Opf(kMetadata, "", "3.0"));
        PackageDocument(path).SetTitle("New");
        const std::string modified = ModifiedOf(ReadWholeFile(path));
        if (expected.empty())
            EXPECT_GT(modified, "2025-");
        else
            EXPECT_EQ(modified, expected);
    }
    // Puts the variable back as it was, and a variable that was not set is removed, not left
    // empty. Other tests expect saves to carry the current time and would fail with a fixed one.
    if (kept)
        ::setenv("SOURCE_DATE_EPOCH", kept->c_str(), 1);
    else
        ::unsetenv("SOURCE_DATE_EPOCH");
}

// ---- Every field, EPUB 2 and EPUB 3 ----

struct FieldsCase {
    const char* what;
    std::string version;
    qv::BookFieldValues values;  // set, then read back as given
};

void PrintTo(const FieldsCase& c, std::ostream* os) {
    *os << c.what;
}

class OpfFields : public testing::TestWithParam<FieldsCase> {};

// The values are chosen to be hard to keep: characters that need escaping, tags and authors with
// separators inside, a fractional index, a language with a script part. The comment uses CR LF
// because line ends are read back that way.
const qv::BookFieldValues kEveryField = {
    {qv::BookField::Title, "Tom & Jerry"},
    {qv::BookField::TitleSort, "Tom and Jerry"},
    {qv::BookField::Authors, "Ann One & Bob Two"},
    {qv::BookField::AuthorSort, "One, Ann & Two, Bob"},
    {qv::BookField::Series, "Saga"},
    {qv::BookField::SeriesIndex, "2.5"},
    {qv::BookField::Language, "zh-Hant"},
    {qv::BookField::Publisher, "Pub <Ltd>"},
    {qv::BookField::Date, "2024-05-01"},
    {qv::BookField::Comments, "Two\r\nlines"},
    {qv::BookField::Tags, "a, b c"},
    {qv::BookField::Identifiers, "uuid:1, isbn:9780306406157, doi:10.1000/182"},
};

TEST_P(OpfFields, EachFieldReadsBackAsSetAndTheOthersStay) {
    const FieldsCase& c = GetParam();
    TempDir dir;
    // The identifier has the id that the package names as its unique identifier, so changing the
    // Identifiers field has to spare it. The editor and the language are there to show that
    // neighbours survive.
    const std::string path = dir.Write(
        "content.opf", Opf("    <dc:identifier id=\"id\">urn:uuid:1</dc:identifier>\n" + kMetadata +
                               "    <dc:creator opf:role=\"edt\">Ed</dc:creator>\n"
                               "    <dc:language>en</dc:language>\n",
                           "", c.version));
    // Set each field alone, then all of them again at once.
    for (const auto& [field, value] : c.values) {
        // Each step loads the file afresh, so every save has to cope with what the earlier ones
        // wrote.
        PackageDocument(path).SetFields({{field, value}});
        EXPECT_EQ(PackageDocument(path).GetFields().at(field), value) << qv::NameOf(field).Name;
    }
    PackageDocument(path).SetFields(c.values);
    const qv::BookFieldValues read = PackageDocument(path).GetFields();
    for (const auto& [field, value] : c.values)
        EXPECT_EQ(read.at(field), value) << qv::NameOf(field).Name;
    // The editor is no author and stays; the unique identifier keeps its text.
    const std::string saved = ReadWholeFile(path);
    EXPECT_NE(saved.find(">Ed</dc:creator>"), std::string::npos);
    EXPECT_NE(saved.find("<dc:identifier id=\"id\">urn:uuid:1</dc:identifier>"), std::string::npos);
    // Emptied fields go.
    PackageDocument(path).SetFields({{qv::BookField::Series, ""}, {qv::BookField::Tags, ""}});
    const qv::BookFieldValues emptied = PackageDocument(path).GetFields();
    EXPECT_EQ(emptied.at(qv::BookField::Series), "");
    // The index was not part of the edit. It goes with the series, since a number without a series
    // means nothing.
    EXPECT_EQ(emptied.at(qv::BookField::SeriesIndex), "");
    EXPECT_EQ(emptied.at(qv::BookField::Tags), "");
    EXPECT_EQ(emptied.at(qv::BookField::Title), "Tom & Jerry");
}

INSTANTIATE_TEST_SUITE_P(Versions, OpfFields,
                         testing::Values(FieldsCase{"EPUB 2", "2.0", kEveryField},
                                         FieldsCase{"EPUB 3", "3.0", kEveryField}),
                         CaseName());

TEST(OpfFields, RefusedValuesWriteNothing) {
    TempDir dir;
    const std::string original = Opf(kMetadata, "");
    const std::string path = dir.Write("content.opf", original);
    // Each value misses the form its field takes: a language tag has no spaces, the index is a
    // number, the date is written like 2024-05-01, and an identifier needs its scheme in front, as
    // in "isbn:9780306406157".
    const std::pair<qv::BookField, std::string> refused[] = {
        {qv::BookField::Language, "english language"},
        {qv::BookField::SeriesIndex, "two"},
        {qv::BookField::Date, "May 2024"},
        {qv::BookField::Identifiers, "9780306406157"},
    };
    for (const auto& [field, value] : refused) {
        // A good title goes along with each bad value. The unchanged file shows that one refused
        // value stops the whole edit and that the title is not saved first.
        EXPECT_THROW(
            PackageDocument(path).SetFields({{qv::BookField::Title, "New"}, {field, value}}),
            qv::Error)
            << value;
        EXPECT_EQ(ReadWholeFile(path), original);
    }
}
