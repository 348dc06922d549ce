// Whole-file reads and all-or-nothing file writes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/UniqueFd.h"

namespace qv {

// Reads the whole file. Throws Error("Cannot open file ...") when it cannot be opened or read.
std::string ReadWholeFile(const std::string& path);

// The bytes an ordinary user may still write on the file system that holds path, or would hold it
// once made (the nearest existing folder above it counts); empty when that cannot be told.
std::optional<std::uint64_t> FreeSpaceFor(const std::string& path);

// Whether a file name is one that AtomicFile gives its temporary files, so that folder walks
// can leave them out.
bool IsAtomicTempName(const std::string& name);

// Removes the temporary files of AtomicFile for targetName in folder ("" or ending with "/") that
// no live process holds: those left by runs that were killed.
void RemoveStaleTempFiles(const std::string& folder, const std::string& targetName);

// A new version of a file, written beside its target and renamed over it by Commit(), so the
// target is either the old file or the complete new one. Until Commit() the target is untouched;
// an uncommitted temporary file is removed by the destructor. Where the file system allows, the
// new version is an unnamed file (O_TMPFILE) that a killed process cannot leave behind, named only
// when it is committed; elsewhere it is a named file, locked while its owner lives, that a later
// AtomicFile for the same target removes once the owner is gone. IsAtomicTempName() tells the
// temporary file's name. (Mode::InPlace trades this for speed where nobody looks meanwhile.)
class AtomicFile {
  public:
    // How the new version reaches the target's name.
    //   Flushed: written beside the target, flushed to the disk, then renamed over it; after a
    //     crash the target is the old or the whole new file.
    //   FlushedWhenReplacing: flushed as Flushed when a target is there to be replaced, so a
    //     crash never loses it; a new target takes its name without the flush and may be empty
    //     or cut short after a crash, with nothing older lost. For large files that the user can
    //     make again, such as built books, where the flush costs as much as the writing.
    //   Unflushed: the same without the flush, sparing a disk write per file; a crash may leave
    //     the target empty or cut short. For files that can be made again, such as those of a
    //     work folder unpacked from a book.
    //   InPlace: created under the target's name at once (it must be free: "File exists"
    //     otherwise) and removed again unless committed. For filling a fresh folder of the
    //     program's own that nothing reads before the work ends and that a crash throws away.
    enum class Mode { Flushed, FlushedWhenReplacing, Unflushed, InPlace };

    // Creates the temporary file in the target's folder (the target itself for InPlace). Throws
    // Error("Cannot create file "<target>". ...") when that is not possible (missing folder, no
    // right to write).
    explicit AtomicFile(std::string target, Mode mode = Mode::Flushed);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes. Throws Error("Cannot create file "<target>". ...") on a short write.
    void Write(const void* data, std::size_t size);
    void Write(std::string_view data) { Write(data.data(), data.size()); }

    // Overwrites bytes already written, at offset from the start of the file; the next Write()
    // still appends. Throws like Write().
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);

    // Appends size bytes of the file open as sourceFd, from sourceOffset on, and returns how many
    // there were (fewer only where that file ends). The kernel copies them: the range is spliced
    // into a pipe (references to the cached pages, not copies) together with the small writes
    // between such ranges, and the pipe is written to the file in long runs, which costs the
    // kernel far less than one copy per range. Where splicing is not possible the kernel copies
    // the range at once (copy_file_range), and elsewhere it is read and written. Throws like
    // Write() when either file fails. Small writes behind a copied range join it in the pipe;
    // the pipe is written out before a larger write, WriteAt(), a change of the file's time or
    // mode, and Commit().
    std::uint64_t CopyFrom(int sourceFd, std::uint64_t sourceOffset, std::uint64_t size);

    // Sets the modification time of the new version.
    void SetModifiedTime(std::time_t modified);
    // Takes every write permission away from the new version; Commit() then keeps that mode in
    // place of the replaced target's.
    void MakeReadOnly();

    // Flushes (when Flushed, or replacing when FlushedWhenReplacing), closes and renames the
    // temporary file over the target; a target that does not exist yet gets the unnamed file's name
    // directly, and an InPlace file keeps the name it has. A replaced target's permission bits are
    // kept. Throws Error("Cannot create file ...") when any step fails; the target then stays as it
    // was.
    void Commit();

    const std::string& Target() const { return target_; }
    // The committed file's status, as it was once it had the target's name; valid after Commit().
    const struct stat& Status() const { return status_; }

  private:
    std::string NewTempName() const;
    void NameTheUnnamedFile();
    // Names the unnamed file as the target when nothing has that name; false when something has.
    bool LinkUnnamedAsTarget();
    void Fail(int err);
    // Writes all bytes, at the file position (offset null) or at *offset.
    void WriteAll(const void* data, std::size_t size, const std::uint64_t* offset);
    // Splices the range into the pipe, writing the pipe out whenever it is full; the bytes it
    // took, or nothing when splicing is not possible between these files (nothing was taken).
    std::optional<std::uint64_t> SpliceIntoPipe(int sourceFd, std::uint64_t sourceOffset,
                                                std::uint64_t size);
    // Appends small bytes behind what the pipe holds.
    void WriteIntoPipe(const char* data, std::size_t size);
    // Writes everything the pipe holds to the file, at the file position.
    void DrainPipe();

    std::string target_;
    std::string temp_;
    Mode mode_;
    UniqueFd fd_;
    // Bytes on their way to fd_, in order: spliced ranges and the writes between them.
    UniqueFd pipeRead_;
    UniqueFd pipeWrite_;
    std::uint64_t piped_ = 0;
    bool spliceFailed_ = false;  // splicing does not work here: copies go the other ways

    bool committed_ = false;
    struct stat status_ {};
    bool modeSet_ = false;
};

// Replaces the file at path by data, all or nothing (see AtomicFile).
void WriteFileAtomic(const std::string& path, std::string_view data);

}  // namespace qv
