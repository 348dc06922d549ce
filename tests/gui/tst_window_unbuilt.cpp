// Edits not yet built are never lost without a word: a book left for another keeps its work
// folder and is taken up again as it was, its entry is marked, closing and clearing ask first, and
// a clearing leaves the window without a book.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "gui/support_window.h"

using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

// A window with two books in its list, "a.epub" (row 0) and "b.epub" (row 1).
struct TwoBooks {
    WindowHarness h;
    int a = -1;
    int b = -1;

    TwoBooks() {
        const std::string pathA = h.Dir().Path("books/a.epub");
        const std::string pathB = h.Dir().Path("books/b.epub");
        fs::create_directories(h.Dir().Path("books"));
        qv::test::MakeEpub(pathA, qv::test::OpsBook("Title A", "Author A"));
        qv::test::MakeEpub(pathB, qv::test::OpsBook("Title B", "Author B"));
        a = h.AddBook(pathA);
        b = h.AddBook(pathB);
    }

    QTreeWidgetItem* Entry(int row) { return h.List()->topLevelItem(row); }
    QLineEdit* Title() { return h.Edit("edtTitle"); }

    // Types a new title into the open book and writes it, as Enter in the box does.
    void RetitleOpenBook(const QString& title) {
        QTest::mouseClick(Title(), Qt::LeftButton);
        h.Type(Title(), title);
        QTest::keyClick(Title(), Qt::Key_Return);
    }

    QString WorkOpf(const char* book) {
        return QString::fromStdString(
            qv::test::FileBytes(h.Dir().Path(std::string("tmp/") + book + "/OPS/content.opf")));
    }
};

}  // namespace

class TestWindowUnbuilt : public QObject {
    Q_OBJECT
  private slots:
    void bookLeftWithEditsIsTakenUpAgain();
    void openBookChosenAgainKeepsItsEdits();
    void closingWithEditsAsks_data();
    void closingWithEditsAsks();
    void clearingShowsNoBook_data();
    void clearingShowsNoBook();
    void clearingAsksNamingFolderAndCount_data();
    void clearingAsksNamingFolderAndCount();
};

// A book left for another with edits not yet built keeps its work folder, its entry is marked,
// and opening it again shows the edits without unpacking it afresh.
void TestWindowUnbuilt::bookLeftWithEditsIsTakenUpAgain() {
    TwoBooks t;
    WindowHarness& h = t.h;
    h.ClickEntry(t.a);
    t.RetitleOpenBook("Edited A");
    QV_EXPECT_NO_MESSAGES(h);

    h.ClickEntry(t.b);
    QCOMPARE(t.Title()->text(), QString("Title B"));
    QVERIFY(h.Window().HasUnbuiltEdits(t.Entry(t.a)));
    QVERIFY(t.Entry(t.a)->font(0).bold());
    QVERIFY(!t.Entry(t.b)->font(0).bold());
    QVERIFY(t.WorkOpf("a").contains("Edited A"));

    h.ClickEntry(t.a);
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(t.Title()->text(), QString("Edited A"));
    QVERIFY(t.WorkOpf("a").contains("Edited A"));
    QVERIFY(t.Entry(t.a)->font(0).bold());
    QVERIFY(h.Window().HasUnbuiltEdits(t.Entry(t.a)));

    // The edit is built under the book's own name, and the mark and the question go with it.
    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(qv::test::Exists(QString::fromStdString(h.Dir().Path("output/a.epub"))));
    QVERIFY(!h.Window().HasUnbuiltEdits(t.Entry(t.a)));
    QVERIFY(!t.Entry(t.a)->font(0).bold());
    h.Close();
    QVERIFY(h.TakeQuestions().isEmpty());
}

// Choosing the open book's entry again, by a click or Enter, keeps the book as it is.
void TestWindowUnbuilt::openBookChosenAgainKeepsItsEdits() {
    TwoBooks t;
    WindowHarness& h = t.h;
    h.ClickEntry(t.a);
    t.RetitleOpenBook("Edited A");
    h.ClickEntry(t.a);
    QCOMPARE(t.Title()->text(), QString("Edited A"));
    QTest::keyClick(h.List(), Qt::Key_Return);
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(t.Title()->text(), QString("Edited A"));
    QVERIFY(t.WorkOpf("a").contains("Edited A"));
    QVERIFY(h.Window().HasUnbuiltEdits(t.Entry(t.a)));
}

void TestWindowUnbuilt::closingWithEditsAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("built");
    QTest::newRow("build") << int(QMessageBox::Save) << true << true;
    QTest::newRow("discard") << int(QMessageBox::Discard) << true << false;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
}

