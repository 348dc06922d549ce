// Editing the open book, dropping a cover or a stylesheet, building, and the folder commands.
#include <sys/stat.h>

#include <QBuffer>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "book/PackageDocument.h"
#include "book/Stylesheet.h"
#include "gui/support_window.h"

using qv::test::FileBytes;
using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

// The notices after clearing, as a window without language files shows them.
const QString kTmpCleared = QStringLiteral("The work folders have been cleared.");
const QString kOutputCleared = QStringLiteral("The folder of the built books has been cleared.");

// Identifies one version of a file on disk: a rewrite (even with the same bytes) changes it.
struct FileVersion {
    ino_t Inode = 0;
    std::int64_t ModifiedNs = 0;
    std::string Bytes;
    bool operator==(const FileVersion&) const = default;
};

FileVersion VersionOf(const QString& path) {
    struct stat st {};
    FileVersion v;
    if (::stat(path.toUtf8().constData(), &st) == 0) {
        v.Inode = st.st_ino;
        v.ModifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    v.Bytes = FileBytes(path);
    return v;
}

// One entry of a ZIP archive, read with the system's unzip.
std::string ZipEntry(const QString& archive, const QString& name) {
    QString output;
    if (qv::test::RunProgram("unzip", {"-p", archive, name}, &output) != 0)
        return {};
    return output.toStdString();
}

QStringList ZipNames(const QString& archive) {
    QString output;
    qv::test::RunProgram("unzip", {"-Z1", archive}, &output);
    return output.split('\n', Qt::SkipEmptyParts);
}

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A harness with an EPUB 2 book in the "OPS/" layout opened (title "Ops Title", author "Ann
// Author", a red JPEG cover).
struct OpenOpsBook {
    WindowHarness h;
    QString work;
    QString opf;
    QString css;

    explicit OpenOpsBook(const std::string& file = "ops.epub") {
        fs::create_directories(h.Dir().Path("books"));
        const std::string path = h.Dir().Path("books/" + file);
        qv::test::MakeEpub(path, qv::test::OpsBook("Ops Title", "Ann Author", "c.jpg",
                                                   qv::test::JpegBytes(20, 30, Qt::red)));
        h.ClickEntry(h.AddBook(path));
        work = h.Window().WorkDir();
        opf = h.Window().OpfPath();
        css = h.Window().CssPath();
    }
};

// Moves the focus out of box with the Tab key, as a user leaving it does.
void Leave(QLineEdit* box) {
    QTest::keyClick(box, Qt::Key_Tab);
}

void Enter(WindowHarness& h, const char* name) {
    h.Click(h.Edit(name));
    QVERIFY(h.Edit(name)->hasFocus());
}

}  // namespace

class TestWindowEdit : public QObject {
    Q_OBJECT
  private slots:
    void leavingBoxesWritesEachChange();
    void leavingUnchangedBoxWritesNothing();
    void comparisonIsExact_data();
    void comparisonIsExact();
    void changeIsWrittenBeforeAnotherEntryOpens();
    void changeIsWrittenBeforeTheBuild();
    void coverDropOnBookInOps();
    void coverDropOnPandocBook();
    void coverDropKeepsTypedText();
    void pictureDropBecomesAJpegCover_data();
    void pictureDropBecomesAJpegCover();
    void unreadableCoverDropShowsErrorAndStateAgrees_data();
    void unreadableCoverDropShowsErrorAndStateAgrees();
    void stylesheetDropReplacesStylesheetAndShowsItsFontPath();
    void fontPathThatReadsBackOtherwiseIsRefused();
    void fontPathWithoutReferenceGetsAFontRule();
    void dropsWithoutOpenBookTouchNothing();
    void buildWritesOutputNamedAfterEntry();
    void buildWithClearRemovesEntryAndWorkFolders();
    void buildIsRefusedWithoutItsBookOrEntry();
    void failedWriteShowsErrorAndIsRetried();
    void clearCommandsEmptyTheirFolders();
    void outputFolderIsOpened();
    void closingWritesTheLastChange();
};

void TestWindowEdit::leavingBoxesWritesEachChange() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    Enter(h, "edtTitle");
    h.Type(h.Edit("edtTitle"), "Neuer Titel");
    Leave(h.Edit("edtTitle"));
    QVERIFY(h.Edit("edtAuthor")->hasFocus());
    QVERIFY(Holds(FileBytes(b.opf), "<dc:title>Neuer Titel</dc:title>"));
    QCOMPARE(h.Window().Book().GetTitle(), std::string("Neuer Titel"));

    h.Type(h.Edit("edtAuthor"), QString::fromUtf8("Zoë Writer"));
    h.Click(h.Edit("edtPathFont"));  // leaving with the mouse
    QVERIFY(Holds(FileBytes(b.opf), "Zoë Writer</dc:creator>"));
    QCOMPARE(h.Window().Book().GetAuthor(), std::string("Zoë Writer"));

    h.Type(h.Edit("edtPathFont"), "res:///media/fonts/Other.ttf");
    h.Click(h.Edit("edtTitle"));
    QVERIFY(Holds(FileBytes(b.css), "src:url(res:///media/fonts/Other.ttf);"));
    QCOMPARE(h.Window().Book().GetFontPath(), std::string("res:///media/fonts/Other.ttf"));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Neuer Titel"));
    QCOMPARE(h.Edit("edtPathFont")->text(), QString("res:///media/fonts/Other.ttf"));
}

