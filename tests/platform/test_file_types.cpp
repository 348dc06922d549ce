/*
 * Checks that file types are told by a name's extension, which runs from the last dot, counts only
 * if no '/' follows it, and is compared without regard to ASCII case.
 */
#include <gtest/gtest.h>

#include "platform/fs/FileTypes.h"

namespace {

struct TypeCase {
    const char* name;
    bool jpeg;
    bool epub;
    bool css;
};

// Both .jpg and .jpeg are JPEG, but .jpe is not. The bare name ".jpg" counts as an extension,
// "jpg" does not. In "style.css " the space belongs to the extension and spoils the match.
const TypeCase kTypeCases[] = {
    {"photo.JPG", true, false, false},
    {"cover.jpeg", true, false, false},
    {"/tmp/x/Cover.JpEg", true, false, false},
    {"photo.jpe", false, false, false},
    {"photo.jpg.txt", false, false, false},
    {"jpg", false, false, false},
    {".jpg", true, false, false},
    {"book.epub", false, true, false},
    {"book.EPUB", false, true, false},
    {"book.epub.zip", false, false, false},
    {"STYLE.CSS", false, false, true},
    {"style.css ", false, false, false},
    {"/tmp/my.books/readme", false, false, false},
    {"/tmp/my.css/readme", false, false, false},
    {"", false, false, false},
    {"book.", false, false, false},
};

TEST(IsTypeFile, ByExtensionIgnoringAsciiCase) {
    for (const TypeCase& c : kTypeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::IsJpegFile(c.name), c.jpeg);
        EXPECT_EQ(qv::IsEpubFile(c.name), c.epub);
        EXPECT_EQ(qv::IsCssFile(c.name), c.css);
    }
}

TEST(IsTypeFile, ExtensionStartsAtLastDotWithNoSeparatorAfterIt) {
    // The dot is part of the extension, so "file." gives "." and not "".
    const std::pair<const char*, const char*> cases[] = {
        {"content.opf", ".opf"},
        {"content.opf.bak", ".bak"},
        {"/a/my.books/readme", ""},
        {"/a/my.books/read.me", ".me"},
        {"noext", ""},
        {"file.", "."},
        {".hidden", ".hidden"},
        {"", ""},
    };
    for (const auto& [name, ext] : cases)
        EXPECT_EQ(qv::FileExt(name), ext) << name;
}

TEST(IsTypeFile, OnlyAsciiLettersChangeCase) {
    // "é" (C3 A9) must not become "É" (C3 89), and bytes above 0x7F stay as they are.
    EXPECT_FALSE(qv::IsCssFile(".c\xC3\xA9s"));
}

}  // namespace
