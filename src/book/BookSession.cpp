#include "book/BookSession.h"

#include <sys/stat.h>

#include <utility>

#include "book/Stylesheet.h"
#include "platform/Errors.h"

namespace qv {

namespace {

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp::Of(st);
}

}  // namespace

void BookSession::Open(const std::string& archivePath, const std::string& workDir,
                       const ProgressFn& progress, std::uint64_t maxUnpackedSize,
                       FolderLock* workLock, ParentFolder parent, UnpackScope scope) {
    OpenedBook opened =
        OpenBook(archivePath, workDir, progress, maxUnpackedSize, workLock, parent, scope);
    files_ = std::move(opened.Files);
    package_ = std::move(opened.Package);
    packageStamp_ = StampOf(files_.OpfPath);
    book_ = std::move(opened.Book);
    warning_ = std::move(opened.Warning);
    open_ = true;
    unbuilt_ = false;
}

void BookSession::ShowUnopened(const BookFiles& files) {
    ForgetPackage();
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
    ForgetPackage();
    for (const auto& [field, value] : fields) {
        const std::string problem = FieldValueProblem(field, value);
        if (!problem.empty())
            throw Error(problem);
    }
    // A font path reaches the pages: they are rewritten where they lack the stylesheet.
    if (edits.FontPath != book_.GetFontPath())
        UnpackPagesLeftInArchive(files_);
    const BookInfo before = book_;
    try {
        WriteBookEdits(files_, book_, edits, fields);
    } catch (...) {
        unbuilt_ = unbuilt_ || book_ != before;
        throw;
    }
    unbuilt_ = unbuilt_ || book_ != before;
}

void BookSession::ReplaceStylesheet(const std::string& cssPath) {
    RequireOpen();
    ForgetPackage();
    UnpackPagesLeftInArchive(files_);
    qv::ReplaceStylesheet(files_, cssPath);
    unbuilt_ = true;
    book_.SetFontPath(Stylesheet(files_.CssPath).GetFontPath());
}

void BookSession::SetCover(std::string_view jpeg) {
    RequireOpen();
    ForgetPackage();
    UnpackPagesLeftInArchive(files_);  // the cover's own page shows the picture
    try {
        SetCoverPicture(files_, book_, jpeg);
    } catch (...) {
        // The picture may be in place though the package document could not be marked.
        unbuilt_ = true;
        throw;
    }
    unbuilt_ = true;
}

std::vector<BookFont> BookSession::Fonts() const {
    RequireOpen();
    // The user may have changed the work folder's package document meanwhile (the window's
    // folder is theirs to edit, and a book set aside comes back): the kept parse serves only
    // while the file is the one it was read from.
    const bool kept = package_ && packageStamp_ && StampOf(files_.OpfPath) == packageStamp_;
    return ListBookFonts(files_, kept ? package_.get() : nullptr);
}

EmbeddedFont BookSession::EmbedFont(const LoadedFont& font, bool whole) {
    RequireOpen();
    ForgetPackage();
    UnpackPagesLeftInArchive(files_);  // their text is what the font is cut to
    try {
        EmbeddedFont embedded = qv::EmbedFont(files_, book_, font, whole);
        unbuilt_ = true;
        return embedded;
    } catch (...) {
        // The font may be in place though the stylesheet could not take it.
        unbuilt_ = true;
        throw;
    }
}

std::vector<FontCut> BookSession::SubsetFonts() {
    RequireOpen();
    ForgetPackage();
    UnpackPagesLeftInArchive(files_);
    std::vector<FontCut> cuts = CutFontsToText(files_);
    for (const FontCut& cut : cuts)
        unbuilt_ = unbuilt_ || cut.After != cut.Before;
    return cuts;
}

std::string BookSession::Build(const std::string& outputDir, const std::string& name,
                               const ProgressFn& progress) {
    RequireOpen();
    std::string built = PackBook(files_, outputDir, name, progress);
    unbuilt_ = false;
    return built;
}

}  // namespace qv
