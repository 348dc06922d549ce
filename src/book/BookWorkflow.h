// The operations behind the user's actions on a book, one per action, shared by the window and
// the command line. Each throws qv::Error with the message the user reads.
#pragma once

#include <string>

#include "book/BookInfo.h"
#include "book/EpubArchive.h"
#include "platform/Progress.h"

namespace qv {

// Where one open book lives. Folder paths end with "/".
struct BookFiles {
    std::string WorkDir;  // the unpacked archive
    std::string OpfPath;  // its package document
    std::string CssPath;  // its stylesheet holding the font; "" when the book has none
};

// The work folder for the archive file name `caption` under tmpDir (ending with "/"):
// tmpDir + the caption without its last extension + "/". Throws Error when that book name is
// empty, ".", "..", or holds a "/", so a work folder is always a direct child of tmpDir.
std::string WorkDirForCaption(const std::string& tmpDir, const std::string& caption);

// Reads the metadata load of a book whose documents are known: title, creator and cover path from
// the package document, font path from the stylesheet (none when files.CssPath is ""), and the
// stylesheet's path. Throws when either document cannot be read.
BookInfo ReadBook(const BookFiles& files);

// The result of a complete opening.
struct OpenedBook {
    BookFiles Files;
    BookInfo Book;
    std::string Warning;  // names the entries left out while unpacking; "" when none
};

// Opens a book: unpacks archivePath into a new folder beside workDir, finds its package
// document (the first rootfile of META-INF/container.xml that exists, else the first ".opf" that
// SearchFiles lists; a book without one cannot be opened) and its stylesheet (the first with a
// font reference in an @font-face rule, else the first with one anywhere, else the first; a book
// may have none), and reads title, creator, cover path, font path and stylesheet path there; only
// then does that folder take workDir's place, and an older work folder is removed. Returns only
// when every step succeeded, with paths inside workDir; otherwise throws, workDir is left exactly
// as it was and the new folder is removed. An archive declaring more than maxUnpackedSize bytes in
// all is refused before anything is written.
OpenedBook OpenBook(const std::string& archivePath, const std::string& workDir,
                    const ProgressFn& progress = {},
                    std::uint64_t maxUnpackedSize = kDefaultMaxUnpackedSize);

// What the user typed into the three editable boxes.
struct BookEdits {
    std::string Title;
    std::string Author;
    std::string FontPath;
};

// Writes each of title, author and font path that differs exactly from book into the package
// document or stylesheet, in that order, and sets that field of book after its write succeeded.
// Stops at the first failed write (throws); fields written before it stay written and set. A
// font path for a book without a stylesheet is refused with a message naming the book.
void WriteBookEdits(const BookFiles& files, BookInfo& book, const BookEdits& edits);

// Makes the picture at imagePath the cover: copies it to "images/cover.jpg" beside the package
// document (the file the new manifest item names), marks it as the cover in the package
// document, and sets book's cover path to it.
void ReplaceCover(const BookFiles& files, BookInfo& book, const std::string& imagePath);

// Replaces the book's stylesheet (files.CssPath) whole by a copy of the file at cssPath.
// Nothing else changes; the new stylesheet is not read. A book without a stylesheet gets none:
// that is refused with a message naming the book and the file.
void ReplaceStylesheet(const BookFiles& files, const std::string& cssPath);

// Builds the book: packs files.WorkDir into outputDir + name (a valid EPUB container) and returns
// that path. An older book of that name is replaced only once the new one is complete. Throws
// Error when name is empty, ".", "..", or holds a "/".
std::string PackBook(const BookFiles& files, const std::string& outputDir, const std::string& name,
                     const ProgressFn& progress = {});

}  // namespace qv
