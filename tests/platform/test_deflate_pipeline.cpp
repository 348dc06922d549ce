// Compressing entries on worker threads: the bytes handed over, the order, failures, and how far
// the workers may run ahead of the taking thread.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Errors.h"
#include "platform/zip/DeflatePipeline.h"
#include "support/ZipBytes.h"

namespace zip = qv::zip;
using qv::test::RandomBytes;

namespace {

std::string Prose(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
        s += "Line " + std::to_string(i * 7919 % 1000) + " of the river and the lantern.\n";
    s.resize(n);
    return s;
}

// A source handing out data in pieces of at most 5,000 bytes.
zip::ZipDataSource SourceOf(const std::string& data) {
    auto pos = std::make_shared<std::size_t>(0);
    return [&data, pos](char* buf, std::size_t cap) {
        const std::size_t n = std::min({cap, std::size_t{5000}, data.size() - *pos});
        std::copy_n(data.data() + *pos, n, buf);
        *pos += n;
        return n;
    };
}

std::vector<zip::DeflatePipeline::Opener> OpenersOf(const std::vector<std::string>& datas) {
    std::vector<zip::DeflatePipeline::Opener> openers;
    for (const std::string& data : datas)
        openers.push_back([&data] { return SourceOf(data); });
    return openers;
}

// What Take() gave for one entry.
struct Taken {
    std::string bytes;
    zip::ZipCopiedData result;
    std::uint64_t lastTaken = 0;
    bool takenNeverFell = true;
};

Taken TakeOne(zip::DeflatePipeline& pipeline, std::size_t i) {
    Taken t;
    t.result = pipeline.Take(i, [&](const char* data, std::size_t size, std::uint64_t taken) {
        t.bytes.append(data, size);
        t.takenNeverFell = t.takenNeverFell && taken >= t.lastTaken;
        t.lastTaken = taken;
    });
    return t;
}

}  // namespace

// Whatever the threads and the budget, each entry comes out as zlib's own level-6 stream of its
// data, with its CRC-32 and sizes, in the order given.
TEST(DeflatePipeline, EveryThreadCountAndBudgetGivesEachEntryItsOwnStream) {
    std::vector<std::string> datas = {"", "a", Prose(3000), RandomBytes(1 << 20, 1),
                                      Prose(700 * 1024)};
    for (unsigned i = 0; i < 30; ++i)
        datas.push_back(Prose(100 + i * 37));
    datas.push_back(RandomBytes(300 * 1024, 2));
    for (unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
        for (std::size_t budget : {zip::DeflatePipeline::kDefaultBudget, std::size_t{0}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, budget " << budget);
            zip::DeflatePipeline pipeline(OpenersOf(datas), threads, budget);
            for (std::size_t i = 0; i < datas.size(); ++i) {
                const Taken t = TakeOne(pipeline, i);
                ASSERT_EQ(t.bytes, qv::test::RawDeflate(datas[i])) << "entry " << i;
                EXPECT_EQ(t.result.compressedSize, t.bytes.size());
                EXPECT_EQ(t.result.uncompressedSize, datas[i].size());
                EXPECT_EQ(
                    t.result.crc32,
                    crc32_z(0, reinterpret_cast<const Bytef*>(datas[i].data()), datas[i].size()));
                EXPECT_TRUE(t.takenNeverFell);
                EXPECT_EQ(t.lastTaken, datas[i].size());
            }
        }
    }
}

// A failure to open or read one entry comes out when that entry is taken, not before; the entries
// around it are not touched by it, and a pipeline left with entries untaken ends cleanly.
TEST(DeflatePipeline, AFailingEntryFailsWhenTakenAndAloneAndUntakenEntriesAreDropped) {
    const std::string big = RandomBytes(600 * 1024, 3);
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::vector<zip::DeflatePipeline::Opener> openers;
        openers.push_back([&] { return SourceOf(big); });
        openers.push_back([]() -> zip::ZipDataSource { throw qv::Error("cannot open it"); });
        openers.push_back([&] {
            auto calls = std::make_shared<int>(0);
            return [calls, &big](char* buf, std::size_t cap) -> std::size_t {
                if (++*calls > 3)
                    throw qv::Error("cannot read it");
                std::copy_n(big.data(), std::min(cap, big.size()), buf);
                return std::min(cap, big.size());
            };
        });
        openers.push_back([&] { return SourceOf(big); });
        for (int i = 0; i < 20; ++i)
            openers.push_back([&] { return SourceOf(big); });
        zip::DeflatePipeline pipeline(std::move(openers), threads, 1 << 20);
        EXPECT_EQ(TakeOne(pipeline, 0).bytes, qv::test::RawDeflate(big));
        try {
            TakeOne(pipeline, 1);
            ADD_FAILURE() << "no error";
        } catch (const qv::Error& e) {
            EXPECT_STREQ(e.what(), "cannot open it");
        }
        try {
            TakeOne(pipeline, 2);
            ADD_FAILURE() << "no error";
        } catch (const qv::Error& e) {
            EXPECT_STREQ(e.what(), "cannot read it");
        }
        EXPECT_EQ(TakeOne(pipeline, 3).bytes, qv::test::RawDeflate(big));
        // Entries 4 on are left: the pipeline's end must stop the workers busy with them.
    }
}

// With no budget, a worker cannot finish an entry ahead of the one being taken: each worker holds
// at most one entry, so no more than one per thread is open beyond those taken. The taker dawdles
// over the first entry so that workers unbounded would run far ahead meanwhile.
TEST(DeflatePipeline, WorkersRunNoFurtherAheadThanTheBudget) {
    const std::string data = RandomBytes(64 * 1024, 4);
    constexpr std::size_t kEntries = 40;
    for (unsigned threads : {2u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::atomic<std::size_t> opened{0};
        std::vector<zip::DeflatePipeline::Opener> openers;
        for (std::size_t i = 0; i < kEntries; ++i) {
            openers.push_back([&] {
                ++opened;
                return SourceOf(data);
            });
        }
        zip::DeflatePipeline pipeline(std::move(openers), threads, 0);
        std::size_t mostAhead = 0;
        for (std::size_t i = 0; i < kEntries; ++i) {
            pipeline.Take(i, [&](const char*, std::size_t, std::uint64_t) {
                if (i == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                mostAhead = std::max(mostAhead, opened.load() - (i + 1));
            });
        }
        EXPECT_LE(mostAhead, threads);
        EXPECT_EQ(opened.load(), kEntries);
    }
}
