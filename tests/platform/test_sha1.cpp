/*
 * Hashes each table input with qv::Sha1, has Hex write the 20 bytes as text, and compares that
 * text with the expected digest.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/Sha1.h"

namespace {

std::string Hex(const std::array<std::uint8_t, 20>& digest) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        // The high half goes first: 0xda gives digits[13], 'd', then digits[10], 'a', matching the
        // lowercase digests of the table.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Published test vectors, plus lengths around the padding's block boundaries (55, 56, 63, 64
// bytes), where a wrong length field or a lost block shows.
TEST(Sha1, MatchesKnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // A failure prints the length instead of the input, which runs to a million bytes in the last
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(Hex(qv::Sha1(c.input)), c.digest) << "length " << c.input.size();
}

}  // namespace
