// Fonts of an open book: listing them, embedding a font of the user's and cutting the book's own
// fonts down to its text, through the session both front ends use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "book/BookFontEdits.h"
#include "book/BookSession.h"
#include "book/PackageDocument.h"
#include "book/fonts/BookFonts.h"
#include "book/fonts/FontFile.h"
#include "book/fonts/FontScramble.h"
#include "platform/fs/FileIo.h"
#include "support/EpubFixture.h"
#include "support/TempDir.h"
#include "support/TestCases.h"

namespace {

using qv::test::ErrorOf;
using qv::test::TempDir;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

const std::string kUid = "urn:uuid:0123abcd-4567-89ab-cdef-0123456789ab";
const std::string kIdpf = "http://www.idpf.org/2008/embedding";
const std::string kAdobe = "http://ns.adobe.com/pdf/enc#RC";

bool Installed(const char* path) {
    return std::filesystem::exists(path);
}

std::string Scrambled(std::string font, qv::ScrambleMethod method) {
    qv::ToggleScramble(font, method, *qv::ScrambleKey(method, kUid));
    return font;
}

// What a small book is made of: its pages' text, its stylesheet (none when empty) and the fonts
// it carries under OPS/fonts/, each with the scrambling algorithm encryption.xml names ("" for
// none).
struct BookParts {
    std::string text = "Hello, world";
    std::string css = "p { margin: 0; }\n";
    struct Font {
        std::string name;
        std::string bytes;
        std::string algorithm;
    };
    std::vector<Font> fonts;
    // The package's dc:identifier elements; the one with id "id" is the unique identifier.
    std::string identifiers =
        "<dc:identifier id=\"id\" opf:scheme=\"uuid\">" + kUid + "</dc:identifier>\n";
};

// An EPUB 2 book with one page (OPS/text/p1.xhtml), its stylesheet at OPS/css/style.css and its
// fonts; its identifiers are parts.identifiers (kUid, unique, unless told otherwise).
std::string MakeFontBook(const TempDir& dir, const std::string& name, const BookParts& parts) {
    std::map<std::string, std::string> files{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", qv::test::kContainerXml},
    };
    std::string manifest =
        "<item id=\"p1\" href=\"text/p1.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    std::string link;
    if (!parts.css.empty()) {
        files["OPS/css/style.css"] = parts.css;
        manifest += "<item id=\"css\" href=\"css/style.css\" media-type=\"text/css\"/>\n";
        link = "<link rel=\"stylesheet\" type=\"text/css\" href=\"../css/style.css\"/>\n";
    }
    std::string encryption;
    for (std::size_t i = 0; i < parts.fonts.size(); ++i) {
        const auto& font = parts.fonts[i];
        files["OPS/fonts/" + font.name] = font.bytes;
        manifest += "<item id=\"f" + std::to_string(i) + "\" href=\"fonts/" + font.name +
                    "\" media-type=\"font/ttf\"/>\n";
        if (!font.algorithm.empty())
            encryption += "<enc:EncryptedData><enc:EncryptionMethod Algorithm=\"" + font.algorithm +
                          "\"/><enc:CipherData><enc:CipherReference URI=\"OPS/fonts/" + font.name +
                          "\"/></enc:CipherData></enc:EncryptedData>\n";
    }
    if (!encryption.empty())
        files["META-INF/encryption.xml"] =
            "<?xml version=\"1.0\"?>\n<encryption "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
            "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">\n" +
            encryption + "</encryption>\n";
    files["OPS/content.opf"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
        "unique-identifier=\"id\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
        "<dc:title>Fonts</dc:title>\n<dc:creator>An Author</dc:creator>\n" +
        parts.identifiers + "<dc:language>en</dc:language>\n</metadata>\n<manifest>\n" + manifest +
        "</manifest>\n<spine><itemref idref=\"p1\"/></spine>\n</package>\n";
    files["OPS/text/p1.xhtml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<title>p</title>\n" +
        link + "</head>\n<body><p>" + parts.text + "</p></body>\n</html>\n";
    return qv::test::MakeEpub(dir, name, files);
}

class BookFontsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Installed(kDejaVu))
            GTEST_SKIP() << "the Debian DejaVu fonts are not installed";
        dejavu = qv::ReadWholeFile(kDejaVu);
    }
    // Opens a book made of parts in a session of its own.
    qv::BookSession& Open(const BookParts& parts, const std::string& name = "b") {
        session.Open(MakeFontBook(dir, name + ".epub", parts), dir.Path("tmp/" + name + "/"));
        return session;
    }
    std::string InBook(const std::string& entry) const {
        return qv::ReadWholeFile(session.Files().WorkDir + entry);
    }
    // The book built from the session, opened again in a session of its own.
    qv::BookSession& Rebuilt() {
        const std::string built = session.Build(dir.Path("out/"), "b.epub");
        rebuilt.Open(built, dir.Path("tmp/rebuilt/"));
        return rebuilt;
    }

