// The window's look from the settings: the interface language, at start and from the language
// box, and the colours.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <optional>
#include <vector>

#include "gui/Panel.h"
#include "gui/support_window.h"
#include "platform/text/Codepage.h"

using qv::test::TempDir;
using qv::test::WindowHarness;

namespace {

void WriteConfig(TempDir& dir, const std::string& utf8) {
    dir.Write("config.ini", qv::Utf8ToGb18030(utf8));
}

// Lays the program's language files into the folder.
void WithLanguages(TempDir& dir) {
    qv::test::CopyLanguages(dir);
}

// A caption in each class a language file sets, and a button's hint.
struct CaptionTexts {
    QString Button, Hint, CheckBox, Label, GroupBox;
    bool operator==(const CaptionTexts&) const = default;
};

CaptionTexts CaptionsOf(WindowHarness& h) {
    return {h.Button("btnOpenEpub")->text(), h.Button("btnOpenEpub")->toolTip(),
            h.Check("chkBuildClear")->text(), h.Window().findChild<QLabel*>("Label1")->text(),
            h.Window().findChild<QGroupBox*>("GroupBox1")->title()};
}

const CaptionTexts kChinese = {
    QString::fromUtf8("添加书籍"), QString::fromUtf8("把 .epub 文件添加到列表"),
    QString::fromUtf8("生成后清理"), QString::fromUtf8("书名"), QString::fromUtf8("书籍信息")};
const CaptionTexts kEnglish = {"Add", "Add .epub files to the list", "Clean up", "Title", "Book"};
const CaptionTexts kDesign = {"btnOpenEpub", "", "chkBuildClear", "Label1", "GroupBox1"};

QString Describe(const CaptionTexts& c) {
    return QStringList{c.Button, c.Hint, c.CheckBox, c.Label, c.GroupBox}.join(" | ");
}

#define QV_COMPARE_CAPTIONS(actual, expected) \
    QVERIFY2((actual) == (expected),          \
             qPrintable(Describe(actual) + QStringLiteral(" instead of ") + Describe(expected)))

// Types text into the language box, replacing its text, one key at a time as a user does.
void TypeIntoBox(WindowHarness& h, const QString& text) {
    QComboBox* box = h.Combo("ComboBox1");
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
    // Keys stand for ASCII letters only; other text arrives whole, as an input method commits it.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(box->lineEdit(), text);
    else
        box->lineEdit()->insert(text);
}

// The locale variables the window reads for a first start, set for one test and put back after.
class LocaleEnvironment {
  public:
    LocaleEnvironment() {
        for (const char* name : kNames)
            saved_.push_back(qEnvironmentVariableIsSet(name)
                                 ? std::optional<QByteArray>(qgetenv(name))
                                 : std::nullopt);
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                qputenv(kNames[i], *saved_[i]);
            else
                qunsetenv(kNames[i]);
        }
    }
    // The user's locale given by LANG alone.
    static void SetLang(const QByteArray& locale) {
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        qputenv("LANG", locale);
    }

  private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<QByteArray>> saved_;
};

