// The command line of quirevale-cli: what the user asked for, or why the request is not understood.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/BookFields.h"
#include "book/EpubArchive.h"

namespace qv::cli {

enum class CliCommand { Help, Version, Show, Edit, Cover };

// A well-formed request.
struct CliOptions {
    CliCommand Command = CliCommand::Help;
    bool Json = false;                 // show: one JSON document in place of text
    bool Csv = false;                  // show: one table, a row per book, in place of text
    std::optional<std::string> Title;  // edit: fields not given keep the book's values
    std::optional<std::string> Author;
    std::optional<std::string> FontPath;
    BookFieldValues Fields;                    // edit: the other fields given (--series, ...)
    std::vector<BookIdentifier> Identifiers;   // edit: --identifier and --isbn, in order
    std::optional<std::string> Cover;          // edit: a picture to become the cover
    std::optional<std::string> Stylesheet;     // edit: a stylesheet to replace the book's
    std::optional<std::string> EmbedFont;      // edit: a font file (FILE or FILE:N) to embed
    bool NoSubset = false;                     // edit: embed that font whole
    bool SubsetFonts = false;                  // edit: cut the book's fonts to its text
    std::optional<std::string> Metadata;       // edit: a table giving the books and their fields
    std::vector<BookFieldValues> TableFields;  // edit: each book's fields from that table
    std::string OutputDir = "output/";         // edit: where built books go; ends with "/"
    std::vector<std::string> Books;            // the books, in the order given (cover: one)
    std::string CoverOutput;                   // cover: the file the cover is written to
    std::uint64_t MaxUnpackedSize = kDefaultMaxUnpackedSize;  // refuse books declaring more

    bool operator==(const CliOptions&) const = default;
};

// The outcome of reading a command line: Options when Error is empty.
struct ParsedCommandLine {
    CliOptions Options;
    std::string Error;  // one line saying what is wrong, for the usage message

    bool Ok() const { return Error.empty(); }
};

// Reads the arguments that follow the program name. Options take their value as the next
// argument, whatever it looks like, or after "=" (--title=T, --title= for an empty one); "--"
// ends the options; options and books may be mixed; an option is never shortened. One call at a
// time: the reading uses getopt_long, whose state is the process's.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Why a file that an option names cannot be used: the cover, the stylesheet or the font to
// embed cannot be read, the cover is no picture that can be read, or the font is no font or
// lacks the face asked for. "" when they can (or were not given). Checked
// once, before any book is opened.
std::string UnreadableOptionFile(const CliOptions& options);

// Every option that some command line accepts, as written ("--title", "-h"); a name may come
// more than once.
std::vector<std::string> OptionNames();

// The help text printed by --help; ends with a line end.
std::string UsageText();

// What a usage error prints: the error, the usage line and where to read more; ends with a line
// end.
std::string UsageErrorText(const std::string& error);

}  // namespace qv::cli
