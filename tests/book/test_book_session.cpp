// BookSession: the open book both front ends work on.
#include "book/BookSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "book/PackageDocument.h"
#include "book/Stylesheet.h"
#include "platform/fs/FileIo.h"
#include "support/EpubFixture.h"
#include "support/TempDir.h"
#include "support/TestCases.h"

namespace fs = std::filesystem;
using qv::test::ErrorOf;
using qv::test::TempDir;

namespace {

const std::string kOldFont = "res:///media/fonts/A.ttf";

class BookSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        epub = qv::test::MakeSimpleBook(dir, "b.epub", "A Title", "An Author");
        session.Open(epub, dir.Path("tmp/b/"));
    }
    qv::BookEdits Unchanged() const {
        const qv::BookInfo& book = session.Book();
        return {book.GetTitle(), book.GetAuthor(), book.GetFontPath()};
    }
    std::string Css() const { return qv::ReadWholeFile(session.Files().CssPath); }

    TempDir dir;
    std::string epub;
    qv::BookSession session;
};

}  // namespace

TEST_F(BookSessionTest, OpensTheBook) {
    EXPECT_TRUE(session.IsOpen());
    EXPECT_EQ(session.Files().WorkDir, dir.Path("tmp/b/"));
    EXPECT_EQ(session.Files().OpfPath, dir.Path("tmp/b/OPS/content.opf"));
    EXPECT_EQ(session.Book().GetTitle(), "A Title");
    EXPECT_EQ(session.Book().GetFontPath(), kOldFont);
    EXPECT_EQ(session.Warning(), "");
    EXPECT_FALSE(session.HasUnbuiltEdits());
}

