// Two windows started from one program folder, or another program beside a window: neither
// replaces nor removes the work folder of the other's open book, and every start is counted.
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "gui/support_window.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Codepage.h"

using qv::test::FileBytes;
using qv::test::TempDir;
using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

const QString kTmpCleared = QStringLiteral("The work folders have been cleared.");

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string TitleElement(const std::string& title) {
    return "<dc:title>" + title + "</dc:title>";
}

// An EPUB 2 book in the program folder's "books/".
std::string MakeBook(WindowHarness& h, const std::string& file, const std::string& title) {
    fs::create_directories(h.Dir().Path("books"));
    const std::string path = h.Dir().Path("books/" + file);
    qv::test::MakeEpub(path, qv::test::OpsBook(title, "Ann Author"));
    return path;
}

// Adds the book to the window's list and opens it.
void Open(WindowHarness& h, const std::string& book) {
    h.Activate();
    h.ClickEntry(h.AddBook(book));
}

// Changes the open book's title as a user does: typing it and leaving the box writes it into the
// work folder.
void Retitle(WindowHarness& h, const QString& title) {
    h.Activate();
    h.Click(h.Edit("edtTitle"));
    h.Type(h.Edit("edtTitle"), title);
    QTest::keyClick(h.Edit("edtTitle"), Qt::Key_Tab);
}

// Every file and folder below root with its bytes ("/" for a folder).
std::map<std::string, std::string> TreeBytes(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root))
        tree[fs::relative(e.path(), root).string()] =
            e.is_directory() ? "/" : FileBytes(e.path().string());
    return tree;
}

// The package document of a built book, read with the system's unzip.
std::string BuiltPackageDocument(const QString& archive) {
    QString output;
    if (qv::test::RunProgram("unzip", {"-p", archive, "OPS/content.opf"}, &output) != 0)
        return {};
    return output.toStdString();
}

QString OpenElsewhere(const std::string& book) {
    return "The book \"" + QString::fromStdString(book) + "\" is open in another window.";
}

// Whether another program could take the folder's lock now (flock(1), without waiting).
bool FreeForAnotherProgram(const std::string& folder) {
    return qv::test::RunProgram("flock", {"--nonblock", QString::fromStdString(folder), "true"}) ==
           0;
}

// Another program holding a folder's lock, as a window of another process does: a shell that
// opens the folder, takes its lock with flock(1) and keeps it until its input ends.
class LockHolder {
  public:
    explicit LockHolder(const std::string& folder) {
        shell_.start("bash",
                     {"-c", "exec 9<\"$1\" && flock --nonblock 9 && echo locked && read -r _",
                      "holder", QString::fromStdString(folder)});
        while (!shell_.canReadLine()) {
            if (!shell_.waitForReadyRead(30000))
                throw std::runtime_error("the other program did not take the lock of " + folder);
        }
        if (shell_.readLine() != "locked\n")
            throw std::runtime_error("the other program did not take the lock of " + folder);
    }
    ~LockHolder() { End(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the other program; its lock goes with it.
    void End() {
        if (shell_.state() == QProcess::NotRunning)
            return;
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished(30000)) {
            shell_.kill();
            shell_.waitForFinished();
        }
    }

  private:
    QProcess shell_;
};

}  // namespace

class TestWindowShared : public QObject {
    Q_OBJECT
  private slots:
    void bookOpenInOneWindowIsRefusedToTheOther();
    void clearingInOneWindowLeavesTheOthersBook_data();
    void clearingInOneWindowLeavesTheOthersBook();
    void workFolderHeldByAnotherProgramIsLeftAlone();
    void everyStartIsCounted_data();
    void everyStartIsCounted();
};

