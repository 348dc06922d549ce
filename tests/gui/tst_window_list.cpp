// The book list: the highlighted entry is always the open book's, the keyboard alone chooses
// books, and entries cannot be renamed in place.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "gui/support_window.h"

using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

// A window with the books "a.epub", "b.epub" and "c.epub" in its list, rows 0 to 2.
struct ThreeBooks {
    WindowHarness h;

    ThreeBooks() {
        fs::create_directories(h.Dir().Path("books"));
        for (const char* name : {"a", "b", "c"}) {
            const std::string path = h.Dir().Path(std::string("books/") + name + ".epub");
            const std::string upper(1, static_cast<char>(name[0] - 'a' + 'A'));
            qv::test::MakeEpub(path, qv::test::OpsBook("Title " + upper, "Author " + upper));
            h.AddBook(path);
        }
    }

    QTreeWidgetItem* Entry(int row) { return h.List()->topLevelItem(row); }
    QString Title() { return h.Edit("edtTitle")->text(); }
    QTreeWidgetItem* Highlighted() {
        const auto selected = h.List()->selectedItems();
        return selected.size() == 1 ? selected.first() : nullptr;
    }
    // A key pressed in the list, which has the focus, as a user presses it.
    void Press(Qt::Key key) {
        h.List()->setFocus();
        QTest::keyClick(h.List(), key);
    }
};

}  // namespace

class TestWindowList : public QObject {
    Q_OBJECT
  private slots:
    void keysOpenTheHighlightedBook();
    void enterOpensTheHighlightedBook();
    void failedOpeningReturnsTheHighlight();
    void entriesAreNotRenamedInPlace_data();
    void entriesAreNotRenamedInPlace();
};

// Arrow keys, Home and End move the highlight and open the book highlighted.
void TestWindowList::keysOpenTheHighlightedBook() {
    ThreeBooks t;
    t.h.ClickEntry(0);
    QCOMPARE(t.Title(), QString("Title A"));

    const struct {
        Qt::Key key;
        int row;
        const char* title;
    } steps[] = {{Qt::Key_Down, 1, "Title B"},
                 {Qt::Key_Down, 2, "Title C"},
                 {Qt::Key_Up, 1, "Title B"},
                 {Qt::Key_Home, 0, "Title A"},
                 {Qt::Key_End, 2, "Title C"}};
    for (const auto& step : steps) {
        t.Press(step.key);
        QV_EXPECT_NO_MESSAGES(t.h);
        QCOMPARE(t.Highlighted(), t.Entry(step.row));
        QCOMPARE(t.Title(), QString(step.title));
        QVERIFY(t.h.Window().IsBookOpen());
    }
}

// With no book open yet, Enter on the entry the keyboard reached opens it.
void TestWindowList::enterOpensTheHighlightedBook() {
    ThreeBooks t;
    t.h.List()->setFocus();
    t.h.List()->setCurrentItem(t.Entry(1));
    QVERIFY(!t.h.Window().IsBookOpen());
    t.Press(Qt::Key_Return);
    QV_EXPECT_NO_MESSAGES(t.h);
    QVERIFY(t.h.Window().IsBookOpen());
    QCOMPARE(t.Title(), QString("Title B"));
    QCOMPARE(t.Highlighted(), t.Entry(1));
}

// An entry whose book cannot be opened is refused; the highlight returns to the book still open,
// and Build builds that book under its own name.
void TestWindowList::failedOpeningReturnsTheHighlight() {
    ThreeBooks t;
    const std::string broken = t.h.Dir().Write("books/broken.epub", "no archive inside");
    const int row = t.h.AddBook(broken);
    t.h.ClickEntry(0);
    t.h.ClickEntry(row);
    QCOMPARE(t.h.TakeMessages().size(), std::size_t(1));
    QCOMPARE(t.Highlighted(), t.Entry(0));
    QCOMPARE(t.Title(), QString("Title A"));

    t.Press(Qt::Key_End);  // the keyboard's way to the same entry
    QCOMPARE(t.h.TakeMessages().size(), std::size_t(1));
    QCOMPARE(t.Highlighted(), t.Entry(0));

    t.h.Click(t.h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(t.h);
    QVERIFY(qv::test::Exists(QString::fromStdString(t.h.Dir().Path("output/a.epub"))));
    QVERIFY(!qv::test::Exists(QString::fromStdString(t.h.Dir().Path("output/broken.epub"))));
}

void TestWindowList::entriesAreNotRenamedInPlace_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("F2") << true;
    QTest::newRow("click on the highlighted entry") << false;
}

// Neither F2 nor a second click on the highlighted entry edits its caption: what is typed then
// does not rename it, and the book is built under its own name.
void TestWindowList::entriesAreNotRenamedInPlace() {
    QFETCH(bool, byKey);
    ThreeBooks t;
    t.h.ClickEntry(0);
    if (byKey) {
        t.Press(Qt::Key_F2);
    } else {
        QTest::qWait(QApplication::doubleClickInterval() + 50);  // a second click, no double one
        t.h.ClickEntry(0);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(!qobject_cast<QLineEdit*>(focus) || !t.h.List()->isAncestorOf(focus));
    QTest::keyClicks(focus, "renamed");
    QTest::keyClick(focus, Qt::Key_Return);
    QCOMPARE(t.Entry(0)->text(0), QString("a.epub"));
    t.h.Click(t.h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(t.h);
    QVERIFY(qv::test::Exists(QString::fromStdString(t.h.Dir().Path("output/a.epub"))));
}

QTEST_MAIN(TestWindowList)
#include "tst_window_list.moc"
