// The window says what happened: the bottom label names the built book and what a drop took, a
// drop the window cannot use is answered with why, a drag over the window says what a drop would
// do, and the output button opens its folder even before the first build.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "gui/support_window.h"

using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

QLabel* Status(WindowHarness& h) {
    return h.Window().findChild<QLabel*>("lblOutputDir");
}

std::string MakeBook(WindowHarness& h, const std::string& name) {
    fs::create_directories(h.Dir().Path("books"));
    const std::string path = h.Dir().Path("books/" + name);
    qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author"));
    return path;
}

}  // namespace

class TestWindowStatus : public QObject {
    Q_OBJECT
  private slots:
    void buildNamesTheBuiltBook();
    void outputButtonCreatesTheMissingFolder();
    void dropSaysWhatItTook_data();
    void dropSaysWhatItTook();
    void dragOverTheWindowSaysWhatADropWouldDo();
};

void TestWindowStatus::buildNamesTheBuiltBook() {
    WindowHarness h;
    h.ClickEntry(h.AddBook(MakeBook(h, "named.epub")));
    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    const QString built = QDir::toNativeSeparators(h.AppDir() + "output/named.epub");
    QVERIFY2(Status(h)->text().contains(built), qPrintable(Status(h)->text()));
    QCOMPARE(Status(h)->toolTip(), QDir::toNativeSeparators(h.AppDir() + "output/"));
}

void TestWindowStatus::outputButtonCreatesTheMissingFolder() {
    WindowHarness h;
    QVERIFY(!fs::exists(h.Dir().Path("output")));
    h.Click(h.Button("btnOpenDirOutPut"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(fs::is_directory(h.Dir().Path("output")));
    QCOMPARE(h.OpenedFolders(), QList<QUrl>{QUrl::fromLocalFile(h.AppDir() + "output/")});
}

void TestWindowStatus::dropSaysWhatItTook_data() {
    QTest::addColumn<QStringList>("files");  // dropped together, made under the program folder
    QTest::addColumn<int>("books");          // entries the list gains
    QTest::addColumn<QString>("status");     // what the bottom label then contains
    QTest::addColumn<QString>("refused");    // what a message names; "" for no message
    QTest::newRow("three books") << QStringList{"a.epub", "b.epub", "c.epub"} << 3
                                 << "3 books added"
                                 << "";
    QTest::newRow("a cover") << QStringList{"front.jpg"} << 0 << "cover taken from front.jpg"
                             << "";
    QTest::newRow("a book and a text file")
        << QStringList{"d.epub", "notes.txt"} << 1 << "1 book added"
        << "notes.txt";
    QTest::newRow("two pictures") << QStringList{"front.jpg", "back.png"} << 0
                                  << "cover taken from front.jpg"
                                  << "back.png";
}

// A drop of several files takes every book and the first cover picture; the label says what was
// taken, and one message names what was not and why.
void TestWindowStatus::dropSaysWhatItTook() {
    QFETCH(QStringList, files);
    QFETCH(int, books);
    QFETCH(QString, status);
    QFETCH(QString, refused);
    WindowHarness h;
    h.ClickEntry(h.AddBook(MakeBook(h, "open.epub")));
    QStringList paths;
    for (const QString& file : files) {
        const std::string name = "drop/" + file.toStdString();
        if (file.endsWith(".epub"))
            paths << QString::fromStdString(MakeBook(h, file.toStdString()));
        else if (file.endsWith(".jpg"))
            paths << QString::fromStdString(
                h.Dir().Write(name, qv::test::JpegBytes(12, 16, Qt::green)));
        else if (file.endsWith(".png"))
            paths << QString::fromStdString(
                h.Dir().Write(name, qv::test::PngBytes(12, 16, Qt::blue)));
        else
            paths << QString::fromStdString(h.Dir().Write(name, "text"));
    }
    h.Drop(paths);
    QCOMPARE(h.List()->topLevelItemCount(), 1 + books);
    QVERIFY2(Status(h)->text().contains(status), qPrintable(Status(h)->text()));
    const auto shown = h.TakeMessages();
    if (refused.isEmpty()) {
        QVERIFY2(shown.empty(), qPrintable(qv::test::Texts(shown)));
    } else {
        QCOMPARE(shown.size(), size_t(1));
        QVERIFY2(shown[0].Text.contains(refused) && shown[0].Text.contains("EPUB books"),
                 qPrintable(shown[0].Text));
    }
    if (files.contains("front.jpg"))
        QCOMPARE(h.Preview().size(), QSize(12, 16));
}

// The label tells what a drop would do while files are dragged over the window, and shows what
// it showed before once the drag leaves.
void TestWindowStatus::dragOverTheWindowSaysWhatADropWouldDo() {
    WindowHarness h;
    const QString before = Status(h)->text();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(h.Dir().Path("x/one.epub"))),
                  QUrl::fromLocalFile(QString::fromStdString(h.Dir().Path("x/two.epub"))),
                  QUrl::fromLocalFile(QString::fromStdString(h.Dir().Path("x/face.png")))});
    QWidget* over = h.Edit("edtTitle");
    QDragEnterEvent enter(over->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(over, &enter);
    QVERIFY(enter.isAccepted());
    const QString hint = Status(h)->text();
    QVERIFY2(hint.contains("2 books") && hint.contains("face.png"), qPrintable(hint));

    QDragLeaveEvent leave;
    QApplication::sendEvent(over, &leave);
    QCOMPARE(Status(h)->text(), before);
}

QTEST_MAIN(TestWindowStatus)
#include "tst_window_status.moc"
