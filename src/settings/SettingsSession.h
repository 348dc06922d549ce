// The window's settings session: config.ini from the start to the exit, and every value the
// window shows from it: the interface language, the user panel (user name, start counter, user
// flag), the caption with the program's version, the list's font size, the colours and the
// stored font path. It holds no controls: the window puts these values into its controls and
// hands back what they show at exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ini/IniFile.h"
#include "settings/Colors.h"
#include "settings/Languages.h"
#include "settings/Messages.h"
#include "settings/WindowSettings.h"

namespace qv {

// The user panel as the window shows it at exit.
struct UserPanelShown {
    std::string UserName;
    std::string RunCount;  // the start counter's text
    bool Flag = false;
};

class SettingsSession {
  public:
    // A session that has no settings file and no language files.
    SettingsSession() = default;
    // A session over the settings file settingsFile, whose language files lie in langDir (ending
    // with "/"), for a user whose messages are in systemLocale (see SystemLocale). Nothing is
    // read or created yet.
    SettingsSession(std::string settingsFile, std::string langDir,
                    std::string systemLocale = SystemLocale());

    // The start, step by step in this order; a step that throws ends the start, and the values
    // read before it stay.
    // Opens the settings file, creating its folder when missing (a missing file is no error).
    // Throws Error("Cannot create folder \"<folder>\"") when the folder cannot be made.
    void Open();
    // Reads the language of the settings and gives Controls the texts of its language file. When
    // the settings name none (a first start), the language is the system locale's, when a
    // language file is written for it, else English (see LanguageFileForLocale); the exit stores
    // it.
    void ApplyStartLanguage(const std::vector<LangComponent>& Controls);
    // The user name, the start counter and the user flag as stored.
    UserPanel ReadUserPanel() const;
    // Reads every other value (colours, list font size, caption texts, font path). From here on
    // the exit writes the settings back.
    void ReadOtherSettings();
    // The window's caption: the stored caption, " Ver" and the file version of the executable
    // exePath. Throws Error as GetEXEVersionData does when the executable has no version block.
    std::string Caption(const std::string& exePath) const;
    // The list's font size as stored. Throws Error when it is no integer.
    int ListFontSize() const;
    // The start counter with this start counted: shownCount (what the user panel shows of the
    // stored counter) raised by one. The result is what the window shows from now on; left so,
    // the exit counts this start on the stored counter as it is then. Throws Error when
    // shownCount is no integer.
    std::string CountStart(const std::string& shownCount);
    // The colours as stored, in the order the window applies them. Each throws Error when its
    // text is "#" followed by anything but hexadecimal digits.
    Color BackgroundColor() const;
    Color PanelColor() const;
    Color ListViewColor() const;
    Color GroupBoxFontColor() const;

    // The names of the language files offered for choice, without ".ini" (see ListLanguages).
    std::vector<std::string> LanguageNames() const;
    // The languages offered for choice, with the names they are shown by (see DescribeLanguage).
    std::vector<LanguageInfo> Languages() const;
    // Gives Controls the texts of the language file "<name>.ini" and makes it the language of the
    // messages, when that file exists; the exit stores the choice. Returns false, changing
    // nothing, when there is no such file.
    bool ApplyLanguage(const std::string& name, const std::vector<LangComponent>& Controls);
    // The file name of the language in use ("English.ini"); "" before the start applied one.
    const std::string& LanguageFile() const { return values_.LanguageFile; }
    // The text of a message in the language in use (see MessageFrom).
    std::string Message(Msg id) const;

    // Stores path as the font path, in the file at once. Throws Error when the session is not
    // open or the file cannot be written; the exit then tries again with path.
    void StoreFontPath(const std::string& path);
    // The stored font path as the file holds it now (the default when it has none); the exit
    // writes this one back. Throws Error when the session is not open.
    std::string LoadFontPath();

    // The exit: writes the user panel as shown and the settings back, key by key in the order of
    // WriteSettings, unless the start did not read them all (so that design texts never replace
    // stored values). A counter still showing what CountStart gave counts this start on the
    // stored counter as it is now, as does an empty one; a counter the user changed is written as
    // typed. The first failure is thrown; the keys written before it stay.
    void WriteBack(const UserPanelShown& panel);
    // Ends the session; nothing more is read or written.
    void Close();

  private:
    // The open settings file; throws Error when the session is not open.
    IniFile& File();
    const IniFile& File() const;

    std::string settingsFile_;
    std::string langDir_;
    std::string systemLocale_;
    std::optional<IniFile> ini_;  // open from Open to Close
    WindowSettings values_;
    bool read_ = false;       // ReadOtherSettings has run: the exit writes the settings
    std::string countShown_;  // what CountStart gave
};

}  // namespace qv
