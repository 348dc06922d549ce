// The window and quirevale-cli take the same edits the same way: the same title and font path,
// typed into the real window and given to the real command line on a copy of the same book,
// either build books that read back the same values, or are refused by both with the same
// message.
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "book/BookWorkflow.h"
#include "book/Stylesheet.h"
#include "gui/support_window.h"

using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

const QString kOldFont = "res:///media/fonts/FZLTXIHK.ttf";

struct CliRun {
    int ExitCode = -1;
    QString Err;
};

// Runs quirevale-cli with args, its temporary folder in tmp.
CliRun RunCli(const QStringList& args, const std::string& tmp) {
    fs::create_directories(tmp);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", QString::fromStdString(tmp));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QV_PROGRAM_DIR "/quirevale-cli"), args);
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000))
        return {};
    CliRun run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The values a built book reads back as, opened as the program opens a book.
qv::BookInfo ReadBuilt(const std::string& archive, const std::string& workDir) {
    return qv::OpenBook(archive, workDir).Book;
}

}  // namespace

class TestWindowAndCli : public QObject {
    Q_OBJECT
  private slots:
    void sameEditsSameOutcome_data();
    void sameEditsSameOutcome();
};

void TestWindowAndCli::sameEditsSameOutcome_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fontPath");
    QTest::addColumn<bool>("accepted");
    const QString title = "Ops Title";
    QTest::newRow("a.ttf") << title << "a.ttf" << true;
    QTest::newRow("a b.ttf") << title << "a b.ttf" << true;
    QTest::newRow("'q'.ttf") << title << "'q'.ttf" << false;
    QTest::newRow("a)b.ttf") << title << "a)b.ttf" << false;
    QTest::newRow("a;b.ttf") << title << "a;b.ttf" << true;
    QTest::newRow("fonts/a)b.ttf") << title << "fonts/a)b.ttf" << false;
    // Several sources in the one box, as the command line takes them.
    QTest::newRow("two sources and a local font")
        << title << "res:///a.ttf, fonts/b.woff2, local(Noto Serif CJK SC)" << true;
    QTest::newRow("title <b>&amp;") << "<b>&amp;" << kOldFont << true;
    QTest::newRow("title \"quoted\"") << "\"quoted\"" << kOldFont << true;
    QTest::newRow("title a & b") << "a & b" << kOldFont << true;
    QTest::newRow("title and a)b.ttf") << "a & b"
                                       << "a)b.ttf" << false;
}

void TestWindowAndCli::sameEditsSameOutcome() {
    QFETCH(QString, title);
    QFETCH(QString, fontPath);
    QFETCH(bool, accepted);
    WindowHarness h;
    const std::string book = h.Dir().Path("books/ops.epub");
    const std::string copy = h.Dir().Path("cli/ops.epub");
    fs::create_directories(h.Dir().Path("books"));
    fs::create_directories(h.Dir().Path("cli"));
    qv::test::MakeEpub(book, qv::test::OpsBook("Ops Title", "Ann Author", "c.jpg",
                                               qv::test::JpegBytes(20, 30, Qt::red)));
    fs::copy_file(book, copy);

    // The window: typed into the boxes, each written on leaving it, then built.
    h.ClickEntry(h.AddBook(book));
    QV_EXPECT_NO_MESSAGES(h);
    h.Click(h.Edit("edtTitle"));
    h.Type(h.Edit("edtTitle"), title);
    h.Click(h.Edit("edtPathFont"));
    h.Type(h.Edit("edtPathFont"), fontPath);
    h.Click(h.Edit("edtTitle"));
    const auto shown = h.TakeMessages();
    QVERIFY2(shown.size() <= 1, qPrintable(qv::test::Texts(shown)));
    const QString windowError = shown.empty() ? QString() : shown[0].Text;
    if (windowError.isEmpty()) {
        h.Click(h.Button("btnCreateEpub"));
        QV_EXPECT_NO_MESSAGES(h);
    }

    // The command line, on its copy of the book.
    const QString cliOut = QString::fromStdString(h.Dir().Path("cli-out/"));
    const CliRun cli = RunCli({"edit", "--title", title, "--font-path", fontPath, "--output-dir",
                               cliOut, QString::fromStdString(copy)},
                              h.Dir().Path("cli-tmp"));
    QString cliError = cli.Err;
    const QString prefix = QString::fromStdString(copy) + ": ";
    if (cliError.startsWith(prefix) && cliError.endsWith('\n'))
        cliError = cliError.mid(prefix.size()).chopped(1);
    QCOMPARE(cli.ExitCode, cliError.isEmpty() ? 0 : 1);

    QCOMPARE(windowError, cliError);
    QCOMPARE(windowError.isEmpty(), accepted);
    if (accepted) {
        const qv::BookInfo fromWindow =
            ReadBuilt(h.AppDir().toStdString() + "output/ops.epub", h.Dir().Path("read/window/"));
        const qv::BookInfo fromCli =
            ReadBuilt(cliOut.toStdString() + "ops.epub", h.Dir().Path("read/cli/"));
        QCOMPARE(QString::fromStdString(fromWindow.GetTitle()), title);
        QCOMPARE(QString::fromStdString(fromWindow.GetFontPath()), fontPath);
        QCOMPARE(fromCli.GetTitle(), fromWindow.GetTitle());
        QCOMPARE(fromCli.GetAuthor(), fromWindow.GetAuthor());
        QCOMPARE(fromCli.GetFontPath(), fromWindow.GetFontPath());
    } else {
        // Neither builds the path the stylesheet would be read as: the command line builds
        // nothing, and the window's stylesheet keeps its font path.
        QVERIFY(!fs::exists(cliOut.toStdString() + "ops.epub"));
        QCOMPARE(QString::fromStdString(h.Window().Book().GetFontPath()), kOldFont);
        QCOMPARE(QString::fromStdString(
                     qv::Stylesheet(h.Window().CssPath().toStdString()).GetFontPath()),
                 kOldFont);
    }
}

QTEST_MAIN(TestWindowAndCli)
#include "tst_window_and_cli.moc"
