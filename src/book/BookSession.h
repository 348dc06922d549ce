// One open book, as the window and the command line both work on it: opening it into a work
// folder, its values, the edits with their checks, the new stylesheet and cover, and the build.
// Every rule about what an edit must achieve lives here (or in BookWorkflow.h below it), so that
// both front ends accept and refuse the same edits with the same messages; they only turn the
// values and the qv::Error messages into what their user sees.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/BookFontEdits.h"
#include "book/BookInfo.h"
#include "book/BookWorkflow.h"
#include "book/EpubArchive.h"
#include "platform/Progress.h"

namespace qv {

class FolderLock;

class BookSession {
  public:
    // A session without a book: not open, no files, empty values.
    BookSession() = default;

    // Opens the book at archivePath into the work folder workDir, with OpenBook's parameters and
    // messages (see BookWorkflow.h): workLock for work folders shared with other windows, parent
    // for a private folder that must not be made again, scope for what is unpacked. All or nothing:
    // when it throws, the session is left exactly as it was. Afterwards the session is open, holds
    // the book's files, values and the warning of the unpacking, and has no unbuilt edits.
    void Open(const std::string& archivePath, const std::string& workDir,
              const ProgressFn& progress = {},
              std::uint64_t maxUnpackedSize = kDefaultMaxUnpackedSize,
              FolderLock* workLock = nullptr, ParentFolder parent = ParentFolder::MakeWhenMissing,
              UnpackScope scope = UnpackScope::Everything);

    // Shows documents that are never written (the window's template beside the program): the
    // session is no longer open, holds files (whose WorkDir is ""), and then takes the values read
    // from them. When they cannot be read, that throws and the values stay as they were.
    void ShowUnopened(const BookFiles& files);

    // Whether a book has been opened completely; only then are edits taken.
    bool IsOpen() const { return open_; }
    // Refuses an action that needs an open book ("No book is open") unless one is.
    void RequireOpen() const;

    const BookFiles& Files() const { return files_; }
    // The book's values, in step with its documents in the work folder.
    const BookInfo& Book() const { return book_; }
    // Names the entries the opening left out of the work folder; "" when none.
    const std::string& Warning() const { return warning_; }
    // Whether the work folder holds changes that no build has taken since the opening or the last
    // build: any write of an edit, a stylesheet or a cover that succeeded counts, also one before a
    // later step failed. A refused font path that was taken back does not count.
    bool HasUnbuiltEdits() const { return unbuilt_; }

    // Writes each of title, author and font path that differs exactly from the book's value, in
    // that order (see WriteBookEdits), stopping at the first that fails: what was written before
    // it stays written. A font path reaches the pages on every book (see SetBookFontPath: the
    // stylesheet shown afterwards is the one that holds it); one that would read back otherwise
    // (a ")" in it ends the reference early) is refused before anything is written for it, with
    // "The font path "<given>" reads back from the stylesheet "<entry>" as "<found>"", or "The
    // stylesheet "<entry>" holds no url(...); font reference, so the font path cannot be set"
    // when nothing reads back, the stylesheet named as an entry of the book.
    // fields holds the other fields to set (see WriteBookEdits), each checked as
    // FieldValueProblem says before anything is written.
    void ApplyEdits(const BookEdits& edits, const BookFieldValues& fields = {});

    // Replaces the book's stylesheet whole by a copy of the file at cssPath (see
    // ReplaceStylesheet in BookWorkflow.h) and takes the new stylesheet's font path as the book's,
    // so that a font path given afterwards is compared with, and written into, that one.
    void ReplaceStylesheet(const std::string& cssPath);

    // Makes the JPEG picture jpeg the book's cover (see SetCoverPicture). Pictures of other kinds
    // are turned into a JPEG by the front ends (src/image), which the core does not link.
    void SetCover(std::string_view jpeg);

    // The fonts the book carries, in manifest order, with their family, size and scrambling
    // (see ListBookFonts).
    std::vector<BookFont> Fonts() const;

    // Puts a font into the book and gives the pages its family (see EmbedFont in
    // BookFontEdits.h): cut down to the pages' characters unless whole is set.
    EmbeddedFont EmbedFont(const LoadedFont& font, bool whole);

    // Cuts the fonts the book carries down to the characters its pages show, each scrambled
    // again as the book scrambles it; a font no stylesheet of the pages names stays as it is
    // (see CutFontsToText). One entry per font looked at.
    std::vector<FontCut> SubsetFonts();

    // Builds the book into outputDir + name and returns that path (see PackBook); afterwards the
    // session has no unbuilt edits.
    std::string Build(const std::string& outputDir, const std::string& name,
                      const ProgressFn& progress = {});

  private:
    // Drops the package document kept from the opening: called before anything that may rewrite
    // it.
    void ForgetPackage() { package_.reset(); }

    BookFiles files_;
    // The package document as the opening read it, while nothing has rewritten it since; null
    // once an edit may have.
    std::shared_ptr<const PackageDocument> package_;
    // The package document's file as package_ was read from it.
    std::optional<FileStamp> packageStamp_;
    BookInfo book_;
    std::string warning_;
    bool open_ = false;
    bool unbuilt_ = false;
};

}  // namespace qv