// Whether the work folder holds changes no build has taken: each step of a session in turn, with
// what the answer is after it.
TEST_F(BookSessionTest, HasUnbuiltEditsFollowsWritesAndBuilds) {
    const std::string out = dir.Path("out/");
    const std::string sheet = dir.Write("new.css", "@font-face { src: url(n.ttf); }\n");
    const std::string jpeg = "\xFF\xD8\xFF\xE0 a picture";
    struct Step {
        const char* what;
        std::function<void()> run;
        bool fails;
        bool unbuilt;
    } steps[] = {
        {"nothing changed", [&] { session.ApplyEdits(Unchanged()); }, false, false},
        {"a refused font path, taken back",
         [&] {
             session.ApplyEdits({"A Title", "An Author", "a)b.ttf"});
         },
         true, false},
        {"a title",
         [&] {
             session.ApplyEdits({"New", "An Author", kOldFont});
         },
         false, true},
        {"a failed build", [&] { session.Build(out, "../b.epub"); }, true, true},
        {"a build", [&] { session.Build(out, "b.epub"); }, false, false},
        {"an author",
         [&] {
             session.ApplyEdits({"New", "Other", kOldFont});
         },
         false, true},
        {"a build again", [&] { session.Build(out, "b.epub"); }, false, false},
        {"a font path",
         [&] {
             session.ApplyEdits({"New", "Other", "x.ttf"});
         },
         false, true},
        {"a build of the font path", [&] { session.Build(out, "b.epub"); }, false, false},
        {"a stylesheet", [&] { session.ReplaceStylesheet(sheet); }, false, true},
        {"a build of the stylesheet", [&] { session.Build(out, "b.epub"); }, false, false},
        {"a cover", [&] { session.SetCover(jpeg); }, false, true},
        {"a build of the cover", [&] { session.Build(out, "b.epub"); }, false, false},
        {"a title, then a refused font path",
         [&] {
             session.ApplyEdits({"Newer", "Other", "fonts/a)b.ttf"});
         },
         true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(ErrorOf(step.run).empty(), !step.fails);
        EXPECT_EQ(session.HasUnbuiltEdits(), step.unbuilt);
    }

    // A new opening starts without unbuilt edits.
    session.Open(epub, dir.Path("tmp/b/"));
    EXPECT_FALSE(session.HasUnbuiltEdits());
}

// A write that fails before anything reached the work folder leaves nothing unbuilt.
TEST_F(BookSessionTest, AWriteThatFailsAtOnceLeavesNothingUnbuilt) {
    fs::remove_all(session.Files().WorkDir);
    EXPECT_NE(ErrorOf([&] { session.ApplyEdits({"New", "X", "y.ttf"}); }), "");
    EXPECT_EQ(session.Book().GetTitle(), "A Title");
    EXPECT_FALSE(session.HasUnbuiltEdits());
}

// A font path is written, then read back from the stylesheet: one that reads back otherwise
// (its ")" ends the url(...)) is refused with what it reads back as. The title and author
// written before it stay written; the stylesheet gets its bytes back and the book its font path.
TEST_F(BookSessionTest, AFontPathThatDoesNotReadBackIsRefusedAfterTheFieldsBeforeIt) {
    struct Case {
        std::string fontPath;
        std::string error;  // "" when the font path is taken
    } cases[] = {
        {"a.ttf", ""},
        {"fonts/a b.ttf", ""},
        {"a)b.ttf",
         "The font path \"a)b.ttf\" reads back from the stylesheet \"OPS/style.css\" as \"a\""},
        {"fonts/a)b.ttf",
         "The font path \"fonts/a)b.ttf\" reads back from the stylesheet "
         "\"OPS/style.css\" as \"fonts/a\""},
        {")x.ttf",
         "The stylesheet \"OPS/style.css\" holds no url(...); font reference, so the "
         "font path cannot be set"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontPath);
        qv::BookSession book;
        book.Open(epub, dir.Path("tmp/c" + std::to_string(n) + "/"));
        const std::string title = "Title " + std::to_string(n++);
        const std::string css = qv::ReadWholeFile(book.Files().CssPath);

        EXPECT_EQ(ErrorOf([&] { book.ApplyEdits({title, "Someone", c.fontPath}); }), c.error);

        const qv::PackageDocument opf(book.Files().OpfPath);
        EXPECT_EQ(opf.GetTitle(), title);
        EXPECT_EQ(opf.GetCreator(), "Someone");
        EXPECT_EQ(book.Book().GetTitle(), title);
        EXPECT_EQ(book.Book().GetAuthor(), "Someone");
        const std::string kept = c.error.empty() ? c.fontPath : kOldFont;
        EXPECT_EQ(book.Book().GetFontPath(), kept);
        EXPECT_EQ(qv::Stylesheet(book.Files().CssPath).GetFontPath(), kept);
        if (!c.error.empty()) {
            EXPECT_EQ(qv::ReadWholeFile(book.Files().CssPath), css);
        }
    }
}

// A replaced stylesheet's font path is the book's: a font path equal to it writes nothing, another
// is written into the new stylesheet, and a stylesheet without a reference gets a font rule.
TEST_F(BookSessionTest, ReplacingTheStylesheetRereadsTheFontPath) {
    const std::string withReference =
        dir.Write("with.css", "@font-face { font-family: F; src: url(\"fonts/New.ttf\"); }\n");
    session.ReplaceStylesheet(withReference);
    EXPECT_EQ(session.Book().GetFontPath(), "fonts/New.ttf");
    EXPECT_EQ(Css(), qv::ReadWholeFile(withReference));

    session.ApplyEdits({"A Title", "An Author", "fonts/New.ttf"});
    EXPECT_EQ(Css(), qv::ReadWholeFile(withReference));
    session.ApplyEdits({"A Title", "An Author", "fonts/Other.ttf"});
    EXPECT_EQ(qv::Stylesheet(session.Files().CssPath).GetFontPath(), "fonts/Other.ttf");

    const std::string plain = dir.Write("plain.css", "p { margin: 0; }\n");
    session.ReplaceStylesheet(plain);
    EXPECT_EQ(session.Book().GetFontPath(), "");
    session.ApplyEdits({"A Title", "An Author", kOldFont});
    EXPECT_EQ(session.Book().GetFontPath(), kOldFont);
    EXPECT_TRUE(Css().starts_with("p { margin: 0; }\r\n@font-face {"));
    EXPECT_EQ(qv::Stylesheet(session.Files().CssPath).GetFontPath(), kOldFont);
}

// Opening is all or nothing: a book that cannot be opened leaves the session on the open one.
TEST_F(BookSessionTest, AFailedOpeningLeavesTheSessionAsItWas) {
    session.ApplyEdits({"Edited", "An Author", kOldFont});
    const qv::BookFiles files = session.Files();
    const qv::BookInfo book = session.Book();
    const std::string broken = dir.Write("broken.epub", "no archive");
    EXPECT_NE(ErrorOf([&] { session.Open(broken, dir.Path("tmp/broken/")); }), "");
    EXPECT_TRUE(session.IsOpen());
    EXPECT_EQ(session.Files().OpfPath, files.OpfPath);
    EXPECT_EQ(session.Book(), book);
    EXPECT_TRUE(session.HasUnbuiltEdits());
}

// Documents only shown (the window's template) are read but never written: every action that
// writes or builds is refused, and the documents stay as they are.
TEST(BookSessionUnopened, ShowsTheDocumentsAndRefusesEveryWrite) {
    TempDir dir;
    const std::string opf = dir.Write("default.opf", qv::test::SimpleOpf("Template", "Nobody"));
    const std::string css = dir.Write("default.css", qv::test::kSimpleCss);
    const std::string sheet = dir.Write("new.css", "a{}");
    qv::BookFiles files;
    files.OpfPath = opf;
    files.CssPath = css;

    qv::BookSession session;
    EXPECT_FALSE(session.IsOpen());
    session.ShowUnopened(files);
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(session.Book().GetTitle(), "Template");
    EXPECT_EQ(session.Book().GetFontPath(), kOldFont);
    EXPECT_EQ(session.Files().CssPath, css);

    const std::string noBook = "No book is open";
    EXPECT_EQ(ErrorOf([&] { session.ApplyEdits({"T", "A", "f.ttf"}); }), noBook);
    EXPECT_EQ(ErrorOf([&] { session.ReplaceStylesheet(sheet); }), noBook);
    EXPECT_EQ(ErrorOf([&] { session.SetCover("\xFF\xD8 picture"); }), noBook);
    EXPECT_EQ(ErrorOf([&] { session.Build(dir.Path("out/"), "t.epub"); }), noBook);
    EXPECT_EQ(qv::ReadWholeFile(opf), qv::test::SimpleOpf("Template", "Nobody"));
    EXPECT_EQ(qv::ReadWholeFile(css), qv::test::kSimpleCss);
    EXPECT_FALSE(fs::exists(dir.Path("out")));
    EXPECT_FALSE(fs::exists(dir.Path("images")));

    // Documents that cannot be read: the paths are taken, the values stay.
    files.OpfPath = dir.Path("missing.opf");
    EXPECT_NE(ErrorOf([&] { session.ShowUnopened(files); }), "");
    EXPECT_EQ(session.Files().OpfPath, dir.Path("missing.opf"));
    EXPECT_EQ(session.Book().GetTitle(), "Template");
}
