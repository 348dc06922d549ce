/*
 * Turns the words of a command line into a CliOptions or one usage error, and holds the help text.
 * ParseCommandLine picks the command from the first word and hands the rest to ParseCommand. There
 * ReadOptions collects raw values by their place in kOptions, the values are copied into the
 * options, and FieldProblem and then Problem check them; the first problem found is the one
 * reported. UnreadableOptionFile is a separate step, run on parsed options, that tries the files
 * they name. Reading uses getopt's process-wide variables, so two command lines must not be parsed
 * at the same time.
 */
#include "cli/CliOptions.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "book/BookFontEdits.h"
#include "cli/CoverPicture.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FileTypes.h"
#include "platform/fs/Paths.h"
#include "platform/text/SizeText.h"

namespace qv::cli {

namespace {

// Which commands take an option.
enum CommandSet : unsigned { kShow = 1, kEdit = 2, kCover = 4, kEveryCommand = 7 };

// One option after the command word. An option that names a field of CliOptions stores its
// value there; the others are read by their OptionIndex. A new option is a line here and a line in
// UsageText.
struct OptionSpec {
    const char* Name;  // without "--"
    bool TakesValue;
    // An OR of CommandSet bits; ReadOptions offers the option only when the bit of the current
    // command is set.
    unsigned Commands;
    // Null for flags, for options handled by their index and for those whose name is looked up
    // with FieldNamed in ParseCommand.
    std::optional<std::string> CliOptions::*Field = nullptr;
};

// The options, in the order of kOptions.
enum OptionIndex {
    // These values are subscripts into kOptions and GivenOptions, so the rows they stand for must
    // stay first in the table and in this order.
    kHelp,
    kJson,
    kOutputDir,
    kMaxUnpackedSize,
    kCsv,
    kMetadata,
    kNoSubset,
    kSubsetFonts,
};

// The table decides what each command accepts: cover takes only --help and --max-unpacked-size,
// the two rows marked kEveryCommand. Rows without an OptionIndex may be reordered freely as far as
// parsing goes, because they are found by name or by their Field.
constexpr OptionSpec kOptions[] = {
    {"help", false, kEveryCommand},
    {"json", false, kShow},
    {"output-dir", true, kEdit},
    {"max-unpacked-size", true, kEveryCommand},
    {"csv", false, kShow},
    {"metadata", true, kEdit, &CliOptions::Metadata},
    {"no-subset", false, kEdit},
    {"subset-fonts", false, kEdit},
    {"title", true, kEdit, &CliOptions::Title},
    {"author", true, kEdit, &CliOptions::Author},
    {"font-path", true, kEdit, &CliOptions::FontPath},
    {"cover", true, kEdit, &CliOptions::Cover},
    {"stylesheet", true, kEdit, &CliOptions::Stylesheet},
    {"embed-font", true, kEdit, &CliOptions::EmbedFont},
    // The fields named as calibre's ebook-meta names them; each is a field of BookFields.h.
    {"title-sort", true, kEdit},
    {"authors", true, kEdit},
    {"author-sort", true, kEdit},
    {"series", true, kEdit},
    {"index", true, kEdit},
    {"language", true, kEdit},
    {"publisher", true, kEdit},
    {"date", true, kEdit},
    {"comments", true, kEdit},
    {"tags", true, kEdit},
    // May be given more than once, one scheme each.
    {"identifier", true, kEdit},
    {"isbn", true, kEdit},
};
// Each index above names the option it stands for.
constexpr bool IndexNames(OptionIndex index, std::string_view name) {
    // Runs at compile time, so a mismatch between the enum and the table stops the build instead
    // of storing a value under the wrong option.
    return std::string_view(kOptions[index].Name) == name;
}
// Putting a new row before "csv", for example, shifts the rows after it and fails here until
// OptionIndex gets a matching entry.
static_assert(IndexNames(kHelp, "help") && IndexNames(kJson, "json") &&
              IndexNames(kOutputDir, "output-dir") &&
              IndexNames(kMaxUnpackedSize, "max-unpacked-size") && IndexNames(kCsv, "csv") &&
              IndexNames(kMetadata, "metadata") && IndexNames(kNoSubset, "no-subset") &&
              IndexNames(kSubsetFonts, "subset-fonts"));

// The values given to the options after the command word, by place in kOptions; "" for an
// option without a value that was given.
using GivenOptions = std::optional<std::string>[std::size(kOptions)];

// getopt_long returns an option's place in kOptions plus this, clear of every option character.
constexpr int kFirstId = 256;

// The text goes in as it is; quotes inside it are not escaped.
std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// Everything but Edit and Cover counts as show. That is enough here because ParseCommand is only
// called for Show, Edit and Cover.
unsigned CommandBit(CliCommand command) {
    return command == CliCommand::Edit ? kEdit : command == CliCommand::Cover ? kCover : kShow;
}

// The result is both the word ParseCommandLine matches against the first argument and the word
// shown in messages, so a changed spelling changes both.
const char* CommandName(CliCommand command) {
    return command == CliCommand::Edit ? "edit" : command == CliCommand::Cover ? "cover" : "show";
}

// Only Error is filled in; Options keeps its defaults and says nothing about what had been read
// before the problem.
ParsedCommandLine UsageError(const std::string& error) {
    ParsedCommandLine result;
    result.Error = error;
    return result;
}

// For Help and Version, which carry no options: whatever was read before --help is dropped with
// the other result.
ParsedCommandLine OnlyCommand(CliCommand command) {
    ParsedCommandLine result;
    result.Options.Command = command;
    return result;
}

// Reads the arguments after the command word with getopt_long. Options and books may be mixed
// (books are taken in order); "--" ends the options; "--name=" gives an empty value; a separate
// value is taken whatever it looks like; an option may not be shortened. The first problem ends
// the reading; --help ends it too, unless a problem came first. Returns the usage error, help,
// or nothing when every argument was read into given and books.
std::optional<ParsedCommandLine> ReadOptions(CliCommand command,
                                             const std::vector<std::string>& args,
                                             GivenOptions& given, std::vector<std::string>& books,
                                             std::vector<std::string>& identifiers) {
    // Only the options of this command are registered, so --json after edit is reported as
    // unknown. The number returned for an option is its place in the whole table plus kFirstId,
    // not its place in this shorter list: --csv is row 4 and comes back as 260.
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        if (kOptions[i].Commands & CommandBit(command))
            longOptions.push_back({kOptions[i].Name,
                                   kOptions[i].TakesValue ? required_argument : no_argument,
                                   nullptr, kFirstId + static_cast<int>(i)});
    }
    // getopt_long finds the end of the list by an entry of zeros.
    longOptions.push_back({});
    // getopt_long starts reading at argv[1], so a program name has to fill place 0.
    std::vector<std::string> words{"quirevale-cli"};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, so words must not grow or change from here
    // until the reading is over. Both books and option values are copied out of optarg before the
    // function returns.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // argv ends with a null pointer, as it does for main; argc does not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // Cuts the word at its equals sign, so that --colour=red is reported as '--colour' without the
    // value.
    auto unknown = [&](const std::string& arg) {
        return UsageError("unknown option " + Quoted(arg.substr(0, arg.find('='))) + " for '" +
                          CommandName(command) + "'");
    };
    opterr = 0;  // the messages are this program's own
    optind = 0;  // starts getopt_long afresh
    for (;;) {
        // An option word is read whole in one call (a short option only ends the reading), so
        // the word read is the one at optind (0 before the first call).
        const int at = std::max(optind, 1);
        // The word is saved before the call because optind has moved on afterwards. The leading
        // "-" in the option string keeps getopt_long from reordering argv, which is why a place in
        // argv is also the place in words. Past the last word the text is empty, and the call then
        // returns -1.
        const std::string arg = at < argc ? words[static_cast<std::size_t>(at)] : std::string();
        // "-" first: books come back in order as 1; ":" first: a missing value comes back as ':'.
        const int c = ::getopt_long(argc, argv.data(), "-:h", longOptions.data(), nullptr);
        if (c == -1)
            break;
        // A word that is no option arrives here as a book, with optarg pointing at it.
        if (c == 1) {
            books.emplace_back(optarg);
            continue;
        }
        if (c == 'h')
            return OnlyCommand(CliCommand::Help);
        // With ':' or '?' the option concerned is in optopt. For --json=1 that is 257, the number
        // of a known option; for an unknown long option it is 0; for an unknown short one it is
        // the letter.
        const int id = c == ':' || c == '?' ? optopt : c;
        // Below kFirstId there is no row in the table. An unknown letter is shown as a dash and
        // that letter, since several may share a word; for an unknown long option the whole word
        // is passed on.
        if (id < kFirstId)
            return unknown(c == '?' && id != 0 ? std::string("-") + static_cast<char>(id) : arg);
        // Undoes the shift made when the list was built: 260 - 256 = 4, which is kCsv.
        const std::size_t index = static_cast<std::size_t>(id - kFirstId);
        const OptionSpec& spec = kOptions[index];
        const std::string name = std::string("--") + spec.Name;
        // getopt_long accepts any unambiguous beginning, such as --tit for --title, so the word as
        // typed is compared with the full name. This comes before the checks for a missing or
        // unwanted value, so a shortened option is reported as unknown whatever else is wrong with
        // it.
        if (arg.substr(0, arg.find('=')) != name)
            return unknown(arg);  // shortened
        if (c == ':')
            return UsageError("option " + Quoted(name) + " needs a value");
        if (c == '?')
            return UsageError("option " + Quoted(name) + " takes no value");
        if (index == kHelp)
            return OnlyCommand(CliCommand::Help);
        // Each use is kept in its own list and never stored in given, so the check for an option
        // given twice does not apply to it.
        if (std::string_view(spec.Name) == "identifier") {
            identifiers.emplace_back(optarg);
            continue;
        }
        // Several font paths are the sources of one font, written in the order given.
        if (std::string_view(spec.Name) == "font-path" && given[index]) {
            *given[index] += ", " + std::string(optarg);
            continue;
        }
        // Only options with a value are refused the second time; repeating a flag such as --json
        // changes nothing.
        if (spec.TakesValue && given[index])
            return UsageError("option " + Quoted(name) + " given twice");
        // A flag stores an empty text, so code that reads given must ask whether there is a value
        // and not whether it is empty. An option written as --title= is stored the same way.
        given[index] = spec.TakesValue ? optarg : "";
    }
    // When no "--" was met, optind has already reached argc and the loop adds nothing.
    for (int i = optind; i < argc; ++i)  // after "--"
        books.push_back(words[static_cast<std::size_t>(i)]);
    return std::nullopt;
}

// The checks that need every option and book read, in the order they are reported.
std::string Problem(CliOptions& options, const GivenOptions& given) {
    // Besides checking, this function fills in OutputDir, MaxUnpackedSize and CoverOutput; when
    // the option is not given, the default in CliOptions stays. It returns "" when nothing is
    // wrong.
    if (const auto& dir = given[kOutputDir]) {
        if (dir->empty())
            return "option '--output-dir' needs a folder, not an empty text";
        options.OutputDir = WithTrailingSlash(*dir);
    }
    if (const auto& size = given[kMaxUnpackedSize]) {
        // The text is turned into a number here, so later code sees only a parsed size.
        const auto parsed = ParseSizeText(*size);
        if (!parsed)
            return "option '--max-unpacked-size' needs a size such as 512M or 16G: " +
                   Quoted(*size);
        options.MaxUnpackedSize = *parsed;
    }
    std::vector<std::string>& books = options.Books;
    // ReadOptions puts every plain word into Books, so the output file has to be taken off the
    // end: for "cover a.epub b.jpg" Books keeps a.epub and CoverOutput becomes b.jpg. The early
    // return skips the checks below, which concern options that cover does not take.
    if (options.Command == CliCommand::Cover) {
        // cover takes one book and the file to write its cover to.
        if (books.size() != 2)
            return books.empty()       ? "no book given"
                   : books.size() == 1 ? "no output file given for the cover"
                                       : "cover takes one book and one output file";
        options.CoverOutput = books.back();
        books.pop_back();
        if (options.CoverOutput.empty())
            return "the output file for the cover must not be an empty text";
        return "";
    }
    if (options.Json && options.Csv)
        return "options '--json' and '--csv' cannot be given together: give one";
    // The table replaces both the list of books and the fields. Font path, cover, stylesheet and
    // the font options may still stand beside it and are not refused here.
    if (options.Metadata) {
        if (!books.empty())
            return "option '--metadata' takes the books from the table: give no book beside it";
        // Relies on Fields being filled by ParseCommand and Identifiers by FieldProblem before
        // this function runs. Called earlier, it would miss a field option given beside the table.
        if (options.Title || options.Author || !options.Fields.empty() ||
            !options.Identifiers.empty())
            return "option '--metadata' takes the fields from the table: give no field option "
                   "beside it";
    } else if (books.empty()) {
        return "no book given";
    }
    if (options.Cover && !IsCoverPictureFile(*options.Cover))
        return "the cover must be a JPEG, PNG, GIF or WebP picture (.jpg, .jpeg, .png, .gif or "
               ".webp): " +
               Quoted(*options.Cover);
    if (options.Stylesheet && !IsCssFile(*options.Stylesheet))
        return "the stylesheet must be a .css file: " + Quoted(*options.Stylesheet);
    // Tests only whether --embed-font was given, so --no-subset with an empty --embed-font= passes
    // here and gets the message of the next check instead.
    if (options.NoSubset && !options.EmbedFont)
        return "option '--no-subset' goes with '--embed-font'";
    if (options.EmbedFont && options.EmbedFont->empty())
        return "option '--embed-font' needs a font file, not an empty text";
    return "";
}

// Checks the field values given before any book is opened, and reads the identifiers.
std::string FieldProblem(CliOptions& options, const std::vector<std::string>& identifiers) {
    // The value of --author is in its own member and that of --authors is in Fields, so the check
    // for an option given twice cannot see that they clash.
    if (options.Author && options.Fields.contains(BookField::Authors))
        return "options '--author' and '--authors' set the same field: give one";
    // When several values are bad, the one reported is the first in the order of Fields, which
    // need not be the order on the command line.
    for (const auto& [field, value] : options.Fields) {
        const std::string problem = FieldValueProblem(field, value);
        if (!problem.empty())
            return "option " + Quoted(std::string("--") + NameOf(field).Name) + ": " + problem;
    }
    // Each text must hold exactly one scheme and value. A comma is refused even when the split
    // gives a single identifier.
    for (const std::string& identifier : identifiers) {
        const std::size_t colon = identifier.find(':');
        const auto parsed = SplitIdentifiers(identifier);
        if (colon == std::string::npos || !parsed || parsed->size() > 1 ||
            identifier.find(',') != std::string::npos)
            return "option '--identifier' needs scheme:value, such as isbn:9780306406157: " +
                   Quoted(identifier);
        // A text such as "isbn:" may split into nothing although it has a colon. It is then kept
        // as scheme "isbn" with an empty value, so that the request to remove that scheme is not
        // lost.
        options.Identifiers.push_back(
            parsed->empty() ? BookIdentifier{identifier.substr(0, colon), ""} : parsed->front());
    }
    return "";
}

// Runs the steps in the order they depend on: read the words, copy the values, check the fields,
// check the whole. The returned Options are complete only when Error is empty.
ParsedCommandLine ParseCommand(CliCommand command, const std::vector<std::string>& args) {
    ParsedCommandLine result;
    CliOptions& options = result.Options;
    options.Command = command;
    GivenOptions given;
    std::vector<std::string> identifiers;
    // Help or a usage error ends the parsing here, and the half-filled result is dropped.
    if (auto ended = ReadOptions(command, args, given, options.Books, identifiers))
        return std::move(*ended);
    // Flags have an empty text as their value, so their presence is what counts.
    options.Json = given[kJson].has_value();
    options.Csv = given[kCsv].has_value();
    options.NoSubset = given[kNoSubset].has_value();
    options.SubsetFonts = given[kSubsetFonts].has_value();
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        // Rows with a Field are copied whether given or not, so an option left out ends as an
        // empty optional. The remaining rows are tried by name, and a given value goes into Fields
        // even when it is an empty text, which is how a field is asked to be removed.
        if (kOptions[i].Field)
            options.*kOptions[i].Field = given[i];
        else if (const auto field = FieldNamed(kOptions[i].Name); field && given[i])
            options.Fields[*field] = *given[i];
        // --isbn 9780306406157 becomes "isbn:9780306406157" and passes the same checks as
        // --identifier. It is added after the identifiers that ReadOptions collected.
        if (given[i] && std::string_view(kOptions[i].Name) == "isbn")
            identifiers.push_back("isbn:" + *given[i]);
    }
    // Has to come before Problem, whose --metadata check looks at the identifiers stored here.
    result.Error = FieldProblem(options, identifiers);
    if (result.Error.empty())
        result.Error = Problem(options, given);
    return result;
}

}  // namespace

