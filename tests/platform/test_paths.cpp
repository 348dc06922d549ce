#include <gtest/gtest.h>

#include <string>

#include "platform/fs/Paths.h"

// The root stays the root and "" stays "": a slash taken off or put on there would name another
// folder (the current one, or the root).
TEST(Paths, TrailingSlashesTakenOffAndPutOn) {
    struct Case {
        std::string path, without, with;
    } cases[] = {
        {"a/b", "a/b", "a/b/"},
        {"a/b/", "a/b", "a/b/"},
        {"a/b//", "a/b", "a/b//"},
        {"/a/", "/a", "/a/"},
        {"./", ".", "./"},
        {"a", "a", "a/"},
        {"/", "/", "/"},
        {"//", "/", "//"},
        {"", "", ""},
        {"a/./", "a/.", "a/./"},
        {"/a//b", "/a//b", "/a//b/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.path + "]");
        EXPECT_EQ(qv::WithoutTrailingSlash(c.path), c.without);
        EXPECT_EQ(qv::WithTrailingSlash(c.path), c.with);
    }
}
