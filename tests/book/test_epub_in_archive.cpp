// Opening with pictures, fonts and films left in the archive (what the command line does): the
// books built from such a work folder are the books a whole unpacking gives, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "book/BookSession.h"
#include "book/EpubArchive.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/zip/ZipReader.h"
#include "support/EpubFixture.h"
#include "support/ImageBytes.h"
#include "support/TempDir.h"
#include "support/ZipBytes.h"

namespace {

using qv::BookSession;
using qv::UnpackScope;
using qv::test::TempDir;

// A JPEG that states its size, padded with noise so that it is worth leaving in the archive.
std::string Jpeg(unsigned width, unsigned height, unsigned seed) {
    return qv::test::JpegHeader(width, height) + qv::test::RandomBytes(4000, seed);
}

// A pandoc book with two pictures on its pages and, when withCover, a cover picture; returns the
// path of the book.
std::string PandocPictureBook(const TempDir& dir, const std::string& name, bool withCover) {
    const std::string src = "src-" + name + "/";
    dir.Write(src + "one.jpg", Jpeg(40, 60, 1));
    dir.Write(src + "two.png", qv::test::SolidPng(30, 20, 200, 10, 10));
    dir.Write(src + "cover.png", qv::test::SolidPng(60, 90, 10, 10, 200));
    dir.Write(src + "book.md",
              "---\ntitle: Pictures\nauthor: A. Painter\n---\n\n# One\n\n![](one.jpg)\n\n"
              "# Two\n\n![](two.png)\n");
    qv::test::Run("cd " + qv::test::ShellQuote(dir.Path(src)) +
                  " && SOURCE_DATE_EPOCH=1700000000 pandoc book.md -o " +
                  qv::test::ShellQuote(dir.Path(name)) +
                  (withCover ? " --epub-cover-image=cover.png" : "") + " 2>/dev/null");
    return dir.Path(name);
}

// A book made entry by entry: pictures beside names that sort between a folder and its files in
// plain byte order ("images-b/", "images.txt"), a read-only picture, a stored picture, a font
// with a capital extension, "images/cover.jpg" that is a page picture, not the cover, and a table
// of contents; a picture named in capitals, a folder named like one, and a picture named like
// the program's own temporary files, which packing leaves out.
std::string HandMadeBook(const TempDir& dir, const std::string& name) {
    using R = qv::test::RawEntry;
    const std::string opf =
        "<?xml version=\"1.0\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
        "unique-identifier=\"id\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Hand</dc:title>"
        "<dc:creator>Maker</dc:creator><dc:identifier id=\"id\">x</dc:identifier>"
        "<meta name=\"cover\" content=\"front\"/></metadata>\n<manifest>\n"
        "<item id=\"front\" href=\"images/front.png\" media-type=\"image/png\"/>\n"
        "<item id=\"page\" href=\"images/cover.jpg\" media-type=\"image/jpeg\"/>\n"
        "<item id=\"b\" href=\"images-b/x.png\" media-type=\"image/png\"/>\n"
        "<item id=\"font\" href=\"fonts/A.TTF\" media-type=\"font/ttf\"/>\n"
        "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
        "</manifest>\n</package>\n";
    const std::uint16_t unix = 0x0314;
    const std::string zip = qv::test::BuildZip({
        R{.name = "mimetype", .data = "application/epub+zip", .method = 0},
        R{.name = "META-INF/container.xml", .data = qv::test::kContainerXml},
        R{.name = "OPS/content.opf", .data = opf, .dosTime = 0x6000, .dosDate = 0x5a21},
        R{.name = "OPS/style.css", .data = qv::test::kSimpleCss},
        R{.name = "OPS/images.txt", .data = "a note"},
        R{.name = "OPS/images-b/x.png",
          .data = qv::test::SolidPng(5, 5, 1, 2, 3),
          .madeBy = unix,
          .externalAttrs = 0100444u << 16},
        R{.name = "OPS/images/front.png", .data = qv::test::SolidPng(8, 12, 9, 9, 9)},
        R{.name = "OPS/images/cover.jpg", .data = Jpeg(10, 10, 7), .method = 0},
        R{.name = "OPS/fonts/A.TTF", .data = qv::test::RandomBytes(3000, 3), .dosTime = 0x7bbf},
        R{.name = "OPS/films/clip.mp4", .data = qv::test::RandomBytes(2000, 4)},
        R{.name = "OPS/toc.ncx", .data = "<ncx><navMap/></ncx>"},
        R{.name = "OPS/LOUD.JPG", .data = Jpeg(8, 8, 5)},
        R{.name = "OPS/notes.jpg/readme", .data = "a folder named like a picture"},
        R{.name = "OPS/.qv-tmp-x.jpg", .data = Jpeg(4, 4, 6)},
    });
    return dir.Write(name, zip);
}

struct Edit {
    const char* label;
    std::function<void(BookSession& book, const TempDir& dir)> apply;
};

std::vector<Edit> Edits() {
    return {
        {"no change", [](BookSession&, const TempDir&) {}},
        {"title and author",
         [](BookSession& book, const TempDir&) {
             book.ApplyEdits({"New Title", "New Author", book.Book().GetFontPath()});
         }},
        {"new cover", [](BookSession& book, const TempDir&) { book.SetCover(Jpeg(70, 100, 9)); }},
        {"new stylesheet, then a font path",
         [](BookSession& book, const TempDir& dir) {
             if (book.Files().CssPath.empty())
                 return;
             book.ReplaceStylesheet(
                 dir.Write("new.css", "@font-face { src: url(fonts/B.ttf); }\np { margin: 0 }\n"));
             book.ApplyEdits({book.Book().GetTitle(), book.Book().GetAuthor(), "res:///f/X.ttf"});
         }},
        {"a font path",
         [](BookSession& book, const TempDir&) {
             book.ApplyEdits({book.Book().GetTitle(), book.Book().GetAuthor(), "res:///f/Y.ttf"});
         }},
        {"a font embedded, cut to the pages' text",
         [](BookSession& book, const TempDir&) {
             const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
             if (std::filesystem::exists(dejavu))
                 book.EmbedFont(qv::LoadFontSource({dejavu, 0}), false);
         }},
        {"the book's fonts cut to the pages' text",
         [](BookSession& book, const TempDir&) { book.SubsetFonts(); }},
        {"a page picture replaced in the work folder",
         [](BookSession& book, const TempDir&) {
             // As a later edit writes a file whose entry stayed in the archive.
             for (const auto& [name, entry] : book.Files().Unpacked->inArchive)
                 qv::WriteFileAtomic(book.Files().WorkDir + name, "new picture bytes");
         }},
    };
}

// The inode and status change time of each file below folder.
std::map<std::string, std::pair<ino_t, std::int64_t>> Stamps(const std::string& folder) {
    std::map<std::string, std::pair<ino_t, std::int64_t>> stamps;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            stamps[e.path()] = {st.st_ino, st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec};
    }
    return stamps;
}

