// The fields dialog: every field a reader shows of the open book (BookFields.h), in one form.
// It only shows and collects the values; the window checks and writes them through its book
// session, so OK is one edit of all the fields changed and Cancel changes nothing.
#pragma once

#include <QDialog>
#include <map>

#include "book/BookFields.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class FieldsDialog : public QDialog {
    Q_OBJECT
  public:
    // The dialog "dlgFields", a child of parent so that the window's language reaches its
    // labels and buttons; hidden until the window opens it.
    explicit FieldsDialog(QWidget* parent);

    // Shows values in the boxes, each field's box its value ("" for a field not in values).
    void ShowValues(const BookFieldValues& values);
    // What the boxes hold, every field; line ends of the comments as CR LF, as the book reads.
    BookFieldValues Values() const;
    // The fields whose boxes differ from values.
    BookFieldValues ChangedFrom(const BookFieldValues& values) const;

    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The box of a field, for the window to put the focus on one whose value it refused.
    QWidget* Box(BookField field) const;

  private:
    std::map<BookField, QLineEdit*> lines_;
    QPlainTextEdit* comments_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace qv
