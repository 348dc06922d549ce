#include "gui/ImageView.h"

#include <QAction>
#include <QFileInfo>
#include <QMouseEvent>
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
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    choose_ = new QAction(QStringLiteral("Choose picture…"), this);
    choose_->setObjectName(QStringLiteral("actChooseCover"));
    connect(choose_, &QAction::triggered, this, &ImageView::chooseRequested);
    paste_ = new QAction(QStringLiteral("Paste picture"), this);
    paste_->setObjectName(QStringLiteral("actPasteCover"));
    // Ctrl+V pastes a cover only while the preview has the focus; in a box it pastes text.
    paste_->setShortcut(QKeySequence::Paste);
    paste_->setShortcutContext(Qt::WidgetShortcut);
    connect(paste_, &QAction::triggered, this, &ImageView::pasteRequested);
    addAction(choose_);
    addAction(paste_);
}

void ImageView::SetTexts(const QString& choose, const QString& paste, const QString& sizeFormat) {
    choose_->setText(choose);
    paste_->setText(paste);
    sizeFormat_ = sizeFormat;
    ShowSizeTip();
}

void ImageView::SetCoverCommandsEnabled(bool enabled) {
    choose_->setEnabled(enabled);
    paste_->setEnabled(enabled);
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
    Show(QImage());
    QImage image = Decode(ReadWholeFile(path.toStdString()), path);
    if (image.isNull())
        ThrowUnknownPicture(path);
    Show(std::move(image));
}

void ImageView::LoadInBackground(const std::function<std::optional<std::string>()>& read,
                                 const QString& path) {
    Show(QImage());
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
    Show(std::move(image));
}

void ImageView::Show(QImage image) {
    image_ = std::move(image);
    Rescale();
    ShowSizeTip();
}

// The picture is scaled once per picture and size, not on every paint, with a smooth filter: a
// cover is mostly far larger than the preview.
void ImageView::Rescale() {
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        scaled_ = QPixmap();
    } else {
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(
            image_.scaled(size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        scaled_ = std::move(pixmap);
    }
    update();
}

void ImageView::ShowSizeTip() {
    setToolTip(image_.isNull() ? QString() : sizeFormat_.arg(image_.width()).arg(image_.height()));
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Rescale();
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && choose_->isEnabled())
        emit chooseRequested();
}

// Centred, the rest of the view showing its background.
void ImageView::paintEvent(QPaintEvent*) {
    if (scaled_.isNull())
        return;
    QPainter painter(this);
    const QSizeF shown = scaled_.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                       scaled_);
}

}  // namespace qv
