/*
 * Checks how fonts are recognised, read, cut down to given characters, scrambled and found in a
 * book. Tests that need a real font load it from the system folders and skip themselves when it is
 * missing; the others work on short byte strings. A cut font is read back with ReadFontFacts and
 * judged by its family, faces and characters, not byte by byte, while scrambling is tested by
 * applying ToggleScramble twice. The BookFonts tests join the parts: they write fonts to a
 * temporary folder, list them with FindBookFonts, shrink them with CutBookFonts and read the
 * stored files again through the same entries.
 */
#include <gtest/gtest.h>

#include <hb-ot.h>
#include <hb.h>

#include <filesystem>
#include <set>
#include <string>

#include "book/fonts/BookFonts.h"
#include "book/fonts/FontFile.h"
#include "book/fonts/FontScramble.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "support/TempDir.h"

namespace {

using qv::FontFormat;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// An absent font gives an empty string instead of a skip made here: GTEST_SKIP returns only from
// the function it stands in, so each test has to check for "" and skip in its own body.
std::string FontOrSkip(const char* path) {
    if (!std::filesystem::exists(path))
        return "";
    return qv::ReadWholeFile(path);
}

std::set<char32_t> Chars(std::u32string_view text) {
    return {text.begin(), text.end()};
}

// The OpenType layout feature tags of a font's GSUB and GPOS tables.
std::set<std::string> FeatureTags(const std::string& font, unsigned faceIndex) {
    // In read-only mode and without a destroy callback the blob points at the string's own bytes,
    // so font must stay alive and unchanged until the face and the blob are released below.
    hb_blob_t* blob = hb_blob_create(font.data(), static_cast<unsigned>(font.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, faceIndex);
    // A feature list can hold one tag many times, for different scripts and languages, and both
    // tables may share a tag; the set keeps each once.
    std::set<std::string> tags;
    for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
        hb_tag_t found[512];
        // Goes in as the room in found and comes back as the number of tags written, so at most
        // 512 tags of a table are looked at. It is set anew for each table because the call
        // overwrites it.
        unsigned count = 512;
        hb_ot_layout_table_get_feature_tags(face, table, 0, &count, found);
        for (unsigned i = 0; i < count; ++i) {
            // hb_tag_to_string writes four characters and no end mark; the zeroed fifth byte ends
            // the string.
            char text[5] = {};
            hb_tag_to_string(found[i], text);
            tags.insert(text);
        }
    }
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return tags;
}

TEST(FontFile, TellsKindsByFirstBytes) {
    struct Case {
        std::string bytes;
        FontFormat format;
        const char* mediaType;
    };
    // The first row passes its length, 8, because a string made from the bare literal would stop
    // at the leading zero byte. "OTT" is one byte short of a signature and must count as unknown,
    // not be read past its end. An unknown format has an empty media type.
    const Case cases[] = {
        {std::string("\0\1\0\0rest", 8), FontFormat::TrueType, "font/ttf"},
        {"true....", FontFormat::TrueType, "font/ttf"},
        {"OTTO....", FontFormat::OpenType, "font/otf"},
        {"ttcf....", FontFormat::Collection, "font/collection"},
        {"wOFF....", FontFormat::Woff, "font/woff"},
        {"wOF2....", FontFormat::Woff2, "font/woff2"},
        {"\x89PNG\r\n\x1a\n", FontFormat::Unknown, ""},
        {"OTT", FontFormat::Unknown, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::SniffFontFormat(c.bytes), c.format) << c.bytes;
        EXPECT_EQ(qv::FontMediaType(c.format), c.mediaType) << c.bytes;
    }
}

TEST(FontFile, ReadsFamilyGlyphsAndFaces) {
    const std::string dejavu = FontOrSkip(kDejaVu);
    const std::string noto = FontOrSkip(kNotoCjk);
    if (dejavu.empty() || noto.empty())
        GTEST_SKIP() << "the Debian fonts are not installed";
    const qv::FontFacts d = qv::ReadFontFacts(dejavu);
    EXPECT_EQ(d.Family, "DejaVu Sans");
    EXPECT_EQ(d.Faces, 1u);
    EXPECT_GT(d.Glyphs, 1000u);
    EXPECT_TRUE(d.Characters.count(U'A'));

    // The face number picks the names within one collection: the same bytes give the JP family for
    // face 0 and the KR family for face 1.
    const qv::FontFacts n0 = qv::ReadFontFacts(noto, 0);
    const qv::FontFacts n1 = qv::ReadFontFacts(noto, 1);
    EXPECT_GT(n0.Faces, 1u);
    EXPECT_EQ(n0.Family, "Noto Sans CJK JP");
    EXPECT_EQ(n1.Family, "Noto Sans CJK KR");
    EXPECT_TRUE(n0.Characters.count(U'书'));
    // A face number beyond the collection reads as nothing.
    EXPECT_EQ(qv::ReadFontFacts(noto, n0.Faces).Glyphs, 0u);
}

TEST(FontFile, CutsToTheCharactersAndKeepsEveryLayoutFeature) {
    const std::string noto = FontOrSkip(kNotoCjk);
    if (noto.empty())
        GTEST_SKIP() << "the Debian CJK fonts are not installed";
    const std::set<char32_t> wanted = Chars(U"书名《三体》，第一章。Hello “quotes”");
    const unsigned face = 2;  // Simplified Chinese
    const std::string cut = qv::CutFont(noto, face, &wanted, "NotoSansCJK-Regular.ttc");
    // The cut font is no collection any more. Face 2 of the source has become the only face, so it
    // is read without a face number.
    const qv::FontFacts facts = qv::ReadFontFacts(cut);
    EXPECT_EQ(facts.Faces, 1u);
    EXPECT_EQ(facts.Family, "Noto Sans CJK SC");
    for (char32_t c : wanted)
        EXPECT_TRUE(facts.Characters.count(c)) << "U+" << std::hex << unsigned(c);
    // This character is not among the wanted ones. Without this check a cut that merely copied the
    // whole face would pass the loop above.
    EXPECT_FALSE(facts.Characters.count(U'龍'));
    EXPECT_LT(cut.size(), noto.size() / 20);
    // Vertical forms, proportional widths and local forms reach the cut font: without them
    // vertical and proportional CJK text goes wrong.
    const std::set<std::string> before = FeatureTags(noto, face);
    const std::set<std::string> after = FeatureTags(cut, 0);
    // Compares presence on both sides, so a feature the source lacks may be absent from the cut
    // too. The check of "vert" in the source after the loop keeps it from passing with nothing to
    // compare.
    for (const char* tag : {"vert", "vrt2", "locl", "palt", "halt", "vpal", "vhal", "kern"})
        EXPECT_EQ(after.count(tag), before.count(tag)) << tag;
    EXPECT_TRUE(before.count("vert"));
}

TEST(FontFile, TakesOneFaceOfACollectionWhole) {
    const std::string noto = FontOrSkip(kNotoCjk);
    if (noto.empty())
        GTEST_SKIP() << "the Debian CJK fonts are not installed";
    const qv::FontFacts source = qv::ReadFontFacts(noto, 1);
    // A null character set asks for the face whole: glyph count and characters must equal those of
    // face 1 in the source, and only the other faces are left behind.
    const std::string face = qv::CutFont(noto, 1, nullptr, "NotoSansCJK-Regular.ttc:1");
    const qv::FontFacts facts = qv::ReadFontFacts(face);
    EXPECT_EQ(facts.Faces, 1u);
    EXPECT_EQ(facts.Family, source.Family);
    EXPECT_EQ(facts.Glyphs, source.Glyphs);
    EXPECT_EQ(facts.Characters, source.Characters);
}

TEST(FontFile, RefusesWhatCannotBeCut) {
    const std::string dejavu = FontOrSkip(kDejaVu);
    if (dejavu.empty())
        GTEST_SKIP() << "the Debian fonts are not installed";
    std::string scrambled = dejavu;
    const auto key = qv::ScrambleKey(qv::ScrambleMethod::Idpf, "urn:uuid:book");
    // Changes the start of the file, signature included, so the bytes no longer read as a font.
    qv::ToggleScramble(scrambled, qv::ScrambleMethod::Idpf, *key);
    const std::set<char32_t> wanted = Chars(U"abc");
    struct Case {
        const char* what;
        std::string bytes;
        unsigned face;
        const char* message;
    };
    // The refusals come at different depths. The first two rows are not readable as fonts at all,
    // the third asks for face 1 of a file whose only face is 0, and the last keeps 4000 bytes,
    // enough to be taken for a font but without glyphs, which gives a message of its own.
    const Case cases[] = {
        {"scrambled", scrambled, 0, "cannot be read (it is damaged, scrambled"},
        {"no font", "plain text, not a font", 0, "cannot be read"},
        {"face beyond the file", dejavu, 1, "cannot be read (it holds 1 face, numbered from 0)"},
        {"cut off", dejavu.substr(0, 4000), 0, "holds no glyphs"},
    };
    for (const Case& c : cases) {
        try {
            qv::CutFont(c.bytes, c.face, &wanted, "f.ttf");
            // ADD_FAILURE notes the failure and lets the remaining rows run; FAIL would leave the
            // test at the first one.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const qv::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
            // The last argument of CutFont is only a label here; it has to come back in quotes so
            // that a user can tell which font was refused.
            EXPECT_NE(std::string(e.what()).find("\"f.ttf\""), std::string::npos) << c.what;
        }
    }
}

TEST(FontScramble, ReadsTheListOfScrambledFonts) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"\n"
        "    xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">\n"
        " <enc:EncryptedData>\n"
        "  <enc:EncryptionMethod Algorithm=\"http://www.idpf.org/2008/embedding\"/>\n"
        "  <enc:CipherData><enc:CipherReference URI=\"OEBPS/fonts/My%20Font.ttf\"/>"
        "</enc:CipherData>\n"
        " </enc:EncryptedData>\n"
        " <EncryptedData xmlns=\"http://www.w3.org/2001/04/xmlenc#\">\n"
        "  <EncryptionMethod Algorithm=\"http://ns.adobe.com/pdf/enc#RC\"/>\n"
        "  <CipherData><CipherReference URI=\"/OEBPS/b.otf\"/></CipherData>\n"
        " </EncryptedData>\n"
        " <enc:EncryptedData>\n"
        "  <enc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/>\n"
        "  <enc:CipherData><enc:CipherReference URI=\"OEBPS/c.xhtml\"/></enc:CipherData>\n"
        " </enc:EncryptedData>\n"
        "</encryption>\n";
    // The XML writes the encryption namespace once under a prefix and once as the default, and
    // both must be understood. Paths come out decoded and relative to the book: "My%20Font.ttf"
    // becomes "My Font.ttf", and the leading slash of "/OEBPS/b.otf" goes.
    const auto entries = qv::ReadEncryptionXml(xml, "META-INF/encryption.xml");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Path, "OEBPS/fonts/My Font.ttf");
    EXPECT_EQ(entries[0].Method, qv::ScrambleMethod::Idpf);
    EXPECT_EQ(entries[1].Path, "OEBPS/b.otf");
    EXPECT_EQ(entries[1].Method, qv::ScrambleMethod::Adobe);
    EXPECT_EQ(entries[2].Path, "OEBPS/c.xhtml");
    // An entry with another algorithm stays in the list without a method. That is how a file
    // encrypted for real differs from one that is not listed.
    EXPECT_FALSE(entries[2].Method.has_value());
    EXPECT_THROW(qv::ReadEncryptionXml("<encryption>", "e.xml"), qv::Error);
}