// Opens archive into dir/<label>/, applies edit and builds into dir/out-<label>/; returns the
// built book's bytes.
std::string EditAndBuild(const TempDir& dir, const std::string& archive, const Edit& edit,
                         UnpackScope scope, const std::string& label, std::size_t* leftIn) {
    BookSession book;
    book.Open(archive, dir.Path(label + "/book/"), {}, qv::kDefaultMaxUnpackedSize, nullptr,
              qv::ParentFolder::MakeWhenMissing, scope);
    if (leftIn)
        *leftIn = book.Files().Unpacked->inArchive.size();
    // The full unpacking gets the same page pictures written as the one that left them out.
    if (std::string(edit.label).starts_with("a page picture") && scope == UnpackScope::Everything) {
        BookSession lazy;
        lazy.Open(archive, dir.Path(label + "-names/book/"), {}, qv::kDefaultMaxUnpackedSize,
                  nullptr, qv::ParentFolder::MakeWhenMissing, UnpackScope::LeaveUnreadInArchive);
        for (const auto& [name, entry] : lazy.Files().Unpacked->inArchive)
            qv::WriteFileAtomic(book.Files().WorkDir + name, "new picture bytes");
    } else {
        edit.apply(book, dir);
    }
    // What the edit wrote, and the folders (whose times are those of the files made in them),
    // get one time in both work folders, so that the two builds differ by nothing but how they
    // were opened, not by when. A file is as unpacked while its stamp is the one recorded, also
    // where an edit unpacked it from the archive first.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    const std::string work = book.Files().WorkDir;
    for (const auto& [path, stamp] : Stamps(work)) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        const auto unpacked = book.Files().Unpacked->entries.find(path.substr(work.size()));
        if (unpacked == book.Files().Unpacked->entries.end() ||
            !(unpacked->second.file == qv::FileStamp::Of(st))) {
            EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        }
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(book.Files().WorkDir)) {
        if (e.is_directory() && !e.is_symlink()) {
            EXPECT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), times, 0), 0) << e.path();
        }
    }
    return qv::ReadWholeFile(book.Build(dir.Path("out-" + label + "/"), "book.epub"));
}

