// Collecting books in the list and opening them with a click.
#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <map>

#include "gui/support_window.h"
#include "platform/fs/Folders.h"

using qv::test::FileBytes;
using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

// What the window shows and holds, to compare before and after an action.
struct ShownState {
    qv::BookInfo Book;
    QStringList Boxes;
    QString WorkDir, OpfPath, CssPath;
    bool Editable = false;
    QImage Preview;

    bool operator==(const ShownState&) const = default;
};

ShownState Shown(WindowHarness& h) {
    ShownState s;
    s.Book = h.Window().Book();
    for (const char* name : {"edtTitle", "edtAuthor", "edtPicPath", "edtPathFont", "edtPathCSS"})
        s.Boxes << h.Edit(name)->text();
    s.WorkDir = h.Window().WorkDir();
    s.OpfPath = h.Window().OpfPath();
    s.CssPath = h.Window().CssPath();
    s.Editable = h.Edit("edtTitle")->isEnabled();
    s.Preview = h.Preview();
    return s;
}

QStringList Captions(QTreeWidget* list) {
    QStringList captions;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        captions << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
    return captions;
}

// A small good book with a JPEG cover, in the "OPS/" layout.
// text with every occurrence of from replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every file and folder below root with its bytes ("/" for a folder).
std::map<std::string, std::string> TreeBytes(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root))
        tree[fs::relative(e.path(), root).string()] =
            e.is_directory() ? "/" : FileBytes(e.path().string());
    return tree;
}

std::string MakeOpsBook(qv::test::TempDir& dir, const std::string& name, const std::string& title,
                        Qt::GlobalColor colour = Qt::red) {
    const std::string path = dir.Path("books/" + name);
    fs::create_directories(dir.Path("books"));
    qv::test::MakeEpub(
        path, qv::test::OpsBook(title, "Ann Author", "c.jpg", qv::test::JpegBytes(20, 30, colour)));
    return path;
}

}  // namespace

class TestWindowOpen : public QObject {
    Q_OBJECT
  private slots:
    void dialogAppendsChosenFilesInOrder();
    void dropAddsEveryArchiveAndNamesTheRest_data();
    void dropAddsEveryArchiveAndNamesTheRest();
    void dropOnAnEditBoxReachesTheWindow();
    void clickOpensPandocBook();
    void clickOpensBookWithPackageDocumentInOps();
    void bookNameIsCaptionWithoutLastExtension_data();
    void bookNameIsCaptionWithoutLastExtension();
    void clickingAgainKeepsEditsInWorkFolder();
    void firstPackageDocumentAndStylesheetAreTaken();
    void failedOpeningKeepsWhatWasShown_data();
    void failedOpeningKeepsWhatWasShown();
    void refusedNamesRemoveNothing();
    void coverThatIsNoPictureOfTheBookIsNoCover_data();
    void coverThatIsNoPictureOfTheBookIsNoCover();
    void bookWithoutStylesheetOpensAndSaysWhatItCannotDo();
    void damagedBookOfTheSameNameLeavesTheOpenOne();
    void entriesLeftOutAreAWarningAndTheBookOpens();
    void pngAndGifCoversArePreviewed_data();
    void pngAndGifCoversArePreviewed();
    void coverOfAnotherKindIsNotPreviewed_data();
    void coverOfAnotherKindIsNotPreviewed();
    void clickOnEmptyPartKeepsTheOpenBookAndKeyboardOpens();
    void openingRunsBehindModalProgress();
    void closeRequestedMidwayWaitsForTheOpening();
};

void TestWindowOpen::dialogAppendsChosenFilesInOrder() {
    WindowHarness h;
    h.SetChosenBooks({"/data/b.epub", "/data/sub/a.EPUB", "/data/notes.txt"});
    h.Click(h.Button("btnOpenEpub"));
    h.SetChosenBooks({"/data/b.epub"});
    h.Click(h.Button("btnOpenEpub"));
    h.SetChosenBooks({});  // cancelled
    h.Click(h.Button("btnOpenEpub"));
    // A file listed already is not added again.
    QCOMPARE(Captions(h.List()),
             QStringList({"b.epub|/data/", "a.EPUB|/data/sub/", "notes.txt|/data/"}));
    QVERIFY(h.List()->selectedItems().isEmpty());
    QVERIFY(!h.Window().IsBookOpen());
    QV_EXPECT_NO_MESSAGES(h);
}