QColor Rgb(unsigned rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

class TestWindowLook : public QObject {
    Q_OBJECT
    std::optional<LocaleEnvironment> locale_;

  private slots:
    // Every test runs for a user whose system speaks Chinese, unless it says otherwise.
    void init() {
        locale_.emplace();
        LocaleEnvironment::SetLang("zh_CN.UTF-8");
    }
    void cleanup() { locale_.reset(); }

    void startAppliesTheLanguageOfTheSettings_data();
    void startAppliesTheLanguageOfTheSettings();
    void languageBoxListsTheLanguageFilesAndKeepsItsText();
    void withoutLanguageFolderTheBoxListIsEmpty();
    void typingOrPickingANameAppliesThatLanguage();
    void chosenLanguageIsRememberedAcrossStarts();
    void switchingLanguageChangesTheMessages();
    void questionBoxNamesItsButtonsInTheLanguage();
    void languageFileSetsOnlyLabelsCheckBoxesButtonsAndGroupBoxes();
    void coloursPaintTheWindow();
    void groupBoxTextColourReachesTheControlsInside();
    void colourWithoutHashIsMagenta();
};

void TestWindowLook::startAppliesTheLanguageOfTheSettings_data() {
    QTest::addColumn<QString>("config");     // the setting section, UTF-8; "" for no config.ini
    QTest::addColumn<bool>("languages");     // the language files are there
    QTest::addColumn<QByteArray>("locale");  // LANG
    QTest::addColumn<QString>("expected");
    QTest::newRow("first start, Chinese system")
        << "" << true << QByteArray("zh_CN.UTF-8") << "Chinese";
    QTest::newRow("first start, Taiwanese system")
        << "" << true << QByteArray("zh_TW.UTF-8") << "Chinese";
    QTest::newRow("first start, English system")
        << "" << true << QByteArray("en_GB.UTF-8") << "English";
    QTest::newRow("first start, language without a file")
        << "" << true << QByteArray("fr_FR.UTF-8") << "English";
    QTest::newRow("first start, C locale") << "" << true << QByteArray("C") << "English";
    QTest::newRow("English from the settings") << "[setting]\ndefaultlanguage=English.ini\n"
                                               << true << QByteArray("zh_CN.UTF-8") << "English";
    QTest::newRow("Chinese from the settings") << "[setting]\ndefaultlanguage=Chinese_GB.ini\n"
                                               << true << QByteArray("en_US.UTF-8") << "Chinese";
    QTest::newRow("key name in other case and blanks")
        << "[SETTING]\n  DefaultLanguage  =  English.ini  \n"
        << true << QByteArray("zh_CN.UTF-8") << "English";
    QTest::newRow("language file missing") << "[setting]\ndefaultlanguage=Klingon.ini\n"
                                           << true << QByteArray("zh_CN.UTF-8") << "Design";
    QTest::newRow("no language folder") << "" << false << QByteArray("zh_CN.UTF-8") << "Design";
}

void TestWindowLook::startAppliesTheLanguageOfTheSettings() {
    QFETCH(QString, config);
    QFETCH(bool, languages);
    QFETCH(QByteArray, locale);
    QFETCH(QString, expected);
    LocaleEnvironment::SetLang(locale);
    WindowHarness h([&](TempDir& dir) {
        if (languages)
            WithLanguages(dir);
        if (!config.isEmpty())
            WriteConfig(dir, config.toStdString());
    });
    QV_EXPECT_NO_MESSAGES(h);
    const CaptionTexts want = expected == "Chinese"   ? kChinese
                              : expected == "English" ? kEnglish
                                                      : kDesign;
    QV_COMPARE_CAPTIONS(CaptionsOf(h), want);
}

void TestWindowLook::languageBoxListsTheLanguageFilesAndKeepsItsText() {
    WindowHarness h([](TempDir& dir) {
        WithLanguages(dir);
        dir.Write("lang/readme.txt", "not a language\n");
        dir.Write("lang/.hidden.ini", "[Translations]\n");
    });
    QComboBox* box = h.Combo("ComboBox1");
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    items.sort();
    // Each language by its own name; a file that gives none by its file name.
    QCOMPARE(items, QStringList({".hidden", "English", QString::fromUtf8("中文(简体)")}));
    QCOMPARE(box->currentText(), QString("Language"));
    // Filling the list applied no language but the one of the settings.
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kChinese);
}

void TestWindowLook::withoutLanguageFolderTheBoxListIsEmpty() {
    WindowHarness h;
    QCOMPARE(h.Combo("ComboBox1")->count(), 0);
    QCOMPARE(h.Combo("ComboBox1")->currentText(), QString("Language"));
}

