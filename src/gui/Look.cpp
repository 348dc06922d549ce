/*
 * Joins the settings side, which deals in UTF-8 strings and packed colour numbers, to Qt's
 * widgets. LanguageComponents wraps each control in closures that read and write its caption and
 * hint on the live widget, so a language is applied without knowing widget classes. The colour
 * setters change a copy of a widget's palette and put it back, so the roles they leave alone keep
 * their colours.
 */
#include "gui/Look.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace qv {

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// A caption held by a button (a check box's or a push button's).
void AddButtonText(LangComponent& c, QAbstractButton* button) {
    c.GetCaption = [button] { return Utf8(button->text()); };
    c.SetCaption = [button](const std::string& text) { button->setText(FromUtf8(text)); };
}

// The first cast that succeeds decides the kind. A control that matches none, such as an edit box,
// gets its name but no accessors here.
LangComponent Describe(QWidget* control) {
    using K = LangComponent::ControlKind;
    LangComponent c;
    c.Name = Utf8(control->objectName());
    if (auto* label = qobject_cast<QLabel*>(control)) {
        c.Kind = K::Label;
        c.GetCaption = [label] { return Utf8(label->text()); };
        // A label keeps the size of its caption.
        c.SetCaption = [label](const std::string& text) {
            label->setText(FromUtf8(text));
            label->adjustSize();
        };
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        c.Kind = K::CheckBox;
        AddButtonText(c, check);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        c.Kind = K::Button;
        AddButtonText(c, button);
        c.GetHint = [button] { return Utf8(button->toolTip()); };
        c.SetHint = [button](const std::string& text) { button->setToolTip(FromUtf8(text)); };
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        c.Kind = K::GroupBox;
        c.GetCaption = [group] { return Utf8(group->title()); };
        c.SetCaption = [group](const std::string& text) { group->setTitle(FromUtf8(text)); };
    }
    return c;
}

// The lowest byte is red, the next green, the third blue: 0xF0FBFF gives red 0xFF, green 0xFB,
// blue 0xF0. Higher bits are ignored.
QColor ToQColor(Color colour) {
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 0x20;
}

}  // namespace

std::vector<LangComponent> LanguageComponents(const QList<QWidget*>& controls) {
    std::vector<LangComponent> components;
    components.reserve(std::size_t(controls.size()));
    for (QWidget* control : controls)
        components.push_back(Describe(control));
    return components;
}

QString TrimControls(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    // For two blanks, "English" and a line feed, first stops at 2 and end at 9, leaving 7
    // characters. Text of blanks alone brings first up to end and yields an empty string.
    while (first < end && IsBlankOrControl(text[first]))
        ++first;
    while (end > first && IsBlankOrControl(text[end - 1]))
        --end;
    return text.mid(first, end - first);
}

void SetBackgroundColor(QWidget* widget, QPalette::ColorRole role, Color colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, ToQColor(colour));
    widget->setPalette(palette);
    // A child widget normally lets its parent's background show through, so a Window colour needs
    // auto fill to be seen.
    if (role == QPalette::Window)
        widget->setAutoFillBackground(true);
}

void SetFontColor(QWidget* widget, Color colour) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, ToQColor(colour));
        palette.setColor(group, QPalette::Text, ToQColor(colour));
    }
    widget->setPalette(palette);
}

}  // namespace qv
