#include "platform/fs/FileIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <vector>

#include "platform/Errors.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Paths.h"

namespace qv {

namespace {

// Marks the names of temporary files: "." + target name + mark + unique part.
constexpr char kTempMark[] = ".qv-tmp-";

// The pipe that carries copied ranges to a file, and the largest write that joins them there
// rather than making the pipe be written out first.
constexpr int kPipeSize = 1 << 20;
constexpr std::size_t kPipedWriteLimit = 64 * 1024;

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        ThrowFileOpenError(path, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        ThrowFileOpenError(path, errno);
    if (S_ISDIR(st.st_mode))
        ThrowFileOpenError(path, EISDIR);
    std::string data;
    if (st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileOpenError(path, errno);
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

std::optional<std::uint64_t> FreeSpaceFor(const std::string& path) {
    std::string at = path.empty() ? "." : path;
    for (;;) {
        struct statvfs fs {};
        if (::statvfs(at.c_str(), &fs) == 0)
            return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
        if ((errno != ENOENT && errno != ENOTDIR) || at == "/" || at == ".")
            return std::nullopt;
        at = WithoutTrailingSlash(at);
        const auto slash = at.find_last_of('/');
        if (slash == std::string::npos)
            at = ".";
        else
            at = at.substr(0, slash == 0 ? 1 : slash);
    }
}

bool IsAtomicTempName(const std::string& name) {
    return name.starts_with('.') && name.find(kTempMark) != std::string::npos;
}

void RemoveStaleTempFiles(const std::string& folder, const std::string& targetName) {
    const std::string prefix = "." + targetName + kTempMark;
    const auto names = ListFolderNames(folder.empty() ? "." : folder);
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        if (!name.starts_with(prefix))
            continue;
        const std::string path = folder + name;
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
    }
}

AtomicFile::AtomicFile(std::string target, Mode mode) : target_(std::move(target)), mode_(mode) {
    if (mode_ == Mode::InPlace) {
        fd_.Reset(
            ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd_)
            ThrowFileCreateError(target_, errno);
        temp_ = target_;  // removed like a temporary file unless committed
        return;
    }
    const std::string folder = FolderOf(target_);
    // An unnamed file vanishes with the process that made it, whatever ends that process.
    // 0666 lets the process umask decide the mode of a new file, as for any created file.
    fd_.Reset(
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        ThrowFileCreateError(target_, errno);
    if (!fd_) {
        RemoveStaleTempFiles(folder, NameOf(target_));
        temp_ = NewTempName();
        fd_.Reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd_) {
            const int err = errno;
            temp_.clear();
            ThrowFileCreateError(target_, err);
        }
        // The lock dies with the process: a named temporary file whose lock can be taken is
        // left over from a run that was killed.
        ::flock(fd_.Get(), LOCK_EX | LOCK_NB);
    }
}

std::string AtomicFile::NewTempName() const {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return FolderOf(target_) + "." + NameOf(target_) + kTempMark + std::to_string(::getpid()) +
           "-" + std::to_string(counter++) + "-" + std::to_string(rd() % 1000000);
}

// Gives the unnamed file a temporary name beside the target, through the process's own view of
// its descriptors; it is locked, so a later run tells it from a live one.
void AtomicFile::NameTheUnnamedFile() {
    ::flock(fd_.Get(), LOCK_EX | LOCK_NB);  // before it has a name that others may see
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = NewTempName();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    temp_.clear();
    Fail(err);
}

bool AtomicFile::LinkUnnamedAsTarget() {
    // Whatever the name holds, even a dangling link, makes this fail with EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != EEXIST)
        Fail(errno);
    return false;  // replaced by a rename as usual
}

AtomicFile::~AtomicFile() {
    fd_.Reset();
    if (!committed_ && !temp_.empty())
        ::unlink(temp_.c_str());
}

void AtomicFile::Fail(int err) {
    fd_.Reset();
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    ThrowFileCreateError(target_, err);
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (piped_ > 0) {
        if (size <= kPipedWriteLimit) {
            WriteIntoPipe(static_cast<const char*>(data), size);
            return;
        }
        DrainPipe();
    }
    WriteAll(data, size, nullptr);
}

std::uint64_t AtomicFile::CopyFrom(int sourceFd, std::uint64_t sourceOffset, std::uint64_t size) {
    if (!fd_)
        Fail(EBADF);
    if (!spliceFailed_) {
        if (const auto spliced = SpliceIntoPipe(sourceFd, sourceOffset, size))
            return *spliced;
        spliceFailed_ = true;
    }
    DrainPipe();
    auto in = static_cast<off_t>(sourceOffset);
    std::uint64_t done = 0;
    bool kernelCopies = true;
    std::vector<char> buffer;
    while (done < size) {
        // Large runs; one call is capped below 2 GiB by the kernel anyway.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        ssize_t n = -1;
        if (kernelCopies) {
            n = ::copy_file_range(sourceFd, &in, fd_.Get(), nullptr, want, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                kernelCopies = false;  // not between these files: read and write them
                continue;
            }
        } else {
            buffer.resize(std::min<std::size_t>(want, 1u << 20));
            n = ::pread(sourceFd, buffer.data(), buffer.size(), in);
            if (n > 0) {
                WriteAll(buffer.data(), static_cast<std::size_t>(n), nullptr);
                in += n;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(errno);
        if (n == 0)
            break;  // the source ends here
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}

void AtomicFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    DrainPipe();  // the bytes to overwrite may still be in it
    WriteAll(data, size, &offset);
}

std::optional<std::uint64_t> AtomicFile::SpliceIntoPipe(int sourceFd, std::uint64_t sourceOffset,
                                                        std::uint64_t size) {
    if (!pipeWrite_) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return std::nullopt;
        pipeRead_.Reset(ends[0]);
        pipeWrite_.Reset(ends[1]);
        // A larger pipe writes longer runs; where the user's pipe allowance is spent, the
        // default size still works.
        ::fcntl(pipeWrite_.Get(), F_SETPIPE_SZ, kPipeSize);
    }
    auto in = static_cast<loff_t>(sourceOffset);
    std::uint64_t done = 0;
    while (done < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        const ssize_t n = ::splice(sourceFd, &in, pipeWrite_.Get(), nullptr, want,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            piped_ += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0)
            break;  // the source ends here
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && piped_ > 0) {
            DrainPipe();  // full: make room
            continue;
        }
        if (done == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EXDEV || errno == EAGAIN))
            return std::nullopt;  // not spliceable from this file
        Fail(errno);
    }
    return done;
}

void AtomicFile::WriteIntoPipe(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(pipeWrite_.Get(), data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            piped_ += static_cast<std::uint64_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            DrainPipe();
        } else if (n < 0 && errno != EINTR) {
            Fail(errno);
        }
    }
}

void AtomicFile::DrainPipe() {
    while (piped_ > 0) {
        if (!fd_)
            Fail(EBADF);
        ssize_t n = -1;
        if (!spliceFailed_) {
            n = ::splice(pipeRead_.Get(), nullptr, fd_.Get(), nullptr,
                         static_cast<std::size_t>(std::min<std::uint64_t>(piped_, 1u << 30)),
                         SPLICE_F_MOVE);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                spliceFailed_ = true;  // this file takes no splices: read the pipe out
                continue;
            }
        } else {
            char buffer[65536];
            n = ::read(pipeRead_.Get(), buffer, sizeof buffer);
            if (n > 0)
                WriteAll(buffer, static_cast<std::size_t>(n), nullptr);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(n == 0 ? EIO : errno);
        piped_ -= static_cast<std::uint64_t>(n);
    }
}

void AtomicFile::WriteAll(const void* data, std::size_t size, const std::uint64_t* offset) {
    if (!fd_)
        Fail(EBADF);
    const char* p = static_cast<const char*>(data);
    std::uint64_t at = offset ? *offset : 0;
    while (size > 0) {
        ssize_t n = offset ? ::pwrite(fd_.Get(), p, size, static_cast<off_t>(at))
                           : ::write(fd_.Get(), p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        if (n == 0)
            Fail(ENOSPC);
        p += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

void AtomicFile::SetModifiedTime(std::time_t modified) {
    DrainPipe();  // writing it later would set the time again
    const struct timespec times[2] = {{0, UTIME_NOW}, {modified, 0}};
    if (!fd_ || ::futimens(fd_.Get(), times) != 0)
        Fail(!fd_ ? EBADF : errno);
}

void AtomicFile::MakeReadOnly() {
    DrainPipe();
    struct stat st {};
    if (!fd_ || ::fstat(fd_.Get(), &st) != 0 || ::fchmod(fd_.Get(), st.st_mode & 07555) != 0)
        Fail(!fd_ ? EBADF : errno);
    modeSet_ = true;
}

void AtomicFile::Commit() {
    if (!fd_)
        Fail(EBADF);
    DrainPipe();
    if (mode_ == Mode::Flushed && ::fsync(fd_.Get()) != 0)
        Fail(errno);
    // Most targets are new: the unnamed file takes the name at once, with nothing to keep.
    if (mode_ != Mode::InPlace && (!temp_.empty() || !LinkUnnamedAsTarget())) {
        struct stat st {};
        const bool replaces = ::stat(target_.c_str(), &st) == 0;
        if (mode_ == Mode::FlushedWhenReplacing && replaces && ::fsync(fd_.Get()) != 0)
            Fail(errno);
        if (!modeSet_ && replaces && S_ISREG(st.st_mode)) {
            if (::fchmod(fd_.Get(), st.st_mode & 07777) != 0)
                Fail(errno);
        }
        if (temp_.empty())
            NameTheUnnamedFile();
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            Fail(errno);
    }
    committed_ = true;
    // Taken once the file has its name: naming it changes its status-change time.
    const int statusError = ::fstat(fd_.Get(), &status_) == 0 ? 0 : errno;
    if (::close(fd_.Release()) != 0)
        ThrowFileCreateError(target_, errno);
    if (statusError != 0)
        ThrowFileCreateError(target_, statusError);
}

void WriteFileAtomic(const std::string& path, std::string_view data) {
    AtomicFile file(path);
    file.Write(data);
    file.Commit();
}

}  // namespace qv
