// Decoding and encoding go through Qt Gui's image classes rather than libjpeg-turbo, libpng,
// libwebp and giflib called directly: the window already reads covers with them, so a picture
// that previews is a picture that converts, and the many error paths of four C libraries
// (setjmp in libjpeg and libpng) stay inside a well-kept library.
//
// Qt's image reader would pick a decoder by itself, from the name or by asking every installed
// plugin about the content; some of those plugins (SVG among them) end the process on inputs
// they cannot handle. So the format is told here from the first bytes, and the reader is given
// that format with every guessing of its own turned off.
#include "image/CoverJpeg.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <array>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace qv {

namespace {

constexpr int kJpegQuality = 90;

// Room for the largest picture taken at 8 bytes a pixel (16 bits a channel, as a 16-bit PNG
// decodes); Qt's own default limit would refuse far smaller pictures.
constexpr int kAllocationLimitMiB =
    static_cast<int>((kMaxCoverPixels * 8 + (1u << 20) - 1) / (1u << 20));

// How much of a text file's start is searched for an <svg element.
constexpr std::size_t kSvgSearch = 4096;

bool At(std::string_view bytes, std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// Text beginning with markup (after a UTF-8 byte order mark and blanks) whose first part holds
// an <svg element, with or without a namespace prefix.
bool IsSvgText(std::string_view bytes) {
    if (At(bytes, 0, "\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || bytes[start] != '<')
        return false;
    const std::string_view head = bytes.substr(start, kSvgSearch);
    for (std::size_t at = head.find("svg"); at != std::string_view::npos;
         at = head.find("svg", at + 1)) {
        const bool opens = at > 0 && (head[at - 1] == '<' || head[at - 1] == ':');
        const char after = at + 3 < head.size() ? head[at + 3] : '>';
        if (opens && (after == '>' || after == '/' || after == ' ' || after == '\t' ||
                      after == '\r' || after == '\n'))
            return true;
    }
    return false;
}

// The ISO base media file's brand (HEIF, AVIF): "ftyp" at offset 4, the brand after it.
PictureFormat BrandFormat(std::string_view bytes) {
    if (!At(bytes, 4, "ftyp") || bytes.size() < 12)
        return PictureFormat::Unknown;
    const std::string_view brand = bytes.substr(8, 4);
    if (brand == "avif" || brand == "avis")
        return PictureFormat::Avif;
    constexpr std::array<std::string_view, 8> heif{"heic", "heix", "hevc", "hevx",
                                                   "heim", "heis", "mif1", "msf1"};
    if (std::find(heif.begin(), heif.end(), brand) != heif.end())
        return PictureFormat::Heif;
    return PictureFormat::Unknown;
}

// The format as a reader of the message names it, with its article.
const char* FormatWords(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg:
            return "a JPEG picture";
        case PictureFormat::Png:
            return "a PNG picture";
        case PictureFormat::Gif:
            return "a GIF picture";
        case PictureFormat::WebP:
            return "a WebP picture";
        case PictureFormat::Svg:
            return "an SVG picture";
        case PictureFormat::Tiff:
            return "a TIFF picture";
        case PictureFormat::Bmp:
            return "a BMP picture";
        case PictureFormat::Ico:
            return "a Windows icon (ICO)";
        case PictureFormat::Mng:
            return "an MNG animation";
        case PictureFormat::Jpeg2000:
            return "a JPEG 2000 picture";
        case PictureFormat::JpegXl:
            return "a JPEG XL picture";
        case PictureFormat::Heif:
            return "a HEIF picture";
        case PictureFormat::Avif:
            return "an AVIF picture";
        case PictureFormat::Psd:
            return "a Photoshop document (PSD)";
        case PictureFormat::Pdf:
            return "a PDF document";
        case PictureFormat::Unknown:
            break;
    }
    return "a file of unknown content";
}

// The name Qt's reader knows the format by; only asked for the formats a cover may be.
QByteArray ReaderFormat(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg:
            return "jpeg";
        case PictureFormat::Png:
            return "png";
        case PictureFormat::Gif:
            return "gif";
        case PictureFormat::WebP:
            return "webp";
        default:
            return {};
    }
}

[[noreturn]] void ThrowUnreadable(const std::string& name) {
    throw Error("The picture \"" + name +
                "\" cannot be read: it is not a JPEG, PNG, GIF or WebP picture, or it is "
                "damaged.");
}

[[noreturn]] void ThrowTooLarge(const std::string& name, const QSize& size) {
    throw Error("The picture \"" + name + "\" has " + std::to_string(size.width()) + " x " +
                std::to_string(size.height()) + " pixels, more than the " +
                std::to_string(kMaxCoverPixels / 1'000'000) + " megapixels a cover may have.");
}

bool TooLarge(const QSize& size) {
    return static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) >
           kMaxCoverPixels;
}

// Qt's limit is one for the whole process; it is raised once, before the first decoding.
void AllowLargestCover() {
    static const bool raised = [] {
        QImageReader::setAllocationLimit(
            std::max(QImageReader::allocationLimit(), kAllocationLimitMiB));
        return true;
    }();
    (void)raised;
}

// JPEG holds no transparency: what shows through is white, as on a page. An opaque picture is
// only brought into the pixel layout the encoder takes, which costs nothing when it has it
// already: no second picture of its size is made and painted.
QImage OnWhite(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

std::string EncodeJpeg(const QImage& image, const std::string& path) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    writer.setProgressiveScanWrite(false);  // baseline: what every reader's library view reads
    writer.setOptimizedWrite(false);
    if (!writer.write(image))
        throw Error("The picture \"" + path + "\" could not be turned into a JPEG picture: " +
                    writer.errorString().toStdString());
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

}  // namespace

PictureFormat SniffPictureFormat(std::string_view bytes) {
    if (At(bytes, 0, "\xFF\xD8\xFF"))
        return PictureFormat::Jpeg;
    if (At(bytes, 0, "\x89PNG\r\n\x1A\n"))
        return PictureFormat::Png;
    if (At(bytes, 0, "GIF87a") || At(bytes, 0, "GIF89a"))
        return PictureFormat::Gif;
    if (At(bytes, 0, "RIFF") && At(bytes, 8, "WEBP"))
        return PictureFormat::WebP;
    if (At(bytes, 0, "\x8AMNG\r\n\x1A\n"))
        return PictureFormat::Mng;
    if (At(bytes, 0, std::string_view("II*\0", 4)) || At(bytes, 0, std::string_view("MM\0*", 4)) ||
        At(bytes, 0, std::string_view("II+\0", 4)) || At(bytes, 0, std::string_view("MM\0+", 4)))
        return PictureFormat::Tiff;
    // "BM", the file size, then two reserved words that are zero.
    if (At(bytes, 0, "BM") && At(bytes, 6, std::string_view("\0\0\0\0", 4)))
        return PictureFormat::Bmp;
    // Reserved zero, type 1 (icon), and at least one picture.
    if (At(bytes, 0, std::string_view("\0\0\1\0", 4)) && bytes.size() >= 6 &&
        (bytes[4] != 0 || bytes[5] != 0))
        return PictureFormat::Ico;
    if (At(bytes, 0, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12)) ||
        At(bytes, 0, "\xFF\x4F\xFF\x51"))
        return PictureFormat::Jpeg2000;
    if (At(bytes, 0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12)) || At(bytes, 0, "\xFF\x0A"))
        return PictureFormat::JpegXl;
    if (At(bytes, 0, "8BPS"))
        return PictureFormat::Psd;
    if (At(bytes, 0, "%PDF-"))
        return PictureFormat::Pdf;
    if (const PictureFormat brand = BrandFormat(bytes); brand != PictureFormat::Unknown)
        return brand;
    if (IsSvgText(bytes))
        return PictureFormat::Svg;
    return PictureFormat::Unknown;
}

