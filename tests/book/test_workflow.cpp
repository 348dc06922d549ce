/*
 * Exercises the life of an EPUB book: it is opened into a work folder, edited there and packed
 * into an archive again. Most tests build a small archive in a temporary folder, open it with
 * OpenBook and compare what lies on disk with the two halves of the result, the file paths in
 * Files and the record in Book, because an edit has to reach both. Tables of cases drive the
 * choice of documents, failed openings, lost files and covers, with small builders for the package
 * documents and pages. ErrorOf turns a failure into its message, and an empty string means that
 * nothing failed. Texts to compare are read before the call under test.
 */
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

// The folder is the caption without its last .epub, in either case, so "my.book.epub" gives
// "my.book". The refused captions would leave an empty name, "." or "..": "..epub" shortens to "."
// and "...epub" to "..". Those name tmp itself or its parent, and an opening discards what an
// older work folder held. Captions with a slash are refused as well.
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
        // An empty expectation selects the refusal check, where any message will do; the other
        // captions must give exactly the folder listed, trailing slash included.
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
    // Makes the work folder exist before the opening. The book has no such entry, so the file can
    // be gone afterwards only if the old contents were discarded rather than unpacked over.
    dir.Write("tmp/b/stale.txt", "left from an earlier opening");

    qv::OpenedBook opened = qv::OpenBook(epub, work);

    EXPECT_EQ(opened.Files.WorkDir, work);
    EXPECT_EQ(opened.Files.OpfPath, work + "OPS/content.opf");
    EXPECT_EQ(opened.Files.CssPath, work + "OPS/style.css");
    EXPECT_EQ(opened.Book.GetTitle(), "Title");
    EXPECT_EQ(opened.Book.GetAuthor(), "Author");
    EXPECT_EQ(opened.Book.GetCoverPath(), work + "OPS/images/c.jpg");
    // The test passes a title, an author and a cover but no font, so this path has to be read from
    // the stylesheet that the fixture writes.
    EXPECT_EQ(opened.Book.GetFontPath(), "res:///media/fonts/A.ttf");
    EXPECT_EQ(opened.Book.GetCssPath(), work + "OPS/style.css");
    EXPECT_FALSE(fs::exists(work + "stale.txt"));
}

// Three different causes are told apart: no file, a file that is no archive, and an archive
// without a package document. Whole messages are compared, path included, so a change of wording
// in the library has to be made here too.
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
    // An empty path stands for "no stylesheet" in both Files and Book; callers have to test for it
    // before they use the path as a file name.
    EXPECT_EQ(opened.Files.CssPath, "");
    EXPECT_EQ(opened.Book.GetCssPath(), "");
    EXPECT_EQ(opened.Book.GetFontPath(), "");
    EXPECT_EQ(opened.Book.GetTitle(), "T");
}

namespace {

// The second rootfile is fixed and names a document that exists in the archive. No case expects
// z/second.opf, so code that tried the next rootfile after a bad first one would fail the test.
// The path is pasted in without XML escaping and must hold no special characters.
std::string Container(const std::string& fullPath) {
    return "<?xml version=\"1.0\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
           "<rootfiles><rootfile full-path=\"" +
           fullPath +
           "\" media-type=\"application/oebps-package+xml\"/>"
           "<rootfile full-path=\"z/second.opf\" media-type=\"application/oebps-package+xml\"/>"
           "</rootfiles></container>";
}

// One archive layout and the documents that opening it should choose. The last three paths are
// compared with the opened book's.
struct ChoiceCase {
    const char* what;
    std::map<std::string, std::string> files;  // besides mimetype, a/first.opf and z/second.opf
    std::string opf;                           // relative to the work folder
    // Empty for "no stylesheet", in which case the work folder is not put in front of it.
    std::string css;
    std::string fontPath;
};

// An .opf with empty bytes is a placeholder that the test fills with a valid document. In the
// first case a/first.opf sorts before m/content.opf, so taking the expected one shows that the
// container was obeyed. In the others a/first.opf sorts before z/second.opf and is the fallback.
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
};

// Adds nothing to the GoogleTest base; it gives the suite its name and its parameter type.
class DocumentChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Builds the archive from the case's files plus the shared ones, opens it and compares paths. The
// files are copied first because the parameter is const and shared.
TEST_P(DocumentChoice, PicksThePackageDocumentAndStylesheet) {
    const ChoiceCase& c = GetParam();
    TempDir dir;
    std::map<std::string, std::string> files = c.files;
    files["mimetype"] = "application/epub+zip";
    const std::string opf = qv::test::SimpleOpf("T", "A");
    // Both documents have the same contents, so the path alone tells which one was chosen.
    files["a/first.opf"] = opf;
    files["z/second.opf"] = opf;
    // Bound by reference, so the bytes change in the map itself. Files with other endings, such as
    // m/x.txt, stay empty.
    for (auto& [path, bytes] : files) {
        if (path.ends_with(".opf") && bytes.empty())
            bytes = opf;
    }
    const std::string epub = qv::test::MakeEpub(dir, "b.epub", files);
    const std::string work = dir.Path("tmp/b/");

    const qv::OpenedBook opened = qv::OpenBook(epub, work);

    EXPECT_EQ(opened.Files.OpfPath, work + c.opf);
    EXPECT_EQ(opened.Files.CssPath, c.css.empty() ? "" : work + c.css);
    // The path is kept in two places, and the record must agree with Files.
    EXPECT_EQ(opened.Book.GetCssPath(), opened.Files.CssPath);
    EXPECT_EQ(opened.Book.GetFontPath(), c.fontPath);
}

INSTANTIATE_TEST_SUITE_P(OpenBook, DocumentChoice, ::testing::ValuesIn(kChoiceCases),
                         qv::test::CaseName());

