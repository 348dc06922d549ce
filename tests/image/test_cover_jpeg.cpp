#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <functional>
#include <string>

#include "image/CoverJpeg.h"
#include "platform/image/ImageSize.h"
#include "support/TempDir.h"
#include "support/TestCases.h"

using qv::test::TempDir;

namespace {

// A picture of one colour in the given format, as a file's bytes.
std::string Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error(std::string("cannot write ") + format);
    return bytes.toStdString();
}

QImage Filled(int width, int height, QColor colour, QImage::Format format) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// A 2 x 1 GIF whose pixels are palette entry 0, red (Qt reads GIF but does not write it).
const std::string kRedGif(
    "GIF89a\x02\x00\x01\x00\xF0\x00\x00\xFF\x00\x00\x00\x00\x00!\xF9\x04\x00\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x04\x0A\x00;",
    43);

// The JPEG's start of frame is the baseline one (C0), not progressive (C2).
bool IsBaseline(const std::string& jpeg) {
    const std::size_t frame = jpeg.find("\xFF\xC0");
    return frame != std::string::npos && jpeg.find("\xFF\xC2") == std::string::npos;
}

bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8;
}

struct ConvertCase {
    const char* what;
    std::function<std::string()> bytes;
    qv::ImageSize size;
    QColor seen;  // the colour of the converted picture
};

void PrintTo(const ConvertCase& c, std::ostream* os) {
    *os << c.what;
}

class CoverJpeg : public testing::TestWithParam<ConvertCase> {};

TEST_P(CoverJpeg, TurnsThePictureIntoABaselineJpegOfItsOwnSize) {
    const ConvertCase& c = GetParam();
    TempDir dir;
    const std::string jpeg = qv::CoverJpeg(dir.Write("cover.pic", c.bytes()));
    ASSERT_TRUE(qv::IsJpegData(jpeg));
    EXPECT_TRUE(IsBaseline(jpeg));
    EXPECT_EQ(qv::ImageSizeOf(jpeg), c.size);
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(jpeg), "JPEG"));
    EXPECT_TRUE(Near(back.pixelColor(0, 0), c.seen)) << back.pixelColor(0, 0).name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CoverJpeg,
    testing::Values(
        ConvertCase{"png",
                    [] { return Encoded(Filled(30, 40, Qt::blue, QImage::Format_RGB32), "PNG"); },
                    {30, 40},
                    Qt::blue},
        ConvertCase{
            "transparent png shows white",
            [] { return Encoded(Filled(16, 9, Qt::transparent, QImage::Format_ARGB32), "PNG"); },
            {16, 9},
            Qt::white},
        ConvertCase{"webp",
                    [] { return Encoded(Filled(64, 48, Qt::green, QImage::Format_RGB32), "WEBP"); },
                    {64, 48},
                    Qt::green},
        ConvertCase{"gif", [] { return kRedGif; }, {2, 1}, Qt::red}),
    qv::test::CaseName());

TEST(CoverJpegOf, AJpegIsTakenAsItIs) {
    TempDir dir;
    const std::string progressive = "\xFF\xD8\xFF\xE0 any bytes of a JPEG, progressive or not";
    EXPECT_EQ(qv::CoverJpeg(dir.Write("c.jpg", progressive)), progressive);
}

TEST(CoverJpegOf, APictureThatCannotBeReadIsNamed) {
    TempDir dir;
    const std::string path = dir.Write("broken.png", "\x89PNG\r\n\x1A\n then nothing useful");
    EXPECT_EQ(qv::test::ErrorOf([&] { qv::CoverJpeg(path); }),
              "The picture \"" + path +
                  "\" cannot be read: it is not a JPEG, PNG, GIF or WebP picture, or it is "
                  "damaged.");
    EXPECT_NE(
        qv::test::ErrorOf([&] { qv::CoverJpeg(dir.Path("missing.webp")); }).find("missing.webp"),
        std::string::npos);
}

}  // namespace
