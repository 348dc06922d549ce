#include "cli/Commands.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "book/BookSession.h"
#include "book/Stylesheet.h"
#include "cli/CoverPicture.h"
#include "cli/Interrupt.h"
#include "cli/JsonOutput.h"
#include "cli/MetadataTable.h"
#include "cli/OutputGuard.h"
#include "cli/Report.h"
#include "cli/TempWorkFolder.h"
#include "cli/TerminalText.h"
#include "platform/Errors.h"
#include "platform/Stop.h"
#include "platform/Threads.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FileTypes.h"
#include "platform/image/ImageSize.h"

namespace qv::cli {

namespace {

// Runs work for each book in turn; a failing book is reported and the next one goes on. Once
// standard output cannot be written (a reader that went away while SIGPIPE is ignored) no
// further book is taken: main reports that. Returns kExitOk when no book failed.
int ForEachBook(
    const CliOptions& options, Console& console,
    const std::function<void(const std::string& book, ProgressLine& progress)>& work,
    const std::function<void(const std::string& book, const std::string& error)>& failed = {}) {
    ProgressLine progress(console.Err, console.ErrIsTerminal, options.Books.size());
    int status = kExitOk;
    for (std::size_t i = 0; i < options.Books.size() && console.Out; ++i) {
        const std::string& book = options.Books[i];
        progress.Show(i + 1, BookFileName(book));
        std::string error;
        try {
            ThrowIfStopRequested();
            // A book whose work is done counts as done, even when a stop arrived meanwhile.
            work(book, progress);
            continue;
        } catch (const Stopped&) {
            throw;
        } catch (const std::exception& e) {
            error = e.what();
        }
        status = kExitFailed;
        ReportFailure(console.Err, progress, book, error);
        if (failed)
            failed(book, MessageAsShown(error));
    }
    return status;
}

// Opens a book into its own temporary work folder (the book's folder in it named as the window
// names it) and runs work on it; the folder goes when this returns. A failure's message names
// the book's files as entries of the book, never by the work folder, which the user never sees.
void WithOpenedBook(const std::string& archive, std::uint64_t maxUnpackedSize,
                    const std::function<void(BookSession& book)>& work) {
    TempWorkFolder temp;
    std::string bookDir;
    try {
        bookDir = WorkDirForCaption(temp.Root(), BookFileName(archive));
        BookSession book;
        // Nobody sees this folder: what no step reads stays in the book until building copies it.
        book.Open(archive, bookDir, {}, maxUnpackedSize, nullptr, ParentFolder::MustExist,
                  UnpackScope::LeaveUnreadInArchive);
        ThrowIfStopRequested();
        work(book);
    } catch (const Stopped&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(MessageInsideBook(e.what(), temp.Root(), bookDir));
    }
}

// The cover's pixel size as its header states it; nullopt when the book has no cover, or its
// picture is missing or is neither JPEG nor PNG.
std::optional<ImageSize> CoverSize(const BookInfo& book) {
    if (book.GetCoverPath().empty())
        return std::nullopt;
    try {
        return ReadImageSize(book.GetCoverPath());
    } catch (const Error&) {
        return std::nullopt;  // "Cover:" names the file; that it cannot be read shows as no size
    }
}

std::string SizeText(const std::optional<ImageSize>& size) {
    if (!size)
        return "";
    return std::to_string(size->Width) + " x " + std::to_string(size->Height);
}

JsonValue SizeJson(const std::optional<ImageSize>& size) {
    if (!size)
        return nullptr;
    return JsonValue{{"width", size->Width}, {"height", size->Height}};
}

std::string ScramblingText(const BookFont& font) {
    if (font.Locked)
        return "encrypted, cannot be read";
    if (!font.Method)
        return "not scrambled";
    return *font.Method == ScrambleMethod::Idpf ? "scrambled (IDPF)" : "scrambled (Adobe)";
}

JsonValue FontsJson(const std::vector<BookFont>& fonts) {
    JsonValue list = JsonValue::array();
    for (const BookFont& font : fonts)
        list.push_back(JsonValue{{"file", font.Entry},
                                 {"family", font.Family},
                                 {"size", font.Size},
                                 {"scrambled", font.Method.has_value()}});
    return list;
}

JsonValue ShowJson(const std::string& book, const BookSession& opened) {
    const std::string& root = opened.Files().WorkDir;
    const BookInfo& info = opened.Book();
    JsonValue object;
    object["file"] = book;
    object["title"] = info.GetTitle();
    object["author"] = info.GetAuthor();
    object["cover"] = RelativeToRoot(info.GetCoverPath(), root);
    object["coverSize"] = SizeJson(CoverSize(info));
    object["stylesheet"] = RelativeToRoot(info.GetCssPath(), root);
    object["fontPath"] = info.GetFontPath();
    object["fontSources"] = SplitFontSources(info.GetFontPath());
    // Every other field a reader shows, "" when the book lacks it.
    for (const BookFieldName& name : kBookFields) {
        if (name.Field != BookField::Title)
            object[name.JsonKey] = info.GetField(name.Field);
    }
    object["fonts"] = FontsJson(opened.Fonts());
    return object;
}

// What show prints of a book; on a terminal (onTerminal) a book's text cannot move the cursor,
// change colours or turn the direction of the lines.
void ShowText(std::ostream& out, const std::string& book, const BookSession& opened,
              bool onTerminal) {
    const std::string& root = opened.Files().WorkDir;
    const BookInfo& info = opened.Book();
    auto shown = [onTerminal](const std::string& text) {
        return onTerminal ? TerminalText(text) : text;
    };
    // Every label, the longest ("Series index:") included, is followed by at least one blank,
    // so that the values stand in one column.
    constexpr std::size_t kValueColumn = 14;
    auto line = [&](const std::string& label, const std::string& value) {
        const std::size_t blanks =
            label.size() + 2 < kValueColumn ? kValueColumn - label.size() - 1 : 1;
        out << "  " << label << ":" << std::string(blanks, ' ') << value << "\n";
    };
    out << shown(book) << "\n";
    line("Title", shown(info.GetTitle()));
    line("Author", shown(info.GetAuthor()));
    line("Cover", shown(RelativeToRoot(info.GetCoverPath(), root)));
    line("Cover size", SizeText(CoverSize(info)));
    line("Stylesheet", shown(RelativeToRoot(info.GetCssPath(), root)));
    line("Font path", shown(info.GetFontPath()));
    // Every other field a reader shows, those the book lacks included.
    for (const BookFieldName& name : kBookFields) {
        if (name.Field != BookField::Title && name.Field != BookField::Authors)
            line(name.Label, shown(info.GetField(name.Field)));
    }
    // The fonts the book carries, one line each.
    const std::vector<BookFont> fonts = opened.Fonts();
    std::uint64_t total = 0;
    for (const BookFont& font : fonts)
        total += font.Size;
    line("Fonts", std::to_string(fonts.size()) +
                      (fonts.empty() ? "" : " (" + std::to_string(total) + " bytes)"));
    for (const BookFont& font : fonts)
        out << "    " << shown(font.Entry) << ": "
            << (font.Family.empty() ? std::string("family unknown") : shown(font.Family)) << ", "
            << font.Size << " bytes, " << ScramblingText(font) << "\n";
}

BookEdits EditsFor(const CliOptions& options, const BookInfo& book) {
    const auto authors = options.Fields.find(BookField::Authors);
    return BookEdits{options.Title.value_or(book.GetTitle()),
                     options.Author.value_or(authors == options.Fields.end() ? book.GetAuthor()
                                                                             : authors->second),
                     options.FontPath.value_or(book.GetFontPath())};
}

// The fields given beside title and authors; the identifiers given are merged into the book's.
BookFieldValues FieldsFor(const CliOptions& options, const BookInfo& book) {
    BookFieldValues fields = options.Fields;
    fields.erase(BookField::Authors);
    if (!options.Identifiers.empty())
        fields[BookField::Identifiers] =
            MergeIdentifiers(book.GetField(BookField::Identifiers), options.Identifiers);
    return fields;
}

// The title, authors and font path for a book a table gives fields to: the cells given, the
// font path of the command line, and the book's values for the rest.
BookEdits TableEditsFor(const BookFieldValues& fields, const CliOptions& options,
                        const BookInfo& book) {
    const auto cell = [&](BookField field) {
        const auto it = fields.find(field);
        return it == fields.end() ? book.GetField(field) : it->second;
    };
    return BookEdits{cell(BookField::Title), cell(BookField::Authors),
                     options.FontPath.value_or(book.GetFontPath())};
}

// The fields of a table's row beside title and authors, each set as given, identifiers whole.
BookFieldValues TableFieldsFor(BookFieldValues fields) {
    fields.erase(BookField::Title);
    fields.erase(BookField::Authors);
    return fields;
}

// Opens the book, applies every change asked for (coverJpeg: the --cover picture as the JPEG
// the book gets) and builds it into the output folder. Warnings go to err, to be shown later on
// standard error (errIsTerminal: a terminal).
// tableFields, when not null, are the book's fields from the --metadata table.
void EditOneBook(const std::string& archive, const CliOptions& options,
                 const BookFieldValues* tableFields, const std::optional<std::string>& coverJpeg,
                 const std::optional<LoadedFont>& font, std::ostream& out, std::ostream& err,
                 bool errIsTerminal) {
    WithOpenedBook(archive, options.MaxUnpackedSize, [&](BookSession& book) {
        ProgressLine noProgress(err, errIsTerminal, 0);
        ReportWarning(err, noProgress, archive, book.Warning());
        // A new stylesheet first: a font path given too is written into it.
        if (options.Stylesheet)
            book.ReplaceStylesheet(*options.Stylesheet);
        if (tableFields)
            book.ApplyEdits(TableEditsFor(*tableFields, options, book.Book()),
                            TableFieldsFor(*tableFields));
        else
            book.ApplyEdits(EditsFor(options, book.Book()), FieldsFor(options, book.Book()));
        // The book's own fonts before a new one, which is cut (or kept whole) as asked already.
        if (options.SubsetFonts) {
            for (const FontCut& cut : book.SubsetFonts()) {
                out << archive << ": " << cut.Entry << ": " << cut.Before << " -> " << cut.After
                    << " bytes";
                if (!cut.Problem.empty())
                    out << " (left as it is: " << cut.Problem << ")";
                out << "\n";
            }
        }
        if (font) {
            const EmbeddedFont embedded = book.EmbedFont(*font, options.NoSubset);
            if (!embedded.Note.empty())
                ReportWarning(err, noProgress, archive,
                              embedded.Note + "; the whole font was embedded");
            out << archive << ": embedded " << embedded.Entry << " (\"" << embedded.Family << "\", "
                << embedded.Size << " bytes) for the body, in " << embedded.Stylesheet << "\n";
        }
        if (coverJpeg)
            book.SetCover(*coverJpeg);
        ThrowIfStopRequested();
        book.Build(options.OutputDir, BookFileName(archive));
    });
}

}  // namespace

std::string RelativeToRoot(const std::string& path, const std::string& root) {
    if (path.empty())
        return "";
    namespace fs = std::filesystem;
    const fs::path relative =
        fs::path(path).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
    return relative.empty() ? path : relative.string();
}

int RunShow(const CliOptions& options, Console& console) {
    if (options.Csv) {
        console.Out << CsvLine(MetadataHeader());
        return ForEachBook(
            options, console,
            [&](const std::string& book, ProgressLine& progress) {
                WithOpenedBook(book, options.MaxUnpackedSize, [&](BookSession& opened) {
                    ReportWarning(console.Err, progress, book, opened.Warning());
                    progress.Clear();
                    console.Out << CsvLine(MetadataRow(book, &opened.Book())) << std::flush;
                });
            },
            [&](const std::string& book, const std::string&) {
                console.Out << CsvLine(MetadataRow(book, nullptr)) << std::flush;
            });
    }
    if (!options.Json) {
        return ForEachBook(options, console, [&](const std::string& book, ProgressLine& progress) {
            WithOpenedBook(book, options.MaxUnpackedSize, [&](BookSession& opened) {
                ReportWarning(console.Err, progress, book, opened.Warning());
                progress.Clear();
                ShowText(console.Out, book, opened, console.OutIsTerminal);
                console.Out.flush();
            });
        });
    }
    JsonArrayWriter json(console.Out);
    const int status = ForEachBook(
        options, console,
        [&](const std::string& book, ProgressLine& progress) {
            WithOpenedBook(book, options.MaxUnpackedSize, [&](BookSession& opened) {
                ReportWarning(console.Err, progress, book, opened.Warning());
                progress.Clear();
                json.Add(ShowJson(book, opened));
            });
        },
        [&](const std::string& book, const std::string& error) {
            json.Add(JsonValue{{"file", book}, {"error", error}});
        });
    json.Close();
    return status;
}

// Edits the books two at a time, each also spreading its own packing over the cores. What a
// book has to say is held back until the books before it are done, so standard error reads as if
// the books went one after another; likewise a book whose output name an earlier book has too
// waits for that one, so which of them is refused never depends on timing. A stop takes no
// further book, and what is said ends before the first book it stopped.
int RunEdit(const CliOptions& options, Console& console) {
    constexpr unsigned kBooksAtOnce = 2;
    const std::vector<std::string>& books = options.Books;
    const std::size_t count = books.size();
    OutputGuard guard(books);
    // Converted once for every book; an unreadable picture was refused before any book.
    const std::optional<std::string> coverJpeg =
        options.Cover ? std::optional(CoverJpeg(*options.Cover)) : std::nullopt;

    // For each book, the last book before it with the same output name.
    std::vector<std::optional<std::size_t>> sameOutputBefore(count);
    std::map<std::string, std::size_t> lastWithOutput;
    for (std::size_t i = 0; i < count; ++i) {
        auto [it, first] = lastWithOutput.try_emplace(BookFileName(books[i]), i);
        if (!first)
            sameOutputBefore[i] = std::exchange(it->second, i);
    }

    // Read once for every book; a font that cannot be used was refused before any book.
    const std::optional<LoadedFont> font =
        options.EmbedFont ? std::optional(LoadFontSource(ParseFontSource(*options.EmbedFont)))
                          : std::nullopt;

    struct Outcome {
        std::ostringstream out;  // what was done, held back
        std::ostringstream err;  // warnings, held back
        std::string error;       // why the book failed; "" when it did not
        bool done = false;
        bool stopped = false;
    };
    std::vector<Outcome> outcomes(count);
    std::mutex mutex;  // guards outcomes, guard and what is written to console.Err
    std::condition_variable changed;
    ProgressLine progress(console.Err, console.ErrIsTerminal, count);
    std::size_t told = 0;  // the books, from the first, whose outcome has been told
    std::size_t built = 0;
    int status = kExitOk;

    // Tells the outcome of each book done whose books before it have been told; called with the
    // mutex held, by whichever thread ends a book.
    auto tellDone = [&] {
        for (; told < count && outcomes[told].done && !outcomes[told].stopped; ++told) {
            const Outcome& outcome = outcomes[told];
            if (const std::string held = outcome.err.str(); !held.empty()) {
                progress.Clear();
                console.Err << held << std::flush;
            }
            // What a failed book did never reached a built book.
            if (const std::string held = outcome.out.str();
                outcome.error.empty() && !held.empty()) {
                progress.Clear();
                console.Out << held << std::flush;
            }
            if (outcome.error.empty()) {
                ++built;
            } else {
                status = kExitFailed;
                ReportFailure(console.Err, progress, books[told], outcome.error);
            }
            if (told + 1 < count)
                progress.Show(told + 2, BookFileName(books[told + 1]));
        }
    };

    auto editBook = [&](std::size_t i) {
        Outcome& outcome = outcomes[i];
        const std::string output = options.OutputDir + BookFileName(books[i]);
        try {
            if (const std::optional<std::size_t> before = sameOutputBefore[i]) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return outcomes[*before].done; });
            }
            ThrowIfStopRequested();
            std::string refusal;
            {
                std::lock_guard lock(mutex);
                refusal = guard.Refusal(output);
            }
            if (!refusal.empty())
                throw Error(refusal);
            const BookFieldValues* tableFields =
                i < options.TableFields.size() ? &options.TableFields[i] : nullptr;
            EditOneBook(books[i], options, tableFields, coverJpeg, font, outcome.out, outcome.err,
                        console.ErrIsTerminal);
            std::lock_guard lock(mutex);
            guard.Built(output);
        } catch (const Stopped&) {
            outcome.stopped = true;
        } catch (const std::exception& e) {
            outcome.error = e.what();
            if (outcome.error.empty())
                outcome.error = "failed";
        }
        {
            std::lock_guard lock(mutex);
            outcome.done = true;
            tellDone();
        }
        changed.notify_all();
        if (outcome.stopped)
            throw Stopped();  // no further book is taken
    };

    if (count > 0)
        progress.Show(1, BookFileName(books[0]));
    try {
        ParallelFor(count, kBooksAtOnce, editBook);
    } catch (const Stopped&) {
        progress.Clear();
        throw;
    }
    progress.Clear();
    // Someone watching a terminal sees at the end what the run came to; a script has the status.
    if (console.ErrIsTerminal)
        console.Err << EditSummary(built, count - built, options.OutputDir) << "\n";
    return status;
}

int RunCover(const CliOptions& options, Console& console) {
    return ForEachBook(options, console, [&](const std::string& book, ProgressLine& progress) {
        std::error_code ec;
        if (std::filesystem::equivalent(book, options.CoverOutput, ec))
            throw Error("The cover cannot be written over the book itself (\"" +
                        options.CoverOutput + "\")");
        WithOpenedBook(book, options.MaxUnpackedSize, [&](BookSession& opened) {
            ReportWarning(console.Err, progress, book, opened.Warning());
            const std::string cover = opened.Book().GetCoverPath();
            if (cover.empty())
                throw Error("The book has no cover picture");
            std::string picture = ReadWholeFile(cover);
            if (IsJpegFile(options.CoverOutput))
                picture = CoverJpegOf(std::move(picture), cover);
            WriteFileAtomic(options.CoverOutput, picture);
        });
    });
}

}  // namespace qv::cli