void TestWindowEdit::leavingUnchangedBoxWritesNothing() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    const FileVersion opf = VersionOf(b.opf);
    const FileVersion css = VersionOf(b.css);
    Enter(h, "edtTitle");
    Leave(h.Edit("edtTitle"));
    Leave(h.Edit("edtAuthor"));
    h.Click(h.Edit("edtPathFont"));
    h.Click(h.Edit("edtTitle"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(VersionOf(b.opf) == opf);
    QVERIFY(VersionOf(b.css) == css);
}

void TestWindowEdit::comparisonIsExact_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::newRow("title case only") << "edtTitle"
                                     << "OPS TITLE";
    QTest::newRow("title trailing space") << "edtTitle"
                                          << "Ops Title ";
    QTest::newRow("author case only") << "edtAuthor"
                                      << "ann author";
    QTest::newRow("author emptied") << "edtAuthor"
                                    << "";
    QTest::newRow("font path leading space") << "edtPathFont"
                                             << " res:///media/fonts/FZLTXIHK.ttf";
}

// A box differing from Book only in letter case or blanks, or emptied, is written as typed, and
// Book takes the typed text. (The package document's reader drops blanks around a value, so the
// document's text itself is checked there.)
void TestWindowEdit::comparisonIsExact() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    OpenOpsBook b;
    WindowHarness& h = b.h;
    const bool css = box == "edtPathFont";
    const FileVersion untouched = VersionOf(css ? b.opf : b.css);
    QLineEdit* edit = h.Edit(box.toLatin1().constData());
    h.Click(edit);
    h.Type(edit, typed);
    h.Click(h.Edit("Edit3"));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(edit->text(), typed);
    const qv::BookInfo& book = h.Window().Book();
    if (css) {
        QCOMPARE(QString::fromStdString(book.GetFontPath()), typed);
        QCOMPARE(QString::fromStdString(qv::Stylesheet(b.css.toStdString()).GetFontPath()), typed);
    } else {
        const bool title = box == "edtTitle";
        QCOMPARE(QString::fromStdString(title ? book.GetTitle() : book.GetAuthor()), typed);
        const qv::PackageDocument opf(b.opf.toStdString());
        QCOMPARE(QString::fromStdString(title ? opf.GetTitle() : opf.GetCreator()),
                 typed.trimmed());
        if (!typed.isEmpty()) {
            const std::string element = title ? "</dc:title>" : "</dc:creator>";
            QVERIFY(Holds(FileBytes(b.opf), ">" + typed.toStdString() + element));
        }
    }
    QVERIFY(VersionOf(css ? b.opf : b.css) == untouched);
}

void TestWindowEdit::changeIsWrittenBeforeAnotherEntryOpens() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    const std::string second = h.Dir().Path("books/second.epub");
    qv::test::MakeEpub(second, qv::test::OpsBook("Second Book", "S"));
    const int row = h.AddBook(second);
    Enter(h, "edtTitle");
    h.Type(h.Edit("edtTitle"), "Typed Then Clicked Away");
    h.ClickEntry(row);
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(Holds(FileBytes(b.opf), "<dc:title>Typed Then Clicked Away</dc:title>"));
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Second Book"));
    QCOMPARE(h.Window().WorkDir(), h.AppDir() + "tmp/second/");
}

