#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <utility>

#include "image/CoverJpeg.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FileTypes.h"
#include "platform/text/SizeText.h"

namespace qv::cli {

namespace {

// Where the value of an edit option is kept.
using Field = std::optional<std::string> CliOptions::*;

struct ValueOption {
    const char* Name;
    Field Target;
};

constexpr ValueOption kEditFields[] = {
    {"--title", &CliOptions::Title},           {"--author", &CliOptions::Author},
    {"--font-path", &CliOptions::FontPath},    {"--cover", &CliOptions::Cover},
    {"--stylesheet", &CliOptions::Stylesheet},
};

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

bool TakesValue(const CLI::Option& option) {
    return option.get_items_expected_max() > 0;
}

// The options of one command, read with CLI11. Every option keeps its texts as given (no
// conversion); the checks and messages are this program's own.
class CommandParser {
  public:
    explicit CommandParser(CliCommand command) {
        result_.Options.Command = command;
        app_.set_help_flag();  // CLI11's own help would print its own text
        // Books and unknown options are left to this class, which reads them in order from
        // CLI11's extras: CLI11's own positional values would read "[a,b]" as a list.
        app_.allow_extras();
        app_.add_flag_callback("-h,--help", [this] { AskForHelp(); })->trigger_on_parse();
        if (IsEdit())
            AddEditOptions();
        else if (!IsCover())
            json_ = app_.add_flag("--json");
        maxUnpackedSize_ = AddValueOption("--max-unpacked-size");
    }
    // The help callback refers to this object.
    CommandParser(const CommandParser&) = delete;
    CommandParser& operator=(const CommandParser&) = delete;

    // Reads the arguments that follow the command word.
    ParsedCommandLine Run(const std::vector<std::string>& args) {
        std::vector<std::string> normal = Normalised(args);
        if (!result_.Ok())
            return result_;
        std::vector<std::string> reversed(normal.rbegin(), normal.rend());  // as CLI11 takes them
        try {
            app_.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            return HelpResult();
        } catch (const CLI::ParseError& e) {
            const std::string problem = OptionProblem();  // found before CLI11 gave up
            return Failed(problem.empty() ? MissingValue(normal, e) : problem);
        }
        if (std::string problem = OptionProblem(); !problem.empty())
            return Failed(problem);
        TakeValues();
        if (result_.Ok())
            CheckComplete();
        return result_;
    }

    // The names of all options, "--title" and "-h" alike.
    std::vector<std::string> OptionNames() const {
        std::vector<std::string> names;
        for (const CLI::Option* option : app_.get_options()) {
            for (const std::string& name : option->get_snames())
                names.push_back("-" + name);
            for (const std::string& name : option->get_lnames())
                names.push_back("--" + name);
        }
        return names;
    }

  private:
    CliOptions& Opt() { return result_.Options; }
    bool IsEdit() const { return result_.Options.Command == CliCommand::Edit; }
    bool IsCover() const { return result_.Options.Command == CliCommand::Cover; }
    const char* CommandName() const { return IsEdit() ? "edit" : IsCover() ? "cover" : "show"; }
    void Fail(const std::string& error) { result_.Error = error; }
    ParsedCommandLine Failed(const std::string& error) {
        Fail(error);
        return result_;
    }

    void AddEditOptions() {
        for (const auto& field : kEditFields)
            values_.emplace_back(AddValueOption(field.Name), field.Target);
        outputDir_ = AddValueOption("--output-dir");
    }

    // An option with one value; given twice is refused after parsing, in this program's words.
    CLI::Option* AddValueOption(const std::string& name) {
        return app_.add_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }

    // --help stops reading and asks for the help text, unless an option before it was wrong:
    // then that is the one reported.
    void AskForHelp() const {
        if (OptionProblem().empty())
            throw CLI::CallForHelp();
    }

