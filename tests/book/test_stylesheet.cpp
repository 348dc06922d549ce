/*
 * Checks how a stylesheet's font path is found, rewritten and added, by comparing whole files byte
 * for byte with written-out expectations. A table-driven test writes a row's text to a temporary
 * folder, builds a qv::Stylesheet on the path, asks its getters, calls the setter and reads the
 * file again. The constructor takes in the text once and later calls work on that copy, so a test
 * that wants to see a saved file builds a second object. The static functions take text or a path
 * string and need no file. The failure tests also check what is left in the folder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <filesystem>
#include <random>
#include <string>

#include "book/Stylesheet.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "support/TempDir.h"
#include "support/TestCases.h"

namespace fs = std::filesystem;
using qv::test::ErrorOf;
using qv::test::TempDir;

namespace {

using namespace std::string_literals;

// ASCII text as UTF-16 or UTF-32 code units, byte-order mark first.
std::string Wide(const std::string& ascii, std::size_t width, bool bigEndian) {
    // The marks need the s suffix: two of them hold NUL bytes, and a std::string made from a plain
    // literal would stop at the first NUL, leaving the big-endian UTF-32 mark empty and the
    // little-endian one two bytes long.
    std::string out = width == 2 ? (bigEndian ? "\xFE\xFF"s : "\xFF\xFE"s)
                                 : (bigEndian ? "\0\0\xFE\xFF"s : "\xFF\xFE\0\0"s);
    for (char c : ascii) {
        std::string unit(width, '\0');
        // The character goes to the low byte of its unit and the others stay zero: 'a' (0x61)
        // becomes 61 00 in UTF-16LE, 00 61 in UTF-16BE and 00 00 00 61 in UTF-32BE. This holds for
        // ASCII only; each byte of a UTF-8 sequence would turn into a character of its own.
        unit[bigEndian ? width - 1 : 0] = c;
        out += unit;
    }
    return out;
}

// The texts are std::string rather than const char* because some rows hold NUL bytes. An empty
// fontPath stands for a stylesheet without a reference; the quick-test check further down relies
// on that to pick its rows.
struct RewriteCase {
    const char* name;
    std::string stylesheet;  // the file as it is on disk
    std::string fontPath;    // what a new object reads from it
    std::string value;       // the new font path
    std::string saved;       // the file after the rewrite
};

// The font's name stands in the family, in the URL and in the body rule, so a rewrite that
// replaced the name instead of the reference would show in the two other places.
const std::string kFontFace =
    "@font-face {\n  font-family: \"FZLTXIHK\";\n  src:url(res:///media/fonts/FZLTXIHK.ttf);\n}\n"
    "body { font-family: \"FZLTXIHK\"; }\n";

// Rows without a reference are saved too, with only their line ends changed. CR, LF and CR LF each
// end one line: in "a\rb\n\rc\r\nd\n" the CR ends a, the LF ends b, the next CR ends an empty line
// and the CR LF ends c. A last line without an end gets one, while an empty file stays empty.
// Where there is a reference, the whole value up to its semicolon or closing brace gives way to
// one url(...), which is why format(...) and further sources vanish from the saved text.
const RewriteCase kRewriteCases[] = {
    {"the reference alone changes, line ends become CR LF", kFontFace,
     "res:///media/fonts/FZLTXIHK.ttf", "res:///media/fonts/Other.ttf",
     "@font-face {\r\n  font-family: \"FZLTXIHK\";\r\n  src:url(res:///media/fonts/Other.ttf);\r\n}"
     "\r\nbody { font-family: \"FZLTXIHK\"; }\r\n"},
    {"upper-case URL is found and written in lower case", "src: URL(a.ttf);", "a.ttf", "b.ttf",
     "src: url(b.ttf);\r\n"},
    {"double quotes are not part of the path", "src:url(\"a.ttf\");", "a.ttf", "b.ttf",
     "src:url(b.ttf);\r\n"},
    {"single quotes and blanks are not part of the path", "src:url( 'a b.ttf' );", "a b.ttf",
     "b.ttf", "src:url(b.ttf);\r\n"},
    {"a quoted URL may hold a parenthesis", "src:url(\"a(1).ttf\");", "a(1).ttf", "b.ttf",
     "src:url(b.ttf);\r\n"},
    {"blanks around an unquoted URL stay in the path", "@font-face{src:url( a b.ttf );}",
     " a b.ttf ", "b.ttf", "@font-face{src:url(b.ttf);}\r\n"},
    {"quotes in the value are written as given", "src:url(a.ttf);", "a.ttf", "'c d.ttf'",
     "src:url('c d.ttf');\r\n"},
    {"url(); is no reference", "url();", "", "b.ttf", "url();\r\n"},
    {"url() with nothing inside is no reference, text behind a URL belongs to the value",
     "@font-face{src:url()x);}\n@font-face{src:url(a)b);}", "a", "b.ttf",
     "@font-face{src:url()x);}\r\n@font-face{src:url(b.ttf);}\r\n"},
    {"url()); is no reference", "url());", "", "b.ttf", "url());\r\n"},
    {"url(...) format(...) is one reference, rewritten whole",
     "src: url(../fonts/a.ttf) format(\"truetype\");", "../fonts/a.ttf", "b.ttf",
     "src: url(b.ttf);\r\n"},
    {"several sources: the first URL is the path, the whole value is rewritten",
     "src: url(\"a.woff2\") format(\"woff2\"), url(a.ttf) format('truetype');", "a.woff2", "b.ttf",
     "src: url(b.ttf);\r\n"},
    {"a semicolon inside a later source's URL or quotes does not end the value",
     "src:url(a.woff) format(\"w;\"), url(data:font/ttf;base64,AA==);\nb{}", "a.woff", "c.ttf",
     "src:url(c.ttf);\r\nb{}\r\n"},
    {"the value ends at its own semicolon", "a{src:url(a.ttf) format(\"truetype\"); color:red;}",
     "a.ttf", "b.ttf", "a{src:url(b.ttf); color:red;}\r\n"},
    {"url(...) without the semicolon is no reference", "src:url(a.ttf) format(\"truetype\")", "",
     "b.ttf", "src:url(a.ttf) format(\"truetype\")\r\n"},
    {"a value ends at the brace that closes its rule", "a{src:url(a.ttf)} b{c:d;}", "a.ttf",
     "b.ttf", "a{src:url(b.ttf)} b{c:d;}\r\n"},
    {"a value may run over several lines", "src:url(a.ttf)\n format(\"x\");", "a.ttf", "b.ttf",
     "src:url(b.ttf);\r\n"},
    {"an unclosed quote in the value is no reference", "src:url(a.ttf) format(\"x);", "", "b.ttf",
     "src:url(a.ttf) format(\"x);\r\n"},
    {"a semicolon inside a data URL belongs to the path",
     "@font-face{src:url(data:font/ttf;base64,AA==);}", "data:font/ttf;base64,AA==", "b.ttf",
     "@font-face{src:url(b.ttf);}\r\n"},
    {"an unclosed reference does not reach into the next rule",
     "a{src:url(a.ttf}\nb{content:\"x\");}", "", "b.ttf",
     "a{src:url(a.ttf}\r\nb{content:\"x\");}\r\n"},
    {"a reference does not span line ends", "src:url(a.ttf\n);", "", "b.ttf",
     "src:url(a.ttf\r\n);\r\n"},
    {"a url( that never closes is passed over, the whole value is rewritten", "src:url(url(a.ttf);",
     "a.ttf", "b.ttf", "src:url(b.ttf);\r\n"},
    {"a second url(...) belongs to the first one's value", "@font-face{src:url(x) url(y);}", "x",
     "z", "@font-face{src:url(z);}\r\n"},
    {"a picture before the @font-face reference is no reference",
     "body{background:url(bg.png);}\n@FONT-FACE {src:url(f.ttf);}", "f.ttf", "g.ttf",
     "body{background:url(bg.png);}\r\n@FONT-FACE {src:url(g.ttf);}\r\n"},
    {"outside @font-face only a font file's URL is a reference",
     "body{background:url(bg.png);}\np{src:url(f.ttf);}", "f.ttf", "g.ttf",
     "body{background:url(bg.png);}\r\np{src:url(g.ttf);}\r\n"},
    {"a picture is no reference, though the stylesheet holds no font",
     "@font-face{font-family:x;}\nbody{background:url(bg.png);}", "", "g.png",
     "@font-face{font-family:x;}\r\nbody{background:url(bg.png);}\r\n"},
    {"the second @font-face rule holds the reference",
     "@font-face{font-family:x;}\nb{background:url(bg.png);}\n@font-face{src:url(f.ttf);}", "f.ttf",
     "g.ttf",
     "@font-face{font-family:x;}\r\nb{background:url(bg.png);}\r\n@font-face{src:url(g.ttf);}"
     "\r\n"},
    {"LF line ends and no final line end", "a{}\nsrc:url(f.ttf);\nb{}", "f.ttf", "g.ttf",
     "a{}\r\nsrc:url(g.ttf);\r\nb{}\r\n"},
    {"CR alone, LF CR and CR LF line ends", "a\rb\n\rc\r\nd\n", "", "x",
     "a\r\nb\r\n\r\nc\r\nd\r\n"},
    {"a trailing CR ends the last line", "a\r", "", "x", "a\r\n"},
    {"empty lines stay", "\n\n", "", "x", "\r\n\r\n"},
    {"an empty stylesheet stays empty", "", "", "x", ""},
    {"no reference: only line ends change", "body {\n  margin: 0;\n}", "", "x",
     "body {\r\n  margin: 0;\r\n}\r\n"},
    {"a UTF-8 byte-order mark stays at the start", "\xEF\xBB\xBFsrc:url(a.ttf);", "a.ttf", "b.ttf",
     "\xEF\xBB\xBFsrc:url(b.ttf);\r\n"},
    {"only the reference read is rewritten, its copies and other spellings stay",
     "a{src:url(f.ttf);}\nb{src:url(f.ttf);}\nc{src:URL(f.ttf);}", "f.ttf", "g.ttf",
     "a{src:url(g.ttf);}\r\nb{src:url(f.ttf);}\r\nc{src:URL(f.ttf);}\r\n"},
    {"a copy before the @font-face reference stays",
     "body{x:url(f.ttf);}\n@font-face{src:url(f.ttf);}", "f.ttf", "g.ttf",
     "body{x:url(f.ttf);}\r\n@font-face{src:url(g.ttf);}\r\n"},
    {"inserted text is not searched again", "@font-face{src:url(a);}", "a", "url(a);",
     "@font-face{src:url(url(a););}\r\n"},
    {"a non-ASCII path is bytes, kept as they are", "src:url(字体/宋.ttf);", "字体/宋.ttf",
     "フォント.ttf", "src:url(フォント.ttf);\r\n"},
    {"NUL bytes are data, before and inside the reference", "a\0b\nsrc:url(f\0.ttf);\n\0tail"s,
     "f\0.ttf"s, "g.ttf", "a\0b\r\nsrc:url(g.ttf);\r\n\0tail\r\n"s},
    {"UTF-16LE: line ends in 16-bit units, nothing else changes",
     Wide("a{}\nsrc:url(a.ttf);\r\nb\r", 2, false), "", "b.ttf",
     Wide("a{}\r\nsrc:url(a.ttf);\r\nb\r\n", 2, false)},
    {"a url() in front of a \":\" is no declaration: the next one is rewritten",
     "b{x url(a.ttf):1;}\nc{src:url(c.ttf);}", "c.ttf", "d.ttf",
     "b{x url(a.ttf):1;}\r\nc{src:url(d.ttf);}\r\n"},
    {"nor is a name with an open parenthesis", "b{(x:url(a.ttf);}\nc{src:url(c.ttf);}", "c.ttf",
     "d.ttf", "b{(x:url(a.ttf);}\r\nc{src:url(d.ttf);}\r\n"},
    {"UTF-16BE: line ends in 16-bit units", Wide("a\nb", 2, true), "", "x",
     Wide("a\r\nb\r\n", 2, true)},
    {"UTF-32LE: line ends in 32-bit units", Wide("a\nb", 4, false), "", "x",
     Wide("a\r\nb\r\n", 4, false)},
    {"UTF-16 with an odd last byte keeps it last", Wide("a\nb", 2, false) + "\x41"s, "", "x",
     Wide("a\r\nb\r\n", 2, false) + "\x41"s},
};

}  // namespace

// Each row gets a folder of its own, so the listing at the end can demand exactly one name.
TEST(Stylesheet, ReadsAndRewritesTable) {
    for (const auto& c : kRewriteCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("style.css", c.stylesheet);
        {
            // The inner block ends the object's life before the file is compared, so the expected
            // bytes cover whatever the object does up to and including its destruction.
            qv::Stylesheet css(path);
            EXPECT_EQ(css.GetFontPath(), c.fontPath);
            // The setter is called for rows without a reference as well. There the new path must
            // not turn up anywhere: "url();" is saved as "url();\r\n".
            css.SetFontPath(c.value);
            // The object keeps what it read; it does not read the new file.
            EXPECT_EQ(css.GetFontPath(), c.fontPath);
        }
        EXPECT_EQ(qv::ReadWholeFile(path), c.saved);
        // A temporary file left behind by the save would be a second name here.
        EXPECT_EQ(dir.List(), std::vector<std::string>{"style.css"});
    }
}

// Two separate objects are needed: the one that saved would still report the path it read at
// construction, so only a new one shows what the file now holds.
TEST(Stylesheet, RewrittenReferenceReadsBack) {
    TempDir dir;
    const std::string path = dir.Write("style.css", kFontFace);
    qv::Stylesheet(path).SetFontPath("res:///media/fonts/New.ttf");
    EXPECT_EQ(qv::Stylesheet(path).GetFontPath(), "res:///media/fonts/New.ttf");
}

// QV_SOURCE_DIR has to be a string literal, since it is joined to the text behind it at compile
// time. The file read is the one in the source tree, so this test must keep to getters; a setter
// would rewrite the resource itself.
TEST(Stylesheet, ReadsTheTemplateStylesheet) {
    qv::Stylesheet css(QV_SOURCE_DIR "/resources/default.css");
    EXPECT_EQ(css.GetFontPath(), "res:///media/fonts/FZLTXIHK.ttf");
}

// A reference to a picture behind the font reference must survive a rewrite of the font path:
// the reported path is the font's, and the picture's rule is left exactly as it was.
TEST(Stylesheet, RuleBehindTheFontReferenceStaysIntact) {
    TempDir dir;
    // The input has CR LF ends already, so the line-end rewrite changes nothing and the expected
    // text differs in a single letter, F.ttf to G.ttf.
    const std::string path = dir.Write("style.css",
                                       "@font-face {\r\n"
                                       "  font-family: \"F\";\r\n"
                                       "  src:url(res:///media/fonts/F.ttf);\r\n"
                                       "}\r\n"
                                       "body {\r\n"
                                       "  font-family: \"F\";\r\n"
                                       "  background:url(x.png);\r\n"
                                       "}\r\n"
                                       ".cover { background:url(images/cover.jpg); }\r\n");
    qv::Stylesheet css(path);
    EXPECT_EQ(css.GetFontPath(), "res:///media/fonts/F.ttf");
    // The family stays "F" although the new file is called G.ttf: replacing the path does not
    // rename the family, and the body rule that uses it goes on matching.
    css.SetFontPath("res:///media/fonts/G.ttf");
    EXPECT_EQ(qv::ReadWholeFile(path),
              "@font-face {\r\n"
              "  font-family: \"F\";\r\n"
              "  src:url(res:///media/fonts/G.ttf);\r\n"
              "}\r\n"
              "body {\r\n"
              "  font-family: \"F\";\r\n"
              "  background:url(x.png);\r\n"
              "}\r\n"
              ".cover { background:url(images/cover.jpg); }\r\n");
}

// Many "url(" that never close or whose value never ends, then the real reference: the search
// gets past all of them (a search that went back over the line for each would not finish).
TEST(Stylesheet, FindsTheReferenceBehindManyUnfinishedOnes) {
    // The pieces differ in what is left unfinished: the parenthesis, the semicolon behind a closed
    // URL, the double quote, a quote opened behind a closed URL, and one kind of quote within the
    // other. Each is a separate way for a search to run to the end of the line in vain.
    for (const char* piece : {"url(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ", "url(a) ", "url(\"a ",
                              "url(a) \"url(b) ", "url('x url(\"y "}) {
        SCOPED_TRACE(piece);
        TempDir dir;
        std::string text;
        // With 50000 pieces on one line, a search that scanned the rest of the line again for each
        // would pass about 50000 * 50000 / 2, or 1.25 billion, pieces.
        for (int i = 0; i < 50000; ++i)
            text += piece;
        // The text has no @font-face and no URL in the pieces has a font file's extension, so
        // f.ttf is the only path that may be reported.
        text += "\nsrc:url(f.ttf);\n";
        const std::string path = dir.Write("style.css", text);
        EXPECT_EQ(qv::Stylesheet(path).GetFontPath(), "f.ttf");
    }
}

// Random bytes with NUL, CR and LF among them, in files with and without a byte-order mark: a
// rewrite never loses a byte other than the line ends it rewrites, so it never shortens a file.
TEST(Stylesheet, RewriteKeepsEveryByteButLineEnds) {
    TempDir dir;
    // A fixed seed gives the same files on every run. The C++ standard lays down the numbers
    // mt19937 yields, and taking them with % rather than through a distribution keeps them equal
    // across standard libraries.
    std::mt19937 random(12345);
    // The suffix s keeps the NUL and what stands behind it. There is no u, r, l or parenthesis
    // among the bytes, so no reference can arise and the path given to the setter must not show up
    // in the result.
    const std::string alphabet("ab \0\r\n\x80\xFF{};"s);
    // Takes its argument by value and strips the copy, so the texts compared by size keep their
    // line ends.
    auto withoutLineEnds = [](std::string s) {
        std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        std::string original;
        // Gives 0 to 199 bytes, so an empty file can be among them.
        const std::size_t size = random() % 200;
        for (std::size_t i = 0; i < size; ++i)
            original += alphabet[random() % alphabet.size()];
        // The same name is written in each round, so a round starts from its own bytes and not
        // from the last round's saved file.
        const std::string path = dir.Write("random.css", original);
        qv::Stylesheet(path).SetFontPath("x.ttf");
        const std::string saved = qv::ReadWholeFile(path);
        SCOPED_TRACE(round);
        // Line ends can only grow: a CR or LF alone goes from one byte to two, a CR LF stays at
        // two, and a missing last one is added. "a\n" goes from 2 bytes to 3.
        EXPECT_GE(saved.size(), original.size());
        // This compares the other bytes and their order but cannot tell where lines were split;
        // the exact line ends are the business of the rewrite table.
        EXPECT_EQ(withoutLineEnds(saved), withoutLineEnds(original));
    }
}

// The text is joined from two Wide() results, and substr(2) drops the second one's byte-order
// mark, which would otherwise stand in the middle. A search by bytes would take the 0A of 0A 01
// and the 0D of 41 0D for line ends and shift the units behind them. Done by units, the file grows
// from 52 bytes to 56, one 2-byte CR for each of the two line ends.
TEST(Stylesheet, Utf16StylesheetIsNeverShortened) {
    TempDir dir;
    // A UTF-16LE stylesheet with a character whose low byte is LF (U+010A) and one whose high
    // byte is CR (U+0D41): only whole CR and LF code units are line ends.
    const std::string original = Wide("body{}\n", 2, false) + "\x0A\x01\x41\x0D"s +
                                 Wide("src:url(a.ttf);\n", 2, false).substr(2);
    const std::string path = dir.Write("style.css", original);
    qv::Stylesheet css(path);
    // The text does contain src:url(a.ttf); but in 16-bit units, and those are not searched. The
    // setter call below therefore changes line ends only, and b.ttf is not written.
    EXPECT_EQ(css.GetFontPath(), "");
    css.SetFontPath("b.ttf");
    EXPECT_EQ(qv::ReadWholeFile(path), Wide("body{}\r\n", 2, false) + "\x0A\x01\x41\x0D"s +
                                           Wide("src:url(a.ttf);\r\n", 2, false).substr(2));
}

TEST(Stylesheet, MissingStylesheetFailsWithOpenError) {
    TempDir dir;
    const std::string path = dir.Path("missing.css");
    // Loading happens in the constructor, so the failure comes from there, before any getter is
    // called. The message is the path in quotes followed by the system's own text for the error.
    EXPECT_EQ(ErrorOf([&] { qv::Stylesheet css(path); }),
              "Cannot open file \"" + path + "\". No such file or directory");
    // A folder is a case of its own: Linux lets it be opened for reading and fails only the read,
    // yet the message must still say that the file cannot be opened.
    fs::create_directory(dir.Path("folder.css"));
    EXPECT_EQ(ErrorOf([&] { qv::Stylesheet css(dir.Path("folder.css")); }),
              "Cannot open file \"" + dir.Path("folder.css") + "\". Is a directory");
}

// The rewrite works on the text read at construction: the file is not read again.
TEST(Stylesheet, RewriteUsesTheTextAsLoaded) {
    TempDir dir;
    const std::string path = dir.Write("style.css", "src:url(a.ttf);");
    qv::Stylesheet css(path);
    // Stands for another program writing the file between load and save. The last writer wins:
    // this text is gone after the save, not merged with the rewrite.
    dir.Write("style.css", "changed by someone else");
    css.SetFontPath("b.ttf");
    EXPECT_EQ(qv::ReadWholeFile(path), "src:url(b.ttf);\r\n");
}

TEST(Stylesheet, TargetReplacedByAFolderFailsWithCreateError) {
    TempDir dir;
    const std::string path = dir.Write("style.css", "src:url(a.ttf);");
    // The object has to be built before the swap. Built afterwards it would already fail while
    // loading, with the open error, and the save would not be reached.
    qv::Stylesheet css(path);
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(ErrorOf([&] { css.SetFontPath("b.ttf"); }),
              "Cannot create file \"" + path + "\". Is a directory");
    // The failed save must neither remove the folder to make room for the file nor leave a
    // temporary file beside it.
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"style.css"});
}

// The original is 4016 bytes and its rewrite 4019, both well above the limit of 1024, so the write
// cannot complete. SIGXFSZ has to be ignored beforehand because its default action ends the
// process; once it is ignored, the write fails with EFBIG instead, whose text is "File too large".
TEST(Stylesheet, FailedSaveLeavesTheOldFile) {
    TempDir dir;
    const std::string original = "src:url(a.ttf);\n" + std::string(4000, 'x');
    const std::string path = dir.Write("style.css", original);
    qv::Stylesheet css(path);
    // A file-size limit stops the write part-way, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Copying the old limits keeps the hard limit as it is. Only the soft one is lowered, since a
    // process may raise that again up to the hard limit without special rights; a lowered hard
    // limit could not be put back.
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The message is kept and compared only after the old limit is back, because the limit applies
    // to the whole process: a test report written to a file in the meantime could be cut off by
    // it.
    const std::string error = ErrorOf([&] { css.SetFontPath("b.ttf"); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(error, "Cannot create file \"" + path + "\". File too large");
    // The old bytes are still complete, so the new text was not written over them in place; the
    // listing below shows that the partly written file is gone as well.
    EXPECT_EQ(qv::ReadWholeFile(path), original);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"style.css"});
}

namespace {

// What counts as a font reference: the src of @font-face, or a font file's URL elsewhere; never a
// picture, never what a comment holds.
struct ReferenceCase {
    const char* name;
    std::string stylesheet;
    std::string fontPath;  // "" when it holds no reference
    // May be false although fontPath is set, when a font file's URL stands in an ordinary rule.
    // The family is then empty, as it also is for an @font-face rule that names none.
    bool inFontFace;
    std::string family;  // of the @font-face rule holding it
};

// Inside @font-face any URL counts, even "fonts/body" without an extension. Elsewhere the
// extension decides, taken from what stands before ? or #: "a.WOFF2?v=3#iefix" is judged by
// "a.WOFF2" but reported in full, while "x.ttf.png" ends in .png and is passed over. Several
// sources come back joined with ", "; url(), quotes and format() are dropped, whereas local(...)
// stays as written.
const ReferenceCase kReferenceCases[] = {
    {"list bullets are pictures, not fonts",
     "li { background: url(../image/b.png) no-repeat 0px 6px; }\n"
     "li.a { background: url(../image/b.png) no-repeat 0px 6px; }\n",
     "", false, ""},
    {"a search-box picture is no font", ".search { background-image: url(\"search.gif\"); }", "",
     false, ""},
    {"@font-face in a comment is not looked at",
     "/* @font-face {\n  font-family: \"X\";\n  src: url(x.ttf);\n} */\nbody { margin: 0; }", "",
     false, ""},
    {"a font URL in a comment is not looked at", "p { /* src: url(x.ttf); */ color: red; }", "",
     false, ""},
    {"a comment mark inside a string opens no comment",
     "p::before { content: \"/*\"; }\n@font-face { font-family: F; src: url(f.otf); }", "f.otf",
     true, "F"},
    {"an @font-face src is a reference whatever its URL",
     "@font-face { font-family: 'Body Font'; src: url(fonts/body) format(\"woff\"); }",
     "fonts/body", true, "Body Font"},
    {"the src of @font-face goes before an earlier font URL elsewhere",
     "p { x: url(a.ttf); }\n@font-face { font-family: G; src: url(g.ttf); }", "g.ttf", true, "G"},
    {"outside @font-face the extension counts in any case, before ? and #",
     "p { background: url(a.png); }\nq { src: url(\"a.WOFF2?v=3#iefix\"); }", "a.WOFF2?v=3#iefix",
     false, ""},
    {"every font extension", "a { b: url(x.ttc); }", "x.ttc", false, ""},
    {"a name that merely holds a font extension is no font", "a { b: url(x.ttf.png); }", "", false,
     ""},
    {"a local() font is a source as written",
     "@font-face { font-family: L; src: local(\"Georgia\"); }", "local(\"Georgia\")", true, "L"},
    {"every source of the src, in order, local() included",
     "@font-face { font-family: L; src: local(Georgia), url(l.woff); }", "local(Georgia), l.woff",
     true, "L"},
    {"several URLs with their formats, a comma in a quoted URL and a format",
     "@font-face { font-family: S;\n  src: url(\"a,b.woff2\") format(\"woff2\"),\n"
     "       url(a.ttf) format(\"truetype\", \"x\"); }",
     "a,b.woff2, a.ttf", true, "S"},
    {"a bare format() or word between commas is no source",
     "@font-face { font-family: W; src: url(w.ttf), format(\"x\"), junk; }", "w.ttf", true, "W"},
    {"@font-face inside @media",
     "@media screen {\n  @font-face { font-family: M; src: url(m.ttf); }\n}", "m.ttf", true, "M"},
    {"a UTF-8 byte-order mark before @font-face", "\xEF\xBB\xBF@font-face{src:url(a);}", "a", true,
     ""},
};

}  // namespace