void TestWindowOpen::dropAddsEveryArchiveAndNamesTheRest_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("refused");  // what the one message names; "" for no message
    QTest::newRow("five files") << QStringList{"/d/one.epub", "/d/two.epub", "/d/3.epub",
                                               "/d/4.epub", "/d/5.epub"}
                                << QStringList{"one.epub|/d/", "two.epub|/d/", "3.epub|/d/",
                                               "4.epub|/d/", "5.epub|/d/"}
                                << "";
    QTest::newRow("upper case") << QStringList{"/d/BIG.EPUB"} << QStringList{"BIG.EPUB|/d/"} << "";
    QTest::newRow("mixed case") << QStringList{"/d/x.ePub"} << QStringList{"x.ePub|/d/"} << "";
    QTest::newRow("first is no archive") << QStringList{"/d/notes.txt", "/d/two.epub"}
                                         << QStringList{"two.epub|/d/"} << "/d/notes.txt";
    QTest::newRow("archive-like name")
        << QStringList{"/d/book.epub.zip"} << QStringList{} << "/d/book.epub.zip";
    QTest::newRow("picture without open book")
        << QStringList{"/d/c.jpg"} << QStringList{} << "No book is open.";
}

// Every archive dropped joins the list, none is opened; what cannot be used is named in one
// message.
void TestWindowOpen::dropAddsEveryArchiveAndNamesTheRest() {
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, entries);
    QFETCH(QString, refused);
    WindowHarness h;
    h.Drop(dropped);
    QCOMPARE(Captions(h.List()), entries);
    QVERIFY(h.List()->selectedItems().isEmpty());
    QVERIFY(!h.Window().IsBookOpen());
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(refused.isEmpty() ? 0 : 1));
    if (!refused.isEmpty())
        QVERIFY2(shown[0].Text.contains(refused), qPrintable(shown[0].Text));
}

void TestWindowOpen::dropOnAnEditBoxReachesTheWindow() {
    WindowHarness h;
    const QString before = h.Edit("Edit3")->text();
    h.Drop({"/d/a.epub"}, h.Edit("Edit3"));
    h.Drop({"/d/b.epub"}, h.List()->viewport());
    QCOMPARE(Captions(h.List()), QStringList({"a.epub|/d/", "b.epub|/d/"}));
    QCOMPARE(h.Edit("Edit3")->text(), before);
}

void TestWindowOpen::clickOpensPandocBook() {
    WindowHarness h;
    const std::string cover = qv::test::JpegBytes(40, 60, Qt::green);
    const std::string path = h.Dir().Path("books/Pandoc Novel.epub");
    fs::create_directories(h.Dir().Path("books"));
    qv::test::MakePandocEpub(path, "Der Titel", "Jörg Müller", "res:///fonts/a.ttf", cover);
    h.Drop({QString::fromStdString(path)});
    QCOMPARE(h.List()->topLevelItemCount(), 1);
    h.ClickEntry(0);

    QV_EXPECT_NO_MESSAGES(h);
    const QString work = h.AppDir() + "tmp/Pandoc Novel/";
    QCOMPARE(h.Window().WorkDir(), work);
    QCOMPARE(h.Window().OpfPath(), work + "EPUB/content.opf");
    QCOMPARE(h.Window().CssPath(), work + "EPUB/styles/stylesheet1.css");
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Der Titel"));
    QCOMPARE(h.Edit("edtAuthor")->text(), QString::fromUtf8("Jörg Müller"));
    QCOMPARE(h.Edit("edtPicPath")->text(), work + "EPUB/media/cover.jpg");
    QCOMPARE(h.Edit("edtPathFont")->text(), QString("res:///fonts/a.ttf"));
    QCOMPARE(h.Edit("edtPathCSS")->text(), work + "EPUB/styles/stylesheet1.css");
    QCOMPARE(h.Window().Book().GetTitle(), std::string("Der Titel"));
    QCOMPARE(h.Window().Book().GetCssPath(), (work + "EPUB/styles/stylesheet1.css").toStdString());
    QCOMPARE(h.Preview(), qv::test::Decode(cover));
    QVERIFY(h.Window().IsBookOpen());
    for (const char* name : {"edtPicPath", "edtAuthor", "edtTitle", "edtPathFont", "edtPathCSS"})
        QVERIFY2(h.Edit(name)->isEnabled(), name);
    for (const char* name : {"btnCreateEpub", "btnSaveFontPath", "btnLoadFontPath"})
        QVERIFY2(h.Button(name)->isEnabled(), name);
}

