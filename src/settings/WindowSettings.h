// The window's settings in config.ini: the values the start reads and the exit writes back.
#pragma once

#include <optional>
#include <string>

#include "platform/ini/IniFile.h"

namespace qv {

// The setting values the window holds from start to exit. Only FontPathSetting changes while
// the program runs; the others are written back exactly as read.
struct WindowSettings {
    std::string LanguageFile;
    std::string BackgroundColor;
    std::string ButtonColor;
    std::string PanelColor;
    std::string ListViewColor;
    std::string GroupBoxFontColor;
    std::string ListViewFontSize;
    std::string AboutCaption;
    std::string AboutVersion;
    std::string FontPathSetting;
};

// The user panel as the settings file holds it.
struct UserPanel {
    std::string UserName;
    int RunCount = 0;
    bool Flag = false;
};

// The user panel as the window shows it at exit.
struct UserPanelTexts {
    std::string UserName;
    // What the user typed over the start counter; none when the box still shows what the start
    // put there, so that this start is counted on whatever the file holds by then.
    std::optional<std::string> RunCount;
    bool Flag = false;
};

// The start counter with one more start: stored + 1, wrapping round past the largest 32-bit
// value as the stored value does.
int NextRunCount(int stored);

// The file name of the language applied at start ("defaultlanguage"); "" when the settings hold
// none, as on a first start.
std::string ReadLanguageFile(const IniFile& ini);

// The user name, the start counter and the user flag (read from the donor key), with defaults.
UserPanel ReadUserPanel(const IniFile& ini);

// Reads every value but LanguageFile into settings, in the file's reading order, with defaults.
void ReadOtherSettings(const IniFile& ini, WindowSettings& settings);

// The stored font path as the file holds it now, or the default font path.
std::string ReadFontPath(const IniFile& ini);

// Stores the font path at once. Throws Error("Unable to write to <path>") when it cannot.
void WriteFontPath(IniFile& ini, const std::string& path);

// Writes the user panel and the settings back, one key at a time in the fixed exit order: the
// user name, the counter (its typed text converted strictly, else the stored counter as the file
// holds it now, raised by one: another window started from the same program folder may have
// counted its start meanwhile), the flag (to the quality-user key), the colours, the list font
// size, the language file, the about texts, the font path. The first failure is thrown and the
// writes after it are skipped; the keys written before it stay.
void WriteSettings(IniFile& ini, const UserPanelTexts& panel, const WindowSettings& settings);

}  // namespace qv