// SOURCE_DATE_EPOCH set for as long as it lives, then as it was.
class FixedChangeTime {
  public:
    explicit FixedChangeTime(const char* seconds) {
        if (const char* old = std::getenv("SOURCE_DATE_EPOCH"))
            old_ = old;
        ::setenv("SOURCE_DATE_EPOCH", seconds, 1);
    }
    ~FixedChangeTime() {
        if (old_)
            ::setenv("SOURCE_DATE_EPOCH", old_->c_str(), 1);
        else
            ::unsetenv("SOURCE_DATE_EPOCH");
    }

  private:
    std::optional<std::string> old_;
};

TEST(LeftInArchive, BuildsTheSameBookAsAWholeUnpackingForEveryEdit) {
    // An EPUB 3 edit stamps the package document with the time of the change: both builds of an
    // edit must get the same one, whatever second each runs in.
    const FixedChangeTime fixed("1700000000");
    TempDir dir;
    const std::map<std::string, std::string> books{
        {"pandoc pictures with a cover", PandocPictureBook(dir, "covered.epub", true)},
        {"pandoc pictures", PandocPictureBook(dir, "plain.epub", false)},
        {"hand-made", HandMadeBook(dir, "hand.epub")},
    };
    int n = 0;
    for (const auto& [bookLabel, archive] : books) {
        for (const Edit& edit : Edits()) {
            SCOPED_TRACE(bookLabel + ", " + edit.label);
            const std::string label = std::to_string(n++);
            std::size_t leftIn = 0;
            std::string whole, lazy;
            ASSERT_NO_THROW(whole = EditAndBuild(dir, archive, edit, UnpackScope::Everything,
                                                 label + "w", nullptr));
            ASSERT_NO_THROW(lazy =
                                EditAndBuild(dir, archive, edit, UnpackScope::LeaveUnreadInArchive,
                                             label + "l", &leftIn));
            EXPECT_GT(leftIn, 0u);  // otherwise both built from whole unpackings
            EXPECT_TRUE(whole == lazy) << "sizes " << whole.size() << " and " << lazy.size();
        }
    }
}

