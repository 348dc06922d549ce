#include "cli/Commands.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

#include "book/BookWorkflow.h"
#include "book/Stylesheet.h"
#include "cli/Interrupt.h"
#include "cli/JsonOutput.h"
#include "cli/OutputGuard.h"
#include "cli/Report.h"
#include "cli/TempWorkFolder.h"
#include "image/CoverJpeg.h"
#include "platform/Errors.h"
#include "platform/Stop.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FileTypes.h"
#include "platform/image/ImageSize.h"

namespace qv::cli {

namespace {

// Runs work for each book in turn; a failing book is reported and the next one goes on.
// Returns kExitOk when no book failed.
int ForEachBook(
    const CliOptions& options, Console& console,
    const std::function<void(const std::string& book, ProgressLine& progress)>& work,
    const std::function<void(const std::string& book, const std::string& error)>& failed = {}) {
    ProgressLine progress(console.Err, console.ErrIsTerminal, options.Books.size());
    int status = kExitOk;
    for (std::size_t i = 0; i < options.Books.size(); ++i) {
        const std::string& book = options.Books[i];
        progress.Show(i + 1, BookFileName(book));
        std::string error;
        try {
            ThrowIfInterrupted();
            // A book whose work is done counts as done, even when a stop arrived meanwhile.
            work(book, progress);
            continue;
        } catch (const Interrupted&) {
            throw;
        } catch (const Stopped&) {
            throw Interrupted();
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

// A book opened into its own temporary work folder, named as the window names it.
struct OpenedInTemp {
    TempWorkFolder Temp;
    OpenedBook Opened;

    OpenedInTemp(const std::string& archive, std::uint64_t maxUnpackedSize)
        : Opened(OpenBook(archive, WorkDirForCaption(Temp.Root(), BookFileName(archive)), {},
                          maxUnpackedSize)) {
        ThrowIfInterrupted();
    }
};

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

JsonValue ShowJson(const std::string& book, const OpenedBook& opened) {
    const std::string& root = opened.Files.WorkDir;
    JsonValue object;
    object["file"] = book;
    object["title"] = opened.Book.GetTitle();
    object["author"] = opened.Book.GetAuthor();
    object["cover"] = RelativeToRoot(opened.Book.GetCoverPath(), root);
    object["coverSize"] = SizeJson(CoverSize(opened.Book));
    object["stylesheet"] = RelativeToRoot(opened.Book.GetCssPath(), root);
    object["fontPath"] = opened.Book.GetFontPath();
    return object;
}

void ShowText(std::ostream& out, const std::string& book, const OpenedBook& opened) {
    const std::string& root = opened.Files.WorkDir;
    out << book << "\n"
        << "  Title:       " << opened.Book.GetTitle() << "\n"
        << "  Author:      " << opened.Book.GetAuthor() << "\n"
        << "  Cover:       " << RelativeToRoot(opened.Book.GetCoverPath(), root) << "\n"
        << "  Cover size:  " << SizeText(CoverSize(opened.Book)) << "\n"
        << "  Stylesheet:  " << RelativeToRoot(opened.Book.GetCssPath(), root) << "\n"
        << "  Font path:   " << opened.Book.GetFontPath() << "\n";
}

// Puts the new stylesheet in place and takes its font path as the book's, so that a font path
// given as well is compared with, and written into, the stylesheet the book now has.
void ApplyStylesheet(OpenedBook& opened, const std::string& cssPath) {
    ReplaceStylesheet(opened.Files, cssPath);
    opened.Book.SetFontPath(Stylesheet(opened.Files.CssPath).GetFontPath());
}

// A font path is only written over an existing url(...); reference; a stylesheet without one
// would be built unchanged, so that is reported as a failure rather than passed over.
void CheckFontPathWritten(const OpenedBook& opened, const std::string& fontPath) {
    const std::string found = Stylesheet(opened.Files.CssPath).GetFontPath();
    if (found == fontPath)
        return;
    const std::string css = RelativeToRoot(opened.Files.CssPath, opened.Files.WorkDir);
    if (found.empty())
        throw Error("The stylesheet \"" + css +
                    "\" holds no url(...); font reference, so the font path cannot be set");
    throw Error("The font path \"" + fontPath + "\" reads back from the stylesheet \"" + css +
                "\" as \"" + found + "\"");
}

BookEdits EditsFor(const CliOptions& options, const BookInfo& book) {
    return BookEdits{options.Title.value_or(book.GetTitle()),
                     options.Author.value_or(book.GetAuthor()),
                     options.FontPath.value_or(book.GetFontPath())};
}

// Opens the book, applies every change asked for (coverJpeg: the --cover picture as the JPEG
// the book gets) and builds it into the output folder.
void EditOneBook(const std::string& archive, const CliOptions& options,
                 const std::optional<std::string>& coverJpeg, Console& console,
                 ProgressLine& progress) {
    OpenedInTemp book(archive, options.MaxUnpackedSize);
    OpenedBook& opened = book.Opened;
    ReportWarning(console.Err, progress, archive, opened.Warning);
    if (options.Stylesheet)
        ApplyStylesheet(opened, *options.Stylesheet);
    WriteBookEdits(opened.Files, opened.Book, EditsFor(options, opened.Book));
    if (options.FontPath)
        CheckFontPathWritten(opened, *options.FontPath);
    if (coverJpeg)
        SetCoverPicture(opened.Files, opened.Book, *coverJpeg);
    ThrowIfInterrupted();
    PackBook(opened.Files, options.OutputDir, BookFileName(archive));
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
    if (!options.Json) {
        return ForEachBook(options, console, [&](const std::string& book, ProgressLine& progress) {
            OpenedInTemp opened(book, options.MaxUnpackedSize);
            ReportWarning(console.Err, progress, book, opened.Opened.Warning);
            progress.Clear();
            ShowText(console.Out, book, opened.Opened);
            console.Out.flush();
        });
    }
    JsonArrayWriter json(console.Out);
    const int status = ForEachBook(
        options, console,
        [&](const std::string& book, ProgressLine& progress) {
            OpenedInTemp opened(book, options.MaxUnpackedSize);
            ReportWarning(console.Err, progress, book, opened.Opened.Warning);
            progress.Clear();
            json.Add(ShowJson(book, opened.Opened));
        },
        [&](const std::string& book, const std::string& error) {
            json.Add(JsonValue{{"file", book}, {"error", error}});
        });
    json.Close();
    return status;
}

int RunEdit(const CliOptions& options, Console& console) {
    OutputGuard guard(options.Books);
    // Converted once for every book; an unreadable picture was refused before any book.
    const std::optional<std::string> coverJpeg =
        options.Cover ? std::optional(CoverJpeg(*options.Cover)) : std::nullopt;
    std::size_t built = 0;
    const int status =
        ForEachBook(options, console, [&](const std::string& book, ProgressLine& progress) {
            const std::string output = options.OutputDir + BookFileName(book);
            if (std::string refusal = guard.Refusal(output); !refusal.empty())
                throw Error(refusal);
            EditOneBook(book, options, coverJpeg, console, progress);
            guard.Built(output);
            ++built;
        });
    // Someone watching a terminal sees at the end what the run came to; a script has the status.
    if (console.ErrIsTerminal)
        console.Err << EditSummary(built, options.Books.size() - built, options.OutputDir) << "\n";
    return status;
}

int RunCover(const CliOptions& options, Console& console) {
    return ForEachBook(options, console, [&](const std::string& book, ProgressLine& progress) {
        std::error_code ec;
        if (std::filesystem::equivalent(book, options.CoverOutput, ec))
            throw Error("The cover cannot be written over the book itself (\"" +
                        options.CoverOutput + "\")");
        OpenedInTemp opened(book, options.MaxUnpackedSize);
        ReportWarning(console.Err, progress, book, opened.Opened.Warning);
        const std::string cover = opened.Opened.Book.GetCoverPath();
        if (cover.empty())
            throw Error("The book has no cover picture");
        std::string picture = ReadWholeFile(cover);
        if (IsJpegFile(options.CoverOutput))
            picture = CoverJpegOf(std::move(picture), cover);
        WriteFileAtomic(options.CoverOutput, picture);
    });
}

}  // namespace qv::cli
