#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/UniqueFd.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(FileIo, ReadMissingFileNamesFileAndReason) {
    qv::test::TempDir dir;
    const std::string path = dir.Path("missing.txt");
    try {
        qv::ReadWholeFile(path);
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + path + "\". No such file or directory");
    }
}

TEST(FileIo, AtomicWriteReplacesAndKeepsMode) {
    qv::test::TempDir dir;
    const std::string path = dir.Path("a.txt");
    dir.Write("a.txt", "old");
    ::chmod(path.c_str(), 0640);
    qv::WriteFileAtomic(path, std::string("new\0data", 8));
    EXPECT_EQ(qv::ReadWholeFile(path), std::string("new\0data", 8));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}

// Each mode, onto each kind of name: a missing target takes the new file's name at once,
// anything already there is replaced whole (or, in place, refused and kept), and no temporary file
// is left beside it.
TEST(FileIo, CommitPutsTheNewFileInPlaceWhateverWasThere) {
    using Mode = qv::AtomicFile::Mode;
    enum class Before { Missing, File, DanglingLink };
    for (Mode mode : {Mode::Flushed, Mode::FlushedWhenReplacing, Mode::Unflushed, Mode::InPlace}) {
        for (Before before : {Before::Missing, Before::File, Before::DanglingLink}) {
            SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", before "
                                            << static_cast<int>(before));
            qv::test::TempDir dir;
            const std::string path = dir.Path("t.txt");
            if (before == Before::File)
                dir.Write("t.txt", "old");
            if (before == Before::DanglingLink) {
                ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
            }
            if (mode == Mode::InPlace && before != Before::Missing) {
                EXPECT_THROW(qv::AtomicFile(path, mode), qv::Error);
                struct stat st {};
                ASSERT_EQ(::lstat(path.c_str(), &st), 0);
                EXPECT_EQ(S_ISLNK(st.st_mode), before == Before::DanglingLink);
                continue;
            }
            qv::AtomicFile file(path, mode);
            file.Write("new");
            file.MakeReadOnly();
            file.Commit();
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0222, 0u);
            EXPECT_EQ(st.st_ino, file.Status().st_ino);
            EXPECT_EQ(st.st_ctim.tv_nsec, file.Status().st_ctim.tv_nsec);
            EXPECT_EQ(qv::ReadWholeFile(path), "new");
            EXPECT_EQ(dir.List(), std::vector<std::string>{"t.txt"});
        }
    }
}

// A file made in place is gone again when it is not committed, as a temporary file would be.
TEST(FileIo, UncommittedInPlaceFileIsRemoved) {
    qv::test::TempDir dir;
    {
        qv::AtomicFile file(dir.Path("t.txt"), qv::AtomicFile::Mode::InPlace);
        file.Write("half");
    }
    EXPECT_TRUE(dir.List().empty());
}

TEST(FileIo, FailedWriteLeavesOldFileAndNoTemporary) {
    qv::test::TempDir dir;
    const std::string path = dir.Path("big.txt");
    dir.Write("big.txt", "precious");
    // A file-size limit makes the write fail part-way, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(qv::WriteFileAtomic(path, std::string(100000, 'x')), qv::Error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(qv::ReadWholeFile(path), "precious");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"big.txt"});
}

TEST(FileIo, TargetThatIsAFolderOrInMissingFolderFails) {
    qv::test::TempDir dir;
    fs::create_directory(dir.Path("sub"));
    EXPECT_THROW(qv::WriteFileAtomic(dir.Path("sub"), "x"), qv::Error);
    EXPECT_TRUE(fs::is_directory(dir.Path("sub")));
    try {
        qv::WriteFileAtomic(dir.Path("nofolder/x.txt"), "x");
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir.Path("nofolder/x.txt") +
                                             "\". No such file or directory");
    }
}

TEST(FileIo, WriteAtOverwritesInPlaceAndWriteStillAppends) {
    qv::test::TempDir dir;
    const std::string path = dir.Path("p.bin");
    qv::AtomicFile file(path);
    file.Write("0123456789");
    file.WriteAt(2, "ab", 2);
    file.Write("XY");
    file.Commit();
    EXPECT_EQ(qv::ReadWholeFile(path), "01ab456789XY");
}

