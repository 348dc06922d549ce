#include "gui/ImageView.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace qv {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::LoadFromFile(const QString& path) {
    image_ = QImage();
    update();
    const std::string bytes = ReadWholeFile(path.toStdString());
    QByteArray encoded =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        throw Error("Unknown picture file extension (." + QFileInfo(path).suffix().toStdString() +
                    ")");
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