// The command word must come first: options are read only after it, and --version is known only in
// its place. --help and -h work in both places, here and in ReadOptions.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    if (args.empty())
        return UsageError("no command given");
    const std::string& first = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (first == "--help" || first == "-h")
        return OnlyCommand(CliCommand::Help);
    if (first == "--version")
        return OnlyCommand(CliCommand::Version);
    // Adding a command means adding it to this list as well as to CommandName and CommandBit,
    // which would otherwise treat it as show.
    for (CliCommand command : {CliCommand::Show, CliCommand::Edit, CliCommand::Cover}) {
        if (first == CommandName(command))
            return ParseCommand(command, rest);
    }
    // A leading dash gets a hint about the order, since an option before the command is the likely
    // slip; an empty first word is reported as an unknown command.
    if (!first.empty() && first[0] == '-')
        return UsageError("unknown option " + Quoted(first) + "; the command comes first");
    return UsageError("unknown command " + Quoted(first));
}

// Tries the files and throws the results away; only a failure matters, and the first one is
// returned as a message. Returns "" when no such option was given or all could be read. Exceptions
// derived from std::exception do not leave this function.
std::string UnreadableOptionFile(const CliOptions& options) {
    const std::pair<const char*, const std::optional<std::string>*> files[] = {
        {"--cover", &options.Cover}, {"--stylesheet", &options.Stylesheet}};
    for (const auto& [name, path] : files) {
        try {
            // The address of the member tells which option this is. The cover goes through
            // CoverJpeg instead of a plain read, so a failure to make a JPEG of it is reported
            // here too.
            if (*path && path == &options.Cover)
                CoverJpeg(**path);
            else if (*path)
                ReadWholeFile(**path);
        } catch (const std::exception& e) {
            return "option " + Quoted(name) + ": " + e.what();
        }
    }
    if (options.EmbedFont) {
        try {
            // Parsing the text is inside the try as well, so a failure there is reported like a
            // failure to load the font.
            LoadFontSource(ParseFontSource(*options.EmbedFont));
        } catch (const std::exception& e) {
            return "option '--embed-font': " + std::string(e.what());
        }
    }
    return "";
}

