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
    std::string out = width == 2 ? (bigEndian ? "\xFE\xFF"s : "\xFF\xFE"s)
                                 : (bigEndian ? "\0\0\xFE\xFF"s : "\xFF\xFE\0\0"s);
    for (char c : ascii) {
        std::string unit(width, '\0');
        unit[bigEndian ? width - 1 : 0] = c;
        out += unit;
    }
    return out;
}

struct RewriteCase {
    const char* name;
    std::string stylesheet;  // the file as it is on disk
    std::string fontPath;    // what a new object reads from it
    std::string value;       // the new font path
    std::string saved;       // the file after the rewrite
};

const std::string kFontFace =
    "@font-face {\n  font-family: \"FZLTXIHK\";\n  src:url(res:///media/fonts/FZLTXIHK.ttf);\n}\n"
    "body { font-family: \"FZLTXIHK\"; }\n";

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
    {"blanks around an unquoted URL stay in the path", "src:url( a b.ttf );", " a b.ttf ", "b.ttf",
     "src:url(b.ttf);\r\n"},
    {"quotes in the value are written as given", "src:url(a.ttf);", "a.ttf", "'c d.ttf'",
     "src:url('c d.ttf');\r\n"},
    {"url(); is no reference", "url();", "", "b.ttf", "url();\r\n"},
    {"url() with nothing inside is no reference, text behind a URL belongs to the value",
     "url()x);\nurl(a)b);", "a", "b.ttf", "url()x);\r\nurl(b.ttf);\r\n"},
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
    {"a value does not run past a closing brace", "a{src:url(a.ttf)} b{c:d;}", "", "b.ttf",
     "a{src:url(a.ttf)} b{c:d;}\r\n"},
    {"a value does not run past a line end", "src:url(a.ttf)\n format(\"x\");", "", "b.ttf",
     "src:url(a.ttf)\r\n format(\"x\");\r\n"},
    {"an unclosed quote in the value is no reference", "src:url(a.ttf) format(\"x);", "", "b.ttf",
     "src:url(a.ttf) format(\"x);\r\n"},
    {"a semicolon inside a data URL belongs to the path", "src:url(data:font/ttf;base64,AA==);",
     "data:font/ttf;base64,AA==", "b.ttf", "src:url(b.ttf);\r\n"},
    {"an unclosed reference does not reach into the next rule",
     "a{src:url(a.ttf}\nb{content:\"x\");}", "", "b.ttf",
     "a{src:url(a.ttf}\r\nb{content:\"x\");}\r\n"},
    {"a reference does not span line ends", "src:url(a.ttf\n);", "", "b.ttf",
     "src:url(a.ttf\r\n);\r\n"},
    {"a reference begins at its own url(", "src:url(url(a.ttf);", "a.ttf", "b.ttf",
     "src:url(url(b.ttf);\r\n"},
    {"a second url(...) belongs to the first one's value", "url(x) url(y);", "x", "z",
     "url(z);\r\n"},
    {"a reference in @font-face is preferred to an earlier picture",
     "body{background:url(bg.png);}\n@FONT-FACE {src:url(f.ttf);}", "f.ttf", "g.ttf",
     "body{background:url(bg.png);}\r\n@FONT-FACE {src:url(g.ttf);}\r\n"},
    {"without @font-face the first reference anywhere is taken",
     "body{background:url(bg.png);}\np{src:url(f.ttf);}", "bg.png", "g.ttf",
     "body{background:url(g.ttf);}\r\np{src:url(f.ttf);}\r\n"},
    {"an @font-face rule without a reference leaves the first one anywhere",
     "@font-face{font-family:x;}\nbody{background:url(bg.png);}", "bg.png", "g.png",
     "@font-face{font-family:x;}\r\nbody{background:url(g.png);}\r\n"},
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
    {"inserted text is not searched again", "url(a);", "a", "url(a);", "url(url(a););\r\n"},
    {"a non-ASCII path is bytes, kept as they are", "src:url(字体/宋.ttf);", "字体/宋.ttf",
     "フォント.ttf", "src:url(フォント.ttf);\r\n"},
    {"NUL bytes are data, before and inside the reference", "a\0b\nsrc:url(f\0.ttf);\n\0tail"s,
     "f\0.ttf"s, "g.ttf", "a\0b\r\nsrc:url(g.ttf);\r\n\0tail\r\n"s},
    {"UTF-16LE: line ends in 16-bit units, nothing else changes",
     Wide("a{}\nsrc:url(a.ttf);\r\nb\r", 2, false), "", "b.ttf",
     Wide("a{}\r\nsrc:url(a.ttf);\r\nb\r\n", 2, false)},
    {"UTF-16BE: line ends in 16-bit units", Wide("a\nb", 2, true), "", "x",
     Wide("a\r\nb\r\n", 2, true)},
    {"UTF-32LE: line ends in 32-bit units", Wide("a\nb", 4, false), "", "x",
     Wide("a\r\nb\r\n", 4, false)},
    {"UTF-16 with an odd last byte keeps it last", Wide("a\nb", 2, false) + "\x41"s, "", "x",
     Wide("a\r\nb\r\n", 2, false) + "\x41"s},
};

}  // namespace

TEST(Stylesheet, ReadsAndRewritesTable) {
    for (const auto& c : kRewriteCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("style.css", c.stylesheet);
        {
            qv::Stylesheet css(path);
            EXPECT_EQ(css.GetFontPath(), c.fontPath);
            css.SetFontPath(c.value);
            // The object keeps what it read; it does not read the new file.
            EXPECT_EQ(css.GetFontPath(), c.fontPath);
        }
        EXPECT_EQ(qv::ReadWholeFile(path), c.saved);
        EXPECT_EQ(dir.List(), std::vector<std::string>{"style.css"});
    }
}

