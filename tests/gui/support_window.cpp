/*
 * Makes the data for the GUI tests (pictures, EPUB archives, a program folder) and drives a
 * MainWindow on that folder with synthetic mouse, key and drop events. WindowHarness fills a
 * TempDir, then Start builds the window with services that write what the program reports, asks or
 * opens into the harness's members, from which the tests collect it. Paths for the file dialog
 * must be set before the click that opens it. Clicks end by waiting until the window is active
 * again, so the next step does not run against an inactive window.
 */
#include "gui/support_window.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gui/ImageView.h"
#include "platform/text/Codepage.h"
#include "support/ZipBytes.h"

namespace qv::test {

namespace {

// Encodes in memory; format is the name of a Qt image writer.
std::string ImageBytes(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // save() returns false when Qt has no writer for the format, for instance when its image
    // plugin is not installed, so a test stops here instead of going on with empty bytes.
    if (!image.save(&buffer, format))
        throw std::runtime_error(std::string("cannot encode ") + format);
    return bytes.toStdString();
}

QImage Filled(int width, int height, Qt::GlobalColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // A mark in one corner, so that a picture shown upside down or cut would not match.
    image.setPixelColor(0, 0, QColor(Qt::black));
    return image;
}

}  // namespace

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // For a missing or empty file nothing is inserted and just out's state changes, so both give
    // "" and cannot be told apart here; Exists can tell them apart.
    out << in.rdbuf();
    return out.str();
}

std::string FileBytes(const QString& path) {
    return FileBytes(path.toStdString());
}

// True for a folder as well as for a file.
bool Exists(const QString& path) {
    return QFileInfo::exists(path);
}

std::string JpegBytes(int width, int height, Qt::GlobalColor colour) {
    return ImageBytes(Filled(width, height, colour), "JPG");
}

std::string PngBytes(int width, int height, Qt::GlobalColor colour) {
    return ImageBytes(Filled(width, height, colour), "PNG");
}

std::string GifBytes() {
    static const char gif[] =
        "GIF89a\x02\x00\x02\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff,\x00\x00\x00\x00\x02\x00"
        "\x02\x00\x00\x02\x02\x84Q\x00;";
    // The picture holds zero bytes, so the length is passed; a plain C string constructor would
    // stop at the first one. The 1 taken off is the literal's closing zero.
    return std::string(gif, sizeof gif - 1);
}

QByteArray TiffBytes() {
    QImage tiff(6, 4, QImage::Format_RGB32);
    tiff.fill(Qt::red);
    return QByteArray::fromStdString(ImageBytes(tiff, "TIFF"));
}

// Bytes that cannot be decoded give a null image. The fixed pixel format matches that of Filled
// and Preview, so pictures can be compared without a difference in format getting in the way.
QImage Decode(const std::string& bytes) {
    return QImage::fromData(QByteArray::fromStdString(bytes)).convertToFormat(QImage::Format_RGB32);
}

int RunProgram(const QString& program, const QStringList& args, QString* output) {
    QProcess process;
    // Error output goes into the same stream as normal output, so the text handed back also holds
    // the reason for a failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(30000))
        throw std::runtime_error("cannot start " + program.toStdString());
    if (!process.waitForFinished(120000))
        throw std::runtime_error(program.toStdString() + " did not end");
    if (output)
        *output = QString::fromUtf8(process.readAll());
    // A program that crashed has no meaningful exit code; -1 keeps it from passing for a success
    // with 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The entries keep the order of files, so a caller that wants "mimetype" first, as EPUB demands,
// must list it first, as OpsBook does.
void MakeEpub(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<RawEntry> entries;
    for (const auto& [name, bytes] : files) {
        RawEntry entry;
        entry.name = name;
        entry.data = bytes;
        // In ZIP, method 0 is stored and 8 is deflate.
        entry.method = name == "mimetype" ? 0 : 8;
        entries.push_back(std::move(entry));
    }
    const std::string archive = BuildZip(entries);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // Catches a file that could not be opened too, since a failed open leaves the stream in a
    // failed state through the write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// title and author go into the XML as given, so characters such as "&" or "<" must be passed
// already escaped. The result can be handed straight to MakeEpub.
std::vector<std::pair<std::string, std::string>> OpsBook(const std::string& title,
                                                         const std::string& author,
                                                         const std::string& coverName,
                                                         const std::string& cover) {
    // coverName alone decides whether the book has a cover: when it is empty, the meta element,
    // the manifest item and the picture's entry are all left out and cover is ignored. The meta
    // element's content must equal the item's id, "cover-img".
    const std::string coverMeta =
        coverName.empty() ? "" : "    <meta name=\"cover\" content=\"cover-img\"/>\n";
    const std::string coverItem = coverName.empty()
                                      ? ""
                                      : "    <item id=\"cover-img\" href=\"images/" + coverName +
                                            "\" media-type=\"image/jpeg\"/>\n";
    std::vector<std::pair<std::string, std::string>> files = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?>\n"
         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
         "  <rootfiles>\n"
         "    <rootfile full-path=\"OPS/content.opf\" "
         "media-type=\"application/oebps-package+xml\"/>\n"
         "  </rootfiles>\n"
         "</container>\n"},
        {"OPS/content.opf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
         "unique-identifier=\"BookId\">\n"
         "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
         "    <dc:title>" +
             title +
             "</dc:title>\n"
             "    <dc:creator opf:role=\"aut\">" +
             author +
             "</dc:creator>\n"
             "    <dc:language>en</dc:language>\n"
             "    <dc:identifier id=\"BookId\">urn:uuid:0d7c1f52-5f1e-4b1a-9d8e-0a1b2c3d4e5f"
             "</dc:identifier>\n" +
             coverMeta +
             "  </metadata>\n"
             "  <manifest>\n"
             "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
             "    <item id=\"text\" href=\"text.xhtml\" "
             "media-type=\"application/xhtml+xml\"/>\n"
             "    <item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n" +
             coverItem +
             "  </manifest>\n"
             "  <spine toc=\"ncx\">\n"
             "    <itemref idref=\"text\"/>\n"
             "  </spine>\n"
             "</package>\n"},
        {"OPS/style.css",
         "@font-face { font-family: \"F\"; src:url(res:///media/fonts/FZLTXIHK.ttf); }\n"
         "body { font-family: \"F\"; }\n"},
        {"OPS/text.xhtml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>"
         "<link rel=\"stylesheet\" href=\"style.css\"/></head><body><p>Text.</p></body></html>\n"},
    };
    // The href in the manifest is relative to the package document's folder: "images/a.jpg" in
    // OPS/content.opf means the entry "OPS/images/a.jpg".
    if (!coverName.empty())
        files.push_back({"OPS/images/" + coverName, cover});
    return files;
}

