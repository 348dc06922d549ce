// The main window's form: every control with its object name, parent, place, size and design
// text, and the order the keyboard focus takes through them. It only builds and exposes the
// controls; what they do is MainWindow's. Language files and stored settings name the controls
// by their object names, so those stay as they are.
#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qv {

class BookList;
class ImageView;
class Panel;

// Sets a box's text showing its beginning, as a box does before the user moves in it.
void SetBoxText(QLineEdit* box, const QString& text);

struct MainForm {
    // Makes window the form "frmMain" (caption, size, font, cream background) and creates its
    // controls on it.
    void SetUpForm(QWidget* window);

    QPushButton* fieldsButton = nullptr;        // "btnFields": the fields dialog
    BookList* bookList = nullptr;               // "ListView1"
    Panel* userPanel = nullptr;                 // "pnl1"
    QCheckBox* donorCheck = nullptr;            // "chkOne"
    QLineEdit* userNameEdit = nullptr;          // "edt1"
    QLineEdit* startCountEdit = nullptr;        // "edt2"
    QComboBox* languageBox = nullptr;           // "ComboBox1"
    QPushButton* updateButton = nullptr;        // "btnUpdate"
    QPushButton* outputFolderButton = nullptr;  // "btnOpenDirOutPut"
    QPushButton* addBooksButton = nullptr;      // "btnOpenEpub"
    QPushButton* clearTmpButton = nullptr;      // "btnClearTmp"
    QPushButton* clearOutputButton = nullptr;   // "btnClearOutput"
    QCheckBox* clearAfterBuildCheck = nullptr;  // "chkBuildClear"
    QPushButton* buildButton = nullptr;         // "btnCreateEpub"
    QGroupBox* bookGroup = nullptr;             // "GroupBox1"
    Panel* coverFrame = nullptr;                // "Panel1"
    ImageView* coverView = nullptr;             // "ImgView321"
    QLabel* titleLabel = nullptr;               // "Label1"
    QLineEdit* titleEdit = nullptr;             // "edtTitle"
    QLabel* authorLabel = nullptr;              // "Label2"
    QLineEdit* authorEdit = nullptr;            // "edtAuthor"
    QLabel* webLabel = nullptr;                 // "Label3"
    QLineEdit* webAddressEdit = nullptr;        // "Edit3"
    QLineEdit* fontPathEdit = nullptr;          // "edtPathFont"
    QPushButton* saveFontPathButton = nullptr;  // "btnSaveFontPath"
    QPushButton* loadFontPathButton = nullptr;  // "btnLoadFontPath"
    QLineEdit* stylesheetPathEdit = nullptr;    // "edtPathCSS"
    QLineEdit* coverPathEdit = nullptr;         // "edtPicPath"
    QLabel* outputFolderLabel = nullptr;        // "lblOutputDir"

  private:
    void CreateControls(QWidget* window);
    void CreateBookFields(QWidget* window);
    void SetTabOrders();
};

}  // namespace qv