// The cover is read for "show" and "cover": it is unpacked, the other pictures are not, nor the
// table of contents, which nothing reads; what stays in the archive counts as there.
TEST(LeftInArchive, TheCoverIsUnpackedAndOtherPicturesStay) {
    TempDir dir;
    const std::string archive = HandMadeBook(dir, "hand.epub");
    BookSession book;
    book.Open(archive, dir.Path("work/book/"), {}, qv::kDefaultMaxUnpackedSize, nullptr,
              qv::ParentFolder::MakeWhenMissing, UnpackScope::LeaveUnreadInArchive);
    const std::string work = book.Files().WorkDir;
    EXPECT_EQ(book.Book().GetCoverPath(), work + "OPS/images/front.png");
    EXPECT_EQ(qv::ReadWholeFile(work + "OPS/images/front.png"), qv::test::SolidPng(8, 12, 9, 9, 9));
    std::vector<std::string> left;
    for (const auto& [name, entry] : book.Files().Unpacked->inArchive)
        left.push_back(name);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"OPS/.qv-tmp-x.jpg", "OPS/LOUD.JPG",
                                              "OPS/films/clip.mp4", "OPS/images-b/x.png",
                                              "OPS/images/cover.jpg", "OPS/toc.ncx"}));
    // Fonts are read where the book's fonts are listed, cut or embedded.
    EXPECT_TRUE(std::filesystem::is_regular_file(work + "OPS/fonts/A.TTF"));
    EXPECT_TRUE(std::filesystem::is_regular_file(work + "OPS/notes.jpg/readme"));
    struct stat st {};
    for (const std::string& name : left)
        EXPECT_NE(::lstat((work + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(book.Files().AbsentAtOpen.empty());
}

// Pictures stay in the book, so the book must stay as it was: a book written to since it was
// opened is not built from, and the older output stays.
TEST(LeftInArchive, ABookChangedSinceOpeningIsNotBuiltFrom) {
    TempDir dir;
    const std::string archive = HandMadeBook(dir, "hand.epub");
    BookSession book;
    book.Open(archive, dir.Path("work/book/"), {}, qv::kDefaultMaxUnpackedSize, nullptr,
              qv::ParentFolder::MakeWhenMissing, UnpackScope::LeaveUnreadInArchive);
    const std::string older = dir.Write("out/book.epub", "older build");
    qv::WriteFileAtomic(archive, qv::ReadWholeFile(archive) + "");  // the same bytes, anew
    try {
        book.Build(dir.Path("out/"), "book.epub");
        FAIL() << "built from a changed book";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()), "The book \"" + archive +
                                             "\" was changed by another program since it was "
                                             "opened; open it again");
    }
    EXPECT_EQ(qv::ReadWholeFile(older), "older build");
}

}  // namespace

// A book whose one page links the stylesheet "b.css" (not the manifest's first); the page entry
// as given, so that it can be damaged.
std::string PageBook(const TempDir& dir, const std::string& name, qv::test::RawEntry page,
                     std::vector<qv::test::RawEntry> more = {}) {
    using R = qv::test::RawEntry;
    const std::string opf =
        "<?xml version=\"1.0\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
        "unique-identifier=\"id\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Pages</dc:title>"
        "<dc:creator>Maker</dc:creator><dc:identifier id=\"id\">x</dc:identifier></metadata>\n"
        "<manifest>\n<item id=\"a\" href=\"a.css\" media-type=\"text/css\"/>\n"
        "<item id=\"b\" href=\"b.css\" media-type=\"text/css\"/>\n"
        "<item id=\"p\" href=\"text/p1.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
        "</manifest>\n<spine><itemref idref=\"p\"/></spine>\n</package>\n";
    std::vector<R> entries{
        R{.name = "mimetype", .data = "application/epub+zip", .method = 0},
        R{.name = "META-INF/container.xml", .data = qv::test::kContainerXml},
        R{.name = "OPS/content.opf", .data = opf},
        R{.name = "OPS/a.css", .data = "p { margin: 0 }\n"},
        R{.name = "OPS/b.css", .data = "@font-face { src: url(f.ttf); }\n"},
        std::move(page),
    };
    for (R& entry : more)
        entries.push_back(std::move(entry));
    return dir.Write(name, qv::test::BuildZip(entries));
}

const char* kPage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head><title>1</title><link rel=\"stylesheet\" href=\"../b.css\"/></head>"
    "<body><p>One</p></body></html>\n";