    TempDir dir;
    std::string dejavu;
    qv::BookSession session;
    qv::BookSession rebuilt;
};

TEST_F(BookFontsTest, ListsPlainAndScrambledFonts) {
    BookParts parts;
    parts.fonts = {{"plain.ttf", dejavu, ""},
                   {"idpf.ttf", Scrambled(dejavu, qv::ScrambleMethod::Idpf), kIdpf},
                   {"adobe.ttf", Scrambled(dejavu, qv::ScrambleMethod::Adobe), kAdobe}};
    const auto fonts = Open(parts).Fonts();
    ASSERT_EQ(fonts.size(), 3u);
    const std::string entries[] = {"OPS/fonts/plain.ttf", "OPS/fonts/idpf.ttf",
                                   "OPS/fonts/adobe.ttf"};
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        EXPECT_EQ(fonts[i].Entry, entries[i]);
        EXPECT_EQ(fonts[i].Family, "DejaVu Sans") << entries[i];
        EXPECT_EQ(fonts[i].Size, dejavu.size()) << entries[i];
        EXPECT_FALSE(fonts[i].Locked) << entries[i];
    }
    EXPECT_FALSE(fonts[0].Method.has_value());
    EXPECT_EQ(fonts[1].Method, qv::ScrambleMethod::Idpf);
    EXPECT_EQ(fonts[2].Method, qv::ScrambleMethod::Adobe);
    EXPECT_FALSE(session.HasUnbuiltEdits());
}

// The embedded font: a file of the book and a manifest item of its type, cut to the pages'
// characters, and the family the pages' body takes first, in the stylesheet the pages use.
TEST_F(BookFontsTest, EmbedsAFontCutToThePagesText) {
    BookParts parts;
    parts.text = "Quirk &amp; zeal";
    Open(parts);
    const qv::EmbeddedFont embedded =
        session.EmbedFont(qv::LoadFontSource({kDejaVu, 0}), /*whole=*/false);
    EXPECT_EQ(embedded.Entry, "OPS/fonts/DejaVuSans.ttf");
    EXPECT_EQ(embedded.Family, "DejaVu Sans");
    EXPECT_EQ(embedded.Stylesheet, "OPS/css/style.css");
    EXPECT_EQ(embedded.Note, "");
    EXPECT_TRUE(session.HasUnbuiltEdits());

    const std::string font = InBook(embedded.Entry);
    EXPECT_EQ(font.size(), embedded.Size);
    EXPECT_LT(font.size(), dejavu.size() / 10);
    const qv::FontFacts facts = qv::ReadFontFacts(font);
    EXPECT_EQ(facts.Family, "DejaVu Sans");
    for (char32_t c : std::u32string(U"Quirk & zeal"))
        EXPECT_TRUE(facts.Characters.count(c)) << "U+" << std::hex << unsigned(c);
    EXPECT_FALSE(facts.Characters.count(U'X'));

    const std::string css = InBook("OPS/css/style.css");
    EXPECT_NE(css.find("p { margin: 0; }"), std::string::npos) << css;
    EXPECT_NE(css.find("font-family: \"DejaVu Sans\";\r\n  src: url(../fonts/DejaVuSans.ttf);"),
              std::string::npos)
        << css;
    EXPECT_NE(css.find("body {\r\n  font-family: \"DejaVu Sans\", serif !important;"),
              std::string::npos)
        << css;

    bool listed = false;
    for (const auto& item : qv::PackageDocument(session.Files().OpfPath).GetManifestItems())
        listed = listed || (item.Href == "fonts/DejaVuSans.ttf" && item.MediaType == "font/ttf");
    EXPECT_TRUE(listed);
    // The book built from it carries the font.
    const auto fonts = Rebuilt().Fonts();
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].Entry, "OPS/fonts/DejaVuSans.ttf");
    EXPECT_EQ(fonts[0].Family, "DejaVu Sans");
}