void TestWindowOpen::clickOpensBookWithPackageDocumentInOps() {
    WindowHarness h;
    const std::string path = MakeOpsBook(h.Dir(), "ops.epub", "Ops Title", Qt::yellow);
    h.AddBook(path);
    h.ClickEntry(0);
    QV_EXPECT_NO_MESSAGES(h);
    const QString work = h.AppDir() + "tmp/ops/";
    QCOMPARE(h.Window().OpfPath(), work + "OPS/content.opf");
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Ops Title"));
    QCOMPARE(h.Edit("edtAuthor")->text(), QString("Ann Author"));
    QCOMPARE(h.Edit("edtPicPath")->text(), work + "OPS/images/c.jpg");
    QCOMPARE(h.Edit("edtPathFont")->text(), QString("res:///media/fonts/FZLTXIHK.ttf"));
    QCOMPARE(h.Preview(), qv::test::Decode(FileBytes(work + "OPS/images/c.jpg")));
    // The archive the user picked is only read.
    QVERIFY(qv::test::Exists(QString::fromStdString(path)));
}

void TestWindowOpen::bookNameIsCaptionWithoutLastExtension_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("workDir");
    QTest::newRow("two dots") << "my.book.epub"
                              << "tmp/my.book/";
    QTest::newRow("no dot") << "plainbook"
                            << "tmp/plainbook/";
    QTest::newRow("upper case extension") << "Loud.EPUB"
                                          << "tmp/Loud/";
}

void TestWindowOpen::bookNameIsCaptionWithoutLastExtension() {
    QFETCH(QString, file);
    QFETCH(QString, workDir);
    WindowHarness h;
    h.AddBook(MakeOpsBook(h.Dir(), file.toStdString(), "T"));
    h.ClickEntry(0);
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Window().WorkDir(), h.AppDir() + workDir);
    QVERIFY(qv::test::Exists(h.AppDir() + workDir + "OPS/content.opf"));
}

// A click on the open book's entry keeps the book as it is: the edit written into its work folder
// stays, and nothing is unpacked afresh.
void TestWindowOpen::clickingAgainKeepsEditsInWorkFolder() {
    WindowHarness h;
    h.AddBook(MakeOpsBook(h.Dir(), "again.epub", "First Title"));
    h.ClickEntry(0);
    const QString opf = h.Window().OpfPath();
    h.Dir().Write("tmp/again/OPS/extra.txt", "left over");
    h.Edit("edtTitle")->setFocus();
    h.Type(h.Edit("edtTitle"), "Changed Title");
    h.ClickEntry(0);  // leaves the box, writing the title
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Changed Title"));
    QCOMPARE(h.Window().Book().GetTitle(), std::string("Changed Title"));
    QVERIFY(FileBytes(opf).find("Changed Title</dc:title>") != std::string::npos);
    QVERIFY(qv::test::Exists(h.AppDir() + "tmp/again/OPS/extra.txt"));
}

void TestWindowOpen::firstPackageDocumentAndStylesheetAreTaken() {
    WindowHarness h;
    auto files = qv::test::OpsBook("Main", "A");
    for (auto& [name, bytes] : qv::test::OpsBook("Second", "B")) {
        if (name.starts_with("OPS/"))
            files.push_back({"ZZZ/" + name.substr(4), bytes});
    }
    const std::string path = h.Dir().Path("two.epub");
    qv::test::MakeEpub(path, files);
    h.AddBook(path);
    h.ClickEntry(0);
    QV_EXPECT_NO_MESSAGES(h);
    // Whichever the folder search lists first, both documents come from one place.
    const QString opf = h.Window().OpfPath();
    const QString folder = opf.left(opf.lastIndexOf('/') + 1);
    QCOMPARE(h.Window().CssPath(), folder + "style.css");
    QCOMPARE(h.Edit("edtTitle")->text(), QString(folder.endsWith("OPS/") ? "Main" : "Second"));
}