TEST(FontScramble, MakesEachSchemesKeyAndUndoesItself) {
    // The IDPF key ignores whitespace in the identifier.
    EXPECT_EQ(qv::ScrambleKey(qv::ScrambleMethod::Idpf, " urn:uuid:a b\n"),
              qv::ScrambleKey(qv::ScrambleMethod::Idpf, "urn:uuid:ab"));
    EXPECT_EQ(qv::ScrambleKey(qv::ScrambleMethod::Idpf, "x")->size(), 20u);
    // The Adobe key is the UUID's 32 hex digits read as 16 bytes, without the prefix and the
    // dashes and in either letter case: "0123ABCD" gives the bytes 01 23 AB CD.
    const auto adobe =
        qv::ScrambleKey(qv::ScrambleMethod::Adobe, "urn:uuid:0123ABCD-4567-89ab-cdef-0123456789AB");
    ASSERT_TRUE(adobe.has_value());
    EXPECT_EQ(*adobe,
              std::string("\x01\x23\xAB\xCD\x45\x67\x89\xAB\xCD\xEF\x01\x23\x45\x67\x89\xAB", 16));
    EXPECT_EQ(adobe,
              qv::ScrambleKey(qv::ScrambleMethod::Adobe, "0123abcd-4567-89ab-cdef-0123456789ab"));
    // No full UUID, no Adobe key: the ISBN holds none, and the second identifier stops after 20 of
    // its 32 digits.
    EXPECT_FALSE(qv::ScrambleKey(qv::ScrambleMethod::Adobe, "isbn:9781234567897"));
    EXPECT_FALSE(qv::ScrambleKey(qv::ScrambleMethod::Adobe, "urn:uuid:0123abcd-4567-89ab-cdef"));

    // Only the first 1040 (IDPF) or 1024 (Adobe) bytes change, and twice gives the font back.
    const std::string font(3000, 'F');
    for (auto method : {qv::ScrambleMethod::Idpf, qv::ScrambleMethod::Adobe}) {
        const std::string key =
            *qv::ScrambleKey(method, "urn:uuid:0123abcd-4567-89ab-cdef-0123456789ab");
        std::string bytes = font;
        qv::ToggleScramble(bytes, method, key);
        const std::size_t head = method == qv::ScrambleMethod::Idpf ? 1040 : 1024;
        EXPECT_NE(bytes.substr(0, head), font.substr(0, head));
        EXPECT_EQ(bytes.substr(head), font.substr(head));
        // The comparison of the whole head passes as soon as one byte differs, so the last byte is
        // tested by itself. For Adobe it meets key byte 1023 mod 16 = 15, which is 0xAB and not
        // zero, so it has to change.
        EXPECT_NE(bytes[head - 1], 'F');
        qv::ToggleScramble(bytes, method, key);
        EXPECT_EQ(bytes, font);
    }
}