void TestWindowEdit::changeIsWrittenBeforeTheBuild() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    Enter(h, "edtAuthor");
    h.Type(h.Edit("edtAuthor"), "Author Before Build");
    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    const std::string built = ZipEntry(h.AppDir() + "output/ops.epub", "OPS/content.opf");
    QVERIFY2(Holds(built, ">Author Before Build</dc:creator>"), built.c_str());
}

void TestWindowEdit::coverDropOnBookInOps() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    const std::string first = qv::test::JpegBytes(24, 32, Qt::cyan);
    const QString image = QString::fromStdString(h.Dir().Write("pics/New Cover.JPG", first));
    h.Drop({image});
    QV_EXPECT_NO_MESSAGES(h);
    const QString cover = b.work + "OPS/images/cover.jpg";
    QCOMPARE(FileBytes(cover), first);
    QCOMPARE(h.Edit("edtPicPath")->text(), cover);
    QCOMPARE(h.Window().Book().GetCoverPath(), cover.toStdString());
    QCOMPARE(h.Preview(), qv::test::Decode(first));
    const std::string opf = FileBytes(b.opf);
    QVERIFY2(Holds(opf, "href=\"images/cover.jpg\""), opf.c_str());
    QVERIFY2(Holds(opf, "name=\"cover\""), opf.c_str());

    // A second picture replaces the first at the same place.
    const std::string second = qv::test::JpegBytes(10, 10, Qt::darkGreen);
    h.Drop({QString::fromStdString(h.Dir().Write("pics/again.jpeg", second))});
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(FileBytes(cover), second);
    QCOMPARE(h.Preview(), qv::test::Decode(second));
    QCOMPARE(h.Edit("edtPicPath")->text(), cover);
}

void TestWindowEdit::coverDropOnPandocBook() {
    WindowHarness h;
    const std::string path = h.Dir().Path("pandoc.epub");
    qv::test::MakePandocEpub(path, "P", "Q", "res:///media/fonts/FZLTXIHK.ttf");
    h.ClickEntry(h.AddBook(path));
    QCOMPARE(h.Edit("edtPicPath")->text(), QString());
    const std::string picture = qv::test::JpegBytes(30, 20, Qt::darkBlue);
    h.Drop({QString::fromStdString(h.Dir().Write("c.jpg", picture))});
    QV_EXPECT_NO_MESSAGES(h);
    const QString cover = h.AppDir() + "tmp/pandoc/EPUB/images/cover.jpg";
    QCOMPARE(FileBytes(cover), picture);
    QVERIFY(!qv::test::Exists(h.AppDir() + "tmp/pandoc/OPS"));
    QCOMPARE(h.Edit("edtPicPath")->text(), cover);
    QCOMPARE(h.Preview(), qv::test::Decode(picture));
    QVERIFY(Holds(FileBytes(h.Window().OpfPath()), "href=\"images/cover.jpg\""));
}

// Dropping a cover while a changed title is still in its box keeps the title: it is written
// before the boxes are refreshed.
void TestWindowEdit::coverDropKeepsTypedText() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    Enter(h, "edtTitle");
    h.Type(h.Edit("edtTitle"), "Typed Before Drop");
    h.Drop({QString::fromStdString(h.Dir().Write("c.jpg", qv::test::JpegBytes(8, 8, Qt::gray)))});
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Typed Before Drop"));
    QCOMPARE(h.Window().Book().GetTitle(), std::string("Typed Before Drop"));
    QVERIFY(Holds(FileBytes(b.opf), "<dc:title>Typed Before Drop</dc:title>"));
}

// A PNG, GIF or WebP picture becomes a JPEG of its own size at the place a JPEG goes.
void TestWindowEdit::pictureDropBecomesAJpegCover_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QSize>("size");
    QTest::newRow("png") << "New.PNG"
                         << QByteArray::fromStdString(qv::test::PngBytes(12, 7, Qt::blue))
                         << QSize(12, 7);
    QTest::newRow("gif") << "new.gif" << QByteArray::fromStdString(qv::test::GifBytes())
                         << QSize(2, 2);
    QImage webp(9, 5, QImage::Format_RGB32);
    webp.fill(Qt::green);
    QByteArray webpBytes;
    QBuffer buffer(&webpBytes);
    buffer.open(QIODevice::WriteOnly);
    webp.save(&buffer, "WEBP");
    QTest::newRow("webp") << "new.webp" << webpBytes << QSize(9, 5);
}

