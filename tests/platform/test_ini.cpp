/*
 * Runs qv::IniFile on real files in a temporary folder, because its contract covers exact bytes as
 * well as values. Reading tests write a file, look up names and compare the answers; writing tests
 * compare the whole file afterwards, so a change to a neighbouring line, a line end or the
 * encoding shows up. Names and values cross the interface as UTF-8, while a file without a byte
 * order mark holds GB18030, which is why many expectations are spelled as raw bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Codepage.h"
#include "support/TempDir.h"

namespace {

// GBK bytes, as settings files written on Windows hold them.
const std::string kUserNameGbk = "\xD3\xC3\xBB\xA7\xC3\xFB\xB3\xC6";         // 用户名称
const std::string kRunTimeGbk = "\xD2\xD1\xD4\xCB\xD0\xD0\xCA\xB1\xBC\xE4";  // 已运行时间
const std::string kDonorGbk = "\xCA\xC7\xB7\xF1\xBE\xE8\xCF\xD7\xD5\xDF";    // 是否捐献者
const std::string kZhangSanGbk = "\xD5\xC5\xC8\xFD";                         // 张三

class IniRead : public ::testing::Test {
  protected:
    std::string Make(const std::string& bytes) { return dir.Write("config.ini", bytes); }
    qv::test::TempDir dir;
};

// The default is a text that the file does not hold, so an absent key can be told from one whose
// value is empty.
struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;  // with default "<default>"
};

TEST_F(IniRead, NamesValuesAndDefaults) {
    // Order matters in this text: "top" stands before the first header, so it belongs to no
    // section, and "[no close" lacks its bracket, so it opens none and "last" still counts towards
    // the second [setting] block.
    const qv::IniFile ini(
        Make("; a comment = not a key\r\n"
             "top=outside any section\r\n"
             "[Setting]\r\n"
             "defaultlanguage = English.ini  \r\n"
             "  Name\t=  \"quoted value\"  \r\n"
             "single='x y'\r\n"
             "inner=a \"b\" c\r\n"
             "mixed=\"x'\r\n"
             "lonequote=\"\r\n"
             "twice=\"\"x\"\"\r\n"
             "empty=\r\n"
             "blank=   \r\n"
             "a=b=c\r\n"
             "no equals sign\r\n"
             "\r\n"
             "[ other ]\r\n"
             "KEY=1\r\n"
             "[setting]\r\n"
             "dup=in the second block\r\n"
             "defaultlanguage=ignored, the first one wins\r\n"
             "[no close\r\n"
             "last=no line end"));
    // Names are trimmed and matched without regard to case, and a line splits at its first "=", so
    // "a=b=c" gives "b=c". One pair of equal quotes comes off after trimming: ""x"" keeps its
    // inner pair, "x' stays whole, and a lone quote is too short to be a pair. Blocks of the same
    // name act as one section, in which the first value of a key wins.
    const ReadCase cases[] = {
        {"setting", "defaultlanguage", "English.ini"},
        {"SETTING", "DefaultLanguage", "English.ini"},
        {" setting\t", "  defaultlanguage ", "English.ini"},
        {"setting", "name", "quoted value"},
        {"setting", "single", "x y"},
        {"setting", "inner", "a \"b\" c"},
        {"setting", "mixed", "\"x'"},
        {"setting", "lonequote", "\""},
        {"setting", "twice", "\"x\""},
        {"setting", "empty", ""},
        {"setting", "blank", ""},
        {"setting", "a", "b=c"},
        {"setting", "no equals sign", "<default>"},
        {"setting", "a comment", "<default>"},
        {"setting", "missing", "<default>"},
        {"missing", "defaultlanguage", "<default>"},
        {"other", "key", "1"},
        {"setting", "KEY", "<default>"},
        {"setting", "top", "<default>"},
        {"setting", "dup", "in the second block"},
        {"no close", "last", "<default>"},
        {"setting", "last", "no line end"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected);
    }
}

TEST_F(IniRead, ValuesAreCutAt2047Characters) {
    const std::string chinese = "\xE4\xB8\xAD";  // 中, two bytes in GB18030
    std::string chineseLong;
    for (int i = 0; i < 2100; ++i)
        chineseLong += chinese;
    // Quotes have to come off before the cut: cutting first would keep the opening quote and leave
    // 2046 of the letters.
    const qv::IniFile ini(Make("[s]\nexact=" + std::string(2047, 'a') + "\nlong=" +
                               std::string(3000, 'b') + "\nquoted=\"" + std::string(2100, 'c') +
                               "\"\nchinese=" + qv::Utf8ToGb18030(chineseLong) + "\n"));
    EXPECT_EQ(ini.ReadString("s", "exact", ""), std::string(2047, 'a'));
    EXPECT_EQ(ini.ReadString("s", "long", ""), std::string(3000, 'b').substr(0, 2047));
    EXPECT_EQ(ini.ReadString("s", "quoted", ""), std::string(2047, 'c'));
    // The limit counts characters, not bytes: 2047 of them take 4094 bytes in the file and 2047 *
    // 3 = 6141 in the UTF-8 result. A cut at 2047 stored bytes would end inside a character.
    EXPECT_EQ(ini.ReadString("s", "chinese", ""), chineseLong.substr(0, 2047 * chinese.size()));
}

TEST_F(IniRead, MissingOrUnreadableFileGivesDefaults) {
    std::filesystem::create_directory(dir.Path("folder.ini"));
    for (const std::string& path : {dir.Path("missing.ini"), dir.Path("folder.ini")}) {
        const qv::IniFile ini(path);
        EXPECT_EQ(ini.ReadString("s", "k", "d"), "d");
        EXPECT_EQ(ini.ReadInteger("s", "k", 12), 12);
        EXPECT_TRUE(ini.ReadBool("s", "k", true));
    }
    // Reading must not create the missing file.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"folder.ini"});
}

TEST_F(IniRead, IntegersAndBooleans) {
    const qv::IniFile ini(
        Make("[n]\ndec=41\nhex=0x10\nhexup=0X1f\ndollar=$10\nneg=-3\n"
             "short=0x\nword=abc\nempty=\ntrail=12abc\nneghex=0x-1\n"
             "big=99999999999\nspaced=  5  \nquoted=\"7\"\n"
             "[b]\none=1\nzero=0\ntwo=2\nminus=-1\nyes=yes\ntrue=true\nhz=0x0\n"));
    // No line holds -9, so that default marks a text refused as a number. The whole text has to be
    // numeric: "12abc" gives the default rather than 12, and so does 99999999999, which is beyond
    // the range of a 32-bit int. Both 0x and $ introduce hexadecimal, so "$10" is 16.
    const std::pair<const char*, int> ints[] = {
        {"dec", 41},   {"hex", 16},   {"hexup", 31}, {"dollar", 16},  {"neg", -3},
        {"short", -9}, {"word", -9},  {"empty", -9}, {"trail", -9},   {"neghex", -9},
        {"big", -9},   {"spaced", 5}, {"quoted", 7}, {"missing", -9},
    };
    for (const auto& [key, value] : ints)
        EXPECT_EQ(ini.ReadInteger("n", key, -9), value) << key;
    const std::pair<const char*, bool> bools[] = {
        {"one", true}, {"zero", false}, {"two", true}, {"minus", true}, {"hz", false},
    };
    // The default is the opposite of the expected answer, so a value that was not understood fails
    // here.
    for (const auto& [key, value] : bools) {
        EXPECT_EQ(ini.ReadBool("b", key, !value), value) << key;
    }
    // Words are not booleans, not even "true": they give the default, as a missing key does. Both
    // defaults are tried because a fixed answer would match one of them.
    for (const char* key : {"yes", "true", "missing"}) {
        EXPECT_TRUE(ini.ReadBool("b", key, true)) << key;
        EXPECT_FALSE(ini.ReadBool("b", key, false)) << key;
    }
}

TEST_F(IniRead, ChineseNamesMatchOnCharactersNotBytes) {
    // 丄 (81 41) and 乤 (81 61) differ only in a trail byte that is an ASCII letter; 乚 (81 5D)
    // ends in the byte of "]".
    const qv::IniFile ini(Make("[\x81\x5D]\r\n\x81\x41=upper\r\n\x81\x61=lower\r\n[newini]\r\n" +
                               kUserNameGbk + "=" + kZhangSanGbk + "\r\n" + kRunTimeGbk +
                               "=41\r\n" + kDonorGbk + "=1\r\n"));
    // Folding case byte by byte would turn 81 61 into 81 41 and make both keys one, so the second
    // lookup would find "upper". Looking for the first 5D byte would end the header in the middle
    // of its character.
    EXPECT_EQ(ini.ReadString("\xE4\xB9\x9A", "\xE4\xB8\x84", ""), "upper");
    EXPECT_EQ(ini.ReadString("\xE4\xB9\x9A", "\xE4\xB9\xA4", ""), "lower");
    EXPECT_EQ(ini.ReadString("newini", "用户名称", "orvandel"), "张三");
    EXPECT_EQ(ini.ReadInteger("newini", "已运行时间", 0), 41);
    EXPECT_TRUE(ini.ReadBool("newini", "是否捐献者", false));
}

class IniWrite : public IniRead {
  protected:
    // Reads past IniFile, so comparisons cover line ends, the byte order mark and the encoding,
    // which ReadString would hide.
    std::string Bytes() { return qv::ReadWholeFile(dir.Path("config.ini")); }
};

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST_F(IniWrite, ReplacesAppendsAndKeepsEveryOtherLine) {
    const std::string crlf =
        "; settings\r\n[setting]\r\n  listview_font_01 = 12  ; size\r\nother=x\r\n\r\n"
        "; colours\r\n[color]\r\nPanel_01=#D5932D\r\n";
    // A replaced value runs to the end of its line, so "; size" goes with the old 12, while the
    // key keeps the file's spelling, not the caller's. An existing key is looked for in all blocks
    // of that name; a new one goes after the last key of the first block, ahead of the blank line
    // there. In a value CR and LF each become a space, so "\r\n" gives two; left in, "[x]" would
    // open a section.
    const WriteCase cases[] = {
        {"replace in place, blanks before the value kept", crlf, "SETTING", "Listview_Font_01",
         "14",
         "; settings\r\n[setting]\r\n  listview_font_01 = 14\r\nother=x\r\n\r\n"
         "; colours\r\n[color]\r\nPanel_01=#D5932D\r\n"},
        {"append key after the section's last key", crlf, "setting", "new", "v",
         "; settings\r\n[setting]\r\n  listview_font_01 = 12  ; size\r\nother=x\r\nnew=v\r\n"
         "\r\n; colours\r\n[color]\r\nPanel_01=#D5932D\r\n"},
        {"append key to the last section", crlf, " color ", "Button_01", "#B94500",
         crlf + "Button_01=#B94500\r\n"},
        {"append section", crlf, "about", "Caption", "Quirevale",
         crlf + "[about]\r\nCaption=Quirevale\r\n"},
        {"LF file keeps LF", "[a]\nk=1\n", "b", "k", "2", "[a]\nk=1\n[b]\nk=2\n"},
        {"last line without line end", "[a]\nk=1", "a", "j", "2", "[a]\nk=1\nj=2\n"},
        {"replace on a last line without line end", "[a]\r\nk=1", "a", "k", "2", "[a]\r\nk=2"},
        {"section without keys", "[a]\r\n[b]\r\n", "a", "k", "1", "[a]\r\nk=1\r\n[b]\r\n"},
        {"key in a repeated section", "[a]\nx=1\n[b]\n[A]\nk=1\n", "a", "k", "2",
         "[a]\nx=1\n[b]\n[A]\nk=2\n"},
        {"new key goes to the first of repeated sections", "[a]\nx=1\n[b]\n[a]\ny=1\n", "a", "k",
         "2", "[a]\nx=1\nk=2\n[b]\n[a]\ny=1\n"},
        {"empty file", "", "s", "k", "v", "[s]\nk=v\n"},
        {"empty value", "[s]\nk=old\n", "s", "k", "", "[s]\nk=\n"},
        {"line breaks in a value become spaces", "", "s", "k", "a\r\nb\n[x]", "[s]\nk=a  b [x]\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        qv::IniFile ini(Make(c.before));
        // Added lines take the file's own line end, and LF where the file is empty. A last line
        // without one gets it when another line has to follow; replacing its value leaves the end
        // as it was.
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(Bytes(), c.after);
    }
}

TEST_F(IniWrite, FirstWriteCreatesTheFile) {
    qv::IniFile ini(dir.Path("config.ini"));
    ini.WriteInteger("newini", "已运行时间", 42);
    ini.WriteBool("newini", "是否优质用户", true);
    ini.WriteBool("newini", "flag", false);
    EXPECT_EQ(Bytes(), "[newini]\n" + kRunTimeGbk +
                           "=42\n\xCA\xC7\xB7\xF1\xD3\xC5\xD6\xCA\xD3\xC3\xBB\xA7=1\nflag=0\n");
    EXPECT_EQ(ini.ReadInteger("newini", "已运行时间", 0), 42);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"config.ini"});
}

TEST_F(IniWrite, GbkFileFromWindowsReadsAndKeepsItsBytes) {
    const std::string head = "[setting]\r\ndefaultlanguage=Chinese_GB.ini\r\n[newini]\r\n";
    const std::string tail =
        kDonorGbk + "=0\r\n[nook2]\r\nPathFontCSS=res:///media/fonts/" + "FZLTXIHK.ttf\r\n";
    qv::IniFile ini(
        Make(head + kUserNameGbk + "=" + kZhangSanGbk + "\r\n" + kRunTimeGbk + "=7\r\n" + tail));
    EXPECT_EQ(ini.ReadString("newini", "用户名称", ""), "张三");
    ini.WriteString("newini", "用户名称", "李四");
    ini.WriteInteger("newini", "已运行时间", 8);
    EXPECT_EQ(Bytes(),
              head + kUserNameGbk + "=\xC0\xEE\xCB\xC4\r\n" + kRunTimeGbk + "=8\r\n" + tail);
}

TEST_F(IniWrite, ChineseAndEmojiUserNamesRoundTrip) {
    qv::IniFile ini(dir.Path("config.ini"));
    for (const std::string name :
         {"李四 and 王五", "  inner  spaces  ", "smile \xF0\x9F\x99\x82 face", "€ ÿ ß"}) {
        ini.WriteString("newini", "用户名称", name);
        // Blanks at both ends do not survive reading, inner ones do: for "  inner  spaces  " first
        // is 2 and last is 14, so 13 characters are expected.
        const auto first = name.find_first_not_of(' ');
        const auto last = name.find_last_not_of(' ');
        EXPECT_EQ(ini.ReadString("newini", "用户名称", ""), name.substr(first, last - first + 1));
    }
    // The emoji is stored as its four GB18030 bytes, not as UTF-8.
    qv::IniFile fresh(dir.Path("fresh.ini"));
    fresh.WriteString("newini", "用户名称", "\xF0\x9F\x99\x82");
    EXPECT_EQ(qv::ReadWholeFile(dir.Path("fresh.ini")),
              "[newini]\n" + kUserNameGbk + "=\x95\x30\x85\x32\n");
}

// GB18030-2022 gave the old codes of a few private-use characters to standard ones. Such a
// character in a value is stored as one "?", and the rest of the value and file stay as they are;
// a UTF-8 file keeps it.
TEST_F(IniWrite, CharactersGb18030CannotHoldBecomeOneQuestionMarkEach) {
    const std::string value = "a\xEE\xA0\x96\xE5\xBC\xA0\xEE\x9E\x8D";  // a U+E816 张 U+E78D
    qv::IniFile gb(Make("[s]\nk=1\nafter=2\n"));
    gb.WriteString("s", "k", value);
    EXPECT_EQ(Bytes(), "[s]\nk=a?\xD5\xC5?\nafter=2\n");
    // The object answers with what was stored, not with the string it was given.
    EXPECT_EQ(gb.ReadString("s", "k", ""), "a?张?");

    qv::IniFile utf8(dir.Write("utf8.ini", "\xEF\xBB\xBF[s]\nk=1\n"));
    utf8.WriteString("s", "k", value);
    EXPECT_EQ(utf8.ReadString("s", "k", ""), value);
}

TEST_F(IniWrite, Utf8FileWithByteOrderMarkStaysUtf8) {
    qv::IniFile ini(Make("\xEF\xBB\xBF[newini]\r\n用户名称=张三\r\n"));
    EXPECT_EQ(ini.ReadString("newini", "用户名称", ""), "张三");
    ini.WriteString("newini", "用户名称", "李四");
    EXPECT_EQ(Bytes(), "\xEF\xBB\xBF[newini]\r\n用户名称=李四\r\n");
}

TEST_F(IniWrite, FailedWriteNamesTheFileAndChangesNothing) {
    const std::string readOnly = Make("[s]\r\nk=1\r\n");
    // The folder stays writable, so renaming a new file over this one would succeed; the write has
    // to respect the file's own mode.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    std::filesystem::create_directory(dir.Path("folder.ini"));
    for (const std::string& path :
         {readOnly, dir.Path("no/such/folder/config.ini"), dir.Path("folder.ini")}) {
        qv::IniFile ini(path);
        try {
            ini.WriteString("s", "k", "2");
            ADD_FAILURE() << "no error for " << path;
        } catch (const qv::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }
    EXPECT_EQ(qv::ReadWholeFile(readOnly), "[s]\r\nk=1\r\n");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"config.ini", "folder.ini"}));
}

TEST_F(IniWrite, NamesThatCannotBeReadBackAreRefused) {
    qv::IniFile ini(dir.Path("config.ini"));
    // Written out, these would be read as something else: "a]b" would end at its bracket, "a=b"
    // would become key "a", "[k]" a header and ";k" a comment, while " " is empty once trimmed. A
    // character that cannot be encoded is refused here, though a value gets "?" for it, because
    // the stored name would no longer match its own lookup.
    const std::pair<const char*, const char*> bad[] = {
        {"", "k"},
        {"s", " "},
        {"a]b", "k"},
        {"s", "a=b"},
        {"s", "a\nb"},
        {"s\r", "k"},
        {"s", "[k]"},
        {"s", ";k"},
        // U+E816, which GB18030 no longer holds, and ill-formed UTF-8.
        {"s", "k\xEE\xA0\x96"},
        {"\xEE\xA0\x96", "k"},
        {"s", "k\xFF"},
    };
    for (const auto& [section, key] : bad)
        EXPECT_THROW(ini.WriteString(section, key, "v"), std::invalid_argument) << key;
    EXPECT_TRUE(dir.List().empty());
}

}  // namespace
