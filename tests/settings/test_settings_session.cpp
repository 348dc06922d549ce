// The window's settings session over a config.ini in a temporary folder: the start counter,
// the stored font path, the interface language, the colours, the caption, and what the exit
// writes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Codepage.h"
#include "settings/SettingsSession.h"
#include "support/ElfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr char kCounterKey[] = "已运行时间";
constexpr char kDefaultFontPath[] = "res:///media/fonts/FZLTXIHK.ttf";

// A program folder: config.ini and the language files.
class SettingsSessionTest : public ::testing::Test {
  protected:
    void WriteConfig(const std::string& utf8) { dir.Write("config.ini", qv::Utf8ToGb18030(utf8)); }

    // The value of a key in config.ini; "(none)" when it is missing.
    std::string Stored(const std::string& section, const std::string& key) const {
        return qv::IniFile(dir.Path("config.ini")).ReadString(section, key, "(none)");
    }

    qv::SettingsSession Session() const {
        return qv::SettingsSession(dir.Path("config.ini"), dir.Path("lang/"));
    }

    // The session through the start as the window runs it: the language, the user panel, the
    // other values, and the counter shown counted. Returns the counter shown.
    std::string Start(qv::SettingsSession& session) const {
        session.Open();
        session.ApplyStartLanguage({});
        const qv::UserPanel panel = session.ReadUserPanel();
        session.ReadOtherSettings();
        return session.CountStart(std::to_string(panel.RunCount));
    }

    qv::test::TempDir dir;
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit with the user panel as the start left it, but for the counter's text.
void Exit(qv::SettingsSession& session, const std::string& counterShown) {
    session.WriteBack({"orvandel", counterShown, false});
    session.Close();
}

// The message of the error f throws, or "" when it throws none.
template <class F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const qv::Error& e) {
        return e.what();
    }
    return "";
}

TEST_F(SettingsSessionTest, CounterIsCountedOnceAStartAndWrittenBack) {
    struct Case {
        const char* stored;  // nullptr: no such key
        const char* shown;
        const char* typed;  // nullptr: the box left as shown
        const char* written;
    };
    const Case cases[] = {
        {nullptr, "1", nullptr, "1"},
        {"41", "42", nullptr, "42"},
        {"0x10", "17", nullptr, "17"},
        {"seven", "1", nullptr, "1"},
        {"12.5", "1", nullptr, "1"},
        {"", "1", nullptr, "1"},
        {"2147483647", "-2147483648", nullptr, "-2147483648"},
        {"41", "42", "7", "7"},
        {"41", "42", "$10", "16"},
        // Typed back to the stored value: the user's value, not this start counted on it.
        {"41", "42", "41", "41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " typed " +
                     (c.typed ? c.typed : "(none)"));
        WriteConfig(c.stored ? std::string("[newini]\n") + kCounterKey + "=" + c.stored + "\n"
                             : "");
        qv::SettingsSession session = Session();
        const std::string shown = Start(session);
        EXPECT_EQ(shown, c.shown);
        Exit(session, c.typed ? c.typed : shown);
        EXPECT_EQ(Stored("newini", kCounterKey), c.written);
    }
}

// Two windows started from one program folder both show 42 and count two starts.
TEST_F(SettingsSessionTest, TwoSessionsFrom41Leave43) {
    WriteConfig(std::string("[newini]\n") + kCounterKey + "=41\n");
    qv::SettingsSession first = Session();
    qv::SettingsSession second = Session();
    const std::string firstShown = Start(first);
    const std::string secondShown = Start(second);
    EXPECT_EQ(firstShown, "42");
    EXPECT_EQ(secondShown, "42");
    Exit(first, firstShown);
    EXPECT_EQ(Stored("newini", kCounterKey), "42");
    Exit(second, secondShown);
    EXPECT_EQ(Stored("newini", kCounterKey), "43");
}

