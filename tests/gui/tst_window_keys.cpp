// The keyboard alone runs the window: Ctrl+O adds books, Ctrl+B builds, Ctrl+Q closes, and Enter
// in a box writes what it holds.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "gui/support_window.h"

using qv::test::WindowHarness;

namespace {

std::string MakeBook(WindowHarness& h, const std::string& name) {
    const std::string path = h.Dir().Path(name);
    qv::test::MakeEpub(path, qv::test::OpsBook("Title", "Author"));
    return path;
}

}  // namespace

class TestWindowKeys : public QObject {
    Q_OBJECT
  private slots:
    void commandKeys_data();
    void commandKeys();
    void enterInABoxWritesIt_data();
    void enterInABoxWritesIt();
};

void TestWindowKeys::commandKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("bookOpen");
    QTest::newRow("Ctrl+O adds books") << int(Qt::Key_O) << false;
    QTest::newRow("Ctrl+B builds the open book") << int(Qt::Key_B) << true;
    QTest::newRow("Ctrl+B without a book does nothing") << int(Qt::Key_B) << false;
    QTest::newRow("Ctrl+Q closes") << int(Qt::Key_Q) << false;
}

// Each command key acts as its button does, wherever the focus is in the window.
void TestWindowKeys::commandKeys() {
    QFETCH(int, key);
    QFETCH(bool, bookOpen);
    WindowHarness h;
    const std::string book = MakeBook(h, "book.epub");
    if (bookOpen)
        h.ClickEntry(h.AddBook(book));
    h.SetChosenBooks({QString::fromStdString(MakeBook(h, "chosen.epub"))});
    const int entries = h.List()->topLevelItemCount();
    QTest::keyClick(h.Edit("edt1"), Qt::Key(key), Qt::ControlModifier);
    QV_EXPECT_NO_MESSAGES(h);

    QCOMPARE(h.List()->topLevelItemCount(), entries + (key == Qt::Key_O ? 1 : 0));
    QCOMPARE(qv::test::Exists(QString::fromStdString(h.Dir().Path("output/book.epub"))),
             key == Qt::Key_B && bookOpen);
    QCOMPARE(h.Window().isVisible(), key != Qt::Key_Q);
}

void TestWindowKeys::enterInABoxWritesIt_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");  // as the package document or stylesheet holds it
    QTest::newRow("title") << "edtTitle"
                           << "Entered"
                           << "<dc:title>Entered</dc:title>";
    QTest::newRow("author") << "edtAuthor"
                            << "Someone"
                            << ">Someone</dc:creator>";
    QTest::newRow("font path") << "edtPathFont"
                               << "res:///f/N.ttf"
                               << "url(res:///f/N.ttf)";
}

// Enter writes the box into the open book at once, the focus staying in the box.
void TestWindowKeys::enterInABoxWritesIt() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, written);
    WindowHarness h;
    h.ClickEntry(h.AddBook(MakeBook(h, "book.epub")));
    QLineEdit* edit = h.Edit(box.toLatin1().constData());
    QTest::mouseClick(edit, Qt::LeftButton);
    h.Type(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(edit->hasFocus());
    const QString file = box == "edtPathFont" ? h.Window().CssPath() : h.Window().OpfPath();
    const QString bytes = QString::fromStdString(qv::test::FileBytes(file));
    QVERIFY2(bytes.contains(written), qPrintable(bytes));
    QVERIFY(h.Window().HasUnbuiltEdits(h.List()->topLevelItem(0)));
}

QTEST_MAIN(TestWindowKeys)
#include "tst_window_keys.moc"
