// Where the window finds its files and keeps its settings, work folders and built books: in a
// program folder it can write, in the user's folders for an installed copy or a program folder
// it cannot write. Also the window's icon and the books given on its command line.
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "gui/support_window.h"

using qv::test::TempDir;
using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

// The user's own folders in a temporary home, as the XDG variables name them.
struct UserHome {
    TempDir dir;
    QString home = QString::fromStdString(dir.Path("home"));

    UserHome() {
        fs::create_directories(dir.Path("home"));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/conf").toUtf8());
        qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    }
    ~UserHome() {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CACHE_HOME");
    }
};

// The program folder's layouts.
enum class Layout { Writable, ReadOnly, Installed };

// Moves the program's files from the harness's folder into <folder>/share/quirevale/, the
// executable's folder becoming <folder>/bin/.
void Install(TempDir& dir) {
    fs::create_directories(dir.Path("bin"));
    fs::create_directories(dir.Path("share/quirevale"));
    for (const char* name : {"default.opf", "default.css", "images"})
        fs::rename(dir.Path(name), dir.Path(std::string("share/quirevale/") + name));
}

// Every file and folder below root, relative, sorted.
QStringList Listing(const QString& root) {
    QStringList names;
    for (const auto& e : fs::recursive_directory_iterator(root.toStdString()))
        names << QString::fromStdString(fs::relative(e.path(), root.toStdString()).string());
    names.sort();
    return names;
}

QLabel* OutputLabel(WindowHarness& h) {
    return h.Window().findChild<QLabel*>("lblOutputDir");
}

}  // namespace

class TestWindowFolders : public QObject {
    Q_OBJECT
  private slots:
    void foldersFollowTheProgramFolder_data();
    void foldersFollowTheProgramFolder();
    void documentsFolderFromTheUserDirsFile();
    void windowShowsItsIcon();
    void booksFromTheCommandLineJoinTheList();
};

void TestWindowFolders::foldersFollowTheProgramFolder_data() {
    QTest::addColumn<int>("row");
    QTest::newRow("program folder that can be written") << int(Layout::Writable);
    QTest::newRow("program folder that cannot be written") << int(Layout::ReadOnly);
    QTest::newRow("installed copy") << int(Layout::Installed);
}

// A book opened, built and the window closed: the work folder, the built book and config.ini
// land where the layout puts them, the window names the output folder, and a program folder of
// the user's folders' layouts stays as it was.
void TestWindowFolders::foldersFollowTheProgramFolder() {
    QFETCH(int, row);
    const auto layout = Layout(row);
    if (layout == Layout::ReadOnly && geteuid() == 0)
        QSKIP("the superuser can write every folder; the end-to-end install test covers this");
    UserHome user;
    const std::string book = user.dir.Path("books/ops.epub");
    fs::create_directories(user.dir.Path("books"));
    qv::test::MakeEpub(book, qv::test::OpsBook("Ops Title", "Ann Author"));

    QString exeDir, filesDir;
    WindowHarness h(
        [&](TempDir& dir) {
            exeDir = filesDir = QString::fromStdString(dir.Root());
            if (layout == Layout::Installed) {
                Install(dir);
                exeDir += "bin/";
                filesDir += "share/quirevale/";
            }
            if (layout == Layout::ReadOnly)
                fs::permissions(
                    dir.Root(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
        },
        [&](qv::WindowServices& services) { services.AppDir = exeDir; });
    const QStringList before = Listing(h.AppDir());
    QV_EXPECT_NO_MESSAGES(h);

    const bool inProgramFolder = layout == Layout::Writable;
    const QString settings =
        inProgramFolder ? exeDir + "config.ini" : user.home + "/conf/quirevale/config.ini";
    const QString tmp = inProgramFolder ? exeDir + "tmp/" : user.home + "/cache/quirevale/tmp/";
    const QString output =
        inProgramFolder ? exeDir + "output/" : user.home + "/Documents/Quirevale/output/";
    QCOMPARE(h.Window().AppDir(), filesDir);
    QCOMPARE(h.Window().SettingsPath(), settings);
    QCOMPARE(h.Window().TmpDir(), tmp);
    QCOMPARE(h.Window().OutputDir(), output);
    QCOMPARE(OutputLabel(h)->text(), QDir::toNativeSeparators(output));
    QVERIFY(OutputLabel(h)->isVisible());

    h.ClickEntry(h.AddBook(book));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Window().WorkDir(), tmp + "ops/");
    QVERIFY(QFileInfo::exists(tmp + "ops/OPS/content.opf"));
    h.Click(h.Button("btnCreateEpub"));
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(QFileInfo::exists(output + "ops.epub"));
    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
    QVERIFY(qv::test::Gb18030File(settings.toStdString()).find("已运行时间=1") !=
            std::string::npos);

    if (!inProgramFolder)
        QCOMPARE(Listing(h.AppDir()), before);
}

// A documents folder the user renamed in user-dirs.dirs takes the built books.
void TestWindowFolders::documentsFolderFromTheUserDirsFile() {
    UserHome user;
    user.dir.Write("home/conf/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    WindowHarness h([](TempDir& dir) { Install(dir); },
                    [](qv::WindowServices& services) { services.AppDir += "bin/"; });
    QCOMPARE(h.Window().OutputDir(), user.home + "/Papers/Quirevale/output/");
}

void TestWindowFolders::windowShowsItsIcon() {
    WindowHarness h;
    const QIcon icon = h.Window().windowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    QVERIFY(!image.isNull());
    // Drawn from the program's SVG: the cover's colour is in the middle of the picture.
    QCOMPARE(image.pixelColor(24, 40).name(), QString("#7b1e00"));
}

// Books named on the command line, by relative or full path, join the list in their order;
// anything else is named in one message and left out.
void TestWindowFolders::booksFromTheCommandLineJoinTheList() {
    WindowHarness h;
    TempDir books;
    const QString dir = QString::fromStdString(books.Root());
    books.Write("a.epub", "not checked before it is opened");
    books.Write("b.EPUB", "");
    books.Write("notes.txt", "");
    fs::create_directories(books.Path("folder.epub"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    h.Window().AddBookFiles({"a.epub", dir + "b.EPUB", "notes.txt", "missing.epub", "folder.epub"});
    QDir::setCurrent(previous);

    QTreeWidget* list = h.List();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QString("a.epub"));
    QCOMPARE(list->topLevelItem(0)->text(1), dir);
    QCOMPARE(list->topLevelItem(1)->text(0), QString("b.EPUB"));
    QCOMPARE(list->topLevelItem(1)->text(1), dir);
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Critical);
    QCOMPARE(shown[0].Text, QString("Not an EPUB book: notes.txt, missing.epub, folder.epub."));
}

QTEST_MAIN(TestWindowFolders)
#include "tst_window_folders.moc"