// A package document (EPUB 2) whose manifest holds the pages and stylesheets given as
// {href, media type}, ids "i0", "i1", ... in that order, and whose spine reads the pages given.
std::string PagedOpf(const std::vector<std::pair<std::string, std::string>>& items,
                     const std::vector<std::string>& spine) {
    // The strings are pasted in without escaping, so hrefs and media types must be free of XML
    // special characters.
    std::string opf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
        "unique-identifier=\"id\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<dc:title>T</dc:title>\n"
        "<dc:identifier id=\"id\">x</dc:identifier>\n</metadata>\n<manifest>\n";
    // The position in items becomes the id, which lets tests find an item by its index: the fourth
    // pair is "i3" and comes back as items[3].
    for (std::size_t i = 0; i < items.size(); ++i)
        opf += "<item id=\"i" + std::to_string(i) + "\" href=\"" + items[i].first +
               "\" media-type=\"" + items[i].second + "\"/>\n";
    opf += "</manifest>\n<spine>\n";
    for (const std::string& href : spine) {
        // Looks up the id by exact href. With c1.xhtml and c2.xhtml as the first two items, a
        // spine of c2.xhtml gives idref "i1". An href that is not among the items adds nothing, so
        // a misspelt one silently shortens the spine.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].first == href)
                opf += "<itemref idref=\"i" + std::to_string(i) + "\"/>\n";
        }
    }
    return opf + "</spine>\n</package>\n";
}

// An XHTML page whose head holds the lines given (links, mostly).
std::string Page(const std::string& headLines) {
    // The lines go in between the title and the closing head tag and have to bring their own line
    // ends. An empty string gives a page that links nothing.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
           "  <head>\n    <title>T</title>\n" +
           headLines + "  </head>\n  <body><p>Text.</p></body>\n</html>\n";
}

// With the default rel the text is identical to the line that WithoutLinkLine looks for,
// indentation and line end included. Keep the two alike.
std::string Link(const std::string& href, const std::string& rel = "stylesheet") {
    return "    <link rel=\"" + rel + "\" type=\"text/css\" href=\"" + href + "\"/>\n";
}

// Defined ahead of the tables because they are built from it: objects at namespace scope in one
// source file are initialised in the order of their definition.
const std::string kXhtml = "application/xhtml+xml";
const std::string kCss = "text/css";

// A book given by its files, with the stylesheets its pages use and the one of them the book
// should show.
struct UsedCase {
    const char* what;
    std::map<std::string, std::string> files;  // below OPS/, content.opf included
    // Compared as a vector, so the order counts and a stylesheet listed twice would fail.
    std::vector<std::string> used;             // below OPS/
    // In the cases below this is the first used stylesheet with a font reference, or else the
    // first one used. With x.css, z.css and y.css in use and fonts in the last two, it is z.css.
    std::string shown;                         // the stylesheet the book shows
    std::string fontPath;
};

// Its reference is f.ttf. Several cases put this rule into a stylesheet that must not count, so a
// wrong choice shows up in the font path as well. It stands before the table that copies it.
const std::string kFontFace = "@font-face { font-family: F; src: url(f.ttf); }\n";

// Some names are disguised on purpose. "go&#111;d.css" and "go%6fd.css" both decode to good.css,
// 111 and hexadecimal 6f being the letter o, so the two links count once. In the import case
// fonts/f.css is resolved from css/ to css/fonts/f.css, and main.css importing itself adds no
// second entry. The url(b.png) of a background is expected to give no font path.
const UsedCase kUsedCases[] = {
    {"the pages' stylesheets in the order the spine first uses them, not the byte order",
     {{"content.opf", PagedOpf({{"c1.xhtml", kXhtml},
                                {"c2.xhtml", kXhtml},
                                {"a.css", kCss},
                                {"y.css", kCss},
                                {"x.css", kCss},
                                {"z.css", kCss}},
                               {"c1.xhtml", "c2.xhtml"})},
      {"c1.xhtml", Page(Link("x.css"))},
      {"c2.xhtml", Page(Link("x.css") + Link("z.css") + Link("y.css"))},
      {"a.css", kFontFace},
      {"x.css", "p { margin: 0; }"},
      {"y.css", "@font-face { font-family: Y; src: url(y.ttf); }"},
      {"z.css", "@font-face { font-family: Z; src: url(z.ttf); }"}},
     {"x.css", "z.css", "y.css"},
     "z.css",
     "z.ttf"},
    {"a stylesheet no page uses does not count, though the manifest lists it",
     {{"content.opf",
       PagedOpf({{"c1.xhtml", kXhtml}, {"search.css", kCss}, {"main.css", kCss}}, {"c1.xhtml"})},
      {"c1.xhtml", Page(Link("main.css"))},
      {"search.css", ".s { background: url(search.ttf); }"},
      {"main.css", "li { background: url(b.png) no-repeat 0px 6px; }"}},
     {"main.css"},
     "main.css",
     ""},
    {"imports follow the stylesheet that imports them, relative to it, each once",
     {{"content.opf",
       PagedOpf({{"text/c1.xhtml", kXhtml}, {"css/main.css", kCss}}, {"text/c1.xhtml"})},
      {"text/c1.xhtml", Page(Link("../css/main.css"))},
      {"css/main.css", "@import url(\"fonts/f.css\");\n@import 'main.css';\np {}"},
      {"css/fonts/f.css", kFontFace}},
     {"css/main.css", "css/fonts/f.css"},
     "css/fonts/f.css",
     "f.ttf"},
    {"alternate stylesheets, links to missing files and outside the book are passed over",
     {{"content.opf", PagedOpf({{"c1.xhtml", kXhtml}}, {"c1.xhtml"})},
      {"c1.xhtml",
       Page(Link("alt.css", "alternate stylesheet") + Link("gone.css") + Link("../../outside.css") +
            Link("http://example.com/x.css") + Link("plain.css", "Stylesheet"))},
      {"alt.css", kFontFace},
      {"plain.css", "p {}"}},
     {"plain.css"},
     "plain.css",
     ""},
    {"without a link, the manifest's text/css items",
     {{"content.opf", PagedOpf({{"c1.xhtml", kXhtml},
                                {"m1.css", kCss},
                                {"m2.css", "text/css; charset=utf-8"},
                                {"other.css", "text/plain"}},
                               {"c1.xhtml"})},
      {"c1.xhtml", Page("")},
      {"m1.css", "p {}"},
      {"m2.css", kFontFace},
      {"other.css", kFontFace}},
     {"m1.css", "m2.css"},
     "m2.css",
     "f.ttf"},
    {"a stylesheet whose font rules are comments holds no reference",
     {{"content.opf", PagedOpf({{"c1.xhtml", kXhtml}}, {"c1.xhtml"})},
      {"c1.xhtml", Page(Link("epub.css"))},
      {"epub.css", "/* @font-face { src: url(x.ttf); } */\nbody {}"}},
     {"epub.css"},
     "epub.css",
     ""},
    {"a page that is not well-formed links nothing, nor do links in comments, CDATA or the root",
     {{"content.opf", PagedOpf({{"bad.xhtml", kXhtml},
                                {"hidden.xhtml", kXhtml},
                                {"root.xhtml", kXhtml},
                                {"good.xhtml", kXhtml}},
                               {"bad.xhtml", "hidden.xhtml", "root.xhtml", "good.xhtml"})},
      // The link comes before the fault: a reader that stops at the fault would take it.
      {"bad.xhtml", Page(Link("bad.css")) + "<p>unclosed\n"},
      {"hidden.xhtml", Page("    <!-- " + Link("comment.css") + " -->\n<style><![CDATA[" +
                            Link("cdata.css") + "]]></style>\n")},
      {"root.xhtml", "<link rel=\"stylesheet\" href=\"root.css\"/>"},
      {"good.xhtml", Page("    <LINK REL=\"Stylesheet\" HREF=\"go&#111;d.css\"/>\n" +
                          Link("go%6fd.css") + Link("later.css"))},
      {"bad.css", kFontFace},
      {"comment.css", kFontFace},
      {"cdata.css", kFontFace},
      {"root.css", kFontFace},
      {"good.css", "p {}"},
      {"later.css", "p {}"}},
     {"good.css", "later.css"},
     "good.css",
     ""},
    {"pages without stylesheets, none in the manifest",
     {{"content.opf", PagedOpf({{"c1.xhtml", kXhtml}}, {"c1.xhtml"})},
      {"c1.xhtml", Page("")},
      {"stray.css", kFontFace}},
     {},
     "",
     ""},
};

