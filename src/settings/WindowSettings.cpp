#include "settings/WindowSettings.h"

#include <iterator>

#include "platform/text/Convert.h"

namespace qv {

namespace {

// A key whose text the window holds and writes back.
struct TTextKey {
    const char* Section;
    const char* Key;
    const char* Default;
    std::string WindowSettings::*Value;
};

constexpr TTextKey kLanguageKey = {"setting", "defaultlanguage", "", &WindowSettings::LanguageFile};

// The values after the user panel, in the order the start reads them. The exit writes them in
// the same order, with the language key between the list font size and the about texts.
constexpr TTextKey kOtherKeys[] = {
    {"color", "Background_01", "#7B1E00", &WindowSettings::BackgroundColor},
    {"color", "Button_01", "#B94500", &WindowSettings::ButtonColor},
    {"color", "Panel_01", "#D5932D", &WindowSettings::PanelColor},
    {"color", "Listview_01", "#B94500", &WindowSettings::ListViewColor},
    {"color", "GroupBox1.FontColor", "#000000", &WindowSettings::GroupBoxFontColor},
    {"setting", "listview_font_01", "12", &WindowSettings::ListViewFontSize},
    {"about", "Caption", "Quirevale", &WindowSettings::AboutCaption},
    {"about", "Version", "V 1.0.0", &WindowSettings::AboutVersion},
    {"nook2", "PathFontCSS", "res:///media/fonts/FZLTXIHK.ttf", &WindowSettings::FontPathSetting},
};
constexpr std::size_t kWrittenBeforeLanguage = 6;  // the colours and the list font size
constexpr const TTextKey& kFontPathKey = kOtherKeys[std::size(kOtherKeys) - 1];

constexpr char kUserSection[] = "newini";
constexpr char kUserNameKey[] = "用户名称";
constexpr char kUserNameDefault[] = "orvandel";
constexpr char kRunCountKey[] = "已运行时间";
// The flag is read from one key and written to another, so what a start shows is only ever
// what was put under the donor key by hand.
constexpr char kFlagReadKey[] = "是否捐献者";
constexpr char kFlagWriteKey[] = "是否优质用户";

std::string Read(const IniFile& ini, const TTextKey& key) {
    return ini.ReadString(key.Section, key.Key, key.Default);
}

void Write(IniFile& ini, const TTextKey& key, const WindowSettings& settings) {
    ini.WriteString(key.Section, key.Key, settings.*key.Value);
}

int ReadRunCount(const IniFile& ini) {
    return ini.ReadInteger(kUserSection, kRunCountKey, 0);
}

}  // namespace

std::string ReadLanguageFile(const IniFile& ini) {
    return Read(ini, kLanguageKey);
}

int NextRunCount(int stored) {
    return static_cast<int>(static_cast<unsigned>(stored) + 1u);
}

UserPanel ReadUserPanel(const IniFile& ini) {
    UserPanel panel;
    panel.UserName = ini.ReadString(kUserSection, kUserNameKey, kUserNameDefault);
    panel.RunCount = ReadRunCount(ini);
    panel.Flag = ini.ReadBool(kUserSection, kFlagReadKey, false);
    return panel;
}

void ReadOtherSettings(const IniFile& ini, WindowSettings& settings) {
    for (const TTextKey& key : kOtherKeys)
        settings.*key.Value = Read(ini, key);
}

std::string ReadFontPath(const IniFile& ini) {
    return Read(ini, kFontPathKey);
}

void WriteFontPath(IniFile& ini, const std::string& path) {
    ini.WriteString(kFontPathKey.Section, kFontPathKey.Key, path);
}

void WriteSettings(IniFile& ini, const UserPanelTexts& panel, const WindowSettings& settings) {
    ini.WriteString(kUserSection, kUserNameKey, panel.UserName);
    ini.WriteInteger(kUserSection, kRunCountKey,
                     panel.RunCount ? StrToInt(*panel.RunCount) : NextRunCount(ReadRunCount(ini)));
    ini.WriteBool(kUserSection, kFlagWriteKey, panel.Flag);
    for (std::size_t i = 0; i < kWrittenBeforeLanguage; ++i)
        Write(ini, kOtherKeys[i], settings);
    Write(ini, kLanguageKey, settings);
    for (std::size_t i = kWrittenBeforeLanguage; i < std::size(kOtherKeys); ++i)
        Write(ini, kOtherKeys[i], settings);
}

}  // namespace qv
