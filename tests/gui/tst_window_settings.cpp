// The settings file: what the start reads from config.ini and the exit writes back, the user
// panel, the start counter, the font-path buttons, and start and exit steps that fail.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "gui/Panel.h"
#include "gui/support_window.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Codepage.h"
#include "support/ElfBuilder.h"
#include "support/TextBytes.h"

using qv::test::FileBytes;
using qv::test::TempDir;
using qv::test::WindowHarness;
namespace fs = std::filesystem;

namespace {

const QString kCaption = QStringLiteral("Quirevale Ver1.0.0.5");
const std::string kDefaultFontPath = "res:///media/fonts/FZLTXIHK.ttf";

// config.ini as the exit writes it when the file was missing and nothing was changed; without
// language files the first start takes English.
const std::string kDefaultConfig =
    "[newini]\n"
    "用户名称=orvandel\n"
    "已运行时间=1\n"
    "是否优质用户=0\n"
    "[color]\n"
    "Background_01=#7B1E00\n"
    "Button_01=#B94500\n"
    "Panel_01=#D5932D\n"
    "Listview_01=#B94500\n"
    "GroupBox1.FontColor=#000000\n"
    "[setting]\n"
    "listview_font_01=12\n"
    "defaultlanguage=English.ini\n"
    "[about]\n"
    "Caption=Quirevale\n"
    "Version=V 1.0.0\n"
    "[nook2]\n"
    "PathFontCSS=res:///media/fonts/FZLTXIHK.ttf\n";

// A settings file with every key set to something other than its default, a comment and a key
// the program does not know.
const std::string kFullConfig =
    "; written by hand\n"
    "[setting]\n"
    "defaultlanguage=Nowhere.ini\n"
    "listview_font_01=9\n"
    "[newini]\n"
    "用户名称=Ada Lovelace\n"
    "已运行时间=41\n"
    "是否捐献者=0\n"
    "unknown=kept\n"
    "[color]\n"
    "Background_01=#102030\n"
    "Button_01=#ABCDEF\n"
    "Panel_01=#405060\n"
    "Listview_01=#708090\n"
    "GroupBox1.FontColor=#A0B0C0\n"
    "[about]\n"
    "Caption=My Reader\n"
    "Version=V 9\n"
    "[nook2]\n"
    "PathFontCSS=res:///fonts/Mine.ttf\n";

void WriteConfig(TempDir& dir, const std::string& utf8) {
    dir.Write("config.ini", qv::Utf8ToGb18030(utf8));
}

// The value of a key in the program folder's config.ini; "(none)" when it is missing.
std::string Stored(WindowHarness& h, const std::string& section, const std::string& key) {
    return qv::IniFile(h.Dir().Path("config.ini")).ReadString(section, key, "(none)");
}

bool HasKey(const std::string& config, const std::string& key) {
    return config.find("\n" + key + "=") != std::string::npos || config.rfind(key + "=", 0) == 0;
}

QColor Rgb(unsigned rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The four colours ApplyColors sets, as the window holds them now.
struct Colours {
    QColor Window, Panel, List, GroupBoxText;
};

Colours ColoursOf(WindowHarness& h) {
    QWidget& w = h.Window();
    return {w.palette().color(QPalette::Window),
            w.findChild<qv::Panel*>("pnl1")->palette().color(QPalette::Window),
            h.List()->palette().color(QPalette::Base),
            w.findChild<QGroupBox*>("GroupBox1")->palette().color(QPalette::WindowText)};
}

// The window can be used safely: paths set, the template's boxes showing Book, editing locked,
// drops taken.
void CheckSafe(WindowHarness& h) {
    const QString app = h.AppDir();
    QCOMPARE(h.Window().AppDir(), app);
    QCOMPARE(h.Window().OutputDir(), app + "output/");
    QCOMPARE(h.Window().OpfPath(), app + "default.opf");
    QCOMPARE(h.Window().CssPath(), app + "default.css");
    QVERIFY(!h.Window().IsBookOpen());
    for (const char* name : {"edtPicPath", "edtAuthor", "edtTitle", "edtPathFont", "btnCreateEpub",
                             "btnSaveFontPath", "btnLoadFontPath", "edtPathCSS"})
        QVERIFY2(!h.Window().findChild<QWidget*>(name)->isEnabled(), name);
    const qv::BookInfo& book = h.Window().Book();
    QCOMPARE(h.Edit("edtTitle")->text(), QString::fromStdString(book.GetTitle()));
    QCOMPARE(h.Edit("edtPathFont")->text(), QString::fromStdString(book.GetFontPath()));
    QCOMPARE(h.Edit("edtPathCSS")->text(), QString::fromStdString(book.GetCssPath()));
    QVERIFY(h.Window().acceptDrops());
}

// Two EPUB 2 books in the program folder's "books/", added to the list.
void AddTwoBooks(WindowHarness& h) {
    fs::create_directories(h.Dir().Path("books"));
    for (const char* name : {"one", "two"}) {
        const std::string path = h.Dir().Path(std::string("books/") + name + ".epub");
        qv::test::MakeEpub(path, qv::test::OpsBook(name, "Author"));
        h.AddBook(path);
    }
}

}  // namespace

class TestWindowSettings : public QObject {
    Q_OBJECT
  private slots:
    void withoutConfigEveryValueTakesItsDefault();
    void valuesAreWrittenBackAsRead();
    void counterIsRaisedAndWrittenBack_data();
    void counterIsRaisedAndWrittenBack();
    void userFlagIsReadFromOneKeyAndWrittenToAnother_data();
    void userFlagIsReadFromOneKeyAndWrittenToAnother();
    void userNameRoundTrips_data();
    void userNameRoundTrips();
    void listFontSizeComesFromTheSettings_data();
    void listFontSizeComesFromTheSettings();
    void configFromTheWindowsProgramReadsCorrectly();
    void fontPathIsStoredInOneBookAndRestoredIntoAnother();
    void failedStartStepIsShownAndTheWindowStaysSafe_data();
    void failedStartStepIsShownAndTheWindowStaysSafe();
    void lettersInTheCounterAreRefusedAndEverySettingIsWritten();
    void unwritableSettingsFileIsReportedAndKept_data();
    void unwritableSettingsFileIsReportedAndKept();
    void storingTheFontPathInAnUnwritableFileLeavesTheBook();
};

void TestWindowSettings::withoutConfigEveryValueTakesItsDefault() {
    WindowHarness h;
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edt1")->text(), QString("orvandel"));
    QCOMPARE(h.Edit("edt2")->text(), QString("1"));
    QVERIFY(!h.Check("chkOne")->isChecked());
    QCOMPARE(h.List()->font().pointSize(), 12);
    QCOMPARE(h.Window().windowTitle(), kCaption);
    // The start only reads; the file appears at exit.
    QVERIFY(!qv::test::Exists(h.AppDir() + "config.ini"));

    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Config(), kDefaultConfig);
    QVERIFY(!HasKey(h.Config(), "是否捐献者"));
}

