// A panel: a raised frame that shows its caption in the middle, behind its children.
#pragma once

#include <QFrame>
#include <QString>

namespace qv {

class Panel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
  public:
    // bevel: the width of the raised edge in pixels.
    explicit Panel(QWidget* parent = nullptr, int bevel = 1);

    QString text() const { return text_; }
    void setText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

}  // namespace qv
