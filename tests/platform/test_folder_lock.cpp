#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/fs/FolderLock.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using qv::FolderLock;
using qv::FolderLockResult;

namespace {

// Whether another process could take the folder's lock now (flock(1), without waiting).
bool FreeForAnotherProcess(const std::string& path) {
    const int status = std::system(("flock --nonblock '" + path + "' true").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Two holders conflict whether they are two processes or two locks of one process; the folder
// is free again once its holder releases it, is moved from, or goes.
TEST(FolderLock, HoldersConflictInAndAcrossProcesses) {
    qv::test::TempDir dir;
    fs::create_directories(dir.Path("work"));
    const std::string work = dir.Path("work/");

    FolderLock first;
    ASSERT_EQ(first.TryLock(work), FolderLockResult::Locked);
    EXPECT_TRUE(first.Holds());
    FolderLock second;
    EXPECT_EQ(second.TryLock(dir.Path("work")), FolderLockResult::HeldElsewhere);
    EXPECT_FALSE(second.Holds());
    EXPECT_FALSE(FreeForAnotherProcess(work));

    FolderLock moved = std::move(first);
    EXPECT_FALSE(first.Holds());
    EXPECT_EQ(second.TryLock(work), FolderLockResult::HeldElsewhere);
    moved.Release();
    EXPECT_FALSE(moved.Holds());
    EXPECT_TRUE(FreeForAnotherProcess(work));
    ASSERT_EQ(second.TryLock(work), FolderLockResult::Locked);
    { FolderLock gone = std::move(second); }
    EXPECT_TRUE(FreeForAnotherProcess(work));
}

// Only a folder itself is locked: not a file, not a link to a folder, not what is missing.
TEST(FolderLock, OnlyAFolderItselfIsLocked) {
    qv::test::TempDir dir;
    fs::create_directories(dir.Path("work"));
    dir.Write("file", "x");
    fs::create_directory_symlink(dir.Path("work"), dir.Path("link"));
    for (const char* name : {"file", "link", "link/", "missing"}) {
        FolderLock lock;
        EXPECT_EQ(lock.TryLock(dir.Path(name)), FolderLockResult::Unlockable) << name;
        EXPECT_FALSE(lock.Holds()) << name;
    }
    // The link's folder stayed free.
    FolderLock lock;
    EXPECT_EQ(lock.TryLock(dir.Path("work")), FolderLockResult::Locked);
}

// The lock follows its folder, not the path it was taken by.
TEST(FolderLock, KnowsItsFolderWhereverItIs) {
    qv::test::TempDir dir;
    fs::create_directories(dir.Path("work"));
    FolderLock lock;
    EXPECT_FALSE(lock.IsFolderAt(dir.Path("work")));
    ASSERT_EQ(lock.TryLock(dir.Path("work")), FolderLockResult::Locked);
    EXPECT_TRUE(lock.IsFolderAt(dir.Path("work/")));

    fs::rename(dir.Path("work"), dir.Path("aside"));
    fs::create_directories(dir.Path("work"));
    EXPECT_FALSE(lock.IsFolderAt(dir.Path("work")));
    EXPECT_TRUE(lock.IsFolderAt(dir.Path("aside")));
    // Still held under its new name; the new folder at the old name is free.
    FolderLock other;
    EXPECT_EQ(other.TryLock(dir.Path("aside")), FolderLockResult::HeldElsewhere);
    EXPECT_EQ(other.TryLock(dir.Path("work")), FolderLockResult::Locked);

    fs::create_directory_symlink(dir.Path("aside"), dir.Path("link"));
    EXPECT_FALSE(lock.IsFolderAt(dir.Path("link")));
    fs::remove(dir.Path("link"));
    fs::remove(dir.Path("aside"));
    EXPECT_FALSE(lock.IsFolderAt(dir.Path("aside")));
}
