// Unpacking an archive into a folder.
#include "book/EpubArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Errors.h"
#include "platform/Threads.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Paths.h"
#include "platform/text/SizeText.h"
#include "platform/zip/EntryPath.h"
#include "platform/zip/ZipReader.h"

namespace qv {

namespace {

constexpr std::size_t kMaxNamedFailures = 20;

// Creates each missing folder of relative (a "/"-separated path) below base. An existing
// component must be a real folder, not a link, so nothing is ever written outside base.
void MakeFoldersBelow(const std::string& base, const std::string& relative) {
    std::string path = base;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        path += "/" + relative.substr(start, end - start);
        start = end + 1;
        if (::mkdir(path.c_str(), 0777) == 0)
            continue;
        int err = errno;
        struct stat st {};
        if (err != EEXIST || ::lstat(path.c_str(), &st) != 0)
            ThrowFileCreateError(path, err);
        if (!S_ISDIR(st.st_mode))
            ThrowFileCreateError(path, ENOTDIR);
    }
}

// One entry to unpack and where it lands below the destination ("/"-separated; a folder entry's
// path ends with "/", "" is the destination itself).
struct PlannedEntry {
    const zip::ZipEntry* entry;
    std::string target;
    bool leaveInArchive = false;  // a file entry recorded, not written
};

// What an archive would unpack to, worked out before anything is written.
struct UnpackPlan {
    std::vector<PlannedEntry> entries;
    std::vector<std::string> leftOut;  // see UnpackResult
    std::uint64_t total = 0;    // the declared sizes of the files, added up (capped at 2^64 - 1)
    std::uint64_t written = 0;  // the same for the files to write
    bool clashes = false;       // some file stands where another entry needs a folder
};

std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Hashes and compares the names of files as views, so that a part of a name is looked up without
// a copy.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
        return std::hash<std::string_view>{}(name);
    }
};

UnpackPlan PlanUnpack(const zip::ZipReader& reader) {
    UnpackPlan plan;
    // The names of the files are views of the planned targets, which never move: the entries
    // have their room from the start.
    plan.entries.reserve(reader.Entries().size());
    std::unordered_set<std::string_view, NameHash, std::equal_to<>> files;
    files.reserve(reader.Entries().size());
    for (const zip::ZipEntry& e : reader.Entries()) {
        std::optional<std::string> target = zip::EntryTargetPath(e.name);
        std::string leftOutBecause;
        if (!target) {
            leftOutBecause = zip::EntryRefusalReason(e.name);
        } else {
            plan.entries.push_back({&e, std::move(*target)});
            if (!e.IsFolder() && !files.insert(plan.entries.back().target).second) {
                plan.entries.pop_back();
                leftOutBecause = "a later entry of a name already unpacked";
            }
        }
        if (!leftOutBecause.empty()) {
            plan.leftOut.push_back(zip::PrintableEntryName(e.name) + " (" + leftOutBecause + ")");
            continue;
        }
        const std::uint64_t size = e.IsFolder() ? 0 : e.uncompressedSize;
        plan.total = AddCapped(plan.total, size);
    }
    // Whether some entry's file would stand where another entry needs a folder ("a" and "a/b"):
    // then which of them fails depends on the order they are unpacked in, so they are unpacked
    // in order. Entries mostly follow others of their folder, whose folders are looked up once.
    std::string_view checked;
    for (const PlannedEntry& planned : plan.entries) {
        const std::string_view target = planned.target;
        const std::string_view folder = target.substr(0, target.rfind('/') + 1);
        if (folder.empty() || folder == checked)
            continue;
        for (std::size_t slash = target.find('/'); slash != std::string_view::npos && !plan.clashes;
             slash = target.find('/', slash + 1))
            plan.clashes = files.contains(target.substr(0, slash));
        if (plan.clashes)
            break;
        checked = folder;
    }
    return plan;
}

// "Some entries of "<archive>" <what>: a; b; ... and N more".
std::string EntryListMessage(const std::string& archive, const std::string& what,
                             const std::vector<std::string>& entries) {
    std::string text = "Some entries of \"" + archive + "\" " + what + ": ";
    for (std::size_t i = 0; i < entries.size() && i < kMaxNamedFailures; ++i)
        text += (i ? "; " : "") + entries[i];
    if (entries.size() > kMaxNamedFailures)
        text += "; and " + std::to_string(entries.size() - kMaxNamedFailures) + " more";
    return text;
}

