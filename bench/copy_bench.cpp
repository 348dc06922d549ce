// Times the ways of copying a book's entries into a new book: the source file in pieces (its
// entries' data), each behind a small header written by the program (their local headers).
//   whole      one copy_file_range over the whole file, no headers: what cp does
//   per piece  a write of the header and a copy_file_range of each piece
//   AtomicFile AtomicFile::Write of the header and AtomicFile::CopyFrom of each piece, as
//              packing does (through a pipe)
// The three run in turn, the output removed before each run, and the medians are printed.
// Run: build/bench/copy_bench SOURCE OUTPUT_FOLDER [PIECE_BYTES (440000)] [RUNS (9)]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/UniqueFd.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kHeaderBytes = 40;

[[noreturn]] void Fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

std::uint64_t SizeOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        Fail("fstat");
    return static_cast<std::uint64_t>(st.st_size);
}

// Copies size bytes at *in to the file position of out by the kernel, all of them.
void KernelCopy(int source, loff_t* in, int out, std::uint64_t size) {
    while (size > 0) {
        const ssize_t n = ::copy_file_range(
            source, in, out, nullptr,
            static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 30)), 0);
        if (n <= 0)
            Fail("copy_file_range");
        size -= static_cast<std::uint64_t>(n);
    }
}

void Whole(int source, const std::string& target) {
    const qv::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out)
        Fail(target);
    loff_t in = 0;
    KernelCopy(source, &in, out.Get(), SizeOf(source));
}

void PerPiece(int source, const std::string& target, std::uint64_t piece) {
    const qv::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out)
        Fail(target);
    const std::string header(kHeaderBytes, 'H');
    const std::uint64_t size = SizeOf(source);
    for (loff_t in = 0; static_cast<std::uint64_t>(in) < size;) {
        if (::write(out.Get(), header.data(), header.size()) != static_cast<ssize_t>(header.size()))
            Fail("write");
        KernelCopy(source, &in, out.Get(),
                   std::min<std::uint64_t>(piece, size - static_cast<std::uint64_t>(in)));
    }
}

void ThroughAtomicFile(int source, const std::string& target, std::uint64_t piece) {
    qv::AtomicFile out(target, qv::AtomicFile::Mode::Unflushed);
    const std::string header(kHeaderBytes, 'H');
    const std::uint64_t size = SizeOf(source);
    for (std::uint64_t at = 0; at < size; at += piece) {
        out.Write(header);
        out.CopyFrom(source, at, std::min(piece, size - at));
    }
    out.Commit();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: copy_bench SOURCE OUTPUT_FOLDER [PIECE_BYTES (440000)] [RUNS (9)]\n");
        return 2;
    }
    const qv::UniqueFd source(::open(argv[1], O_RDONLY | O_CLOEXEC));
    if (!source)
        Fail(argv[1]);
    const std::string target = std::string(argv[2]) + "/copy_bench.out";
    const std::uint64_t piece = argc > 3 ? std::stoull(argv[3]) : 440000;
    const int runs = argc > 4 ? std::stoi(argv[4]) : 9;
    if (piece == 0 || runs <= 0) {
        std::fprintf(stderr, "the piece size and the number of runs must be above 0\n");
        return 2;
    }

    struct Way {
        const char* name;
        std::function<void()> copy;
        std::vector<double> ms;
    };
    std::vector<Way> ways{
        {"whole (one copy_file_range)", [&] { Whole(source.Get(), target); }, {}},
        {"per piece (copy_file_range each)", [&] { PerPiece(source.Get(), target, piece); }, {}},
        {"AtomicFile::CopyFrom (a pipe)",
         [&] { ThroughAtomicFile(source.Get(), target, piece); },
         {}},
    };
    try {
        for (int run = -1; run < runs; ++run) {  // run -1 warms up
            for (Way& way : ways) {
                ::unlink(target.c_str());
                const auto start = Clock::now();
                way.copy();
                const std::chrono::duration<double, std::milli> took = Clock::now() - start;
                if (run >= 0)
                    way.ms.push_back(took.count());
            }
        }
    } catch (const qv::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    ::unlink(target.c_str());
    std::printf("%llu bytes in pieces of %llu, each behind %zu bytes; medians of %d runs\n",
                static_cast<unsigned long long>(SizeOf(source.Get())),
                static_cast<unsigned long long>(piece), kHeaderBytes, runs);
    for (const Way& way : ways)
        std::printf("  %-34s %8.1f ms\n", way.name, Median(way.ms));
    return 0;
}