bool IsCoverFormat(PictureFormat format) {
    return format == PictureFormat::Jpeg || format == PictureFormat::Png ||
           format == PictureFormat::Gif || format == PictureFormat::WebP;
}

QImage DecodeCoverPicture(std::string_view bytes, const std::string& name) {
    const PictureFormat format = SniffPictureFormat(bytes);
    if (format == PictureFormat::Unknown)
        ThrowUnreadable(name);
    if (!IsCoverFormat(format))
        throw Error("The picture \"" + name + "\" is " + FormatWords(format) +
                    "; a cover must be a JPEG, PNG, GIF or WebP picture.");
    AllowLargestCover();
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, ReaderFormat(format));
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    // The size the header states, so that a huge picture is refused before it is decoded.
    if (const QSize stated = reader.size(); stated.isValid() && TooLarge(stated))
        ThrowTooLarge(name, stated);
    QImage image = reader.read();
    if (image.isNull())
        ThrowUnreadable(name);
    if (TooLarge(image.size()))
        ThrowTooLarge(name, image.size());
    return image;
}

bool IsJpegData(const std::string& bytes) {
    return bytes.starts_with("\xFF\xD8");
}

std::string CoverJpeg(const std::string& path) {
    return CoverJpegOf(ReadWholeFile(path), path);
}

std::string CoverJpegOf(std::string bytes, const std::string& name) {
    const QImage image = DecodeCoverPicture(bytes, name);
    // A JPEG that decodes is kept byte for byte: no second loss of quality.
    if (SniffPictureFormat(bytes) == PictureFormat::Jpeg)
        return bytes;
    return EncodeJpeg(OnWhite(image), name);
}

}  // namespace qv