// Closing while books hold edits not yet built, the open one and one left for another, asks and
// names them; Build builds both before closing, Discard closes, Cancel keeps the window open.
void TestWindowUnbuilt::closingWithEditsAsks() {
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, built);
    TwoBooks t;
    WindowHarness& h = t.h;
    h.ClickEntry(t.a);
    t.RetitleOpenBook("Edited A");
    h.ClickEntry(t.b);
    t.RetitleOpenBook("Edited B");

    h.SetAnswer(QMessageBox::StandardButton(answer));
    h.Close();
    const QStringList questions = h.TakeQuestions();
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains("a.epub") && questions[0].contains("b.epub"),
             qPrintable(questions[0]));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Window().isVisible(), !closes);
    for (const char* name : {"output/a.epub", "output/b.epub"})
        QCOMPARE(qv::test::Exists(QString::fromStdString(h.Dir().Path(name))), built);
    if (!closes) {
        QCOMPARE(t.Title()->text(), QString("Edited B"));
        QVERIFY(t.Title()->isEnabled());
    }
}

void TestWindowUnbuilt::clearingShowsNoBook_data() {
    QTest::addColumn<bool>("cleanUpAfterBuild");
    QTest::newRow("Tmp") << false;
    QTest::newRow("Clean up after a build") << true;
}

// After the work folders are cleared the window shows no book: the template's values, editing
// disabled, no entry highlighted; closing then shows no error.
void TestWindowUnbuilt::clearingShowsNoBook() {
    QFETCH(bool, cleanUpAfterBuild);
    TwoBooks t;
    WindowHarness& h = t.h;
    h.ClickEntry(t.a);
    if (cleanUpAfterBuild) {
        h.Check("chkBuildClear")->setChecked(true);
        h.Click(h.Button("btnCreateEpub"));
    } else {
        h.Click(h.Button("btnClearTmp"));
    }
    QCOMPARE(h.TakeQuestions().size(), 1);
    QVERIFY(!h.Window().IsBookOpen());
    QVERIFY(!fs::exists(h.Dir().Path("tmp/a")));
    QCOMPARE(t.Title()->text(), QString::fromStdString(h.Window().Book().GetTitle()));
    QVERIFY(t.Title()->text() != "Title A");
    for (const char* name : {"edtTitle", "edtAuthor", "edtPathFont"})
        QVERIFY2(!h.Edit(name)->isEnabled(), name);
    QVERIFY(!h.Button("btnCreateEpub")->isEnabled());
    QVERIFY(h.List()->selectedItems().isEmpty());
    h.TakeMessages();  // the notice that the folder was cleared
    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
}

void TestWindowUnbuilt::clearingAsksNamingFolderAndCount_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("answer");
    QTest::newRow("Out, yes") << "btnClearOutput"
                              << "output/" << int(QMessageBox::Yes);
    QTest::newRow("Out, cancel") << "btnClearOutput"
                                 << "output/" << int(QMessageBox::Cancel);
    QTest::newRow("Tmp, yes") << "btnClearTmp"
                              << "tmp/" << int(QMessageBox::Yes);
    QTest::newRow("Tmp, cancel") << "btnClearTmp"
                                 << "tmp/" << int(QMessageBox::Cancel);
}

// Out and Tmp ask first, naming the folder and how many entries it holds; only Yes clears it.
// A Tmp question while a book holds edits not yet built names that book too.
void TestWindowUnbuilt::clearingAsksNamingFolderAndCount() {
    QFETCH(QString, button);
    QFETCH(QString, folder);
    QFETCH(int, answer);
    TwoBooks t;
    WindowHarness& h = t.h;
    h.ClickEntry(t.a);
    h.Click(h.Button("btnCreateEpub"));
    h.ClickEntry(t.b);
    h.Click(h.Button("btnCreateEpub"));  // two built books, two work folders
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(h.TakeQuestions().isEmpty());

    h.SetAnswer(QMessageBox::StandardButton(answer));
    h.Click(h.Button(button.toLatin1().constData()));
    const QStringList questions = h.TakeQuestions();
    QCOMPARE(questions.size(), 1);
    const QString path = h.AppDir() + folder;
    QVERIFY2(questions[0].contains("\"" + path + "\"") && questions[0].contains("2 in all"),
             qPrintable(questions[0]));
    const bool cleared = answer == QMessageBox::Yes;
    QCOMPARE(QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), cleared);
    QCOMPARE(h.Window().IsBookOpen(), !(cleared && folder == "tmp/"));
    if (!cleared)
        QV_EXPECT_NO_MESSAGES(h);

    // With an edit not yet built, the Tmp question names its book and offers to build it.
    if (folder == "tmp/" && !cleared) {
        t.RetitleOpenBook("Edited B");
        h.Click(h.Button("btnClearTmp"));
        const QStringList withEdits = h.TakeQuestions();
        QCOMPARE(withEdits.size(), 1);
        QVERIFY2(withEdits[0].contains("b.epub"), qPrintable(withEdits[0]));
        QVERIFY(h.Window().IsBookOpen());
        QCOMPARE(t.Title()->text(), QString("Edited B"));
    }
}

QTEST_MAIN(TestWindowUnbuilt)
#include "tst_window_unbuilt.moc"