// Refuses an archive that declares more than the limit or than the free space below dest.
void CheckDeclaredTotal(const std::string& archive, const std::string& dest, const UnpackPlan& plan,
                        std::uint64_t limit) {
    auto start = [&](std::uint64_t total) {
        return "Cannot unpack \"" + archive + "\": its entries declare " + SizeText(total) +
               " in all, more than ";
    };
    if (plan.total > limit)
        throw Error(start(plan.total) + "the limit of " + SizeText(limit));
    const std::optional<std::uint64_t> free = FreeSpaceFor(dest);
    if (free && plan.written > *free)
        throw Error(start(plan.written) + "the " + SizeText(*free) + " free where it is unpacked");
}

// The folder that holds an entry's target ("" for the destination itself; a folder entry's own).
std::string FolderOfTarget(const std::string& target) {
    const auto slash = target.find_last_of('/');
    return slash == std::string::npos ? "" : target.substr(0, slash);
}

bool IsFolderTarget(const std::string& target) {
    return target.empty() || target.back() == '/';
}

// Marks the file entries that leaveInArchive lets stay in the archive, and adds up what is left
// to write. Only data that packing copies as it is may stay: stored or Deflate, not encrypted.
// Where a file stands in a folder's place, which entry fails depends on what is written, so then
// everything is.
void MarkLeftInArchive(UnpackPlan& plan, const UnpackFilter& leaveInArchive) {
    const bool mayLeave = leaveInArchive && !plan.clashes;
    for (PlannedEntry& planned : plan.entries) {
        const zip::ZipEntry& e = *planned.entry;
        const bool copyable = !e.IsEncrypted() &&
                              (e.method == zip::kMethodStored || e.method == zip::kMethodDeflated);
        planned.leaveInArchive = mayLeave && !IsFolderTarget(planned.target) && copyable &&
                                 leaveInArchive(planned.target);
        if (!planned.leaveInArchive && !IsFolderTarget(planned.target))
            plan.written = AddCapped(plan.written, e.uncompressedSize);
    }
}

// The threads that suit writing the plan's files when the caller leaves it to the machine. Where
// they are few and small (the opening of a book whose pictures and pages stay in the archive),
// starting threads, each with a memory arena of its own, costs more than writing them on this
// one (about a millisecond of the command line's opening of a long picture book).
unsigned ThreadsFor(const UnpackPlan& plan) {
    constexpr std::uint64_t kSmallBytes = 1u << 20;
    constexpr std::size_t kFewFiles = 32;
    std::size_t files = 0;
    for (const PlannedEntry& planned : plan.entries) {
        if (!planned.leaveInArchive && !IsFolderTarget(planned.target))
            ++files;
    }
    return plan.written < kSmallBytes && files < kFewFiles ? 1 : MachineThreads();
}

// Unpacks the planned entries of one archive below one folder, collecting the entries that fail.
// Folders are made first, in archive order; the files are then written on several threads at
// once, each with its own decoder.
class Unpacker {
  public:
    Unpacker(const zip::ZipReader& reader, const UnpackPlan& plan, std::string dest,
             const ProgressFn& progress)
        : reader_(reader),
          plan_(plan),
          dest_(std::move(dest)),
          progress_(progress),
          outcomes_(plan.entries.size()) {}