// Pages stay in the archive: their stylesheet links are read from there, and an edit of the
// title never writes them; an edit of the font path unpacks them first.
TEST(LeftInArchive, PagesAreReadFromTheArchiveAndUnpackedOnlyToBeRewritten) {
    TempDir dir;
    const std::string archive =
        PageBook(dir, "pages.epub", {.name = "OPS/text/p1.xhtml", .data = kPage});
    BookSession book;
    book.Open(archive, dir.Path("work/book/"), {}, qv::kDefaultMaxUnpackedSize, nullptr,
              qv::ParentFolder::MakeWhenMissing, UnpackScope::LeaveUnreadInArchive);
    const std::string page = book.Files().WorkDir + "OPS/text/p1.xhtml";
    EXPECT_EQ(book.Book().GetCssPath(), book.Files().WorkDir + "OPS/b.css");
    EXPECT_EQ(book.Book().GetFontPath(), "f.ttf");
    EXPECT_TRUE(book.Files().Unpacked->inArchive.contains("OPS/text/p1.xhtml"));
    book.ApplyEdits({"New", book.Book().GetAuthor(), book.Book().GetFontPath()});
    EXPECT_FALSE(std::filesystem::exists(page));
    book.ApplyEdits({"New", book.Book().GetAuthor(), "res:///g.ttf"});
    EXPECT_EQ(qv::ReadWholeFile(page), kPage);  // b.css is linked already
    EXPECT_FALSE(book.Files().Unpacked->inArchive.contains("OPS/text/p1.xhtml"));
    EXPECT_TRUE(book.Files().Unpacked->entries.contains("OPS/text/p1.xhtml"));
}

// A damaged page is refused at opening with the message of a whole unpacking, though it is
// read from the archive and never written.
TEST(LeftInArchive, ADamagedPageIsRefusedAsUnpackingRefusesIt) {
    struct Case {
        const char* label;
        qv::test::RawEntry page;
    };
    const std::string big(101u << 20, 'a');
    const std::vector<Case> cases{
        {"wrong CRC", {.name = "OPS/text/p1.xhtml", .data = kPage, .crc = 0x12345678u}},
        {"data that is no Deflate",
         {.name = "OPS/text/p1.xhtml", .data = kPage, .payload = std::string(40, '\xff')}},
        {"longer than declared",
         {.name = "OPS/text/p1.xhtml",
          .data = kPage,
          .size = static_cast<std::uint32_t>(std::string(kPage).size() - 10)}},
        {"expands past the ratio", {.name = "OPS/text/p1.xhtml", .data = big}},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string archive = PageBook(dir, "bad" + std::to_string(n++) + ".epub", c.page);
        std::string whole, lazy;
        for (const UnpackScope scope :
             {UnpackScope::Everything, UnpackScope::LeaveUnreadInArchive}) {
            BookSession book;
            try {
                book.Open(archive, dir.Path("w" + std::to_string(n++) + "/book/"), {},
                          qv::kDefaultMaxUnpackedSize, nullptr, qv::ParentFolder::MakeWhenMissing,
                          scope);
                ADD_FAILURE() << "opened";
            } catch (const qv::Error& e) {
                (scope == UnpackScope::Everything ? whole : lazy) = e.what();
            }
        }
        EXPECT_NE(whole, "");
        EXPECT_EQ(lazy, whole);
    }
}

// A book of many pages, enough to be read on several threads: page i links "s<i>.css", and the
// stylesheets named in fonts carry a font reference to "<i>.ttf". damaged pages have a wrong CRC.
// With spareFont, "OPS/spare.css", which no page links, holds a font reference to "spare.ttf".
std::string ManyPageBook(const TempDir& dir, const std::string& name, std::vector<int> fonts,
                         std::vector<int> damaged = {}, bool spareFont = false) {
    using R = qv::test::RawEntry;
    constexpr int kPages = 40;
    std::string manifest, spine;
    std::vector<R> entries{R{.name = "mimetype", .data = "application/epub+zip", .method = 0},
                           R{.name = "META-INF/container.xml", .data = qv::test::kContainerXml}};
    for (int i = 0; i < kPages; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        manifest += "<item id=\"p" + n + "\" href=\"text/p" + n +
                    ".xhtml\" media-type=\"application/xhtml+xml\"/>\n<item id=\"s" + n +
                    "\" href=\"s" + n + ".css\" media-type=\"text/css\"/>\n";
        spine += "<itemref idref=\"p" + n + "\"/>";
        const bool font = std::find(fonts.begin(), fonts.end(), i) != fonts.end();
        entries.push_back(
            {.name = "OPS/s" + n + ".css",
             .data = font ? "@font-face { src: url(" + n + ".ttf); }\n" : "p { margin: 0 }\n"});
        R page{.name = "OPS/text/p" + n + ".xhtml",
               .data =
                   "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                   "<head><title>" +
                   n + "</title><link rel=\"stylesheet\" href=\"../s" + n +
                   ".css\"/></head><body><p>" + n + "</p></body></html>\n"};
        if (std::find(damaged.begin(), damaged.end(), i) != damaged.end())
            page.crc = 0x12345678u;
        entries.push_back(std::move(page));
    }
    if (spareFont)
        entries.push_back(
            {.name = "OPS/spare.css", .data = "@font-face { src: url(spare.ttf); }\n"});
    entries.push_back(
        {.name = "OPS/content.opf",
         .data = "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
                 "version=\"2.0\" unique-identifier=\"id\">\n<metadata "
                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Many</dc:title>"
                 "<dc:identifier id=\"id\">x</dc:identifier></metadata>\n<manifest>\n" +
                 manifest + "</manifest>\n<spine>" + spine + "</spine>\n</package>\n"});
    return dir.Write(name, qv::test::BuildZip(entries));
}