// Lays the files below OPS/ of a new book's work folder; returns the folder.
std::string PagedBook(const TempDir& dir, const std::map<std::string, std::string>& files) {
    // The two fixed entries lie outside OPS/, so a case cannot replace them by accident: its own
    // paths all get the OPS/ prefix. The archive has one fixed name, so use a fresh TempDir for
    // another book.
    std::map<std::string, std::string> all{{"mimetype", "application/epub+zip"},
                                           {"META-INF/container.xml", qv::test::kContainerXml}};
    for (const auto& [path, bytes] : files)
        all["OPS/" + path] = bytes;
    return qv::test::MakeEpub(dir, "paged.epub", all);
}

class UsedStylesheets : public ::testing::TestWithParam<UsedCase> {};

// Pages are read from the work folder, or from the archive when the opening left them there.
TEST_P(UsedStylesheets, AreThoseThePagesUse) {
    const UsedCase& c = GetParam();
    TempDir dir;
    const std::string book = PagedBook(dir, c.files);
    // The same archive is opened both ways, and the results must not depend on where the pages
    // lie.
    for (const qv::UnpackScope scope :
         {qv::UnpackScope::Everything, qv::UnpackScope::LeaveUnreadInArchive}) {
        const bool inArchive = scope == qv::UnpackScope::LeaveUnreadInArchive;
        SCOPED_TRACE(inArchive ? "pages left in the archive" : "pages unpacked");
        // Separate folders keep the rounds apart: pages unpacked in the first round cannot be
        // found on disk by the second.
        const std::string work = dir.Path(inArchive ? "tmp/left/" : "tmp/paged/");
        const qv::OpenedBook opened =
            qv::OpenBook(book, work, {}, qv::kDefaultMaxUnpackedSize, nullptr,
                         qv::ParentFolder::MakeWhenMissing, scope);
        // Proves that the scope took effect. Were nothing left in the archive, the second round
        // would repeat the first without testing the other way of reading.
        ASSERT_EQ(opened.Files.Unpacked->inArchive.empty(), !inArchive);

        std::vector<std::string> used;
        for (const std::string& path : c.used)
            used.push_back(work + "OPS/" + path);
        // Asks for the whole list directly, since the opened book shows just one stylesheet of it.
        // The unpack record goes along so that pages still in the archive can be found.
        EXPECT_EQ(qv::UsedStylesheets(work, opened.Files.OpfPath, opened.Files.Unpacked.get()),
                  used);
        EXPECT_EQ(opened.Files.CssPath, c.shown.empty() ? "" : work + "OPS/" + c.shown);
        EXPECT_EQ(opened.Book.GetCssPath(), opened.Files.CssPath);
        EXPECT_EQ(opened.Book.GetFontPath(), c.fontPath);
    }
}

INSTANTIATE_TEST_SUITE_P(OpenBook, UsedStylesheets, ::testing::ValuesIn(kUsedCases),
                         qv::test::CaseName());

// The page's text without the line that links path: what it was before the link was added.
std::string WithoutLinkLine(std::string page, const std::string& href) {
    // Must match what the library writes to the byte, from the four spaces to the line end.
    const std::string line =
        "    <link rel=\"stylesheet\" type=\"text/css\" href=\"" + href + "\"/>\n";
    // The page is a copy, so the caller's text stays whole. When the line is missing the copy
    // comes back unchanged, which means that equality with the original does not by itself show
    // that a link was added.
    const std::size_t at = page.find(line);
    if (at != std::string::npos)
        page.erase(at, line.size());
    return page;
}

