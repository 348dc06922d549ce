// Packing a folder into an archive.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "book/EpubArchive.h"
#include "platform/Errors.h"
#include "platform/Stop.h"
#include "platform/Threads.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/Folders.h"
#include "platform/fs/Paths.h"
#include "platform/zip/DeflatePipeline.h"
#include "platform/zip/EntryPath.h"
#include "platform/zip/InputFile.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "platform/zip/Zlib.h"

namespace qv {

namespace {

// One file or folder to pack.
struct Item {
    std::string path;  // on disk
    std::string name;  // in the archive; a folder's ends with "/"
    bool isFolder = false;
    bool topLevel = false;  // directly in the packed folder
    struct stat status {};
    // An entry left in the source archive, written from there; path is then "".
    const ArchivedEntry* archived = nullptr;
};

// Whether two existing files are one: device and inode agree.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool OwnerMayWrite(const struct stat& st) {
    return (st.st_mode & S_IWUSR) != 0;
}

// The EPUB media type, the whole content of the "mimetype" entry.
constexpr std::string_view kEpubMediaType = "application/epub+zip";

// A book reader finds the EPUB media type only in a first, stored "mimetype" entry.
bool IsTopLevelMimetype(const Item& item) {
    return item.topLevel && !item.isFolder && item.path.ends_with("/mimetype");
}

std::uint32_t DosAttributes(const Item& item) {
    std::uint32_t attrs = item.isFolder ? zip::kDosDirectory : zip::kDosArchive;
    if (!OwnerMayWrite(item.status))
        attrs |= zip::kDosReadOnly;
    return attrs;
}

// Gathers what a folder walk meets: files (dot-names included: a file unpacked from an archive
// is never hidden where the book was made), folders and links to files, leaving out our own
// temporary files, the archive being written and links to folders.
class Collector {
  public:
    Collector(const std::string& archive, std::vector<Item>& items) : items_(items) {
        hasArchive_ = ::stat(archive.c_str(), &archive_) == 0;
    }

    // Collects what lies below root (ending with "/"); a root that does not exist gives nothing.
    void Walk(const std::string& root) {
        FolderWalker walker;
        walker.visit = [&](const WalkEntry& e) { return Add(e); };
        walker.unlistable = [&](const std::string& folder, int err) {
            if (folder != root || (err != ENOENT && err != ENOTDIR))
                ThrowFileOpenError(folder, err);
        };
        WalkFolderTree(root, walker);
    }

  private:
    // Adds one entry; returns whether the walk goes into it.
    bool Add(const WalkEntry& e) {
        Item item{e.path, e.relative, false, e.relative == e.name, {}};
        if (e.kind == WalkKind::FolderLink || IsAtomicTempName(e.name))
            return false;
        if (::lstat(e.path.c_str(), &item.status) != 0)
            ThrowFileOpenError(e.path, errno);
        if (S_ISLNK(item.status.st_mode))
            return AddLink(item);
        if (S_ISDIR(item.status.st_mode)) {
            item.isFolder = true;
            item.name += "/";
            items_.push_back(item);
            return true;
        }
        if (S_ISREG(item.status.st_mode) && !(hasArchive_ && SameFile(item.status, archive_)))
            items_.push_back(item);
        return false;
    }

    // A link is packed as the file it names; a broken link fails when it is read.
    bool AddLink(Item& item) {
        struct stat target {};
        if (::stat(item.path.c_str(), &target) == 0) {
            if (!S_ISREG(target.st_mode))
                return false;
            item.status = target;
        }
        items_.push_back(item);
        return false;
    }

    std::vector<Item>& items_;
    struct stat archive_ {};
    bool hasArchive_ = false;
};

// The archive a folder was unpacked from, while it is as it was then: copying compressed bytes
// from it is safe only while nothing was written to it since.
class CopySource {
  public:
    explicit CopySource(const UnpackRecord* record) {
        if (!record)
            return;
        try {
            file_ = std::make_unique<zip::InputFile>(record->archivePath);
        } catch (const Error&) {
            return;  // gone or unreadable: every file is compressed anew
        }
        if (FileStamp::Of(file_->Status()) == record->archive)
            record_ = record;
        else
            file_.reset();
    }

