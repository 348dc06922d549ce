/*
 * Checks the JSON that the command line prints, comparing exact bytes so that a change in spacing,
 * escaping or line ends shows up. Single values are turned into compact text with no line break.
 * Arrays are streamed element by element into a stream, closed, compared, and then parsed back as
 * a second check.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/JsonOutput.h"

using qv::cli::JsonArrayWriter;
using qv::cli::JsonLine;
using qv::cli::JsonValue;

TEST(JsonLine, EscapesWhatJsonRequiresAndKeepsUtf8) {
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
        EXPECT_EQ(JsonLine(JsonValue(c.text)), c.expected);
    }
}

TEST(JsonLine, KeepsMembersInTheOrderAddedAndReplacesBadBytesInNamesToo) {
    JsonValue object;
    object["title"] = "T \"1\"";
    object["a\nb"] = "";
    // The lone byte FF is no UTF-8, so the expected name is EF BF BD, which is U+FFFD.
    object["\xFF"] = "x";
    EXPECT_EQ(JsonLine(JsonValue::object()), "{}");
    EXPECT_EQ(JsonLine(object),
              "{\"title\":\"T \\\"1\\\"\",\"a\\nb\":\"\",\"\xEF\xBF\xBD\":\"x\"}");
}

// A comma follows an element only when another one comes after it, and an empty array keeps both
// brackets on one line.
TEST(JsonArrayWriter, WritesOneElementPerLine) {
    struct Case {
        int elements;
        std::string expected;
    } cases[] = {
        {0, "[]\n"},
        {1, "[\n  {\"n\":0}\n]\n"},
        {2, "[\n  {\"n\":0},\n  {\"n\":1}\n]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        std::ostringstream out;
        JsonArrayWriter writer(out);
        for (int i = 0; i < c.elements; ++i)
            writer.Add(JsonValue{{"n", i}});
        // The closing bracket and the last line end are part of the expected text, so the writer
        // is closed before the stream is read.
        writer.Close();
        EXPECT_EQ(out.str(), c.expected);
        EXPECT_EQ(JsonValue::parse(out.str()).size(), static_cast<std::size_t>(c.elements));
    }
}