TEST(Stylesheet, FindsOnlyFontReferences) {
    for (const auto& c : kReferenceCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const qv::Stylesheet css(dir.Write("style.css", c.stylesheet));
        EXPECT_EQ(css.GetFontPath(), c.fontPath);
        // There is no column for this: having a reference and reporting a path that is not empty
        // must come to the same thing in each row.
        EXPECT_EQ(css.HasFontReference(), !c.fontPath.empty());
        EXPECT_EQ(css.HasFontFaceReference(), c.inFontFace);
        EXPECT_EQ(css.GetFontFamily(), c.family);
        // The quick test never rules out a stylesheet that holds a reference.
        if (css.HasFontReference()) {
            EXPECT_TRUE(qv::Stylesheet::MayHoldFontReference(c.stylesheet));
        }
    }
}

// The quick test before a file is read as a stylesheet: it may let through what holds no
// reference, never the other way round.
TEST(Stylesheet, TellsWhatCannotHoldAFontReference) {
    // The test looks for "url(" or for src followed by a colon, with blanks and closed comments
    // allowed between them. It does not check what stands before src, so "a{xsrc:1}" passes
    // although it holds no font. UTF-16 and UTF-32 texts are turned away whatever they say, which
    // fits a reader that does not search them.
    const struct {
        const char* name;
        std::string bytes;
        bool may;
    } cases[] = {
        {"no src, no url(", "body { margin: 0; color: red; }", false},
        {"an empty file", "", false},
        {"url without a parenthesis", "p { x: url; }", false},
        {"src in any letter case", "@font-face { SrC: local(A); }", true},
        {"src at the end, with no colon", "a{} src", false},
        {"url( in any letter case", "p { x: uRL(a.ttf); }", true},
        {"src that names no declaration", "<content src=\"a.xhtml\"/>", false},
        {"src, blanks and a comment, then a colon", "@font-face{src /* a */\n\t: local(A)}", true},
        {"src behind an unclosed comment", "@font-face{src /* a : b", false},
        {"src inside a longer name", "a{xsrc:1}", true},
        {"UTF-16, even with url(", Wide("p{x:url(a.ttf)}", 2, false), false},
        {"UTF-32, even with src", Wide("@font-face{src:url(a)}", 4, true), false},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBFp{x:url(a)}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::Stylesheet::MayHoldFontReference(c.bytes), c.may);
    }
    // The rewrite table serves a second time as a source of stylesheets known to hold a reference.
    // Rows with an empty path are skipped, because for them the quick test may answer either way.
    for (const auto& c : kRewriteCases) {
        SCOPED_TRACE(c.name);
        if (!c.fontPath.empty()) {
            EXPECT_TRUE(qv::Stylesheet::MayHoldFontReference(c.stylesheet));
        }
    }
}