// A process killed while writing (no destructor runs) leaves no temporary file behind.
// Bytes copied from another file land behind what was written, at the file position that later
// writes go on from; a source that ends early gives fewer. A source that can be neither copied
// by the kernel nor read at an offset (a pipe) fails.
TEST(FileIo, CopyFromAppendsARangeOfAnotherFile) {
    qv::test::TempDir dir;
    std::string source;
    for (int i = 0; i < 300000; ++i)
        source += static_cast<char>('a' + i % 23);
    const std::string sourcePath = dir.Write("source", source);
    const int fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    qv::AtomicFile out(dir.Path("out"));
    out.Write("head|");
    EXPECT_EQ(out.CopyFrom(fd, 7, 200000), 200000u);
    out.Write("|mid|");
    EXPECT_EQ(out.CopyFrom(fd, 299990, 50), 10u);  // the source ends
    ::close(fd);
    out.Write("|tail");
    out.Commit();
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("out")),
              "head|" + source.substr(7, 200000) + "|mid|" + source.substr(299990) + "|tail");

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::write(pipeEnds[1], "piped", 5), 5);
    ::close(pipeEnds[1]);
    qv::AtomicFile fromPipe(dir.Path("piped"));
    EXPECT_THROW(fromPipe.CopyFrom(pipeEnds[0], 0, 5), qv::Error);  // no offsets to read at
    ::close(pipeEnds[0]);
    EXPECT_FALSE(fs::exists(dir.Path("piped")));
}

// Copied ranges travel to the file through a pipe together with the writes between them; in
// every mix of the two the file holds the bytes in the order they were given, also where the
// pipe fills up (with long ranges or with many short pieces), where a long write goes around it,
// and where bytes still in the pipe are overwritten or the file's time is set.
TEST(FileIo, CopiedRangesAndWritesLandInTheOrderGiven) {
    qv::test::TempDir dir;
    std::string source;
    for (int i = 0; i < (3 << 20) + 100; ++i)
        source += static_cast<char>('a' + (i * 7 + i / 4099) % 26);
    const std::string sourcePath = dir.Write("source", source);
    const qv::UniqueFd fd(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    // Each step changes the file and the bytes it must then hold alike.
    struct Writer {
        qv::AtomicFile& file;
        std::string expected;
        int source;
        const std::string& sourceBytes;
        void Write(const std::string& bytes) {
            file.Write(bytes);
            expected += bytes;
        }
        void Copy(std::size_t offset, std::size_t size) {
            EXPECT_EQ(file.CopyFrom(source, offset, size), size);
            expected += sourceBytes.substr(offset, size);
        }
        void Overwrite(std::size_t offset, const std::string& bytes) {
            file.WriteAt(offset, bytes.data(), bytes.size());
            expected.replace(offset, bytes.size(), bytes);
        }
    };
    struct Case {
        const char* name;
        std::function<void(Writer&)> steps;
    };
    const std::vector<Case> cases = {
        {"a range longer than the pipe",
         [](Writer& w) {
             w.Write("head|");
             w.Copy(5, 3 << 20);
             w.Write("|tail");
         }},
        {"many short pieces, more than the pipe has room for",
         [](Writer& w) {
             for (std::size_t i = 0; i < 3000; ++i) {
                 w.Write(std::string(1, static_cast<char>('0' + i % 10)));
                 w.Copy(i * 11, 3 + i % 5);
             }
         }},
        {"a long write between copied ranges",
         [](Writer& w) {
             w.Copy(1, 100);
             w.Write(std::string(200000, 'L'));
             w.Copy(4096, 70000);
             w.Write(std::string(70000, 'M'));
         }},
        {"bytes overwritten while they may still be in the pipe",
         [](Writer& w) {
             w.Write("header");
             w.Copy(9, 1000);
             w.Overwrite(2, "ADE");
             w.Overwrite(500, "inside the copied range");
             w.Write("end");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.Path(std::string("out-") + std::to_string(&c - &cases[0]));
        qv::AtomicFile out(target);
        Writer writer{out, "", fd.Get(), source};
        c.steps(writer);
        out.SetModifiedTime(1000000000);
        out.Commit();
        EXPECT_TRUE(qv::ReadWholeFile(target) == writer.expected);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000);  // no write reached the file after the time was set
    }
}

TEST(FileIo, KilledWriterLeavesNothingBehind) {
    qv::test::TempDir dir;
    dir.Write("book.epub", "the old book");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qv::AtomicFile file(dir.Path("book.epub"));
        file.Write(std::string(100000, 'n'));
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"book.epub"});
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("book.epub")), "the old book");
}

// Named temporary files (where unnamed ones cannot be made) are removed once no process holds
// their lock; a live writer's file, other targets' files and other names stay.
TEST(FileIo, StaleTemporaryFilesOfATargetAreRemoved) {
    qv::test::TempDir dir;
    const std::string stale = dir.Write(".book.epub.qv-tmp-11-0-1", "left by a killed run");
    const std::string live = dir.Write(".book.epub.qv-tmp-12-0-2", "being written");
    dir.Write(".other.epub.qv-tmp-13-0-3", "another target's");
    dir.Write(".book.epub", "a user's dot-file");
    const int held = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    qv::RemoveStaleTempFiles(dir.Root(), "book.epub");
    ::close(held);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{".book.epub", ".book.epub.qv-tmp-12-0-2",
                                                    ".other.epub.qv-tmp-13-0-3"}));
    EXPECT_FALSE(fs::exists(stale));
}