// A stylesheet linked from the first chapter only: it gets the font rules, every other page a
// line linking it (nothing else of the page changes), and the manifest lists it as text/css.
TEST(SetBookFontPath, EveryPageLinksTheStylesheetThatCarriesTheFont) {
    TempDir dir;
    // The stylesheet is listed as text/plain on purpose, so that the media type has something to
    // be corrected.
    const std::string opf = PagedOpf({{"text/c1.xhtml", kXhtml},
                                      {"text/c2.xhtml", kXhtml},
                                      {"text/c3.xhtml", kXhtml},
                                      {"style/main.css", "text/plain"}},
                                     {"text/c1.xhtml", "text/c2.xhtml", "text/c3.xhtml"});
    const std::string linking = Page(Link("../style/main.css"));
    const std::string other = Page("");
    // Has no line breaks at all, so the link cannot become a line of its own; below it is expected
    // directly before the closing head tag. The trailing underscore keeps the name clear of the
    // keyword inline.
    const std::string inline_ =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T"
        "</title></head><body><p>x</p></body></html>";
    const std::string work = dir.Path("tmp/paged/");
    qv::OpenedBook opened = qv::OpenBook(PagedBook(dir, {{"content.opf", opf},
                                                         {"text/c1.xhtml", linking},
                                                         {"text/c2.xhtml", other},
                                                         {"text/c3.xhtml", inline_},
                                                         {"style/main.css", "p { margin: 0; }\n"}}),
                                         work);
    // The link in the first chapter is enough to select the stylesheet, whatever type the manifest
    // gives. The rest of the test depends on this starting point.
    ASSERT_EQ(opened.Files.CssPath, work + "OPS/style/main.css");

    qv::SetBookFontPath(opened.Files, opened.Book, "res:///fonts/FZLTXIHK.ttf");

    EXPECT_EQ(qv::Stylesheet(work + "OPS/style/main.css").GetFontPath(),
              "res:///fonts/FZLTXIHK.ttf");
    // This page linked the stylesheet already and must keep its exact bytes, without a second
    // link.
    EXPECT_EQ(qv::ReadWholeFile(work + "OPS/text/c1.xhtml"), linking);
    const std::string c2 = qv::ReadWholeFile(work + "OPS/text/c2.xhtml");
    // Needed beside the next check, because WithoutLinkLine also returns a page that gained no
    // link unchanged.
    EXPECT_NE(c2, other);
    EXPECT_EQ(WithoutLinkLine(c2, "../style/main.css"), other);
    EXPECT_EQ(qv::ReadWholeFile(work + "OPS/text/c3.xhtml"),
              "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title><link "
              "rel=\"stylesheet\" type=\"text/css\" href=\"../style/main.css\"/></head><body><p>x"
              "</p></body></html>");
    const auto items = qv::PackageDocument(opened.Files.OpfPath).GetManifestItems();
    // Still the four items of the original manifest: the stylesheet's entry is corrected, not
    // added again. It stops the test here if the count is wrong, before items[3] is read.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3].MediaType, "text/css");

    // A second font path rewrites the same reference and adds nothing more.
    const std::string pagesBefore = qv::ReadWholeFile(work + "OPS/text/c2.xhtml");
    // Taken after the first change, so the comparison below measures the second one alone.
    const std::string cssBefore = qv::ReadWholeFile(work + "OPS/style/main.css");
    qv::SetBookFontPath(opened.Files, opened.Book, "res:///fonts/Other.ttf");
    EXPECT_EQ(qv::ReadWholeFile(work + "OPS/text/c2.xhtml"), pagesBefore);
    std::string expected = cssBefore;
    expected.replace(expected.find("res:///fonts/FZLTXIHK.ttf"), 25, "res:///fonts/Other.ttf");
    EXPECT_EQ(qv::ReadWholeFile(work + "OPS/style/main.css"), expected);
}

// Pages that use no stylesheet: a new one beside the package document, in the manifest, linked
// from every page; the book shows it.
TEST(SetBookFontPath, PagesWithoutStylesheetsGetANewOne) {
    TempDir dir;
    // The manifest lists font.css at first, so the opening selects it even though the page has no
    // link.
    const std::string opf =
        PagedOpf({{"text/c1.xhtml", kXhtml}, {"font.css", "text/css"}}, {"text/c1.xhtml"});
    const std::string work = dir.Path("tmp/paged/");
    // A file of the first name the new stylesheet would take is left alone.
    qv::OpenedBook opened = qv::OpenBook(
        PagedBook(dir, {{"content.opf", opf}, {"text/c1.xhtml", Page("")}, {"font.css", "x"}}),
        work);
    ASSERT_EQ(opened.Files.CssPath, work + "OPS/font.css");  // the manifest's text/css item
    // Its manifest item says it is not one after all: the pages use no stylesheet.
    qv::WriteFileAtomic(opened.Files.OpfPath,
                        PagedOpf({{"text/c1.xhtml", kXhtml}}, {"text/c1.xhtml"}));

    qv::SetBookFontPath(opened.Files, opened.Book, "res:///fonts/F.ttf");
    // The name font.css is taken by the file already there, so the new stylesheet gets the next
    // one, with -1 before the extension.
    const std::string created = work + "OPS/font-1.css";
    EXPECT_EQ(opened.Files.CssPath, created);
    EXPECT_EQ(opened.Book.GetCssPath(), created);
    EXPECT_EQ(qv::ReadWholeFile(work + "OPS/font.css"), "x");
    EXPECT_EQ(qv::ReadWholeFile(created), qv::Stylesheet::NewStylesheetText("res:///fonts/F.ttf"));
    // The href is relative to the page: from OPS/text/ the path ../font-1.css leads to
    // OPS/font-1.css. Apart from that line the page must be as it was.
    EXPECT_EQ(WithoutLinkLine(qv::ReadWholeFile(work + "OPS/text/c1.xhtml"), "../font-1.css"),
              Page(""));
    const auto items = qv::PackageDocument(opened.Files.OpfPath).GetManifestItems();
    // The page and the new stylesheet. The new item follows the existing one, hence index 1 below.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].Id, "font-css");
    EXPECT_EQ(items[1].Href, "font-1.css");
    EXPECT_EQ(items[1].MediaType, "text/css");
    EXPECT_EQ(qv::UsedStylesheets(work, opened.Files.OpfPath), std::vector<std::string>{created});
}

}  // namespace

namespace {

// Every file and folder below root with its bytes ("/" for a folder), for comparing trees.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Keys are relative to the root, so they do not depend on the temporary folder's name.
        // Comparing two maps then covers names, kinds and bytes at once, and an added file shows
        // up just as a removed one does.
        const std::string relative = fs::relative(e.path(), root).string();
        tree[relative] = e.is_directory() ? "/" : qv::ReadWholeFile(e.path().string());
    }
    return tree;
}

// A way for an opening to fail while another book occupies the same work folder.
struct FailedOpenCase {
    const char* what;
    std::map<std::string, std::string> files;  // the damaged book; empty: not an archive
    // Defaults to false so that the cases which fail by their contents can leave it out.
    bool stopDuringUnpack = false;             // the progress report throws, as an interrupt
};