// A start that ended before counting leaves the counter as the panel shows it, the stored value.
TEST_F(SettingsSessionTest, StartEndedBeforeCountingWritesTheCounterAsShown) {
    WriteConfig(std::string("[newini]\n") + kCounterKey + "=41\n[setting]\nlistview_font_01=abc\n");
    qv::SettingsSession session = Session();
    session.Open();
    const qv::UserPanel panel = session.ReadUserPanel();
    session.ReadOtherSettings();
    EXPECT_EQ(ErrorOf([&] { session.ListFontSize(); }), "'abc' is not a valid integer value");
    Exit(session, std::to_string(panel.RunCount));
    EXPECT_EQ(Stored("newini", kCounterKey), "41");
    EXPECT_EQ(Stored("setting", "listview_font_01"), "abc");
}

TEST_F(SettingsSessionTest, LettersInTheCounterStopTheWritingAfterTheUserName) {
    WriteConfig(std::string("[newini]\n") + kCounterKey + "=41\n");
    qv::SettingsSession session = Session();
    Start(session);
    EXPECT_EQ(ErrorOf([&] {
                  session.WriteBack({"New Name", "12a", true});
              }),
              "'12a' is not a valid integer value");
    EXPECT_EQ(Stored("newini", "用户名称"), "New Name");
    EXPECT_EQ(Stored("newini", kCounterKey), "41");
    EXPECT_EQ(Stored("newini", "是否优质用户"), "(none)");
}

// Until the start has read every value the exit writes nothing, so no default replaces a stored
// value.
TEST_F(SettingsSessionTest, ExitWritesNothingUnlessTheStartReadEverything) {
    WriteConfig("[about]\nCaption=Mine\n");
    qv::SettingsSession session = Session();
    session.Open();
    session.ApplyStartLanguage({});
    session.ReadUserPanel();
    Exit(session, "5");
    EXPECT_EQ(Stored("newini", kCounterKey), "(none)");
    EXPECT_EQ(Stored("about", "Caption"), "Mine");

    qv::SettingsSession unopened = Session();
    Exit(unopened, "5");
    EXPECT_EQ(Stored("newini", kCounterKey), "(none)");
}

TEST_F(SettingsSessionTest, UserPanelFlagIsReadFromTheDonorKeyAndWrittenToTheOther) {
    WriteConfig("[newini]\n用户名称=Ada\n是否捐献者=1\n");
    qv::SettingsSession session = Session();
    session.Open();
    const qv::UserPanel panel = session.ReadUserPanel();
    EXPECT_EQ(panel.UserName, "Ada");
    EXPECT_TRUE(panel.Flag);
    session.ReadOtherSettings();
    session.WriteBack({"Ada", "1", false});
    EXPECT_EQ(Stored("newini", "是否捐献者"), "1");
    EXPECT_EQ(Stored("newini", "是否优质用户"), "0");
}

TEST_F(SettingsSessionTest, FontPathIsStoredAtOnceAndLoadedAsTheFileHoldsIt) {
    WriteConfig("[nook2]\nPathFontCSS=res:///fonts/Mine.ttf\n");
    qv::SettingsSession session = Session();
    Start(session);
    session.StoreFontPath("res:///fonts/Stored Font.ttf");
    EXPECT_EQ(Stored("nook2", "PathFontCSS"), "res:///fonts/Stored Font.ttf");

    // A path put into the file meanwhile is the one loaded, and without the key the default.
    qv::IniFile(dir.Path("config.ini")).WriteString("nook2", "PathFontCSS", "res:///b.ttf");
    EXPECT_EQ(session.LoadFontPath(), "res:///b.ttf");
    WriteConfig("");
    EXPECT_EQ(session.LoadFontPath(), kDefaultFontPath);

    // The exit writes the path loaded last.
    Exit(session, "1");
    EXPECT_EQ(Stored("nook2", "PathFontCSS"), kDefaultFontPath);
}