void TestWindowSettings::valuesAreWrittenBackAsRead() {
    WindowHarness h([](TempDir& dir) { WriteConfig(dir, kFullConfig); });
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edt1")->text(), QString("Ada Lovelace"));
    QCOMPARE(h.Edit("edt2")->text(), QString("42"));
    QCOMPARE(h.Window().windowTitle(), QString("My Reader Ver1.0.0.5"));
    QCOMPARE(h.List()->font().pointSize(), 9);
    const Colours colours = ColoursOf(h);
    QCOMPARE(colours.Window, Rgb(0x102030));
    QCOMPARE(colours.Panel, Rgb(0x405060));
    QCOMPARE(colours.List, Rgb(0x708090));
    QCOMPARE(colours.GroupBoxText, Rgb(0xA0B0C0));

    // A change made by hand while the program runs gives way to the values the window holds.
    qv::IniFile(h.Dir().Path("config.ini")).WriteString("about", "Caption", "Changed meanwhile");
    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
    std::string expected = qv::test::ReplaceOnce(kFullConfig, "已运行时间=41\n", "已运行时间=42\n");
    expected = qv::test::ReplaceOnce(expected, "unknown=kept\n", "unknown=kept\n是否优质用户=0\n");
    QCOMPARE(h.Config(), expected);
}