TEST(FontText, CollectsWhatAPageShows) {
    struct Case {
        const char* what;
        std::string page;
        std::u32string shown;
        // Characters that stand in the page's source but not in its shown text, such as class
        // names, scripts, comments and attribute values.
        std::u32string hidden;
    };
    const Case cases[] = {
        {"text and references", "<p class=\"zq\">Ab&amp;&#x4E66;&#26412;&nbsp;&mdash;</p>",
         U"Ab&书本\u00A0\u2014", U"zq<>"},
        {"script, style, comments",
         "<style>p{x:y}</style><script type='t'>var q;</script><!-- k --><p>a</p>", U"a",
         U"xyvrqk{}"},
        {"prefixed script and CDATA", "<h:script>z</h:script><p><![CDATA[<c>]]></p>", U"<c>", U"z"},
        {"quoted >", "<img alt=\"x > y\"/><p title='w>v'>t</p>", U"t", U"xywv"},
        {"line ends between tags", "<p>\n\t<b>u</b>\r\n</p>", U"u", U"\n\t\r"},
    };
    for (const Case& c : cases) {
        std::set<char32_t> chars;
        qv::CollectPageCharacters(c.page, chars);
        for (char32_t s : c.shown)
            EXPECT_TRUE(chars.count(s)) << c.what << ": U+" << std::hex << unsigned(s);
        for (char32_t h : c.hidden)
            EXPECT_FALSE(chars.count(h)) << c.what << ": U+" << std::hex << unsigned(h);
    }
    std::set<char32_t> css;
    // Only the strings of content declarations count. The first space after the escape \2022 ends
    // the escape and the second is text, hence the space in the expected set. The sets are
    // compared whole, so a letter taken from "red" or from a selector would fail.
    qv::CollectStylesheetCharacters(
        "li::before { content: \"\\2022  \" 'é'; } p { color: red; } q:after{content:\"\\201D\"}",
        css);
    EXPECT_EQ(css, (std::set<char32_t>{0x2022, U' ', U'é', 0x201D}));
}

}  // namespace

