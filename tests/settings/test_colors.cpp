#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Errors.h"
#include "settings/Colors.h"

namespace {

struct ColorCase {
    std::string text;
    qv::Color color;    // when the text reads
    std::string error;  // when it does not: the message
};

}  // namespace

TEST(HexColorToColor, Table) {
    const ColorCase cases[] = {
        {"#7B1E00", 0x00001E7B, ""},  // red 7B, green 1E, blue 00
        {"#ffffff", 0x00FFFFFF, ""},  // white, lower case
        {"#FFFFFF", 0x00FFFFFF, ""},
        {"#000000", 0x00000000, ""},  // black
        {"#D5932D", 0x002D93D5, ""},
        {"#aBcDeF", 0x00EFCDAB, ""},     // mixed case
        {"#7B1E00FF", 0x00001E7B, ""},   // after the seventh character: ignored
        {"#7B1E00zz", 0x00001E7B, ""},   // even when not hexadecimal
        {"7B1E00", qv::kMagenta, ""},    // no "#"
        {"", qv::kMagenta, ""},          // empty
        {" #7B1E00", qv::kMagenta, ""},  // a blank first
        {"#ABCD", 0x0000CDAB, ""},       // blue missing: red AB, green CD
        {"#AB", 0x000000AB, ""},         // only red
        {"#A", 0x0000000A, ""},          // half a pair
        {"#12345", 0x00053412, ""},      // blue pair half there
        {"#", 0, "'$' is not a valid integer value"},
        {"#GG0000", 0, "'$0000GG' is not a valid integer value"},
        {"#12 456", 0, "'$56 412' is not a valid integer value"},
        {"#-1", 0, "'$-1' is not a valid integer value"},
        {"#0x1234", 0, "'$34120x' is not a valid integer value"},
        // Characters, not bytes, are counted: a Chinese character is one of the seven.
        {"#红00000", 0, "'$0000红0' is not a valid integer value"},
        {"#00000红", 0, "'$0红0000' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<qv::Color> color;
        std::string error;
        try {
            color = qv::HexColorToColor(c.text);
        } catch (const qv::Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            ASSERT_TRUE(color);
            EXPECT_EQ(*color, c.color) << std::hex << *color;
        }
    }
}

TEST(HexColorToColor, MagentaIsRedAndBlue) {
    const qv::Color m = qv::HexColorToColor("no hash");
    EXPECT_EQ(m & 0xFF, 0xFFu);          // red
    EXPECT_EQ((m >> 8) & 0xFF, 0x00u);   // green
    EXPECT_EQ((m >> 16) & 0xFF, 0xFFu);  // blue
    EXPECT_EQ(m >> 24, 0u);
}
