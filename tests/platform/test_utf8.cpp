#include <gtest/gtest.h>

#include <string>

#include "platform/text/Utf8.h"

using namespace std::string_literals;

// Every malformed form a decoder must refuse, beside the longest valid form of each length.
TEST(Utf8, DecodesWellFormedAndRefusesMalformed) {
    struct Case {
        std::string bytes;
        std::size_t length;  // 0: malformed
        unsigned long cp;
    } cases[] = {
        {"A", 1, 0x41},
        {"\0"s, 1, 0},
        {"\xC3\xA9", 2, 0xE9},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE4\xB8\xAD", 3, 0x4E2D},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x9F\x93\x96", 4, 0x1F4D6},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\x80", 0, 0},              // continuation byte as lead
        {"\xC0\xAF", 0, 0},          // overlong two-byte form
        {"\xC1\xBF", 0, 0},          // overlong two-byte form
        {"\xE0\x9F\xBF", 0, 0},      // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong four-byte form
        {"\xED\xA0\x80", 0, 0},      // surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},  // lead byte beyond U+10FFFF
        {"\xE4\xB8", 0, 0},          // cut short
        {"\xC3\x41", 0, 0},          // missing continuation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        unsigned long cp = 0;
        EXPECT_EQ(qv::DecodeUtf8(c.bytes, 0, cp), c.length);
        if (c.length != 0) {
            EXPECT_EQ(cp, c.cp);
            std::string encoded;
            qv::AppendUtf8(encoded, cp);
            EXPECT_EQ(encoded, c.bytes);
        }
        EXPECT_EQ(qv::IsValidUtf8("ok " + c.bytes + " ok"), c.length != 0);
    }
}

TEST(Utf8, WithCrLfPutsACarriageReturnBeforeEachLineFeed) {
    EXPECT_EQ(qv::WithCrLf(""), "");
    EXPECT_EQ(qv::WithCrLf("a\nb\n\nc"), "a\r\nb\r\n\r\nc");
    EXPECT_EQ(qv::WithCrLf("no line end"), "no line end");
}
