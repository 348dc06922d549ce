// Decoding and encoding go through Qt Gui's image classes rather than libjpeg-turbo, libpng,
// libwebp and giflib called directly: the window already reads covers with them, so a picture
// that previews is a picture that converts, and the many error paths of four C libraries
// (setjmp in libjpeg and libpng) stay inside a well-kept library.
#include "image/CoverJpeg.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <limits>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace qv {

namespace {

constexpr int kJpegQuality = 90;

QImage Decode(const std::string& bytes, const std::string& path) {
    QImage image;
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size())))
        throw Error("The picture \"" + path +
                    "\" cannot be read: it is not a JPEG, PNG, GIF or WebP picture, or it is "
                    "damaged.");
    return image;
}

// JPEG holds no transparency: what shows through is white, as on a page.
QImage OnWhite(const QImage& image) {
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

bool IsJpegData(const std::string& bytes) {
    return bytes.starts_with("\xFF\xD8");
}

std::string CoverJpeg(const std::string& path) {
    return CoverJpegOf(ReadWholeFile(path), path);
}

std::string CoverJpegOf(std::string bytes, const std::string& name) {
    if (IsJpegData(bytes))
        return bytes;
    return EncodeJpeg(OnWhite(Decode(bytes, name)), name);
}

}  // namespace qv