// The last case holds a complete book, so its failure comes from the progress report and not from
// the contents. The others break at different stages: the archive itself, the search for a package
// document, and the reading of it.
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
    // The first opening must succeed, since its work folder is the one under threat.
    qv::OpenedBook a = qv::OpenBook(qv::test::MakeSimpleBook(dir, "b.epub", "Book A"), work);
    // After this edit the folder differs from what unpacking book A would give. Restoring it by
    // unpacking again would lose the title and fail the comparison.
    qv::WriteBookEdits(a.Files, a.Book, {"Edited A", "An Author", a.Book.GetFontPath()});
    // Taken after the edit and before the failing call, so any change found later belongs to that
    // call.
    const auto before = Snapshot(work);

    // The damaged book needs the same file name as book A without overwriting it, so it goes into
    // a folder of its own.
    fs::create_directories(dir.Path("other"));
    const std::string damaged = c.files.empty() ? dir.Write("other/b.epub", "no archive at all")
                                                : qv::test::MakeEpub(dir, "other/b.epub", c.files);
    // Throws from its first call, which ends the opening in the middle of its work. It is handed
    // over in the interrupted case alone; the other cases run without a progress report.
    const qv::ProgressFn stop = [](std::uint64_t, std::uint64_t) { throw qv::Error("Stopped"); };
    EXPECT_NE(ErrorOf([&] { qv::OpenBook(damaged, work, c.stopDuringUnpack ? stop : nullptr); }),
              "");

    EXPECT_EQ(Snapshot(work), before);
    // A temporary folder left beside the work folder would appear in this list.
    EXPECT_EQ(dir.List("tmp"), std::vector<std::string>{"b"});
    EXPECT_EQ(qv::PackageDocument(a.Files.OpfPath).GetTitle(), "Edited A");
}

INSTANTIATE_TEST_SUITE_P(OpenBook, FailedOpen, ::testing::ValuesIn(kFailedOpenCases),
                         qv::test::CaseName());

TEST(OpenBook, ASuccessfulOpeningReplacesTheWorkFolderWhole) {
    TempDir dir;
    const std::string work = dir.Path("tmp/b/");
    qv::OpenBook(qv::test::MakeSimpleBook(dir, "b.epub", "Book A"), work);
    // Book B has no such entry, so the file would survive if B were unpacked over A's folder.
    dir.Write("tmp/b/OPS/left.txt", "from book A");
    fs::create_directories(dir.Path("other"));
    const std::string other = qv::test::MakeSimpleBook(dir, "other/b.epub", "Book B");

    const qv::OpenedBook b = qv::OpenBook(other, work);

    EXPECT_EQ(b.Book.GetTitle(), "Book B");
    EXPECT_EQ(b.Files.OpfPath, work + "OPS/content.opf");
    // Reads the title from disk again, because the record above could be right while the folder
    // still held book A.
    EXPECT_EQ(qv::PackageDocument(b.Files.OpfPath).GetTitle(), "Book B");
    EXPECT_FALSE(fs::exists(work + "OPS/left.txt"));
    // The replaced folder must not be left behind under another name.
    EXPECT_EQ(dir.List("tmp"), std::vector<std::string>{"b"});
}

// Gives each test a freshly opened simple book of its own, so a test may damage the work folder
// without affecting the next.
class OpenedBookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        epub = qv::test::MakeSimpleBook(dir, "b.epub");
        opened = qv::OpenBook(epub, dir.Path("tmp/b/"));
    }
    // Declared first and therefore destroyed last, after the opened book whose files lie below it.
    TempDir dir;
    std::string epub;
    qv::OpenedBook opened;
};

TEST_F(OpenedBookTest, EditsReachTheDocumentsAndTheRecord) {
    // The blank after the author is deliberate: the record keeps it as typed, while the document
    // read back gives the name without it.
    qv::BookEdits edits{"a title", "An Author ", "res:///x.ttf"};
    qv::WriteBookEdits(opened.Files, opened.Book, edits);

    EXPECT_EQ(opened.Book.GetTitle(), "a title");
    EXPECT_EQ(opened.Book.GetAuthor(), "An Author ");
    EXPECT_EQ(opened.Book.GetFontPath(), "res:///x.ttf");
    // A new object reads the file again, so the checks below see what was written and not what the
    // record remembers.
    qv::PackageDocument opf(opened.Files.OpfPath);
    EXPECT_EQ(opf.GetTitle(), "a title");
    EXPECT_EQ(opf.GetCreator(), "An Author");  // reading drops the surrounding blanks
    EXPECT_EQ(qv::Stylesheet(opened.Files.CssPath).GetFontPath(), "res:///x.ttf");
}

TEST_F(OpenedBookTest, UnchangedEditsWriteNothing) {
    const std::string before = qv::ReadWholeFile(opened.Files.OpfPath);
    const std::string cssBefore = qv::ReadWholeFile(opened.Files.CssPath);
    // Hands the record's own values back. The files are compared as raw bytes, because parsing and
    // writing a document again could change its layout even with equal values.
    qv::WriteBookEdits(
        opened.Files, opened.Book,
        {opened.Book.GetTitle(), opened.Book.GetAuthor(), opened.Book.GetFontPath()});
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.OpfPath), before);
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath), cssBefore);
}

TEST_F(OpenedBookTest, FailedWriteKeepsTheRecordsOldValue) {
    // A copy of the whole record, since the call below receives the original to change.
    qv::BookInfo before = opened.Book;
    // With the folder gone the document cannot be written. The new title must then not enter the
    // record, which would otherwise claim an edit that no file holds.
    fs::remove_all(opened.Files.WorkDir);
    EXPECT_NE(ErrorOf([&] {
                  qv::WriteBookEdits(opened.Files, opened.Book,
                                     {"New", before.GetAuthor(), before.GetFontPath()});
              }),
              "");
    EXPECT_EQ(opened.Book, before);
}

TEST_F(OpenedBookTest, StylesheetFailureAfterATitleKeepsTheTitle) {
    const std::string cssBefore = qv::ReadWholeFile(opened.Files.CssPath);
    EXPECT_NE(ErrorOf([&] {
                  // The closing bracket in the path would end an unquoted CSS url( early, so the
                  // stylesheet step fails. Title and author come before it and stay: a failed call
                  // is not rolled back, and the record shows the steps that were completed.
                  qv::WriteBookEdits(opened.Files, opened.Book, {"New", "X", "res:///y)z.ttf"});
              }),
              "");
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath), cssBefore);
    EXPECT_EQ(opened.Book.GetTitle(), "New");
    EXPECT_EQ(opened.Book.GetAuthor(), "X");
    EXPECT_EQ(opened.Book.GetFontPath(), "res:///media/fonts/A.ttf");
}

