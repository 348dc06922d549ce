// Interface languages: language files (INI files, section "Translations") that give the
// captions and hints of a window's controls.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

// One control of a window, as a language file sees it. The window fills one per control it
// owns; the accessors read and set the control's own texts.
struct LangComponent {
    // The control's class, as far as translation goes.
    enum class ControlKind { Label, CheckBox, Button, MenuItem, GroupBox, Other };

    std::string Name;                         // the control's name, e.g. "btnOpenEpub"
    ControlKind Kind = ControlKind::Other;    // Other: never touched
    std::function<std::string()> GetCaption;  // needed unless Kind is Other
    std::function<void(const std::string&)> SetCaption;
    std::function<std::string()> GetHint;             // needed for buttons only
    std::function<void(const std::string&)> SetHint;  // needed for buttons only
};

// The names of the entries "*.ini" in LangDir (with or without a trailing "/"), in the order the
// system lists them, each without ".ini"; every kind of entry counts. Empty when LangDir is ""
// or the folder is missing or holds none.
std::vector<std::string> ListLanguages(const std::string& LangDir);

// Translates Components, first to last, from the language file FileName: a label, check box,
// menu item or group box takes the value of key Name + ".Caption" of section "Translations" as
// its caption; a button takes its caption the same way, then the value of Name + ".Hint" as its
// hint. The current text is the default, so a missing file, section or key leaves it as it is.
void ApplyLanguage(const std::vector<LangComponent>& Components, const std::string& FileName);

// A language offered for choice: its file and how it names itself.
struct LanguageInfo {
    std::string File;    // the file name without ".ini", e.g. "Chinese_GB"
    std::string Name;    // the name shown for choice, e.g. "中文(简体)"
    std::string Locale;  // the locale it is written for, e.g. "zh_CN"; "" when unknown
};

// The language of the file "<File>.ini" in LangDir: its name and locale are the keys "Name" and
// "Locale" of its section "Language"; a file that lacks them takes them from the table of the
// languages the program comes with (English, Chinese_GB), and else its name is File.
LanguageInfo DescribeLanguage(const std::string& LangDir, const std::string& File);

// A locale as the environment gives it ("zh_CN.UTF-8", "en_GB@euro", "zh-CN") reduced to
// language and territory ("zh_CN"); "" for "C", "POSIX" and an empty text.
std::string NormalLocale(const std::string& locale);

// The locale the user's messages are in: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty, as NormalLocale gives it.
std::string SystemLocale();

// The language file ("<File>.ini") for locale among languages: the one written for that locale,
// else the first written for its language ("zh_TW" takes a "zh_CN" file), else English.ini.
std::string LanguageFileForLocale(const std::vector<LanguageInfo>& languages,
                                  const std::string& locale);

}  // namespace qv