    // CLI11 reads "--name=" as "--name" whose value comes next, and "--flag=value" as a setting
    // of the flag. Here "--name=" is an empty value and a flag given a value is refused. A value
    // given as the next argument is passed over whatever it looks like. Reading stops at "--"
    // (books follow) and at --help (which ends the reading, unless an option before it is wrong).
    std::vector<std::string> Normalised(const std::vector<std::string>& args) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg == "--" || arg == "--help" || arg == "-h") {  // the rest is not read here
                out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
                break;
            }
            const auto eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            const CLI::Option* option = Known(name);
            if (option && eq != std::string::npos && !TakesValue(*option)) {
                Fail("option " + Quoted(name) + " takes no value");
                break;
            }
            if (option && eq != std::string::npos && eq + 1 == arg.size()) {
                out.insert(out.end(), {name, ""});
                continue;
            }
            out.push_back(arg);
            if (option && eq == std::string::npos && TakesValue(*option) && i + 1 < args.size())
                out.push_back(args[++i]);
        }
        return out;
    }

    // The long option of that name, or null.
    const CLI::Option* Known(const std::string& name) const {
        return name.starts_with("--") ? app_.get_option_no_throw(name) : nullptr;
    }

    // Values are taken whatever they look like, so CLI11 only runs short of one at the end.
    std::string MissingValue(const std::vector<std::string>& args, const CLI::ParseError& e) const {
        if (!args.empty() && Known(args.back()) && TakesValue(*Known(args.back())))
            return "option " + Quoted(args.back()) + " needs a value";
        return e.what();
    }

    // An unknown option or an option given twice, as far as the command line has been read.
    std::string OptionProblem() const {
        if (std::string unknown = UnknownOption(); !unknown.empty())
            return "unknown option " + Quoted(unknown.substr(0, unknown.find('='))) + " for '" +
                   CommandName() + "'";
        for (const CLI::Option* option : app_.get_options()) {
            if (TakesValue(*option) && option->count() > 1)
                return "option " + Quoted(option->get_name()) + " given twice";
        }
        return "";
    }

    // CLI11 leaves aside, in order, what is not a known option or its value: books, unknown
    // options, and the "--" that ends the options with everything after it.
    static bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

    std::string UnknownOption() const {
        for (const std::string& extra : app_.remaining()) {
            if (extra == "--")
                break;
            if (LooksLikeOption(extra))
                return extra;
        }
        return "";
    }

    std::vector<std::string> Books() const {
        std::vector<std::string> books;
        bool optionsEnded = false;
        for (const std::string& extra : app_.remaining()) {
            if (extra == "--" && !optionsEnded)
                optionsEnded = true;
            else
                books.push_back(extra);
        }
        return books;
    }

    static std::optional<std::string> ValueOf(const CLI::Option* option) {
        if (option == nullptr || option->count() == 0)
            return std::nullopt;
        return option->results().front();
    }

    void TakeValues() {
        Opt().Json = json_ != nullptr && json_->count() > 0;
        for (const auto& [option, field] : values_)
            Opt().*field = ValueOf(option);
        Opt().Books = Books();
        if (const auto dir = ValueOf(outputDir_)) {
            if (dir->empty())
                Fail("option '--output-dir' needs a folder, not an empty text");
            else
                Opt().OutputDir = dir->back() == '/' ? *dir : *dir + "/";
        }
        if (result_.Ok())
            TakeMaxUnpackedSize();
    }

    void TakeMaxUnpackedSize() {
        const auto value = ValueOf(maxUnpackedSize_);
        if (!value)
            return;
        if (const auto size = ParseSizeText(*value))
            Opt().MaxUnpackedSize = *size;
        else
            Fail("option '--max-unpacked-size' needs a size such as 512M or 16G: " +
                 Quoted(*value));
    }

    void CheckComplete() {
        if (IsCover())
            return CheckCoverArguments();
        if (Opt().Books.empty())
            Fail("no book given");
        else if (Opt().Cover && !IsCoverPictureFile(*Opt().Cover))
            Fail(
                "the cover must be a JPEG, PNG, GIF or WebP picture (.jpg, .jpeg, .png, .gif or "
                ".webp): " +
                Quoted(*Opt().Cover));
        else if (Opt().Stylesheet && !IsCssFile(*Opt().Stylesheet))
            Fail("the stylesheet must be a .css file: " + Quoted(*Opt().Stylesheet));
    }

    // cover takes one book and the file to write its cover to.
    void CheckCoverArguments() {
        std::vector<std::string>& args = Opt().Books;
        if (args.size() != 2) {
            Fail(args.empty()       ? "no book given"
                 : args.size() == 1 ? "no output file given for the cover"
                                    : "cover takes one book and one output file");
            return;
        }
        Opt().CoverOutput = args.back();
        args.pop_back();
        if (Opt().CoverOutput.empty())
            Fail("the output file for the cover must not be an empty text");
    }

    ParsedCommandLine HelpResult() const {
        ParsedCommandLine help;
        help.Options.Command = CliCommand::Help;
        return help;
    }

    CLI::App app_{"", "quirevale-cli"};
    ParsedCommandLine result_;
    CLI::Option* json_ = nullptr;
    CLI::Option* outputDir_ = nullptr;
    CLI::Option* maxUnpackedSize_ = nullptr;
    std::vector<std::pair<CLI::Option*, Field>> values_;
};