// The pages of a long book are read on several threads, but their links count in page order:
// the first stylesheet in page order that holds a font reference is the book's, whether the pages
// are unpacked or read from the archive, and the first damaged page in page order is the one
// named. A book opened for the command line reads its pages only until that choice is settled,
// and chooses the same.
TEST(LeftInArchive, TheLinksOfManyPagesCountInPageOrder) {
    struct Case {
        const char* label;
        std::vector<int> fonts;
        bool spareFont;
        std::string css;   // the stylesheet chosen, below OPS/
        std::string font;  // its font path
    };
    const std::vector<Case> cases{
        {"a font reference early and late", {3, 36}, false, "s03.css", "03.ttf"},
        {"a font reference past the pages read one at a time", {9}, false, "s09.css", "09.ttf"},
        {"a font reference on the last page alone", {39}, false, "s39.css", "39.ttf"},
        {"none: the first page's stylesheet", {}, false, "s00.css", ""},
        {"only in a stylesheet no page links: the first page's", {}, true, "s00.css", ""},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string archive =
            ManyPageBook(dir, "many" + std::to_string(n++) + ".epub", c.fonts, {}, c.spareFont);
        for (const UnpackScope scope :
             {UnpackScope::Everything, UnpackScope::LeaveUnreadInArchive}) {
            BookSession book;
            book.Open(archive, dir.Path("w" + std::to_string(n++) + "/book/"), {},
                      qv::kDefaultMaxUnpackedSize, nullptr, qv::ParentFolder::MakeWhenMissing,
                      scope);
            EXPECT_EQ(book.Book().GetCssPath(), book.Files().WorkDir + "OPS/" + c.css);
            EXPECT_EQ(book.Book().GetFontPath(), c.font);
        }
    }

    // Damaged pages fail every opening that reads them; the first in page order is named.
    struct Damage {
        const char* label;
        std::vector<int> fonts;
        std::vector<int> damaged;
        UnpackScope scope;
        const char* named;  // the page named, or nullptr when the opening succeeds
    };
    const std::vector<Damage> damages{
        {"past the choice, unread", {3}, {21, 34}, UnpackScope::LeaveUnreadInArchive, nullptr},
        {"before the choice", {3}, {2, 34}, UnpackScope::LeaveUnreadInArchive, "p02"},
        {"among the pages read together", {39}, {21, 34}, UnpackScope::LeaveUnreadInArchive, "p21"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.label);
        const std::string damaged =
            ManyPageBook(dir, "damaged" + std::to_string(n++) + ".epub", d.fonts, d.damaged);
        BookSession book;
        try {
            book.Open(damaged, dir.Path("damaged" + std::to_string(n++) + "/book/"), {},
                      qv::kDefaultMaxUnpackedSize, nullptr, qv::ParentFolder::MakeWhenMissing,
                      d.scope);
            EXPECT_EQ(d.named, nullptr) << "opened a book with damaged pages";
            EXPECT_EQ(book.Book().GetFontPath(), "03.ttf");
            // A title edit copies the unread pages as they are, damage and all, as it copies a
            // picture; an edit that reads every page meets the first damaged one.
            book.ApplyEdits({"New", book.Book().GetAuthor(), book.Book().GetFontPath()});
            const std::string built =
                book.Build(dir.Path("built" + std::to_string(n++) + "/"), "b.epub");
            const qv::zip::ZipReader source(damaged), copy(built);
            auto entry = [](const qv::zip::ZipReader& zip, const std::string& name) {
                const auto& all = zip.Entries();
                const auto it = std::find_if(all.begin(), all.end(),
                                             [&](const auto& e) { return e.name == name; });
                return it == all.end() ? std::optional<qv::zip::ZipEntry>() : *it;
            };
            for (const int page : d.damaged) {
                const std::string name = "OPS/text/p" + std::to_string(page) + ".xhtml";
                const auto before = entry(source, name), after = entry(copy, name);
                ASSERT_TRUE(before && after) << name;
                EXPECT_EQ(after->crc32, 0x12345678u) << name;
                EXPECT_EQ(after->compressedSize, before->compressedSize) << name;
            }
            try {
                book.ApplyEdits({"New", book.Book().GetAuthor(), "res:///g.ttf"});
                ADD_FAILURE() << "a font path reached pages that cannot be read";
            } catch (const qv::Error& e) {
                EXPECT_EQ(std::string(e.what()).rfind("Some entries of \"" + damaged +
                                                          "\" could not be unpacked: "
                                                          "OPS/text/p21.xhtml (",
                                                      0),
                          0u)
                    << e.what();
            }
        } catch (const qv::Error& e) {
            ASSERT_NE(d.named, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()), "Some entries of \"" + damaged +
                                                 "\" could not be unpacked: OPS/text/" + d.named +
                                                 ".xhtml (CRC error)");
        }
    }
}