// Not tied to a command: the names of show and edit options come in one list, in table order. -h
// and --version have no row in kOptions and are therefore written out here.
std::vector<std::string> OptionNames() {
    std::vector<std::string> names{"--help", "-h", "--version"};
    for (const OptionSpec& spec : kOptions)
        names.push_back(std::string("--") + spec.Name);
    return names;
}

// Printed exactly as it stands, line breaks and column layout included. In a raw string a
// backslash is an ordinary character, so \x1b shows as four characters. The literal ends at the
// first closing parenthesis directly followed by a double quote, so the text must not contain that
// pair. Nothing compares this text with kOptions at build time.
std::string UsageText() {
    return R"(Usage: quirevale-cli show [--json | --csv] [--max-unpacked-size SIZE] BOOK.epub...
       quirevale-cli edit [--title T] [--author A] [--font-path P] [--cover IMAGE]
                          [--stylesheet FILE.css] [--embed-font FONT[:N] [--no-subset]]
                          [--subset-fonts] [--authors A] [--title-sort T]
                          [--author-sort A] [--series S] [--index N] [--language L]
                          [--publisher P] [--date D] [--comments C] [--tags T]
                          [--identifier SCHEME:V]... [--isbn V] [--output-dir DIR]
                          [--max-unpacked-size SIZE] BOOK.epub...
       quirevale-cli edit --metadata TABLE.csv [--font-path P] [--cover IMAGE]
                          [--stylesheet FILE.css] [--embed-font FONT[:N] [--no-subset]]
                          [--subset-fonts] [--output-dir DIR] [--max-unpacked-size SIZE]
       quirevale-cli cover [--max-unpacked-size SIZE] BOOK.epub OUT.jpg
       quirevale-cli --help | --version

Reads and edits the metadata of EPUB books, as the Quirevale window does.

show      Prints each book's title, author, cover picture and its size in pixels (as its
          JPEG or PNG header states it), stylesheet, the font path of the book's font
          reference (in the stylesheets its pages use), every other field a reader shows:
          title sort, author sort, series, series index, language, publisher, date, comments,
          tags and identifiers, and the fonts the book carries: each font file with its
          family, size and whether it is scrambled. Cover, stylesheet and fonts are paths
          inside the book. On a terminal, control characters and direction marks are shown
          as escapes such as \x1b or \u202e.
  --json  Prints one JSON array with an object per book, in the order given:
          {"file", "title", "author", "cover", "coverSize", "stylesheet", "fontPath",
          "fontSources", "titleSort", "authors", "authorSort", "series", "seriesIndex",
          "language", "publisher", "date", "comments", "tags", "identifiers", "fonts"}
          (strings; "cover" is "" when the book has none; "coverSize" is
          {"width", "height"}, or null when the size is not known; "fontSources" is the
          list of the font path's sources; "fonts" is a list of {"file", "family", "size",
          "scrambled"}). A book that cannot be read is an object {"file", "error"}; its
          message also goes to standard error.
  --csv   Prints one table (comma-separated values, UTF-8, rows ending with CR LF): a header
          row, then a row per book: "file" (the book as given) and every field, the columns
          named as the --json keys (title, titleSort, authors, authorSort, series,
          seriesIndex, language, publisher, date, comments, tags, identifiers), each as
          edit takes it ("A & B", "a, b"). A cell holding a comma, quote or line end is
          quoted. A book that cannot be read has a row with only its file; its message goes
          to standard error. edit --metadata takes the table back.

