// The cover preview: a picture stretched over the whole widget, nearest source pixel, no scroll
// bars.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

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

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

}  // namespace qv