    // The entry with where its data starts, from its local header when the unpacking did not
    // look (see ArchivedEntry).
    ArchivedEntry Located(const ArchivedEntry& e) const {
        if (e.dataOffset)
            return e;
        zip::ZipEntry entry;
        entry.localHeaderOffset = e.localHeaderOffset;
        entry.compressedSize = e.compressedSize;
        entry.dataLimit = e.dataLimit;
        zip::LocateEntry(*file_, entry);
        ArchivedEntry located = e;
        located.dataOffset = entry.dataOffset;
        return located;
    }

    // Throws unless the archive is as recorded: the entries left in it can come from nowhere else.
    void RequireForArchived(const UnpackRecord& record) const {
        if (!record_)
            throw Error("The book \"" + record.archivePath +
                        "\" was changed by another program since it was opened; open it again");
    }

    // The entry that a file was unpacked from, when neither the file nor the archive changed
    // since; nullptr otherwise.
    const UnpackedEntry* Unchanged(const Item& item) const {
        if (!record_)
            return nullptr;
        const auto it = record_->entries.find(item.name);
        if (it == record_->entries.end())
            return nullptr;
        const UnpackedEntry& e = it->second;
        const bool knownMethod = e.method == zip::kMethodStored || e.method == zip::kMethodDeflated;
        return knownMethod && e.file == FileStamp::Of(item.status) ? &e : nullptr;
    }

    // Throws when the archive was written to since it was found as recorded: bytes copied from
    // it may then be a mix of two versions, under CRCs read from the older one.
    void CheckUnchanged() const {
        if (record_ && !(FileStamp::Of(file_->StatusNow()) == record_->archive))
            throw Error(ChangedWhileCopying());
    }

    std::string ChangedWhileCopying() const {
        return "The book \"" + record_->archivePath +
               "\" was changed by another program while it was copied from; open it again";
    }

    // The archive, open, for copies the kernel makes.
    int Fd() const { return file_->Fd(); }

    // Reads up to cap bytes of an entry's compressed data, at offset bytes into it.
    template <typename Entry>
    std::size_t Read(const Entry& e, std::uint64_t offset, char* buf, std::size_t cap) const {
        const std::uint64_t left = e.compressedSize - offset;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, cap));
        return file_->ReadAt(e.dataOffset + offset, buf, want);
    }

  private:
    std::unique_ptr<zip::InputFile> file_;
    const UnpackRecord* record_ = nullptr;
};

// Checks the data of stored entries that the kernel copies against their CRCs: a stored entry's
// bytes are its data, so one damaged in the archive is caught as unpacking it would be. A thread
// of its own reads them from the archive (where the copying has just read them) while the copies
// go on, so the check costs the copying no time where a processor is free.
class StoredDataCheck {
  public:
    explicit StoredDataCheck(const CopySource& source) : source_(source) {}
    ~StoredDataCheck() {
        cancelled_ = true;  // a build given up: no entry is read to the end for nothing
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }
    StoredDataCheck(const StoredDataCheck&) = delete;
    StoredDataCheck& operator=(const StoredDataCheck&) = delete;

    template <typename Entry>
    void Add(const Entry& e) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({e.dataOffset, e.compressedSize, e.crc32});
        }
        wake_.notify_one();
        if (!worker_.joinable())
            worker_ = std::thread([this] { Run(); });
    }

    // Waits for the checks of every entry added; throws when an entry's data did not match its
    // CRC or could not be read.
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable())
            worker_.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

  private:
    struct Span {
        std::uint64_t dataOffset = 0;
        std::uint64_t compressedSize = 0;
        std::uint32_t crc32 = 0;
    };

    void Run() {
        std::vector<char> buffer(1u << 20);
        for (;;) {
            Span span;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                span = queue_.front();
                queue_.pop_front();
            }
            try {
                Check(span, buffer);
            } catch (...) {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
                closed_ = true;
                queue_.clear();
                return;
            }
        }
    }

    void Check(const Span& span, std::vector<char>& buffer) const {
        std::uint32_t crc = 0;
        std::uint64_t taken = 0;
        while (taken < span.compressedSize && !cancelled_) {
            const std::size_t n = source_.Read(span, taken, buffer.data(), buffer.size());
            if (n == 0)
                break;
            crc = zip::Crc32(crc, buffer.data(), n);
            taken += n;
        }
        if (taken != span.compressedSize || crc != span.crc32)
            throw Error(source_.ChangedWhileCopying());
    }

    const CopySource& source_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Span> queue_;
    bool closed_ = false;
    std::atomic<bool> cancelled_{false};
    std::exception_ptr failure_;
    std::thread worker_;  // last: joined before the rest goes
};

