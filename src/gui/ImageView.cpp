#include "gui/ImageView.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <exception>
#include <thread>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace qv {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

namespace {

// The picture in bytes, its format decided by the content; a null image when no reader knows it.
QImage Decode(const std::string& bytes) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

[[noreturn]] void ThrowUnknownPicture(const QString& path) {
    throw Error("Unknown picture file extension (." + QFileInfo(path).suffix().toStdString() + ")");
}

}  // namespace

void ImageView::LoadFromFile(const QString& path) {
    image_ = QImage();
    update();
    QImage image = Decode(ReadWholeFile(path.toStdString()));
    if (image.isNull())
        ThrowUnknownPicture(path);
    image_ = std::move(image);
}

void ImageView::LoadInBackground(const std::function<std::optional<std::string>()>& read,
                                 const QString& path) {
    image_ = QImage();
    update();
    std::optional<std::string> bytes;
    QImage image;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            bytes = read();
            if (bytes)
                image = Decode(*bytes);
        } catch (...) {
            error = std::current_exception();
        }
    });
    // The picture is at most the core's size limit, so the wait is short; an event loop here
    // would let the window's activation and input run into the middle of showing a book.
    worker.join();
    if (error)
        std::rethrow_exception(error);
    if (!bytes)
        return;
    if (image.isNull())
        ThrowUnknownPicture(path);
    image_ = std::move(image);
}

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), image_);
}

}  // namespace qv