// Needs pandoc on the search path. The arguments go to it as a list without a shell, so blanks or
// quotes in title and author need no quoting.
void MakePandocEpub(const std::string& path, const std::string& title, const std::string& author,
                    const std::string& fontUrl, const std::string& cover) {
    // Holds pandoc's input files and so has to live until RunProgram has returned.
    TempDir staging;
    const std::string text = staging.Write("book.md", "# Chapter One\n\nSome text.\n");
    const std::string css =
        staging.Write("style.css", "@font-face { font-family: \"F\"; src:url(" + fontUrl +
                                       "); }\nbody { font-family: \"F\", serif; }\n");
    QStringList args = {QString::fromStdString(text),
                        QStringLiteral("-o"),
                        QString::fromStdString(path),
                        QStringLiteral("--metadata"),
                        QString::fromStdString("title=" + title),
                        QStringLiteral("--metadata"),
                        QString::fromStdString("author=" + author),
                        QStringLiteral("--metadata"),
                        QStringLiteral("lang=en"),
                        QStringLiteral("--css"),
                        QString::fromStdString(css)};
    if (!cover.empty())
        args << QStringLiteral("--epub-cover-image")
             << QString::fromStdString(staging.Write("cover.jpg", cover));
    QString output;
    if (RunProgram(QStringLiteral("pandoc"), args, &output) != 0)
        throw std::runtime_error("pandoc failed: " + output.toStdString());
}

// Copies the bytes unconverted, so the files keep their own encoding.
void CopyLanguages(TempDir& dir) {
    const std::string source = std::string(QV_SOURCE_DIR) + "/resources/lang/";
    for (const char* name : {"Chinese_GB.ini", "English.ini"})
        dir.Write(std::string("lang/") + name, FileBytes(source + name));
}

std::string Gb18030File(const std::string& path) {
    return Gb18030ToUtf8(FileBytes(path));
}

QString Texts(const std::vector<ShownMessage>& shown) {
    QStringList texts;
    for (const ShownMessage& message : shown)
        texts << message.Text;
    return texts.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------

WindowHarness::WindowHarness(const std::function<void(TempDir&)>& prepare,
                             const std::function<void(WindowServices&)>& adjust)
    : dir_(std::make_shared<TempDir>()), adjust_(adjust) {
    // The program's files are laid down before prepare runs, so prepare can replace them, and the
    // window starts last, on the finished folder.
    const std::string resources = std::string(QV_SOURCE_DIR) + "/resources/";
    for (const char* name :
         {"default.opf", "default.css", "images/noCover.jpg", "images/quirevale.svg"})
        dir_->Write(name, FileBytes(resources + name));
    if (prepare)
        prepare(*dir_);
    Start();
}

// Lays down no files: the folder is used as the other window left it, including what was written
// there since.
WindowHarness::WindowHarness(std::shared_ptr<TempDir> dir,
                             const std::function<void(WindowServices&)>& adjust)
    : dir_(std::move(dir)), adjust_(adjust) {
    Start();
}

std::unique_ptr<WindowHarness> WindowHarness::StartSecondWindow() {
    // The constructor is private, so std::make_unique cannot call it. Both harnesses share the
    // folder, which lives as long as either of them.
    return std::unique_ptr<WindowHarness>(new WindowHarness(dir_, adjust_));
}

void WindowHarness::Activate() {
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get()))
        throw std::runtime_error("the window did not become active");
}