// A stylesheet without a font reference gets one: an @font-face rule for the path, whose family
// the body takes, appended behind its own rules.
TEST_F(OpenedBookTest, FontPathWithoutAReferenceGetsAFontRule) {
    const std::string plain = "p { margin: 0; background: none; }\n";
    qv::WriteFileAtomic(opened.Files.CssPath, plain);
    // The stylesheet was changed on disk, so the record is read again; until then it still holds
    // the font path of the fixture's stylesheet.
    opened.Book = qv::ReadBook(opened.Files);
    ASSERT_EQ(opened.Book.GetFontPath(), "");

    qv::WriteBookEdits(opened.Files, opened.Book, {"New", "An Author", "res:///f.ttf"});
    EXPECT_EQ(opened.Book.GetTitle(), "New");
    EXPECT_EQ(opened.Book.GetFontPath(), "res:///f.ttf");
    // The family name is the font's file name without extension, so f.ttf gives "f". Line ends are
    // part of the comparison: the new rules use CRLF, and the LF after the existing rule is
    // expected to become CRLF too.
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath),
              "p { margin: 0; background: none; }\r\n"
              "@font-face {\r\n  font-family: \"f\";\r\n  src: url(res:///f.ttf);\r\n}\r\n"
              "body {\r\n  font-family: \"f\", serif !important;\r\n}\r\n");
}

TEST_F(OpenedBookTest, StylesheetIsReplacedWhole) {
    const std::string css = dir.Write("new.css", "body { color: red; }\n");
    qv::ReplaceStylesheet(opened.Files, css);
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath), "body { color: red; }\n");

    // The second attempt names a source that does not exist; it must fail before the current
    // stylesheet is touched.
    const std::string kept = qv::ReadWholeFile(opened.Files.CssPath);
    EXPECT_NE(ErrorOf([&] { qv::ReplaceStylesheet(opened.Files, dir.Path("gone.css")); }), "");
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.CssPath), kept);
}

TEST_F(OpenedBookTest, MissingCoverImageChangesNothing) {
    const std::string opfBefore = qv::ReadWholeFile(opened.Files.OpfPath);
    // Record and document are both kept for comparison, as a cover named in one of them without an
    // image behind it would be a half-made change.
    qv::BookInfo bookBefore = opened.Book;
    EXPECT_NE(ErrorOf([&] { qv::ReplaceCover(opened.Files, opened.Book, dir.Path("gone.jpg")); }),
              "");
    EXPECT_EQ(qv::ReadWholeFile(opened.Files.OpfPath), opfBefore);
    EXPECT_EQ(opened.Book, bookBefore);
}

TEST_F(OpenedBookTest, BuildRefusesBadNamesAndAVanishedWorkFolder) {
    const std::string out = dir.Path("output/");
    // The first three name no file, and the last two lead to another folder. From output/ the name
    // ../b.epub would reach the folder above.
    for (std::string name : {"", ".", "..", "../b.epub", "x/b.epub"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(ErrorOf([&] { qv::PackBook(opened.Files, out, name); }), "");
    }
    // Checks the place that ../b.epub leads to for a half-written output.
    EXPECT_FALSE(fs::exists(dir.Path("b.epub.tmp")));

    const std::string older = dir.Write("output/b.epub", "an older build");
    // Now the name is good but there is nothing to pack; the build must fail without replacing the
    // older one.
    fs::remove_all(opened.Files.WorkDir);
    EXPECT_NE(ErrorOf([&] { qv::PackBook(opened.Files, out, "b.epub"); }), "");
    EXPECT_EQ(qv::ReadWholeFile(older), "an older build");
}

// A file where the output folder, or one of its folders, should be: the reason given is that it
// is not a folder, whichever way the folder was named.
TEST_F(OpenedBookTest, BuildIntoAFileSaysItIsNotAFolder) {
    dir.Write("plain", "a file");
    // The first folder is the file itself, the second lies below it, so both the last and a middle
    // part of the path are covered.
    for (const std::string& out : {dir.Path("plain/"), dir.Path("plain/sub/")}) {
        SCOPED_TRACE(out);
        // The message carries the output path as it was passed, the folder and the name simply
        // joined.
        EXPECT_EQ(ErrorOf([&] { qv::PackBook(opened.Files, out, "b.epub"); }),
                  "Cannot create file \"" + out + "b.epub\". Not a directory");
    }
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("plain")), "a file");
}

TEST_F(OpenedBookTest, BuildCreatesTheOutputFolderAndPacksTheEdits) {
    qv::WriteBookEdits(opened.Files, opened.Book, {"Built", "Someone", "res:///b.ttf"});
    // Neither out nor put exists yet, so two levels have to be created.
    const std::string built = qv::PackBook(opened.Files, dir.Path("out/put/"), "b.epub");
    EXPECT_EQ(built, dir.Path("out/put/b.epub"));

    // Opened into another work folder, so the values below come from the built archive and not
    // from the files that were edited.
    qv::OpenedBook again = qv::OpenBook(built, dir.Path("tmp/again/"));
    EXPECT_EQ(again.Book.GetTitle(), "Built");
    EXPECT_EQ(again.Book.GetAuthor(), "Someone");
    EXPECT_EQ(again.Book.GetFontPath(), "res:///b.ttf");
}

// A book whose work folder lost files since it was opened would be built cut down, over a good
// older build: the build is refused, names what is missing, and the older book stays.
struct LostFiles {
    // A change made to the work folder after the opening, and what the build should say about it.
    const char* what;
    // Takes the opened book as const: a change acts on the disk and leaves the paths and the
    // record as they were.
    std::function<void(const qv::OpenedBook&)> change;
    const char* missing;  // an entry the message names; "" when the build goes ahead
};

class BuildFromWorkFolder : public ::testing::TestWithParam<LostFiles> {};

