#include "gui/MainWindow.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QValidator>
#include <filesystem>
#include <limits>
#include <optional>

#include "gui/AppTitle.h"
#include "gui/BookList.h"
#include "gui/FieldsDialog.h"
#include "gui/ImageView.h"
#include "gui/Look.h"
#include "gui/Panel.h"
#include "gui/ProgressRunner.h"
#include "image/CoverJpeg.h"
#include "platform/Errors.h"
#include "platform/fs/FileTypes.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Folders.h"

namespace qv {

namespace {

// Takes a drag of files as a copy (or a link when the source offers only that). Returns false
// for drags that carry no file names.
bool AcceptFileDrag(QDropEvent* event) {
    if (!event->mimeData()->hasUrls())
        return false;
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (event->possibleActions() & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    event->accept();
    return true;
}

QStringList DroppedFiles(const QMimeData* data) {
    QStringList names;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            names << url.toLocalFile();
    }
    return names;
}

// Names the box's buttons in the window's language; QMessageBox::Save stands for building.
void NameButtons(QMessageBox& box, const std::function<QString(Msg)>& text) {
    const std::pair<QMessageBox::StandardButton, Msg> names[] = {
        {QMessageBox::Save, Msg::ButtonBuild},    {QMessageBox::Discard, Msg::ButtonDiscard},
        {QMessageBox::Cancel, Msg::ButtonCancel}, {QMessageBox::Yes, Msg::ButtonYes},
        {QMessageBox::No, Msg::ButtonNo},         {QMessageBox::Ok, Msg::ButtonOk},
    };
    for (const auto& [button, name] : names) {
        if (QAbstractButton* shown = box.button(button))
            shown->setText(text(name));
    }
}

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                    const std::function<QString(Msg)>& texts) {
    QMessageBox box(icon, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok, parent);
    NameButtons(box, texts);
    box.exec();
}

QMessageBox::StandardButton AskByMessageBox(QWidget* parent, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            const std::function<QString(Msg)>& texts) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kAppTitle), text, buttons, parent);
    NameButtons(box, texts);
    box.setDefaultButton(buttons & QMessageBox::Cancel ? QMessageBox::Cancel : QMessageBox::No);
    box.setEscapeButton(buttons & QMessageBox::Cancel ? QMessageBox::Cancel : QMessageBox::No);
    const int chosen = box.exec();
    return chosen == QMessageBox::NoButton ? QMessageBox::Cancel
                                           : static_cast<QMessageBox::StandardButton>(chosen);
}

// The start counter takes digits only, up to the largest count the settings file holds.
class CounterValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        if (input.isEmpty())
            return Intermediate;
        bool number = false;
        const qlonglong value = input.toLongLong(&number);
        return number && value <= std::numeric_limits<int>::max() ? Acceptable : Invalid;
    }
};