void TestWindowSettings::counterIsRaisedAndWrittenBack_data() {
    QTest::addColumn<QString>("stored");  // "(none)": no such key
    QTest::addColumn<QString>("shown");
    QTest::newRow("no key") << "(none)"
                            << "1";
    QTest::newRow("decimal") << "41"
                             << "42";
    QTest::newRow("hexadecimal 0x") << "0x10"
                                    << "17";
    QTest::newRow("hexadecimal 0X") << "0X1f"
                                    << "32";
    QTest::newRow("hexadecimal $") << "$10"
                                   << "17";
    QTest::newRow("0x alone is no number") << "0x"
                                           << "1";
    QTest::newRow("blanks around") << "  7  "
                                   << "8";
    QTest::newRow("negative") << "-5"
                              << "-4";
    QTest::newRow("letters") << "seven"
                             << "1";
    QTest::newRow("empty") << ""
                           << "1";
    QTest::newRow("too large") << "2147483648"
                               << "1";
    QTest::newRow("largest wraps round") << "2147483647"
                                         << "-2147483648";
}

void TestWindowSettings::counterIsRaisedAndWrittenBack() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    WindowHarness h([&](TempDir& dir) {
        if (stored != "(none)")
            WriteConfig(dir, "[newini]\n已运行时间=" + stored.toStdString() + "\n");
    });
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edt2")->text(), shown);
    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(QString::fromStdString(Stored(h, "newini", "已运行时间")), shown);
}

void TestWindowSettings::userFlagIsReadFromOneKeyAndWrittenToAnother_data() {
    QTest::addColumn<QString>("donor");  // "(none)": no such key
    QTest::addColumn<bool>("checked");
    QTest::newRow("no key") << "(none)" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("0x1") << "0x1" << true;
    QTest::newRow("not a number") << "yes" << false;
}

void TestWindowSettings::userFlagIsReadFromOneKeyAndWrittenToAnother() {
    QFETCH(QString, donor);
    QFETCH(bool, checked);
    WindowHarness h([&](TempDir& dir) {
        if (donor != "(none)")
            WriteConfig(dir, "[newini]\n是否捐献者=" + donor.toStdString() + "\n");
    });
    QCOMPARE(h.Check("chkOne")->isChecked(), checked);
    h.Click(h.Check("chkOne"));
    QCOMPARE(h.Check("chkOne")->isChecked(), !checked);

    h.Restart();
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(Stored(h, "newini", "是否优质用户"), std::string(checked ? "0" : "1"));
    QCOMPARE(QString::fromStdString(Stored(h, "newini", "是否捐献者")), donor);
    // The next start shows the donor key again, not what was written.
    QCOMPARE(h.Check("chkOne")->isChecked(), checked);
}

void TestWindowSettings::userNameRoundTrips_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("inner spaces") << "Ada  de  Lovelace";
    QTest::newRow("Chinese") << QString::fromUtf8("张 三丰");
    QTest::newRow("outside GBK") << QString::fromUtf8("名前 \xF0\x9F\x98\x80 \xE2\x82\xAC");
    QTest::newRow("empty") << "";
}

void TestWindowSettings::userNameRoundTrips() {
    QFETCH(QString, name);
    WindowHarness h;
    h.Edit("edt1")->setFocus();
    h.Type(h.Edit("edt1"), name);
    h.Restart();
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edt1")->text(), name);
    QCOMPARE(h.Edit("edt2")->text(), QString("2"));
}

void TestWindowSettings::listFontSizeComesFromTheSettings_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("points");  // -1: the window's own font, 19 pixels
    QTest::newRow("decimal") << "20" << 20;
    QTest::newRow("hexadecimal $") << "$10" << 16;
    QTest::newRow("signed") << "+8" << 8;
    QTest::newRow("zero is no size") << "0" << -1;
    QTest::newRow("negative is no size") << "-3" << -1;
}

void TestWindowSettings::listFontSizeComesFromTheSettings() {
    QFETCH(QString, stored);
    QFETCH(int, points);
    WindowHarness h([&](TempDir& dir) {
        WriteConfig(dir, "[setting]\nlistview_font_01=" + stored.toStdString() + "\n");
    });
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.List()->font().pointSize(), points);
    if (points < 0)
        QCOMPARE(h.List()->font().pixelSize(), 19);
    h.Close();
    QCOMPARE(QString::fromStdString(Stored(h, "setting", "listview_font_01")), stored);
}

