/*
 * Builds the main window's tree of controls at fixed pixel positions and keeps plain pointers to
 * them, while Qt's parent links own the controls. SetUpForm dresses the window, has the controls
 * created, and then chains the focus order, which needs the pointers already set. Buttons, check
 * boxes and labels start with their object names as captions, to be replaced by a language file's
 * texts. No signals are connected here, so filling the boxes with design texts runs none of
 * MainWindow's handlers.
 */
#include "gui/MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "gui/BookList.h"
#include "gui/ImageView.h"
#include "gui/Panel.h"

namespace qv {

namespace {

// The window's design colour, cream, until the colour settings replace it.
const QColor kCream(0xFF, 0xFB, 0xF0);

QFont WindowFont() {
    QFont font(QStringLiteral("Tahoma"));
    // A size in pixels keeps the text in proportion to the fixed pixel geometry below, whatever
    // the screen's logical resolution.
    font.setPixelSize(19);
    return font;
}

// Returns the widget under its own class, so creating, naming and placing it fit in one assignment
// to a member. Positions are relative to the parent, not the window.
template <class W>
W* Place(W* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h) {
    return Place(new QPushButton(QString::fromLatin1(name), parent), name, x, y, w, h);
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int x, int y, int w, int h) {
    return Place(new QCheckBox(QString::fromLatin1(name), parent), name, x, y, w, h);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h) {
    auto* box = Place(new QLineEdit(parent), name, x, y, w, h);
    SetBoxText(box, text);
    return box;
}

// A label sized to its text.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y) {
    auto* label = new QLabel(QString::fromLatin1(name), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

}  // namespace

void SetBoxText(QLineEdit* box, const QString& text) {
    box->setText(text);
    // setText leaves the cursor at the end, which would scroll a long path to its tail; position 0
    // brings the beginning back into view.
    box->setCursorPosition(0);
}

void MainForm::SetUpForm(QWidget* window) {
    window->setObjectName(QStringLiteral("frmMain"));
    window->setWindowTitle(QStringLiteral("frmMain"));
    window->resize(906, 634);
    window->setFont(WindowFont());
    QPalette colours = window->palette();
    colours.setColor(QPalette::Window, kCream);
    // The window's children inherit this palette and the font set above, except where a control
    // sets its own.
    window->setPalette(colours);
    window->setAutoFillBackground(true);

    CreateControls(window);
    SetTabOrders();
}

void MainForm::CreateControls(QWidget* window) {
    bookList = Place(new BookList(window), "ListView1", 216, 24, 545, 201);
    fieldsButton = MakeButton(window, "btnFields", 16, 24, 185, 33);

    userPanel = Place(new Panel(window, 2), "pnl1", 768, 24, 113, 153);
    userPanel->setText(QStringLiteral("pnl1"));
    donorCheck = MakeCheckBox(userPanel, "chkOne", 16, 32, 97, 17);
    // Placed inside the panel: x 8 and y 64 here are 776 and 88 in the window, as the panel stands
    // at 768, 24.
    userNameEdit = MakeEdit(userPanel, "edt1", QStringLiteral("edt1"), 8, 64, 97, 31);
    startCountEdit = MakeEdit(userPanel, "edt2", QStringLiteral("etd2"), 8, 104, 97, 31);

    languageBox = Place(new QComboBox(window), "ComboBox1", 768, 194, 113, 31);
    // Has to come before setEditText, which does nothing on a box without an edit line. It also
    // lets the user type a language's name instead of picking it.
    languageBox->setEditable(true);
    languageBox->setEditText(QStringLiteral("Language"));

    updateButton = MakeButton(window, "btnUpdate", 792, 248, 81, 25);
    // An explicit hide keeps the button hidden when the window is shown, which would otherwise
    // show its children too.
    updateButton->hide();
    outputFolderButton = MakeButton(window, "btnOpenDirOutPut", 784, 280, 89, 41);
    addBooksButton = MakeButton(window, "btnOpenEpub", 784, 336, 89, 25);
    clearTmpButton = MakeButton(window, "btnClearTmp", 784, 432, 41, 33);
    clearOutputButton = MakeButton(window, "btnClearOutput", 832, 432, 41, 33);
    clearAfterBuildCheck = MakeCheckBox(window, "chkBuildClear", 776, 504, 113, 25);
    buildButton = MakeButton(window, "btnCreateEpub", 784, 536, 89, 41);

    CreateBookFields(window);
}

void MainForm::CreateBookFields(QWidget* window) {
    bookGroup =
        Place(new QGroupBox(QStringLiteral("GroupBox1"), window), "GroupBox1", 16, 272, 745, 305);
    bookGroup->setFont(WindowFont());

    coverFrame = Place(new Panel(bookGroup), "Panel1", 12, 28, 200, 260);
    coverFrame->setText(QStringLiteral("Panel1"));
    // Leaves an even 5 pixel rim inside the frame: 5 + 190 + 5 = 200 across and 5 + 250 + 5 = 260
    // down.
    coverView = Place(new ImageView(coverFrame), "ImgView321", 5, 5, 190, 250);

    // The labels start at x 232 and the boxes at 304, which leaves 72 pixels for a caption. The
    // boxes are created later and so lie on top, covering the end of a longer one.
    titleLabel = MakeLabel(bookGroup, "Label1", 232, 32);
    titleEdit = MakeEdit(bookGroup, "edtTitle", QStringLiteral("edtTitle"), 304, 32, 337, 31);
    authorLabel = MakeLabel(bookGroup, "Label2", 232, 80);
    authorEdit = MakeEdit(bookGroup, "edtAuthor", QStringLiteral("edtAuthor"), 304, 76, 201, 31);
    webLabel = MakeLabel(bookGroup, "Label3", 232, 120);
    webAddressEdit = MakeEdit(bookGroup, "Edit3", QStringLiteral("https://example.org/quirevale"),
                              304, 120, 201, 31);
    fontPathEdit =
        MakeEdit(bookGroup, "edtPathFont", QStringLiteral("edtPathFont"), 232, 168, 401, 31);
    saveFontPathButton = MakeButton(bookGroup, "btnSaveFontPath", 648, 168, 89, 25);
    loadFontPathButton = MakeButton(bookGroup, "btnLoadFontPath", 648, 192, 89, 33);
    stylesheetPathEdit =
        MakeEdit(bookGroup, "edtPathCSS", QStringLiteral("edtPathCSS"), 232, 224, 401, 31);
    coverPathEdit =
        MakeEdit(bookGroup, "edtPicPath", QStringLiteral("edtPicPath"), 232, 264, 401, 31);

    outputFolderLabel = MakeLabel(window, "lblOutputDir", 16, 592);
    // A language file's caption makes a label adjust its size; the fixed width holds against that,
    // so the line stays 865 pixels wide and ends at 16 + 865 = 881, level with the user panel's
    // right edge.
    outputFolderLabel->setFixedWidth(865);
}

// Keyboard focus moves through the window's controls as they are seen, top to bottom and left to
// right: the fields button left of the list, the list, the user panel and the language box above;
// the cover preview and the book's fields; then the column of commands on the right. The hidden
// update button comes last.
void MainForm::SetTabOrders() {
    // A control that can take the focus and is added to the form belongs in this list too, or its
    // place in the chain is left to the order of creation. Disabled and hidden controls may stand
    // here, as the focus skips them.
    const QList<QWidget*> order = {fieldsButton,
                                   bookList,
                                   donorCheck,
                                   userNameEdit,
                                   startCountEdit,
                                   languageBox,
                                   coverView,
                                   titleEdit,
                                   authorEdit,
                                   webAddressEdit,
                                   fontPathEdit,
                                   saveFontPathButton,
                                   loadFontPathButton,
                                   stylesheetPathEdit,
                                   coverPathEdit,
                                   outputFolderButton,
                                   addBooksButton,
                                   clearTmpButton,
                                   clearOutputButton,
                                   clearAfterBuildCheck,
                                   buildButton,
                                   updateButton};
    // Each call puts the second control right after the first, so the pairs must run from the
    // front: the list after the fields button, then the donor check box after the list. The 22
    // controls take 21 calls.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace qv
