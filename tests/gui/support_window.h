// Shared pieces of the window tests: a program folder in a temporary folder, a window whose
// message boxes, file dialog and file manager are replaced by recorders, and books made by the
// tests.
#pragma once

#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/MainWindow.h"
#include "support/TempDir.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace qv::test {

// The bytes of a file, or "" when it cannot be read.
std::string FileBytes(const std::string& path);
std::string FileBytes(const QString& path);
bool Exists(const QString& path);

// Pictures made by the tests.
std::string JpegBytes(int width, int height, Qt::GlobalColor colour);
std::string PngBytes(int width, int height, Qt::GlobalColor colour);
std::string GifBytes();  // a 2x2 red GIF
QByteArray TiffBytes();  // a 6x4 red TIFF
// The picture in bytes, decoded.
QImage Decode(const std::string& bytes);

// Runs a program; returns its exit code and leaves its output in output when given. Throws
// when it cannot start or does not end within two minutes.
int RunProgram(const QString& program, const QStringList& args, QString* output = nullptr);

// Packs files (relative name -> bytes) into a ZIP archive at path, in the given order:
// "mimetype" stored, every other file deflated.
void MakeEpub(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& files);

// The files of a small EPUB 2 book whose package document lies in "OPS/": title, creator, a
// stylesheet with the default font reference, one chapter, and a cover when cover is not empty
// (stored as "OPS/images/<coverName>").
std::vector<std::pair<std::string, std::string>> OpsBook(const std::string& title,
                                                         const std::string& author,
                                                         const std::string& coverName = "",
                                                         const std::string& cover = "");

// Makes an EPUB 3 book with pandoc (package document in "EPUB/"), with the given metadata, a
// stylesheet holding fontUrl in a url(...); reference, and a JPEG cover when cover is not empty.
void MakePandocEpub(const std::string& path, const std::string& title, const std::string& author,
                    const std::string& fontUrl, const std::string& cover = "");

// Copies the program's language files into dir's "lang/".
void CopyLanguages(TempDir& dir);

// The text of a GB18030 file (config.ini, a language file) as UTF-8; "" when it is missing.
std::string Gb18030File(const std::string& path);

// One message the window showed.
struct ShownMessage {
    QMessageBox::Icon Icon;
    QString Text;
};

// The texts of messages, one a line.
QString Texts(const std::vector<ShownMessage>& shown);

// A program folder holding the files beside the executable, and a window over it whose outside
// world is recorded.
class WindowHarness {
  public:
    // Lays the program's files into a temporary folder (changed first by prepare when given),
    // creates the window on it (its services changed first by adjust when given), shows it and
    // waits until it is active. The window's executable is the test's own, which carries the
    // program's version block.
    explicit WindowHarness(const std::function<void(TempDir&)>& prepare = {},
                           const std::function<void(WindowServices&)>& adjust = {});
    ~WindowHarness();

    // Starts another window on this one's program folder, as the program started a second time
    // while this one runs; it records its own messages. Activate the window a test works in.
    std::unique_ptr<WindowHarness> StartSecondWindow();
    // Makes the window the active one, as a user's click into it does.
    void Activate();

    TempDir& Dir() { return *dir_; }
    QString AppDir() const { return QString::fromStdString(dir_->Root()); }
    MainWindow& Window() { return *window_; }

    // The messages shown since the last call, taken out.
    std::vector<ShownMessage> TakeMessages();
    // The questions asked since the last call, taken out.
    QStringList TakeQuestions();
    // The answer to every later question; without one, a question is answered Yes when it offers
    // Yes, else Discard.
    void SetAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
    // Paths the next use of the file dialog returns.
    void SetChosenBooks(const QStringList& paths) { chosen_ = paths; }
    const QList<QUrl>& OpenedFolders() const { return opened_; }

    QLineEdit* Edit(const char* name) const;
    QPushButton* Button(const char* name) const;
    QCheckBox* Check(const char* name) const;
    QTreeWidget* List() const;
    QImage Preview() const;

    // Adds a book to the list through the file dialog; returns its row.
    int AddBook(const std::string& path);
    // Clicks the list entry in row with the mouse (the focus moves to the list first).
    void ClickEntry(int row);
    // Clicks a button with the mouse, the focus moving to it as a user's click moves it.
    void Click(QWidget* control);
    // Types text into an edit box that has the focus, replacing its text.
    void Type(QLineEdit* box, const QString& text);
    // Drops files on target (the window when null) as a file manager does, and lets the drop be
    // handled.
    void Drop(const QStringList& paths, QWidget* target = nullptr);
    // Closes the window as its close button does.
    void Close();
    // Closes the window, then starts the program anew on the same folder.
    void Restart();
    QComboBox* Combo(const char* name) const;
    // The program folder's config.ini as UTF-8 text; "" when it is missing.
    std::string Config() const;

  private:
    WindowHarness(std::shared_ptr<TempDir> dir, const std::function<void(WindowServices&)>& adjust);

    // Creates and shows the window on the program folder.
    void Start();
    // Lets the event loop give the activation back to the window, as it does after a progress
    // dialog closes.
    void WaitUntilActive();

    std::shared_ptr<TempDir> dir_;  // shared by the windows started on it
    std::vector<ShownMessage> messages_;
    QStringList questions_;
    QMessageBox::StandardButton answer_ = QMessageBox::NoButton;
    QStringList chosen_;
    QList<QUrl> opened_;
    std::function<void(WindowServices&)> adjust_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace qv::test

// Fails the test when the window showed a message since the last check; names the messages.
#define QV_EXPECT_NO_MESSAGES(harness)                                               \
    do {                                                                             \
        const auto shownMessages = (harness).TakeMessages();                         \
        QVERIFY2(shownMessages.empty(), qPrintable(qv::test::Texts(shownMessages))); \
    } while (false)
