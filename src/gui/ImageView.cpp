#include "gui/ImageView.h"

#include <QFileInfo>
#include <QPainter>
#include <exception>
#include <thread>

#include "image/CoverJpeg.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace qv {

// The view covers its frame whole, the frame's caption too, also while it shows no picture.
ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

namespace {

// The picture in bytes, through the cover pictures' own decoding, so that a picture that
// previews is one that can become a cover and no other decoder is ever asked. A null image when
// the content is of no known kind; another kind of picture (SVG, TIFF, ...), a damaged one or one
// too large throws that decoding's Error, naming the file.
QImage Decode(const std::string& bytes, const QString& path) {
    if (SniffPictureFormat(bytes) == PictureFormat::Unknown)
        return QImage();
    return DecodeCoverPicture(bytes, QFileInfo(path).fileName().toStdString());
}

[[noreturn]] void ThrowUnknownPicture(const QString& path) {
    throw Error("Unknown picture file extension (." + QFileInfo(path).suffix().toStdString() + ")");
}

}  // namespace

void ImageView::LoadFromFile(const QString& path) {
    image_ = QImage();
    update();
    QImage image = Decode(ReadWholeFile(path.toStdString()), path);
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
                image = Decode(*bytes, path);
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