// Writes the collected items in order, counting the bytes read for progress reports. Files to
// compress are compressed on a pipeline of worker threads ahead of the writing.
class Packer {
  public:
    Packer(zip::ZipWriter& writer, const CopySource& source, std::string archive,
           const std::vector<Item>& items, const ProgressFn& progress, unsigned threads)
        : writer_(writer), source_(source), archive_(std::move(archive)), progress_(progress) {
        std::vector<zip::DeflatePipeline::Opener> openers;
        for (const Item& item : items) {
            total_ += item.isFolder ? 0 : static_cast<std::uint64_t>(item.status.st_size);
            const bool compressed = !item.isFolder && !item.archived && !IsTopLevelMimetype(item) &&
                                    source_.Unchanged(item) == nullptr;
            deflateIndex_.push_back(compressed ? openers.size() : kNotDeflated);
            if (compressed)
                openers.push_back([this, &item] { return OpenFile(item); });
        }
        pipeline_ = std::make_unique<zip::DeflatePipeline>(std::move(openers), threads);
    }

    // Adds items[i]; items are added in order.
    void Add(const Item& item, std::size_t i) {
        zip::ZipEntrySpec spec;
        spec.name = item.name;
        spec.externalAttrs = DosAttributes(item);
        spec.modified = zip::ToDosDateTime(item.status.st_mtime);
        if (item.isFolder)
            writer_.AddFolder(spec);
        else if (item.archived)
            AddCopied(spec, source_.Located(*item.archived), Check::None);
        else if (IsTopLevelMimetype(item))
            AddMimetype(item, spec);
        else if (deflateIndex_[i] == kNotDeflated)
            AddCopied(spec, *source_.Unchanged(item), Check::StoredData);
        else
            AddDeflated(item, spec, deflateIndex_[i]);
        Report();
    }

  private:
    static constexpr std::size_t kNotDeflated = SIZE_MAX;

    // Runs a read of item's file; a failure names the entry and the book being built, not the
    // work folder, which the user may never have seen.
    template <typename Read>
    auto ReadingAs(const Item& item, Read&& read) const {
        try {
            return read();
        } catch (const FileError& e) {
            throw FileError("Cannot pack \"" + zip::PrintableEntryName(item.name) + "\" into \"" +
                                archive_ + "\". " + SysErrorText(e.Errno()),
                            e.Errno());
        }
    }

    // The data of a file to compress; runs on a worker thread.
    zip::ZipDataSource OpenFile(const Item& item) const {
        auto file = ReadingAs(item, [&] { return std::make_shared<zip::InputFile>(item.path); });
        return [this, &item, file](char* buf, std::size_t cap) {
            return ReadingAs(item, [&] { return file->Read(buf, cap); });
        };
    }

    void AddDeflated(const Item& item, zip::ZipEntrySpec& spec, std::size_t index) {
        spec.sizeHint = static_cast<std::uint64_t>(item.status.st_size);
        const std::uint64_t before = done_;
        writer_.AddDeflated(spec, [&](const zip::DeflateSink& sink) {
            return pipeline_->Take(index,
                                   [&](const char* data, std::size_t size, std::uint64_t taken) {
                                       sink(data, size, taken);
                                       done_ = before + taken;
                                       Report();
                                   });
        });
    }

