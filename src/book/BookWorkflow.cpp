#include "book/BookWorkflow.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "book/Stylesheet.h"
#include "book/PackageDocument.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/Folders.h"
#include "book/EpubArchive.h"

namespace qv {

namespace {

// A name that may stand as one entry of a folder: not empty, not "." or "..", no separator.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first path of a search result; the same message as an empty list's index error.
const std::string& FirstOf(const std::vector<std::string>& found) {
    if (found.empty())
        throw Error("List index out of bounds (0)");
    return found.front();
}

// Copies source over target, all or nothing.
void CopyFileOver(const std::string& source, const std::string& target) {
    WriteFileAtomic(target, ReadWholeFile(source));
}

}  // namespace

std::string WorkDirForCaption(const std::string& tmpDir, const std::string& caption) {
    auto dot = caption.find_last_of('.');
    std::string name = dot == std::string::npos ? caption : caption.substr(0, dot);
    if (!IsPlainName(name))
        throw Error("Cannot open \"" + caption + "\": the book name \"" + name +
                    "\" cannot be a work folder (it must not be empty, \".\" or \"..\", nor hold "
                    "\"/\")");
    return tmpDir + name + "/";
}

BookInfo ReadBook(const BookFiles& files) {
    BookInfo book;
    {
        PackageDocument opf(files.OpfPath);
        book.SetTitle(opf.GetTitle());
        book.SetAuthor(opf.GetCreator());
        book.SetCoverPath(opf.GetCoverPath());
    }
    book.SetFontPath(Stylesheet(files.CssPath).GetFontPath());
    book.SetCssPath(files.CssPath);
    return book;
}

OpenedBook OpenBook(const std::string& archivePath, const std::string& workDir,
                    const ProgressFn& progress, std::uint64_t maxUnpackedSize) {
    if (IsFolder(workDir))
        DeleteFolder(workDir);
    const UnpackResult unpacked = UnzipToFolder(archivePath, workDir, progress, maxUnpackedSize);

    OpenedBook opened;
    opened.Warning = unpacked.warning;
    opened.Files.WorkDir = workDir;
    opened.Files.OpfPath = FirstOf(SearchFiles(workDir, ".opf"));
    opened.Files.CssPath = FirstOf(SearchFiles(workDir, ".css"));
    opened.Book = ReadBook(opened.Files);
    return opened;
}

void WriteBookEdits(const BookFiles& files, BookInfo& book, const BookEdits& edits) {
    if (edits.Title != book.GetTitle()) {
        PackageDocument(files.OpfPath).SetTitle(edits.Title);
        book.SetTitle(edits.Title);
    }
    if (edits.Author != book.GetAuthor()) {
        PackageDocument(files.OpfPath).SetCreator(edits.Author);
        book.SetAuthor(edits.Author);
    }
    if (edits.FontPath != book.GetFontPath()) {
        Stylesheet(files.CssPath).SetFontPath(edits.FontPath);
        book.SetFontPath(edits.FontPath);
    }
}

void ReplaceCover(const BookFiles& files, BookInfo& book, const std::string& imagePath) {
    // The new manifest item's href is "images/cover.jpg", relative to the package document.
    const std::string imagesDir = FolderOf(files.OpfPath) + "images";
    const std::string target = imagesDir + "/cover.jpg";
    std::error_code ec;
    std::filesystem::create_directories(imagesDir, ec);
    if (ec)
        throw Error(FileCreateErrorText(target, ec.value()));
    CopyFileOver(imagePath, target);

    PackageDocument(files.OpfPath).SetCover();
    book.SetCoverPath(PackageDocument(files.OpfPath).GetCoverPath());
}

void ReplaceStylesheet(const BookFiles& files, const std::string& cssPath) {
    CopyFileOver(cssPath, files.CssPath);
}

std::string PackBook(const BookFiles& files, const std::string& outputDir, const std::string& name,
                     const ProgressFn& progress) {
    if (!IsPlainName(name))
        throw Error("Cannot build \"" + name +
                    "\": a book's file name must not be empty, \".\" or \"..\", nor hold \"/\"");
    // Packing a folder that is gone would give an empty book in place of a good one.
    if (!IsFolder(files.WorkDir))
        throw Error("The work folder \"" + files.WorkDir +
                    "\" no longer exists; open the book again before building it");
    std::error_code ec;
    std::filesystem::create_directories(outputDir, ec);
    const std::string archive = outputDir + name;
    if (ec)
        throw Error(FileCreateErrorText(archive, ec.value()));
    ZipFolder(archive, files.WorkDir, progress);
    return archive;
}

}  // namespace qv
