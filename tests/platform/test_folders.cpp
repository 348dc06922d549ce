#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/Folders.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Paths relative to root, for readable comparisons.
std::vector<std::string> Relative(const std::vector<std::string>& paths, const std::string& root) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        EXPECT_EQ(p.compare(0, root.size(), root), 0) << p << " is not below " << root;
        out.push_back(p.substr(root.size()));
    }
    return out;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs fn in a child process and returns its exit code. When the tests run as root, where
// permission bits stop nothing, the child first becomes the unprivileged user "nobody".
int RunAsOrdinaryUser(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(98);
        ::_exit(fn());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Hands a tree to "nobody" when running as root, so that RunAsOrdinaryUser may change it.
void GiveToOrdinaryUser(const std::string& root) {
    if (::geteuid() != 0)
        return;
    ASSERT_EQ(::lchown(root.c_str(), kNobody, kNobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
}

// A book-like tree used by the search cases.
class SearchTree : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* f : {"content.OPF", "content.opf.bak", "noext", "file.", ".hidden.opf",
                              "OEBPS/style.css", "OEBPS/Text/ch1.xhtml", "sub.opf/inner.txt",
                              "x.\xC3\x84"
                              "B"})
            dir.Write(std::string("book/") + f, "x");
        fs::create_directories(dir.Path("book/OEBPS/empty"));
    }
    qv::test::TempDir dir;
};

struct SearchCase {
    std::string ext;
    std::vector<std::string> expected;  // relative to book/, sorted
};

TEST_F(SearchTree, SelectsByExtensionIgnoringAsciiCase) {
    const SearchCase cases[] = {
        {".opf", {".hidden.opf", "content.OPF"}},
        {".OPF", {".hidden.opf", "content.OPF"}},
        {".css", {"OEBPS/style.css"}},
        {".*",
         {".hidden.opf", "OEBPS/Text/ch1.xhtml", "OEBPS/style.css", "content.OPF",
          "content.opf.bak", "file.", "noext", "sub.opf/inner.txt",
          "x.\xC3\x84"
          "B"}},
        {"", {"noext"}},
        {"opf", {}},
        {".", {"file."}},
        {".bak", {"content.opf.bak"}},
        // Only ASCII letters fold: "ä" (C3 A4) does not match "Ä" (C3 84).
        {".\xC3\xA4"
         "b",
         {}},
        {".\xC3\x84"
         "b",
         {"x.\xC3\x84"
          "B"}},
        {"*", {}},
    };
    const std::string root = dir.Path("book/");
    for (const SearchCase& c : cases) {
        SCOPED_TRACE("Ext \"" + c.ext + "\"");
        EXPECT_EQ(Sorted(Relative(qv::SearchFiles(dir.Path("book"), c.ext), root)), c.expected);
    }
}

TEST_F(SearchTree, TrimsBlanksAndControlsAroundFolder) {
    const std::string root = dir.Path("book/");
    for (const std::string& arg : {" \t" + dir.Path("book") + "\r\n ", dir.Path("book/") + "  ",
                                   std::string("\x01") + dir.Path("book")}) {
        const auto found = qv::SearchFiles(arg, ".css");
        ASSERT_EQ(found.size(), 1u) << "[" << arg << "]";
        EXPECT_EQ(found[0], root + "OEBPS/style.css");
    }
}

TEST(SearchFiles, NothingFoundWithoutAFolder) {
    qv::test::TempDir dir;
    const std::string file = dir.Write("a.opf", "x");
    fs::create_directories(dir.Path("empty"));
    EXPECT_TRUE(qv::SearchFiles(dir.Path("missing"), ".*").empty());
    EXPECT_TRUE(qv::SearchFiles(dir.Path("empty"), ".*").empty());
    EXPECT_TRUE(qv::SearchFiles(file, ".*").empty());
    EXPECT_TRUE(qv::SearchFiles("", ".*").empty());
    EXPECT_TRUE(qv::SearchFiles(" \t ", ".*").empty());
}