// Window A has a book open with an edit; window B is refused that book, and A's edit stays in
// its work folder and in what A builds. The book is B's once A has moved on to another book.
void TestWindowShared::bookOpenInOneWindowIsRefusedToTheOther() {
    WindowHarness a;
    const std::string book = MakeBook(a, "a.epub", "First Title");
    const std::string other = MakeBook(a, "other.epub", "Other Title");
    Open(a, book);
    Retitle(a, "Edited In A");
    QV_EXPECT_NO_MESSAGES(a);
    const std::string work = a.Dir().Path("tmp/a/");
    QVERIFY(Holds(FileBytes(work + "OPS/content.opf"), TitleElement("Edited In A")));
    const auto before = TreeBytes(work);

    auto b = a.StartSecondWindow();
    Open(*b, book);
    const auto shown = b->TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Critical);
    QCOMPARE(shown[0].Text, OpenElsewhere(book));
    QVERIFY(!b->Window().IsBookOpen());
    QVERIFY(!b->Edit("edtTitle")->isEnabled());
    QCOMPARE(TreeBytes(work), before);
    QCOMPARE(a.Dir().List("tmp"), std::vector<std::string>{"a"});  // nothing half-made left
    // The lock is one that other processes see, as a second start of the program does.
    QVERIFY(!FreeForAnotherProgram(work));

    a.Activate();
    a.Click(a.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(a);
    QVERIFY(Holds(BuiltPackageDocument(a.AppDir() + "output/a.epub"), TitleElement("Edited In A")));

    // A opens another book and gives the first one up; B now opens it afresh from its file.
    Open(a, other);
    QV_EXPECT_NO_MESSAGES(a);
    Open(*b, book);
    QV_EXPECT_NO_MESSAGES(*b);
    QVERIFY(b->Window().IsBookOpen());
    QCOMPARE(b->Edit("edtTitle")->text(), QString("First Title"));

    // A closed holds nothing.
    QVERIFY(!FreeForAnotherProgram(a.Dir().Path("tmp/other/")));
    a.Close();
    QV_EXPECT_NO_MESSAGES(a);
    QVERIFY(FreeForAnotherProgram(a.Dir().Path("tmp/other/")));
}

void TestWindowShared::clearingInOneWindowLeavesTheOthersBook_data() {
    QTest::addColumn<bool>("build");  // cleared by a build with clean-up, else the Tmp button
    QTest::newRow("Tmp button") << false;
    QTest::newRow("build with clean-up") << true;
}

// Window B clears the work folders while window A has a book open with an edit: A's work folder
// stays as it was and A builds its edit; everything else goes, B's own book too.
void TestWindowShared::clearingInOneWindowLeavesTheOthersBook() {
    QFETCH(bool, build);
    WindowHarness a;
    const std::string bookA = MakeBook(a, "a.epub", "Book A");
    const std::string bookB = MakeBook(a, "b.epub", "Book B");
    Open(a, bookA);
    Retitle(a, "Edited In A");
    QV_EXPECT_NO_MESSAGES(a);
    const std::string work = a.Dir().Path("tmp/a/");
    const auto before = TreeBytes(work);
    a.Dir().Write("tmp/left/over.txt", "a folder no window holds");
    a.Dir().Write("tmp/loose.txt", "a file");

    auto b = a.StartSecondWindow();
    Open(*b, bookB);
    QV_EXPECT_NO_MESSAGES(*b);
    if (build) {
        b->Check("chkBuildClear")->setChecked(true);
        b->Click(b->Button("btnCreateEpub"));
    } else {
        b->Click(b->Button("btnClearTmp"));
    }
    const auto shown = b->TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text, kTmpCleared);
    QCOMPARE(a.Dir().List("tmp"), std::vector<std::string>{"a"});
    QCOMPARE(TreeBytes(work), before);

    a.Activate();
    a.Click(a.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(a);
    QVERIFY(Holds(BuiltPackageDocument(a.AppDir() + "output/a.epub"), TitleElement("Edited In A")));

    // Once A has closed, its work folder is cleared like any other.
    a.Close();
    b->Activate();
    b->Click(b->Button("btnClearTmp"));
    QCOMPARE(b->TakeMessages().size(), size_t(1));
    QVERIFY(a.Dir().List("tmp").empty());
}

