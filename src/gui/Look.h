// The window's look as the settings and language files set it: translated captions and colours.
#pragma once

#include <QList>
#include <QPalette>
#include <QString>
#include <vector>

#include "settings/Colors.h"
#include "settings/Languages.h"

class QWidget;

namespace qv {

// The controls as a language file sees them, in the given order, each named by its object name:
// labels, check boxes, buttons (caption and tool tip as hint) and group boxes; every other
// control is of kind Other. The controls must outlive the list.
std::vector<LangComponent> LanguageComponents(const QList<QWidget*>& controls);

// text without the blanks and control characters around it.
QString TrimControls(const QString& text);

// Fills widget's background with colour (also when it is disabled).
void SetBackgroundColor(QWidget* widget, QPalette::ColorRole role, Color colour);

// Sets the text colour of widget and of the controls inside it that take their parent's
// colours: labels, check boxes, the group box's title and edit boxes. Push buttons keep their
// standard look, and disabled controls keep their greyed text.
void SetFontColor(QWidget* widget, Color colour);

}  // namespace qv