void TestWindowOpen::failedOpeningKeepsWhatWasShown_data() {
    QTest::addColumn<QString>("caption");  // the failing entry's file name
    QTest::addColumn<QString>("kind");     // how its archive is made
    QTest::addColumn<QString>("message");  // %1: program folder, %2: books folder

    QTest::newRow("missing archive") << "gone.epub"
                                     << "missing"
                                     << "Cannot open file \"%2gone.epub\". No such file or "
                                        "directory.";
    QTest::newRow("not a zip") << "text.epub"
                               << "text"
                               << "\"%2text.epub\" is not an EPUB/ZIP file.";
    QTest::newRow("cut off") << "cut.epub"
                             << "cut"
                             << "\"%2cut.epub\": Incomplete Zip File.";
    QTest::newRow("no package document")
        << "noopf.epub"
        << "noopf"
        << "The book \"%2noopf.epub\" has no package document (.opf file), so it cannot be opened.";
    QTest::newRow("malformed package document") << "bad.epub"
                                                << "badopf"
                                                << "";
}

// Each failing entry is clicked twice: while the template is shown, and after a good book was
// opened. Both times the window keeps exactly what it showed, and the message names the reason.
void TestWindowOpen::failedOpeningKeepsWhatWasShown() {
    QFETCH(QString, caption);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    WindowHarness h;
    const std::string books = h.Dir().Path("books/");
    const std::string bad = books + caption.toStdString();
    fs::create_directories(books);
    auto files = qv::test::OpsBook("Bad", "B");
    if (kind == "text")
        h.Dir().Write("books/" + caption.toStdString(), "This is no archive at all.\n");
    if (kind == "cut")  // a local header and nothing after it: the end of the archive is gone
        h.Dir().Write("books/" + caption.toStdString(), std::string("PK\x03\x04", 4) + "cut");
    if (kind == "noopf")
        std::erase_if(files, [](auto& f) { return f.first.ends_with(".opf"); });
    if (kind == "badopf")
        files[2].second = "<?xml version=\"1.0\"?>\n<package>\n  <metadata>\n</package>\n";
    if (kind != "missing" && kind != "text" && kind != "cut")
        qv::test::MakeEpub(bad, files);
    const int badRow = h.AddBook(bad);

    for (bool withBook : {false, true}) {
        if (withBook) {
            h.AddBook(MakeOpsBook(h.Dir(), "good.epub", "Good Book"));
            h.ClickEntry(h.List()->topLevelItemCount() - 1);
            QV_EXPECT_NO_MESSAGES(h);
        }
        const ShownState before = Shown(h);
        h.ClickEntry(badRow);
        const auto shown = h.TakeMessages();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].Icon, QMessageBox::Critical);
        if (!message.isEmpty())
            QCOMPARE(shown[0].Text, QString(message)
                                        .replace("%1", h.AppDir())
                                        .replace("%2", QString::fromStdString(books)));
        if (kind == "badopf")
            QVERIFY2(shown[0].Text.contains("content.opf"), qPrintable(shown[0].Text));
        QVERIFY(Shown(h) == before);
        QCOMPARE(h.Window().IsBookOpen(), withBook);
    }
    // The good book's work folder was not touched by the failed openings.
    QVERIFY(qv::test::Exists(h.AppDir() + "tmp/good/OPS/content.opf"));
}

// Captions edited so that the book name would be no plain folder name: nothing is removed or
// written, not even the other books' work folders, and the state stays.
void TestWindowOpen::refusedNamesRemoveNothing() {
    WindowHarness h;
    h.AddBook(MakeOpsBook(h.Dir(), "good.epub", "Good Book"));
    h.ClickEntry(0);
    h.Dir().Write("books/x.epub", FileBytes(h.Dir().Path("books/good.epub")));
    h.Dir().Write("outside/keep.txt", "keep");
    fs::create_directories(h.Dir().Path("copies"));
    const std::vector<std::string> tmpBefore = h.Dir().List("tmp");
    const std::vector<std::string> appBefore = h.Dir().List();

    int copies = 0;
    for (const QString& caption :
         {QString("../x.epub"), QString(".epub"), QString("."), QString("..epub"),
          QString("../outside.epub"), QString("a/b.epub")}) {
        // A copy of its own each time, as a file listed already is not added again.
        const std::string copy = "copies/" + std::to_string(++copies) + ".epub";
        h.Dir().Write(copy, FileBytes(h.Dir().Path("books/good.epub")));
        const int row = h.AddBook(h.Dir().Path(copy));
        h.List()->topLevelItem(row)->setText(0, caption);
        const ShownState before = Shown(h);
        h.ClickEntry(row);
        const auto shown = h.TakeMessages();
        QCOMPARE(shown.size(), size_t(1));
        QVERIFY2(shown[0].Text.contains("cannot be a work folder"), qPrintable(shown[0].Text));
        QVERIFY(Shown(h) == before);
        QCOMPARE(h.Dir().List("tmp"), tmpBefore);
        QCOMPARE(h.Dir().List(), appBefore);
        QCOMPARE(FileBytes(h.Dir().Path("outside/keep.txt")), std::string("keep"));
    }
}

