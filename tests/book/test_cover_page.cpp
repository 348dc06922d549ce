/*
 * Checks how a new cover picture gets into the pages that showed the old one, at three levels. The
 * first tests rewrite one parsed page held in memory, the next find which pages of a book on disk
 * count as cover pages, and the last open a whole book and set its cover, so both steps have to
 * work together. The first two levels are tables of cases run by one test body each. Expected
 * pages come from the same builders as the input, so only the picture's reference and size may
 * differ between the two texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "book/BookWorkflow.h"
#include "book/CoverPage.h"
#include "platform/fs/FileIo.h"
#include "platform/xml/XmlDocument.h"
#include "support/EpubFixture.h"
#include "support/ImageBytes.h"
#include "support/TempDir.h"
#include "support/TestCases.h"
#include "support/TextBytes.h"

using qv::CoverPageCandidate;
using qv::test::TempDir;

namespace {

// ---- One page rewritten ----

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
    "<head><title>Cover</title><style>p{margin:0}</style></head>\n<body id='c'>\n";
const std::string kTail = "</body>\n</html>\n";

// kHead leaves the body element open and kTail closes it, so a case gives only what stands inside.
// kHead also declares the xlink prefix, which lets a bare svg in a case use xlink:href without
// declaring it. Its doctype, style element and single-quoted id have to come through a rewrite
// unchanged, because whole texts are compared.
std::string Page(const std::string& body) {
    return kHead + body + kTail;
}

// A pandoc or calibre cover: an svg sized for the picture around one image.
std::string SvgCover(const std::string& size, const std::string& hrefAttribute,
                     const std::string& href) {
    // The size is written as in a viewBox, width and height with one blank between: "300 400"
    // gives w "300" and h "400". Without a blank both would become the whole string, since npos +
    // 1 wraps round to 0.
    const std::string w = size.substr(0, size.find(' ')), h = size.substr(size.find(' ') + 1);
    // The picture's size stands in two places, the viewBox and the width and height of the image,
    // and a rewrite has to change both together. The 100% on the svg itself is no picture size and
    // stays.
    return "<div>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"100%\" "
           "height=\"100%\" viewBox=\"0 0 " +
           size + "\" preserveAspectRatio=\"none\">\n<image width=\"" + w + "\" height=\"" + h +
           "\" " + hrefAttribute + "=\"" + href + "\" />\n</svg>\n</div>\n";
}

// One row of the table, filled by position, so the order of the fields matters to every row below.
struct RewriteCase {
    const char* what;
    std::string pagePath;  // under /w/, the work folder
    // A file path, not a reference: blanks stand here as they are, while the page may write the
    // same name with %20.
    std::string oldImage;
    // When true, the page is rewritten only if the old cover is its one picture.
    bool soleOnly;
    std::string page;
    std::string expected;  // "" when the page stays as it is
};

// gtest finds this through the namespace of the argument, so it has to stay beside the type.
// Failures then name the case and don't dump the struct.
void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.what;
}

// These tests create nothing under /w/; the paths serve only to resolve and build references.
const std::string kNew = "/w/OPS/images/cover.jpg";
// Wider than high, unlike the old sizes in the table, so swapped or kept numbers show up in the
// result.
const qv::ImageSize kNewSize{200, 100};

class RewriteCoverPage : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteCoverPage, PointsThePictureAtTheNewCoverAndLeavesTheRest) {
    const RewriteCase& c = GetParam();
    auto doc = qv::XmlDocument::Parse(c.page, c.pagePath);
    // The qv:: is needed: inside this test the bare name means the fixture class.
    const bool changed =
        qv::RewriteCoverPage(*doc, c.pagePath, {c.oldImage, kNew, kNewSize}, c.soleOnly);
    // An empty expectation stands for the page itself, so a result of false must come with
    // unchanged text and a result of true with the new one.
    const std::string expected = c.expected.empty() ? c.page : c.expected;
    EXPECT_EQ(changed, !c.expected.empty());
    EXPECT_EQ(doc->Serialize(qv::XmlSaveForm::AsRead), expected);
}

// References are resolved from the page's folder before they are compared. In
// "/w/OPS/a/b/cover.xhtml", "./../old.gif#x" loses its fragment and leads to "/w/OPS/a/old.gif",
// which is the old cover. The new reference is built from the same folder: two steps up to OPS,
// then "images/cover.jpg", without the old fragment. Where old and new picture are the same file,
// the reference keeps its spelling, "./" included, and the new size alone makes the page count as
// changed.
INSTANTIATE_TEST_SUITE_P(
    Pages, RewriteCoverPage,
    testing::Values(
        RewriteCase{"img src from a sibling folder", "/w/OPS/Text/cover.xhtml",
                    "/w/OPS/Images/old.png", false,
                    Page("<p><img src=\"../Images/old.png\" alt=\"Cover\"/></p>\n"),
                    Page("<p><img src=\"../images/cover.jpg\" alt=\"Cover\"/></p>\n")},
        RewriteCase{"svg image with xlink:href takes the new size", "/w/OPS/Text/cover.xhtml",
                    "/w/OPS/media/cover.png", false,
                    Page(SvgCover("300 400", "xlink:href", "../media/cover.png")),
                    Page(SvgCover("200 100", "xlink:href", "../images/cover.jpg"))},
        RewriteCase{"svg image with plain href", "/w/OPS/titlepage.xhtml", "/w/OPS/cover.jpeg",
                    false, Page(SvgCover("1200 1600", "href", "cover.jpeg")),
                    Page(SvgCover("200 100", "href", "images/cover.jpg"))},
        RewriteCase{"page above the package folder, old name percent-encoded", "/w/cover.xhtml",
                    "/w/OPS/old one.png", false, Page("<img src=\"OPS/old%20one.png\"/>\n"),
                    Page("<img src=\"OPS/images/cover.jpg\"/>\n")},
        RewriteCase{"page deeper than the picture, reached through ./ and ..",
                    "/w/OPS/a/b/cover.xhtml", "/w/OPS/a/old.gif", false,
                    Page("<img src=\"./../old.gif#x\"/>\n"),
                    Page("<img src=\"../../images/cover.jpg\"/>\n")},
        RewriteCase{"other pictures on the page are left alone", "/w/OPS/cover.xhtml",
                    "/w/OPS/old.png", false,
                    Page("<img src=\"logo.png\"/>\n<img src=\"old.png\"/>\n"
                         "<svg><image width=\"5\" height=\"5\" xlink:href=\"logo.png\"/></svg>\n"),
                    Page("<img src=\"logo.png\"/>\n<img src=\"images/cover.jpg\"/>\n"
                         "<svg><image width=\"5\" height=\"5\" xlink:href=\"logo.png\"/></svg>\n")},
        RewriteCase{"a page that does not show the old cover stays", "/w/OPS/cover.xhtml",
                    "/w/OPS/old.png", false, Page("<img src=\"other.png\"/>\n"), ""},
        RewriteCase{"first spine page with another picture beside the cover stays",
                    "/w/OPS/cover.xhtml", "/w/OPS/old.png", true,
                    Page("<img src=\"old.png\"/>\n<img src=\"logo.png\"/>\n"), ""},
        RewriteCase{"first spine page whose one picture is the cover", "/w/OPS/cover.xhtml",
                    "/w/OPS/old.png", true, Page("<img src=\"old.png\"/>\n"),
                    Page("<img src=\"images/cover.jpg\"/>\n")},
        RewriteCase{"a cover set again: the href stays as written, the size follows",
                    "/w/OPS/Text/cover.xhtml", kNew, false,
                    Page(SvgCover("300 400", "xlink:href", "./../images/cover.jpg")),
                    Page(SvgCover("200 100", "xlink:href", "./../images/cover.jpg"))},
        RewriteCase{"a URL or an absolute path names no file of the book", "/w/OPS/cover.xhtml",
                    "/w/OPS/old.png", false,
                    Page("<img src=\"http://x/OPS/old.png\"/><img src=\"/w/OPS/old.png\"/>\n"), ""},
        RewriteCase{"an svg page of its own", "/w/OPS/cover.svg", "/w/OPS/old.png", true,
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 3 4\">"
                    "<image width=\"3\" height=\"4\" href=\"old.png\"/></svg>\n",
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">"
                    "<image width=\"200\" height=\"100\" href=\"images/cover.jpg\"/></svg>\n"}),
    qv::test::CaseName());

// A plain TEST can share the fixture's name because the table runs under the suite name
// "Pages/RewriteCoverPage".
TEST(RewriteCoverPage, UnknownSizeLeavesTheSvgSizeAlone) {
    const std::string page = Page(SvgCover("300 400", "xlink:href", "old.png"));
    auto doc = qv::XmlDocument::Parse(page, "/w/OPS/c.xhtml");
    // The empty braces give a default size. The reference is still replaced and the call still
    // reports a change, but 300 and 400 stay in the viewBox and the image.
    EXPECT_TRUE(qv::RewriteCoverPage(*doc, "/w/OPS/c.xhtml", {"/w/OPS/old.png", kNew, {}}, false));
    EXPECT_EQ(doc->Serialize(qv::XmlSaveForm::AsRead),
              Page(SvgCover("300 400", "xlink:href", "images/cover.jpg")));
}

// ---- Which pages are cover pages ----

const std::string kOpfHead =
    "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">\n"
    "<metadata/>\n";

struct FindCase {
    const char* what;
    // Keys are relative to the work folder, so "../outside.xhtml" lands beside it.
    std::map<std::string, std::string> files;  // besides OPS/content.opf
    std::string opfBody;                       // manifest, spine, guide
    // The flag beside each path is true for a page known only as the first in the spine, which
    // counts under the condition that the cover is its one picture. The list is compared in order.
    std::vector<CoverPageCandidate> expected;  // paths relative to the work folder
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.what;
}

class FindCoverPages : public testing::TestWithParam<FindCase> {};

TEST_P(FindCoverPages, FollowsGuideLandmarksAndSpine) {
    const FindCase& c = GetParam();
    TempDir dir;
    for (const auto& [path, text] : c.files)
        dir.Write("w/" + path, text);
    // The package document lies in OPS, so references in its manifest and guide start from there
    // and not from the work folder.
    const std::string opf = dir.Write("w/OPS/content.opf", kOpfHead + c.opfBody + "</package>\n");
    std::vector<CoverPageCandidate> expected = c.expected;
    // The temporary folder's name is known only at run time, so the full paths are built here, on
    // a copy because the parameter is const.
    for (CoverPageCandidate& page : expected)
        page.Path = dir.Path("w/" + page.Path);
    EXPECT_EQ(qv::FindCoverPages(dir.Path("w/"), opf), expected);
}

// Its links are relative to the navigation document: stored as OPS/nav/nav.xhtml, it names
// OPS/nav/Text/cover.xhtml. The table of contents and the bodymatter landmark point to ch1.xhtml,
// which no row expects as a cover page.
const std::string kNav =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
    "<body><nav epub:type=\"toc\"><ol><li><a href=\"Text/ch1.xhtml\">1</a></li></ol></nav>"
    "<nav epub:type=\"landmarks\"><ol><li><a epub:type=\"bodymatter\" href=\"Text/ch1.xhtml\">B</a>"
    "</li><li><a epub:type=\"cover\" href=\"Text/cover.xhtml\">C</a></li></ol></nav>"
    "</body></html>";

// A page named by guide, landmark and spine gives one entry with the flag false, so the spine's
// condition doesn't weigh on a page that is also named outright. In the row about outside pages,
// "../../outside.xhtml" climbs from OPS past the work folder to a file that does exist, so its
// place rules it out, while gone.xhtml is ruled out by being absent. A navigation document that
// cannot be parsed yields an empty list, not an error.
INSTANTIATE_TEST_SUITE_P(
    Books, FindCoverPages,
    testing::Values(
        FindCase{"guide reference, fragment and percent-encoding",
                 {{"OPS/Text/the cover.xhtml", "<html/>"}},
                 "<guide><reference type=\"toc\" href=\"toc.xhtml\"/>"
                 "<reference type=\"cover\" href=\"Text/the%20cover.xhtml#top\"/></guide>\n",
                 {{"OPS/Text/the cover.xhtml", false}}},
        FindCase{
            "nav landmark relative to the navigation document",
            {{"OPS/nav/nav.xhtml", kNav}, {"OPS/nav/Text/cover.xhtml", "<html/>"}},
            "<manifest><item id=\"n\" href=\"nav/nav.xhtml\" properties=\"nav\"/></manifest>\n",
            {{"OPS/nav/Text/cover.xhtml", false}}},
        FindCase{"first spine page, counted only when the cover is its one picture",
                 {{"OPS/Text/first.xhtml", "<html/>"}},
                 "<manifest><item id=\"a\" href=\"Text/first.xhtml\"/></manifest>"
                 "<spine><itemref idref=\"a\"/></spine>\n",
                 {{"OPS/Text/first.xhtml", true}}},
        FindCase{"one page named three ways is one candidate",
                 {{"OPS/nav.xhtml", kNav}, {"OPS/Text/cover.xhtml", "<html/>"}},
                 "<manifest><item id=\"n\" href=\"nav.xhtml\" properties=\"nav\"/>"
                 "<item id=\"c\" href=\"Text/cover.xhtml\"/></manifest>"
                 "<spine><itemref idref=\"c\"/></spine>"
                 "<guide><reference type=\"cover\" href=\"Text/cover.xhtml\"/></guide>\n",
                 {{"OPS/Text/cover.xhtml", false}}},
        FindCase{"pages outside the work folder or missing are left out",
                 {{"../outside.xhtml", "<html/>"}},
                 "<manifest><item id=\"a\" href=\"gone.xhtml\"/></manifest>"
                 "<spine><itemref idref=\"a\"/></spine>"
                 "<guide><reference type=\"cover\" href=\"../../outside.xhtml\"/></guide>\n",
                 {}},
        FindCase{"a navigation document that is not XML adds nothing",
                 {{"OPS/nav.xhtml", "<html><nav>"}},
                 "<manifest><item id=\"n\" href=\"nav.xhtml\" properties=\"nav\"/></manifest>\n",
                 {}},
        FindCase{"a book without cover page", {}, "<manifest/>\n", {}}),
    qv::test::CaseName());

// ---- Through the workflow: a new cover set on an opened book ----

// Written with CR LF line ends, which the rewrite keeps.
std::string CoverXhtml(const std::string& svg) {
    // The conversion runs over the joined text, so the line ends inside the svg change too and the
    // page has one kind throughout.
    return qv::test::CrLf(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
        "\n<body>\n" +
        svg + "</body>\n</html>\n");
}

// The metadata names the picture by its manifest id, "img". The page is in the spine either way;
// without the guide it can only count as the first spine page. The std::string around the choice
// is needed, since two plain literals cannot be joined with +.
std::string OpfWithCover(bool withCoverPage) {
    return "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
           "version=\"2.0\">\n<metadata><meta name=\"cover\" content=\"img\"/></metadata>\n"
           "<manifest><item id=\"img\" href=\"media/old.png\" media-type=\"image/png\"/>"
           "<item id=\"c\" href=\"text/cover.xhtml\" media-type=\"application/xhtml+xml\"/>"
           "</manifest>\n<spine><itemref idref=\"c\"/></spine>\n" +
           std::string(withCoverPage ? "<guide><reference type=\"cover\" "
                                       "href=\"text/cover.xhtml\"/></guide>\n"
                                     : "") +
           "</package>\n";
}

// The stored picture measures 300 by 400, the size the svg pages below are written for. The last
// test counts files, so an entry added here changes its total.
std::map<std::string, std::string> CoverBook(bool withCoverPage, const std::string& page) {
    return {{"mimetype", "application/epub+zip"},
            {"META-INF/container.xml", qv::test::kContainerXml},
            {"OPS/content.opf", OpfWithCover(withCoverPage)},
            {"OPS/media/old.png", qv::test::PngHeader(300, 400)},
            {"OPS/text/cover.xhtml", page}};
}

TEST(SetCoverPicture, TheCoverPageShowsTheNewPictureAndTheOldOneStays) {
    TempDir dir;
    const std::string epub = qv::test::MakeEpub(
        dir, "b.epub",
        CoverBook(true, CoverXhtml(SvgCover("300 400", "xlink:href", "../media/old.png"))));
    qv::OpenedBook opened = qv::OpenBook(epub, dir.Path("tmp/b/"));
    // No size is passed beside the picture, so the 200 and 100 expected in the page below have to
    // come from the picture's own bytes.
    qv::SetCoverPicture(opened.Files, opened.Book, qv::test::JpegHeader(200, 100));

    const std::string page = qv::ReadWholeFile(dir.Path("tmp/b/OPS/text/cover.xhtml"));
    EXPECT_EQ(page, CoverXhtml(SvgCover("200 100", "xlink:href", "../images/cover.jpg")));
    EXPECT_TRUE(std::filesystem::exists(dir.Path("tmp/b/OPS/media/old.png")));
}

// Tools that write books escape the blank of "old cover.png" in every href: the book's cover is
// still that file, and the cover page that shows it is still found and pointed at the new one.
TEST(SetCoverPicture, AnEscapedCoverHrefNamesTheFileAndItsPageFollows) {
    std::map<std::string, std::string> files = CoverBook(true, "");
    // The old name has to go, or the book would hold both files and a wrongly resolved cover could
    // still find one.
    files.erase("OPS/media/old.png");
    files["OPS/media/old cover.png"] = qv::test::PngHeader(300, 400);
    const std::string opf = OpfWithCover(true);
    // The dot is escaped to match only itself. In the replacement text only "$" is special, so
    // "%20" goes in literally.
    files["OPS/content.opf"] =
        std::regex_replace(opf, std::regex("media/old\\.png"), "media/old%20cover.png");
    files["OPS/text/cover.xhtml"] =
        CoverXhtml(SvgCover("300 400", "xlink:href", "../media/old%20cover.png"));
    TempDir dir;
    const std::string epub = qv::test::MakeEpub(dir, "b.epub", files);
    qv::OpenedBook opened = qv::OpenBook(epub, dir.Path("tmp/b/"));
    // Checked before the new cover is set, while the path still has to be that of the old picture,
    // with a real blank where the package document has %20.
    EXPECT_EQ(opened.Book.GetCoverPath(), dir.Path("tmp/b/OPS/media/old cover.png"));

    qv::SetCoverPicture(opened.Files, opened.Book, qv::test::JpegHeader(200, 100));
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("tmp/b/OPS/text/cover.xhtml")),
              CoverXhtml(SvgCover("200 100", "xlink:href", "../images/cover.jpg")));
}

// The second picture, x.png, is not in the book, yet it counts: the reference alone makes the old
// cover one of two pictures.
TEST(SetCoverPicture, APageThatIsNotTheCoverPageIsNotTouchedAndNoneIsAdded) {
    // No guide: the first spine page counts only when its one picture is the old cover.
    const std::string twoPictures =
        "<html><body><img src=\"../media/old.png\"/><img src=\"x.png\"/></body></html>";
    TempDir dir;
    const std::string epub = qv::test::MakeEpub(dir, "b.epub", CoverBook(false, twoPictures));
    qv::OpenedBook opened = qv::OpenBook(epub, dir.Path("tmp/b/"));
    qv::SetCoverPicture(opened.Files, opened.Book, qv::test::JpegHeader(200, 100));

    EXPECT_EQ(qv::ReadWholeFile(dir.Path("tmp/b/OPS/text/cover.xhtml")), twoPictures);
    // Folders are skipped, since is_regular_file adds 1 for a file and 0 otherwise. An added cover
    // page would bring the total to seven.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path("tmp/b/")))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 6u);  // the five of the book and images/cover.jpg
}

}  // namespace