// A config.ini as the Windows program writes it: GBK bytes, CR LF line ends.
void TestWindowSettings::configFromTheWindowsProgramReadsCorrectly() {
    const std::string userName = "\xD3\xC3\xBB\xA7\xC3\xFB\xB3\xC6";          // 用户名称
    const std::string runCount = "\xD2\xD1\xD4\xCB\xD0\xD0\xCA\xB1\xBC\xE4";  // 已运行时间
    const std::string donor = "\xCA\xC7\xB7\xF1\xBE\xE8\xCF\xD7\xD5\xDF";     // 是否捐献者
    const std::string quality = "\xCA\xC7\xB7\xF1\xD3\xC5\xD6\xCA\xD3\xC3\xBB\xA7";  // 是否优质用户
    const std::string zhangSan = "\xD5\xC5\xC8\xFD";                                 // 张三
    const std::string windows = "[newini]\r\n" + userName + "=" + zhangSan + "\r\n" + runCount +
                                "=41\r\n" + donor + "=1\r\n" +
                                "[setting]\r\ndefaultlanguage=English.ini\r\n";
    WindowHarness h([&](TempDir& dir) {
        qv::test::CopyLanguages(dir);
        dir.Write("config.ini", windows);
    });
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edt1")->text(), QString::fromUtf8("张三"));
    QCOMPARE(h.Edit("edt2")->text(), QString("42"));
    QVERIFY(h.Check("chkOne")->isChecked());
    QCOMPARE(h.Button("btnOpenEpub")->text(), QString("Add"));

    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
    // The file stays GBK with CR LF: the lines it had keep their bytes, the new keys join
    // their sections, and the new sections follow.
    const std::string expected = "[newini]\r\n" + userName + "=" + zhangSan + "\r\n" + runCount +
                                 "=42\r\n" + donor + "=1\r\n" + quality + "=1\r\n" +
                                 "[setting]\r\ndefaultlanguage=English.ini\r\n"
                                 "listview_font_01=12\r\n"
                                 "[color]\r\n"
                                 "Background_01=#7B1E00\r\n"
                                 "Button_01=#B94500\r\n"
                                 "Panel_01=#D5932D\r\n"
                                 "Listview_01=#B94500\r\n"
                                 "GroupBox1.FontColor=#000000\r\n"
                                 "[about]\r\n"
                                 "Caption=Quirevale\r\n"
                                 "Version=V 1.0.0\r\n"
                                 "[nook2]\r\n"
                                 "PathFontCSS=res:///media/fonts/FZLTXIHK.ttf\r\n";
    QCOMPARE(FileBytes(h.Dir().Path("config.ini")), expected);
}

void TestWindowSettings::fontPathIsStoredInOneBookAndRestoredIntoAnother() {
    WindowHarness h;
    AddTwoBooks(h);
    const std::string stored = "res:///fonts/Stored Font.ttf";

    h.ClickEntry(0);
    const QString firstCss = h.Window().CssPath();
    h.Edit("edtPathFont")->setFocus();
    h.Type(h.Edit("edtPathFont"), QString::fromStdString(stored));
    h.Click(h.Button("btnSaveFontPath"));
    QV_EXPECT_NO_MESSAGES(h);
    // Stored at once, not only at exit, and written into the first book.
    QCOMPARE(Stored(h, "nook2", "PathFontCSS"), stored);
    QVERIFY(FileBytes(firstCss).find("url(" + stored + ");") != std::string::npos);

    h.ClickEntry(1);
    const QString secondCss = h.Window().CssPath();
    QVERIFY(secondCss != firstCss);
    QCOMPARE(h.Edit("edtPathFont")->text(), QString::fromStdString(kDefaultFontPath));
    h.Click(h.Button("btnLoadFontPath"));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edtPathFont")->text(), QString::fromStdString(stored));
    QCOMPARE(h.Window().Book().GetFontPath(), stored);
    QVERIFY(FileBytes(secondCss).find("url(" + stored + ");") != std::string::npos);

    // The restore reads the file anew: a path put there meanwhile is the one restored, and
    // without the key it is the default.
    qv::IniFile(h.Dir().Path("config.ini")).WriteString("nook2", "PathFontCSS", "res:///b.ttf");
    h.Click(h.Button("btnLoadFontPath"));
    QVERIFY(FileBytes(secondCss).find("url(res:///b.ttf);") != std::string::npos);
    h.Dir().Write("config.ini", "");
    h.Click(h.Button("btnLoadFontPath"));
    QCOMPARE(h.Window().Book().GetFontPath(), kDefaultFontPath);
    QVERIFY(FileBytes(secondCss).find("url(" + kDefaultFontPath + ");") != std::string::npos);
    QV_EXPECT_NO_MESSAGES(h);

    // The exit writes the path restored last.
    h.Close();
    QCOMPARE(Stored(h, "nook2", "PathFontCSS"), kDefaultFontPath);
}