// Opens a good book, applies the change, builds over an older output and looks at both the message
// and that output.
TEST_P(BuildFromWorkFolder, IsRefusedWhenFilesWereLost) {
    TempDir dir;
    // The items are traps as well as contents. The href text/page%201.xhtml stands for the entry
    // "text/page 1.xhtml". The page never-there.xhtml was missing from the start and the web
    // address is not a file of the book, so neither counts as lost, which the case with nothing
    // lost confirms.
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

    // Runs between the opening, which fixes what the book holds, and the build, which has to
    // notice the difference.
    GetParam().change(opened);
    const std::string error =
        ErrorOf([&] { qv::PackBook(opened.Files, dir.Path("output/"), "b.epub"); });

    // An empty name marks the cases where the build goes ahead; these must also have replaced the
    // older output, so a build that did nothing would fail.
    if (std::string(GetParam().missing).empty()) {
        EXPECT_EQ(error, "");
        EXPECT_NE(qv::ReadWholeFile(older), "an older build");
        return;
    }
    // The quotation marks are part of the search, so the entry must be named by its full path
    // inside the book.
    EXPECT_NE(error.find(std::string("\"") + GetParam().missing + "\""), std::string::npos)
        << error;
    EXPECT_EQ(qv::ReadWholeFile(older), "an older build");
}

// Keeps the folder itself, so the build meets an empty work folder and not a missing one.
void RemoveEverythingIn(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        fs::remove_all(e.path());
}

// The cases cover files removed, files that became folders, and files that came and went after the
// opening. Paths in the last field are relative to the work folder and have their escapes decoded.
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
                      // The file has to go first, since a folder cannot be created under a name
                      // that a file holds. The path still exists afterwards, so a check for mere
                      // existence would miss the loss.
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
                      // A local copy, because setting the cover changes the record and the
                      // parameter is const.
                      qv::BookInfo book = b.Book;
                      // An edit made through the library adds images/cover.jpg to what the book
                      // must hold, so removing it afterwards counts as a loss.
                      qv::SetCoverPicture(b.Files, book, "\xFF\xD8\xFF\xE0 a jpeg");
                      fs::remove(b.Files.WorkDir + "OPS/images/cover.jpg");
                  },
                  "OPS/images/cover.jpg"},
        LostFiles{"a file the user added and removed again",
                  [](const qv::OpenedBook& b) {
                      // Written straight into the folder, not through an edit of the book. Its
                      // absence at the build is therefore no loss and the build goes ahead.
                      qv::WriteFileAtomic(b.Files.WorkDir + "OPS/extra.txt", "x");
                      fs::remove(b.Files.WorkDir + "OPS/extra.txt");
                  },
                  ""}),
    qv::test::CaseName());

// Unchanged entries are copied from the book they were unpacked from: a book written to in place
// meanwhile would give an archive of mixed bytes under the old CRCs, so the build fails.
TEST_F(OpenedBookTest, BuildFailsWhenTheSourceBookIsRewrittenMeanwhile) {
    // A separate folder, so that making the replacement cannot disturb the book under test.
    TempDir other;
    const std::string replacement = qv::test::MakeSimpleBook(other, "x.epub", "Other", "Else");
    const std::string older = dir.Write("output/b.epub", "an older build");
    bool rewritten = false;
    const std::string error = ErrorOf([&] {
        // The progress report serves as a hook into the running build: its first call rewrites the
        // source book.
        qv::PackBook(opened.Files, dir.Path("output/"), "b.epub",
                     [&](std::uint64_t, std::uint64_t) {
                         // Returns the old value and sets the flag, so the first call goes on to
                         // rewrite the book and later calls leave at once.
                         if (std::exchange(rewritten, true))
                             return;
                         // Rewritten where it lies, as an editor or a copy over it does.
                         std::ofstream(epub, std::ios::binary | std::ios::trunc)
                             << qv::ReadWholeFile(replacement);
                     });
    });
    // If the report had not been called, the book would not have been rewritten and the checks
    // below would mean nothing.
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
    // A copy that may be altered, since the result of the unpacking is const.
    qv::UnpackRecord record = unpacked.record;
    // Method 0 means stored in the ZIP format. The test depends on it, as a compressed entry would
    // not show how stored bytes are checked.
    ASSERT_EQ(record.entries.at("noise.bin").method, 0);
    // The same call with the true record succeeds, so the later failure is due to the changed
    // checksum.
    EXPECT_EQ(
        ErrorOf([&] { qv::ZipFolder(dir.Path("good.epub"), dir.Path("work/"), {}, &record); }), "");
    // Flips the lowest bit, so the recorded CRC is sure to differ from that of the bytes, which
    // are left as they are.
    record.entries.at("noise.bin").crc32 ^= 1;
    EXPECT_NE(ErrorOf([&] { qv::ZipFolder(dir.Path("bad.epub"), dir.Path("work/"), {}, &record); }),
              "");
    // The entry fails while the archive is being written, and no partial file may remain under the
    // target name.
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
    // With the default choice a missing parent is made, so the failure above comes from MustExist
    // and not from the book.
    EXPECT_NO_THROW(qv::OpenBook(epub, dir.Path("made/b/")));
}

