// The progress reports of unpacking and packing, with several threads at work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "book/EpubArchive.h"
#include "support/TempDir.h"
#include "support/ZipBytes.h"

using qv::test::TempDir;

namespace {

// Records each report; a report that begins while another is still running counts as an overlap.
class ProgressRecorder {
  public:
    struct Report {
        std::uint64_t done, total;
        std::thread::id thread;
    };

    qv::ProgressFn Fn() {
        return [this](std::uint64_t done, std::uint64_t total) {
            if (inside_.exchange(true))
                overlapped_ = true;
            // Stays inside a little, so that a report from another thread would meet this one.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            {
                std::lock_guard lock(mutex_);
                reports_.push_back({done, total, std::this_thread::get_id()});
            }
            inside_ = false;
        };
    }

    bool Overlapped() const { return overlapped_; }
    const std::vector<Report>& Reports() const { return reports_; }

  private:
    std::atomic<bool> inside_{false};
    std::atomic<bool> overlapped_{false};
    std::mutex mutex_;
    std::vector<Report> reports_;
};

}  // namespace

// Reports come one at a time: done never decreases, the total stays the same and is reached at
// the end. Unpacking reports from any of its threads, packing from the calling thread only.
TEST(ArchiveProgress, ReportsComeOneAtATimeInOrderFromAnyThread) {
    TempDir dir;
    std::vector<qv::test::RawEntry> entries;
    std::uint64_t total = 0;
    for (unsigned i = 0; i < 48; ++i) {
        entries.push_back(
            {.name = "f" + std::to_string(i), .data = qv::test::RandomBytes(64 << 10, i)});
        total += entries.back().data.size();
    }
    const std::string archive = dir.Write("in.zip", qv::test::BuildZip(entries));
    struct Case {
        const char* what;
        std::function<void(const qv::ProgressFn&)> run;
        bool onCallingThread;
    } cases[] = {
        {"unpack",
         [&](const qv::ProgressFn& fn) {
             qv::UnzipToFolder(archive, dir.Path("out"), fn, qv::kDefaultMaxUnpackedSize, 4);
         },
         false},
        {"pack",
         [&](const qv::ProgressFn& fn) {
             qv::ZipFolder(dir.Path("packed.zip"), dir.Path("out"), fn, nullptr, 4);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressRecorder recorder;
        c.run(recorder.Fn());
        EXPECT_FALSE(recorder.Overlapped());
        const auto& reports = recorder.Reports();
        ASSERT_GE(reports.size(), entries.size());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].total, total) << i;
            if (c.onCallingThread) {
                EXPECT_EQ(reports[i].thread, std::this_thread::get_id()) << i;
            }
            if (i > 0) {
                EXPECT_GE(reports[i].done, reports[i - 1].done) << i;
            }
        }
        EXPECT_EQ(reports.back().done, total);
    }
}
