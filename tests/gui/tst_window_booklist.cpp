// Managing the list of books: duplicates are not added twice, Delete and the context menu remove
// entries (asking about edits not yet built), entries show their whole path in tooltips, and the
// Add dialog is titled for books and offers all files too.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "gui/support_window.h"

using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

std::string MakeBook(WindowHarness& h, const std::string& name, const std::string& title) {
    const std::string path = h.Dir().Path(name);
    fs::create_directories(fs::path(path).parent_path());
    qv::test::MakeEpub(path, qv::test::OpsBook(title, "Author"));
    return path;
}

QStringList Captions(QTreeWidget* list) {
    QStringList captions;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        captions << list->topLevelItem(row)->text(0);
    return captions;
}

// Runs act on the first visible window of class W once one shows (within five seconds).
template <class W>
void WhenShown(std::function<void(W*)> act) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(100);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<W*>(widget); shown && shown->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(shown);
                return;
            }
        }
        if (--*tries == 0) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(50);
}

// Removes the entry in row: with the Delete key, or through the context menu's one command.
void RemoveEntry(WindowHarness& h, int row, bool byMenu) {
    QTreeWidget* list = h.List();
    if (!byMenu) {
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(row));
        QTest::keyClick(list, Qt::Key_Delete);
        return;
    }
    // A popup closes when the window's activation comes after it: on a busy machine it can come
    // late, so it is waited for first.
    QVERIFY2(QTest::qWaitForWindowActive(list->window()), "the window never became active");
    QCoreApplication::processEvents();
    WhenShown<QMenu>([](QMenu* menu) {
        if (!menu->actions().isEmpty())
            menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    emit list->customContextMenuRequested(at);
}

}  // namespace

class TestWindowBookList : public QObject {
    Q_OBJECT
  private slots:
    void sameBookIsListedOnce();
    void entriesShowTheirWholePath();
    void removingEntries_data();
    void removingEntries();
    void addDialogIsForBooksAndOffersAllFiles();
    void addDialogOpensWhereBooksWereLastAdded();
};

// The same file added by the dialog, a drop or the command line is listed once; another file of
// the same name in another folder is a book of its own.
void TestWindowBookList::sameBookIsListedOnce() {
    WindowHarness h;
    const std::string path = MakeBook(h, "one/book.epub", "One");
    const std::string other = MakeBook(h, "two/book.epub", "Two");
    h.AddBook(path);
    h.AddBook(path);
    h.Drop({QString::fromStdString(path), QString::fromStdString(other)});
    h.Window().AddBookFiles({QString::fromStdString(path)});
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.List()->topLevelItemCount(), 2);
    QCOMPARE(h.List()->topLevelItem(1)->text(1), QString::fromStdString(h.Dir().Path("two/")));
}

void TestWindowBookList::entriesShowTheirWholePath() {
    WindowHarness h;
    const std::string path = MakeBook(
        h, "a folder with a rather long name/another one/" + std::string(60, 'x') + ".epub", "X");
    QTreeWidgetItem* entry = h.List()->topLevelItem(h.AddBook(path));
    QCOMPARE(entry->toolTip(0), QString::fromStdString(path));
    QCOMPARE(entry->toolTip(1),
             QString::fromStdString(fs::path(path).parent_path().string()) + "/");
}

void TestWindowBookList::removingEntries_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("built");
    QTest::newRow("Delete, no edits") << false << false << 0 << true << false;
    QTest::newRow("menu, no edits") << true << false << 0 << true << false;
    QTest::newRow("Delete, edits, build")
        << false << true << int(QMessageBox::Save) << true << true;
    QTest::newRow("menu, edits, discard")
        << true << true << int(QMessageBox::Discard) << true << false;
    QTest::newRow("Delete, edits, cancel")
        << false << true << int(QMessageBox::Cancel) << false << false;
}

// Removing the open book's entry asks about its edits not yet built; once it is gone the window
// shows no book. Cancel keeps entry and book.
void TestWindowBookList::removingEntries() {
    QFETCH(bool, byMenu);
    QFETCH(bool, edited);
    QFETCH(int, answer);
    QFETCH(bool, removed);
    QFETCH(bool, built);
    WindowHarness h;
    h.AddBook(MakeBook(h, "books/keep.epub", "Keep"));
    h.ClickEntry(h.AddBook(MakeBook(h, "books/gone.epub", "Gone")));
    if (edited) {
        QLineEdit* title = h.Edit("edtTitle");
        QTest::mouseClick(title, Qt::LeftButton);
        h.Type(title, "Gone Edited");
        QTest::keyClick(title, Qt::Key_Return);
    }
    if (answer != 0)
        h.SetAnswer(QMessageBox::StandardButton(answer));
    RemoveEntry(h, 1, byMenu);
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.TakeQuestions().size(), edited ? 1 : 0);
    const QStringList left =
        removed ? QStringList{"keep.epub"} : QStringList{"keep.epub", "gone.epub"};
    QCOMPARE(Captions(h.List()), left);
    QCOMPARE(h.Window().IsBookOpen(), !removed);
    QCOMPARE(h.Edit("edtTitle")->isEnabled(), !removed);
    QCOMPARE(qv::test::Exists(QString::fromStdString(h.Dir().Path("output/gone.epub"))), built);
    h.Close();
    QCOMPARE(h.TakeQuestions().size(), removed ? 0 : 1);  // the edits kept are asked about
}

// The Add dialog is titled for books and offers EPUB books and all files; cancelling it adds
// nothing.
void TestWindowBookList::addDialogIsForBooksAndOffersAllFiles() {
    WindowHarness h(std::function<void(qv::test::TempDir&)>{},
                    [](qv::WindowServices& services) { services.ChooseBooks = {}; });
    QString title;
    QStringList filters;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    QTest::mouseClick(h.Button("btnOpenEpub"), Qt::LeftButton);
    QCOMPARE(title, QString("Add books"));
    QCOMPARE(filters, QStringList({"EPUB books (*.epub)", "All files (*)"}));
    QCOMPARE(h.List()->topLevelItemCount(), 0);
}

// The Add dialog opens in the folder books were last added from, also in a window started anew
// while the program runs: the folder is kept for the program's run (config.ini does not hold it).
void TestWindowBookList::addDialogOpensWhereBooksWereLastAdded() {
    WindowHarness h(std::function<void(qv::test::TempDir&)>{},
                    [](qv::WindowServices& services) { services.ChooseBooks = {}; });
    const QString book = QString::fromStdString(MakeBook(h, "shelf/deep/one.epub", "One"));
    const QString folder = QFileInfo(book).absolutePath();
    // A dialog left open by a failing check is closed, so that the test ends.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                dialog->reject();
        }
    });
    guard.start(15000);
    QString firstFolder;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        firstFolder = dialog->directory().absolutePath();
        // The book's path typed into the dialog's name box, then the dialog closed as its Open
        // button closes it, without waiting for the dialog to list the folder.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(book);
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
    QTest::mouseClick(h.Button("btnOpenEpub"), Qt::LeftButton);
    QCOMPARE(Captions(h.List()), QStringList{"one.epub"});
    QVERIFY(firstFolder != folder);

    for (int start = 0; start < 2; ++start) {
        QString shownFolder;
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            shownFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        QTest::mouseClick(h.Button("btnOpenEpub"), Qt::LeftButton);
        QCOMPARE(shownFolder, folder);
        h.Restart();
    }
}

QTEST_MAIN(TestWindowBookList)
#include "tst_window_booklist.moc"
