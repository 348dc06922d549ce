/*
 * Shares out indices through one atomic counter, so a thread done with a short piece takes the
 * next one at once.
 */
#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {

namespace {

constexpr unsigned kMaxThreads = 4;

}  // namespace

unsigned MachineThreads() {
    // hardware_concurrency() gives 0 when the count is unknown; the clamp makes that 1.
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

void ParallelFor(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    auto loop = [&] {
        for (std::size_t i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                // Puts the counter at the end so that no thread begins another piece.
                next = count;
            }
        }
    };
    std::vector<std::thread> others;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    // The calling thread is the first: 4 threads for 2 pieces start one other.
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            others.emplace_back(loop);
        } catch (const std::system_error&) {
            break;  // no thread to spare: those running take every piece
        }
    }
    loop();
    // The threads use this function's locals, so they must end before it returns or throws.
    for (std::thread& thread : others)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace qv
