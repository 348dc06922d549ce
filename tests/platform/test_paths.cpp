#include <gtest/gtest.h>

#include <filesystem>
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

// A path is normal as the standard library makes it, whether it was normal already or not.
TEST(Paths, LexicallyNormalAsTheLibraryMakesIt) {
    const std::string paths[] = {
        "/w/b/OPS/text/c1.xhtml",
        "OPS/c1.xhtml",
        "a/b/",
        "/",
        "//",
        "",
        ".",
        "..",
        "./a",
        "a/.",
        "a/..",
        "a/../",
        "a/./b",
        "a//b",
        "a/b//",
        "/../a",
        "../a/b",
        "a/b/../../..",
        "/w/b/OPS/../images/x.jpg",
        "a/.b/..c/c..",
        "a/.../b",
        "//a",
        "a/b/c/../d/./e.ttf/.",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE("[" + path + "]");
        EXPECT_EQ(qv::LexicallyNormal(path),
                  std::filesystem::path(path).lexically_normal().string());
    }
}