    // Reading systems and validators compare the entry with the media type byte for byte, so
    // it holds exactly that (no line end, no byte-order mark), whatever the file holds.
    void AddMimetype(const Item& item, zip::ZipEntrySpec& spec) {
        std::string_view rest = kEpubMediaType;
        spec.method = zip::kMethodStored;
        spec.sizeHint = rest.size();
        writer_.AddFile(spec, [&](char* buf, std::size_t cap) {
            const std::size_t n = std::min(cap, rest.size());
            std::memcpy(buf, rest.data(), n);
            rest.remove_prefix(n);
            return n;
        });
        done_ += static_cast<std::uint64_t>(item.status.st_size);
    }

    // Which copied data is read again to be checked against its CRC.
    //   StoredData: a stored entry that was unpacked and checked then, possibly long ago (the
    //     window keeps a book open for hours): its bytes are its data, and they are checked
    //     beside the copying (Finish() waits for that). Deflate data checks itself when it is
    //     read.
    //   None: an entry left in the archive, never read: copied as it is, like Deflate data,
    //     a damaged one as well, so that the book costs one copy; the archive's stamp, taken
    //     when it was opened a moment before, tells that it did not change meanwhile.
    enum class Check { StoredData, None };

    // An unchanged file: the kernel copies its compressed bytes from the archive it came from.
    template <typename Entry>
    void AddCopied(zip::ZipEntrySpec& spec, const Entry& e, Check check) {
        spec.method = e.method;
        spec.sizeHint = e.uncompressedSize;
        writer_.AddCopied(spec, {e.crc32, e.compressedSize, e.uncompressedSize}, source_.Fd(),
                          e.dataOffset);
        if (check == Check::StoredData && e.method == zip::kMethodStored)
            storedCheck_.Add(e);
        done_ += e.uncompressedSize;
    }

  public:
    // Throws when a copied entry's data turned out not to be what the archive recorded.
    void Finish() { storedCheck_.Finish(); }

  private:
    void Report() const {
        if (progress_)
            progress_(done_, total_);
    }

    zip::ZipWriter& writer_;
    const CopySource& source_;
    std::string archive_;
    const ProgressFn& progress_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    // For each item, its place in the pipeline's list, or kNotDeflated.
    std::vector<std::size_t> deflateIndex_;
    std::unique_ptr<zip::DeflatePipeline> pipeline_;
    StoredDataCheck storedCheck_{source_};
};

// Whether relative name a comes before b in a walk: folder by folder, names in byte order, a
// folder before what it holds.
bool WalkOrderLess(std::string_view a, std::string_view b) {
    if (a.ends_with('/'))
        a.remove_suffix(1);
    if (b.ends_with('/'))
        b.remove_suffix(1);
    for (;;) {
        const std::string_view headA = a.substr(0, a.find('/'));
        const std::string_view headB = b.substr(0, b.find('/'));
        if (headA != headB)
            return headA < headB;  // string_view compares bytes as unsigned
        if (headA.size() == a.size() || headB.size() == b.size())
            return a.size() < b.size();
        a.remove_prefix(headA.size() + 1);
        b.remove_prefix(headB.size() + 1);
    }
}

// Whether packing leaves out the file at the relative path name on purpose: it lies in, or is,
// one of our own temporary files, whatever an archive held.
bool LeftOutByPacking(const std::string& name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        if (IsAtomicTempName(name.substr(start, slash - start)))
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}

// Puts the entries left in the source archive among the walked items, where the walk would have
// met their files; one whose name the folder now holds as a file or folder gives way to that.
void AddArchivedItems(std::vector<Item>& items, const UnpackRecord& source) {
    std::unordered_set<std::string_view> taken;
    for (Item& item : items) {
        taken.insert(item.isFolder ? std::string_view(item.name).substr(0, item.name.size() - 1)
                                   : std::string_view(item.name));
        // A file written over an unpacked one keeps its permission bits (AtomicFile): one
        // written where an entry stayed in the archive gets the read-only bit it would have kept.
        const auto left = source.inArchive.find(item.name);
        if (!item.isFolder && left != source.inArchive.end() && left->second.readOnly)
            item.status.st_mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    }
    std::vector<Item> archived;
    for (const auto& [name, entry] : source.inArchive) {
        // An entry named like our own temporary files is left out, as the folder walk leaves
        // out such a file.
        if (taken.contains(name) || LeftOutByPacking(name))
            continue;
        Item item;
        item.name = name;
        item.topLevel = name.find('/') == std::string::npos;
        item.status.st_mode = S_IFREG | (entry.readOnly ? 0444 : 0644);
        item.status.st_mtime = entry.modified;
        item.status.st_size = static_cast<off_t>(entry.uncompressedSize);
        item.archived = &entry;
        archived.push_back(std::move(item));
    }
    if (archived.empty())
        return;
    items.insert(items.end(), archived.begin(), archived.end());
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return WalkOrderLess(a.name, b.name); });
}