// Entries left in the archive are located as they are read or copied: a picture whose local
// header is no local header does not keep its book from being opened, but the building that would
// copy it fails as an opening that reads every local header does, and writes nothing.
TEST(LeftInArchive, APictureWithABrokenLocalHeaderFailsTheBuildThatCopiesIt) {
    TempDir dir;
    const std::string picture = "OPS/images/p.png";
    const std::string good =
        PageBook(dir, "good.epub", {.name = "OPS/text/p1.xhtml", .data = kPage},
                 {{.name = picture, .data = std::string(3000, 'p'), .method = 0}});
    std::string bytes = qv::ReadWholeFile(good);
    const std::size_t header = bytes.find(picture) - 30;  // its local header, the first mention
    ASSERT_EQ(bytes.substr(header, 4), "PK\x03\x04");
    bytes[header] = 'X';
    const std::string broken = dir.Write("broken.epub", bytes);
    for (const UnpackScope scope : {UnpackScope::Everything, UnpackScope::LeaveUnreadInArchive}) {
        SCOPED_TRACE(static_cast<int>(scope));
        const std::string label = std::to_string(static_cast<int>(scope));
        BookSession book;
        try {
            book.Open(broken, dir.Path("w" + label + "/book/"), {}, qv::kDefaultMaxUnpackedSize,
                      nullptr, qv::ParentFolder::MakeWhenMissing, scope);
            EXPECT_NE(scope, UnpackScope::Everything) << "every local header was read";
            EXPECT_EQ(book.Book().GetFontPath(), "f.ttf");
            try {
                book.Build(dir.Path("out" + label + "/"), "book.epub");
                ADD_FAILURE() << "built a book from a broken local header";
            } catch (const qv::Error& built) {
                EXPECT_STREQ(built.what(), qv::zip::kNotValidZipText);
            }
            EXPECT_FALSE(std::filesystem::exists(dir.Path("out" + label + "/book.epub")));
        } catch (const qv::Error& e) {
            EXPECT_EQ(scope, UnpackScope::Everything) << e.what();
            EXPECT_STREQ(e.what(), qv::zip::kNotValidZipText);
        }
    }
}

