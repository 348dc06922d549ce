#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/Threads.h"

// Every piece runs exactly once, whatever the threads and however many pieces there are.
TEST(ParallelFor, RunsEachPieceOnce) {
    for (unsigned threads : {0u, 1u, 2u, 5u}) {
        for (std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " pieces");
            std::vector<std::atomic<int>> runs(count);
            qv::ParallelFor(count, threads, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << "piece " << i;
        }
    }
}

// A piece that throws ends the work: the exception reaches the caller after every thread ended.
TEST(ParallelFor, AThrowingPieceReachesTheCaller) {
    for (unsigned threads : {1u, 3u}) {
        std::atomic<int> running{0};
        EXPECT_THROW(qv::ParallelFor(100, threads,
                                     [&](std::size_t i) {
                                         ++running;
                                         if (i == 10) {
                                             --running;
                                             throw std::runtime_error("piece 10");
                                         }
                                         --running;
                                     }),
                     std::runtime_error);
        EXPECT_EQ(running.load(), 0) << threads << " threads";
    }
}