ParsedCommandLine OnlyCommand(CliCommand command) {
    ParsedCommandLine result;
    result.Options.Command = command;
    return result;
}

ParsedCommandLine UsageError(const std::string& error) {
    ParsedCommandLine result;
    result.Error = error;
    return result;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    if (args.empty())
        return UsageError("no command given");
    const std::string& first = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (first == "--help" || first == "-h")
        return OnlyCommand(CliCommand::Help);
    if (first == "--version")
        return OnlyCommand(CliCommand::Version);
    if (first == "show")
        return CommandParser(CliCommand::Show).Run(rest);
    if (first == "edit")
        return CommandParser(CliCommand::Edit).Run(rest);
    if (first == "cover")
        return CommandParser(CliCommand::Cover).Run(rest);
    if (!first.empty() && first[0] == '-')
        return UsageError("unknown option " + Quoted(first) + "; the command comes first");
    return UsageError("unknown command " + Quoted(first));
}

std::string UnreadableOptionFile(const CliOptions& options) {
    const std::pair<const char*, const std::optional<std::string>*> files[] = {
        {"--cover", &options.Cover}, {"--stylesheet", &options.Stylesheet}};
    for (const auto& [name, path] : files) {
        try {
            if (*path && path == &options.Cover)
                CoverJpeg(**path);
            else if (*path)
                ReadWholeFile(**path);
        } catch (const std::exception& e) {
            return "option " + Quoted(name) + ": " + e.what();
        }
    }
    return "";
}

std::vector<std::string> OptionNames() {
    std::vector<std::string> names{"--help", "-h", "--version"};
    for (CliCommand command : {CliCommand::Show, CliCommand::Edit, CliCommand::Cover}) {
        for (std::string& name : CommandParser(command).OptionNames())
            names.push_back(std::move(name));
    }
    return names;
}

std::string UsageText() {
    return R"(Usage: quirevale-cli show [--json] [--max-unpacked-size SIZE] BOOK.epub...
       quirevale-cli edit [--title T] [--author A] [--font-path P] [--cover IMAGE]
                          [--stylesheet FILE.css] [--output-dir DIR]
                          [--max-unpacked-size SIZE] BOOK.epub...
       quirevale-cli cover [--max-unpacked-size SIZE] BOOK.epub OUT.jpg
       quirevale-cli --help | --version

Reads and edits the metadata of EPUB books, as the Quirevale window does.

show      Prints each book's title, author, cover picture and its size in pixels (as its
          JPEG or PNG header states it), stylesheet and the font path of the stylesheet's
          url(...); reference. Cover and stylesheet are paths inside the book. On a terminal,
          control characters and direction marks are shown as escapes such as \x1b or \u202e.
  --json  Prints one JSON array with an object per book, in the order given:
          {"file", "title", "author", "cover", "coverSize", "stylesheet", "fontPath"}
          (strings; "cover" is "" when the book has none; "coverSize" is
          {"width", "height"}, or null when the size is not known). A book that cannot be
          read is an object {"file", "error"}; its message also goes to standard error.

edit      Opens each book, applies the changes given and builds the book anew into DIR under
          its own file name, replacing an older book of that name there. The books given are
          only read; an output that would be one of them is refused. Two books are edited at
          a time; what is reported of them keeps the order they were given in.
  --title T, --author A   new title and author (an empty text is written as it is)
  --font-path P           new path in the stylesheet's url(...); reference; a book whose
                          stylesheet holds no such reference fails and is not built
  --cover IMAGE           a picture that becomes the book's cover, and that its cover
                          page shows: JPEG as it is; PNG, GIF or WebP turned into a
                          JPEG of the same size (quality 90)
  --stylesheet FILE.css   replaces the book's stylesheet whole (then --font-path, when
                          given, is set in the new stylesheet)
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
the --cover or --stylesheet file cannot be read, or the --cover file is no picture that can
be read; then no book is touched).
)";
}

std::string UsageErrorText(const std::string& error) {
    return "quirevale-cli: " + error +
           "\nUsage: quirevale-cli [show|edit|cover] [OPTIONS] BOOK.epub...\n"
           "Try 'quirevale-cli --help' for more.\n";
}

}  // namespace qv::cli