TEST_F(SettingsSessionTest, FontPathButtonsNeedAnOpenWritableFile) {
    qv::SettingsSession unopened = Session();
    EXPECT_EQ(ErrorOf([&] { unopened.StoreFontPath("res:///a.ttf"); }),
              "The settings file is not open");
    EXPECT_EQ(ErrorOf([&] { unopened.LoadFontPath(); }), "The settings file is not open");

    WriteConfig("");
    fs::permissions(dir.Path("config.ini"), fs::perms::owner_read);
    qv::SettingsSession session = Session();
    Start(session);
    EXPECT_EQ(ErrorOf([&] { session.StoreFontPath("res:///a.ttf"); }),
              "Unable to write to " + dir.Path("config.ini"));
    EXPECT_EQ(FileText(dir.Path("config.ini")), "");
}

// A fake control whose caption a language file sets.
struct Caption {
    std::string text = "Label1";
    std::vector<qv::LangComponent> Controls() {
        return {{"Label1",
                 qv::LangComponent::ControlKind::Label,
                 [this] { return text; },
                 [this](const std::string& t) { text = t; },
                 {},
                 {}}};
    }
};

// The start applies the language of the settings; a first start, whose settings name none,
// follows the system locale when a language file is written for it, else takes English. The
// exit stores the language the start applied.
TEST_F(SettingsSessionTest, StartLanguageIsTheStoredOneElseTheSystemLocales) {
    dir.Write("lang/Chinese_GB.ini", qv::Utf8ToGb18030("[Translations]\nLabel1.Caption=书名\n"));
    dir.Write("lang/English.ini", "[Translations]\nLabel1.Caption=Title\n");
    dir.Write("lang/readme.txt", "");
    struct Case {
        const char* config;
        const char* locale;
        const char* caption;
        const char* stored;
    };
    const Case cases[] = {
        {"", "zh_CN.UTF-8", "书名", "Chinese_GB.ini"},
        {"", "en_GB.UTF-8", "Title", "English.ini"},
        {"", "fr_FR.UTF-8", "Title", "English.ini"},
        {"", "", "Title", "English.ini"},
        {"[setting]\ndefaultlanguage=English.ini\n", "zh_CN.UTF-8", "Title", "English.ini"},
        {"[setting]\ndefaultlanguage=Chinese_GB.ini\n", "en_US", "书名", "Chinese_GB.ini"},
        {"[setting]\ndefaultlanguage=Klingon.ini\n", "zh_CN", "Label1", "Klingon.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " / " + c.locale);
        fs::remove(dir.Path("config.ini"));
        if (*c.config)
            WriteConfig(c.config);
        qv::SettingsSession session(dir.Path("config.ini"), dir.Path("lang/"), c.locale);
        session.Open();
        Caption label;
        session.ApplyStartLanguage(label.Controls());
        EXPECT_EQ(label.text, c.caption);
        session.ReadOtherSettings();
        Exit(session, "1");
        EXPECT_EQ(Stored("setting", "defaultlanguage"), c.stored);
    }
}

// A language chosen after the start gives its texts and messages and is stored at exit; a name
// without a language file changes nothing.
TEST_F(SettingsSessionTest, ChosenLanguageIsAppliedAndStored) {
    dir.Write("lang/Chinese_GB.ini",
              qv::Utf8ToGb18030("[Translations]\nLabel1.Caption=书名\n"
                                "[Messages]\nTmpCleared=缓存目录已清除完毕！\n"));
    dir.Write("lang/English.ini", "[Translations]\nLabel1.Caption=Title\n");
    WriteConfig("[setting]\ndefaultlanguage=English.ini\n");
    qv::SettingsSession session = Session();
    std::vector<std::string> names = session.LanguageNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Chinese_GB", "English"}));
    Start(session);
    EXPECT_EQ(session.Message(qv::Msg::TmpCleared), "The work folders have been cleared.");
    Caption label;
    EXPECT_FALSE(session.ApplyLanguage("Klingon", label.Controls()));
    EXPECT_FALSE(session.ApplyLanguage("", label.Controls()));
    EXPECT_EQ(label.text, "Label1");
    EXPECT_TRUE(session.ApplyLanguage("Chinese_GB", label.Controls()));
    EXPECT_EQ(label.text, "书名");
    EXPECT_EQ(session.Message(qv::Msg::TmpCleared), "缓存目录已清除完毕！");
    EXPECT_EQ(session.LanguageFile(), "Chinese_GB.ini");
    Exit(session, "1");
    EXPECT_EQ(Stored("setting", "defaultlanguage"), "Chinese_GB.ini");
}

TEST_F(SettingsSessionTest, ColoursAreReadInOrderEachOnItsOwn) {
    qv::SettingsSession defaults = Session();
    Start(defaults);
    EXPECT_EQ(defaults.BackgroundColor(), 0x001E7Bu);
    EXPECT_EQ(defaults.PanelColor(), 0x2D93D5u);
    EXPECT_EQ(defaults.ListViewColor(), 0x0045B9u);
    EXPECT_EQ(defaults.GroupBoxFontColor(), 0x000000u);

    WriteConfig(
        "[color]\nBackground_01=#102030\nPanel_01=#12345Z\nListview_01=708090\n"
        "GroupBox1.FontColor=#A0B0C0\n");
    qv::SettingsSession session = Session();
    Start(session);
    EXPECT_EQ(session.BackgroundColor(), 0x302010u);
    EXPECT_EQ(ErrorOf([&] { session.PanelColor(); }), "'$5Z3412' is not a valid integer value");
    EXPECT_EQ(session.ListViewColor(), qv::kMagenta);
    EXPECT_EQ(session.GroupBoxFontColor(), 0xC0B0A0u);
}

TEST_F(SettingsSessionTest, CaptionNamesTheExecutablesVersion) {
    const std::string block = std::string("QVVERSION1\0", 11) + "\\VarFileInfo\\Translation" +
                              '\0' + "080403A8" + '\0' + "\\StringFileInfo\\080403A8\\FileVersion" +
                              '\0' + "2.3.4.5" + '\0' + '\0';
    const std::string versioned = dir.Write(
        "versioned",
        qv::test::ElfBuilder::Build({true, true, {{".text", "\xC3"}, {".qv_version", block}}}));
    const std::string plain =
        dir.Write("plain", qv::test::ElfBuilder::Build({true, true, {{".text", "\xC3"}}}));

    WriteConfig("[about]\nCaption=My Reader\n");
    qv::SettingsSession session = Session();
    Start(session);
    EXPECT_EQ(session.Caption(versioned), "My Reader Ver2.3.4.5");
    EXPECT_EQ(ErrorOf([&] { session.Caption(plain); }),
              "System Error.  Code: 61.\r\nNo data available");
}

TEST_F(SettingsSessionTest, ListFontSizeIsTheStoredInteger) {
    for (const auto& [stored, size] :
         {std::pair<const char*, int>{"9", 9}, {"$10", 16}, {"-3", -3}}) {
        WriteConfig(std::string("[setting]\nlistview_font_01=") + stored + "\n");
        qv::SettingsSession session = Session();
        Start(session);
        EXPECT_EQ(session.ListFontSize(), size) << stored;
    }
    qv::SettingsSession defaults = Session();
    WriteConfig("");
    Start(defaults);
    EXPECT_EQ(defaults.ListFontSize(), 12);
}

// The settings of an installed copy live in a folder of their own, made by the start.
TEST_F(SettingsSessionTest, OpenMakesTheSettingsFolderOnly) {
    qv::SettingsSession session(dir.Path("conf/quirevale/config.ini"), dir.Path("lang/"));
    session.Open();
    EXPECT_TRUE(fs::is_directory(dir.Path("conf/quirevale")));
    EXPECT_FALSE(fs::exists(dir.Path("conf/quirevale/config.ini")));

    dir.Write("blocked", "a file where the folder belongs");
    qv::SettingsSession blocked(dir.Path("blocked/quirevale/config.ini"), dir.Path("lang/"));
    EXPECT_EQ(ErrorOf([&] { blocked.Open(); }),
              "Cannot create folder \"" + dir.Path("blocked/quirevale") + "\"");
    EXPECT_EQ(ErrorOf([&] { blocked.ReadUserPanel(); }), "The settings file is not open");
}

}  // namespace
