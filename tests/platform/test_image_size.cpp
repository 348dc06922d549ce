/*
 * Checks that an image's width and height come out of its leading bytes alone, for PNG and JPEG,
 * and that unusable input gives no size. Each table row pairs bytes built by the support helpers
 * with the expected size, and one parameterized test runs them all. A last test goes through real
 * files, where a file that cannot be opened is an error, not an empty result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Errors.h"
#include "platform/image/ImageSize.h"
#include "support/ImageBytes.h"
#include "support/TempDir.h"
#include "support/TestCases.h"

using qv::ImageSize;
using qv::test::BigEndian16;
using qv::test::FrameBody;
using qv::test::JpegHeader;
using qv::test::JpegSegment;
using qv::test::PngHeader;

namespace {

struct SizeCase {
    const char* what;
    std::string bytes;
    std::optional<ImageSize> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of its raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.what;
}

const std::string kSoi = "\xFF\xD8";

class ImageSizeOf : public testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizeOf, ReadsTheHeaderOnly) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(qv::ImageSizeOf(c.bytes), c.expected);
}

// C4 lies among the frame marker numbers but holds Huffman tables: taken for a frame, its 0x7F
// filler would give 32639 by 32639 instead of 7 by 9. The GIF literal passes its length, 10,
// because a plain conversion would stop at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Headers, ImageSizeOf,
    testing::Values(
        SizeCase{"png", PngHeader(1200, 1600), ImageSize{1200, 1600}},
        SizeCase{"png wider than 65535", PngHeader(70000, 3), ImageSize{70000, 3}},
        SizeCase{"png cut inside IHDR", PngHeader(10, 20).substr(0, 22), std::nullopt},
        SizeCase{
            "png without IHDR first",
            std::string("\x89PNG\r\n\x1A\n") + std::string(4, '\0') + "IDAT" + std::string(8, '\1'),
            std::nullopt},
        SizeCase{"png of zero width", PngHeader(0, 5), std::nullopt},
        SizeCase{"jpeg after JFIF segment", JpegHeader(300, 400), ImageSize{300, 400}},
        SizeCase{"progressive jpeg", kSoi + JpegSegment(0xC2, FrameBody(640, 480)),
                 ImageSize{640, 480}},
        SizeCase{
            "huffman table before the frame is not a frame",
            kSoi + JpegSegment(0xC4, std::string(20, '\x7F')) + JpegSegment(0xC0, FrameBody(7, 9)),
            ImageSize{7, 9}},
        SizeCase{"fill bytes between segments",
                 kSoi + "\xFF\xFF" + JpegSegment(0xDB, std::string(65, '\0')) +
                     JpegSegment(0xC1, FrameBody(33, 44)),
                 ImageSize{33, 44}},
        SizeCase{"scan before any frame",
                 kSoi + JpegSegment(0xDA, "xx") + JpegSegment(0xC0, FrameBody(1, 1)), std::nullopt},
        SizeCase{"segment running past the end", kSoi + "\xFF\xE1" + BigEndian16(5000) + "Exif",
                 std::nullopt},
        SizeCase{"frame cut short", (kSoi + JpegSegment(0xC0, FrameBody(8, 8))).substr(0, 8),
                 std::nullopt},
        SizeCase{"jpeg of zero height", JpegHeader(10, 0), std::nullopt},
        SizeCase{"garbage where a marker belongs", kSoi + "ab" + JpegSegment(0xC0, FrameBody(2, 2)),
                 std::nullopt},
        SizeCase{"gif", std::string("GIF89a\x01\x00\x01\x00", 10), std::nullopt},
        SizeCase{"nothing", "", std::nullopt}),
    qv::test::CaseName());

TEST(ReadImageSize, ReadsAFileAndNamesOneThatCannotBeOpened) {
    qv::test::TempDir dir;
    EXPECT_EQ(qv::ReadImageSize(dir.Write("c.jpg", JpegHeader(5, 6))), (ImageSize{5, 6}));
    // The error text must contain the file name, so that a user can tell which image failed.
    const std::string error =
        qv::test::ErrorOf([&] { qv::ReadImageSize(dir.Path("missing.png")); });
    EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
}

}  // namespace