namespace {

struct FontRuleCase {
    const char* name;
    std::string stylesheet;
    // Handed to SetFontPath() as its second argument; it says which rules are to be added behind
    // the existing text.
    qv::FontRules add;
    std::string saved;  // with the new font path "res:///fonts/FZLTXIHK.ttf"
};

// The family is the font's file name without folder and extension. In CSS, !important puts the
// declaration above ordinary ones, even those of a more specific selector that also matches the
// body element.
const std::string kBodyRule = "body {\r\n  font-family: \"FZLTXIHK\", serif !important;\r\n}\r\n";
const std::string kFontFaceRule =
    "@font-face {\r\n  font-family: \"FZLTXIHK\";\r\n  src: url(res:///fonts/FZLTXIHK.ttf);\r\n}"
    "\r\n";

const FontRuleCase kFontRuleCases[] = {
    {"a stylesheet of pictures keeps them and gets a font rule and a body rule",
     "li { background: url(../image/b.png) no-repeat 0px 6px; }\n",
     qv::FontRules::FontFaceAndBodyRule,
     "li { background: url(../image/b.png) no-repeat 0px 6px; }\r\n" + kFontFaceRule + kBodyRule},
    {"an empty stylesheet", "", qv::FontRules::FontFaceAndBodyRule, kFontFaceRule + kBodyRule},
    {"rules behind a comment and a block left open are outside them", "p { color: red;\n/* open",
     qv::FontRules::FontFaceAndBodyRule,
     "p { color: red;\r\n/* open\r\n*/\r\n}\r\n" + kFontFaceRule + kBodyRule},
    {"unfinished text at the top level gets a block of its own", "p { color: red; }\nstray",
     qv::FontRules::FontFaceAndBodyRule,
     "p { color: red; }\r\nstray\r\n{}\r\n" + kFontFaceRule + kBodyRule},
    {"a reference outside @font-face is rewritten, the rules are added",
     "p { src: url(old.ttf); }\n", qv::FontRules::FontFaceAndBodyRule,
     "p { src: url(res:///fonts/FZLTXIHK.ttf); }\r\n" + kFontFaceRule + kBodyRule},
    {"the body rule takes the family of the rule holding the reference",
     "@font-face { font-family: \"Book\"; src: url(b.ttf); }\n.calibre { font-family: Times; }\n",
     qv::FontRules::BodyRule,
     "@font-face { font-family: \"Book\"; src: url(res:///fonts/FZLTXIHK.ttf); }\r\n"
     ".calibre { font-family: Times; }\r\n"
     "body {\r\n  font-family: \"Book\", serif !important;\r\n}\r\n"},
    {"an @font-face rule without a family gets a rule with one",
     "@font-face { src: url(b.ttf); }\n", qv::FontRules::BodyRule,
     "@font-face { src: url(res:///fonts/FZLTXIHK.ttf); }\r\n" + kFontFaceRule + kBodyRule},
};

}  // namespace

