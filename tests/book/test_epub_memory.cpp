// Packing and unpacking stream: a child process's peak resident size does not grow with the
// size of the book (measured, not timed).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "book/EpubArchive.h"
#include "support/TempDir.h"

using qv::test::TempDir;

namespace {

// A file of text-like bytes that deflate to about two thirds.
void WriteLargeFile(const std::string& path, std::size_t mebibytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint32_t x = 88172645u;
    for (std::size_t m = 0; m < mebibytes; ++m) {
        for (char& c : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>('a' + (x >> 8) % 20);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Packs and unpacks a book holding one file of the given size in a child process; returns the
// child's peak resident size in KiB, or -1 when the work failed.
long PeakKiBOfPackAndUnpack(const TempDir& dir, std::size_t mebibytes) {
    const std::string tag = std::to_string(mebibytes);
    dir.Write("src" + tag + "/mimetype", "application/epub+zip");
    WriteLargeFile(dir.Path("src" + tag + "/big.bin"), mebibytes);
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            qv::ZipFolder(dir.Path(tag + ".epub"), dir.Path("src" + tag));
            qv::UnzipToFolder(dir.Path(tag + ".epub"), dir.Path("out" + tag));
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return ru.ru_maxrss;
}

}  // namespace

TEST(ZipMemory, PeakMemoryDoesNotGrowWithTheBook) {
    TempDir dir;
    const long small = PeakKiBOfPackAndUnpack(dir, 4);
    const long large = PeakKiBOfPackAndUnpack(dir, 64);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.Path("out64/big.bin")), 64u << 20);
    // 60 MiB more data; a copy of even one entry in memory would show as tens of MiB.
    EXPECT_LT(large - small, 8 * 1024) << "4 MiB: " << small << " KiB, 64 MiB: " << large << " KiB";
}