// The fonts are listed from the package document as it is now: the one read at opening is not
// taken once an edit of the session, or the user by hand in the work folder, has rewritten it.
TEST_F(BookFontsTest, ListsTheFontsAddedToTheOpenBook) {
    const struct Case {
        const char* what;
        std::function<void()> add;
        std::string entry;
    } cases[] = {
        {"by an edit",
         [this] {
             session.EmbedFont(qv::LoadFontSource({kDejaVu, 0}), /*whole=*/true);
         },
         "OPS/fonts/DejaVuSans.ttf"},
        {"by hand",
         [this] {
             const std::string work = session.Files().WorkDir;
             std::ofstream(work + "OPS/fonts/hand.ttf", std::ios::binary) << dejavu;
             std::string opf = InBook("OPS/content.opf");
             opf.insert(opf.find("</manifest>"),
                        "<item id=\"hand\" href=\"fonts/hand.ttf\" media-type=\"font/ttf\"/>\n");
             std::ofstream(work + "OPS/content.opf", std::ios::binary) << opf;
         },
         "OPS/fonts/hand.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BookParts parts;
        parts.fonts = {{"plain.ttf", dejavu, ""}};
        Open(parts);
        ASSERT_EQ(session.Fonts().size(), 1u);
        c.add();
        const auto fonts = session.Fonts();
        ASSERT_EQ(fonts.size(), 2u);
        EXPECT_EQ(fonts[0].Entry, "OPS/fonts/plain.ttf");
        EXPECT_EQ(fonts[1].Entry, c.entry);
        EXPECT_EQ(fonts[1].Family, "DejaVu Sans");
    }
}

// A font whose own family name holds a quote and a backslash: both rules name it escaped, so the
// stylesheet still ends where it did and the book's font path is the new font's.
TEST_F(BookFontsTest, EmbedsAFontWhoseFamilyNeedsEscapes) {
    Open(BookParts{});
    qv::LoadedFont font = qv::LoadFontSource({kDejaVu, 0});
    font.Family = "Say \"Hi\" \\ Co";
    const qv::EmbeddedFont embedded = session.EmbedFont(font, /*whole=*/true);
    EXPECT_EQ(embedded.Family, font.Family);
    const std::string css = InBook("OPS/css/style.css");
    EXPECT_NE(
        css.find("@font-face {\r\n  font-family: \"Say \\\"Hi\\\" \\\\ Co\";\r\n"
                 "  src: url(../fonts/DejaVuSans.ttf);\r\n}\r\n"
                 "body {\r\n  font-family: \"Say \\\"Hi\\\" \\\\ Co\", serif !important;\r\n}"),
        std::string::npos)
        << css;
    EXPECT_EQ(session.Book().GetFontPath(), "../fonts/DejaVuSans.ttf");
}

// How the font goes in: whole or cut, under a name the book has not taken, into a stylesheet
// of the book's or a new one the page links.
TEST_F(BookFontsTest, EmbedsUnderAFreeNameIntoTheStylesheetThePagesUse) {
    struct Case {
        const char* what;
        bool noStylesheet;
        bool nameTaken;
        bool whole;
        const char* entry;
        const char* stylesheet;
        const char* src;
    };
    const Case cases[] = {
        {"whole", false, false, true, "OPS/fonts/DejaVuSans.ttf", "OPS/css/style.css",
         "url(../fonts/DejaVuSans.ttf)"},
        {"name taken", false, true, false, "OPS/fonts/DejaVuSans-1.ttf", "OPS/css/style.css",
         "url(../fonts/DejaVuSans-1.ttf)"},
        {"no stylesheet", true, false, false, "OPS/fonts/DejaVuSans.ttf", "OPS/font.css",
         "url(fonts/DejaVuSans.ttf)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BookParts parts;
        if (c.noStylesheet)
            parts.css.clear();
        if (c.nameTaken)
            parts.fonts = {{"DejaVuSans.ttf", "not the same font", ""}};
        qv::BookSession& book = Open(parts, "b" + std::to_string(n++));
        const auto embedded = book.EmbedFont(qv::LoadFontSource({kDejaVu, 0}), c.whole);
        EXPECT_EQ(embedded.Entry, c.entry);
        EXPECT_EQ(embedded.Stylesheet, c.stylesheet);
        EXPECT_EQ(InBook(embedded.Entry).size() == dejavu.size(), c.whole);
        if (c.nameTaken) {
            EXPECT_EQ(InBook("OPS/fonts/DejaVuSans.ttf"), "not the same font");
        }
        EXPECT_NE(InBook(c.stylesheet).find(c.src), std::string::npos) << InBook(c.stylesheet);
        // The page uses the stylesheet, and the book's font path is the new reference when it
        // had none.
        EXPECT_NE(InBook("OPS/text/p1.xhtml").find(c.noStylesheet ? "../font.css" : "../css/"),
                  std::string::npos);
        EXPECT_EQ(book.Book().GetFontPath(), std::string(c.src).substr(4, strlen(c.src) - 5));
    }
}

// A face of a CJK collection, with CFF outlines (Noto) or TrueType outlines (WenQuanYi), becomes a
// font of its own, cut to the text and mapping all of it.
struct CollectionFace {
    const char* label;
    const char* path;
    unsigned face;
    const char* entry;
    const char* family;
    const char* mediaType;
};

const CollectionFace kCollectionFaces[] = {
    {"Noto_CJK_CFF", kNotoCjk, 2, "OPS/fonts/NotoSansCJK-Regular-2.otf", "Noto Sans CJK SC",
     "font/otf"},
    {"WenQuanYi_TrueType", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0,
     "OPS/fonts/wqy-microhei.ttf", "WenQuanYi Micro Hei", "font/ttf"},
};

class CollectionFaceTest : public BookFontsTest,
                           public ::testing::WithParamInterface<CollectionFace> {};

TEST_P(CollectionFaceTest, TakesOneFaceCutToTheText) {
    const CollectionFace& c = GetParam();
    if (!Installed(c.path))
        GTEST_SKIP() << c.path << " is not installed";
    BookParts parts;
    parts.text = "书名《三体》，第一章。";
    Open(parts);
    const auto embedded = session.EmbedFont(qv::LoadFontSource({c.path, c.face}), false);
    EXPECT_EQ(embedded.Entry, c.entry);
    EXPECT_EQ(embedded.Family, c.family);
    const qv::FontFacts facts = qv::ReadFontFacts(InBook(embedded.Entry));
    EXPECT_EQ(facts.Faces, 1u);
    EXPECT_EQ(facts.Family, c.family);
    for (char32_t ch : std::u32string(U"书名《三体》，第一章。"))
        EXPECT_TRUE(facts.Characters.count(ch)) << "U+" << std::hex << unsigned(ch);
    EXPECT_LT(embedded.Size, 1u << 20);
    bool listed = false;
    const std::string href = std::string(c.entry).substr(4);
    for (const auto& item : qv::PackageDocument(session.Files().OpfPath).GetManifestItems())
        listed = listed || (item.Href == href && item.MediaType == c.mediaType);
    EXPECT_TRUE(listed);
}

INSTANTIATE_TEST_SUITE_P(BookFonts, CollectionFaceTest, ::testing::ValuesIn(kCollectionFaces),
                         [](const auto& face) { return std::string(face.param.label); });

// A font given that cannot be used is refused naming the file as given, before any book.
TEST_F(BookFontsTest, RefusesWhatIsNoFontOrLacksTheFace) {
    const std::string text = dir.Write("notes.ttf", "plain text, not a font at all");
    struct Case {
        const char* what;
        std::string given;
        std::string message;
    };
    std::vector<Case> cases = {
        {"missing", dir.Path("gone.ttf"), "Cannot open file \"" + dir.Path("gone.ttf") + "\""},
        {"not a font", text, "The file \"" + text + "\" is not a font"},
        {"face of a single font", std::string(kDejaVu) + ":1",
         "The font \"" + std::string(kDejaVu) +
             "\" holds 1 face, numbered from 0: there is no "
             "face 1"},
    };
    if (Installed(kNotoCjk))
        cases.push_back({"face beyond a collection", std::string(kNotoCjk) + ":99",
                         "The font \"" + std::string(kNotoCjk) +
                             "\" holds 10 faces, numbered from 0: there is no face 99"});
    for (const Case& c : cases) {
        const std::string error =
            ErrorOf([&] { qv::LoadFontSource(qv::ParseFontSource(c.given)); });
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.what << ": " << error;
    }
    // FILE:N names a face only when FILE is a file and FILE:N is none.
    const std::string colon = dir.Write("odd:1", dejavu);
    EXPECT_EQ(qv::ParseFontSource(colon).Path, colon);
    EXPECT_EQ(qv::ParseFontSource(colon).Face, 0u);
    EXPECT_EQ(qv::ParseFontSource(std::string(kDejaVu) + ":3").Face, 3u);
}

// A font the cutter cannot handle goes in whole, and the session says why.
TEST_F(BookFontsTest, EmbedsTheWholeFontWhenItCannotBeCut) {
    // A font whose last tables are cut off: it is known as a font, but the cutter finds no
    // glyphs in it.
    std::string damaged = dejavu;
    damaged.resize(damaged.size() * 2 / 3);
    Open(BookParts{});
    const qv::LoadedFont font{{"damaged.ttf", 0}, damaged, qv::FontFormat::TrueType, "Damaged"};
    const auto embedded = session.EmbedFont(font, false);
    EXPECT_NE(embedded.Note, "");
    EXPECT_NE(embedded.Note.find("damaged.ttf"), std::string::npos) << embedded.Note;
    EXPECT_EQ(InBook(embedded.Entry), damaged);
    EXPECT_EQ(embedded.Family, "Damaged");
}

// Cutting the book's fonts: those the stylesheet names shrink and keep their scrambling, one
// no stylesheet names stays byte for byte; the built book's fonts still read with its key.
TEST_F(BookFontsTest, SubsetsTheBooksFontsKeepingTheirScrambling) {
    BookParts parts;
    parts.css =
        "@font-face { font-family: \"A\"; src: url(../fonts/idpf.ttf); }\n"
        "@font-face { font-family: \"B\"; src: url(\"../fonts/plain.ttf\"); }\n"
        "body { font-family: \"A\", \"B\"; }\n";
    const std::string idpf = Scrambled(dejavu, qv::ScrambleMethod::Idpf);
    parts.fonts = {
        {"idpf.ttf", idpf, kIdpf}, {"plain.ttf", dejavu, ""}, {"unused.ttf", dejavu, ""}};
    Open(parts);
    const auto cuts = session.SubsetFonts();
    ASSERT_EQ(cuts.size(), 2u);
    for (const qv::FontCut& cut : cuts) {
        EXPECT_EQ(cut.Problem, "") << cut.Entry;
        EXPECT_EQ(cut.Before, dejavu.size()) << cut.Entry;
        EXPECT_LT(cut.After, cut.Before / 10) << cut.Entry;
    }
    EXPECT_TRUE(session.HasUnbuiltEdits());
    EXPECT_EQ(InBook("OPS/fonts/unused.ttf"), dejavu);
    EXPECT_NE(qv::SniffFontFormat(InBook("OPS/fonts/idpf.ttf")), qv::FontFormat::TrueType);

    const auto fonts = Rebuilt().Fonts();
    ASSERT_EQ(fonts.size(), 3u);
    for (const qv::BookFont& font : fonts) {
        const qv::FontFacts facts = qv::ReadFontFacts(qv::ReadBookFont(font));
        EXPECT_EQ(facts.Family, "DejaVu Sans") << font.Entry;
        for (char32_t c : std::u32string(U"Hello, world"))
            EXPECT_TRUE(facts.Characters.count(c)) << font.Entry;
    }
}

// A title and identifier edit keeps every scrambled font readable with the built book's key.
TEST_F(BookFontsTest, TitleAndIdentifierEditsKeepScrambledFontsReadable) {
    BookParts parts;
    parts.fonts = {{"idpf.ttf", Scrambled(dejavu, qv::ScrambleMethod::Idpf), kIdpf},
                   {"adobe.ttf", Scrambled(dejavu, qv::ScrambleMethod::Adobe), kAdobe}};
    Open(parts);
    qv::BookEdits edits{"A New Title", session.Book().GetAuthor(), session.Book().GetFontPath()};
    session.ApplyEdits(edits, {{qv::BookField::Identifiers,
                                "isbn:9780306406157, uuid:fedcba98-7654-4321-8765-43210fedcba9"}});
    const auto fonts = Rebuilt().Fonts();
    EXPECT_EQ(rebuilt.Book().GetTitle(), "A New Title");
    ASSERT_EQ(fonts.size(), 2u);
    for (const qv::BookFont& font : fonts) {
        EXPECT_FALSE(font.Locked) << font.Entry;
        EXPECT_TRUE(font.Method.has_value()) << font.Entry;
        // Compared as a whole, not printed: a font of bytes says nothing on a failure.
        EXPECT_TRUE(qv::ReadBookFont(font) == dejavu) << font.Entry;
    }
}

// A book whose unique identifier is an ISBN takes the key of its Adobe-scrambled fonts from its
// UUID identifier; an identifier edit that gives another UUID, or none, keeps that key.
TEST_F(BookFontsTest, IdentifierEditsKeepTheUuidThatAdobeFontsAreScrambledWith) {
    const std::string edits[] = {
        "isbn:9780306406157, uuid:fedcba98-7654-4321-8765-43210fedcba9",
        "isbn:9780306406157",
        "doi:10.1000/182",
    };
    BookParts parts;
    parts.identifiers =
        "<dc:identifier id=\"id\" opf:scheme=\"ISBN\">9781234567897"
        "</dc:identifier>\n<dc:identifier opf:scheme=\"uuid\">" +
        kUid + "</dc:identifier>\n";
    parts.fonts = {{"adobe.ttf", Scrambled(dejavu, qv::ScrambleMethod::Adobe), kAdobe}};
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(edits[i]);
        const std::string name = "b" + std::to_string(i);
        qv::BookSession edited;
        edited.Open(MakeFontBook(dir, name + ".epub", parts), dir.Path("tmp/" + name + "/"));
        ASSERT_EQ(edited.Fonts().at(0).Family, "DejaVu Sans");
        edited.ApplyEdits({"Fonts", edited.Book().GetAuthor(), edited.Book().GetFontPath()},
                          {{qv::BookField::Identifiers, edits[i]}});
        qv::BookSession again;
        again.Open(edited.Build(dir.Path("out/" + name + "/"), "b.epub"),
                   dir.Path("tmp/" + name + "-again/"));
        const auto fonts = again.Fonts();
        ASSERT_EQ(fonts.size(), 1u);
        // Compared as a whole, not printed: a font of bytes says nothing on a failure.
        EXPECT_TRUE(!fonts[0].Locked && qv::ReadBookFont(fonts[0]) == dejavu);
        const std::string kept = again.Book().GetField(qv::BookField::Identifiers);
        EXPECT_NE(kept.find(kUid.substr(9)), std::string::npos) << kept;
    }
}

}  // namespace