// Entries left out while unpacking are named in a warning; the book opens all the same.
void TestWindowOpen::entriesLeftOutAreAWarningAndTheBookOpens() {
    WindowHarness h;
    auto files = qv::test::OpsBook("Kept", "A");
    files.push_back({"../evil.txt", "x"});
    files.push_back({"OPS/content.opf", "a second package document of the same name"});
    const std::string path = h.Dir().Path("odd.epub");
    qv::test::MakeEpub(path, files);
    h.ClickEntry(h.AddBook(path));

    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Warning);
    QCOMPARE(shown[0].Text, QString::fromStdString(
                                "Some entries of \"" + path +
                                "\" were left out: ../evil.txt (its path climbs out of the book "
                                "with \"..\"); OPS/content.opf (a later entry of a name already "
                                "unpacked)"));
    QVERIFY(h.Window().IsBookOpen());
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Kept"));
}

void TestWindowOpen::coverThatIsNoPictureOfTheBookIsNoCover_data() {
    QTest::addColumn<QString>("href");
    QTest::newRow("missing file") << "images/gone.jpg";
    QTest::newRow("a device outside the book") << "../../../../../../../../../../../../dev/zero";
    QTest::newRow("a file beside the work folder") << "../../outside.jpg";
    QTest::newRow("a folder") << "images";
}

// A cover item naming anything but a picture file inside the book shows no cover: the book opens
// and stays editable, nothing outside the book is read, and no message is shown.
void TestWindowOpen::coverThatIsNoPictureOfTheBookIsNoCover() {
    QFETCH(QString, href);
    WindowHarness h;
    h.Dir().Write("tmp/outside.jpg", qv::test::JpegBytes(8, 8, Qt::green));
    auto files =
        qv::test::OpsBook("No Cover Here", "C", "c.jpg", qv::test::JpegBytes(8, 8, Qt::red));
    for (auto& [name, bytes] : files) {
        if (name.ends_with(".opf"))
            bytes = ReplaceAll(bytes, "\"images/c.jpg\"", "\"" + href.toStdString() + "\"");
    }
    const std::string path = h.Dir().Path("books/nocover.epub");
    fs::create_directories(h.Dir().Path("books"));
    qv::test::MakeEpub(path, files);
    h.ClickEntry(h.AddBook(path));

    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtTitle")->text(), QString("No Cover Here"));
    QCOMPARE(h.Edit("edtPicPath")->text(), QString());
    QVERIFY(h.Window().IsBookOpen());
    QVERIFY(h.Edit("edtTitle")->isEnabled());
    QVERIFY(!h.Preview().isNull());  // the program's own no-cover picture
    QCOMPARE(h.Preview(), qv::test::Decode(FileBytes(h.AppDir() + "images/noCover.jpg")));
}

