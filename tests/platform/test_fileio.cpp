#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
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
