// A book that pandoc makes, unpacked and packed again, is still a valid EPUB for epubcheck.
#include <gtest/gtest.h>

#include "book/EpubArchive.h"
#include "support/TempDir.h"
#include "support/ZipTestSupport.h"

using qv::test::Quote;
using qv::test::RunCapture;
using qv::test::TempDir;

namespace {

qv::test::CommandResult EpubCheck(const std::string& epub) {
    return RunCapture("java -jar /usr/bin/epubcheck " + Quote(epub));
}

bool HasPackagingError(const std::string& output) {
    for (const char* code : {"PKG-005", "PKG-006", "PKG-007"}) {
        if (output.find(code) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

TEST(ZipEpub, RebuiltPandocBookPassesEpubcheck) {
    TempDir dir;
    dir.Write("in.md",
              "---\ntitle: A Test Book\nauthor: A. Writer\nlang: en\n---\n\n"
              "# Chapter One\n\nSome *text*.\n\n# \xE7\xAC\xAC\xE4\xBA\x8C\xE7\xAB\xA0\n\n"
              "\xE4\xB8\xAD\xE6\x96\x87.\n");
    auto pandoc =
        RunCapture("pandoc " + Quote(dir.Path("in.md")) + " -o " + Quote(dir.Path("made.epub")));
    ASSERT_EQ(pandoc.status, 0) << pandoc.output;

    ASSERT_NO_THROW(qv::UnzipToFolder(dir.Path("made.epub"), dir.Path("work/")));
    // Editors save the media type with a line end; the built book must still pass.
    dir.Write("work/mimetype", "application/epub+zip\n");
    ASSERT_NO_THROW(qv::ZipFolder(dir.Path("rebuilt.epub"), dir.Path("work/")));
    auto check = EpubCheck(dir.Path("rebuilt.epub"));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_FALSE(HasPackagingError(check.output)) << check.output;
    EXPECT_NE(check.output.find("No errors or warnings detected"), std::string::npos)
        << check.output;

    // The same folder zipped with "mimetype" deflated and last is what epubcheck refuses.
    auto zip = RunCapture("cd " + Quote(dir.Path("work")) + " && zip -qrX " +
                          Quote(dir.Path("control.epub")) + " META-INF EPUB mimetype");
    ASSERT_EQ(zip.status, 0) << zip.output;
    auto control = EpubCheck(dir.Path("control.epub"));
    EXPECT_NE(control.status, 0);
    EXPECT_TRUE(HasPackagingError(control.output)) << control.output;
}
