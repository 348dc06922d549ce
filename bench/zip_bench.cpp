// Packs and unpacks a large generated book folder, to show speed and that memory stays flat
// whatever the size of the book or of one entry. Run each step under /usr/bin/time -v (see
// zip_memory.sh) or read the peak resident size that each step prints.
//
//   zip_bench make FOLDER MiB     a book folder: one file of MiB mebibytes plus small files
//   zip_bench pack FOLDER ARCHIVE
//   zip_bench unpack ARCHIVE FOLDER
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book/EpubArchive.h"

namespace {

// Text-like bytes that deflate to about a third: words drawn from a small pseudo-random stream.
void WriteBigFile(const std::string& path, std::uint64_t mebibytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint32_t x = 2463534242u;
    for (std::uint64_t m = 0; m < mebibytes; ++m) {
        for (char& c : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = (x & 7) == 0 ? ' ' : static_cast<char>('a' + (x >> 8) % 20);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void Make(const std::string& folder, std::uint64_t mebibytes) {
    namespace fs = std::filesystem;
    fs::create_directories(folder + "/META-INF");
    fs::create_directories(folder + "/OEBPS/images");
    std::ofstream(folder + "/mimetype") << "application/epub+zip";
    std::ofstream(folder + "/META-INF/container.xml") << "<container/>\n";
    for (int i = 0; i < 50; ++i)
        std::ofstream(folder + "/OEBPS/ch" + std::to_string(i) + ".xhtml")
            << std::string(20000, static_cast<char>('a' + i % 26));
    WriteBigFile(folder + "/OEBPS/images/big.bin", mebibytes);
}

long PeakRssKiB() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: %s make FOLDER MiB | pack FOLDER ARCHIVE [THREADS] |"
                     " unpack ARCHIVE FOLDER [THREADS]\n",
                     argv[0]);
        return 2;
    }
    const std::string step = argv[1];
    // 0: as many threads as suit the machine.
    const auto threads = static_cast<unsigned>(argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 0);
    const auto start = std::chrono::steady_clock::now();
    try {
        if (step == "make")
            Make(argv[2], std::strtoull(argv[3], nullptr, 10));
        else if (step == "pack")
            qv::ZipFolder(argv[3], argv[2], {}, nullptr, threads);
        else if (step == "unpack")
            qv::UnzipToFolder(argv[2], argv[3], {}, qv::kDefaultMaxUnpackedSize, threads);
        else
            return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.2f s, peak resident %ld KiB\n", step.c_str(), seconds, PeakRssKiB());
    return 0;
}