edit      Opens each book, applies the changes given and builds the book anew into DIR under
          its own file name, replacing an older book of that name there. The books given are
          only read; an output that would be one of them is refused. Two books are edited at
          a time; what is reported of them keeps the order they were given in.
  --title T, --author A   new title and author (an empty text is written as it is);
                          "A & B" gives several authors
  --authors A             the same as --author
  --title-sort T, --author-sort A   how title and authors sort (by default the authors
                          sort as "Last, First", each new author with the role aut;
                          editors, translators and other creators stay)
  --series S, --index N   series and the book's number in it
  --language L            a language tag such as en, zh-Hans or pt-BR
  --publisher P, --date D, --comments C   publisher, publication date (2024-05-01),
                          description
  --tags "a, b"           tags, separated by commas
  --identifier SCHEME:V   sets one identifier (may be given again for others; an empty
                          value removes the scheme); --isbn V is --identifier isbn:V.
                          The book's unique identifier and its first UUID keep
                          their text
  An empty text removes a field. Only the fields given are written.
  --metadata TABLE.csv    takes the books and their fields from a table such as show
                          --csv writes (a spreadsheet's CSV, with or without a UTF-8
                          byte-order mark, will do): a "file" column naming each book
                          (a relative path is taken from the table's folder) and any of
                          the field columns. An empty cell leaves that field as it is;
                          identifiers are set whole. A column that is no field, a
                          missing "file" column, a value a field cannot take or a table
                          that is not well formed is a usage error before any book is
                          touched. No book and no field option may be given beside it
  --font-path P           new font path: the book's font reference (the src of its
                          @font-face, or a font file's url(...)) becomes url(P); a book
                          without one gets an @font-face rule for P and a body rule,
                          in a new stylesheet when its pages use none. Given again,
                          each is one more source of the font, in that order
                          (url(A), url(B)); 'local(Name)' is a local() source
  --cover IMAGE           a picture that becomes the book's cover, and that its cover
                          page shows: JPEG as it is; PNG, GIF or WebP turned into a
                          JPEG of the same size (quality 90)
  --stylesheet FILE.css   replaces the book's stylesheet whole (then --font-path, when
                          given, is set in the new stylesheet)
  --embed-font FONT[:N]   puts the font file FONT (TrueType, OpenType, WOFF or WOFF2;
                          FONT:N takes face N of a .ttc collection, from 0) into the book
                          as fonts/NAME beside the package document, with an @font-face
                          rule named after the font's own family and a body rule that
                          puts that family first. The font is cut down to the characters
                          the book's pages use; when it cannot be cut it goes in whole,
                          with a warning. WOFF and WOFF2 fonts go in as they are
  --no-subset             with --embed-font: embeds the font whole
  --subset-fonts          cuts the fonts the book carries down to the characters its pages
                          use (scrambled fonts stay scrambled); a font no stylesheet of
                          the pages names stays as it is. Prints each font's size before
                          and after
  --output-dir DIR        where the built books go (default ./output/, created if missing)
  Fields not given keep the book's values. Options also take the form --option=value.

