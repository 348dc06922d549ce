#include <gtest/gtest.h>

#include <string>

#include "cli/TerminalText.h"

TEST(TerminalText, EscapesWhatATerminalWouldActOnOrTurnAround) {
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"Plain title", "Plain title"},
        {"书名 Zoë \"q\" \\ é", "书名 Zoë \"q\" \\ é"},
        {"", ""},
        // C0 controls and DEL.
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {std::string("t\0n", 3), "t\\x00n"},
        {"line\nnext\tx\r", "line\\x0anext\\x09x\\x0d"},
        {"del\x7f", "del\\x7f"},
        // C1 controls, U+0080..U+009F; U+00A0 and U+00BF are no controls.
        {"a\xC2\x80z", "a\\u0080z"},
        {"\xC2\x85\xC2\x9B"
         "31m\xC2\x9F",
         "\\u0085\\u009b31m\\u009f"},
        {"\xC2\xA0\xC2\xBF", "\xC2\xA0\xC2\xBF"},
        // Bidirectional marks, embeddings, overrides and isolates, and their neighbours.
        {"\xD8\x9C", "\\u061c"},
        {"\xD8\x9B\xD8\x9D", "\xD8\x9B\xD8\x9D"},
        {"\xE2\x80\x8E\xE2\x80\x8F", "\\u200e\\u200f"},
        {"\xE2\x80\x8D\xE2\x80\x90", "\xE2\x80\x8D\xE2\x80\x90"},
        {"exe.\xE2\x80\xAEtxt", "exe.\\u202etxt"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xE2\x80\xA9\xE2\x80\xAF", "\xE2\x80\xA9\xE2\x80\xAF"},
        {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", "\\u2066x\\u2067y\\u2068z\\u2069"},
        {"\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x81\xA5\xE2\x81\xAA"},
        // Bytes that are not UTF-8 stay, also a sequence cut off at the end.
        {"\xFF\xC2", "\xFF\xC2"},
        {"\xE2\x80", "\xE2\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qv::cli::TerminalText(c.text), c.shown);
    }
}