namespace {

// Takes pairs of URI and algorithm and puts both into attributes without escaping, so they must
// hold no quote, ampersand or angle bracket.
std::string EncryptionXml(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<encryption "
        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
        "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">\n";
    for (const auto& [uri, algorithm] : entries)
        xml += "<enc:EncryptedData><enc:EncryptionMethod Algorithm=\"" + algorithm +
               "\"/><enc:CipherData><enc:CipherReference URI=\"" + uri +
               "\"/></enc:CipherData></enc:EncryptedData>\n";
    return xml + "</encryption>\n";
}

// A book's fonts scrambled each way (and one encrypted for real) are found, read plain, cut to
// the book's characters and written back scrambled as before; fonts no text uses, and those
// that cannot be undone, stay byte for byte.
TEST(BookFonts, CutsScrambledFontsAndKeepsTheirScrambling) {
    const std::string dejavu = FontOrSkip(kDejaVu);
    if (dejavu.empty())
        GTEST_SKIP() << "the Debian fonts are not installed";
    const qv::test::TempDir dir;
    const std::string work = dir.Root();
    const std::string uid = "urn:uuid:0123abcd-4567-89ab-cdef-0123456789ab";
    const std::string idpfKey = *qv::ScrambleKey(qv::ScrambleMethod::Idpf, uid);
    const std::string adobeKey = *qv::ScrambleKey(qv::ScrambleMethod::Adobe, uid);
    std::string idpf = dejavu, adobe = dejavu;
    qv::ToggleScramble(idpf, qv::ScrambleMethod::Idpf, idpfKey);
    qv::ToggleScramble(adobe, qv::ScrambleMethod::Adobe, adobeKey);
    // The checks below address fonts by their place in this list. The last path is not written to
    // disk, and FindBookFonts drops it: six paths go in, five entries come out.
    const std::vector<std::string> paths = {
        dir.Write("OEBPS/fonts/idpf.ttf", idpf),    dir.Write("OEBPS/fonts/adobe.ttf", adobe),
        dir.Write("OEBPS/fonts/plain.ttf", dejavu), dir.Write("OEBPS/fonts/unused.ttf", dejavu),
        dir.Write("OEBPS/fonts/locked.ttf", idpf),  work + "OEBPS/fonts/missing.ttf",
    };
    // locked.ttf holds the same IDPF-scrambled bytes as idpf.ttf but is listed under AES. The
    // listed algorithm decides, so it must count as locked although its bytes could be undone.
    const std::string encryption = EncryptionXml({
        {"OEBPS/fonts/idpf.ttf", "http://www.idpf.org/2008/embedding"},
        {"OEBPS/fonts/adobe.ttf", "http://ns.adobe.com/pdf/enc#RC"},
        {"OEBPS/fonts/locked.ttf", "http://www.w3.org/2001/04/xmlenc#aes128-cbc"},
    });
    const auto fonts = qv::FindBookFonts(work, paths, encryption, uid, {"isbn:1", uid});
    ASSERT_EQ(fonts.size(), 5u);
    EXPECT_EQ(fonts[0].Entry, "OEBPS/fonts/idpf.ttf");
    EXPECT_EQ(fonts[0].Method, qv::ScrambleMethod::Idpf);
    EXPECT_EQ(fonts[1].Method, qv::ScrambleMethod::Adobe);
    EXPECT_FALSE(fonts[2].Method.has_value());
    EXPECT_TRUE(fonts[4].Locked);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fonts[i].Family, "DejaVu Sans") << fonts[i].Entry;
        EXPECT_EQ(fonts[i].Format, FontFormat::TrueType) << fonts[i].Entry;
        EXPECT_EQ(qv::ReadBookFont(fonts[i]), dejavu) << fonts[i].Entry;
    }
    EXPECT_THROW(qv::ReadBookFont(fonts[4]), qv::Error);

    const std::set<char32_t> chars = Chars(U"Hello, world");
    std::set<std::string> used;
    // Entry 3 is left out as the font no text uses. Entry 4 is included on purpose: a locked font
    // in use must be reported, not passed over.
    for (int i : {0, 1, 2, 4})
        used.insert(fonts[i].Path);
    const auto cuts = qv::CutBookFonts(fonts, used, chars);
    // One result for each used font, in the order of fonts, so cuts[3] belongs to fonts[4].
    ASSERT_EQ(cuts.size(), 4u);
    for (int i : {0, 1, 2}) {
        EXPECT_EQ(cuts[i].Problem, "") << cuts[i].Entry;
        EXPECT_LT(cuts[i].After, cuts[i].Before / 10) << cuts[i].Entry;
        const std::string stored = qv::ReadWholeFile(fonts[i].Path);
        EXPECT_EQ(stored.size(), cuts[i].After);
        // Still scrambled as the book says: plain only through the book's key.
        EXPECT_EQ(qv::SniffFontFormat(stored) == FontFormat::TrueType, !fonts[i].Method)
            << cuts[i].Entry;
        // The entry was made before the cut and still opens the rewritten file, so the cut font
        // was scrambled with the same method and key.
        const qv::FontFacts facts = qv::ReadFontFacts(qv::ReadBookFont(fonts[i]));
        for (char32_t c : chars)
            EXPECT_TRUE(facts.Characters.count(c)) << cuts[i].Entry;
    }
    EXPECT_EQ(cuts[3].Entry, "OEBPS/fonts/locked.ttf");
    EXPECT_NE(cuts[3].Problem.find("cannot undo"), std::string::npos);
    EXPECT_EQ(qv::ReadWholeFile(fonts[4].Path), idpf);
    EXPECT_EQ(qv::ReadWholeFile(fonts[3].Path), dejavu);
}

