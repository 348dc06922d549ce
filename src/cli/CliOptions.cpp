#include "cli/CliOptions.h"

#include <array>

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

constexpr std::array<ValueOption, 5> kEditFields{{
    {"--title", &CliOptions::Title},
    {"--author", &CliOptions::Author},
    {"--font-path", &CliOptions::FontPath},
    {"--cover", &CliOptions::Cover},
    {"--stylesheet", &CliOptions::Stylesheet},
}};

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// Reads the arguments after the command word.
class CommandParser {
  public:
    CommandParser(CliCommand command, const std::vector<std::string>& args) : args_(args) {
        result_.Options.Command = command;
    }

    ParsedCommandLine Run() {
        bool optionsEnded = false;
        for (next_ = 1; next_ < args_.size() && result_.Ok() && !help_;) {
            const std::string& arg = args_[next_++];
            if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-')
                result_.Options.Books.push_back(arg);
            else if (arg == "--")
                optionsEnded = true;
            else
                Option(arg);
        }
        if (help_)
            return HelpResult();
        if (result_.Ok())
            CheckComplete();
        return result_;
    }

  private:
    CliOptions& Opt() { return result_.Options; }
    bool IsEdit() const { return result_.Options.Command == CliCommand::Edit; }
    void Fail(const std::string& error) { result_.Error = error; }

    void Option(const std::string& arg) {
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::optional<std::string> inlineValue =
            eq == std::string::npos ? std::nullopt : std::optional(arg.substr(eq + 1));
        if (name == "--help" || name == "-h")
            Flag(name, inlineValue, help_);
        else if (name == "--json" && !IsEdit())
            Flag(name, inlineValue, Opt().Json);
        else if (name == "--output-dir" && IsEdit())
            OutputDir(name, inlineValue);
        else if (name == "--max-unpacked-size")
            MaxUnpackedSize(name, inlineValue);
        else if (const ValueOption* field = EditField(name))
            Value(name, inlineValue, Opt().*(field->Target));
        else
            Fail("unknown option " + Quoted(name) + " for '" + (IsEdit() ? "edit" : "show") + "'");
    }

    const ValueOption* EditField(const std::string& name) const {
        if (!IsEdit())
            return nullptr;
        for (const auto& field : kEditFields) {
            if (name == field.Name)
                return &field;
        }
        return nullptr;
    }

    void Flag(const std::string& name, const std::optional<std::string>& inlineValue, bool& flag) {
        if (inlineValue)
            Fail("option " + Quoted(name) + " takes no value");
        else
            flag = true;
    }

    // The option's value: after "=", or else the next argument whatever it looks like.
    std::optional<std::string> TakeValue(const std::string& name,
                                         const std::optional<std::string>& inlineValue) {
        if (inlineValue)
            return inlineValue;
        if (next_ < args_.size())
            return args_[next_++];
        Fail("option " + Quoted(name) + " needs a value");
        return std::nullopt;
    }

    void Value(const std::string& name, const std::optional<std::string>& inlineValue,
               std::optional<std::string>& target) {
        if (target) {
            Fail("option " + Quoted(name) + " given twice");
            return;
        }
        target = TakeValue(name, inlineValue);
    }

    void OutputDir(const std::string& name, const std::optional<std::string>& inlineValue) {
        if (outputDirGiven_) {
            Fail("option " + Quoted(name) + " given twice");
            return;
        }
        outputDirGiven_ = true;
        auto value = TakeValue(name, inlineValue);
        if (!value)
            return;
        if (value->empty())
            Fail("option " + Quoted(name) + " needs a folder, not an empty text");
        else
            Opt().OutputDir = value->back() == '/' ? *value : *value + "/";
    }

    void MaxUnpackedSize(const std::string& name, const std::optional<std::string>& inline_) {
        const auto value = TakeValue(name, inline_);
        const auto size = value ? ParseSizeText(*value) : std::nullopt;
        if (size)
            Opt().MaxUnpackedSize = *size;
        else if (value)
            Fail("option " + Quoted(name) + " needs a size such as 512M or 16G: " + Quoted(*value));
    }

    void CheckComplete() {
        if (Opt().Books.empty())
            Fail("no book given");
        else if (Opt().Cover && !IsJpegFile(*Opt().Cover))
            Fail("the cover must be a JPEG picture (.jpg or .jpeg): " + Quoted(*Opt().Cover));
        else if (Opt().Stylesheet && !IsCssFile(*Opt().Stylesheet))
            Fail("the stylesheet must be a .css file: " + Quoted(*Opt().Stylesheet));
    }

    ParsedCommandLine HelpResult() const {
        ParsedCommandLine help;
        help.Options.Command = CliCommand::Help;
        return help;
    }

    const std::vector<std::string>& args_;
    std::size_t next_ = 1;
    ParsedCommandLine result_;
    bool help_ = false;
    bool outputDirGiven_ = false;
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
    if (first == "--help" || first == "-h")
        return OnlyCommand(CliCommand::Help);
    if (first == "--version")
        return OnlyCommand(CliCommand::Version);
    if (first == "show")
        return CommandParser(CliCommand::Show, args).Run();
    if (first == "edit")
        return CommandParser(CliCommand::Edit, args).Run();
    if (!first.empty() && first[0] == '-')
        return UsageError("unknown option " + Quoted(first) + "; the command comes first");
    return UsageError("unknown command " + Quoted(first));
}

std::string UsageText() {
    return R"(Usage: quirevale-cli show [--json] [--max-unpacked-size SIZE] BOOK.epub...
       quirevale-cli edit [--title T] [--author A] [--font-path P] [--cover IMAGE.jpg]
                          [--stylesheet FILE.css] [--output-dir DIR]
                          [--max-unpacked-size SIZE] BOOK.epub...
       quirevale-cli --help | --version

Reads and edits the metadata of EPUB books, as the Quirevale window does.

show      Prints each book's title, author, cover picture, stylesheet and the font path of
          the stylesheet's url(...); reference. Cover and stylesheet are paths inside the book.
  --json  Prints one JSON array with an object per book, in the order given:
          {"file", "title", "author", "cover", "stylesheet", "fontPath"} (strings; "cover"
          is "" when the book has none). A book that cannot be read is an object
          {"file", "error"}; its message also goes to standard error.

edit      Opens each book, applies the changes given and builds the book anew into DIR under
          its own file name, replacing an older book of that name there. The books given are
          only read; an output that would be one of them is refused.
  --title T, --author A   new title and author (an empty text is written as it is)
  --font-path P           new path in the stylesheet's url(...); reference; a book whose
                          stylesheet holds no such reference fails and is not built
  --cover IMAGE.jpg       a JPEG picture that becomes the book's cover
  --stylesheet FILE.css   replaces the book's stylesheet whole (then --font-path, when
                          given, is set in the new stylesheet)
  --output-dir DIR        where the built books go (default ./output/, created if missing)
  Fields not given keep the book's values. Options also take the form --option=value.

show and edit:
  --max-unpacked-size SIZE  a book whose entries declare more than SIZE bytes in all is
                          refused before it is unpacked (a number, optionally followed by
                          K, M, G or T; default 16G)

Each book is unpacked into a private temporary folder that is removed afterwards. A book that
fails does not stop the others: its message goes to standard error as "BOOK: message".
A progress line goes to standard error when it is a terminal and there is more than one book.

Exit status: 0 when every book succeeded, 1 when any failed, 2 for a usage error.
)";
}

}  // namespace qv::cli
