#include <gtest/gtest.h>

#include <string>

#include "platform/text/AsciiCase.h"

// Only A..Z and a..z change case. The bytes that differ from a letter by 0x20 alone ("@" and "`",
// "[" and "{") are no letters, and the bytes of UTF-8 sequences stay as they are: "É" (C3 89) is
// not "é" (C3 A9).
TEST(AsciiCase, OnlyAsciiLettersChangeCase) {
    struct Case {
        std::string a, b;
        bool equal;
        std::string lowerA;
    } cases[] = {
        {"", "", true, ""},
        {"Cover", "cOVER", true, "cover"},
        {"META-INF/Container.XML", "meta-inf/container.xml", true, "meta-inf/container.xml"},
        {"A.JPG\xC3\x89Z", "a.jpg\xC3\x89z", true, "a.jpg\xC3\x89z"},
        {"\xC3\x89", "\xC3\xA9", false, "\xC3\x89"},
        {"@", "`", false, "@"},
        {"[", "{", false, "["},
        {"Z", "z", true, "z"},
        {"A", "a ", false, "a"},
        {"cover", "cove", false, "cover"},
        {std::string("a\0B", 3), std::string("A\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.a + "] [" + c.b + "]");
        EXPECT_EQ(qv::EqualsIgnoreAsciiCase(c.a, c.b), c.equal);
        EXPECT_EQ(qv::EqualsIgnoreAsciiCase(c.b, c.a), c.equal);
        EXPECT_EQ(qv::AsciiLower(c.a), c.lowerA);
    }
}