// Everything to pack, in archive order: a top-level "mimetype" file first, then the walk order.
std::vector<Item> CollectItems(const std::string& archive, const std::string& folder,
                               const UnpackRecord* source) {
    std::vector<Item> items;
    if (folder.empty())
        return items;
    Collector(archive, items).Walk(WithTrailingSlash(WithoutTrailingSlash(folder)));
    if (source)
        AddArchivedItems(items, *source);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (IsTopLevelMimetype(items[i])) {
            Item mimetype = items[i];
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            items.insert(items.begin(), mimetype);
            break;
        }
    }
    return items;
}

// The names of what must have been packed as files but was not: every file unpacked from the
// source archive, and every name in required.
std::vector<std::string> MissingFiles(const std::vector<Item>& items, const UnpackRecord* source,
                                      const std::vector<std::string>& required) {
    std::unordered_set<std::string> packed;
    for (const Item& item : items) {
        if (!item.isFolder)
            packed.insert(item.name);
    }
    std::set<std::string> missing;
    if (source) {
        for (const auto& [name, entry] : source->entries) {
            if (!packed.contains(name) && !LeftOutByPacking(name))
                missing.insert(name);
        }
    }
    for (const std::string& name : required) {
        if (!packed.contains(name) && !LeftOutByPacking(name))
            missing.insert(name);
    }
    return {missing.begin(), missing.end()};
}

// Refuses to finish a book whose folder lost files since it was unpacked or written: the
// result would be a cut-down book in place of a good one.
void RequireComplete(const std::string& archive, const std::vector<std::string>& missing) {
    if (missing.empty())
        return;
    constexpr std::size_t kNamed = 10;
    std::string names;
    for (std::size_t i = 0; i < missing.size() && i < kNamed; ++i)
        names += (i ? ", \"" : "\"") + zip::PrintableEntryName(missing[i]) + "\"";
    if (missing.size() > kNamed)
        names += " and " + std::to_string(missing.size() - kNamed) + " more";
    throw Error("Cannot build \"" + archive + "\": the book's work folder no longer holds " +
                names + " as a file; open the book again");
}

}  // namespace

void ZipFolder(const std::string& ArchiveName, const std::string& Folder,
               const ProgressFn& progress, const UnpackRecord* source, unsigned threads,
               const std::vector<std::string>& required) {
    const CopySource copySource(source);
    // Flushing a new book to the disk costs as much as writing it; an older book of the name is
    // never lost to a crash, as the new one is flushed before it takes that name.
    AtomicFile out(ArchiveName, AtomicFile::Mode::FlushedWhenReplacing);
    const std::vector<Item> items = CollectItems(ArchiveName, Folder, source);
    if (source && std::any_of(items.begin(), items.end(),
                              [](const Item& item) { return item.archived != nullptr; }))
        copySource.RequireForArchived(*source);
    zip::ZipWriter writer(out);
    Packer packer(writer, copySource, ArchiveName, items, progress,
                  threads ? threads : MachineThreads());
    // A stop is taken between entries and before the older book is replaced, never after.
    for (std::size_t i = 0; i < items.size(); ++i) {
        ThrowIfStopRequested();
        packer.Add(items[i], i);
    }
    writer.Finish();
    packer.Finish();
    copySource.CheckUnchanged();
    RequireComplete(ArchiveName, MissingFiles(items, source, required));
    ThrowIfStopRequested();
    out.Commit();
}

}  // namespace qv
