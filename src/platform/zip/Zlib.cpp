/*
 * Wraps zlib's streaming encoder and decoder and libdeflate's one-shot decoder and CRC-32. The
 * caller drives a stream by giving input, then calling Run() with fresh output space until the
 * finished flag turns true; Reset() clears that flag for the next stream. The z_stream keeps the
 * position in the input between calls, so the caller's buffer is read in place. Failures of zlib
 * surface as exceptions, while the one-shot decoder answers with a bool.
 */
#include "platform/zip/Zlib.h"

#include <libdeflate.h>

#include <new>
#include <stdexcept>
#include <string>

namespace qv::zip {

namespace {

constexpr int kLevel = 6;
// The minus sign asks zlib for raw data without header or trailer; 15 is the window's size as a
// power of two, 2^15 = 32768 bytes.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

// zlib counts in uInt; every buffer handed to it here is far below that limit.
uInt ZSize(std::size_t size) {
    return static_cast<uInt>(size);
}

[[noreturn]] void ThrowZlib(const char* what, int rc) {
    if (rc == Z_MEM_ERROR)
        throw std::bad_alloc();
    throw std::runtime_error(std::string(what) + " failed (zlib error " + std::to_string(rc) + ")");
}

}  // namespace

RawDeflater::RawDeflater() {
    int rc =
        deflateInit2(&stream_, kLevel, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK)
        ThrowZlib("deflateInit2", rc);
}

RawDeflater::~RawDeflater() {
    deflateEnd(&stream_);
}

void RawDeflater::Reset() {
    int rc = deflateReset(&stream_);
    if (rc != Z_OK)
        ThrowZlib("deflateReset", rc);
    finished_ = false;
}

void RawDeflater::SetInput(const void* data, std::size_t size) {
    // The cast only satisfies the type of next_in; zlib does not write through it.
    stream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream_.avail_in = ZSize(size);
}

std::size_t RawDeflater::Run(void* out, std::size_t cap, bool finish) {
    stream_.next_out = static_cast<Bytef*>(out);
    stream_.avail_out = ZSize(cap);
    // Z_BUF_ERROR below is no failure: it means no progress was possible for lack of input or
    // output space, and the stream can go on.
    int rc = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_END)
        finished_ = true;
    else if (rc != Z_OK && rc != Z_BUF_ERROR)
        ThrowZlib("deflate", rc);
    return cap - stream_.avail_out;
}

RawInflater::RawInflater() {
    int rc = inflateInit2(&stream_, kRawWindowBits);
    if (rc != Z_OK)
        ThrowZlib("inflateInit2", rc);
}

RawInflater::~RawInflater() {
    inflateEnd(&stream_);
}

void RawInflater::Reset() {
    int rc = inflateReset(&stream_);
    if (rc != Z_OK)
        ThrowZlib("inflateReset", rc);
    finished_ = false;
}

void RawInflater::SetInput(const void* data, std::size_t size) {
    stream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream_.avail_in = ZSize(size);
}

std::size_t RawInflater::Run(void* out, std::size_t cap) {
    // Bytes after the final block stay untaken, so InputLeft() still counts them.
    if (finished_)
        return 0;
    stream_.next_out = static_cast<Bytef*>(out);
    stream_.avail_out = ZSize(cap);
    int rc = inflate(&stream_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END)
        finished_ = true;
    else if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR)
        throw std::runtime_error("damaged compressed data");
    else if (rc != Z_OK && rc != Z_BUF_ERROR)
        ThrowZlib("inflate", rc);
    // A truncated stream does not throw: it gives 0 bytes with Finished() still false once the
    // input runs out.
    return cap - stream_.avail_out;
}

WholeInflater::WholeInflater() : decoder_(libdeflate_alloc_decompressor()) {
    if (!decoder_)
        throw std::bad_alloc();
}

WholeInflater::~WholeInflater() {
    libdeflate_free_decompressor(decoder_);
}

bool WholeInflater::Inflate(const void* in, std::size_t inSize, void* out, std::size_t outSize) {
    std::size_t taken = 0;
    // With a null last argument, libdeflate reports success only if the output fills outSize
    // exactly; comparing taken rejects bytes left after the final block.
    return libdeflate_deflate_decompress_ex(decoder_, in, inSize, out, outSize, &taken, nullptr) ==
               LIBDEFLATE_SUCCESS &&
           taken == inSize;
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
    // libdeflate returns the start value 0 for a null buffer, which would lose a running crc, so
    // an empty piece is answered here.
    return size == 0 ? crc : libdeflate_crc32(crc, data, size);
}

}  // namespace qv::zip