// The file dialog for adding books, starting in the folder books were last added from.
QStringList ChooseBooksByDialog(QWidget* parent, const std::function<QString(Msg)>& text) {
    static QString lastFolder = QStringLiteral(".");
    const QStringList chosen = QFileDialog::getOpenFileNames(
        parent, text(Msg::AddBooksTitle), lastFolder,
        text(Msg::EpubBooksFilter) + QStringLiteral(";;") + text(Msg::AllFilesFilter));
    if (!chosen.isEmpty())
        lastFolder = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

// The file dialog for a cover picture, starting in the folder a cover was last chosen from.
QString ChooseCoverByDialog(QWidget* parent, const std::function<QString(Msg)>& text) {
    static QString lastFolder = QStringLiteral(".");
    const QString chosen = QFileDialog::getOpenFileName(
        parent, text(Msg::ChooseCoverTitle), lastFolder,
        text(Msg::PicturesFilter) + QStringLiteral(";;") + text(Msg::AllFilesFilter));
    if (!chosen.isEmpty())
        lastFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

// The picture the clipboard holds, as file bytes: those of a JPEG, PNG, GIF or WebP picture
// offered as such, so that only the cover pictures' own decoding reads them; else a picture the
// clipboard holds decoded (a copy within a program), as PNG. Empty when it holds none.
std::string ClipboardPicture(const QMimeData* data) {
    if (!data)
        return {};
    for (const char* format : {"image/png", "image/jpeg", "image/gif", "image/webp"}) {
        if (data->hasFormat(QString::fromLatin1(format))) {
            const QByteArray bytes = data->data(QString::fromLatin1(format));
            if (!bytes.isEmpty())
                return bytes.toStdString();
        }
    }
    // A picture offered as file bytes of another kind (BMP, TIFF, ...) would be decoded by another
    // image plugin: it is not taken. A picture copied as an image object (as a program copies its
    // own pictures) is taken as it is.
    for (const QString& format : data->formats()) {
        if (format.startsWith(QStringLiteral("image/")))
            return {};
    }
    if (!data->hasImage())
        return {};
    const QImage image = qvariant_cast<QImage>(data->imageData());
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return png.toStdString();
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QString ErrorBoxText(const QString& text) {
    return QString::fromStdString(MessageAsShown(text.toStdString()));
}

MainWindow::MainWindow(WindowServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    const auto texts = [this](Msg id) { return Text(id); };
    if (!services_.Report)
        services_.Report = [this, texts](QMessageBox::Icon icon, const QString& text) {
            ShowMessageBox(this, icon, text, texts);
        };
    if (!services_.ChooseBooks)
        services_.ChooseBooks = [texts](QWidget* dialogParent) {
            return ChooseBooksByDialog(dialogParent, texts);
        };
    if (!services_.ChooseCover)
        services_.ChooseCover = [texts](QWidget* dialogParent) {
            return ChooseCoverByDialog(dialogParent, texts);
        };
    if (!services_.OpenFolder)
        services_.OpenFolder = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
    if (!services_.Ask)
        services_.Ask = [this, texts](const QString& text, QMessageBox::StandardButtons buttons) {
            return AskByMessageBox(this, text, buttons, texts);
        };

    SetUpForm(this);
    fieldsDialog_ = new FieldsDialog(this);
    ConnectHandlers();
    Start();
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------------------------------------
// Wiring

void MainWindow::ConnectHandlers() {
    const auto wire = [this](QPushButton* button, void (MainWindow::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { Handle([this, handler] { (this->*handler)(); }); });
    };
    wire(addBooksButton, &MainWindow::AddBooks);
    wire(buildButton, &MainWindow::BuildBook);
    wire(clearTmpButton, &MainWindow::ClearTmp);
    wire(clearOutputButton, &MainWindow::ClearOutput);
    wire(outputFolderButton, &MainWindow::OpenOutputFolder);
    wire(updateButton, &MainWindow::CheckForUpdates);
    wire(saveFontPathButton, &MainWindow::SaveFontPath);
    wire(loadFontPathButton, &MainWindow::LoadFontPath);
    wire(fieldsButton, &MainWindow::OpenFieldsDialog);
    connect(fieldsDialog_->OkButton(), &QPushButton::clicked, this,
            [this] { Handle([this] { ApplyFieldsDialog(); }); });
    // Every change of the box's text, typed or picked from the list.
    connect(languageBox, &QComboBox::editTextChanged, this,
            [this] { Handle([this] { ChangeLanguage(); }); });
    connect(bookList, &BookList::mouseClicked, this,
            [this] { Handle([this] { OpenSelectedBook(); }); });
    connect(bookList, &BookList::keyboardChosen, this,
            [this] { Handle([this] { OpenSelectedBook(); }); });
    connect(coverView, &ImageView::chooseRequested, this,
            [this] { Handle([this] { ChooseCover(); }); });
    connect(coverView, &ImageView::pasteRequested, this,
            [this] { Handle([this] { PasteCover(); }); });
    connect(bookList, &BookList::removeRequested, this,
            [this](QTreeWidgetItem* entry) { Handle([this, entry] { RemoveEntry(entry); }); });
    for (QLineEdit* box : {titleEdit, authorEdit, fontPathEdit}) {
        box->installEventFilter(this);
        connect(box, &QLineEdit::returnPressed, this, [this] { Handle([this] { SaveEdits(); }); });
    }
    startCountEdit->setValidator(new CounterValidator(startCountEdit));

    // Keys for the commands used most; each acts as its button does, and not while it is
    // disabled.
    const auto key = [this](QKeySequence keys, QPushButton* button) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [button] {
            if (button->isEnabled())
                button->click();
        });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_O), addBooksButton);
    key(QKeySequence(Qt::CTRL | Qt::Key_B), buildButton);
    key(QKeySequence(Qt::CTRL | Qt::Key_I), fieldsButton);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, [this] {
        if (!busy_)
            close();
    });
}

// ---------------------------------------------------------------------------------------------
// Start and exit

// The start sequence. The settings part stops at its first failing step, which is shown. The
// book part runs all the same, and whatever fails in it, the window is left safe: the folder
// paths set, the edit boxes showing Book, the editing controls disabled, and drops accepted.
void MainWindow::Start() {
    folders_ = FindProgramFolders(services_.AppDir.isEmpty()
                                      ? QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                      : services_.AppDir);
    setWindowIcon(QIcon(folders_.Files + QStringLiteral("images/quirevale.svg")));
    settings_ = SettingsSession(folders_.Settings.toStdString(),
                                (folders_.Files + QStringLiteral("lang/")).toStdString());
    Handle([this] { StartSettings(); });
    SetPaths();
    if (!Handle([this] { ShowTemplate(); }))
        ShowBookTexts();
    SetEditable(false);
    RegisterDropTarget();
}

// The settings file, the interface language, the user panel and the other setting values, the
// version caption, the list's font size, the start counter and the colours, in that order.
void MainWindow::StartSettings() {
    settings_.Open();
    FillLanguageList();
    settings_.ApplyStartLanguage(LanguageControls());
    ShowLanguageTexts();
    ShowUserPanel(settings_.ReadUserPanel());
    settings_.ReadOtherSettings();

    const QString exePath =
        services_.ExePath.isEmpty() ? QCoreApplication::applicationFilePath() : services_.ExePath;
    setWindowTitle(Q(settings_.Caption(exePath.toStdString())));
    SetListFontSize(settings_.ListFontSize());
    CountStart();
    ApplyColors();
}

// The languages join the box's list by the names they call themselves, each holding its file's
// name; the box keeps its text "Language", and filling it applies no language.
void MainWindow::FillLanguageList() {
    const QSignalBlocker quiet(languageBox);
    const QString text = languageBox->currentText();
    for (const LanguageInfo& language : settings_.Languages())
        languageBox->addItem(Q(language.Name), Q(language.File));
    languageBox->setEditText(text);
    languageBox->lineEdit()->setCursorPosition(0);
}

void MainWindow::ShowUserPanel(const UserPanel& panel) {
    SetBoxText(userNameEdit, Q(panel.UserName));
    SetBoxText(startCountEdit, QString::number(panel.RunCount));
    donorCheck->setChecked(panel.Flag);
}

// A size of zero or less is left out: a font has no such size.
void MainWindow::SetListFontSize(int size) {
    if (size <= 0)
        return;
    QFont font = bookList->font();
    font.setPointSize(size);
    bookList->setFont(font);
}

