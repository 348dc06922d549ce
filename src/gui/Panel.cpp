/*
 * Lets QFrame draw the raised edge first, then centres the stored caption inside it; a new caption
 * only schedules that repaint.
 */
#include "gui/Panel.h"

#include <QPainter>

namespace qv {

Panel::Panel(QWidget* parent, int bevel) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(bevel);
}

void Panel::setText(const QString& text) {
    text_ = text;
    update();
}

void Panel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, text_);
}

}  // namespace qv