TEST(Stylesheet, RewrittenReferenceReadsBack) {
    TempDir dir;
    const std::string path = dir.Write("style.css", kFontFace);
    qv::Stylesheet(path).SetFontPath("res:///media/fonts/New.ttf");
    EXPECT_EQ(qv::Stylesheet(path).GetFontPath(), "res:///media/fonts/New.ttf");
}

TEST(Stylesheet, ReadsTheTemplateStylesheet) {
    qv::Stylesheet css(QV_SOURCE_DIR "/resources/default.css");
    EXPECT_EQ(css.GetFontPath(), "res:///media/fonts/FZLTXIHK.ttf");
}

// A reference to a picture behind the font reference must survive a rewrite of the font path:
// the reported path is the font's, and the picture's rule is left exactly as it was.
TEST(Stylesheet, RuleBehindTheFontReferenceStaysIntact) {
    TempDir dir;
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
    for (const char* piece : {"url(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ", "url(a) ", "url(\"a ",
                              "url(a) \"url(b) ", "url('x url(\"y "}) {
        SCOPED_TRACE(piece);
        TempDir dir;
        std::string text;
        for (int i = 0; i < 50000; ++i)
            text += piece;
        text += "\nsrc:url(f.ttf);\n";
        const std::string path = dir.Write("style.css", text);
        EXPECT_EQ(qv::Stylesheet(path).GetFontPath(), "f.ttf");
    }
}

// Random bytes with NUL, CR and LF among them, in files with and without a byte-order mark: a
// rewrite never loses a byte other than the line ends it rewrites, so it never shortens a file.
TEST(Stylesheet, RewriteKeepsEveryByteButLineEnds) {
    TempDir dir;
    std::mt19937 random(12345);
    const std::string alphabet("ab \0\r\n\x80\xFF{};"s);
    auto withoutLineEnds = [](std::string s) {
        std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        std::string original;
        const std::size_t size = random() % 200;
        for (std::size_t i = 0; i < size; ++i)
            original += alphabet[random() % alphabet.size()];
        const std::string path = dir.Write("random.css", original);
        qv::Stylesheet(path).SetFontPath("x.ttf");
        const std::string saved = qv::ReadWholeFile(path);
        SCOPED_TRACE(round);
        EXPECT_GE(saved.size(), original.size());
        EXPECT_EQ(withoutLineEnds(saved), withoutLineEnds(original));
    }
}

TEST(Stylesheet, Utf16StylesheetIsNeverShortened) {
    TempDir dir;
    // A UTF-16LE stylesheet with a character whose low byte is LF (U+010A) and one whose high
    // byte is CR (U+0D41): only whole CR and LF code units are line ends.
    const std::string original = Wide("body{}\n", 2, false) + "\x0A\x01\x41\x0D"s +
                                 Wide("src:url(a.ttf);\n", 2, false).substr(2);
    const std::string path = dir.Write("style.css", original);
    qv::Stylesheet css(path);
    EXPECT_EQ(css.GetFontPath(), "");
    css.SetFontPath("b.ttf");
    EXPECT_EQ(qv::ReadWholeFile(path), Wide("body{}\r\n", 2, false) + "\x0A\x01\x41\x0D"s +
                                           Wide("src:url(a.ttf);\r\n", 2, false).substr(2));
}

TEST(Stylesheet, MissingStylesheetFailsWithOpenError) {
    TempDir dir;
    const std::string path = dir.Path("missing.css");
    EXPECT_EQ(ErrorOf([&] { qv::Stylesheet css(path); }),
              "Cannot open file \"" + path + "\". No such file or directory");
    fs::create_directory(dir.Path("folder.css"));
    EXPECT_EQ(ErrorOf([&] { qv::Stylesheet css(dir.Path("folder.css")); }),
              "Cannot open file \"" + dir.Path("folder.css") + "\". Is a directory");
}

// The rewrite works on the text read at construction: the file is not read again.
TEST(Stylesheet, RewriteUsesTheTextAsLoaded) {
    TempDir dir;
    const std::string path = dir.Write("style.css", "src:url(a.ttf);");
    qv::Stylesheet css(path);
    dir.Write("style.css", "changed by someone else");
    css.SetFontPath("b.ttf");
    EXPECT_EQ(qv::ReadWholeFile(path), "src:url(b.ttf);\r\n");
}

TEST(Stylesheet, TargetReplacedByAFolderFailsWithCreateError) {
    TempDir dir;
    const std::string path = dir.Write("style.css", "src:url(a.ttf);");
    qv::Stylesheet css(path);
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(ErrorOf([&] { css.SetFontPath("b.ttf"); }),
              "Cannot create file \"" + path + "\". Is a directory");
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"style.css"});
}

TEST(Stylesheet, FailedSaveLeavesTheOldFile) {
    TempDir dir;
    const std::string original = "src:url(a.ttf);\n" + std::string(4000, 'x');
    const std::string path = dir.Write("style.css", original);
    qv::Stylesheet css(path);
    // A file-size limit stops the write part-way, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::string error = ErrorOf([&] { css.SetFontPath("b.ttf"); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(error, "Cannot create file \"" + path + "\". File too large");
    EXPECT_EQ(qv::ReadWholeFile(path), original);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"style.css"});
}
