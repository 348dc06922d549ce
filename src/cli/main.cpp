// quirevale-cli: the window's book operations for many books at once, from the command line.
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/MetadataTable.h"
#include "cli/VersionCommand.h"
#include "platform/Stop.h"

namespace {

int Dispatch(const qv::cli::CliOptions& options, qv::cli::Console& console) {
    using qv::cli::CliCommand;
    switch (options.Command) {
        case CliCommand::Help:
            console.Out << qv::cli::UsageText();
            return qv::cli::kExitOk;
        case CliCommand::Version:
            return qv::cli::RunVersion(console);
        case CliCommand::Show:
            return qv::cli::RunShow(options, console);
        case CliCommand::Edit:
            return qv::cli::RunEdit(options, console);
        case CliCommand::Cover:
            return qv::cli::RunCover(options, console);
    }
    return qv::cli::kExitUsage;
}

// The block that holds the heap below its large pages. The compiler must write it: an allocation
// whose pointer goes unused may be left out altogether.
void* volatile heldBelowLargePages = nullptr;

// A large book's package document and archive directory take a few megabytes of small blocks,
// and each 4 KiB page of them is faulted in on first use: on a virtual machine that costs about
// as much as parsing the page's bytes. The heap is grown once by 20 MiB and the kernel is asked
// to back it with 2 MiB pages where it can, so that a few faults stand for thousands. The part
// below the first large page (up to 3 MiB) is held unused; at least 17 MiB stay free above it,
// so that a block that size (a CJK font read whole takes 16 MB) comes from large pages too
// rather than being mapped a small page at a time. Where large pages are off, the heap keeps its
// reserve untouched until blocks need it.
void BackHeapWithLargePages() {
    constexpr std::size_t kPad = 20 << 20;
    constexpr std::uintptr_t kLargePage = 2 << 20;
    ::mallopt(M_TOP_PAD, static_cast<int>(kPad));
    // A block larger than the heap's free top makes it grow now, by the block and the pad.
    void* block = ::malloc(1 << 20);
    if (!block)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    // Growing the heap wrote the free top's header behind the block: a large page can only back
    // what lies past that page, since a range with a small page faulted in keeps small pages.
    const std::uintptr_t written = start + (1 << 20) + 4096;
    const std::uintptr_t from = (written + kLargePage - 1) / kLargePage * kLargePage;
    const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    ::free(block);
    if (to <= from + kLargePage)
        return;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    // Later blocks start at the first large page: the heap below it is held for the life of the
    // program and never touched.
    heldBelowLargePages = ::malloc(from - start);
}

}  // namespace

int main(int argc, char** argv) {
    // The command runs briefly and reads a book's package document, pages and archive directory
    // into blocks of a few hundred kilobytes each: taken from the heap and kept there instead of
    // being mapped and unmapped one by one, their memory is not faulted in anew each time. Larger
    // blocks are still mapped, and a heap grown past 32 MiB gives its top back, so the memory of
    // a run over many books stays flat.
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
    BackHeapWithLargePages();
    qv::cli::CatchInterrupts();
    qv::cli::Console console{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                             ::isatty(STDOUT_FILENO) == 1};
    auto parsed = qv::cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.Ok())
        parsed.Error = qv::cli::UnreadableOptionFile(parsed.Options);
    if (parsed.Ok())
        parsed.Error = qv::cli::TakeMetadataTable(parsed.Options);
    if (!parsed.Ok()) {
        std::cerr << qv::cli::UsageErrorText(parsed.Error);
        return qv::cli::kExitUsage;
    }
    int status;
    try {
        status = Dispatch(parsed.Options, console);
    } catch (const qv::Stopped&) {
        qv::cli::EndByInterruptSignal();
    } catch (const std::exception& e) {
        std::cerr << "quirevale-cli: " << e.what() << "\n";
        return qv::cli::kExitFailed;
    }
    std::cout.flush();
    // Work that finished reports its outcome even when a stop came too late to prevent it; only a
    // reader that went away still ends the program by its signal.
    if (qv::cli::InterruptSignal() == SIGPIPE)
        qv::cli::EndByInterruptSignal();
    if (!std::cout) {
        std::cerr << "quirevale-cli: cannot write to standard output\n";
        return qv::cli::kExitFailed;
    }
    return status;
}