    void Run(unsigned threads) {
        const bool clashes = plan_.clashes;
        const bool parallel = threads > 1 && !clashes;
        // A folder that was empty holds nothing but what this unpacking writes, and no two
        // entries of the plan take one name: each file can be made under its name at once.
        const std::optional<std::vector<std::string>> before = ListFolderNames(dest_);
        fresh_ = before && before->empty() && !clashes;
        std::vector<std::size_t> files;
        zip::DosDateTime lastDos{};
        std::time_t lastTime = 0;
        for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
            // Entries mostly share one time, and each conversion reads the time zone file anew.
            const zip::DosDateTime dos = plan_.entries[i].entry->modified;
            if (i == 0 || dos.date != lastDos.date || dos.time != lastDos.time)
                lastTime = zip::FromDosDateTime(dos);
            lastDos = dos;
            outcomes_[i].modified = lastTime;
            const bool isFile =
                !IsFolderTarget(plan_.entries[i].target) && !plan_.entries[i].leaveInArchive;
            if (!parallel) {
                Guarded(i, [&] {
                    MakeFoldersFor(i);
                    if (isFile)
                        WriteFile(i);
                });
                Report();
            } else if (Guarded(i, [&] { MakeFoldersFor(i); }) && isFile) {
                files.push_back(i);
            }
        }
        if (parallel) {
            ParallelFor(files.size(), threads,
                        [&](std::size_t k) { Guarded(files[k], [&] { WriteFile(files[k]); }); });
        }
    }

    // The entries that failed, in archive order, as "<entry> (<reason>)".
    std::vector<std::string> Failures() const {
        std::vector<std::string> failures;
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            if (!outcomes_[i].failure.empty())
                failures.push_back(zip::PrintableEntryName(plan_.entries[i].entry->name) + " (" +
                                   outcomes_[i].failure + ")");
        }
        return failures;
    }

    // The entries left in the archive, each with the time its file would have had.
    std::unordered_map<std::string, ArchivedEntry> LeftInArchive() const {
        std::unordered_map<std::string, ArchivedEntry> left;
        left.reserve(outcomes_.size());
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            const PlannedEntry& planned = plan_.entries[i];
            if (!planned.leaveInArchive || !outcomes_[i].failure.empty())
                continue;
            const zip::ZipEntry& e = *planned.entry;
            left[planned.target] =
                ArchivedEntry{e.dataOffset,     e.localHeaderOffset,   e.dataLimit,
                              e.compressedSize, e.uncompressedSize,    e.crc32,
                              e.method,         outcomes_[i].modified, e.IsReadOnly()};
        }
        return left;
    }

    std::unordered_map<std::string, UnpackedEntry> Unpacked() const {
        std::unordered_map<std::string, UnpackedEntry> unpacked;
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            if (outcomes_[i].unpacked)
                unpacked[plan_.entries[i].target] = *outcomes_[i].unpacked;
        }
        return unpacked;
    }

  private:
    struct Outcome {
        std::time_t modified = 0;  // the entry's time
        std::string failure;       // why the entry could not be unpacked; "" when it was
        std::optional<UnpackedEntry> unpacked;
    };

    // Runs one step of entry i; a failure is noted as the entry's. Returns whether it succeeded.
    template <typename Step>
    bool Guarded(std::size_t i, Step&& step) {
        try {
            step();
            return true;
        } catch (const FileError& err) {
            // The file's path lies in a work folder the user may never see: the entry's name
            // and the system's reason say it all.
            outcomes_[i].failure = SysErrorText(err.Errno());
        } catch (const Error& err) {
            outcomes_[i].failure = err.what();
        }
        return false;
    }

    void MakeFoldersFor(std::size_t i) {
        const std::string folder = FolderOfTarget(plan_.entries[i].target);
        // Each folder is made (or found to be a real folder) once per archive, not once per entry.
        if (!madeFolders_.contains(folder)) {
            MakeFoldersBelow(dest_, folder);
            madeFolders_.insert(folder);
        }
    }

    // A decoder and buffers for one file: threads writing files at once each use their own set,
    // and a set goes back for the next file, so small files cost no allocation each.
    std::unique_ptr<zip::ExtractBuffers> BorrowBuffers() {
        std::lock_guard lock(buffersMutex_);
        if (spareBuffers_.empty())
            return std::make_unique<zip::ExtractBuffers>();
        std::unique_ptr<zip::ExtractBuffers> buffers = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
        return buffers;
    }

    void GiveBackBuffers(std::unique_ptr<zip::ExtractBuffers> buffers) {
        std::lock_guard lock(buffersMutex_);
        spareBuffers_.push_back(std::move(buffers));
    }

    // Every file entry becomes a plain file: an entry that a Unix archiver marked as a symbolic
    // link gives a file holding the link's text, so no link ever leads out of the destination.
    void WriteFile(std::size_t i) {
        const zip::ZipEntry& e = *plan_.entries[i].entry;
        const std::string path = dest_ + "/" + plan_.entries[i].target;
        struct stat st {};
        if (!fresh_ && ::lstat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                ThrowFileCreateError(path, EISDIR);
            if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
                ThrowFileCreateError(path, EACCES);  // a read-only file stays as it is
        }
        // The archive stays the lasting copy: a crash costs no more than unpacking it again.
        AtomicFile file(path, fresh_ ? AtomicFile::Mode::InPlace : AtomicFile::Mode::Unflushed);
        std::unique_ptr<zip::ExtractBuffers> buffers = BorrowBuffers();
        reader_.Extract(
            e,
            [&](const char* data, std::size_t size) {
                file.Write(data, size);
                Count(size);
            },
            *buffers);
        GiveBackBuffers(std::move(buffers));
        file.SetModifiedTime(outcomes_[i].modified);
        if (e.IsReadOnly())
            file.MakeReadOnly();
        file.Commit();
        outcomes_[i].unpacked =
            UnpackedEntry{e.dataOffset, e.compressedSize, e.uncompressedSize,
                          e.crc32,      e.method,         FileStamp::Of(file.Status())};
    }

    // Adds to the bytes written and reports them; the lock keeps reports from several threads
    // one at a time and in order.
    void Count(std::uint64_t size) {
        std::lock_guard lock(progressMutex_);
        done_ += size;
        if (progress_)
            progress_(done_, plan_.written);
    }

    void Report() { Count(0); }

    const zip::ZipReader& reader_;
    const UnpackPlan& plan_;
    std::string dest_;
    const ProgressFn& progress_;
    std::mutex progressMutex_;
    std::uint64_t done_ = 0;
    std::vector<Outcome> outcomes_;  // by entry of the plan
    bool fresh_ = false;
    std::unordered_set<std::string> madeFolders_;
    std::mutex buffersMutex_;
    std::vector<std::unique_ptr<zip::ExtractBuffers>> spareBuffers_;
};

