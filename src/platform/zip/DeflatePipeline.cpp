/*
 * Compresses archive entries on the calling thread or on workers whose output one taker consumes
 * in list order. Workers claim indices from nextToStart_, queue compressed pieces on their entry
 * and mark it done; Take drains the entry at head_, then moves head_ on. One mutex guards the
 * queues, counters and flags, while compression and the sink run outside it. One condition
 * variable wakes workers when room or a turn opens, the other wakes the taker.
 */
#include "platform/zip/DeflatePipeline.h"

#include <algorithm>
#include <stdexcept>

namespace qv::zip {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Output is handed over in pieces of about this size: few enough hand-overs for large entries,
// small enough that the taking thread starts writing early.
constexpr std::size_t kPieceSize = 256 * 1024;
// The entry being taken may run this many pieces ahead of the taker even past the budget (the
// budget may be full of later entries' output).
constexpr std::size_t kHeadPieces = 4;

}  // namespace

EntryDeflater::EntryDeflater() : in_(kChunk), out_(kChunk) {}

// Input is read only once the last chunk is used up, because in_ is overwritten. A source that
// returns 0 is not called again; the loop then runs on until the stream has been finished.
ZipCopiedData EntryDeflater::Deflate(const ZipDataSource& source, const DeflateSink& sink) {
    ZipCopiedData result;
    deflater_.Reset();
    std::uint32_t crc = 0;
    bool atEnd = false;
    while (!deflater_.Finished()) {
        if (!atEnd && !deflater_.HasInput()) {
            const std::size_t n = source(in_.data(), in_.size());
            atEnd = n == 0;
            crc = Crc32(crc, in_.data(), n);
            result.uncompressedSize += n;
            deflater_.SetInput(in_.data(), n);
        }
        const std::size_t produced = deflater_.Run(out_.data(), out_.size(), atEnd);
        if (produced > 0)
            sink(out_.data(), produced, result.uncompressedSize);
        result.compressedSize += produced;
    }
    result.crc32 = crc;
    return result;
}

DeflatePipeline::DeflatePipeline(std::vector<Opener> entries, unsigned threads, std::size_t budget)
    : entries_(entries.size()), budget_(budget) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries_[i].open = std::move(entries[i]);
    const std::size_t workers = std::min<std::size_t>(threads, entries_.size());
    if (workers <= 1) {
        inline_ = std::make_unique<EntryDeflater>();
        return;
    }
    try {
        for (std::size_t w = 0; w < workers; ++w)
            workers_.emplace_back([this] { Work(); });
    } catch (...) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread terminates the program.
        StopWorkers();  // a thread could not be started: those that were are ended
        throw;
    }
}

DeflatePipeline::~DeflatePipeline() {
    StopWorkers();
}

void DeflatePipeline::StopWorkers() {
    {
        // Setting the flag under the mutex keeps a worker that has just tested its wait condition
        // from missing the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workersWake_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
}

void DeflatePipeline::Work() {
    EntryDeflater deflater;
    for (;;) {
        std::size_t i;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || nextToStart_ == entries_.size())
                return;
            i = nextToStart_++;
        }
        try {
            Compress(deflater, i);
        } catch (const Cancelled&) {
            return;
        }
    }
}

// A failure is stored for Take to rethrow, and the worker goes on to the next entry; Cancelled
// passes through and ends the worker.
void DeflatePipeline::Compress(EntryDeflater& deflater, std::size_t i) {
    Entry& entry = entries_[i];
    ZipCopiedData result;
    std::exception_ptr error;
    try {
        const ZipDataSource source = entry.open();
        Piece piece;
        // A piece is pushed on reaching 256 KiB and one sink call adds at most 64 KiB, so this
        // room is never outgrown.
        piece.bytes.reserve(kPieceSize + kChunk);
        result =
            deflater.Deflate(source, [&](const char* data, std::size_t size, std::uint64_t taken) {
                piece.bytes.append(data, size);
                piece.taken = taken;
                if (piece.bytes.size() >= kPieceSize) {
                    Push(i, std::move(piece));
                    piece = Piece{};
                    piece.bytes.reserve(kPieceSize + kChunk);
                }
            });
        if (!piece.bytes.empty())
            Push(i, std::move(piece));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        entry.done = true;
        entry.result = result;
        entry.error = error;
    }
    takerWake_.notify_one();
}

// Room is tested before the piece is added, so buffered_ can pass the budget. Without the
// exception for head_, later entries could fill the budget while the taker waits for an entry that
// may not push: a deadlock.
void DeflatePipeline::Push(std::size_t i, Piece piece) {
    std::unique_lock lock(mutex_);
    workersWake_.wait(lock, [&] {
        return stopping_ || buffered_ < budget_ ||
               (i == head_ && entries_[i].pieces.size() < kHeadPieces);
    });
    if (stopping_)
        throw Cancelled{};
    buffered_ += piece.bytes.size();
    entries_[i].pieces.push_back(std::move(piece));
    lock.unlock();
    takerWake_.notify_one();
}

ZipCopiedData DeflatePipeline::Take(std::size_t i, const DeflateSink& sink) {
    if (i >= entries_.size())
        throw std::logic_error("DeflatePipeline::Take: no such entry");
    if (inline_) {
        const ZipDataSource source = entries_[i].open();
        return inline_->Deflate(source, sink);
    }
    Entry& entry = entries_[i];
    std::unique_lock lock(mutex_);
    if (i != head_)
        throw std::logic_error("DeflatePipeline::Take: entries are taken in order");
    for (;;) {
        // Queued pieces are drained even after done is set, so output made before a failure
        // reaches the sink before the exception is thrown.
        takerWake_.wait(lock, [&] { return !entry.pieces.empty() || entry.done; });
        if (entry.pieces.empty())
            break;
        Piece piece = std::move(entry.pieces.front());
        entry.pieces.pop_front();
        buffered_ -= piece.bytes.size();
        // Unlocked, so workers can push while the sink is busy.
        lock.unlock();
        workersWake_.notify_all();
        sink(piece.bytes.data(), piece.bytes.size(), piece.taken);
        lock.lock();
    }
    ++head_;
    const std::exception_ptr error = entry.error;
    const ZipCopiedData result = entry.result;
    entry.open = nullptr;
    lock.unlock();
    // All are woken because only the worker on the new head entry may gain from the change.
    workersWake_.notify_all();
    if (error)
        std::rethrow_exception(error);
    return result;
}

}  // namespace qv::zip
