// The operations behind the user's actions on a book, one per action, shared by the window and
// the command line. Each throws qv::Error with the message the user reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/BookInfo.h"
#include "book/EpubArchive.h"
#include "platform/Progress.h"

namespace qv {

struct UnpackRecord;
class FolderLock;
class PackageDocument;

// Where one open book lives. Folder paths end with "/".
struct BookFiles {
    std::string WorkDir;  // the unpacked archive
    std::string OpfPath;  // its package document
    std::string CssPath;  // its stylesheet holding the font; "" when the book has none
    // What opening unpacked where, so that building copies what did not change; null when the
    // work folder was not unpacked by OpenBook.
    std::shared_ptr<const UnpackRecord> Unpacked;
    // The files the manifest names that the book did not hold when it was opened (relative to
    // WorkDir); building requires every other file the manifest names.
    std::vector<std::string> AbsentAtOpen;
};

// The work folder for the archive file name `caption` under tmpDir (ending with "/"):
// tmpDir + the caption without its last extension + "/". Throws Error when that book name is
// empty, ".", "..", or holds a "/", so a work folder is always a direct child of tmpDir.
std::string WorkDirForCaption(const std::string& tmpDir, const std::string& caption);

// Reads the metadata load of a book whose documents are known: title, creator and cover path from
// the package document (no cover path when ReadCoverPicture would refuse the picture), font path
// from the stylesheet (none when files.CssPath is ""), and the stylesheet's path. Throws when
// either document cannot be read.
BookInfo ReadBook(const BookFiles& files);
// The same with files.OpfPath read already as opf.
BookInfo ReadBook(const BookFiles& files, const PackageDocument& opf);

// The largest cover picture that is read.
inline constexpr std::uint64_t kMaxCoverBytes = 50ull << 20;

// The bytes of the cover picture at path, when that is a regular file inside the book's folder
// (files.WorkDir, or the package document's folder when that is ""), links and ".." resolved,
// of at most kMaxCoverBytes; nothing otherwise. Never reads outside that folder nor more than the
// limit. Throws Error when the file cannot be read.
std::optional<std::string> ReadCoverPicture(const BookFiles& files, const std::string& path);

// The result of a complete opening.
struct OpenedBook {
    BookFiles Files;
    BookInfo Book;
    std::string Warning;  // names the entries left out while unpacking; "" when none
    // The package document as the opening read it: valid until something rewrites the file.
    std::shared_ptr<const PackageDocument> Package;
};

// Opens a book: unpacks archivePath into a new folder beside workDir, finds its package
// document (the first rootfile of META-INF/container.xml that exists, else the first ".opf" that
// SearchFiles lists; a book without one cannot be opened) and its stylesheet (of those
// UsedStylesheets lists, the first with a font reference, else the first that a font rule can be
// added to; a book may have none), and reads title, creator, cover path, font path and stylesheet
// path there; only then does that folder take workDir's place, and an older work folder is removed.
// Returns only when every step succeeded, with paths inside workDir; otherwise throws, workDir is
// left exactly as it was and the new folder is removed. An archive declaring more than
// maxUnpackedSize bytes in all is refused before anything is written. The folder that holds workDir
// is made when it is missing, unless parent says it must exist already (a private folder that
// vanished is not made again: the opening fails).
//
// With workLock, work folders shared with other programs are locked (see FolderLock): the
// opening is refused ("The book ... is open in another window") while anyone but workLock holds
// the lock of the folder at workDir, that folder stays locked until it has been replaced, and the
// new folder is locked from its making on. On success workLock holds the new work folder; on
// failure it is left as it was.
//
// With scope LeaveUnreadInArchive, pictures, sounds, films and pages (told by their extension)
// stay in the archive, but the package document's cover picture: a work folder that holds only
// what is read or changed, for work that nobody sees the folder of (the command line). The
// spine's pages are read from the archive for their stylesheet links, and only until the
// stylesheet is chosen (see PageReading::UntilChosen), so that the opening of a long book costs
// what its first pages do; a page further on that cannot be read then does not fail the opening,
// and is copied as it is, like a picture. UnpackPagesLeftInArchive unpacks them all for edits
// that read or rewrite pages. Building copies what stayed in the archive from there, and gives
// the same book, byte for byte, as building after a whole unpacking; a file written under the
// name of such an entry takes its place.
enum class ParentFolder { MakeWhenMissing, MustExist };
enum class UnpackScope { Everything, LeaveUnreadInArchive };
OpenedBook OpenBook(const std::string& archivePath, const std::string& workDir,
                    const ProgressFn& progress = {},
                    std::uint64_t maxUnpackedSize = kDefaultMaxUnpackedSize,
                    FolderLock* workLock = nullptr,
                    ParentFolder parent = ParentFolder::MakeWhenMissing,
                    UnpackScope scope = UnpackScope::Everything);

// What the user typed into the three editable boxes.
struct BookEdits {
    std::string Title;
    std::string Author;
    std::string FontPath;
};

// Writes each of title, author (with the other fields) and font path that differs exactly from
// book into the package document or stylesheet (see SetBookFontPath), in that order, and sets
// those fields of book after their write succeeded (the other fields as the document then reads
// them). fields holds the other fields given (the window's fields dialog, the command line's
// field options): one not there keeps its value; its title and authors are ignored, the edits
// hold them. Stops at the first failed write (throws); fields written before it stay written and
// set.
void WriteBookEdits(BookFiles& files, BookInfo& book, const BookEdits& edits,
                    const BookFieldValues& fields = {});

// The file an href names, relative to the folder baseDir (ending with "/"), when it is a regular
// file inside workDir (normalized); nothing for a URL, an absolute path or a file elsewhere.
std::optional<std::string> FileInBook(const std::string& workDir, const std::string& baseDir,
                                      const std::string& href);

// The stylesheets the book's pages use, as full paths: those the spine's documents link
// (<link rel="stylesheet">, not alternate ones), each followed by those it imports, in the order
// the spine first uses them; only when no page links any, the manifest's text/css items (and
// their imports). Only files inside workDir count.
// With unpacked (the record of the book's opening), a page left in the archive is read from there.
// With UntilChosen, the pages are read only until the stylesheet that the font path goes into
// can no longer change (one of the listed holds a font reference; or one can be extended and no
// other file in workDir holds a reference): the list is then the start of the whole one, which
// names the same stylesheet for the font, and a page after that point is not read at all.
enum class PageReading { All, UntilChosen };
std::vector<std::string> UsedStylesheets(const std::string& workDir, const std::string& opfPath,
                                         const UnpackRecord* unpacked = nullptr,
                                         PageReading reading = PageReading::All);
// The same with the package document read already.
std::vector<std::string> UsedStylesheets(const std::string& workDir, const PackageDocument& opf,
                                         const UnpackRecord* unpacked = nullptr,
                                         PageReading reading = PageReading::All);

// Unpacks the pages that the opening left in the archive (see UnpackScope) into the work
// folder, as a whole unpacking would have written them, for the edits that read or rewrite pages
// (the font path, a new stylesheet, a cover, fonts). Throws as UnpackArchivedEntry does; the
// pages unpacked before a failure stay unpacked and recorded.
void UnpackPagesLeftInArchive(BookFiles& files);

// Makes fontPath the book's font, so that the pages' text resolves to the family whose src holds
// it. In the first used stylesheet that holds a font reference, that declaration's value becomes
// url(fontPath); without one, the first used stylesheet gets an @font-face rule for it (family
// named after the font file), and a book whose pages use none gets a new stylesheet beside its
// package document. A rule putting that family first for the body is added where the stylesheet
// holds none. The stylesheet is then made a text/css item of the manifest, every spine document
// that uses it not gets a link to it in its head (the rest of the page as it was), and files'
// and book's stylesheet and font path name it. A path that would read back otherwise (a ")" in
// it ends the url(...)) is refused before anything is written: "The font path "<given>" reads
// back from the stylesheet "<entry>" as "<found>"", or "The stylesheet "<entry>" holds no
// url(...); font reference, so the font path cannot be set" when nothing reads back.
// fontPath may list several sources of the font ("a.woff2, a.ttf, local(Name)"): they are written
// in that order, and the book's font path is then those sources separated by ", ".
void SetBookFontPath(BookFiles& files, BookInfo& book, const std::string& fontPath);

// Gives the pages the font file at fontFile (a full path inside the book): the stylesheet that
// SetBookFontPath would write into (or a new one beside the package document) gets an @font-face
// rule for family whose src is the font's path relative to it, and a rule putting that family
// first for the body; the font reference it had stays. The stylesheet is made a text/css item of
// the manifest and linked from every spine document, as SetBookFontPath does, and files' and
// book's stylesheet and font path follow it. The font file is neither written nor listed here.
void AddFontFace(BookFiles& files, BookInfo& book, const std::string& family,
                 const std::string& fontFile);

// SetCoverPicture with the bytes of the JPEG picture at imagePath.
void ReplaceCover(const BookFiles& files, BookInfo& book, const std::string& imagePath);

// Makes the JPEG picture jpeg the cover: writes it to "images/cover.jpg" beside the package
// document (the file the new manifest item names), marks it as the cover in the package
// document, sets book's cover path to it, and points the book's cover page, when it has one, at
// it (see UpdateCoverPages). The old picture stays in the book.
void SetCoverPicture(const BookFiles& files, BookInfo& book, std::string_view jpeg);

// Replaces the book's stylesheet (files.CssPath) whole by a copy of the file at cssPath.
// Nothing else changes; the new stylesheet is not read. A book without a stylesheet gets none:
// that is refused with a message naming the book and the file.
void ReplaceStylesheet(const BookFiles& files, const std::string& cssPath);

// Builds the book: packs files.WorkDir into outputDir + name (a valid EPUB container) and returns
// that path. Files unchanged since opening, from a book file unchanged since, keep their
// compressed bytes (see ZipFolder); the others are compressed. An older book of that name is
// replaced only once the new one is complete, and only when the work folder still holds, as files,
// everything opening unpacked, the package document and the files its manifest names (but those
// the book lacked when it was opened); otherwise an Error names what is missing. Throws Error when
// name is empty, ".", "..", or holds a "/".
std::string PackBook(const BookFiles& files, const std::string& outputDir, const std::string& name,
                     const ProgressFn& progress = {});

}  // namespace qv