// Every colour differs from its default so that each one set can be seen; one row spoils one
// value. A failing step stops the settings part of the start; the template is shown all the same.
void TestWindowSettings::failedStartStepIsShownAndTheWindowStaysSafe_data() {
    QTest::addColumn<QString>("key");     // the key spoilt, or "" for none
    QTest::addColumn<QString>("value");   // its value
    QTest::addColumn<QString>("remove");  // a program file removed, or ""
    QTest::addColumn<bool>("noVersionBlock");
    QTest::addColumn<QString>("message");  // %1 stands for the program folder
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("coloursSet");  // how many of the four colours were set
    QTest::newRow("list font size is no integer")
        << "listview_font_01"
        << "abc"
        << "" << false << "'abc' is not a valid integer value." << kCaption << "41" << 0;
    QTest::newRow("list font size empty")
        << "listview_font_01"
        << ""
        << "" << false << "'' is not a valid integer value." << kCaption << "41" << 0;
    QTest::newRow("bad background colour")
        << "Background_01"
        << "#GG0000"
        << "" << false << "'$0000GG' is not a valid integer value." << kCaption << "42" << 0;
    QTest::newRow("bad panel colour")
        << "Panel_01"
        << "#12345Z"
        << "" << false << "'$5Z3412' is not a valid integer value." << kCaption << "42" << 1;
    QTest::newRow("list colour # alone")
        << "Listview_01"
        << "#"
        << "" << false << "'$' is not a valid integer value." << kCaption << "42" << 2;
    QTest::newRow("bad group box font colour")
        << "GroupBox1.FontColor"
        << "#xyz"
        << "" << false << "'$zxy' is not a valid integer value." << kCaption << "42" << 3;
    QTest::newRow("no version block")
        << ""
        << ""
        << "" << true << "System Error.  Code: 61.\r\nNo data available."
        << "frmMain"
        << "41" << 0;
    QTest::newRow("no template package document")
        << ""
        << ""
        << "default.opf" << false
        << "Cannot open file \"%1default.opf\". No such file or directory." << kCaption << "42"
        << 4;
}

void TestWindowSettings::failedStartStepIsShownAndTheWindowStaysSafe() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, remove);
    QFETCH(bool, noVersionBlock);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    QFETCH(QString, counter);
    QFETCH(int, coloursSet);
    std::string config =
        "[newini]\n已运行时间=41\n[setting]\nlistview_font_01=10\n"
        "[color]\nBackground_01=#102030\nPanel_01=#405060\nListview_01=#708090\n"
        "GroupBox1.FontColor=#A0B0C0\n";
    if (!key.isEmpty()) {
        const std::string line = key.toStdString() + "=";
        const auto at = config.find(line);
        config.replace(at, config.find('\n', at) - at, line + value.toStdString());
    }
    WindowHarness h(
        [&](TempDir& dir) {
            WriteConfig(dir, config);
            if (!remove.isEmpty())
                fs::remove(dir.Path(remove.toStdString()));
            dir.Write("plain", qv::test::ElfBuilder::Build({true, true, {{".text", "\xC3"}}}));
        },
        [&](qv::WindowServices& services) {
            if (noVersionBlock)
                services.ExePath = QString::fromStdString(services.AppDir.toStdString() + "plain");
        });

    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Icon, QMessageBox::Critical);
    QCOMPARE(shown[0].Text, QString(message).replace("%1", h.AppDir()));
    QCOMPARE(h.Window().windowTitle(), caption);
    QCOMPARE(h.Edit("edt2")->text(), counter);
    // The user panel was read before any step that can fail.
    QCOMPARE(h.Edit("edt1")->text(), QString("orvandel"));

    const Colours colours = ColoursOf(h);
    QCOMPARE(colours.Window == Rgb(0x102030), coloursSet >= 1);
    QCOMPARE(colours.Panel == Rgb(0x405060), coloursSet >= 2);
    QCOMPARE(colours.List == Rgb(0x708090), coloursSet >= 3);
    QCOMPARE(colours.GroupBoxText == Rgb(0xA0B0C0), coloursSet >= 4);

    CheckSafe(h);
    if (remove.isEmpty())
        QCOMPARE(h.Edit("edtTitle")->text(), QString("Untitled Book"));

    // The exit writes what the window holds: nothing stored is lost, the spoilt value included.
    h.Close();
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(QString::fromStdString(Stored(h, "newini", "已运行时间")), counter);
    if (!key.isEmpty())
        QCOMPARE(QString::fromStdString(
                     Stored(h, key == "listview_font_01" ? "setting" : "color", key.toStdString())),
                 value);
}