// Another process holding a work folder's lock, as a window of a second start of the program
// does: the window is refused that book and its clearing leaves that folder; once the other
// process has ended, the book opens.
void TestWindowShared::workFolderHeldByAnotherProgramIsLeftAlone() {
    WindowHarness h;
    const std::string book = MakeBook(h, "a.epub", "First Title");
    Open(h, MakeBook(h, "mine.epub", "Mine"));
    const std::string work = h.Dir().Path("tmp/a/");
    h.Dir().Write("tmp/a/OPS/content.opf", "the other program's edit");
    const auto before = TreeBytes(work);
    LockHolder holder(work);

    Open(h, book);
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text, OpenElsewhere(book));
    QCOMPARE(h.Window().WorkDir(), h.AppDir() + "tmp/mine/");
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Mine"));
    QCOMPARE(TreeBytes(work), before);

    h.Click(h.Button("btnClearTmp"));
    QCOMPARE(h.TakeMessages().size(), size_t(1));
    QCOMPARE(h.Dir().List("tmp"), std::vector<std::string>{"a"});
    QCOMPARE(TreeBytes(work), before);

    holder.End();
    Open(h, book);
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Window().WorkDir(), QString::fromStdString(work));
    QCOMPARE(h.Edit("edtTitle")->text(), QString("First Title"));
}

void TestWindowShared::everyStartIsCounted_data() {
    QTest::addColumn<bool>("two");  // a second window starts while the first runs
    // What the user types over the counter in each window; "" leaves it as the start showed it.
    // The first window closes first.
    QTest::addColumn<QString>("firstTyped");
    QTest::addColumn<QString>("secondTyped");
    QTest::addColumn<QString>("stored");
    QTest::newRow("one window") << false << ""
                                << ""
                                << "42";
    QTest::newRow("one window, typed") << false << "100"
                                       << ""
                                       << "100";
    QTest::newRow("two windows") << true << ""
                                 << ""
                                 << "43";
    QTest::newRow("two windows, the first typed") << true << "100"
                                                  << ""
                                                  << "101";
    QTest::newRow("two windows, the last typed") << true << ""
                                                 << "100"
                                                 << "100";
}

// Each window started from a stored 41 shows 42; at exit a counter left as shown counts that
// start on the stored value as it is then, and a typed one is written as typed.
void TestWindowShared::everyStartIsCounted() {
    QFETCH(bool, two);
    QFETCH(QString, firstTyped);
    QFETCH(QString, secondTyped);
    QFETCH(QString, stored);
    WindowHarness first([](TempDir& dir) {
        dir.Write("config.ini", qv::Utf8ToGb18030("[newini]\n已运行时间=41\n"));
    });
    std::unique_ptr<WindowHarness> second;
    if (two)
        second = first.StartSecondWindow();
    QCOMPARE(first.Edit("edt2")->text(), QString("42"));
    if (second)
        QCOMPARE(second->Edit("edt2")->text(), QString("42"));
    const auto typeCount = [](WindowHarness& h, const QString& typed) {
        if (typed.isEmpty())
            return;
        h.Activate();
        h.Click(h.Edit("edt2"));
        h.Type(h.Edit("edt2"), typed);
    };
    typeCount(first, firstTyped);
    if (second)
        typeCount(*second, secondTyped);

    first.Close();
    if (second)
        second->Close();
    QV_EXPECT_NO_MESSAGES(first);
    if (second)
        QV_EXPECT_NO_MESSAGES(*second);
    QCOMPARE(QString::fromStdString(qv::IniFile(first.Dir().Path("config.ini"))
                                        .ReadString("newini", "已运行时间", "(none)")),
             stored);
}

QTEST_MAIN(TestWindowShared)
#include "tst_window_shared.moc"
