#include "book/BookSession.h"

#include <utility>

#include "book/Stylesheet.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace qv {

namespace {

// path as an entry of the book whose work folder is workDir, as the user knows the book's files.
std::string EntryOf(const std::string& path, const std::string& workDir) {
    return !workDir.empty() && path.starts_with(workDir) ? path.substr(workDir.size()) : path;
}

}  // namespace

void BookSession::Open(const std::string& archivePath, const std::string& workDir,
                       const ProgressFn& progress, std::uint64_t maxUnpackedSize,
                       FolderLock* workLock, ParentFolder parent, UnpackScope scope) {
    OpenedBook opened =
        OpenBook(archivePath, workDir, progress, maxUnpackedSize, workLock, parent, scope);
    files_ = std::move(opened.Files);
    book_ = std::move(opened.Book);
    warning_ = std::move(opened.Warning);
    open_ = true;
    unbuilt_ = false;
}

void BookSession::ShowUnopened(const BookFiles& files) {
    files_ = files;
    warning_.clear();
    open_ = false;
    unbuilt_ = false;
    book_ = ReadBook(files_);
}

void BookSession::RequireOpen() const {
    if (!open_)
        throw Error("No book is open");
}

void BookSession::ApplyEdits(const BookEdits& edits, const BookFieldValues& fields) {
    RequireOpen();
    for (const auto& [field, value] : fields) {
        const std::string problem = FieldValueProblem(field, value);
        if (!problem.empty())
            throw Error(problem);
    }
    const BookInfo before = book_;
    // The stylesheet as it was, so that a font path that does not read back can be taken back.
    // When it cannot be read here, writing the font path reports why.
    std::optional<std::string> cssBefore;
    if (edits.FontPath != before.GetFontPath() && !files_.CssPath.empty()) {
        try {
            cssBefore = ReadWholeFile(files_.CssPath);
        } catch (const Error&) {
        }
    }
    try {
        WriteBookEdits(files_, book_, edits, fields);
        if (book_.GetFontPath() != before.GetFontPath())
            CheckFontPathReadsBack(edits.FontPath, before.GetFontPath(), cssBefore);
    } catch (...) {
        unbuilt_ = unbuilt_ || book_ != before;
        throw;
    }
    unbuilt_ = unbuilt_ || book_ != before;
}

// A font path is only written over an existing url(...); reference, and what the stylesheet then
// holds is what a reader finds: a path that the reference's syntax cuts short would be built as
// another path, so it is refused rather than built.
void BookSession::CheckFontPathReadsBack(const std::string& fontPath,
                                         const std::string& formerFontPath,
                                         const std::optional<std::string>& cssBefore) {
    const std::string found = Stylesheet(files_.CssPath).GetFontPath();
    if (found == fontPath)
        return;
    bool takenBack = false;
    if (cssBefore) {
        try {
            WriteFileAtomic(files_.CssPath, *cssBefore);
            takenBack = true;
        } catch (const Error&) {
        }
    }
    // Taken back, the stylesheet is as it was; otherwise it keeps what was written, and the book
    // says what it holds.
    book_.SetFontPath(takenBack ? formerFontPath : found);
    unbuilt_ = unbuilt_ || !takenBack;
    const std::string css = EntryOf(files_.CssPath, files_.WorkDir);
    if (found.empty())
        throw Error("The stylesheet \"" + css +
                    "\" holds no url(...); font reference, so the font path cannot be set");
    throw Error("The font path \"" + fontPath + "\" reads back from the stylesheet \"" + css +
                "\" as \"" + found + "\"");
}

void BookSession::ReplaceStylesheet(const std::string& cssPath) {
    RequireOpen();
    qv::ReplaceStylesheet(files_, cssPath);
    unbuilt_ = true;
    book_.SetFontPath(Stylesheet(files_.CssPath).GetFontPath());
}

void BookSession::SetCover(std::string_view jpeg) {
    RequireOpen();
    try {
        SetCoverPicture(files_, book_, jpeg);
    } catch (...) {
        // The picture may be in place though the package document could not be marked.
        unbuilt_ = true;
        throw;
    }
    unbuilt_ = true;
}

std::string BookSession::Build(const std::string& outputDir, const std::string& name,
                               const ProgressFn& progress) {
    RequireOpen();
    std::string built = PackBook(files_, outputDir, name, progress);
    unbuilt_ = false;
    return built;
}

}  // namespace qv
