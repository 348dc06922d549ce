#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <functional>
#include <string>

#include "image/CoverJpeg.h"
#include "platform/image/ImageSize.h"
#include "support/ImageBytes.h"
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

const std::string kRedGif = qv::test::RedGif();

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
    QColor seen;                     // the colour of the converted picture
    const char* name = "cover.pic";  // the file's name, which never decides its format
};

void PrintTo(const ConvertCase& c, std::ostream* os) {
    *os << c.what;
}

class CoverJpeg : public testing::TestWithParam<ConvertCase> {};

TEST_P(CoverJpeg, TurnsThePictureIntoABaselineJpegOfItsOwnSize) {
    const ConvertCase& c = GetParam();
    TempDir dir;
    const std::string jpeg = qv::CoverJpeg(dir.Write(c.name, c.bytes()));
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
        ConvertCase{"gif", [] { return kRedGif; }, {2, 1}, Qt::red},
        ConvertCase{"png named jpg",
                    [] { return Encoded(Filled(7, 5, Qt::blue, QImage::Format_RGB32), "PNG"); },
                    {7, 5},
                    Qt::blue,
                    "cover.jpg"},
        ConvertCase{"webp named gif",
                    [] { return Encoded(Filled(9, 3, Qt::green, QImage::Format_RGB32), "WEBP"); },
                    {9, 3},
                    Qt::green,
                    "cover.gif"}),
    qv::test::CaseName());

// A JPEG that decodes is kept byte for byte, progressive or not, whatever its name.
TEST(CoverJpegOf, AJpegIsTakenAsItIs) {
    TempDir dir;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(Filled(12, 8, Qt::red, QImage::Format_RGB32)));
    const std::string progressive = bytes.toStdString();
    ASSERT_FALSE(IsBaseline(progressive));
    EXPECT_EQ(qv::CoverJpeg(dir.Write("c.png", progressive)), progressive);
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

// An SVG picture with text: Qt's SVG decoder asks for the font database, which ends a process
// that has no QGuiApplication (as the command line and this test have none).
const std::string kSvgWithText =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
    "<text x=\"1\" y=\"15\">Cover</text></svg>";

// The same with a byte order mark, an XML declaration and a doctype before the svg element.
const std::string kSvgDocument =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
    "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
    "<svg:text>A</svg:text></svg:svg>\n";

std::string Png() {
    return Encoded(Filled(30, 20, Qt::blue, QImage::Format_RGB32), "PNG");
}

std::string FirstHalf(const std::string& bytes) {
    return bytes.substr(0, bytes.size() / 2);
}

const char* const kUnreadable =
    "cannot be read: it is not a JPEG, PNG, GIF or WebP picture, or it is damaged.";

struct RefusalCase {
    const char* what;
    std::function<std::string()> bytes;
    const char* name;     // the file's name
    std::string refusal;  // the message after "The picture \"<path>\" "
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

std::string NotACover(const char* kind) {
    return std::string("is ") + kind + "; a cover must be a JPEG, PNG, GIF or WebP picture.";
}

class RefusedPicture : public testing::TestWithParam<RefusalCase> {};

// Only JPEG, PNG, GIF and WebP content is decoded, by that format's decoder alone: any other
// picture is refused with its kind named, whatever the file is called, and never handed to
// another decoder (the SVG cases end this very process when one is).
TEST_P(RefusedPicture, IsRefusedWithAMessageNamingIt) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write(c.name, c.bytes());
    EXPECT_EQ(qv::test::ErrorOf([&] { qv::CoverJpeg(path); }),
              "The picture \"" + path + "\" " + c.refusal);
    EXPECT_EQ(qv::test::ErrorOf([&] { qv::CoverJpegOf(c.bytes(), "entry.pic"); }),
              "The picture \"entry.pic\" " + c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    ContentsAndNames, RefusedPicture,
    testing::Values(
        RefusalCase{"svg named svg", [] { return kSvgWithText; }, "c.svg",
                    NotACover("an SVG picture")},
        RefusalCase{"svg named png", [] { return kSvgWithText; }, "c.png",
                    NotACover("an SVG picture")},
        RefusalCase{"svg named jpg", [] { return kSvgWithText; }, "c.jpg",
                    NotACover("an SVG picture")},
        RefusalCase{"svg document named webp", [] { return kSvgDocument; }, "c.webp",
                    NotACover("an SVG picture")},
        RefusalCase{"tiff named png",
                    [] { return Encoded(Filled(6, 4, Qt::red, QImage::Format_RGB32), "TIFF"); },
                    "c.png", NotACover("a TIFF picture")},
        RefusalCase{"bmp named jpg",
                    [] { return Encoded(Filled(6, 4, Qt::red, QImage::Format_RGB32), "BMP"); },
                    "c.jpg", NotACover("a BMP picture")},
        RefusalCase{"ico named gif",
                    [] { return Encoded(Filled(16, 16, Qt::red, QImage::Format_ARGB32), "ICO"); },
                    "c.gif", NotACover("a Windows icon (ICO)")},
        RefusalCase{"jpeg start and nothing of a jpeg",
                    [] { return std::string("\xFF\xD8\xFF\xE0 any bytes, but no JPEG"); }, "c.jpg",
                    kUnreadable},
        RefusalCase{
            "jpeg cut inside its header",
            [] {
                return Encoded(Filled(30, 20, Qt::red, QImage::Format_RGB32), "JPEG").substr(0, 40);
            },
            "c.jpg", kUnreadable},
        RefusalCase{"png cut in half", [] { return FirstHalf(Png()); }, "c.png", kUnreadable},
        RefusalCase{"png with a damaged header",
                    [] {
                        std::string png = Png();
                        png[12] = 'X';  // IHDR becomes an unknown critical chunk
                        return png;
                    },
                    "c.png", kUnreadable},
        RefusalCase{"webp cut in half",
                    [] {
                        return FirstHalf(
                            Encoded(Filled(64, 48, Qt::green, QImage::Format_RGB32), "WEBP"));
                    },
                    "c.webp", kUnreadable},
        RefusalCase{"gif without its picture", [] { return kRedGif.substr(0, 20); }, "c.gif",
                    kUnreadable},
        RefusalCase{"text", [] { return std::string("not a picture at all"); }, "c.png",
                    kUnreadable},
        RefusalCase{"empty file", [] { return std::string(); }, "c.png", kUnreadable}),
    qv::test::CaseName());

// Pictures are taken up to 100 megapixels; a larger one is refused from its header alone,
// before anything is decoded.
TEST(CoverJpegOf, TakesPicturesOfUpTo100Megapixels) {
    const std::string jpeg =
        qv::CoverJpegOf(qv::test::SolidPng(10000, 10000, 0, 200, 0), "big.png");
    EXPECT_EQ(qv::ImageSizeOf(jpeg), (qv::ImageSize{10000, 10000}));

    EXPECT_EQ(qv::test::ErrorOf([] {
                  qv::CoverJpegOf(qv::test::SolidPng(10001, 10000, 0, 200, 0), "bigger.png");
              }),
              "The picture \"bigger.png\" has 10001 x 10000 pixels, more than the 100 "
              "megapixels a cover may have.");
}

}  // namespace
