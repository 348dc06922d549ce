/*
 * Checks the conversion of text to integers and the reading and writing of byte counts, from
 * tables of inputs and expected results. Each integer row goes through both TryStrToInt, which
 * returns an optional, and StrToInt, which throws, so the two cannot come to accept different
 * texts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "platform/Errors.h"
#include "platform/text/Convert.h"
#include "platform/text/SizeText.h"

namespace {

struct IntCase {
    const char* text;
    std::optional<int> value;
};

// Digits after '$' are hexadecimal and fill a 32-bit pattern: $FFFFFFFF gives -1, while $100000000
// needs a 33rd bit and is refused. Leading spaces are skipped, but not a tab, and nothing may
// follow the digits.
const IntCase kIntCases[] = {
    {"0", 0},
    {"123", 123},
    {"-123", -123},
    {"+7", 7},
    {"   42", 42},
    {"007", 7},
    {"$1F", 31},
    {"$ff", 255},
    {"-$10", -16},
    {" $A", 10},
    {"$7FFFFFFF", INT_MAX},
    {"$FFFFFFFF", -1},
    {"2147483647", INT_MAX},
    {"-2147483648", INT_MIN},
    {"", std::nullopt},
    {" ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$100000000", std::nullopt},
    {"12 ", std::nullopt},
    {"1.5", std::nullopt},
    {"0x10", std::nullopt},
    {"abc", std::nullopt},
    {"\t12", std::nullopt},
    {"--1", std::nullopt},
    {"$G", std::nullopt},
    {"- 1", std::nullopt},
    {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
};

TEST(Convert, StrictIntegerConversion) {
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(qv::TryStrToInt(c.text), c.value);
        if (c.value) {
            EXPECT_EQ(qv::StrToInt(c.text), *c.value);
        } else {
            // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining rows still run.
            try {
                qv::StrToInt(c.text);
                ADD_FAILURE() << "no error";
            } catch (const qv::Error& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("'") + c.text + "' is not a valid integer value");
            }
        }
    }
}

}  // namespace

TEST(SizeText, ByteCountsReadAndWritten) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> parsed;
    };
    // The product must fit 64 bits: 16777216T is 2^24 * 2^40 = 2^64, one more than UINT64_MAX.
    // Suffixes are case-sensitive.
    const Case parses[] = {
        {"0", 0},
        {"1048576", 1048576},
        {"512K", 512ull << 10},
        {"512M", 512ull << 20},
        {"16G", 16ull << 30},
        {"16GiB", 16ull << 30},
        {"2T", 2ull << 40},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"16777216T", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"-1", std::nullopt},
        {"1.5G", std::nullopt},
        {"16g", std::nullopt},
        {"16GB", std::nullopt},
        {" 16G", std::nullopt},
    };
    for (const Case& c : parses)
        EXPECT_EQ(qv::ParseSizeText(c.text), c.parsed) << c.text;
    EXPECT_EQ(qv::SizeText(1023), "1023 bytes");
    EXPECT_EQ(qv::SizeText(1024), "1.0 KiB (1024 bytes)");
    EXPECT_EQ(qv::SizeText(1536ull << 20), "1.5 GiB (1610612736 bytes)");
    // One byte short of 16 EiB, which a single decimal rounds up to 16.0.
    EXPECT_EQ(qv::SizeText(UINT64_MAX), "16.0 EiB (18446744073709551615 bytes)");
}
