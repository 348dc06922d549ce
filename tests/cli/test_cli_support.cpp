#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/Commands.h"
#include "cli/OutputGuard.h"
#include "cli/Report.h"
#include "cli/TempWorkFolder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using qv::test::TempDir;

TEST(BookFileName, IsTheNameWithoutFolder) {
    EXPECT_EQ(qv::cli::BookFileName("/a/b/novel.epub"), "novel.epub");
    EXPECT_EQ(qv::cli::BookFileName("novel.epub"), "novel.epub");
    EXPECT_EQ(qv::cli::BookFileName("../my.book.epub"), "my.book.epub");
    EXPECT_EQ(qv::cli::BookFileName("dir/"), "dir/");
}

TEST(RelativeToRoot, GivesThePathInsideTheBook) {
    EXPECT_EQ(qv::cli::RelativeToRoot("/w/b/OPS/images/c.jpg", "/w/b/"), "OPS/images/c.jpg");
    EXPECT_EQ(qv::cli::RelativeToRoot("/w/b/OPS/../c.jpg", "/w/b/"), "c.jpg");
    EXPECT_EQ(qv::cli::RelativeToRoot("/w/b/style.css", "/w/b/"), "style.css");
    EXPECT_EQ(qv::cli::RelativeToRoot("", "/w/b/"), "");
}

TEST(ProgressLine, WritesOnlyWhenEnabledAndForMoreThanOneBook) {
    std::ostringstream off, single, on;
    {
        qv::cli::ProgressLine line(off, false, 3);
        line.Show(1, "a.epub");
    }
    {
        qv::cli::ProgressLine line(single, true, 1);
        line.Show(1, "a.epub");
    }
    {
        qv::cli::ProgressLine line(on, true, 2);
        line.Show(1, "a.epub");
        line.Show(2, "b.epub");
    }
    EXPECT_EQ(off.str(), "");
    EXPECT_EQ(single.str(), "");
    EXPECT_EQ(on.str(), "\r\033[K[1/2] a.epub\r\033[K[2/2] b.epub\r\033[K");
}

TEST(ReportFailure, ClearsTheProgressLineAndNamesTheBookFile) {
    std::ostringstream err;
    qv::cli::ProgressLine line(err, true, 2);
    line.Show(1, "bad.epub");
    qv::cli::ReportFailure(err, line, "/books/bad.epub", "Cannot open file \"x\". Is a directory");
    EXPECT_EQ(err.str(),
              "\r\033[K[1/2] bad.epub\r\033[Kbad.epub: Cannot open file \"x\". Is a directory.\n");
}

TEST(OutputGuard, RefusesEveryPathToAnInputAndASecondBuildOfOneName) {
    TempDir dir;
    const std::string a = dir.Write("in/a.epub", "A");
    const std::string b = dir.Write("other/b.epub", "B");
    fs::create_directories(dir.Path("out"));
    fs::create_symlink(a, dir.Path("out/link.epub"));
    fs::create_hard_link(b, dir.Path("out/hard.epub"));
    dir.Write("out/old.epub", "old build");

    qv::cli::OutputGuard guard({a, b, dir.Path("missing.epub")});
    EXPECT_NE(guard.Refusal(a), "");
    EXPECT_NE(guard.Refusal(dir.Path("in/../in/a.epub")), "");
    EXPECT_NE(guard.Refusal(dir.Path("out/link.epub")), "");
    EXPECT_NE(guard.Refusal(dir.Path("out/hard.epub")), "");
    EXPECT_EQ(guard.Refusal(dir.Path("out/old.epub")), "");
    EXPECT_EQ(guard.Refusal(dir.Path("out/a.epub")), "");

    guard.Built(dir.Path("out/a.epub"));
    EXPECT_NE(guard.Refusal(dir.Path("out/./a.epub")), "");
    EXPECT_EQ(guard.Refusal(dir.Path("out/b.epub")), "");
}

TEST(TempWorkFolder, IsPrivateAndGoesWithEverythingInIt) {
    std::string root;
    {
        qv::cli::TempWorkFolder temp;
        root = temp.Root();
        ASSERT_EQ(root.back(), '/');
        EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directories(root + "book/OPS/locked");
        std::ofstream(root + "book/OPS/locked/f.txt") << "x";
        fs::permissions(root + "book/OPS/locked", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(root + "book/OPS", fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST(TempWorkFolder, GoesAlsoWhenTheWorkFails) {
    std::string root;
    try {
        qv::cli::TempWorkFolder temp;
        root = temp.Root();
        std::ofstream(root + "partial") << "x";
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_NE(root, "");
    EXPECT_FALSE(fs::exists(root));
}