void WindowHarness::Start() {
    WindowServices services;
    services.AppDir = AppDir();
    // The callbacks hold this harness's address and write to its members, so it must stay in place
    // while the window lives.
    services.Report = [this](QMessageBox::Icon icon, const QString& text) {
        messages_.push_back({icon, text});
    };
    // The paths are used up by one dialog; the next gets an empty list unless SetChosenBooks is
    // called again.
    services.ChooseBooks = [this](QWidget*) { return std::exchange(chosen_, {}); };
    services.OpenFolder = [this](const QUrl& folder) { opened_ << folder; };
    services.Ask = [this](const QString& text, QMessageBox::StandardButtons buttons) {
        questions_ << text;
        // NoButton means no answer was set. Then a question with Yes and No gets Yes, and one with
        // Save, Discard and Cancel gets Discard. A set answer is returned even when the question
        // does not offer that button.
        if (answer_ != QMessageBox::NoButton)
            return answer_;
        return buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Discard;
    };
    // Runs after the recorders are in place, so adjust can replace any of them, and before the
    // window is created from the services.
    if (adjust_)
        adjust_(services);
    window_ = std::make_unique<MainWindow>(services);
    window_->show();
    Activate();
}

// Members are destroyed in reverse order of declaration: window_, the last, goes first, while the
// lists its callbacks write to still exist.
WindowHarness::~WindowHarness() = default;

QStringList WindowHarness::TakeQuestions() {
    return std::exchange(questions_, {});
}

std::vector<ShownMessage> WindowHarness::TakeMessages() {
    return std::exchange(messages_, {});
}

// Searches all the window's descendants by object name; gives null when none of this type has the
// name, as do Button, Check and Combo.
QLineEdit* WindowHarness::Edit(const char* name) const {
    return window_->findChild<QLineEdit*>(QString::fromLatin1(name));
}

QPushButton* WindowHarness::Button(const char* name) const {
    return window_->findChild<QPushButton*>(QString::fromLatin1(name));
}

QCheckBox* WindowHarness::Check(const char* name) const {
    return window_->findChild<QCheckBox*>(QString::fromLatin1(name));
}

QTreeWidget* WindowHarness::List() const {
    return window_->findChild<QTreeWidget*>(QStringLiteral("ListView1"));
}

// Returns a null image when no picture is shown, otherwise one in the same pixel format as Decode.
QImage WindowHarness::Preview() const {
    const QImage& image = window_->findChild<ImageView*>(QStringLiteral("ImgView321"))->Image();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

int WindowHarness::AddBook(const std::string& path) {
    SetChosenBooks({QString::fromStdString(path)});
    Click(Button("btnOpenEpub"));
    // Takes the new book to be the last row: 0 for the first one. When nothing was added, this is
    // the former last row, or -1 for an empty list.
    return List()->topLevelItemCount() - 1;
}

// row must exist and be scrolled into view, since the click lands at the middle of the entry's
// rectangle.
void WindowHarness::ClickEntry(int row) {
    QTreeWidget* list = List();
    const QRect place = list->visualItemRect(list->topLevelItem(row));
    // visualItemRect counts from the viewport, not from the list's frame and header, so the click
    // has to go to the viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    WaitUntilActive();
}

void WindowHarness::Click(QWidget* control) {
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    WaitUntilActive();
}

void WindowHarness::WaitUntilActive() {
    // A hidden window counts as settled, because a click may close it and it would then never
    // become active.
    const auto settled = [this] { return !window_->isVisible() || window_->isActiveWindow(); };
    if (!QTest::qWaitFor(settled, 5000))
        throw std::runtime_error("the window did not become active again");
}

// An empty text just clears the box.
void WindowHarness::Type(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    // One character beyond ASCII sends the whole text through insert: "abc" is typed key by key,
    // "abé" goes in at once.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(box, text);
    else
        box->insert(text);  // key clicks carry ASCII only; this is what an input method does
}

void WindowHarness::Drop(const QStringList& paths, QWidget* target) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWidget* to = target ? target : window_.get();
    const QPointF at = QPointF(to->rect().center());
    // A drop follows a drag enter, in which the target can accept or refuse the data. Both events
    // point to data on this stack, so they are sent directly and not posted.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(to, &enter);
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(to, &drop);
    // Delivers calls the drop handler queued for the window, so they have run when Drop returns.
    QCoreApplication::sendPostedEvents(window_.get(), QEvent::MetaCall);
}

void WindowHarness::Close() {
    window_->close();
}

void WindowHarness::Restart() {
    Close();
    // The old window must be gone before Start; otherwise the new one would be built while the old
    // one still exists. Recorded messages, questions and the set answer stay, adjust is applied
    // again, and prepare is not.
    window_.reset();
    Start();
}

QComboBox* WindowHarness::Combo(const char* name) const {
    return window_->findChild<QComboBox*>(QString::fromLatin1(name));
}

std::string WindowHarness::Config() const {
    return Gb18030File(dir_->Path("config.ini"));
}

}  // namespace qv::test