void TestWindowEdit::pictureDropBecomesAJpegCover() {
    QFETCH(QString, name);
    QFETCH(QByteArray, picture);
    QFETCH(QSize, size);
    OpenOpsBook b;
    WindowHarness& h = b.h;
    h.Drop({QString::fromStdString(h.Dir().Write(name.toStdString(), picture.toStdString()))});
    QV_EXPECT_NO_MESSAGES(h);
    const QString cover = b.work + "OPS/images/cover.jpg";
    QCOMPARE(h.Edit("edtPicPath")->text(), cover);
    const std::string jpeg = FileBytes(cover);
    QVERIFY(jpeg.starts_with("\xFF\xD8"));
    QCOMPARE(qv::test::Decode(jpeg).size(), size);
    QCOMPARE(h.Preview(), qv::test::Decode(jpeg));
}

void TestWindowEdit::unreadableCoverDropShowsErrorAndStateAgrees_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");  // the message after "The picture \"<path>\" "
    QTest::newRow("no picture") << "broken.jpg" << QByteArray("no picture inside")
                                << "cannot be read: it is not a JPEG, PNG, GIF or WebP picture, "
                                   "or it is damaged.";
    QTest::newRow("svg named png")
        << "drawing.png"
        << QByteArray(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
               "<text y=\"6\">A</text></svg>")
        << "is an SVG picture; a cover must be a JPEG, PNG, GIF or WebP picture.";
    QTest::newRow("tiff named jpg")
        << "scan.jpg" << qv::test::TiffBytes()
        << "is a TIFF picture; a cover must be a JPEG, PNG, GIF or WebP picture.";
}

// A file that is no picture, or a picture of a kind a cover may not be, is refused with a
// message that names it; the cover stays.
void TestWindowEdit::unreadableCoverDropShowsErrorAndStateAgrees() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    OpenOpsBook b;
    WindowHarness& h = b.h;
    const std::string broken = h.Dir().Write(name.toStdString(), bytes.toStdString());
    h.Drop({QString::fromStdString(broken)});
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Critical);
    QCOMPARE(shown[0].Text, QString::fromStdString("The picture \"" + broken + "\" ") + refusal);
    const QString cover = b.work + "OPS/images/c.jpg";
    QCOMPARE(h.Edit("edtPicPath")->text(), cover);
    QCOMPARE(h.Window().Book().GetCoverPath(), cover.toStdString());
    QVERIFY(!qv::test::Exists(b.work + "OPS/images/cover.jpg"));
    QCOMPARE(h.Preview(), qv::test::Decode(FileBytes(cover)));
    QVERIFY(h.Window().IsBookOpen());
    QVERIFY(h.Edit("edtTitle")->isEnabled());
}

// The stylesheet is replaced whole and its font path becomes the book's and the box's, so that
// leaving the box writes nothing over it; the package document stays as it was.
void TestWindowEdit::stylesheetDropReplacesStylesheetAndShowsItsFontPath() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    const FileVersion opf = VersionOf(b.opf);
    qv::BookInfo book = h.Window().Book();
    Enter(h, "edtPathFont");
    const std::string sheet = "p { src:url(res:///other/font.ttf); }\n";
    h.Drop({QString::fromStdString(h.Dir().Write("My Style.CSS", sheet))});
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(FileBytes(b.css), sheet);
    book.SetFontPath("res:///other/font.ttf");
    QVERIFY(h.Window().Book() == book);
    QCOMPARE(h.Edit("edtPathFont")->text(), QString("res:///other/font.ttf"));

    const FileVersion css = VersionOf(b.css);
    Leave(h.Edit("edtPathFont"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(VersionOf(b.css) == css);
    QVERIFY(VersionOf(b.opf) == opf);
}

// A font path that the stylesheet's url(...) would read as another path is refused as the
// command line refuses it, naming what it reads back as; the stylesheet keeps its font path, which
// the box shows again, so a build does not carry the cut path.
void TestWindowEdit::fontPathThatReadsBackOtherwiseIsRefused() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    const std::string css = FileBytes(b.css);
    Enter(h, "edtPathFont");
    h.Type(h.Edit("edtPathFont"), "fonts/a)b.ttf");
    Leave(h.Edit("edtPathFont"));
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Critical);
    QCOMPARE(shown[0].Text, QString("The font path \"fonts/a)b.ttf\" reads back from the "
                                    "stylesheet \"OPS/style.css\" as \"fonts/a\""));
    QCOMPARE(h.Edit("edtPathFont")->text(), QString("res:///media/fonts/FZLTXIHK.ttf"));
    QCOMPARE(h.Window().Book().GetFontPath(), std::string("res:///media/fonts/FZLTXIHK.ttf"));
    QCOMPARE(FileBytes(b.css), css);
    QVERIFY(h.Window().IsBookOpen());
}

