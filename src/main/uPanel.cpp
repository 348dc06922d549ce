/*
 * Draws one line of text centred within a raised frame; a new text is stored and a repaint
 * scheduled to show it.
 */
#include "main/uPanel.h"

#include <QPainter>

namespace qv {

TPanel::TPanel(QWidget* parent, int bevel) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(bevel);
}

void TPanel::setText(const QString& text) {
    text_ = text;
    update();
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, text_);
}

}  // namespace qv
