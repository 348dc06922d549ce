// The main window: the list of collected books, the open book's fields and cover preview, and
// the commands that open, edit and build books. The open book is a BookSession
// (book/BookSession.h), as on the command line; the window turns its values and failures into
// what the user sees.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "book/BookInfo.h"
#include "book/BookSession.h"
#include "gui/MainForm.h"
#include "gui/ProgramFolders.h"
#include "platform/Progress.h"
#include "platform/fs/FolderLock.h"
#include "settings/SettingsSession.h"

class QMimeData;
class QTreeWidgetItem;

namespace qv {

class FieldsDialog;

// What the window asks of its surroundings; tests replace each part. Empty parts take the
// defaults named below.
struct WindowServices {
    // The folder of the program's executable, ending with "/"; the program's files and folders
    // are found from it (see FindProgramFolders). Default: the running executable's.
    QString AppDir;
    // The executable whose version block gives the caption its version. Default: the running
    // executable.
    QString ExePath;
    // Shows a message: Critical for errors, Information for notices. Default: a message box
    // captioned with the application title and an OK button.
    std::function<void(QMessageBox::Icon icon, const QString& text)> Report;
    // Asks for books to add; returns their full paths, empty when cancelled. Default: the file
    // dialog "Add books" with multi-selection, filters for EPUB books and all files, starting in
    // the folder books were last chosen from (the current folder at first).
    std::function<QStringList(QWidget* parent)> ChooseBooks;
    // Asks for a cover picture; returns its full path, empty when cancelled. Default: the file
    // dialog "Choose a cover picture" with filters for pictures and all files, starting in the
    // folder a cover was last chosen from.
    std::function<QString(QWidget* parent)> ChooseCover;
    // Opens a folder in the desktop's file manager. Default: QDesktopServices::openUrl.
    std::function<void(const QUrl& folder)> OpenFolder;
    // Asks a question offering buttons and returns the one chosen (Cancel when the question is
    // dismissed). QMessageBox::Save stands for building the books the question names. Default: a
    // question box captioned with the application title.
    std::function<QMessageBox::StandardButton(const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        Ask;
};

// text as an error box shows it: with a full stop appended when its last character comes after
// the full stop in Unicode.
QString ErrorBoxText(const QString& text);

// The window shows its form's controls (MainForm) and wires them to its commands.
class MainWindow : public QWidget, private MainForm {
    Q_OBJECT
  public:
    // Builds the window and runs the start sequence; the window is then ready to show.
    explicit MainWindow(WindowServices services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Enables or disables the nine controls that edit or build the open book.
    void SetEditable(bool editable);
    // Raises the start counter shown in its box by one. Throws when the box holds no integer.
    // A box left so is counted at exit on the stored counter as it is then (see
    // SettingsSession::WriteBack).
    void CountStart();
    // Colours the window, the user panel, the book list and the book group's text from the
    // colour settings, stopping at the first colour text that cannot be read (the error is
    // thrown).
    void ApplyColors();

    // Adds the books named on the program's command line to the list. Names of files that are
    // not EPUB books are shown in one error message.
    void AddBookFiles(const QStringList& paths);

    // The working state.
    // The folder of the program's files (default.opf, default.css, images/, lang/).
    const QString& AppDir() const { return folders_.Files; }
    const QString& SettingsPath() const { return folders_.Settings; }
    const QString& TmpDir() const { return folders_.Tmp; }
    QString WorkDir() const { return QString::fromStdString(session_.Files().WorkDir); }
    const QString& OutputDir() const { return folders_.Output; }
    QString OpfPath() const { return QString::fromStdString(session_.Files().OpfPath); }
    QString CssPath() const { return QString::fromStdString(session_.Files().CssPath); }
    const QString& NoCoverImage() const { return noCoverImage_; }
    const BookInfo& Book() const { return session_.Book(); }
    // True once a book has been opened completely; the template is shown before that.
    bool IsBookOpen() const { return session_.IsOpen(); }
    // Whether the book of entry (the open one or one opened before) holds edits not yet built.
    bool HasUnbuiltEdits(const QTreeWidgetItem* entry) const;

  public slots:
    // Closes the window the normal way, at once or, when an operation is under way, as soon as
    // it has ended. Dialogs waiting for the user are dismissed first, and nothing is asked: edits
    // not yet built stay in their work folders.
    void RequestClose();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void ConnectHandlers();

    void Start();
    void StartSettings();
    void FillLanguageList();
    void ShowUserPanel(const UserPanel& panel);
    void SetListFontSize(int size);
    void SetPaths();
    void ShowTemplate();
    void Finish();
    void WriteLastEdit();
    void WriteSettingsBack();
    void RegisterDropTarget();

    void ShowBook();
    void ShowBookTexts();

    void AddBooks();
    void OpenSelectedBook();
    void OpenEntry(QTreeWidgetItem* entry);
    void SetAsideOpenBook();
    void ShowNoBook();
    void RemoveEntry(QTreeWidgetItem* entry);
    void DropFiles(const QStringList& names);
    void ShowStatus(const QString& text);
    // Counts the open book's fonts for the bottom label (none while no book is open).
    void ShowBookFonts();
    // What the bottom label shows outside a drag: what it last told, and the open book's fonts.
    QString StatusText() const;
    void ShowDragHint(const QMimeData* dragged);
    void EndDragHint();
    void SaveEdits();
    void ApplyTypedEdits();
    void ShowRefusedBoxAsBook();
    void OpenFieldsDialog();
    void ApplyFieldsDialog();
    void ReplaceCover(const QString& imagePath);
    void ChooseCover();
    void PasteCover();
    void ReplaceStylesheet(const QString& cssPath);
    // Puts the font file into the open book, cut to its pages' characters; returns what the
    // bottom label says of it.
    QString EmbedFont(const QString& fontPath);
    void BuildBook();
    void PackBook();
    void ClearTmp();
    bool ConfirmClearTmp();
    void RemoveWorkFolders();
    void ClearOutput();
    QStringList UnbuiltBookNames() const;
    bool BuildUnbuiltBooks();
    bool ConfirmLeavingEdits(const QString& question);
    void ClearFolder(const QString& folder, void (*empty)(const std::string& folder));
    void OpenOutputFolder();
    void CheckForUpdates();
    void ChangeLanguage();
    void ShowLanguageTexts();
    std::vector<LangComponent> LanguageControls();
    void SaveFontPath();
    void LoadFontPath();

    // Runs handler at the edge of an event: an error it throws is shown and ends it. Does
    // nothing while another operation is under way. Returns true when handler ran to its end.
    bool Handle(const std::function<void()>& handler);
    // Runs work behind the progress dialog (see RunWithProgress).
    void RunBusy(const QString& label, const std::function<void(const ProgressFn&)>& work);
    // Marks the list's entries whose books hold edits not yet built, and unmarks the others.
    void MarkUnbuiltEntries();
    void Report(QMessageBox::Icon icon, const QString& text);
    QMessageBox::StandardButton Ask(const QString& text, QMessageBox::StandardButtons buttons);
    BookEdits TypedEdits() const;
    // A message in the window's language.
    QString Text(Msg id) const;

    WindowServices services_;
    // Every field of the open book; a child of the window, made with it, so that the window's
    // language reaches it too.
    FieldsDialog* fieldsDialog_ = nullptr;

    // Working state.
    ProgramFolders folders_;
    QString noCoverImage_;
    // The open book, or before one is opened the template beside the program, shown only.
    BookSession session_;
    // The lock of the open book's work folder, held while the book is open, so that another
    // window started from the same program folder neither replaces nor removes it.
    FolderLock workLock_;
    QTreeWidgetItem* openEntry_ = nullptr;  // the entry the open book came from
    // Books opened before the open one that hold edits not yet built, by their entries: each keeps
    // its work folder, locked, and is taken up again as it is when its entry is opened again.
    struct SetAsideBook {
        BookSession Session;
        FolderLock Lock;
    };
    std::map<const QTreeWidgetItem*, std::unique_ptr<SetAsideBook>> setAside_;

    // Settings.
    SettingsSession settings_;  // config.ini, open from start to exit

    bool busy_ = false;
    bool closePending_ = false;
    bool closeWithoutAsking_ = false;
    bool exitDone_ = false;
    bool dropsRegistered_ = false;
    QString statusShown_;  // what the bottom label last told; "" while it names the output folder
    QString bookFonts_;  // the open book's fonts as the bottom label counts them; "" for none open
};

}  // namespace qv