// A font path for a stylesheet that holds no font reference gives it one: typed, the stylesheet
// gets a font rule at once, the boxes show the book's values and nothing is reported; the save
// button stores the same path without a message.
void TestWindowEdit::fontPathWithoutReferenceGetsAFontRule() {
    WindowHarness h;
    auto files = qv::test::OpsBook("Ops Title", "Ann Author");
    const std::string plain = "p { margin: 0; }\n";
    for (auto& [name, bytes] : files) {
        if (name.ends_with(".css"))
            bytes = plain;
    }
    fs::create_directories(h.Dir().Path("books"));
    qv::test::MakeEpub(h.Dir().Path("books/plain.epub"), files);
    h.ClickEntry(h.AddBook(h.Dir().Path("books/plain.epub")));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtPathFont")->text(), QString());

    h.Click(h.Edit("edtPathFont"));
    h.Type(h.Edit("edtPathFont"), "res:///media/fonts/Typed.ttf");
    h.Click(h.Edit("edtTitle"));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtPathFont")->text(), QString("res:///media/fonts/Typed.ttf"));
    QCOMPARE(h.Edit("edtPathCSS")->text(), h.Window().CssPath());
    QCOMPARE(h.Window().Book().GetFontPath(), std::string("res:///media/fonts/Typed.ttf"));
    QVERIFY(FileBytes(h.Window().CssPath()).starts_with("p { margin: 0; }\r\n@font-face {"));
    QCOMPARE(qv::Stylesheet(h.Window().CssPath().toStdString()).GetFontPath(),
             std::string("res:///media/fonts/Typed.ttf"));

    h.Click(h.Edit("edtPathFont"));
    h.Type(h.Edit("edtPathFont"), "res:///media/fonts/Typed.ttf");
    h.Click(h.Button("btnSaveFontPath"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(h.Window().IsBookOpen());
}

// Without an open book a picture or stylesheet drop is refused, whether an entry is selected or
// not, and no file beside the executable changes.
void TestWindowEdit::dropsWithoutOpenBookTouchNothing() {
    WindowHarness h;
    const std::string picture = h.Dir().Write("drop/c.jpg", qv::test::JpegBytes(8, 8, Qt::red));
    const std::string sheet = h.Dir().Write("drop/s.css", "a{}");
    const std::vector<std::string> before = h.Dir().List();
    const std::string opf = FileBytes(h.AppDir() + "default.opf");
    const std::string css = FileBytes(h.AppDir() + "default.css");

    for (const std::string& file : {picture, sheet}) {
        h.Drop({QString::fromStdString(file)});
        const auto shown = h.TakeMessages();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].Text, QString("No book is open."));
    }

    h.AddBook(h.Dir().Path("drop/any.epub"));
    h.List()->topLevelItem(0)->setSelected(true);
    for (const std::string& file : {picture, sheet}) {
        h.Drop({QString::fromStdString(file)});
        const auto shown = h.TakeMessages();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].Text, QString("No book is open."));
    }
    QCOMPARE(h.Dir().List(), before);
    QCOMPARE(FileBytes(h.AppDir() + "default.opf"), opf);
    QCOMPARE(FileBytes(h.AppDir() + "default.css"), css);
    QVERIFY(!qv::test::Exists(h.AppDir() + "images/cover.jpg"));
}