void MainWindow::CountStart() {
    SetBoxText(startCountEdit, Q(settings_.CountStart(startCountEdit->text().toStdString())));
}

void MainWindow::ApplyColors() {
    SetBackgroundColor(this, QPalette::Window, settings_.BackgroundColor());
    SetBackgroundColor(userPanel, QPalette::Window, settings_.PanelColor());
    SetBackgroundColor(bookList, QPalette::Base, settings_.ListViewColor());
    SetFontColor(bookGroup, settings_.GroupBoxFontColor());
}

// The picture shown for a book without a cover, and the output folder shown at the bottom of the
// window.
void MainWindow::SetPaths() {
    noCoverImage_ = folders_.Files + QStringLiteral("images/noCover.jpg");
    outputFolderLabel->setText(QDir::toNativeSeparators(folders_.Output));
    outputFolderLabel->setToolTip(outputFolderLabel->text());
}

// Shows the template book beside the executable, which is never written. Its paths are taken
// first; Book changes only once both documents are read.
void MainWindow::ShowTemplate() {
    const QString& dir = folders_.Files;
    BookFiles files;
    files.OpfPath = (dir + QStringLiteral("default.opf")).toStdString();
    files.CssPath = (dir + QStringLiteral("default.css")).toStdString();
    session_.ShowUnopened(files);
    ShowBook();
}

// Files dropped anywhere on the window reach DropFiles from now on, also over the edit
// boxes, which would otherwise take a file's name as text.
void MainWindow::RegisterDropTarget() {
    setAcceptDrops(true);
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
    dropsRegistered_ = true;
}

// The exit sequence, after the last edit was written: the work folders of the open book and of the
// books set aside are given up, then the settings are written; the settings file is closed after
// them.
void MainWindow::Finish() {
    workLock_.Release();
    setAside_.clear();
    Handle([this] { WriteSettingsBack(); });
    settings_.Close();
}

// A change typed into an edit box and not yet written when the window closes is written now.
void MainWindow::WriteLastEdit() {
    if (session_.IsOpen())
        ApplyTypedEdits();
}

// Writes the user panel and the settings into config.ini, key by key; a failure ends the
// writing, and the keys already written stay. Settings the start did not read are not written,
// so that design texts never replace stored values.
void MainWindow::WriteSettingsBack() {
    settings_.WriteBack({userNameEdit->text().toStdString(), startCountEdit->text().toStdString(),
                         donorCheck->isChecked()});
}