void TestWindowLook::typingOrPickingANameAppliesThatLanguage() {
    WindowHarness h(WithLanguages);
    TypeIntoBox(h, "English");
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kEnglish);

    // A name that matches no file changes nothing, on every key typed.
    TypeIntoBox(h, "Elvish");
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kEnglish);

    // Blanks around the name do not count.
    TypeIntoBox(h, "  Chinese_GB ");
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kChinese);

    // Picking an entry of the list, by the name it is listed with.
    QComboBox* box = h.Combo("ComboBox1");
    box->setCurrentIndex(box->findText("English"));
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kEnglish);
    box->setCurrentIndex(box->findText(QString::fromUtf8("中文(简体)")));
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kChinese);
    TypeIntoBox(h, "English");
    TypeIntoBox(h, QString::fromUtf8("中文(简体)"));
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kChinese);
    QV_EXPECT_NO_MESSAGES(h);
}

// The language picked in the box is the next start's, whatever the system speaks; a name
// typed on the way that matches no language is not stored.
void TestWindowLook::chosenLanguageIsRememberedAcrossStarts() {
    WindowHarness h(WithLanguages);
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kChinese);
    QComboBox* box = h.Combo("ComboBox1");
    box->setCurrentIndex(box->findText("English"));
    TypeIntoBox(h, "Elvish");
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kEnglish);
    h.Restart();
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kEnglish);
    QCOMPARE(h.Combo("ComboBox1")->currentText(), QString("Language"));
    QVERIFY(h.Config().find("defaultlanguage=English.ini\n") != std::string::npos);
    QCOMPARE(h.Edit("edt2")->text(), QString("2"));

    TypeIntoBox(h, QString::fromUtf8("中文(简体)"));
    h.Restart();
    QV_COMPARE_CAPTIONS(CaptionsOf(h), kChinese);
    QVERIFY(h.Config().find("defaultlanguage=Chinese_GB.ini\n") != std::string::npos);
}

// The window's messages follow the language: a question and a notice, in Chinese, then in
// English once English is picked.
void TestWindowLook::switchingLanguageChangesTheMessages() {
    WindowHarness h(WithLanguages);
    const QString folder = QDir::toNativeSeparators(h.Window().OutputDir());
    h.Click(h.Button("btnClearOutput"));
    QCOMPARE(h.TakeQuestions(),
             QStringList(QString::fromUtf8("删除“%1”中已生成的书籍（共 0 项）吗？").arg(folder)));
    auto shown = h.TakeMessages();
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown[0].Text, QString::fromUtf8("输出目录已清除完毕！"));

    QComboBox* box = h.Combo("ComboBox1");
    box->setCurrentIndex(box->findText("English"));
    h.Click(h.Button("btnClearTmp"));
    QCOMPARE(h.TakeQuestions(),
             QStringList(QString("Remove the books' work folders in \"%1\" (%2 in all)?")
                             .arg(QDir::toNativeSeparators(h.Window().TmpDir()))
                             .arg(0)));
    shown = h.TakeMessages();
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown[0].Text, QString("The work folders have been cleared."));
}

void TestWindowLook::languageFileSetsOnlyLabelsCheckBoxesButtonsAndGroupBoxes() {
    WindowHarness h([](TempDir& dir) {
        WithLanguages(dir);
        dir.Write("lang/Mixed.ini",
                  "[Translations]\n"
                  "btnOpenEpub.Caption=Open\n"
                  "chkOne.Caption=Flag\n"
                  "edtTitle.Caption=not for edit boxes\n"
                  "pnl1.Caption=not for panels\n"
                  "ComboBox1.Caption=not for the box\n"
                  "Label2.Hint=labels have no hint\n");
    });
    TypeIntoBox(h, "Mixed");
    CaptionTexts want = kChinese;
    want.Button = "Open";
    QV_COMPARE_CAPTIONS(CaptionsOf(h), want);
    QCOMPARE(h.Check("chkOne")->text(), QString("Flag"));
    QCOMPARE(h.Window().findChild<QLabel*>("Label2")->text(), QString::fromUtf8("作者"));
    QCOMPARE(h.Window().findChild<QLabel*>("Label2")->toolTip(), QString());
    QCOMPARE(h.Edit("edtTitle")->text(), QString("Untitled Book"));
    QCOMPARE(h.Window().findChild<qv::Panel*>("pnl1")->text(), QString("pnl1"));
    QCOMPARE(h.Combo("ComboBox1")->currentText(), QString("Mixed"));
}

