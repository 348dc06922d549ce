#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/FileIo.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Codepage.h"
#include "platform/text/Utf8.h"
#include "settings/Languages.h"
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
            Control& c = controls_[name];
            qv::LangComponent comp{name, c.kind, {}, {}, {}, {}};
            if (c.kind != Kind::Other) {
                comp.GetCaption = [&c] { return c.caption; };
                comp.SetCaption = [&c](const std::string& s) { c.caption = s; };
            }
            if (c.kind == Kind::Button) {
                comp.GetHint = [&c] { return c.hint; };
                comp.SetHint = [&c](const std::string& s) { c.hint = s; };
            }
            out.push_back(std::move(comp));
        }
        return out;
    }

    const Control& operator[](const std::string& name) { return controls_[name]; }

    // Every caption, in control order.
    std::vector<std::string> Captions() {
        std::vector<std::string> out;
        for (const std::string& name : order_)
            out.push_back(controls_[name].caption);
        return out;
    }

  private:
    std::vector<std::string> order_;
    std::map<std::string, Control> controls_;
};

class Languages : public ::testing::Test {
  protected:
    std::string Lang(const std::string& name, const std::string& body) {
        return dir.Write("lang/" + name, qv::Utf8ToGb18030(body));
    }
    qv::test::TempDir dir;
    FakeWindow window;
};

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
    EXPECT_EQ(window.Captions(),
              (std::vector<std::string>{"Donor", "edt1", "Add books", "Book", "Title", "edtTitle",
                                        "Label2", "File", "btnClearTmp", "chkBuildClear"}));
    EXPECT_EQ(window["btnOpenEpub"].hint, "Add .epub files");
    EXPECT_EQ(window["btnClearTmp"].hint, "Clear the work folders");
    EXPECT_EQ(window["chkOne"].hint, "");
    EXPECT_EQ(window["Label1"].hint, "");
}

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

TEST_F(Languages, KeysMatchWhateverTheirCaseAndBlanks) {
    qv::ApplyLanguage(window.Components(),
                      Lang("Case.ini",
                           "[ translations ]\r\n  LABEL1.caption  =  'Title'  \r\n"
                           "\tbtnopenepub.HINT\t= \" Add \" \r\n"));
    EXPECT_EQ(window["Label1"].caption, "Title");
    EXPECT_EQ(window["btnOpenEpub"].hint, " Add ");
}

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

TEST_F(Languages, MissingFileOrSectionChangesNothing) {
    const auto before = window.Captions();
    qv::ApplyLanguage(window.Components(), dir.Path("lang/None.ini"));
    qv::ApplyLanguage(window.Components(), Lang("Other.ini", "[Other]\nLabel1.Caption=x\n"));
    EXPECT_EQ(window.Captions(), before);
    EXPECT_FALSE(fs::exists(dir.Path("lang/None.ini")));
}

// Every ".ini" entry, in byte order of the file names whatever order the file system keeps.
TEST_F(Languages, ListsEveryIniEntryInByteOrder) {
    for (const char* f : {"English.ini", "Chinese_GB.ini", "readme.txt", "a.b.ini", ".hidden.ini",
                          "UPPER.INI", "ini", "notes.ini.bak", "sub.ini/x"})
        dir.Write(std::string("lang/") + f, "");
    fs::create_symlink(dir.Path("lang/English.ini"), dir.Path("lang/Link.ini"));
    for (const std::string& arg : {dir.Path("lang"), dir.Path("lang/")})
        EXPECT_EQ(
            qv::ListLanguages(arg),
            (std::vector<std::string>{".hidden", "Chinese_GB", "English", "Link", "a.b", "sub"}));
}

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
    EXPECT_EQ(languages, (std::vector<std::string>{"Chinese_GB", "English"}));
    for (const char* lang : {"Chinese_GB", "English"}) {
        const qv::IniFile ini(langDir + lang + ".ini");
        for (const char* key : kWindowKeys)
            EXPECT_NE(ini.ReadString("Translations", key, ""), "") << lang << " " << key;
    }
}

TEST(LanguageFiles, ChineseFileIsGb18030) {
    const std::string path = std::string(QV_SOURCE_DIR) + "/resources/lang/Chinese_GB.ini";
    EXPECT_FALSE(qv::IsValidUtf8(qv::ReadWholeFile(path)));
    const qv::IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Translations", "Label1.Caption", ""), "书名");
    EXPECT_EQ(ini.ReadString("Translations", "Label2.Caption", ""), "作者");
}

}  // namespace