// A book without a stylesheet opens: title and author are edited as usual; a stylesheet drop is
// refused with a message naming the book and adds nothing; a font path gives the book a new
// stylesheet, which the stylesheet box shows at once.
void TestWindowOpen::bookWithoutStylesheetOpensAndSaysWhatItCannotDo() {
    WindowHarness h;
    auto files = qv::test::OpsBook("Plain", "P");
    std::erase_if(files, [](auto& f) { return f.first.ends_with(".css"); });
    fs::create_directories(h.Dir().Path("books"));
    const std::string path = h.Dir().Path("books/nocss.epub");
    qv::test::MakeEpub(path, files);
    h.ClickEntry(h.AddBook(path));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtPathCSS")->text(), QString());
    QCOMPARE(h.Edit("edtPathFont")->text(), QString());
    QVERIFY(h.Edit("edtTitle")->isEnabled());

    h.Click(h.Edit("edtTitle"));
    h.Type(h.Edit("edtTitle"), "Plain Two");
    h.Click(h.Edit("edtAuthor"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(FileBytes(h.Window().OpfPath()).find("Plain Two</dc:title>") != std::string::npos);

    const std::string sheet = h.Dir().Write("drop/s.css", "@font-face{src:url(f.ttf);}");
    h.Drop({QString::fromStdString(sheet)});
    auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text,
             "The book \"nocss\" has no stylesheet (.css file), so the stylesheet \"" +
                 QString::fromStdString(sheet) + "\" was not added to it.");
    QCOMPARE(qv::SearchFiles(h.Window().WorkDir().toStdString(), ".css").size(), size_t(0));

    h.Click(h.Edit("edtPathFont"));
    h.Type(h.Edit("edtPathFont"), "res:///f.ttf");
    h.Click(h.Edit("edtTitle"));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtPathFont")->text(), QString("res:///f.ttf"));
    QVERIFY(h.Window().CssPath().endsWith("/OPS/font.css"));
    QCOMPARE(h.Edit("edtPathCSS")->text(), h.Window().CssPath());
    QVERIFY(h.Window().IsBookOpen());
}

// A damaged book with the open book's file name, from another folder, fails to open; the open
// book's work folder stays byte for byte as it was, no partial folder is left, and a build packs
// the open book.
void TestWindowOpen::damagedBookOfTheSameNameLeavesTheOpenOne() {
    WindowHarness h;
    h.ClickEntry(h.AddBook(MakeOpsBook(h.Dir(), "good.epub", "Good Book")));
    h.Click(h.Edit("edtTitle"));
    h.Type(h.Edit("edtTitle"), "Edited Good");
    h.Click(h.Edit("edtAuthor"));
    QV_EXPECT_NO_MESSAGES(h);
    const std::string work = h.Dir().Path("tmp/good/");
    const auto before = TreeBytes(work);

    auto files = qv::test::OpsBook("Damaged", "D");
    std::erase_if(files, [](auto& f) { return f.first.ends_with(".opf"); });
    fs::create_directories(h.Dir().Path("elsewhere"));
    qv::test::MakeEpub(h.Dir().Path("elsewhere/good.epub"), files);
    h.ClickEntry(h.AddBook(h.Dir().Path("elsewhere/good.epub")));
    QCOMPARE(h.TakeMessages().size(), size_t(1));

    QCOMPARE(TreeBytes(work), before);
    QCOMPARE(h.Dir().List("tmp"), std::vector<std::string>{"good"});
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Edited Good"));
    QCOMPARE(h.Window().Book().GetTitle(), std::string("Edited Good"));
}

void TestWindowOpen::pngAndGifCoversArePreviewed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const std::string png = qv::test::PngBytes(16, 24, Qt::magenta);
    QTest::newRow("png") << "c.png" << QByteArray::fromStdString(png);
    QTest::newRow("gif") << "c.gif" << QByteArray::fromStdString(qv::test::GifBytes());
    QTest::newRow("png named jpg") << "c.jpg" << QByteArray::fromStdString(png);
}

void TestWindowOpen::pngAndGifCoversArePreviewed() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    WindowHarness h;
    const std::string path = h.Dir().Path("pic.epub");
    qv::test::MakeEpub(path,
                       qv::test::OpsBook("Pic", "P", name.toStdString(), bytes.toStdString()));
    h.ClickEntry(h.AddBook(path));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(!h.Preview().isNull());
    QCOMPARE(h.Preview(), qv::test::Decode(bytes.toStdString()));
}

void TestWindowOpen::coverOfAnotherKindIsNotPreviewed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" "
        "height=\"30\"><rect width=\"20\" height=\"30\" fill=\"red\"/>"
        "<text x=\"1\" y=\"15\">Cover</text></svg>";
    QTest::newRow("svg") << "c.svg" << svg << "an SVG picture";
    QTest::newRow("svg named png") << "c.png" << svg << "an SVG picture";
    QTest::newRow("tiff named jpg") << "c.jpg" << qv::test::TiffBytes() << "a TIFF picture";
}