cover     Writes the cover picture of BOOK to OUT, replacing a file of that name. OUT named
          .jpg or .jpeg gets a JPEG (a cover stored in another format is turned into one);
          any other name gets the picture as the book stores it. A book without a cover fails.

show, edit and cover:
  --max-unpacked-size SIZE  a book whose entries declare more than SIZE bytes in all is
                          refused before it is unpacked (a number, optionally followed by
                          K, M, G or T; default 16G)

Each book is unpacked into a private temporary folder (in the folder TMPDIR names, else /tmp)
that is removed afterwards. A book that fails does not stop the others: its message goes to
standard error as "BOOK: message", BOOK as it was given. When standard error is a terminal, a
progress line shows there while there is more than one book, edit ends with a line such as
"3 books built into output/, 1 failed", and control characters and direction marks in what is
said of a book are shown as escapes.

Exit status: 0 when every book succeeded, 1 when any failed, 2 for a usage error (also when
the --cover, --stylesheet or --embed-font file cannot be read, the --cover file is no picture
that can be read, or the --embed-font file is no font or lacks the face asked for; then no
book is touched).
)";
}

// Takes the message without program name or line end, as ParsedCommandLine carries it, and adds
// both. The short usage line names no single option, so it changes only with the commands.
std::string UsageErrorText(const std::string& error) {
    return "quirevale-cli: " + error +
           "\nUsage: quirevale-cli [show|edit|cover] [OPTIONS] BOOK.epub...\n"
           "Try 'quirevale-cli --help' for more.\n";
}

}  // namespace qv::cli