// Each folder's entries in byte order of their names, whatever order the file system keeps
// (tmpfs lists newest first, large ext4 folders by hash): the same book gives the same first
// ".opf" everywhere. Files are made in an order that is neither sorted nor reverse-sorted, and
// names with bytes above 0x7F sort after ASCII ones, as unsigned bytes do.
TEST(SearchFiles, ListsEachFolderInByteOrderSubfoldersWhereTheyStand) {
    qv::test::TempDir dir;
    for (const char* f : {"m.opf", "sub/c.opf", "Z.opf", "\xC3\xA9.opf", "sub/deep/d.opf", "a.opf",
                          "sub/b.opf", "q.txt", "k.opf", "_.opf", "sub0.opf"})
        dir.Write(std::string("w/") + f, "x");
    const auto found = Relative(qv::SearchFiles(dir.Path("w"), ".opf"), dir.Path("w/"));
    EXPECT_EQ(found, (std::vector<std::string>{"Z.opf", "_.opf", "a.opf", "k.opf", "m.opf",
                                               "sub/b.opf", "sub/c.opf", "sub/deep/d.opf",
                                               "sub0.opf", "\xC3\xA9.opf"}));
}

TEST(SearchFiles, LinksToFoldersAreNotFollowed) {
    qv::test::TempDir dir;
    dir.Write("outside/secret.opf", "x");
    dir.Write("w/own.opf", "x");
    dir.Write("target.opf", "x");
    fs::create_directory_symlink(dir.Path("outside"), dir.Path("w/away"));
    fs::create_directory_symlink(dir.Path("w"), dir.Path("w/loop"));
    fs::create_symlink(dir.Path("target.opf"), dir.Path("w/link.opf"));
    const auto found = Sorted(Relative(qv::SearchFiles(dir.Path("w"), ".opf"), dir.Path("w/")));
    EXPECT_EQ(found, (std::vector<std::string>{"link.opf", "own.opf"}));
}

TEST(DeleteFolder, RemovesEverythingHiddenFilesIncluded) {
    for (const std::string suffix : {"", "/", "//"}) {
        qv::test::TempDir dir;
        for (const char* f : {"a.txt", ".hidden", ".dir/x", "sub/deep/er/y", "sub/.z"})
            dir.Write(std::string("w/") + f, "x");
        fs::create_directories(dir.Path("w/empty"));
        dir.Write("sibling.txt", "keep");
        EXPECT_NO_THROW(qv::DeleteFolder(dir.Path("w") + suffix));
        EXPECT_EQ(dir.List(), std::vector<std::string>{"sibling.txt"}) << "suffix " << suffix;
    }
}

TEST(DeleteFolder, MissingFolderOrAFileIsLeftAlone) {
    qv::test::TempDir dir;
    dir.Write("file.txt", "keep");
    EXPECT_NO_THROW(qv::DeleteFolder(dir.Path("missing")));
    EXPECT_NO_THROW(qv::DeleteFolder(dir.Path("file.txt")));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"file.txt"});
}

TEST(DeleteFolder, LinksAreRemovedAsLinksOnly) {
    qv::test::TempDir dir;
    dir.Write("outside/keep.txt", "keep");
    dir.Write("target.txt", "keep");
    dir.Write("w/own.txt", "x");
    fs::create_directory_symlink(dir.Path("outside"), dir.Path("w/away"));
    fs::create_symlink(dir.Path("target.txt"), dir.Path("w/file-link"));
    fs::create_symlink(dir.Path("nowhere"), dir.Path("w/dangling"));
    fs::create_directory_symlink(dir.Path("w"), dir.Path("w/loop"));
    EXPECT_NO_THROW(qv::DeleteFolder(dir.Path("w")));
    EXPECT_FALSE(Exists(dir.Path("w")));
    EXPECT_TRUE(Exists(dir.Path("outside/keep.txt")));
    EXPECT_TRUE(Exists(dir.Path("target.txt")));
}

TEST(DeleteFolder, AFolderArgumentThatIsALinkRemovesOnlyTheLink) {
    qv::test::TempDir dir;
    dir.Write("real/keep.txt", "keep");
    fs::create_directory_symlink(dir.Path("real"), dir.Path("link"));
    EXPECT_NO_THROW(qv::DeleteFolder(dir.Path("link/")));
    EXPECT_FALSE(Exists(dir.Path("link")));
    EXPECT_TRUE(Exists(dir.Path("real/keep.txt")));
}