TEST(Stylesheet, AddsTheFontRulesAskedFor) {
    for (const auto& c : kFontRuleCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("style.css", c.stylesheet);
        qv::Stylesheet(path).SetFontPath("res:///fonts/FZLTXIHK.ttf", c.add);
        EXPECT_EQ(qv::ReadWholeFile(path), c.saved);
        // For the empty stylesheet and the one with pictures, this path can come only from the
        // added @font-face rule, so the rule is shown to be readable and not just present.
        EXPECT_EQ(qv::Stylesheet(path).GetFontPath(), "res:///fonts/FZLTXIHK.ttf");
    }
}

// Once the body rule is there it is found, so that a second font path adds no second rule.
TEST(Stylesheet, FindsTheBodyRuleItAdded) {
    TempDir dir;
    const std::string path = dir.Write("style.css", "body { font-family: \"F\", serif; }\n");
    // The rule already there names the family, but without !important and with no @font-face in
    // the stylesheet. It does not count, so the setter below still has rules to add.
    EXPECT_FALSE(qv::Stylesheet(path).HasBodyRuleFor("F"));
    qv::Stylesheet(path).SetFontPath("res:///F.ttf", qv::FontRules::FontFaceAndBodyRule);
    const qv::Stylesheet css(path);
    EXPECT_TRUE(css.HasBodyRuleFor("F"));
    // CSS compares family names without regard to letter case, and so does the lookup.
    EXPECT_TRUE(css.HasBodyRuleFor("f"));
    EXPECT_FALSE(css.HasBodyRuleFor("G"));
    // A new stylesheet is the same pair of rules that the setter appends, with the family F taken
    // from the file name F.ttf.
    EXPECT_EQ(qv::Stylesheet::NewStylesheetText("res:///F.ttf"),
              "@font-face {\r\n  font-family: \"F\";\r\n  src: url(res:///F.ttf);\r\n}\r\n"
              "body {\r\n  font-family: \"F\", serif !important;\r\n}\r\n");
}