// Pictures left in the archive are never read: one whose data does not match its CRC, stored or
// deflated, is copied as it is, bytes and CRC, as a reader would find it in the book given; an
// opening that unpacks everything refuses the book, as before.
TEST(LeftInArchive, PicturesWithWrongCrcsAreCopiedAsTheyAre) {
    TempDir dir;
    const std::string archive = PageBook(
        dir, "pictures.epub", {.name = "OPS/text/p1.xhtml", .data = kPage},
        {{.name = "OPS/images/stored.png",
          .data = qv::test::RandomBytes(5000, 3),
          .method = 0,
          .crc = 0x11111111u},
         {.name = "OPS/images/deflated.png", .data = std::string(5000, 'd'), .crc = 0x22222222u}});
    BookSession whole;
    EXPECT_THROW(whole.Open(archive, dir.Path("whole/book/"), {}, qv::kDefaultMaxUnpackedSize,
                            nullptr, qv::ParentFolder::MakeWhenMissing, UnpackScope::Everything),
                 qv::Error);

    BookSession book;
    book.Open(archive, dir.Path("lazy/book/"), {}, qv::kDefaultMaxUnpackedSize, nullptr,
              qv::ParentFolder::MakeWhenMissing, UnpackScope::LeaveUnreadInArchive);
    book.ApplyEdits({"New", book.Book().GetAuthor(), book.Book().GetFontPath()});
    const std::string built = book.Build(dir.Path("out/"), "book.epub");
    const qv::zip::ZipReader source(archive), copy(built);
    const std::string sourceBytes = qv::ReadWholeFile(archive);
    const std::string builtBytes = qv::ReadWholeFile(built);
    for (const std::string name : {"OPS/images/stored.png", "OPS/images/deflated.png"}) {
        SCOPED_TRACE(name);
        auto find = [&](const qv::zip::ZipReader& zip) -> const qv::zip::ZipEntry* {
            const auto& all = zip.Entries();
            const auto it = std::find_if(
                all.begin(), all.end(), [&](const qv::zip::ZipEntry& e) { return e.name == name; });
            return it == all.end() ? nullptr : &*it;
        };
        const qv::zip::ZipEntry* before = find(source);
        const qv::zip::ZipEntry* after = find(copy);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->crc32, before->crc32);
        EXPECT_EQ(after->method, before->method);
        EXPECT_TRUE(builtBytes.substr(after->dataOffset, after->compressedSize) ==
                    sourceBytes.substr(before->dataOffset, before->compressedSize));
    }
}

// A damaged page that no spine names is never read by opening; the edit that unpacks the pages
// meets it and fails with unpacking's message, and the pages unpacked before it are recorded as
// unpacked, so that building copies them still.
TEST(LeftInArchive, ADamagedPageOutsideTheSpineFailsTheEditThatUnpacksIt) {
    TempDir dir;
    const std::string archive =
        PageBook(dir, "pages.epub", {.name = "OPS/text/p1.xhtml", .data = kPage},
                 {{.name = "OPS/text/z.xhtml", .data = kPage, .crc = 0x12345678u}});
    BookSession book;
    book.Open(archive, dir.Path("work/book/"), {}, qv::kDefaultMaxUnpackedSize, nullptr,
              qv::ParentFolder::MakeWhenMissing, UnpackScope::LeaveUnreadInArchive);
    try {
        book.ApplyEdits({book.Book().GetTitle(), book.Book().GetAuthor(), "res:///g.ttf"});
        FAIL() << "edited a book with a damaged page";
    } catch (const qv::Error& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind(
                "Some entries of \"" + archive + "\" could not be unpacked: OPS/text/z.xhtml (", 0),
            0u)
            << e.what();
    }
    EXPECT_EQ(book.Book().GetFontPath(), "f.ttf");
    EXPECT_TRUE(book.Files().Unpacked->entries.contains("OPS/text/p1.xhtml"));
    EXPECT_TRUE(book.Files().Unpacked->inArchive.contains("OPS/text/z.xhtml"));
}
