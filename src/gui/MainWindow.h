// The main window: the list of collected books, the open book's fields and cover preview, and
// the commands that open, edit and build books. Every book operation is a call into the core
// (book/uBookWorkflow.h); the window turns results and failures into what the user sees.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "book/BookInfo.h"
#include "book/BookWorkflow.h"
#include "platform/Progress.h"
#include "platform/ini/IniFile.h"
#include "platform/versionres/ExeVersion.h"
#include "settings/WindowSettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

namespace qv {

class BookList;
class ImageView;
class Panel;

// What the window asks of its surroundings; tests replace each part. Empty parts take the
// defaults named below.
struct WindowServices {
    // The folder of the program's files, ending with "/". Default: the running executable's.
    QString AppDir;
    // The executable whose version block gives the caption its version. Default: the running
    // executable.
    QString ExePath;
    // Shows a message: Critical for errors, Information for notices. Default: a message box
    // captioned with the application title and an OK button.
    std::function<void(QMessageBox::Icon icon, const QString& text)> Report;
    // Asks for books to add; returns their full paths, empty when cancelled. Default: the file
    // dialog with multi-selection, filter "*.epub", starting in the current folder.
    std::function<QStringList(QWidget* parent)> ChooseBooks;
    // Opens a folder in the desktop's file manager. Default: QDesktopServices::openUrl.
    std::function<void(const QUrl& folder)> OpenFolder;
};

// text as an error box shows it: with a full stop appended when its last character comes after
// the full stop in Unicode.
QString ErrorBoxText(const QString& text);

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // Builds the window and runs the start sequence; the window is then ready to show.
    explicit MainWindow(WindowServices services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Enables or disables the eight controls that edit or build the open book.
    void isEditable(bool Value);
    // Raises the start counter shown in edt2 by one. Throws when edt2 holds no integer.
    void Timer1Timer();
    // Colours the window, pnl1, ListView1 and GroupBox1's text from the colour settings,
    // stopping at the first colour text that cannot be read (the error is thrown).
    void initColor();

    // The working state.
    const QString& AppDir() const { return appDir_; }
    QString WorkDir() const { return QString::fromStdString(files_.WorkDir); }
    const QString& OutputDir() const { return outputDir_; }
    QString OpfPath() const { return QString::fromStdString(files_.OpfPath); }
    QString CssPath() const { return QString::fromStdString(files_.CssPath); }
    const QString& NoCoverImage() const { return noCoverImage_; }
    const BookInfo& Book() const { return book_; }
    // True once a book has been opened completely; the template is shown before that.
    bool IsBookOpen() const { return bookOpen_; }

  public slots:
    // Closes the window the normal way, at once or, when an operation is under way, as soon as
    // it has ended. Dialogs waiting for the user are dismissed first.
    void RequestClose();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void CreateControls();
    void CreateBookFields();
    void SetTabOrders();
    void ConnectHandlers();

    void FormCreate();
    void StartSettings(const QString& dir);
    void FillLanguageList(const QString& langDir);
    void ShowUserPanel(const UserPanel& panel);
    void SetListFontSize(int size);
    void SetPaths(const QString& dir);
    void ShowTemplate();
    void FormDestroy();
    void WriteLastEdit();
    void WriteSettingsBack();
    void RegisterDropTarget();

    void ShowBook();
    void ShowBookTexts();

    void btnOpenEpubClick();
    void ListView1Click();
    void DropFileTarget1Drop(const QStringList& names);
    void EditorChange();
    void ReplaceCover(const QString& imagePath);
    void ReplaceStylesheet(const QString& cssPath);
    void btnCreateEpubClick();
    void PackBook();
    void btnClearTmpClick();
    void btnClearOutputClick();
    void ClearFolder(const QString& folder);
    void btnOpenDirOutPutClick();
    void btnUpdateClick();
    void ComboBox1Change();
    void ApplyLanguageFile(const QString& path);
    void btnSaveFontPathClick();
    void btnLoadFontPathClick();
    // The open settings file; throws when the start could not open it.
    IniFile& Settings();

    // Runs handler at the edge of an event: an error it throws is shown and ends it. Does
    // nothing while another operation is under way. Returns true when handler ran to its end.
    bool Handle(const std::function<void()>& handler);
    // Runs work behind the progress dialog (see RunWithProgress).
    void RunBusy(const QString& label, const std::function<void(const ProgressFn&)>& work);
    void Report(QMessageBox::Icon icon, const QString& text);
    BookEdits TypedEdits() const;
    std::string TmpDir() const;

    WindowServices services_;

    // Working state.
    QString appDir_;
    QString outputDir_;
    QString noCoverImage_;
    BookFiles files_;  // WorkDir, OpfPath, CssPath
    BookInfo book_;
    bool bookOpen_ = false;
    QTreeWidgetItem* openEntry_ = nullptr;  // the entry the open book came from

    // Settings.
    std::unique_ptr<IniFile> iniFile_;  // config.ini, open from start to exit
    WindowSettings settings_;
    bool settingsRead_ = false;  // the start has read every setting, so the exit writes them
    ExeVersionData versionData_;

    bool busy_ = false;
    bool closePending_ = false;
    bool exitDone_ = false;
    bool dropsRegistered_ = false;

    // Controls, named as their object names.
    BookList* ListView1 = nullptr;
    Panel* pnl1 = nullptr;
    QCheckBox* chkOne = nullptr;
    QLineEdit* edt1 = nullptr;
    QLineEdit* edt2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnOpenDirOutPut = nullptr;
    QPushButton* btnOpenEpub = nullptr;
    QPushButton* btnClearTmp = nullptr;
    QPushButton* btnClearOutput = nullptr;
    QCheckBox* chkBuildClear = nullptr;
    QPushButton* btnCreateEpub = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    Panel* Panel1 = nullptr;
    ImageView* ImgView321 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edtTitle = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtAuthor = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* edtPathFont = nullptr;
    QPushButton* btnSaveFontPath = nullptr;
    QPushButton* btnLoadFontPath = nullptr;
    QLineEdit* edtPathCSS = nullptr;
    QLineEdit* edtPicPath = nullptr;
};

}  // namespace qv
