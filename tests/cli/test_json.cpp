#include <gtest/gtest.h>

#include <string>

#include "cli/Json.h"

using qv::cli::JsonObject;
using qv::cli::JsonString;

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsUtf8) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\books\a.epub)", R"("C:\\books\\a.epub")"},
        {"a/b", R"("a/b")"},
        {"line\nnext\r\ttab\b\f", R"("line\nnext\r\ttab\b\f")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"nul\0here"s, R"("nul\u0000here")"},
        {"\x7f", "\"\x7f\""},
        // UTF-8 stays as it is: two-, three- and four-byte characters.
        {"Caf\xC3\xA9", "\"Caf\xC3\xA9\""},
        {"\xE4\xB9\xA6\xE5\x90\x8D", "\"\xE4\xB9\xA6\xE5\x90\x8D\""},
        {"\xF0\x9F\x93\x96", "\"\xF0\x9F\x93\x96\""},
        {"\xEF\xBF\xBF", "\"\xEF\xBF\xBF\""},
        // Bytes that are not UTF-8 become U+FFFD, one per byte, so the document stays valid.
        {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut short at the end
        {"\xC3(", "\"\xEF\xBF\xBD(\""},                                // cut short by ASCII
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong "/"
        {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate D800
        {"\xF4\x90\x80\x80",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
        {"\xB9\xFA", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},              // GB18030 text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JsonString(c.text), c.expected);
    }
}

TEST(JsonObject, WritesMembersInOrder) {
    EXPECT_EQ(JsonObject().Text(), "{}");
    EXPECT_EQ(JsonObject().Add("title", "T \"1\"").Add("a\nb", "").Text(),
              R"({"title": "T \"1\"", "a\nb": ""})");
}