TEST(DeleteFolder, ReadOnlyFilesAndFoldersOfTheUserAreRemoved) {
    qv::test::TempDir dir;
    dir.Write("p/w/ro.txt", "x");
    dir.Write("p/w/rodir/inner.txt", "x");
    dir.Write("p/w/rodir/ro-too.txt", "x");
    dir.Write("p/w/z.txt", "x");
    dir.Write("p/w/unlistable/deep/hidden.txt", "x");
    ASSERT_EQ(::chmod(dir.Root().c_str(), 0755), 0);
    GiveToOrdinaryUser(dir.Path("p"));
    ASSERT_EQ(::chmod(dir.Path("p/w/unlistable/deep").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.Path("p/w/unlistable").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.Path("p/w/ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.Path("p/w/rodir/ro-too.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.Path("p/w/rodir").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.Path("p/w").c_str(), 0555), 0);
    EXPECT_EQ(RunAsOrdinaryUser([&] {
                  qv::DeleteFolder(dir.Path("p/w"));
                  return 0;
              }),
              0);
    EXPECT_TRUE(dir.List("p").empty());
}

TEST(DeleteFolder, WhatCannotBeRemovedStaysAndTheWalkGoesOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder that an ordinary user cannot change";
    qv::test::TempDir dir;
    for (const char* f : {"a.txt", "b/x.txt", "locked/keep.txt", "m.txt", "y/z.txt", "z.txt"})
        dir.Write(std::string("w/") + f, "x");
    ASSERT_EQ(::chmod(dir.Root().c_str(), 0755), 0);
    GiveToOrdinaryUser(dir.Path("w"));
    // Root's folder: "nobody" may neither empty it nor change its rights.
    ASSERT_EQ(::lchown(dir.Path("w/locked").c_str(), 0, 0), 0);
    ASSERT_EQ(::lchown(dir.Path("w/locked/keep.txt").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(dir.Path("w/locked").c_str(), 0755), 0);
    EXPECT_EQ(RunAsOrdinaryUser([&] {
                  qv::DeleteFolder(dir.Path("w"));
                  return 0;
              }),
              0);
    EXPECT_EQ(dir.List("w"), std::vector<std::string>{"locked"});
    EXPECT_EQ(dir.List("w/locked"), std::vector<std::string>{"keep.txt"});
}

// Another user may swap a folder for a link while the removal runs, between the moment it is
// found to be a folder and the moment it is emptied. The removal must never follow the link:
// each case makes the swap at that moment, through the removal's own hook.
TEST(DeleteFolder, AFolderSwappedForALinkMidwayLeadsNowhereElse) {
    for (const std::string swapped : {"", "sub", "sub/deeper"}) {
        SCOPED_TRACE("swapped: \"" + swapped + "\"");
        qv::test::TempDir dir;
        for (const char* f : {"victim/keep.txt", "victim/inner/keep.txt", "w/a.txt", "w/sub/b.txt",
                              "w/sub/deeper/c.txt"})
            dir.Write(f, "x");
        const std::string at = dir.Path("w") + (swapped.empty() ? "" : "/" + swapped);
        bool done = false;
        qv::SetBeforeOpeningFolderHook([&](const std::string& relative) {
            if (relative != swapped || std::exchange(done, true))
                return;
            fs::rename(at, dir.Path("moved-away"));
            fs::create_directory_symlink(dir.Path("victim"), at);
        });
        qv::DeleteFolder(dir.Path("w"));
        qv::SetBeforeOpeningFolderHook({});
        ASSERT_TRUE(done);
        EXPECT_TRUE(Exists(dir.Path("victim/keep.txt")));
        EXPECT_TRUE(Exists(dir.Path("victim/inner/keep.txt")));
        EXPECT_FALSE(Exists(at)) << "the link itself goes";
    }
}

// A path ending in "." or ".." names a folder the caller did not write down: nothing goes.
TEST(DeleteFolder, PathsEndingInDotNamesRemoveNothing) {
    qv::test::TempDir dir;
    dir.Write("w/sub/keep.txt", "keep");
    for (const std::string& arg :
         {dir.Path("w/sub/.."), dir.Path("w/sub/."), dir.Path("w/sub/./"), dir.Path("w/..")}) {
        SCOPED_TRACE(arg);
        qv::DeleteFolder(arg);
        EXPECT_TRUE(Exists(dir.Path("w/sub/keep.txt")));
    }
}

TEST(DeleteFolder, EmptyOrRootFolderRemovesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to confine the check to a private root folder";
    qv::test::TempDir dir;
    dir.Write("top.txt", "keep");
    dir.Write("cwd/here.txt", "keep");
    // The calls run inside a root folder of their own, so a fault cannot reach the real one.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chroot(dir.Root().c_str()) != 0 || ::chdir("/cwd") != 0)
            ::_exit(77);
        for (const char* arg : {"", "/", "//"})
            qv::DeleteFolder(arg);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "chroot is not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"cwd", "top.txt"}));
    EXPECT_EQ(dir.List("cwd"), std::vector<std::string>{"here.txt"});
}

}  // namespace