// Creates the destination folder with its parents; an existing folder is fine.
void MakeDestDir(const std::string& dest, const std::string& asGiven) {
    std::error_code ec;
    if (dest.empty())
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    else if (!std::filesystem::create_directories(dest, ec) && !ec &&
             !std::filesystem::is_directory(dest, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec)
        throw Error("Cannot create folder \"" + asGiven + "\". " + SysErrorText(ec.value()));
}

}  // namespace

FileStamp FileStamp::Of(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

bool FileStamp::operator==(const FileStamp& other) const {
    auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size &&
           same(modified, other.modified) && same(changed, other.changed);
}

UnpackResult UnzipToFolder(const std::string& ArchiveName, const std::string& DestDir,
                           const ProgressFn& progress, std::uint64_t maxUnpackedSize,
                           unsigned threads, const UnpackFilter& leaveInArchive) {
    // What stays in the archive is located only when it is read: opening a book of many
    // pictures reads its directory, not every local header.
    zip::ZipReader reader(
        ArchiveName, leaveInArchive ? zip::DataLocation::WhenRead : zip::DataLocation::AtOpening);
    const std::string dest = WithoutTrailingSlash(DestDir);
    UnpackPlan plan = PlanUnpack(reader);
    MarkLeftInArchive(plan, leaveInArchive);
    if (leaveInArchive) {
        // The record names each written file's data by where it lies.
        std::unordered_set<const zip::ZipEntry*> written;
        for (const PlannedEntry& planned : plan.entries) {
            if (!planned.leaveInArchive && !IsFolderTarget(planned.target))
                written.insert(planned.entry);
        }
        reader.LocateEntries([&](const zip::ZipEntry& e) { return written.contains(&e); });
    }
    CheckDeclaredTotal(ArchiveName, dest, plan, maxUnpackedSize);
    MakeDestDir(dest, DestDir);
    Unpacker unpacker(reader, plan, dest, progress);
    unpacker.Run(threads ? threads : ThreadsFor(plan));
    if (const std::vector<std::string> failures = unpacker.Failures(); !failures.empty())
        throw Error(EntryListMessage(ArchiveName, "could not be unpacked", failures));
    UnpackResult result{plan.leftOut, "", {}};
    if (!result.leftOut.empty())
        result.warning = EntryListMessage(ArchiveName, "were left out", result.leftOut);
    result.record.archivePath = std::filesystem::absolute(ArchiveName).string();
    result.record.archive = FileStamp::Of(reader.ArchiveStatus());
    result.record.entries = unpacker.Unpacked();
    result.record.inArchive = unpacker.LeftInArchive();
    return result;
}

namespace {

// The archive a record was made from, opened again: refused when it changed since. The record
// says where each entry's data lies: an archive found unchanged has them there still, and its
// directory is not read again.
std::unique_ptr<zip::ZipReader> ReopenArchive(const UnpackRecord& record) {
    auto reader = zip::ZipReader::OpenWithoutDirectory(record.archivePath);
    if (!(FileStamp::Of(reader->ArchiveStatus()) == record.archive))
        throw Error("The book \"" + record.archivePath +
                    "\" was changed by another program since it was opened; open it again");
    return reader;
}

// The entry that record.inArchive holds under name.
const std::pair<const std::string, ArchivedEntry>& LeftEntry(const UnpackRecord& record,
                                                             const std::string& name) {
    const auto it = record.inArchive.find(name);
    if (it == record.inArchive.end())
        throw Error("\"" + zip::PrintableEntryName(name) + "\" was not left in \"" +
                    record.archivePath + "\"");
    return *it;
}

// The entry left under name, as the archive's directory described it when it was unpacked.
// Only entries that are not encrypted are left in the archive.
zip::ZipEntry EntryOf(const std::string& name, const ArchivedEntry& left) {
    zip::ZipEntry entry;
    entry.name = name;
    entry.method = left.method;
    entry.crc32 = left.crc32;
    entry.compressedSize = left.compressedSize;
    entry.uncompressedSize = left.uncompressedSize;
    entry.localHeaderOffset = left.localHeaderOffset;
    entry.dataOffset = left.dataOffset;
    entry.dataLimit = left.dataLimit;
    return entry;
}

// Runs the reading of one entry; a failure names the entry as unpacking names it.
template <typename Step>
void AsUnpackingOf(const UnpackRecord& record, const std::string& name, Step&& step) {
    try {
        step();
    } catch (const FileError& err) {
        throw Error(EntryListMessage(
            record.archivePath, "could not be unpacked",
            {zip::PrintableEntryName(name) + " (" + SysErrorText(err.Errno()) + ")"}));
    } catch (const Error& err) {
        throw Error(EntryListMessage(record.archivePath, "could not be unpacked",
                                     {zip::PrintableEntryName(name) + " (" + err.what() + ")"}));
    }
}

}  // namespace

void UnpackArchivedEntries(UnpackRecord& record, const std::vector<std::string>& names,
                           const std::string& DestDir) {
    if (names.empty())
        return;
    for (const std::string& name : names)
        LeftEntry(record, name);
    const std::unique_ptr<zip::ZipReader> reader = ReopenArchive(record);
    for (const std::string& name : names) {
        const ArchivedEntry& left = LeftEntry(record, name).second;
        zip::ZipEntry entry = EntryOf(name, left);
        const std::string path = WithoutTrailingSlash(DestDir) + "/" + name;
        AsUnpackingOf(record, name, [&] {
            reader->Locate(entry);
            AtomicFile file(path, AtomicFile::Mode::Unflushed);
            reader->Extract(entry,
                            [&](const char* data, std::size_t size) { file.Write(data, size); });
            file.SetModifiedTime(left.modified);
            if (left.readOnly)
                file.MakeReadOnly();
            file.Commit();
            record.entries[name] =
                UnpackedEntry{entry.dataOffset, left.compressedSize, left.uncompressedSize,
                              left.crc32,       left.method,         FileStamp::Of(file.Status())};
        });
        record.inArchive.erase(name);
    }
}

void UnpackArchivedEntry(UnpackRecord& record, const std::string& name,
                         const std::string& DestDir) {
    UnpackArchivedEntries(record, {name}, DestDir);
}

struct ArchivedEntryReader::Open {
    std::unique_ptr<zip::ZipReader> reader;
};

ArchivedEntryReader::ArchivedEntryReader(const UnpackRecord& record)
    : record_(record), open_(std::make_unique<Open>()) {
    open_->reader = ReopenArchive(record);
}

ArchivedEntryReader::~ArchivedEntryReader() = default;

std::string ArchivedEntryReader::Read(const std::string& name) const {
    const ArchivedEntry& left = LeftEntry(record_, name).second;
    const zip::ZipEntry entry = EntryOf(name, left);
    std::string bytes;
    AsUnpackingOf(record_, name, [&] {
        bytes.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(left.uncompressedSize, 1u << 20)));
        open_->reader->Extract(
            entry, [&](const char* data, std::size_t size) { bytes.append(data, size); });
    });
    return bytes;
}

}  // namespace qv
