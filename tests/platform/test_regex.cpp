/*
 * Pins what a search on a compiled pattern returns and which errors it raises. A table runs one
 * search per row and compares the matched bytes, or the absence of a match; further tests check
 * the reported offsets, refused patterns and the two limits on matching work. A bad pattern throws
 * from the constructor and an exhausted limit throws from Find, both as qv::Error, so "no match"
 * keeps its own meaning.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Errors.h"
#include "platform/regex/Regex.h"

namespace {

struct FindCase {
    const char* name;
    std::string pattern;
    qv::RegexOptions options;
    std::string subject;
    std::size_t start;
    std::optional<std::string> expected;  // the matched text, or nothing for "no match"
};

qv::RegexOptions Caseless() {
    qv::RegexOptions o;
    o.Caseless = true;
    return o;
}

qv::RegexOptions DotAll() {
    qv::RegexOptions o;
    o.DotAll = true;
    return o;
}

}  // namespace

TEST(Regex, FindTable) {
    // The NUL row gives its std::string values an explicit length, since a plain literal would end
    // at the NUL; its pattern spells the byte as an escape instead.
    const FindCase cases[] = {
        {"plain", "b+", {}, "abbbc", 0, "bbb"},
        {"case counts by default", "url", {}, "URL", 0, std::nullopt},
        {"caseless", "url", Caseless(), "xUrL", 0, "UrL"},
        {"from an offset", "a.", {}, "a1 a2 a3", 1, "a2"},
        {"offset at the end", "x?", {}, "abc", 3, ""},
        {"offset past the end", "x?", {}, "abc", 4, std::nullopt},
        {"dot stops at LF", "a.b", {}, "a\nb", 0, std::nullopt},
        {"dot-all crosses LF", "a.b", DotAll(), "a\nb", 0, "a\nb"},
        {"NUL is data",
         std::string("a\\x00b"),
         {},
         std::string("xa\0b", 4),
         0,
         std::string("a\0b", 3)},
        {"bytes, not characters", "^..$", {}, "\xC3\xA9", 0, "\xC3\xA9"},
        {"caseless leaves non-ASCII bytes alone", "\xC3\xA9", Caseless(), "\xC3\x89", 0,
         std::nullopt},
        {"empty subject", "a*", {}, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::Regex re(c.pattern, c.options);
        auto m = re.Find(c.subject, c.start);
        // Stops the test on a mismatch, so *c.expected below is read only when it holds a value.
        ASSERT_EQ(m.has_value(), c.expected.has_value());
        if (m) {
            EXPECT_EQ(c.subject.substr(m->Begin, m->End - m->Begin), *c.expected);
        }
    }
}

TEST(Regex, FindReportsOffsetsInTheWholeSubject) {
    qv::Regex re("cd");
    auto m = re.Find("abcdcd", 3);
    ASSERT_TRUE(m);
    // The search starts at 3, past the first "cd" at 2, so the pair at 4 is found; End is one past
    // its last byte.
    EXPECT_EQ(m->Begin, 4u);
    EXPECT_EQ(m->End, 6u);
}

TEST(Regex, InvalidPatternNamesOffset) {
    try {
        qv::Regex re("url(");
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Invalid regular expression \"url(\" at offset 4: missing closing parenthesis");
    }
}

TEST(Regex, PatternCannotSwitchToUtf) {
    EXPECT_THROW(qv::Regex("(*UTF)a"), qv::Error);
    EXPECT_THROW(qv::Regex("(*UCP)a"), qv::Error);
}

// Nested repeats on a subject that never matches: the classic catastrophic backtracking.
TEST(Regex, MatchLimitReachedIsAnErrorNotNoMatch) {
    qv::RegexOptions tight;
    tight.MatchLimit = 1000;
    qv::Regex re("(a+)+$", tight);
    // The final "!" keeps $ from matching, and the 30 letters can be split among the nested
    // repeats in 2^29 ways.
    const std::string subject = std::string(30, 'a') + "!";
    try {
        re.Find(subject);
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()), "The text could not be searched: match limit exceeded");
    }
    // The same search within the limit is an ordinary "no match".
    qv::Regex roomy("(a+)+$");
    EXPECT_FALSE(roomy.Find(std::string(8, 'a') + "!"));
}

TEST(Regex, DepthLimitReachedIsAnError) {
    qv::RegexOptions shallow;
    shallow.DepthLimit = 10;
    qv::Regex re("(?:a|b)*$", shallow);
    try {
        // The group repeats once per letter, far beyond a depth of ten.
        re.Find(std::string(1000, 'a') + "!");
        FAIL() << "no error";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The text could not be searched: matching depth limit exceeded");
    }
}
