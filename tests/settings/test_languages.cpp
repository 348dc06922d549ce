/*
 * Exercises translation of the window from language files: setting captions and hints, listing the
 * languages of a folder, fetching messages, and picking a language from a locale. The fixture
 * joins a temporary folder with a fake window; a test writes an ini file through Lang, hands the
 * window's components to ApplyLanguage, and reads the fake controls back. A second group reads the
 * program's own files under resources/lang and holds the English and Chinese ones to the same
 * keys, placeholders and line breaks. The last tests need no files: they check the choice of a
 * file for a locale and the environment variables the locale comes from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/FileIo.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Codepage.h"
#include "platform/text/Utf8.h"
#include "settings/Languages.h"
#include "settings/Messages.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Kind = qv::LangComponent::ControlKind;

// A window of fake controls whose texts start as their names, as in the real window.
class FakeWindow {
  public:
    struct Control {
        Kind kind;
        std::string caption;
        std::string hint;
    };

    // The list order is the order of Components and Captions, and tests rely on it by position:
    // btnOpenEpub is third, so it is index 2 in the captions. Adding a control anywhere but at the
    // end shifts those positions, and adding one at all changes the full list in
    // EachKindTakesItsKeys.
    FakeWindow() {
        const std::pair<const char*, Kind> controls[] = {
            {"chkOne", Kind::CheckBox},    {"edt1", Kind::Other},
            {"btnOpenEpub", Kind::Button}, {"GroupBox1", Kind::GroupBox},
            {"Label1", Kind::Label},       {"edtTitle", Kind::Other},
            {"Label2", Kind::Label},       {"mnuFile", Kind::MenuItem},
            {"btnClearTmp", Kind::Button}, {"chkBuildClear", Kind::CheckBox},
        };
        for (const auto& [name, kind] : controls) {
            order_.push_back(name);
            controls_[name] = Control{kind, name, ""};
        }
    }

    // The components as the window hands them over; accessors only where the kind needs them.
    std::vector<qv::LangComponent> Components() {
        std::vector<qv::LangComponent> out;
        for (const std::string& name : order_) {
            // The lambdas below keep this reference after the loop has moved on. That works
            // because std::map does not move its elements when others are inserted; the components
            // must still not outlive the window.
            Control& c = controls_[name];
            // The four accessors start empty. An edit box (Kind::Other) keeps them so, which means
            // its text can only stay as it was, whatever keys the file holds for it.
            qv::LangComponent comp{name, c.kind, {}, {}, {}, {}};
            if (c.kind != Kind::Other) {
                comp.GetCaption = [&c] { return c.caption; };
                comp.SetCaption = [&c](const std::string& s) { c.caption = s; };
            }
            // Hints are wired up for buttons alone, so a Hint key for a check box or a label has
            // nowhere to go and the stored hint stays empty.
            if (c.kind == Kind::Button) {
                comp.GetHint = [&c] { return c.hint; };
                comp.SetHint = [&c](const std::string& s) { c.hint = s; };
            }
            out.push_back(std::move(comp));
        }
        return out;
    }

    // An unknown name would be inserted as a blank control, with empty caption and hint, so a name
    // passed here has to match one from the constructor exactly.
    const Control& operator[](const std::string& name) { return controls_[name]; }

    // Every caption, in control order.
    std::vector<std::string> Captions() {
        std::vector<std::string> out;
        for (const std::string& name : order_)
            out.push_back(controls_[name].caption);
        return out;
    }

  private:
    // Kept beside the map because the map sorts by name, while the components and captions have to
    // come out in the order of creation.
    std::vector<std::string> order_;
    std::map<std::string, Control> controls_;
};

class Languages : public ::testing::Test {
  protected:
    // Test bodies are written in UTF-8 and stored as GB18030, the encoding of the program's
    // Chinese file; plain ASCII bodies come out byte for byte the same. The result is the path to
    // pass on to ApplyLanguage or MessageFrom.
    std::string Lang(const std::string& name, const std::string& body) {
        return dir.Write("lang/" + name, qv::Utf8ToGb18030(body));
    }
    qv::test::TempDir dir;
    FakeWindow window;
};

// Comparing the whole caption list, not just the button's, is what proves that the other nine
// controls were left alone.
TEST_F(Languages, AFileWithOneKeyChangesOnlyThatControl) {
    const auto before = window.Captions();
    qv::ApplyLanguage(window.Components(),
                      Lang("One.ini", "[Translations]\nbtnOpenEpub.Caption=打开\n"));
    auto expected = before;
    expected[2] = "打开";
    EXPECT_EQ(window.Captions(), expected);
    EXPECT_EQ(window["btnOpenEpub"].hint, "");
}

TEST_F(Languages, EachKindTakesItsKeys) {
    qv::ApplyLanguage(window.Components(),
                      Lang("All.ini",
                           "[Translations]\n"
                           "chkOne.Caption=Donor\nchkOne.Hint=not read\n"
                           "edt1.Caption=not an edit box's\n"
                           "btnOpenEpub.Caption=Add books\nbtnOpenEpub.Hint=Add .epub files\n"
                           "GroupBox1.Caption=Book\n"
                           "Label1.Caption=Title\nLabel1.Hint=not read\n"
                           "edtTitle.Caption=not an edit box's\n"
                           "mnuFile.Caption=File\n"
                           "btnClearTmp.Hint=Clear the work folders\n"));
    // The edit boxes keep their names although the file has Caption keys for them. Label2 and
    // chkBuildClear have no key, and btnClearTmp has only a Hint, so their captions stay too.
    EXPECT_EQ(window.Captions(),
              (std::vector<std::string>{"Donor", "edt1", "Add books", "Book", "Title", "edtTitle",
                                        "Label2", "File", "btnClearTmp", "chkBuildClear"}));
    EXPECT_EQ(window["btnOpenEpub"].hint, "Add .epub files");
    EXPECT_EQ(window["btnClearTmp"].hint, "Clear the work folders");
    EXPECT_EQ(window["chkOne"].hint, "");
    EXPECT_EQ(window["Label1"].hint, "");
}

// Both files are applied to the same window. B.ini replaces Label2 only; Label1 and the button's
// hint have no key there, so the texts from A.ini remain instead of going back to the control
// names or to empty.
TEST_F(Languages, AKeyMissingFromTheNextLanguageKeepsTheLastText) {
    qv::ApplyLanguage(window.Components(),
                      Lang("A.ini",
                           "[Translations]\nLabel1.Caption=书名\nLabel2.Caption=作者\n"
                           "btnOpenEpub.Hint=提示\n"));
    qv::ApplyLanguage(window.Components(),
                      Lang("B.ini", "[Translations]\nLabel2.Caption=Author\n"));
    EXPECT_EQ(window["Label1"].caption, "书名");
    EXPECT_EQ(window["Label2"].caption, "Author");
    EXPECT_EQ(window["btnOpenEpub"].hint, "提示");
}

// Blanks around the section name, the key and the value are dropped, and one pair of single or
// double quotes is taken off. Blanks inside the quotes survive, so the hint is " Add " with both
// spaces.
TEST_F(Languages, KeysMatchWhateverTheirCaseAndBlanks) {
    qv::ApplyLanguage(window.Components(),
                      Lang("Case.ini",
                           "[ translations ]\r\n  LABEL1.caption  =  'Title'  \r\n"
                           "\tbtnopenepub.HINT\t= \" Add \" \r\n"));
    EXPECT_EQ(window["Label1"].caption, "Title");
    EXPECT_EQ(window["btnOpenEpub"].hint, " Add ");
}

// The input is 1100 pairs, or 2200 characters, and 3300 bytes in GB18030, where "书" takes two
// bytes. A limit counted in bytes would cut after about 682 pairs, so the mix of widths shows that
// characters are counted.
TEST_F(Languages, LongValuesAreCutAt2047Characters) {
    std::string longText;
    for (int i = 0; i < 1100; ++i)
        longText += "书a";
    qv::ApplyLanguage(window.Components(),
                      Lang("Long.ini", "[Translations]\nGroupBox1.Caption=" + longText + "\n"));
    // 1023 pairs and one more "书": 2047 characters.
    std::string expected;
    for (int i = 0; i < 1023; ++i)
        expected += "书a";
    EXPECT_EQ(window["GroupBox1"].caption, expected + "书");
}

// Two ways to find nothing: a file that was never written, and a file whose matching key sits in
// another section. The last check makes sure that reading a missing file does not create it.
TEST_F(Languages, MissingFileOrSectionChangesNothing) {
    const auto before = window.Captions();
    qv::ApplyLanguage(window.Components(), dir.Path("lang/None.ini"));
    qv::ApplyLanguage(window.Components(), Lang("Other.ini", "[Other]\nLabel1.Caption=x\n"));
    EXPECT_EQ(window.Captions(), before);
    EXPECT_FALSE(fs::exists(dir.Path("lang/None.ini")));
}

// Every ".ini" entry, in byte order of the file names whatever order the file system keeps.
TEST_F(Languages, ListsEveryIniEntryInByteOrder) {
    // The names probe the suffix rule: "UPPER.INI" fails on case, "ini" has no dot,
    // "notes.ini.bak" ends differently, and "a.b.ini" loses its last extension only. "sub.ini/x"
    // makes sub.ini a folder, which is listed as well, as is the symbolic link.
    for (const char* f : {"English.ini", "Chinese_GB.ini", "readme.txt", "a.b.ini", ".hidden.ini",
                          "UPPER.INI", "ini", "notes.ini.bak", "sub.ini/x"})
        dir.Write(std::string("lang/") + f, "");
    fs::create_symlink(dir.Path("lang/English.ini"), dir.Path("lang/Link.ini"));
    // The folder may be given with or without the closing slash. Byte order puts "." before
    // capitals and capitals before small letters, hence ".hidden" first and "a.b" after "Link".
    for (const std::string& arg : {dir.Path("lang"), dir.Path("lang/")})
        EXPECT_EQ(
            qv::ListLanguages(arg),
            (std::vector<std::string>{".hidden", "Chinese_GB", "English", "Link", "a.b", "sub"}));
}

// A missing folder, an empty folder and an empty path each give an empty list and raise no error.
TEST_F(Languages, NoFolderNoLanguages) {
    fs::create_directories(dir.Path("empty"));
    EXPECT_TRUE(qv::ListLanguages(dir.Path("missing")).empty());
    EXPECT_TRUE(qv::ListLanguages(dir.Path("empty")).empty());
    EXPECT_TRUE(qv::ListLanguages("").empty());
}

// The keys every language file of the program must carry.
const char* const kWindowKeys[] = {
    "chkOne.Caption",          "btnOpenEpub.Caption",     "btnOpenEpub.Hint",
    "GroupBox1.Caption",       "Label1.Caption",          "Label2.Caption",
    "Label3.Caption",          "btnSaveFontPath.Caption", "btnSaveFontPath.Hint",
    "btnLoadFontPath.Caption", "btnLoadFontPath.Hint",    "btnOpenDirOutPut.Caption",
    "btnOpenDirOutPut.Hint",   "btnCreateEpub.Caption",   "btnCreateEpub.Hint",
    "btnClearTmp.Caption",     "btnClearTmp.Hint",        "btnClearOutput.Caption",
    "btnClearOutput.Hint",     "btnUpdate.Caption",       "btnUpdate.Hint",
    "chkBuildClear.Caption",   "btnFields.Caption",       "btnFields.Hint",
    "lblFieldTitle.Caption",   "lblTitleSort.Caption",    "lblAuthors.Caption",
    "lblAuthorSort.Caption",   "lblSeries.Caption",       "lblSeriesIndex.Caption",
    "lblLanguage.Caption",     "lblPublisher.Caption",    "lblDate.Caption",
    "lblComments.Caption",     "lblTags.Caption",         "lblIdentifiers.Caption",
    "btnFieldsOk.Caption",     "btnFieldsOk.Hint",        "btnFieldsCancel.Caption",
    "btnFieldsCancel.Hint",
};

TEST(LanguageFiles, ProgramLanguagesTranslateEveryKey) {
    const std::string langDir = std::string(QV_SOURCE_DIR) + "/resources/lang/";
    auto languages = qv::ListLanguages(langDir);
    std::sort(languages.begin(), languages.end());
    // The comparison is exact, so a language file added to resources/lang fails here until it is
    // named in this list; it should then join the loop below too, to have its keys checked.
    EXPECT_EQ(languages, (std::vector<std::string>{"Chinese_GB", "English"}));
    for (const char* lang : {"Chinese_GB", "English"}) {
        const qv::IniFile ini(langDir + lang + ".ini");
        // The default is the empty string, so a key that is missing and a key with an empty value
        // both fail.
        for (const char* key : kWindowKeys)
            EXPECT_NE(ini.ReadString("Translations", key, ""), "") << lang << " " << key;
    }
}

// The raw bytes must not pass as UTF-8, while the values read through IniFile compare equal to
// UTF-8 literals. Together these show that the file is stored in GB18030 and converted on reading.
TEST(LanguageFiles, ChineseFileIsGb18030) {
    const std::string path = std::string(QV_SOURCE_DIR) + "/resources/lang/Chinese_GB.ini";
    EXPECT_FALSE(qv::IsValidUtf8(qv::ReadWholeFile(path)));
    const qv::IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Translations", "Label1.Caption", ""), "书名");
    EXPECT_EQ(ini.ReadString("Translations", "Label2.Caption", ""), "作者");
}

// The keys of a language file by section ("Translations.Label1.Caption"), as its lines hold them.
std::set<std::string> KeysOf(const std::string& path) {
    // The lines are split on raw bytes, without IniFile, so keys are compared exactly as written,
    // case and blanks included. Searching bytes works in GB18030 too, because a line feed, ";" or
    // "=" never occurs inside one of its multi-byte characters.
    std::set<std::string> keys;
    std::string section;
    std::string text = qv::ReadWholeFile(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a line feed, end is the text's size, so start passes it and the
        // loop ends.
        start = end + 1;
        // The carriage return goes first, so that a blank line in a CRLF file counts as empty
        // below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // For "[Messages]" the bracket is found at 9, so 8 characters are taken from position
            // 1. Without a closing bracket the rest of the line becomes the name.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // The first "=" ends the key, so further ones belong to the value. A line without any adds
        // nothing, and a repeated key is held once.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            keys.insert(section + "." + line.substr(0, equals));
    }
    return keys;
}

// The placeholders ("%1", "%2") a message holds, in order.
std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> found;
    // The regex needs a name of its own: the iterators refer to it while they run, and a temporary
    // would be gone by then. One digit is matched, so "%12" would count as "%1".
    const std::regex placeholder("%[0-9]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
         it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    // Sorting lets a translation use the placeholders in another order than the English. Repeats
    // are kept, so "%1" used twice must be used twice in both.
    std::sort(found.begin(), found.end());
    return found;
}

// Ends in a slash because file names are appended to it directly.
const std::string kProgramLangDir = std::string(QV_SOURCE_DIR) + "/resources/lang/";

// English and Chinese give the same keys, so no text of the window falls back to another
// language in either.
TEST(LanguageFiles, EnglishAndChineseHoldTheSameKeys) {
    const auto english = KeysOf(kProgramLangDir + "English.ini");
    const auto chinese = KeysOf(kProgramLangDir + "Chinese_GB.ini");
    for (const std::string& key : english)
        EXPECT_TRUE(chinese.count(key)) << "Chinese_GB.ini lacks " << key;
    for (const std::string& key : chinese)
        EXPECT_TRUE(english.count(key)) << "English.ini lacks " << key;
}

// Every message the window shows is in both files: English as the program's own text, Chinese
// translated, with the same placeholders, so what the window fills in is never lost.
TEST(LanguageFiles, EveryMessageIsInBothLanguages) {
    const std::string english = kProgramLangDir + "English.ini";
    const std::string chinese = kProgramLangDir + "Chinese_GB.ini";
    const auto englishKeys = KeysOf(english);
    const auto chineseKeys = KeysOf(chinese);
    for (const qv::MessageText& message : qv::kMessages) {
        SCOPED_TRACE(message.Key);
        const std::string key = std::string("Messages.") + message.Key;
        // Asserted before any text is compared: MessageFrom falls back to the English text for a
        // missing key, so the comparison with message.English would pass even if English.ini
        // lacked it.
        ASSERT_TRUE(englishKeys.count(key));
        ASSERT_TRUE(chineseKeys.count(key));
        EXPECT_EQ(qv::MessageFrom(english, message.Id), message.English);
        const std::string translated = qv::MessageFrom(chinese, message.Id);
        // A Chinese text equal to the English one fails, whether it was left untranslated or came
        // from the fallback.
        EXPECT_NE(translated, message.English);
        EXPECT_EQ(Placeholders(translated), Placeholders(message.English));
        // The line breaks are counted after MessageFrom has turned the written "\n" of the file
        // into real ones, as the built-in English text holds them.
        EXPECT_EQ(
            std::count(translated.begin(), translated.end(), '\n'),
            std::count(message.English, message.English + std::strlen(message.English), '\n'));
    }
}

TEST_F(Languages, MessagesComeFromTheFileWithLineBreaks) {
    // The doubled backslash puts a backslash and an "n" into the file, keeping the value on one
    // line; MessageFrom makes the line break of it. The "%1" comes back unfilled.
    const std::string file =
        Lang("Msg.ini", "[Messages]\nTmpCleared=已清除\nCloseWithUnbuiltEdits=一行\\n二行 %1\n");
    EXPECT_EQ(qv::MessageFrom(file, qv::Msg::TmpCleared), "已清除");
    EXPECT_EQ(qv::MessageFrom(file, qv::Msg::CloseWithUnbuiltEdits), "一行\n二行 %1");
    // A key the file lacks, a missing file and no file give the English text.
    EXPECT_EQ(qv::MessageFrom(file, qv::Msg::OutputCleared),
              "The folder of the built books has been cleared.");
    EXPECT_EQ(qv::MessageFrom(dir.Path("lang/None.ini"), qv::Msg::TmpCleared),
              "The work folders have been cleared.");
    EXPECT_EQ(qv::MessageFrom("", qv::Msg::BuiltBook), "Built %1");
}

// The name a language is offered by and the locale it is written for: the file's own, else the
// table's for the program's languages, else the file name and no locale.
TEST_F(Languages, LanguagesNameThemselves) {
    Lang("English.ini", "[Translations]\n");
    Lang("Chinese_GB.ini", "[Translations]\n");
    Lang("Deutsch.ini", "[Language]\nName=Deutsch\nLocale=de_DE.UTF-8\n");
    Lang("Mixed.ini", "[Translations]\n");
    Lang("Renamed.ini", "[Language]\nName=中文(繁體)\nLocale=zh-TW\n");
    struct Case {
        const char* file;
        const char* name;
        const char* locale;
    };
    // Locales come back in one form: "de_DE.UTF-8" loses its encoding and "zh-TW" gets an
    // underscore. Mixed has no [Language] section and is not one of the program's languages, so
    // its file name serves as its name and its locale is empty.
    const Case cases[] = {
        {"English", "English", "en"},       {"Chinese_GB", "中文(简体)", "zh_CN"},
        {"Deutsch", "Deutsch", "de_DE"},    {"Mixed", "Mixed", ""},
        {"Renamed", "中文(繁體)", "zh_TW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const qv::LanguageInfo info = qv::DescribeLanguage(dir.Path("lang"), c.file);
        EXPECT_EQ(info.File, c.file);
        EXPECT_EQ(info.Name, c.name);
        EXPECT_EQ(info.Locale, c.locale);
    }
}

// The folder is passed with its closing slash here and without one in the test above; both have to
// work.
TEST(LanguageFiles, ProgramLanguagesNameThemselves) {
    EXPECT_EQ(qv::DescribeLanguage(kProgramLangDir, "English").Name, "English");
    EXPECT_EQ(qv::DescribeLanguage(kProgramLangDir, "Chinese_GB").Name, "中文(简体)");
    EXPECT_EQ(qv::DescribeLanguage(kProgramLangDir, "Chinese_GB").Locale, "zh_CN");
}

TEST(SystemLanguage, LocaleChoosesTheLanguageFile) {
    const std::vector<qv::LanguageInfo> languages = {
        {"Chinese_GB", "中文(简体)", "zh_CN"},
        {"English", "English", "en"},
        {"Deutsch", "Deutsch", "de_DE"},
    };
    struct Case {
        const char* locale;
        const char* file;
    };
    // Encoding, modifier and the choice of hyphen or underscore do not matter, and the country
    // need not match: "zh_TW.UTF-8" finds the zh_CN file and "de_AT@euro" the de_DE one. A
    // language without a file, "C", "POSIX" and an empty locale lead to English.
    const Case cases[] = {
        {"zh_CN.UTF-8", "Chinese_GB.ini"},
        {"zh_CN", "Chinese_GB.ini"},
        {"zh-CN", "Chinese_GB.ini"},
        {"zh_TW.UTF-8", "Chinese_GB.ini"},
        {"zh_SG.GB18030", "Chinese_GB.ini"},
        {"de_AT@euro", "Deutsch.ini"},
        {"en_US.UTF-8", "English.ini"},
        {"fr_FR.UTF-8", "English.ini"},
        {"C.UTF-8", "English.ini"},
        {"POSIX", "English.ini"},
        {"", "English.ini"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::LanguageFileForLocale(languages, c.locale), c.file) << c.locale;
    // Without a Chinese file a Chinese user gets English.
    EXPECT_EQ(qv::LanguageFileForLocale({{"English", "English", "en"}}, "zh_CN.UTF-8"),
              "English.ini");
}

// The locale of the messages: LC_ALL over LC_MESSAGES over LANG; an empty one does not count.
TEST(SystemLanguage, EnvironmentOrder) {
    struct Saved {
        const char* name;
        // No value means the variable was not set, which is kept apart from set but empty so that
        // the end of the test can restore either state.
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The value is copied into a string because the pointer from getenv may no longer hold
        // after the setenv calls below.
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* locale;
    };
    // A null pointer leaves the variable unset. In the second case LC_ALL is set but empty, so
    // LC_MESSAGES decides and gives "zh_TW"; the "C" locale gives an empty result, as does having
    // none of the three.
    const Case cases[] = {
        {"zh_CN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "zh_CN"},
        {"", "zh_TW.UTF-8", "en_US.UTF-8", "zh_TW"},
        {nullptr, nullptr, "zh_CN.GB18030", "zh_CN"},
        {nullptr, nullptr, "C", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // The order must match the names saved above, since index i pairs a value with
        // saved[i].name.
        const char* values[] = {c.lcAll, c.lcMessages, c.lang};
        for (std::size_t i = 0; i < 3; ++i) {
            if (values[i])
                ::setenv(saved[i].name, values[i], 1);
            else
                ::unsetenv(saved[i].name);
        }
        // EXPECT, not ASSERT: a failed case must not leave the test early, or the restoring loop
        // below would be skipped and later tests would run with a changed environment.
        EXPECT_EQ(qv::SystemLocale(), c.locale) << (c.lang ? c.lang : "(no LANG)");
    }
    for (const Saved& s : saved) {
        if (s.value)
            ::setenv(s.name, s.value->c_str(), 1);
        else
            ::unsetenv(s.name);
    }
}

}  // namespace
