/*
 * Computes SHA-1 in one call. Whole 64-byte blocks go to Compress straight from the input, then
 * the remainder follows in one or two padded blocks. The five words of h carry the result from
 * block to block, so the blocks must be taken in order. Words are read and written big-endian by
 * shifts, which makes the digest independent of the host's byte order.
 */
#include "platform/text/Sha1.h"

#include <cstring>

namespace qv {
namespace {

// n must be 1 to 31, since shifting a 32-bit value by 32 is undefined.
std::uint32_t Rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void Compress(std::array<std::uint32_t, 5>& h, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        // The order matters: each variable takes its neighbour's old value before that one is
        // overwritten.
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    // The block's result is added to the earlier state, not put in its place.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view bytes) {
    std::array<std::uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64)
        Compress(h, data + at);
    // The last block(s): the remaining bytes, a 1 bit, zeros, and the length in bits.
    std::uint8_t tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
    if (rest > 0)
        std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte length need nine bytes: a rest of 55 just fills one block, 56
    // needs a second.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = std::uint8_t(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64)
        Compress(h, tail + at);
    std::array<std::uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = std::uint8_t(h[i] >> (24 - 8 * j));
    return out;
}

}  // namespace qv