// The counter box refuses letters as they are typed, so the exit writes every setting: the
// user name, the counter as the box shows it and the flag after it.
void TestWindowSettings::lettersInTheCounterAreRefusedAndEverySettingIsWritten() {
    WindowHarness h([](TempDir& dir) { WriteConfig(dir, kFullConfig); });
    h.Edit("edt1")->setFocus();
    h.Type(h.Edit("edt1"), "New Name");
    h.Edit("edt2")->setFocus();
    h.Type(h.Edit("edt2"), "12a");
    QCOMPARE(h.Edit("edt2")->text(), QString("12"));
    h.Click(h.Check("chkOne"));
    h.Close();

    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(Stored(h, "newini", "用户名称"), std::string("New Name"));
    QCOMPARE(Stored(h, "newini", "已运行时间"), std::string("12"));
    QCOMPARE(Stored(h, "newini", "是否优质用户"), std::string("1"));
}

void TestWindowSettings::unwritableSettingsFileIsReportedAndKept_data() {
    QTest::addColumn<bool>("folder");  // a folder named config.ini, else a read-only file
    QTest::newRow("read-only file") << false;
    QTest::newRow("folder in its place") << true;
}

void TestWindowSettings::unwritableSettingsFileIsReportedAndKept() {
    QFETCH(bool, folder);
    const std::string config = "[newini]\n已运行时间=41\n";
    WindowHarness h([&](TempDir& dir) {
        if (folder) {
            fs::create_directories(dir.Path("config.ini"));
        } else {
            WriteConfig(dir, config);
            fs::permissions(dir.Path("config.ini"), fs::perms::owner_read | fs::perms::group_read);
        }
    });
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Edit("edt2")->text(), QString(folder ? "1" : "42"));
    h.Close();
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text, "Unable to write to " + h.AppDir() + "config.ini.");
    if (folder)
        QVERIFY(fs::is_directory(h.Dir().Path("config.ini")));
    else
        QCOMPARE(h.Config(), config);
    // No temporary file is left beside it.
    QCOMPARE(h.Dir().List().size(), size_t(4));  // config.ini, default.css, default.opf, images
}

// A failed store ends the handler: the typed path does not reach the book.
void TestWindowSettings::storingTheFontPathInAnUnwritableFileLeavesTheBook() {
    WindowHarness h;
    AddTwoBooks(h);
    h.ClickEntry(0);
    const std::string css = FileBytes(h.Window().CssPath());
    h.Dir().Write("config.ini", "");
    fs::permissions(h.Dir().Path("config.ini"), fs::perms::owner_read);
    // Set without the focus, so that no leaving of the box writes it first.
    h.Edit("edtPathFont")->setText("res:///fonts/Other.ttf");
    h.Click(h.Button("btnSaveFontPath"));
    const auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].Text, "Unable to write to " + h.AppDir() + "config.ini.");
    QCOMPARE(FileBytes(h.Window().CssPath()), css);
    QCOMPARE(h.Window().Book().GetFontPath(), kDefaultFontPath);
    QCOMPARE(FileBytes(h.Dir().Path("config.ini")), std::string());

    // With the file writable again the same click stores the path and writes it into the book.
    fs::permissions(h.Dir().Path("config.ini"), fs::perms::owner_write, fs::perm_options::add);
    h.Click(h.Button("btnSaveFontPath"));
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(Stored(h, "nook2", "PathFontCSS"), std::string("res:///fonts/Other.ttf"));
    QCOMPARE(h.Window().Book().GetFontPath(), std::string("res:///fonts/Other.ttf"));
}

QTEST_MAIN(TestWindowSettings)
#include "tst_window_settings.moc"
