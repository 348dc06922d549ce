// Deflating entries' data: one entry at a time on the calling thread (EntryDeflater), or many
// entries at once on worker threads ahead of the thread that writes the archive (DeflatePipeline).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/zip/ZipWriter.h"
#include "platform/zip/Zlib.h"

namespace qv::zip {

// Deflates one entry's data after another through one stream and one pair of buffers, so small
// entries cost no allocation each. The output for an entry does not depend on earlier entries.
class EntryDeflater {
  public:
    EntryDeflater();

    // Deflates everything source gives (raw Deflate, level 6), handing the compressed bytes to
    // sink as they come; returns the data's CRC-32 and both sizes.
    ZipCopiedData Deflate(const ZipDataSource& source, const DeflateSink& sink);

  private:
    RawDeflater deflater_;
    std::vector<char> in_;
    std::vector<char> out_;
};

// Deflates the data of a list of entries on worker threads while one thread takes their output
// in list order, as an archive is written. Each entry gives the bytes that an EntryDeflater gives
// it, whatever the number of threads, so the archive is the same for any number. Workers take the
// entries in list order; one that has run ahead of the taking thread by the budget waits, so the
// memory held stays flat however large the archive is.
class DeflatePipeline {
  public:
    // Opens an entry's data; called on the thread that compresses it.
    using Opener = std::function<ZipDataSource()>;

    static constexpr std::size_t kDefaultBudget = 16u << 20;

    // With threads 0 or 1 (or a single entry) no thread is started: Take() compresses each
    // entry as it is taken.
    DeflatePipeline(std::vector<Opener> entries, unsigned threads,
                    std::size_t budget = kDefaultBudget);
    // Stops the workers (an entry being compressed is dropped) and waits for them.
    ~DeflatePipeline();
    DeflatePipeline(const DeflatePipeline&) = delete;
    DeflatePipeline& operator=(const DeflatePipeline&) = delete;

    // Hands entry i's compressed bytes to sink as they come, then returns its CRC-32 and sizes.
    // Entries are taken in list order, each once. Throws what opening or reading the entry's
    // data threw.
    ZipCopiedData Take(std::size_t i, const DeflateSink& sink);

  private:
    // A run of compressed bytes and the count of the entry's input bytes taken by then.
    struct Piece {
        std::string bytes;
        std::uint64_t taken = 0;
    };
    struct Entry {
        Opener open;
        std::deque<Piece> pieces;
        bool done = false;
        std::exception_ptr error;
        ZipCopiedData result;
    };
    struct Cancelled {};

    void StopWorkers();
    void Work();
    void Compress(EntryDeflater& deflater, std::size_t i);
    void Push(std::size_t i, Piece piece);

    std::vector<Entry> entries_;
    std::size_t budget_;
    std::mutex mutex_;
    std::condition_variable workersWake_;  // budget freed, the next entry's turn, or stopping
    std::condition_variable takerWake_;    // a piece or an entry's end arrived
    std::size_t nextToStart_ = 0;
    std::size_t head_ = 0;      // the entry being taken (or next to be)
    std::size_t buffered_ = 0;  // bytes of pieces not yet taken
    bool stopping_ = false;
    std::unique_ptr<EntryDeflater> inline_;  // without workers
    std::vector<std::thread> workers_;
};

}  // namespace qv::zip