TEST(BookFonts, AnAdobeScrambledFontWithoutAUuidIsLeftAlone) {
    const qv::test::TempDir dir;
    const std::string path = dir.Write("a.otf", "OTTOxxxx");
    // The Adobe key needs a UUID and the book has only an ISBN. The font is still listed, but
    // locked, and no error is thrown.
    const auto fonts = qv::FindBookFonts(
        dir.Root(), {path}, EncryptionXml({{"a.otf", "http://ns.adobe.com/pdf/enc#RC"}}),
        "isbn:9781234567897", {"isbn:9781234567897"});
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_TRUE(fonts[0].Locked);
}

TEST(BookFonts, TellsFontItems) {
    struct Case {
        const char* type;
        const char* path;
        bool font;
    };
    // Font types match in any letter case but only as a whole: "fon" and "font-woff2x" are near
    // misses. For the general type application/octet-stream the file's ending decides. A path that
    // is just "ttf" has no ending, and "fonts.css" shows that the word font in a name means
    // nothing.
    const Case cases[] = {
        {"font/ttf", "a", true},
        {"Font/woff2", "a", true},
        {"fon", "a", false},
        {"application/font-woff2x", "a", false},
        {"", "", false},
        {"x", "ttf", false},
        {"application/vnd.ms-opentype", "a", true},
        {"application/x-font-TTF", "a", true},
        {"application/octet-stream", "f/A.TTF", true},
        {"application/octet-stream", "f/a.woff2", true},
        {"image/png", "a.png", false},
        {"text/css", "fonts.css", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::IsFontItem(c.type, c.path), c.font) << c.type << " " << c.path;
}

}  // namespace