void TestWindowEdit::buildWritesOutputNamedAfterEntry() {
    OpenOpsBook b("novel.epub");
    WindowHarness& h = b.h;
    h.Dir().Write("output/novel.epub", "an older build");
    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    const QString built = h.AppDir() + "output/novel.epub";
    const QStringList names = ZipNames(built);
    QCOMPARE(names.value(0), QString("mimetype"));
    QVERIFY(names.contains("OPS/content.opf"));
    QVERIFY(names.contains("OPS/images/c.jpg"));
    QCOMPARE(ZipEntry(built, "OPS/content.opf"), FileBytes(b.opf));
    QCOMPARE(h.List()->topLevelItemCount(), 1);
    QVERIFY(qv::test::Exists(b.opf));
    QVERIFY(h.Button("btnCreateEpub")->isEnabled());

    // The entry's caption as it reads at the build names the output.
    h.List()->topLevelItem(0)->setText(0, "renamed.epub");
    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(qv::test::Exists(h.AppDir() + "output/renamed.epub"));
}

void TestWindowEdit::buildWithClearRemovesEntryAndWorkFolders() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    h.Dir().Write("tmp/other/file.txt", "another book's work folder");
    h.Check("chkBuildClear")->setChecked(true);
    h.Click(h.Button("btnCreateEpub"));
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Information);
    QCOMPARE(shown[0].Text, kTmpCleared);
    QVERIFY(qv::test::Exists(h.AppDir() + "output/ops.epub"));
    QCOMPARE(h.List()->topLevelItemCount(), 0);
    QVERIFY(h.Dir().List("tmp").empty());
    // With its files gone the book is no longer shown: the template's values, editing disabled.
    QVERIFY(!h.Window().IsBookOpen());
    QVERIFY(h.Edit("edtTitle")->text() != "Ops Title");
    QVERIFY(!h.Edit("edtTitle")->isEnabled());
}

void TestWindowEdit::buildIsRefusedWithoutItsBookOrEntry() {
    const std::string noEntry = "No entry of the list is selected.";
    WindowHarness h;
    h.AddBook(h.Dir().Write("books/any.epub", "x"));
    h.List()->topLevelItem(0)->setSelected(true);
    // No book is open: the button is disabled, and the command itself refuses.
    QVERIFY(!h.Button("btnCreateEpub")->isEnabled());
    h.Button("btnCreateEpub")->setEnabled(true);
    h.Click(h.Button("btnCreateEpub"));
    auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text, QString("No book is open."));
    QVERIFY(!qv::test::Exists(h.AppDir() + "output"));

    OpenOpsBook b;
    WindowHarness& g = b.h;
    fs::copy_file(g.Dir().Path("books/ops.epub"), g.Dir().Path("books/other.epub"));
    const int other = g.AddBook(g.Dir().Path("books/other.epub"));
    g.List()->clearSelection();
    g.Click(g.Button("btnCreateEpub"));
    shown = g.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text, QString::fromStdString(noEntry));

    // Another entry selected: the open book is built under its own entry's name.
    g.List()->topLevelItem(other)->setText(0, "someone-else.epub");
    g.List()->topLevelItem(other)->setSelected(true);
    g.Click(g.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(g);
    QVERIFY(qv::test::Exists(g.AppDir() + "output/ops.epub"));
    QVERIFY(!qv::test::Exists(g.AppDir() + "output/someone-else.epub"));

    // A caption that is no plain file name is refused; nothing is written outside output/.
    g.List()->topLevelItem(0)->setText(0, "../escaped.epub");
    g.Click(g.Button("btnCreateEpub"));
    shown = g.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QVERIFY2(shown[0].Text.startsWith("Cannot build"), qPrintable(shown[0].Text));
    QVERIFY(!qv::test::Exists(g.AppDir() + "escaped.epub"));

    // A build with clearing removes the open book's entry and the book with it.
    g.List()->topLevelItem(0)->setText(0, "ops.epub");
    g.Check("chkBuildClear")->setChecked(true);
    g.Click(g.Button("btnCreateEpub"));
    QCOMPARE(g.TakeMessages().size(), size_t(1));
    QCOMPARE(g.List()->topLevelItemCount(), 1);
    g.List()->topLevelItem(0)->setSelected(true);
    const FileVersion built = VersionOf(g.AppDir() + "output/ops.epub");
    QVERIFY(!g.Button("btnCreateEpub")->isEnabled());
    g.Button("btnCreateEpub")->setEnabled(true);
    g.Click(g.Button("btnCreateEpub"));
    shown = g.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text, QString("No book is open."));
    QVERIFY(VersionOf(g.AppDir() + "output/ops.epub") == built);
}

