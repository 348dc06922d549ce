/*
 * Checks that a full stop is added just when the text ends above '.' (0x2E): '-' (0x2D) gets none,
 * while the UTF-8 text ending in byte 0x98 does, which comparing signed chars would miss.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Errors.h"

TEST(MessageAsShown, AddsAFullStopAfterCharactersAboveIt) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"List index out of bounds (0)", "List index out of bounds (0)"},  // ')' is below '.'
        {"No such file or directory", "No such file or directory."},
        {"Done.", "Done."},
        {"Ends in a slash/", "Ends in a slash/."},  // '/' is just above '.'
        {"Ends in a dash-", "Ends in a dash-"},
        {"\xE7\xBC\x93\xE5\xAD\x98", "\xE7\xBC\x93\xE5\xAD\x98."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::MessageAsShown(c.text), c.expected) << c.text;
}