// The colours reach the screen: the window, the user panel and the list are painted in them.
void TestWindowLook::coloursPaintTheWindow() {
    WindowHarness h;
    const QImage shot = h.Window().grab().toImage();
    const auto at = [&](const char* name, QPoint inside) {
        QWidget* control = h.Window().findChild<QWidget*>(name);
        return shot.pixelColor(control->mapTo(&h.Window(), inside));
    };
    QCOMPARE(shot.pixelColor(4, 4), Rgb(0x7B1E00));
    QCOMPARE(at("pnl1", QPoint(6, 140)), Rgb(0xD5932D));
    QWidget* list = h.List()->viewport();
    QCOMPARE(shot.pixelColor(list->mapTo(&h.Window(), QPoint(list->width() / 2, 150))),
             Rgb(0xB94500));
    QCOMPARE(h.Window().findChild<QGroupBox*>("GroupBox1")->palette().color(QPalette::WindowText),
             Rgb(0x000000));
}

void TestWindowLook::groupBoxTextColourReachesTheControlsInside() {
    WindowHarness h([](TempDir& dir) {
        WriteConfig(dir, "[color]\nGroupBox1.FontColor=#3366CC\nButton_01=#00FF00\n");
    });
    const QColor blue = Rgb(0x3366CC);
    QCOMPARE(h.Window().findChild<QLabel*>("Label1")->palette().color(QPalette::WindowText), blue);
    QCOMPARE(h.Edit("Edit3")->palette().color(QPalette::Active, QPalette::Text), blue);
    // Controls outside the group box, push buttons and disabled text keep their colours.
    QVERIFY(h.Check("chkBuildClear")->palette().color(QPalette::WindowText) != blue);
    QVERIFY(h.Button("btnSaveFontPath")->palette().color(QPalette::ButtonText) != blue);
    QVERIFY(h.Edit("edtTitle")->palette().color(QPalette::Disabled, QPalette::Text) != blue);
    // The button colour is kept but colours nothing.
    QVERIFY(h.Button("btnOpenEpub")->palette().color(QPalette::Button) != Rgb(0x00FF00));
}

void TestWindowLook::colourWithoutHashIsMagenta() {
    WindowHarness h([](TempDir& dir) { WriteConfig(dir, "[color]\nBackground_01=7B1E00\n"); });
    QV_EXPECT_NO_MESSAGES(h);
    QCOMPARE(h.Window().palette().color(QPalette::Window), Rgb(0xFF00FF));
}

// The window's own question box names its buttons in the window's language.
void TestWindowLook::questionBoxNamesItsButtonsInTheLanguage() {
    WindowHarness h(WithLanguages, [](qv::WindowServices& services) { services.Ask = {}; });
    QStringList buttons;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || box->icon() != QMessageBox::Question)
                continue;
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            box->reject();
        }
    });
    poll.start(50);
    QTest::mouseClick(h.Button("btnClearOutput"), Qt::LeftButton);
    poll.stop();
    buttons.sort();
    QStringList expected = {QString::fromUtf8("是"), QString::fromUtf8("取消")};
    expected.sort();
    QCOMPARE(buttons, expected);
    // Dismissed, the question cleared nothing.
    QCOMPARE(h.TakeMessages().size(), std::size_t(0));
}

QTEST_MAIN(TestWindowLook)
#include "tst_window_look.moc"