// After the work folder vanished (removed by another program), leaving a changed box shows the
// package document's open error; Book keeps the old value, so the next exit tries again.
void TestWindowEdit::failedWriteShowsErrorAndIsRetried() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    const std::string original = FileBytes(b.opf);
    const QString cover = b.work + "OPS/images/c.jpg";
    const std::string picture = FileBytes(cover);
    fs::remove_all(b.work.toStdString());

    Enter(h, "edtTitle");
    h.Type(h.Edit("edtTitle"), "Lost Folder");
    Leave(h.Edit("edtTitle"));
    const QString error = "Cannot open file \"" + b.opf + "\". No such file or directory.";
    auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Critical);
    QCOMPARE(shown[0].Text, error);
    QCOMPARE(h.Window().Book().GetTitle(), std::string("Ops Title"));
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Lost Folder"));

    Leave(h.Edit("edtAuthor"));
    shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text, error);

    // Once the book's files are back, the next exit writes the waiting title.
    h.Dir().Write(b.opf.mid(h.AppDir().size()).toStdString(), original);
    h.Dir().Write(cover.mid(h.AppDir().size()).toStdString(), picture);
    Enter(h, "edtPathFont");
    Leave(h.Edit("edtPathFont"));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Window().Book().GetTitle(), std::string("Lost Folder"));
    QVERIFY(Holds(FileBytes(b.opf), "<dc:title>Lost Folder</dc:title>"));
}

void TestWindowEdit::clearCommandsEmptyTheirFolders() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    h.Click(h.Button("btnCreateEpub"));
    h.Dir().Write("tmp/x/y/z.txt", "z");
    const qv::BookInfo book = h.Window().Book();

    h.Click(h.Button("btnClearTmp"));
    auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Information);
    QCOMPARE(shown[0].Text, kTmpCleared);
    QVERIFY(h.Dir().List("tmp").empty());
    QVERIFY(!h.Dir().List("output").empty());

    h.Click(h.Button("btnClearOutput"));
    shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Information);
    QCOMPARE(shown[0].Text, kOutputCleared);
    QVERIFY(h.Dir().List("output").empty());

    // With its work folder gone the book is no longer shown; the list keeps its entry.
    QVERIFY(!h.Window().IsBookOpen());
    QVERIFY(!(h.Window().Book() == book));
    QVERIFY(!h.Edit("edtTitle")->isEnabled());
    QCOMPARE(h.List()->topLevelItemCount(), 1);

    // A missing folder is simply created.
    fs::remove_all(h.Dir().Path("output"));
    h.Click(h.Button("btnClearOutput"));
    QCOMPARE(h.TakeMessages().size(), size_t(1));
    QVERIFY(fs::is_directory(h.Dir().Path("output")));
}

void TestWindowEdit::outputFolderIsOpened() {
    WindowHarness h;
    h.Click(h.Button("btnOpenDirOutPut"));
    QCOMPARE(h.OpenedFolders(), QList<QUrl>{QUrl::fromLocalFile(h.AppDir() + "output/")});
    QV_EXPECT_NO_MESSAGES(h);
}

void TestWindowEdit::closingWritesTheLastChange() {
    OpenOpsBook b;
    WindowHarness& h = b.h;
    Enter(h, "edtAuthor");
    h.Type(h.Edit("edtAuthor"), "Written At Close");
    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(!h.Window().isVisible());
    QVERIFY(Holds(FileBytes(b.opf), ">Written At Close</dc:creator>"));

    // With nothing changed, closing writes nothing.
    OpenOpsBook c;
    const FileVersion opf = VersionOf(c.opf);
    const FileVersion css = VersionOf(c.css);
    c.h.Close();
    QVERIFY(VersionOf(c.opf) == opf);
    QVERIFY(VersionOf(c.css) == css);

    // A write that fails at close is shown, and the window closes all the same.
    OpenOpsBook d;
    fs::remove_all(d.work.toStdString());
    Enter(d.h, "edtTitle");
    d.h.Type(d.h.Edit("edtTitle"), "Nowhere");
    d.h.Close();
    const auto shown = d.h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QVERIFY(shown[0].Text.startsWith("Cannot open file"));
    QVERIFY(!d.h.Window().isVisible());
}

QTEST_MAIN(TestWindowEdit)
#include "tst_window_edit.moc"