// A book whose cover is a picture of a kind a cover may not be (SVG, TIFF, ...) opens, but its
// cover is not decoded: the preview stays blank and a message names the picture and its kind.
void TestWindowOpen::coverOfAnotherKindIsNotPreviewed() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    WindowHarness h;
    const std::string path = h.Dir().Path("other.epub");
    qv::test::MakeEpub(path,
                       qv::test::OpsBook("Other", "O", name.toStdString(), bytes.toStdString()));
    h.ClickEntry(h.AddBook(path));
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Critical);
    QCOMPARE(shown[0].Text, "The picture \"" + name + "\" is " + kind +
                                "; a cover must be a JPEG, PNG, GIF or WebP picture.");
    QVERIFY(h.Preview().isNull());
    QVERIFY(h.Window().IsBookOpen());
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Other"));
    QVERIFY(h.Edit("edtTitle")->isEnabled());
}

// A click below the entries opens nothing and leaves the open book highlighted, so Build builds
// the book shown; moving the highlight with the keyboard opens the book highlighted.
void TestWindowOpen::clickOnEmptyPartKeepsTheOpenBookAndKeyboardOpens() {
    WindowHarness h;
    h.AddBook(MakeOpsBook(h.Dir(), "one.epub", "One"));
    h.AddBook(MakeOpsBook(h.Dir(), "two.epub", "Two"));
    h.ClickEntry(0);
    QCOMPARE(h.Edit("edtTitle")->text(), QString("One"));
    const ShownState before = Shown(h);

    QTreeWidget* list = h.List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(20, list->viewport()->height() - 5));
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(0)});
    QVERIFY(Shown(h) == before);
    QVERIFY(!qv::test::Exists(h.AppDir() + "tmp/two"));
    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(qv::test::Exists(h.AppDir() + "output/one.epub"));

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(1)});
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Two"));
    QVERIFY(qv::test::Exists(h.AppDir() + "tmp/two"));
}

// A book big enough that unpacking it takes a while.
std::string MakeBigBook(WindowHarness& h) {
    auto files = qv::test::OpsBook("Big", "B");
    std::string noise(24 << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    files.push_back({"OPS/noise.bin", noise});
    const std::string path = h.Dir().Path("big.epub");
    qv::test::MakeEpub(path, files);
    return path;
}

QProgressDialog* ShownProgress() {
    return qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
}

// While a book is being unpacked a modal progress dialog shows its name, and a click on another
// command of the window does nothing.
void TestWindowOpen::openingRunsBehindModalProgress() {
    WindowHarness h;
    h.ClickEntry(h.AddBook(MakeOpsBook(h.Dir(), "small.epub", "Small")));  // creates tmp/
    const int big = h.AddBook(MakeBigBook(h));
    QV_EXPECT_NO_MESSAGES(h);

    QString label;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        QProgressDialog* dialog = ShownProgress();
        if (!dialog)
            return;
        label = dialog->labelText();
        modal = dialog->isModal();
        // A click that still reached the window mid-way must start nothing.
        h.Click(h.Button("btnClearTmp"));
    });
    h.ClickEntry(big);
    QCOMPARE(label, QString("big.epub"));
    QVERIFY(modal);
    QV_EXPECT_NO_MESSAGES(h);              // the clear command's message never came
    QVERIFY(h.TakeQuestions().isEmpty());  // nor its question
    QVERIFY(qv::test::Exists(h.AppDir() + "tmp/big/OPS/noise.bin"));
    QVERIFY(ShownProgress() == nullptr);
}

// A request to close (as SIGTERM makes) that comes during an opening waits for its end; the
// window then closes the normal way.
void TestWindowOpen::closeRequestedMidwayWaitsForTheOpening() {
    WindowHarness h;
    const int row = h.AddBook(MakeBigBook(h));
    bool visibleAfterRequest = false;
    QTimer::singleShot(0, [&] {
        if (!ShownProgress())
            return;
        h.Window().RequestClose();
        QCoreApplication::processEvents();
        visibleAfterRequest = h.Window().isVisible() && ShownProgress() != nullptr;
    });
    h.ClickEntry(row);
    QVERIFY(visibleAfterRequest);
    QTRY_VERIFY(!h.Window().isVisible());
    QVERIFY(h.Window().IsBookOpen());
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Big"));
    QV_EXPECT_NO_MESSAGES(h);
}

QTEST_MAIN(TestWindowOpen)
#include "tst_window_open.moc"