// A book without a stylesheet: title, author and cover are edited as usual, a stylesheet to
// replace its own is refused with a message naming the book, and a font path gives it a new
// stylesheet beside the package document, listed in the manifest, that the built book keeps.
TEST(BookWithoutStylesheet, GetsANewStylesheetForTheFontPath) {
    TempDir dir;
    const std::string epub =
        qv::test::MakeEpub(dir, "plain.epub",
                           {{"mimetype", "application/epub+zip"},
                            {"META-INF/container.xml", qv::test::kContainerXml},
                            {"OPS/content.opf", qv::test::SimpleOpf("T", "A")}});
    qv::OpenedBook opened = qv::OpenBook(epub, dir.Path("tmp/plain/"));
    EXPECT_EQ(opened.Files.CssPath, "");

    // The font path is empty, as it already is in the record, so title and author change without a
    // stylesheet being created.
    qv::WriteBookEdits(opened.Files, opened.Book, {"New", "Someone", ""});
    qv::ReplaceCover(opened.Files, opened.Book, dir.Write("c.jpg", "\xFF\xD8\xFF"));
    EXPECT_EQ(qv::PackageDocument(opened.Files.OpfPath).GetTitle(), "New");
    EXPECT_EQ(qv::PackageDocument(opened.Files.OpfPath).GetCreator(), "Someone");

    const std::string css = dir.Write("new.css", "@font-face{src:url(f.ttf);}");
    // The book is named by its file name without the extension, the stylesheet by its full path.
    EXPECT_EQ(ErrorOf([&] { qv::ReplaceStylesheet(opened.Files, css); }),
              "The book \"plain\" has no stylesheet (.css file), so the stylesheet \"" + css +
                  "\" was not added to it");
    // Covers two steps at once: neither the edit with an empty font path nor the refused
    // replacement left a stylesheet behind.
    EXPECT_TRUE(qv::SearchFiles(opened.Files.WorkDir, ".css").empty());

    // Title and author repeat the current values, so the font path is the one change. It creates
    // font.css, and the path must appear in Files as well as in the record, which is why both are
    // passed.
    qv::WriteBookEdits(opened.Files, opened.Book, {"New", "Someone", "res:///f.ttf"});
    const std::string fontCss = dir.Path("tmp/plain/OPS/font.css");
    EXPECT_EQ(opened.Files.CssPath, fontCss);
    EXPECT_EQ(opened.Book.GetCssPath(), fontCss);
    EXPECT_EQ(opened.Book.GetFontPath(), "res:///f.ttf");

    const std::string built = qv::PackBook(opened.Files, dir.Path("out/"), "plain.epub");
    // Opening the built book shows that the new stylesheet and the cover were packed and that the
    // manifest leads to them.
    const qv::OpenedBook again = qv::OpenBook(built, dir.Path("tmp/again/"));
    EXPECT_EQ(again.Book.GetTitle(), "New");
    EXPECT_EQ(again.Book.GetAuthor(), "Someone");
    EXPECT_EQ(again.Book.GetCoverPath(), dir.Path("tmp/again/OPS/images/cover.jpg"));
    EXPECT_EQ(again.Book.GetCssPath(), dir.Path("tmp/again/OPS/font.css"));
    EXPECT_EQ(again.Book.GetFontPath(), "res:///f.ttf");
}

namespace {

// A cover named by the package document, and whether it may be used.
struct CoverCase {
    const char* what;
    std::string href;  // the cover item's href, relative to OPS/
    bool shown;        // whether the cover is taken and read
};

// The archive supplies c.jpg; the links, the pipe, the large file and the outside picture are made
// by the test. From tmp/b/OPS/ the href ../../outside.jpg leads to tmp/outside.jpg. Reading
// /dev/zero would not come to an end, so such an item has to be turned down before it is read.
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
    // The first opening serves to create the work folder; its record is not checked, because the
    // special files do not exist yet.
    qv::OpenedBook opened = qv::OpenBook(epub, work);
    // What an archive cannot hold is made in the work folder, and the book is read again.
    dir.Write("tmp/outside.jpg", "\xFF\xD8\xFF outside");
    // The link lies inside the book and its target outside, so looking at the path alone is not
    // enough to refuse it.
    fs::create_symlink(dir.Path("tmp/outside.jpg"), work + "OPS/images/outside.jpg");
    // The relative target is resolved from the link's own folder and leads to images/c.jpg.
    fs::create_symlink("c.jpg", work + "OPS/images/inside.jpg");
    // Opening a pipe for reading waits until something writes to it, so code that tried would hang
    // here rather than fail.
    ASSERT_EQ(::mkfifo((work + "OPS/images/pipe.jpg").c_str(), 0600), 0);
    // Grows an empty file to one byte over the limit, which avoids building its contents in
    // memory.
    fs::resize_file(dir.Write("tmp/b/OPS/images/big.jpg", ""), qv::kMaxCoverBytes + 1);

    const qv::BookInfo book = qv::ReadBook(opened.Files);
    // Asked for the picture directly, with the path from the case, so this call has to refuse a
    // bad path by itself and not rely on ReadBook having dropped it.
    const auto bytes = qv::ReadCoverPicture(opened.Files, work + "OPS/" + c.href);

    if (c.shown) {
        // The path is the href joined on as it stands: the case with .. keeps
        // images/../images/c.jpg.
        EXPECT_EQ(book.GetCoverPath(), work + "OPS/" + c.href);
        // Stops the test when there is no picture, since the next line reads through the result.
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, "\xFF\xD8\xFF picture");
    } else {
        EXPECT_EQ(book.GetCoverPath(), "");
        EXPECT_FALSE(bytes);
    }
    // A refused cover must not cost the rest of the record.
    EXPECT_EQ(book.GetTitle(), "T");
}

INSTANTIATE_TEST_SUITE_P(ReadBook, CoverPicture, ::testing::ValuesIn(kCoverCases),
                         qv::test::CaseName());

// The cover goes beside the package document, wherever that lies, so its href names it.
TEST(ReplaceCover, CopiesTheImageBesideThePackageDocument) {
    // The empty string puts the package document at the root of the book. No container is
    // supplied, so the document is found wherever it lies.
    for (std::string opfDir : {"OPS/", "EPUB/", ""}) {
        SCOPED_TRACE(opfDir);
        TempDir dir;
        const std::string epub =
            qv::test::MakeEpub(dir, "b.epub",
                               {{"mimetype", "application/epub+zip"},
                                {opfDir + "content.opf", qv::test::SimpleOpf("T", "A")},
                                {opfDir + "style.css", qv::test::kSimpleCss}});
        qv::OpenedBook opened = qv::OpenBook(epub, dir.Path("tmp/b/"));
        // The extension is in capitals on purpose; the copy is expected as cover.jpg.
        const std::string image = dir.Write("new.JPG", "\xFF\xD8\xFF new cover bytes");

        qv::ReplaceCover(opened.Files, opened.Book, image);

        // For "EPUB/" this is tmp/b/EPUB/images/cover.jpg and for the root tmp/b/images/cover.jpg,
        // so the href images/cover.jpg fits in all three.
        const std::string expected = dir.Path("tmp/b/") + opfDir + "images/cover.jpg";
        EXPECT_EQ(opened.Book.GetCoverPath(), expected);
        EXPECT_EQ(qv::ReadWholeFile(expected), "\xFF\xD8\xFF new cover bytes");
        // Resolved afresh from the document on disk, which shows that the manifest was updated and
        // not the record alone.
        EXPECT_EQ(qv::PackageDocument(opened.Files.OpfPath).GetCoverPath(), expected);
    }
}
