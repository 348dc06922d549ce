/*
 * Builds a label and an edit box for each row of one table and moves values between those boxes
 * and a map of fields. The single-line boxes sit in lines_ by field; the comments box is
 * multi-line and kept apart, so the methods treat it separately. A caller fills the form with
 * ShowValues and later passes the same map to ChangedFrom to learn what was edited. Cancel closes
 * the dialog by itself, while OK is connected to nothing here: the code that opens the dialog has
 * to handle it.
 */
#include "gui/FieldsDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/MainForm.h"

namespace qv {

namespace {

// The object names of each field's label and box; the language files name the labels.
struct FieldControlNames {
    BookField Field;
    const char* Label;
    const char* Box;
};
// The order here is the order of the rows and, as the boxes are created in it, of the Tab key.
// Each field may stand here once, since lines_ holds one box per field.
constexpr FieldControlNames kControlNames[] = {
    {BookField::Title, "lblFieldTitle", "edtFieldTitle"},
    {BookField::TitleSort, "lblTitleSort", "edtTitleSort"},
    {BookField::Authors, "lblAuthors", "edtAuthors"},
    {BookField::AuthorSort, "lblAuthorSort", "edtAuthorSort"},
    {BookField::Series, "lblSeries", "edtSeries"},
    {BookField::SeriesIndex, "lblSeriesIndex", "edtSeriesIndex"},
    {BookField::Language, "lblLanguage", "edtLanguage"},
    {BookField::Publisher, "lblPublisher", "edtPublisher"},
    {BookField::Date, "lblDate", "edtDate"},
    {BookField::Comments, "lblComments", "edtComments"},
    {BookField::Tags, "lblTags", "edtTags"},
    {BookField::Identifiers, "lblIdentifiers", "edtIdentifiers"},
};

// Line ends as the book reads them back: CR LF.
QString WithCrLf(const QString& text) {
    // Pairs are reduced first, or the CR and the LF of one line end would count as two. Going
    // through LF alone also keeps an existing CR LF from becoming CR CR LF.
    QString lf = text;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lf.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

}  // namespace

FieldsDialog::FieldsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgFields"));
    setModal(true);
    auto* grid = new QGridLayout;
    int row = 0;
    for (const FieldControlNames& names : kControlNames) {
        auto* label = new QLabel(QString::fromUtf8(NameOf(names.Field).Label), this);
        label->setObjectName(QString::fromLatin1(names.Label));
        QWidget* box = nullptr;
        if (names.Field == BookField::Comments) {
            comments_ = new QPlainTextEdit(this);
            // Tab leaves the box, as in the single-line ones, instead of typing a tab character.
            comments_->setTabChangesFocus(true);
            comments_->setFixedHeight(90);
            box = comments_;
        } else {
            auto* line = new QLineEdit(this);
            lines_[names.Field] = line;
            box = line;
        }
        box->setObjectName(QString::fromLatin1(names.Box));
        label->setBuddy(box);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(box, row, 1);
        ++row;
    }
    grid->setColumnMinimumWidth(1, 420);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("btnFieldsOk"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("btnFieldsCancel"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void FieldsDialog::ShowValues(const BookFieldValues& values) {
    const auto value = [&](BookField field) {
        const auto it = values.find(field);
        return it == values.end() ? QString() : QString::fromStdString(it->second);
    };
    for (const auto& [field, line] : lines_)
        SetBoxText(line, value(field));
    comments_->setPlainText(value(BookField::Comments));
}

BookFieldValues FieldsDialog::Values() const {
    BookFieldValues values;
    for (const auto& [field, line] : lines_)
        values[field] = line->text().toStdString();
    // The box gives its line breaks back as LF alone, whatever they were when it was filled.
    values[BookField::Comments] = WithCrLf(comments_->toPlainText()).toStdString();
    return values;
}

// A field missing from values counts as empty, so an empty box for it is no change. A box cleared
// from "Dune" is returned with "", which sets it apart from an untouched field. The comparison is
// exact: comments in values need CR LF line ends to match an unedited box.
BookFieldValues FieldsDialog::ChangedFrom(const BookFieldValues& values) const {
    BookFieldValues changed;
    for (const auto& [field, value] : Values()) {
        const auto it = values.find(field);
        if (value != (it == values.end() ? std::string() : it->second))
            changed[field] = value;
    }
    return changed;
}

QWidget* FieldsDialog::Box(BookField field) const {
    if (field == BookField::Comments)
        return comments_;
    const auto it = lines_.find(field);
    return it == lines_.end() ? nullptr : it->second;
}

}  // namespace qv