void MainWindow::RequestClose() {
    closeWithoutAsking_ = true;
    if (busy_) {
        closePending_ = true;
        return;
    }
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (busy_) {
        closePending_ = true;
        event->ignore();
        return;
    }
    if (!exitDone_) {
        Handle([this] { WriteLastEdit(); });
        if (!closeWithoutAsking_ && !ConfirmLeavingEdits(Text(Msg::CloseWithUnbuiltEdits))) {
            event->ignore();
            return;
        }
        exitDone_ = true;
        Finish();
    }
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Showing the book

void MainWindow::SetEditable(bool editable) {
    for (QWidget* control :
         {static_cast<QWidget*>(coverPathEdit), static_cast<QWidget*>(authorEdit),
          static_cast<QWidget*>(titleEdit), static_cast<QWidget*>(fontPathEdit),
          static_cast<QWidget*>(buildButton), static_cast<QWidget*>(saveFontPathButton),
          static_cast<QWidget*>(loadFontPathButton), static_cast<QWidget*>(stylesheetPathEdit),
          static_cast<QWidget*>(fieldsButton)})
        control->setEnabled(editable);
    coverView->SetCoverCommandsEnabled(editable);
}

// Copies Book into the edit boxes and reads the cover preview anew (noCover.jpg when the book
// has no cover). The book's picture is read off the window's thread, and only when it is a
// regular file of the book of bounded size; otherwise the preview stays blank. When the picture
// cannot be read the preview is left blank and the error goes to the caller; the boxes already
// show Book.
void MainWindow::ShowBook() {
    ShowBookTexts();
    const std::string cover = session_.Book().GetCoverPath();
    if (cover.empty()) {
        coverView->LoadFromFile(noCoverImage_);
        return;
    }
    coverView->LoadInBackground(
        [files = session_.Files(), cover] { return ReadCoverPicture(files, cover); }, Q(cover));
}

void MainWindow::ShowBookTexts() {
    const BookInfo& book = session_.Book();
    SetBoxText(titleEdit, Q(book.GetTitle()));
    SetBoxText(authorEdit, Q(book.GetAuthor()));
    SetBoxText(coverPathEdit, Q(book.GetCoverPath()));
    SetBoxText(fontPathEdit, Q(book.GetFontPath()));
    SetBoxText(stylesheetPathEdit, Q(book.GetCssPath()));
}

// ---------------------------------------------------------------------------------------------
// Collecting and opening books

void MainWindow::AddBooks() {
    for (const QString& path : services_.ChooseBooks(this))
        bookList->AddFile(path);
}

void MainWindow::AddBookFiles(const QStringList& paths) {
    QStringList refused;
    for (const QString& path : paths) {
        if (IsEpubFile(path.toStdString()) && QFileInfo(path).isFile())
            bookList->AddFile(QFileInfo(path).absoluteFilePath());
        else
            refused << QDir::toNativeSeparators(path);
    }
    if (!refused.isEmpty())
        Report(QMessageBox::Critical,
               ErrorBoxText(Text(Msg::NotAnEpubBook).arg(refused.join(QStringLiteral(", ")))));
}

namespace {

// A failure of opening a book as the user reads it: a message that does not name the book file
// ("Incomplete Zip File") is preceded by that file's path, so it says which book it is about.
std::string NamingTheBook(const std::string& bookPath, const std::string& message) {
    if (message.find(bookPath) != std::string::npos)
        return message;
    return "\"" + bookPath + "\": " + message;
}

}  // namespace

// The highlighted entry is the open book's: choosing another entry (a click, the arrow keys,
// Enter) opens its book, choosing the open one again keeps it as it is, and a click on empty list
// space or an opening that fails leaves the highlight on the book still open.
void MainWindow::OpenSelectedBook() {
    QTreeWidgetItem* entry = bookList->SelectedEntry();
    if (!entry || entry == openEntry_) {
        bookList->Highlight(openEntry_);
        return;
    }
    try {
        OpenEntry(entry);
    } catch (...) {
        bookList->Highlight(openEntry_);
        throw;
    }
    bookList->Highlight(openEntry_);
}

// Opens the book of entry. What is typed into the boxes is written into the open book first. A
// book set aside with edits not yet built is taken up again from its work folder; any other is
// opened afresh from its archive, all or nothing: when any step fails, the book shown before
// stays shown, with the same paths and enabled state.
void MainWindow::OpenEntry(QTreeWidgetItem* entry) {
    if (session_.IsOpen())
        ApplyTypedEdits();
    if (const auto found = setAside_.find(entry); found != setAside_.end()) {
        std::unique_ptr<SetAsideBook> book = std::move(found->second);
        setAside_.erase(found);
        SetAsideOpenBook();
        session_ = std::move(book->Session);
        workLock_ = std::move(book->Lock);
        openEntry_ = entry;
        SetEditable(true);
        ShowBook();
        ShowBookFonts();
        return;
    }
    const QString caption = entry->text(0);
    const std::string archivePath = (entry->text(1) + caption).toStdString();
    const std::string workDir = WorkDirForCaption(TmpDir().toStdString(), caption.toStdString());
    // Opened into a session of its own off the window's thread; the window's session takes it
    // only once the opening succeeded.
    BookSession opened;
    FolderLock openedLock;
    try {
        RunBusy(caption, [&](const ProgressFn& progress) {
            opened.Open(archivePath, workDir, progress, kDefaultMaxUnpackedSize, &openedLock);
        });
    } catch (const std::exception& e) {
        throw Error(NamingTheBook(archivePath, e.what()));
    }
    SetAsideOpenBook();
    session_ = std::move(opened);
    workLock_ = std::move(openedLock);
    openEntry_ = entry;
    SetEditable(true);
    ShowBook();
    ShowBookFonts();
    // Entries left out of the archive on purpose: the book opens, and the user learns which.
    if (!session_.Warning().empty())
        services_.Report(QMessageBox::Warning, ErrorBoxText(Q(session_.Warning())));
}

// The open book leaves the window's session: with edits not yet built it is set aside, its work
// folder kept and locked and its entry marked; otherwise its work folder is given up.
void MainWindow::SetAsideOpenBook() {
    if (session_.IsOpen() && session_.HasUnbuiltEdits() && bookList->Holds(openEntry_)) {
        auto book = std::make_unique<SetAsideBook>();
        book->Session = std::move(session_);
        book->Lock = std::move(workLock_);
        setAside_[openEntry_] = std::move(book);
    } else {
        workLock_.Release();
    }
    session_ = BookSession();
    openEntry_ = nullptr;
}

// Removes entry from the list. Its book's edits not yet built are asked about first; the open
// book's entry going leaves the window without a book.
void MainWindow::RemoveEntry(QTreeWidgetItem* entry) {
    if (!bookList->Holds(entry))
        return;
    if (entry == openEntry_)
        ApplyTypedEdits();
    if (HasUnbuiltEdits(entry)) {
        switch (Ask(Text(Msg::RemoveWithUnbuiltEdits).arg(entry->text(0)),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
            case QMessageBox::Save:
                if (entry == openEntry_) {
                    PackBook();
                } else {
                    const std::string outputDir = OutputDir().toStdString();
                    const QString name = entry->text(0);
                    RunBusy(name, [&](const ProgressFn& progress) {
                        setAside_.at(entry)->Session.Build(outputDir, name.toStdString(), progress);
                    });
                }
                break;
            case QMessageBox::Discard:
                break;
            default:
                return;
        }
    }
    setAside_.erase(entry);
    if (entry == openEntry_)
        ShowNoBook();
    delete entry;
}

// The window without a book: the template's values, editing disabled, no entry highlighted.
void MainWindow::ShowNoBook() {
    workLock_.Release();
    session_ = BookSession();
    openEntry_ = nullptr;
    bookList->Highlight(nullptr);
    SetEditable(false);
    ShowBookFonts();
    if (!Handle([this] { ShowTemplate(); }))
        ShowBookTexts();
}

bool MainWindow::HasUnbuiltEdits(const QTreeWidgetItem* entry) const {
    if (entry && entry == openEntry_)
        return session_.IsOpen() && session_.HasUnbuiltEdits();
    return setAside_.count(entry) > 0;
}

namespace {

// What a dropped file is to the window.
enum class DropKind { Book, Picture, Stylesheet, Font, Unusable };

DropKind KindOfDrop(const QString& name) {
    const std::string path = name.toStdString();
    if (IsEpubFile(path))
        return DropKind::Book;
    if (IsCoverPictureFile(path))
        return DropKind::Picture;
    if (IsCssFile(path))
        return DropKind::Stylesheet;
    if (IsFontFile(path))
        return DropKind::Font;
    return DropKind::Unusable;
}

QString FileName(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

// Every dropped book joins the list; the first JPEG, PNG, GIF or WebP picture becomes the open
// book's cover, the first stylesheet replaces the open book's and the first font goes into the
// open book. What was taken is said in the bottom label; files the window cannot use are named
// in a message that says why.
void MainWindow::DropFiles(const QStringList& names) {
    QStringList books, unusable;
    QString picture, stylesheet, font;
    for (const QString& name : names) {
        switch (KindOfDrop(name)) {
            case DropKind::Font:
                if (font.isEmpty())
                    font = name;
                else
                    unusable << name;
                break;
            case DropKind::Book:
                books << name;
                break;
            case DropKind::Picture:
                if (picture.isEmpty())
                    picture = name;
                else
                    unusable << name;
                break;
            case DropKind::Stylesheet:
                if (stylesheet.isEmpty())
                    stylesheet = name;
                else
                    unusable << name;
                break;
            case DropKind::Unusable:
                unusable << name;
                break;
        }
    }
    QStringList taken;
    int added = 0;
    for (const QString& book : books)
        added += bookList->AddFile(book) ? 1 : 0;
    if (!books.isEmpty())
        taken << (added == 1 ? Text(Msg::OneBookAdded) : Text(Msg::BooksAdded).arg(added));
    if (!unusable.isEmpty()) {
        QStringList shown;
        for (const QString& name : unusable)
            shown << QDir::toNativeSeparators(name);
        Report(QMessageBox::Warning, Text(Msg::DropNotUsed).arg(shown.join(QStringLiteral(", "))));
    }
    if (!picture.isEmpty() || !stylesheet.isEmpty() || !font.isEmpty()) {
        ShowStatus(taken.join(QStringLiteral("; ")));
        session_.RequireOpen();
    }
    if (!picture.isEmpty()) {
        ReplaceCover(picture);
        ShowBook();
        taken << Text(Msg::CoverTakenFrom).arg(FileName(picture));
    }
    if (!stylesheet.isEmpty()) {
        ReplaceStylesheet(stylesheet);
        taken << Text(Msg::StylesheetTakenFrom).arg(FileName(stylesheet));
    }
    if (!font.isEmpty()) {
        ShowStatus(taken.join(QStringLiteral("; ")));
        taken << EmbedFont(font);
    }
    if (!taken.isEmpty())
        ShowStatus(taken.join(QStringLiteral("; ")));
}

// The bottom label tells what the last command did; its tooltip keeps naming the output folder.
void MainWindow::ShowStatus(const QString& text) {
    if (text.isEmpty())
        return;
    statusShown_ = text;
    outputFolderLabel->setText(StatusText());
    outputFolderLabel->setToolTip(QDir::toNativeSeparators(OutputDir()));
}

QString MainWindow::StatusText() const {
    const QString told =
        statusShown_.isEmpty() ? QDir::toNativeSeparators(OutputDir()) : statusShown_;
    return bookFonts_.isEmpty() ? told : told + QStringLiteral("; ") + bookFonts_;
}

namespace {

QString SizeText(std::uint64_t bytes) {
    return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

}  // namespace

void MainWindow::ShowBookFonts() {
    bookFonts_.clear();
    if (session_.IsOpen()) {
        std::vector<BookFont> fonts;
        try {
            fonts = session_.Fonts();
        } catch (const Error&) {
            // A book whose font list cannot be read opens all the same; the label counts none.
        }
        std::uint64_t total = 0;
        for (const BookFont& font : fonts)
            total += font.Size;
        bookFonts_ = fonts.empty() ? Text(Msg::NoFontsInBook)
                     : fonts.size() == 1
                         ? Text(Msg::OneFontInBook).arg(SizeText(total))
                         : Text(Msg::FontsInBook).arg(fonts.size()).arg(SizeText(total));
    }
    outputFolderLabel->setText(StatusText());
}

// While files are dragged over the window the bottom label says what a drop would do.
void MainWindow::ShowDragHint(const QMimeData* dragged) {
    int books = 0;
    QString cover, stylesheet, font;
    QStringList unusable;
    for (const QString& name : DroppedFiles(dragged)) {
        switch (KindOfDrop(name)) {
            case DropKind::Font:
                if (font.isEmpty())
                    font = FileName(name);
                break;
            case DropKind::Book:
                ++books;
                break;
            case DropKind::Picture:
                if (cover.isEmpty())
                    cover = FileName(name);
                break;
            case DropKind::Stylesheet:
                if (stylesheet.isEmpty())
                    stylesheet = FileName(name);
                break;
            case DropKind::Unusable:
                unusable << FileName(name);
                break;
        }
    }
    QStringList hint;
    if (books > 0)
        hint << (books == 1 ? Text(Msg::DropHintOneBook) : Text(Msg::DropHintBooks).arg(books));
    if (!cover.isEmpty())
        hint << Text(Msg::DropHintCover).arg(cover);
    if (!stylesheet.isEmpty())
        hint << Text(Msg::DropHintStylesheet).arg(stylesheet);
    if (!font.isEmpty())
        hint << Text(Msg::DropHintFont).arg(font);
    if (!unusable.isEmpty())
        hint << Text(Msg::DropHintUnusable).arg(unusable.join(QStringLiteral(", ")));
    outputFolderLabel->setText(hint.join(QStringLiteral("; ")));
}

// The label as it was before the drag.
void MainWindow::EndDragHint() {
    outputFolderLabel->setText(StatusText());
}

// ---------------------------------------------------------------------------------------------
// Editing

// Writes each box that differs from Book into the open book's documents, then shows Book again.
// The template documents are never written.
void MainWindow::SaveEdits() {
    if (!session_.IsOpen())
        return;
    ApplyTypedEdits();
    ShowBook();
}

// Writes what is typed into the boxes into the open book. A font path the book refuses is shown
// once, for the edit that caused it: its box shows the book's font path again, so that every later
// edit or drop does not try it anew. A title or author whose write failed (the work folder cannot
// be written) stays typed and is tried again by the next edit.
void MainWindow::ApplyTypedEdits() {
    try {
        session_.ApplyEdits(TypedEdits());
    } catch (...) {
        ShowRefusedBoxAsBook();
        throw;
    }
}

// The edits are written in the order title, author, font path and stop at the first that fails:
// with title and author written, the font path was refused.
void MainWindow::ShowRefusedBoxAsBook() {
    const BookInfo& book = session_.Book();
    if (titleEdit->text().toStdString() == book.GetTitle() &&
        authorEdit->text().toStdString() == book.GetAuthor())
        SetBoxText(fontPathEdit, Q(book.GetFontPath()));
}

// Shows every field of the open book in the fields dialog. What is typed in the boxes and not yet
// written is written first, so that the dialog starts from what the window shows.
void MainWindow::OpenFieldsDialog() {
    session_.RequireOpen();
    ApplyTypedEdits();
    ShowBookTexts();
    fieldsDialog_->ShowValues(session_.Book().GetFields());
    fieldsDialog_->setWindowTitle(fieldsButton->text().remove(QLatin1Char('&')));
    fieldsDialog_->open();
}

// Writes the fields changed in the dialog into the open book as one edit, then closes the dialog
// and shows the book. A value the book cannot take is reported with the dialog still open, its
// box holding the focus, and nothing is written.
void MainWindow::ApplyFieldsDialog() {
    session_.RequireOpen();
    const BookInfo& book = session_.Book();
    const BookFieldValues changed = fieldsDialog_->ChangedFrom(book.GetFields());
    for (const auto& [field, value] : changed) {
        const std::string problem = FieldValueProblem(field, value);
        if (!problem.empty()) {
            if (QWidget* box = fieldsDialog_->Box(field))
                box->setFocus();
            throw Error(problem);
        }
    }
    if (!changed.empty()) {
        const auto value = [&](BookField field) {
            const auto it = changed.find(field);
            return it == changed.end() ? book.GetField(field) : it->second;
        };
        session_.ApplyEdits(
            {value(BookField::Title), value(BookField::Authors), book.GetFontPath()}, changed);
    }
    fieldsDialog_->accept();
    ShowBookTexts();
}

// Makes the picture the open book's cover. What is typed in the boxes and not yet written is
// written first, so that showing the book afterwards does not lose it.
void MainWindow::ReplaceCover(const QString& imagePath) {
    ApplyTypedEdits();
    session_.SetCover(CoverJpeg(imagePath.toStdString()));
}

// A picture chosen in the file dialog becomes the open book's cover, as a dropped one does.
void MainWindow::ChooseCover() {
    session_.RequireOpen();
    const QString path = services_.ChooseCover(this);
    if (path.isEmpty())
        return;
    ReplaceCover(path);
    ShowBook();
    ShowStatus(Text(Msg::CoverTakenFrom).arg(FileName(path)));
}

// The clipboard's picture becomes the open book's cover: a copied picture file as a dropped one,
// a copied picture through the same conversion into a JPEG.
void MainWindow::PasteCover() {
    session_.RequireOpen();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    const QStringList files = copied ? DroppedFiles(copied) : QStringList();
    if (!files.isEmpty()) {
        ReplaceCover(files.first());
        ShowBook();
        ShowStatus(Text(Msg::CoverTakenFrom).arg(FileName(files.first())));
        return;
    }
    std::string picture = ClipboardPicture(copied);
    if (picture.empty()) {
        Report(QMessageBox::Warning, Text(Msg::NoPictureToPaste));
        return;
    }
    ApplyTypedEdits();
    session_.SetCover(CoverJpegOf(std::move(picture), "clipboard picture"));
    ShowBook();
    ShowStatus(Text(Msg::CoverTakenFromClipboard));
}

// Replaces the open book's stylesheet. The font path box then shows the new stylesheet's font
// path, as a box still showing the old one would write it over the new stylesheet when left; the
// other boxes keep what is typed in them.
void MainWindow::ReplaceStylesheet(const QString& cssPath) {
    session_.ReplaceStylesheet(cssPath.toStdString());
    SetBoxText(fontPathEdit, Q(session_.Book().GetFontPath()));
}

// What is typed in the boxes is written first; the font path box then shows the book's font
// path, which the font's rule becomes when the book had none.
QString MainWindow::EmbedFont(const QString& fontPath) {
    ApplyTypedEdits();
    const EmbeddedFont embedded =
        session_.EmbedFont(LoadFontSource({fontPath.toStdString(), 0}), /*whole=*/false);
    ShowBookTexts();
    ShowBookFonts();
    QString said = Text(Msg::FontEmbedded)
                       .arg(FileName(fontPath), Q(embedded.Entry), Q(embedded.Family),
                            SizeText(embedded.Size));
    if (!embedded.Note.empty())
        said += Text(Msg::FontEmbeddedWhole).arg(Q(embedded.Note));
    return said;
}

BookEdits MainWindow::TypedEdits() const {
    return {titleEdit->text().toStdString(), authorEdit->text().toStdString(),
            fontPathEdit->text().toStdString()};
}

// ---------------------------------------------------------------------------------------------
// Building and the folder commands

void MainWindow::BuildBook() {
    PackBook();
    if (clearAfterBuildCheck->isChecked() && ConfirmClearTmp()) {
        QTreeWidgetItem* built = openEntry_;
        RemoveWorkFolders();
        delete built;
    }
}

// Builds the open book into the output folder, named after the entry it was opened from.
void MainWindow::PackBook() {
    session_.RequireOpen();
    if (!bookList->SelectedEntry())
        throw Error("No entry of the list is selected");
    if (!bookList->Holds(openEntry_))
        throw Error("The open book's entry is no longer in the list");
    const QString name = openEntry_->text(0);
    const std::string outputDir = OutputDir().toStdString();
    std::string built;
    RunBusy(name, [&](const ProgressFn& progress) {
        built = session_.Build(outputDir, name.toStdString(), progress);
    });
    ShowStatus(Text(Msg::BuiltBook).arg(QDir::toNativeSeparators(Q(built))));
}

// The captions of the entries whose books hold edits not yet built, the open book's first.
QStringList MainWindow::UnbuiltBookNames() const {
    QStringList names;
    if (session_.IsOpen() && session_.HasUnbuiltEdits() && openEntry_)
        names << openEntry_->text(0);
    for (const auto& [entry, book] : setAside_)
        names << entry->text(0);
    return names;
}

// Builds every book holding edits not yet built, the open one and those set aside; stops at the
// first that fails (which is shown) and returns false then.
bool MainWindow::BuildUnbuiltBooks() {
    return Handle([this] {
        if (session_.IsOpen() && session_.HasUnbuiltEdits())
            PackBook();
        const std::string outputDir = OutputDir().toStdString();
        while (!setAside_.empty()) {
            auto first = setAside_.begin();
            auto* entry = const_cast<QTreeWidgetItem*>(first->first);
            const QString name = entry->text(0);
            RunBusy(name, [&](const ProgressFn& progress) {
                first->second->Session.Build(outputDir, name.toStdString(), progress);
            });
            setAside_.erase(first);
        }
    });
}

// Before edits not yet built would be lost (the last typed edit written already): when any book
// holds such edits, question (whose %1 takes their names) asks whether to build them (done now),
// to discard them, or to cancel. Returns true unless cancelled or a build failed.
bool MainWindow::ConfirmLeavingEdits(const QString& question) {
    const QStringList names = UnbuiltBookNames();
    if (names.isEmpty())
        return true;
    switch (Ask(question.arg(names.join(QStringLiteral(", "))),
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
        case QMessageBox::Save:
            return BuildUnbuiltBooks();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

namespace {

// Removes one entry of the work folders' folder; a folder is left alone while someone holds its
// lock, and is removed under this window's lock so that no one takes it meanwhile.
void RemoveUnlessHeld(const std::string& path) {
    FolderLock lock;
    switch (lock.TryLock(path)) {
        case FolderLockResult::HeldElsewhere:
            return;
        case FolderLockResult::Locked:
            // A folder found replaced after its locking was just opened anew by someone else.
            if (lock.IsFolderAt(path))
                DeleteFolder(path);
            return;
        case FolderLockResult::Unlockable:
            break;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        DeleteFolder(path);  // one that cannot be opened or locked: nobody can hold it either
    else
        ::unlink(path.c_str());
}

// Empties the folder of the work folders but for those someone holds; when it is no folder (a
// file, a link) it is removed whole.
void EmptyWorkFolders(const std::string& tmp) {
    struct stat st {};
    const std::string folder = tmp.substr(0, tmp.find_last_not_of('/') + 1);
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        DeleteFolder(tmp);
        return;
    }
    for (const std::string& name : ListFolderNames(tmp).value_or(std::vector<std::string>{}))
        RemoveUnlessHeld(tmp + name);
}

}  // namespace

namespace {

// How many entries the folder holds; 0 when it cannot be listed.
int EntriesIn(const QString& folder) {
    const auto names = ListFolderNames(folder.toStdString());
    return names ? static_cast<int>(names->size()) : 0;
}

}  // namespace

void MainWindow::ClearTmp() {
    if (ConfirmClearTmp())
        RemoveWorkFolders();
}

// Asks before the work folders go, naming their folder and how many it holds; when books hold
// edits not yet built, the question names them and offers to build them first.
bool MainWindow::ConfirmClearTmp() {
    const QString question = Text(Msg::ClearTmpQuestion)
                                 .arg(QDir::toNativeSeparators(TmpDir()))
                                 .arg(EntriesIn(TmpDir()));
    Handle([this] { WriteLastEdit(); });
    if (UnbuiltBookNames().isEmpty())
        return Ask(question, QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
    return ConfirmLeavingEdits(question + QLatin1Char('\n') + Text(Msg::ClearTmpWithUnbuiltEdits));
}

// Another window's open book stays in the work folders, with the changes made to it. This
// window's own books go, the open one and those set aside: their locks are given up first, as
// another open of the folder, even in this process, would find it held. The window then shows no
// book.
void MainWindow::RemoveWorkFolders() {
    setAside_.clear();
    ShowNoBook();
    ClearFolder(TmpDir(), EmptyWorkFolders);
    Report(QMessageBox::Information, Text(Msg::TmpCleared));
}

void MainWindow::ClearOutput() {
    const QString question = Text(Msg::ClearOutputQuestion)
                                 .arg(QDir::toNativeSeparators(OutputDir()))
                                 .arg(EntriesIn(OutputDir()));
    if (Ask(question, QMessageBox::Yes | QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    ClearFolder(OutputDir(), DeleteFolder);
    Report(QMessageBox::Information, Text(Msg::OutputCleared));
}

// Empties the folder with empty and creates it again when it is gone.
void MainWindow::ClearFolder(const QString& folder, void (*empty)(const std::string& folder)) {
    const std::string path = folder.toStdString();
    RunBusy(folder, [&](const ProgressFn&) {
        empty(path);
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (!std::filesystem::is_directory(path))
            throw Error("Cannot create folder \"" + path + "\". " +
                        SysErrorText(error ? error.value() : ENOTDIR));
    });
}

// The folder is created first when no book was built yet, so that the file manager has
// something to open.
void MainWindow::OpenOutputFolder() {
    std::error_code error;
    std::filesystem::create_directories(OutputDir().toStdString(), error);
    if (!QFileInfo(OutputDir()).isDir())
        throw Error("Cannot create folder \"" + OutputDir().toStdString() + "\". " +
                    SysErrorText(error ? error.value() : ENOTDIR));
    services_.OpenFolder(QUrl::fromLocalFile(OutputDir()));
}

// The hidden update button has no action.
void MainWindow::CheckForUpdates() {}

// ---------------------------------------------------------------------------------------------
// Language and font path settings

// Applies the language the box's text names, by the name it is listed with or by its file's
// name, when there is one; the exit stores the choice for the next start. Every message shown
// from then on is in that language.
void MainWindow::ChangeLanguage() {
    const QString name = TrimControls(languageBox->currentText());
    const int listed = languageBox->findText(name, Qt::MatchExactly);
    const QString file = listed >= 0 ? languageBox->itemData(listed).toString() : name;
    if (settings_.ApplyLanguage(file.toStdString(), LanguageControls()))
        ShowLanguageTexts();
}

// The texts the window keeps on show outside the language file's controls.
void MainWindow::ShowLanguageTexts() {
    bookList->SetRemoveText(Text(Msg::RemoveFromList));
    coverView->SetTexts(Text(Msg::ChooseCoverCommand), Text(Msg::PasteCoverCommand),
                        Text(Msg::PictureSize));
}

QString MainWindow::Text(Msg id) const {
    return Q(settings_.Message(id));
}

// The window's own controls, in the order they were made, as a language file sees them.
std::vector<LangComponent> MainWindow::LanguageControls() {
    QList<QWidget*> controls;
    for (QWidget* child : findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_")))
            controls << child;
    }
    return LanguageComponents(controls);
}

// Stores the font path in the settings at once, then writes it into the open book.
void MainWindow::SaveFontPath() {
    settings_.StoreFontPath(fontPathEdit->text().toStdString());
    SaveEdits();
}

// Puts the stored font path, as the settings file holds it now, into the open book.
void MainWindow::LoadFontPath() {
    SetBoxText(fontPathEdit, Q(settings_.LoadFontPath()));
    SaveEdits();
}

// ---------------------------------------------------------------------------------------------
// Events

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusOut: {
            // Leaving a box for another control of the window writes the change; losing the
            // focus to another window (a dialog, a message box) does not.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if ((watched == titleEdit || watched == authorEdit || watched == fontPathEdit) &&
                reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                Handle([this] { SaveEdits(); });
            break;
        }
        case QEvent::DragEnter:
            if (dropsRegistered_ && AcceptFileDrag(static_cast<QDropEvent*>(event))) {
                ShowDragHint(static_cast<QDropEvent*>(event)->mimeData());
                return true;
            }
            break;
        case QEvent::DragMove:
            if (dropsRegistered_ && AcceptFileDrag(static_cast<QDropEvent*>(event)))
                return true;
            break;
        case QEvent::DragLeave:
            if (dropsRegistered_)
                EndDragHint();
            break;
        case QEvent::Drop:
            if (dropsRegistered_ && static_cast<QDropEvent*>(event)->mimeData()->hasUrls()) {
                dropEvent(static_cast<QDropEvent*>(event));
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (dropsRegistered_ && AcceptFileDrag(event))
        ShowDragHint(event->mimeData());
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent*) {
    if (dropsRegistered_)
        EndDragHint();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (dropsRegistered_)
        AcceptFileDrag(event);
}

// The drop is taken at once and handled once the drag has ended, so that the program dragged
// from never waits on a message box.
void MainWindow::dropEvent(QDropEvent* event) {
    if (!dropsRegistered_ || !AcceptFileDrag(event))
        return;
    EndDragHint();
    const QStringList names = DroppedFiles(event->mimeData());
    QMetaObject::invokeMethod(
        this, [this, names] { Handle([this, &names] { DropFiles(names); }); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// The edge of every handler

bool MainWindow::Handle(const std::function<void()>& handler) {
    if (busy_)
        return false;
    // However the handler ends, the list marks the books that hold edits not yet built.
    struct MarkAfter {
        MainWindow* window;
        ~MarkAfter() { window->MarkUnbuiltEntries(); }
    } markAfter{this};
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        Report(QMessageBox::Critical, ErrorBoxText(QString::fromStdString(error.what())));
    }
    return false;
}

void MainWindow::MarkUnbuiltEntries() {
    for (int row = 0; row < bookList->topLevelItemCount(); ++row) {
        QTreeWidgetItem* entry = bookList->topLevelItem(row);
        BookList::MarkUnbuilt(entry, HasUnbuiltEdits(entry));
    }
}

void MainWindow::RunBusy(const QString& label, const std::function<void(const ProgressFn&)>& work) {
    busy_ = true;
    struct EndBusy {
        MainWindow* window;
        ~EndBusy() {
            window->busy_ = false;
            if (window->closePending_)
                QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        }
    } endBusy{this};
    RunWithProgress(this, label, work);
}

void MainWindow::Report(QMessageBox::Icon icon, const QString& text) {
    services_.Report(icon, text);
}

QMessageBox::StandardButton MainWindow::Ask(const QString& text,
                                            QMessageBox::StandardButtons buttons) {
    return services_.Ask(text, buttons);
}

}  // namespace qv