TEST(Stylesheet, NamesTheFamilyAfterTheFontFile) {
    // "fonts/My Font.woff2?v=1#x" loses its folder, then everything from the ? on, then its
    // extension. A backslash separates folders as well, and a quote is left out of the name.
    // ".ttf" stays whole because nothing stands before its dot, and "dir/", which leaves no name
    // at all, gives BookFont. In a list a file goes before a local() font; with local() fonts
    // only, the first one's name is used without its quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"res:///media/fonts/FZLTXIHK.ttf", "FZLTXIHK"},
        {"fonts/My Font.woff2?v=1#x", "My Font"},
        {"Plain", "Plain"},
        {"fonts/a\"b.ttf", "ab"},
        {"C:\\fonts\\x.ttf", "x"},
        {"dir/.ttf", ".ttf"},
        {"dir/", "BookFont"},
        {"local(Georgia), fonts/Body.ttf", "Body"},
        {"local(\"Noto Serif CJK SC\"), local(X)", "Noto Serif CJK SC"},
    };
    for (const auto& [path, family] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(qv::Stylesheet::FamilyForFontPath(path), family);
    }
}

// A font's own family name is written as a CSS string in both rules: a quote or a backslash in it
// neither ends the string nor escapes the quote behind it, so the rules after it still stand and
// the stylesheet reads back its font and its body rule.
TEST(Stylesheet, EscapesTheFamilyOfANewFontFace) {
    // Control characters become hexadecimal escapes, and the blank behind each belongs to the
    // escape: it ends the digits, so that a following letter such as "a" is not read as one more.
    // Hence "Padded\1f " keeps a blank at its end although blanks around the name are trimmed. NUL
    // is dropped. A name of blanks only falls back to the font file's name, here x.
    const struct {
        std::string family;
        std::string written;
    } cases[] = {
        {"DejaVu Sans", "DejaVu Sans"},
        {"A \"Quoted\" Face", "A \\\"Quoted\\\" Face"},
        {"Back\\slash", "Back\\\\slash"},
        {"Ends in \\", "Ends in \\\\"},
        {"\"", "\\\""},
        {"Two\nLines\x7f", "Two\\a Lines\\7f "},
        {" \t Padded\x1f ", "Padded\\1f "},
        {"Nul\0Name"s, "NulName"},
        {"Commas, Inc.", "Commas, Inc."},
        {" ", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const std::string rules =
            "@font-face {\r\n  font-family: \"" + c.written +
            "\";\r\n  src: url(fonts/x.ttf);\r\n}\r\nbody {\r\n  font-family: \"" + c.written +
            "\", serif !important;\r\n}\r\n";
        EXPECT_EQ(qv::Stylesheet::NewStylesheetText(c.family, "fonts/x.ttf"), rules);

        TempDir dir;
        const std::string path = dir.Write("style.css", "p { margin: 0; }\n");
        // Hands back the complete new text, old rules first, and leaves the writing to the caller,
        // which adds one more rule behind it before saving.
        const std::string text = qv::Stylesheet(path).TextWithFontFace(c.family, "fonts/x.ttf");
        EXPECT_EQ(text, "p { margin: 0; }\r\n" + rules);
        qv::WriteFileAtomic(path, text + "p { color: red; }\r\n");
        const qv::Stylesheet css(path);
        EXPECT_EQ(css.GetFontPath(), "fonts/x.ttf");
        // The family is reported as it is spelled in the file, escapes included, and not turned
        // back into the original name. HasBodyRuleFor() is therefore given that spelling too.
        EXPECT_EQ(css.GetFontFamily(), c.written);
        EXPECT_TRUE(css.HasBodyRuleFor(c.written));
    }
}

// A font path may list several sources, separated by commas that stand outside parentheses; each
// is written as url(...) or, for local(...), as it is, and the whole reads back in the same
// order with ", " between the sources.
TEST(Stylesheet, WritesAndReadsSeveralSources) {
    struct Case {
        std::string given;
        std::vector<std::string> sources;
        std::string value;
    };
    // Splitting trims blanks and skips empty parts, and a comma inside parentheses does not split:
    // local("A, B") is one source. The value is built from the parts only for a real list; a
    // single path goes into url(...) untouched.
    const Case cases[] = {
        {"res:///a.ttf", {"res:///a.ttf"}, "url(res:///a.ttf)"},
        {"res:///a.ttf,fonts/b.woff2 ,  local(Name)",
         {"res:///a.ttf", "fonts/b.woff2", "local(Name)"},
         "url(res:///a.ttf), url(fonts/b.woff2), local(Name)"},
        {"local(\"A, B\"), x.ttf", {"local(\"A, B\")", "x.ttf"}, "local(\"A, B\"), url(x.ttf)"},
        {"LOCAL(Up)", {"LOCAL(Up)"}, "LOCAL(Up)"},
        // One path is written as given, blanks and stray commas included.
        {" , a.ttf, ", {"a.ttf"}, "url( , a.ttf, )"},
        {"", {}, "url()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(qv::SplitFontSources(c.given), c.sources);
        EXPECT_EQ(qv::FontSourcesValue(c.given), c.value);
        // An empty path is written as url(), which does not count as a reference, so there would
        // be nothing to read back.
        if (c.sources.empty())
            continue;
        TempDir dir;
        const std::string path =
            dir.Write("style.css", "@font-face { font-family: F; src: url(o.ttf); }\n");
        qv::Stylesheet(path).SetFontPath(c.given);
        EXPECT_EQ(qv::ReadWholeFile(path),
                  "@font-face { font-family: F; src: " + c.value + "; }\r\n");
        const std::string readBack =
            qv::IsSourceList(c.sources) ? qv::JoinFontSources(c.sources) : c.given;
        EXPECT_EQ(qv::Stylesheet(path).GetFontPath(), readBack);
        const std::string fresh = qv::Stylesheet::NewStylesheetText(c.given);
        EXPECT_NE(fresh.find("  src: " + c.value + ";\r\n"), std::string::npos) << fresh;
        // FontPathIn() finds the path in a text held in memory, so the new stylesheet is checked
        // without being saved first.
        EXPECT_EQ(qv::Stylesheet::FontPathIn(fresh), readBack);
    }
}

// A src with very many sources, each with a format() and some with a URL held in quotes: every
// source is read, in order. (bench/css_bench times such lists as they grow.)
TEST(Stylesheet, ReadsEverySourceOfALongList) {
    std::string value;
    std::vector<std::string> expected;
    for (int i = 0; i < 30000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".woff2";
        // Every third URL, starting with the first, is quoted: url("f0.woff2"), url(f1.woff2),
        // url(f2.woff2), url("f3.woff2"). The running number makes each name unique, so a source
        // that is lost, doubled or out of order changes the joined path.
        value += (i ? ", " : "") + (i % 3 ? "url(" + name + ")" : "url(\"" + name + "\")") +
                 " format(\"woff2\")";
        expected.push_back(name);
    }
    TempDir dir;
    const std::string path =
        dir.Write("style.css", "@font-face { font-family: F; src: " + value + "; }\n");
    EXPECT_EQ(qv::Stylesheet(path).GetFontPath(), qv::JoinFontSources(expected));
}

// Both spellings count, url("...") and a bare string, with the keyword in any letter case. The
// media word behind 'b.css' is not part of the name, and the import inside the comment is not
// listed.
TEST(Stylesheet, ListsItsImports) {
    TempDir dir;
    const std::string path =
        dir.Write("style.css",
                  "@charset \"utf-8\";\n@import url(\"a.css\");\n@IMPORT 'b.css' screen;\n"
                  "/* @import \"c.css\"; */\np { color: red; }\n");
    // The parentheses around the expected vector are needed: the preprocessor does not treat
    // braces as grouping and would split the macro's arguments at the comma between the two names.
    EXPECT_EQ(qv::Stylesheet(path).GetImports(), (std::vector<std::string>{"a.css", "b.css"}));
}
