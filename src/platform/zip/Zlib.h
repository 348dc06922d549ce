// Raw Deflate streams (no zlib or gzip wrapper) through zlib, whole small ones through libdeflate,
// and the CRC-32 of their data. One zlib object serves many streams in turn: Reset() starts the
// next one and keeps zlib's state memory, so an archive of many small entries does not allocate
// and free that memory once per entry.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

// libdeflate's decoder, named here without its header.
struct libdeflate_decompressor;

namespace qv::zip {

// A raw Deflate encoder at level 6, 32 KiB window, memory level 8, default strategy.
class RawDeflater {
  public:
    RawDeflater();
    ~RawDeflater();
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    // Sets the next input; it must stay valid until Run() has taken all of it.
    void SetInput(const void* data, std::size_t size);
    // Compresses into out (at most cap bytes) and returns the bytes produced. With finish set
    // the stream is ended once all input is taken; Finished() then turns true.
    std::size_t Run(void* out, std::size_t cap, bool finish);
    // True while input given by SetInput() is not all taken.
    bool HasInput() const { return stream_.avail_in > 0; }
    bool Finished() const { return finished_; }
    // Starts a new stream with the same settings; its output does not depend on earlier ones.
    void Reset();

  private:
    z_stream stream_{};
    bool finished_ = false;
};

// A raw Deflate decoder.
class RawInflater {
  public:
    RawInflater();
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    void SetInput(const void* data, std::size_t size);
    // Decompresses into out (at most cap bytes) and returns the bytes produced. Throws
    // std::runtime_error on damaged data.
    std::size_t Run(void* out, std::size_t cap);
    std::size_t InputLeft() const { return stream_.avail_in; }
    // True once the stream's final block has been decoded.
    bool Finished() const { return finished_; }
    // Starts decoding a new stream; input not taken from the last one is dropped.
    void Reset();

  private:
    z_stream stream_{};
    bool finished_ = false;
};

// A raw Deflate decoder for a whole stream held in memory (libdeflate): faster than zlib's
// streaming on the small entries of a book, but all or nothing, with no word on what went wrong.
class WholeInflater {
  public:
    WholeInflater();
    ~WholeInflater();
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;

    // Decodes the stream in[0, inSize) into out; true only when the stream is sound, takes all
    // inSize bytes and gives exactly outSize bytes.
    bool Inflate(const void* in, std::size_t inSize, void* out, std::size_t outSize);

  private:
    ::libdeflate_decompressor* decoder_ = nullptr;
};

// The CRC-32 of an entry's data (the one zlib and the archive format use), carried on from crc
// over size more bytes; Crc32(0, nullptr, 0) is the start value. It runs several times faster
// than zlib's own where the processor multiplies without carries, which the checks of large
// stored pictures feel.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace qv::zip
