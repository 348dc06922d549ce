#include <gtest/gtest.h>

#include <string>

#include "platform/text/PercentEncoding.h"

// "%XX" with two hexadecimal digits becomes that byte; any other "%" stays, and the text between
// escapes is kept as it is, whatever it is appended to.
TEST(PercentEncoding, DecodesEscapesAndKeepsEverythingElse) {
    struct Case {
        std::string text, decoded;
    } cases[] = {
        {"", ""},
        {"images/cover.jpg", "images/cover.jpg"},
        {"a%20b", "a b"},
        {"%41", "A"},
        {"%4a%4A", "JJ"},
        {"%", "%"},
        {"%4", "%4"},
        {"a%zz", "a%zz"},
        {"a%%41", "a%A"},
        {"%2541", "%41"},  // decoded once
        {"end%", "end%"},
        {"%E5%BC%A0.xhtml", "\xE5\xBC\xA0.xhtml"},
        {std::string("a%00b", 5), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qv::PercentDecoded(c.text), c.decoded);
        std::string out = "OPS/";
        qv::AppendPercentDecoded(out, c.text);
        EXPECT_EQ(out, "OPS/" + c.decoded);
    }
}

// Encoding escapes what would end or change a URL, and decoding gives the path back.
TEST(PercentEncoding, EncodedPathsDecodeToThemselves) {
    for (const std::string path : {"a b/c%d#e?f.xhtml", "\"<>\\.css", "\xE5\xBC\xA0 1.jpg"}) {
        const std::string href = qv::PercentEncoded(path);
        EXPECT_EQ(href.find_first_of(" #?\"<>\\"), std::string::npos) << href;
        EXPECT_EQ(qv::PercentDecoded(href), path);
    }
}

// A reference names its file up to its first "#" or "?"; an escaped one is part of the name.
TEST(PercentEncoding, TheFileOfAReferenceEndsAtItsFragmentOrQuery) {
    const struct {
        std::string_view reference;
        std::string_view file;
    } cases[] = {
        {"text/ch1.xhtml", "text/ch1.xhtml"},
        {"text/ch1.xhtml#note", "text/ch1.xhtml"},
        {"a.css?v=2#x", "a.css"},
        {"a.css#x?y", "a.css"},
        {"#top", ""},
        {"?q", ""},
        {"", ""},
        {"a%23b.xhtml", "a%23b.xhtml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::WithoutFragmentOrQuery(c.reference), c.file) << c.reference;
}
