/*
 * Checks how a list of command-line words becomes either a CliOptions value or an error text.
 * Accepted and refused lines stand in two tables. An accepted line must leave Error empty and give
 * Options equal to an expected value, which the small builders at the top make from a default
 * CliOptions by setting only what the line is about. A refused line must give one exact error
 * text. Further tests pin the default output folder, hold the usage text against the list of
 * option names, and check the message for a cover or stylesheet file that cannot be read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "support/ImageBytes.h"
#include "support/TempDir.h"

using qv::cli::CliCommand;
using qv::cli::CliOptions;
using qv::cli::ParseCommandLine;

namespace {

// The books keep their order and their duplicates: the row with a.epub, b.epub, a.epub expects all
// three back.
CliOptions Show(std::vector<std::string> books, bool json = false) {
    CliOptions o;
    o.Command = CliCommand::Show;
    o.Json = json;
    o.Books = std::move(books);
    return o;
}

// OutputDir stays at its default, so a row without --output-dir also expects the parser to have
// left that folder alone.
CliOptions Edit(std::vector<std::string> books) {
    CliOptions o;
    o.Command = CliCommand::Edit;
    o.Books = std::move(books);
    return o;
}

// Everything but the command stays at its default. The value expected for "edit a.epub -h"
// therefore holds no book, although one was read before the -h.
CliOptions Only(CliCommand command) {
    CliOptions o;
    o.Command = command;
    return o;
}

// Of the two plain words after "cover" the first is the book and the second the output, so Books
// holds one name and the output is kept apart from it.
CliOptions CoverTo(const std::string& book, const std::string& output) {
    CliOptions o;
    o.Command = CliCommand::Cover;
    o.Books = {book};
    o.CoverOutput = output;
    return o;
}

// Lets a table row build its expected value in one expression: the callable gets the options by
// reference, with the command and books already set, and what it changes is in the value returned.
template <typename Fn>
CliOptions EditWith(std::vector<std::string> books, Fn&& change) {
    CliOptions o = Edit(std::move(books));
    change(o);
    return o;
}

// The brackets keep empty words and spaces visible in a failure message: the words show, "a b" and
// an empty one print as [show] [a b] [].
std::string Describe(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args)
        s += "[" + a + "] ";
    return s;
}

}  // namespace

// Options and books may be mixed after the command. A value is either the next word or what
// follows the first equals sign, so --title=T=U gives the title T=U.
TEST(ParseCommandLine, ReadsGoodCommandLines) {
    struct Case {
        // The words begin with the command or a leading option; the program's own name is not
        // among them.
        std::vector<std::string> args;
        CliOptions expected;
    } cases[] = {
        {{"--help"}, Only(CliCommand::Help)},
        {{"-h"}, Only(CliCommand::Help)},
        {{"--version"}, Only(CliCommand::Version)},
        {{"show", "a.epub"}, Show({"a.epub"})},
        {{"show", "a.epub", "b.epub", "a.epub"}, Show({"a.epub", "b.epub", "a.epub"})},
        {{"show", "--json", "a.epub"}, Show({"a.epub"}, true)},
        {{"show", "a.epub", "--json", "b.epub"}, Show({"a.epub", "b.epub"}, true)},
        {{"show", "--json", "--json", "a.epub"}, Show({"a.epub"}, true)},
        {{"show", "--csv", "a.epub", "b.epub"},
         [] {
             // This lambda is called on the spot, because Show has a parameter for Json but none
             // for Csv.
             CliOptions o = Show({"a.epub", "b.epub"});
             o.Csv = true;
             return o;
         }()},
        // A table names the books and their fields; the other options go with every book.
        {{"edit", "--metadata", "t.csv", "--output-dir", "o", "--font-path=f.ttf"},
         EditWith({},
                  [](CliOptions& o) {
                      o.Metadata = "t.csv";
                      // The parser ends the folder with a slash, so "o" becomes "o/" and a file
                      // name can be appended to it directly.
                      o.OutputDir = "o/";
                      o.FontPath = "f.ttf";
                  })},
        // After "--" everything is a book, even what looks like an option.
        {{"show", "--", "--json", "-x.epub"}, Show({"--json", "-x.epub"})},
        {{"show", "-", "x"}, Show({"-", "x"})},
        // Texts that option libraries like to read as lists or defaults are plain books here.
        {{"show", "[a,b]", "{}", "a,b", ""}, Show({"[a,b]", "{}", "a,b", ""})},
        {{"show", "--max-unpacked-size", "512M", "a.epub"},
         [] {
             CliOptions o = Show({"a.epub"});
             // The letter M multiplies by 2 to the power of 20: 512M is 512 * 1048576 = 536870912.
             // The next row has no letter after its number, so 1000 stays 1000.
             o.MaxUnpackedSize = 512ull << 20;
             return o;
         }()},
        {{"edit", "--max-unpacked-size=1000", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.MaxUnpackedSize = 1000; })},
        // --help wins wherever it stands among the options, book list or not.
        {{"show", "--help"}, Only(CliCommand::Help)},
        {{"edit", "a.epub", "-h"}, Only(CliCommand::Help)},
        {{"edit", "--help", "--bogus", "--title"}, Only(CliCommand::Help)},
        {{"show", "-h", "--json=x"}, Only(CliCommand::Help)},
        {{"edit", "--help", "--title="}, Only(CliCommand::Help)},
        {{"edit", "a.epub"}, Edit({"a.epub"})},
        {{"edit", "--title", "T", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.Title = "T"; })},
        {{"edit", "--title=T=U", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.Title = "T=U"; })},
        // An empty value is a value: the empty title is written.
        {{"edit", "--title=", "--author", "", "a.epub"},
         EditWith({"a.epub"},
                  [](CliOptions& o) {
                      // Both spellings of an empty value are covered: nothing after the equals
                      // sign for the title, and an empty word of its own for the author.
                      o.Title = "";
                      o.Author = "";
                  })},
        // A separate value is taken whatever it looks like.
        {{"edit", "--title", "--help", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.Title = "--help"; })},
        {{"edit", "--title", "--", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.Title = "--"; })},
        {{"edit", "--title", "--json=x", "--author={}", "a.epub"},
         EditWith({"a.epub"},
                  [](CliOptions& o) {
                      // The word after --title is consumed before it is looked at as an option.
                      // Read as one, --json=x would be refused, since edit does not know --json.
                      o.Title = "--json=x";
                      o.Author = "{}";
                  })},
        {{"edit", "--title=", "a.epub", "--author", "[A, B]", "b.epub"},
         EditWith({"a.epub", "b.epub"},
                  [](CliOptions& o) {
                      o.Title = "";
                      o.Author = "[A, B]";
                  })},
        {{"edit", "a.epub", "--font-path", "res:///media/fonts/X.ttf", "b.epub", "--cover=c.JPG",
          "--stylesheet", "s.CSS", "--author=Ann", "--output-dir", "out"},
         EditWith({"a.epub", "b.epub"},
                  [](CliOptions& o) {
                      // The font path is kept as plain text, prefix included. The test creates
                      // none of the files its rows name, so parsing has to succeed without opening
                      // them.
                      o.FontPath = "res:///media/fonts/X.ttf";
                      // The check of the file ending ignores case, while the stored value keeps
                      // the case it was given in; s.CSS below is the same for stylesheets.
                      o.Cover = "c.JPG";
                      o.Stylesheet = "s.CSS";
                      o.Author = "Ann";
                      o.OutputDir = "out/";
                  })},
        {{"edit", "--cover", "c.PNG", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.Cover = "c.PNG"; })},
        {{"edit", "--cover=c.webp", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.Cover = "c.webp"; })},
        {{"edit", "--cover", "c.gif", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.Cover = "c.gif"; })},
        {{"edit", "--embed-font", "f.ttc:2", "--no-subset", "--subset-fonts", "a.epub"},
         EditWith({"a.epub"},
                  [](CliOptions& o) {
                      // The ":2" stays part of the value. The two subset flags are recorded side
                      // by side: the later one does not cancel the earlier.
                      o.EmbedFont = "f.ttc:2";
                      o.NoSubset = true;
                      o.SubsetFonts = true;
                  })},
        {{"edit", "--subset-fonts", "a.epub"},
         EditWith({"a.epub"}, [](CliOptions& o) { o.SubsetFonts = true; })},
        {{"cover", "a.epub", "out.jpg"}, CoverTo("a.epub", "out.jpg")},
        {{"cover", "--", "-a.epub", "-o.jpg"}, CoverTo("-a.epub", "-o.jpg")},
        {{"cover", "a.epub", "-h"}, Only(CliCommand::Help)},
        {{"edit", "--cover", "/p/c.jpeg", "--output-dir=/tmp/o/", "a.epub"},
         EditWith({"a.epub"},
                  [](CliOptions& o) {
                      o.Cover = "/p/c.jpeg";
                      // A folder that already ends with a slash gets no second one.
                      o.OutputDir = "/tmp/o/";
                  })},
    };
    // The checks in the loop are EXPECTs, so one failing row does not hide the rows after it, and
    // the trace tells which command line failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.args));
        const auto parsed = ParseCommandLine(c.args);
        // An unexpected error text says why the line was refused; the comparison of the options
        // below can only report true or false.
        EXPECT_EQ(parsed.Error, "");
        EXPECT_TRUE(parsed.Options == c.expected);
    }
}

// The table above cannot show this text: its expected values take OutputDir from a default
// CliOptions, whatever that default is.
TEST(ParseCommandLine, DefaultOutputFolderIsOutputInTheCurrentFolder) {
    const auto parsed = ParseCommandLine({"edit", "a.epub"});
    // The folder is worth looking at only if the line was accepted, so a refusal ends the test
    // here.
    ASSERT_TRUE(parsed.Ok());
    EXPECT_EQ(parsed.Options.OutputDir, "output/");
}

// Options belong to commands: --title is known to edit but not to show, and --json the other way
// round. A lone "-" is a book in the table above, while -5 and ---json are read as options and
// refused.
TEST(ParseCommandLine, RefusesBadCommandLinesWithAReason) {
    // Some rows hold two problems and so fix which one is reported. "show --metadata t.csv" has no
    // book either, but the unknown option is named, because a missing book is certain only after
    // the last word.
    struct Case {
        std::vector<std::string> args;
        // The whole message is compared, so a change of wording in the parser needs the same
        // change here.
        std::string error;
    } cases[] = {
        {{}, "no command given"},
        {{"list", "a.epub"}, "unknown command 'list'"},
        {{"SHOW", "a.epub"}, "unknown command 'SHOW'"},
        {{"--json", "show", "a.epub"}, "unknown option '--json'; the command comes first"},
        {{"show"}, "no book given"},
        {{"show", "--json"}, "no book given"},
        {{"edit", "--title", "T"}, "no book given"},
        {{
             "show",
             "--",
         },
         "no book given"},
        {{"show", "--title", "T", "a.epub"}, "unknown option '--title' for 'show'"},
        {{"show", "--output-dir", "o", "a.epub"}, "unknown option '--output-dir' for 'show'"},
        {{"edit", "--json", "a.epub"}, "unknown option '--json' for 'edit'"},
        {{"edit", "--csv", "a.epub"}, "unknown option '--csv' for 'edit'"},
        {{"show", "--metadata", "t.csv"}, "unknown option '--metadata' for 'show'"},
        {{"show", "--csv", "--json", "a.epub"},
         "options '--json' and '--csv' cannot be given together: give one"},
        {{"edit", "--metadata", "t.csv", "a.epub"},
         "option '--metadata' takes the books from the table: give no book beside it"},
        {{"edit", "--metadata"}, "option '--metadata' needs a value"},
        {{"edit", "--metadata", "t.csv", "--title", "T"},
         "option '--metadata' takes the fields from the table: give no field option beside it"},
        {{"edit", "--metadata", "t.csv", "--author", "A"},
         "option '--metadata' takes the fields from the table: give no field option beside it"},
        {{"edit", "--metadata", "t.csv", "--series", "S"},
         "option '--metadata' takes the fields from the table: give no field option beside it"},
        {{"edit", "--metadata", "t.csv", "--isbn", "9780306406157"},
         "option '--metadata' takes the fields from the table: give no field option beside it"},
        {{"edit", "--titel", "T", "a.epub"}, "unknown option '--titel' for 'edit'"},
        {{"edit", "-t", "T", "a.epub"}, "unknown option '-t' for 'edit'"},
        {{"show", "--json=yes", "a.epub"}, "option '--json' takes no value"},
        {{"show", "--help=x", "a.epub"}, "option '--help' takes no value"},
        {{"show", "--json=", "a.epub"}, "option '--json' takes no value"},
        {{"show", "--json=true", "a.epub"}, "option '--json' takes no value"},
        {{"show", "a.epub", "-5"}, "unknown option '-5' for 'show'"},
        {{"show", "a.epub", "---json"}, "unknown option '---json' for 'show'"},
        {{"edit", "a.epub", "--title"}, "option '--title' needs a value"},
        {{"edit", "a.epub", "--output-dir"}, "option '--output-dir' needs a value"},
        {{"edit", "--title", "A", "--title=B", "a.epub"}, "option '--title' given twice"},
        {{"edit", "--output-dir", "a", "--output-dir", "a", "x.epub"},
         "option '--output-dir' given twice"},
        {{"edit", "--output-dir=", "a.epub"},
         "option '--output-dir' needs a folder, not an empty text"},
        {{"edit", "--no-subset", "a.epub"}, "option '--no-subset' goes with '--embed-font'"},
        {{"edit", "--embed-font=", "a.epub"},
         "option '--embed-font' needs a font file, not an empty text"},
        {{"show", "--subset-fonts", "a.epub"}, "unknown option '--subset-fonts' for 'show'"},
        {{"edit", "--cover", "c.bmp", "a.epub"},
         "the cover must be a JPEG, PNG, GIF or WebP picture (.jpg, .jpeg, .png, .gif or .webp): "
         "'c.bmp'"},
        {{"edit", "--cover", "", "a.epub"},
         "the cover must be a JPEG, PNG, GIF or WebP picture (.jpg, .jpeg, .png, .gif or .webp): "
         "''"},
        {{"cover"}, "no book given"},
        {{"cover", "a.epub"}, "no output file given for the cover"},
        {{"cover", "a.epub", "b.epub", "c.jpg"}, "cover takes one book and one output file"},
        {{"cover", "a.epub", ""}, "the output file for the cover must not be an empty text"},
        {{"cover", "--json", "a.epub", "c.jpg"}, "unknown option '--json' for 'cover'"},
        {{"edit", "--stylesheet", "s.txt", "a.epub"},
         "the stylesheet must be a .css file: 's.txt'"},
        {{"show", "--max-unpacked-size", "lots", "a.epub"},
         "option '--max-unpacked-size' needs a size such as 512M or 16G: 'lots'"},
        {{"show", "a.epub", "--max-unpacked-size"}, "option '--max-unpacked-size' needs a value"},
        // The first problem is the one reported, before a later --help.
        {{"edit", "--bogus", "--help", "a.epub"}, "unknown option '--bogus' for 'edit'"},
        {{"edit", "--title", "A", "--title", "B", "-h", "a.epub"}, "option '--title' given twice"},
        {{"edit", "--bogus", "--help", "--title="}, "unknown option '--bogus' for 'edit'"},
        {{"show", "--bogus", "-h", "--json=x", "a.epub"}, "unknown option '--bogus' for 'show'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.args));
        // Only the error is compared; what Options holds after a refused line is left open.
        EXPECT_EQ(ParseCommandLine(c.args).Error, c.error);
    }
}

// The check runs in two steps: a fixed set of options must be in the parser's list of names, then
// each name in that list must be in the help text. An option added to the list but not to the help
// fails the second step.
TEST(UsageText, NamesEveryCommandAndEveryOptionTheParserAccepts) {
    const std::string usage = qv::cli::UsageText();
    for (const char* word : {"show", "edit", "quirevale-cli cover", "Exit status"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    // Kept in a variable so that the begin and end passed to std::find belong to one container.
    const auto names = qv::cli::OptionNames();
    for (const char* option :
         {"--json", "--title", "--author", "--font-path", "--cover", "--stylesheet", "--output-dir",
          "--max-unpacked-size", "--help", "--version"})
        EXPECT_NE(std::find(names.begin(), names.end(), option), names.end()) << option;
    for (const std::string& option : names)
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The final newline lets whatever the terminal shows next start on a line of its own.
    EXPECT_EQ(usage.back(), '\n');
}

// An empty result means that there is nothing to complain of: the option is not given, or its file
// can be read. Otherwise the text begins with the option's name and goes on with the cause.
TEST(UnreadableOptionFile, NamesTheOptionWhoseFileCannotBeRead) {
    qv::test::TempDir dir;
    const std::string cover = dir.Write("c.gif", qv::test::RedGif());
    // The name ends in .png, so the parser would accept it. Only reading the content shows that it
    // is no picture.
    const std::string notAPicture = dir.Write("c.png", "a text, not a picture");
    const std::string css = dir.Write("s.css", "p {}");
    // A folder with a .css name passes a check of the ending too, and it exists, so reading is
    // what has to fail.
    std::filesystem::create_directories(dir.Path("d.css"));
    // The rows use paths inside the temporary folder, so the table can be built only after the
    // files above are written.
    struct Case {
        // nullopt stands for an option that was not given, which differs from an empty path.
        std::optional<std::string> cover, stylesheet;
        std::string expected;
    } cases[] = {
        {std::nullopt, std::nullopt, ""},
        {cover, css, ""},
        {dir.Path("no.jpg"), css,
         "option '--cover': Cannot open file \"" + dir.Path("no.jpg") +
             "\". No such file or directory"},
        {notAPicture, css,
         "option '--cover': The picture \"" + notAPicture +
             "\" cannot be read: it is not a JPEG, PNG, GIF or WebP picture, or it is damaged."},
        {cover, dir.Path("d.css"),
         "option '--stylesheet': Cannot open file \"" + dir.Path("d.css") + "\". Is a directory"},
        {std::nullopt, dir.Path("none/s.css"),
         "option '--stylesheet': Cannot open file \"" + dir.Path("none/s.css") +
             "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        // Each row starts from fresh options, so no cover or stylesheet is carried over from the
        // row before.
        CliOptions options = Edit({"a.epub"});
        options.Cover = c.cover;
        options.Stylesheet = c.stylesheet;
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(qv::cli::UnreadableOptionFile(options), c.expected);
    }
}
