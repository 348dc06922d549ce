// The cover preview: the picture scaled smoothly to fit the widget with its proportions kept,
// centred, the rest of the widget its background; no scroll bars. Its tooltip gives the
// picture's size in pixels. A double-click, the context menu's "Choose picture…" and its "Paste
// picture" (also Ctrl+V while the preview has the focus) ask the window for a new cover.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QAction;

namespace qv {

class ImageView : public QWidget {
    Q_OBJECT
  public:
    explicit ImageView(QWidget* parent = nullptr);

    // Reads the picture at path, a JPEG, PNG, GIF or WebP picture as its content (never its name)
    // shows, and shows it. Throws Error "Cannot open file ..." when the file cannot be read,
    // "Unknown picture file extension (.<ext>)" when its content is of no known kind, and the
    // Errors of DecodeCoverPicture (image/CoverJpeg.h), naming the file, for another kind of
    // picture (SVG, TIFF, ...), a damaged one or one too large; the view is then left blank.
    void LoadFromFile(const QString& path);

    // Shows the picture whose bytes read returns, reading and decoding them on a worker thread
    // that the caller waits for (read bounds what it reads). When read returns nothing the view
    // stays blank. Errors are those of LoadFromFile, for the picture at path.
    void LoadInBackground(const std::function<std::optional<std::string>()>& read,
                          const QString& path);

    // The picture shown; a null image when the view is blank.
    const QImage& Image() const { return image_; }
    // The picture as painted: scaled to the largest size that fits the view with its proportions
    // kept; a null pixmap when the view is blank.
    const QPixmap& ScaledPixmap() const { return scaled_; }

    // The texts of the context menu's commands and of the tooltip, whose "%1" and "%2" take the
    // picture's width and height.
    void SetTexts(const QString& choose, const QString& paste, const QString& sizeFormat);
    // Enables or disables the commands that ask for a new cover.
    void SetCoverCommandsEnabled(bool enabled);
    QAction* ChooseAction() const { return choose_; }
    QAction* PasteAction() const { return paste_; }

  signals:
    // A new cover picture is asked for from a file dialog.
    void chooseRequested();
    // The clipboard's picture is asked for as the new cover.
    void pasteRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void Show(QImage image);
    void Rescale();
    void ShowSizeTip();

    QImage image_;
    QPixmap scaled_;
    QAction* choose_ = nullptr;
    QAction* paste_ = nullptr;
    QString sizeFormat_ = QStringLiteral("%1 × %2");
};

}  // namespace qv
