/*
 * Carries the settings from the open ini file to the window and back, with values_ as the working
 * copy in between. Open must come first, since whatever reaches the file through File() throws
 * without it. ApplyStartLanguage and ReadOtherSettings then fill values_, from which the caption,
 * font size, colours and messages are derived on request. WriteBack stores values_ together with
 * the panel's texts, and does nothing before ReadOtherSettings has finished or after Close.
 */
#include "settings/SettingsSession.h"

#include <filesystem>
#include <utility>

#include "platform/Errors.h"
#include "platform/text/Convert.h"
#include "platform/versionres/ExeVersion.h"

namespace qv {

SettingsSession::SettingsSession(std::string settingsFile, std::string langDir,
                                 std::string systemLocale)
    : settingsFile_(std::move(settingsFile)),
      langDir_(std::move(langDir)),
      systemLocale_(std::move(systemLocale)) {}

void SettingsSession::Open() {
    const std::filesystem::path folder = std::filesystem::path(settingsFile_).parent_path();
    std::error_code error;
    // A bare file name has no parent folder, so nothing is created for it. create_directories also
    // returns false for a folder that already exists, so only the is_directory check tells that
    // case from a failure.
    if (!folder.empty() && !std::filesystem::create_directories(folder, error) &&
        !std::filesystem::is_directory(folder, error))
        throw Error("Cannot create folder \"" + folder.string() + "\"");
    ini_.emplace(settingsFile_);
}

void SettingsSession::ApplyStartLanguage(const std::vector<LangComponent>& Controls) {
    values_.LanguageFile = ReadLanguageFile(File());
    if (values_.LanguageFile.empty())
        values_.LanguageFile = LanguageFileForLocale(Languages(), systemLocale_);
    qv::ApplyLanguage(Controls, langDir_ + values_.LanguageFile);
}

UserPanel SettingsSession::ReadUserPanel() const {
    return qv::ReadUserPanel(File());
}

void SettingsSession::ReadOtherSettings() {
    qv::ReadOtherSettings(File(), values_);
    // Set last, so a read that throws leaves it false and WriteBack keeps off the file.
    read_ = true;
}

std::string SettingsSession::Caption(const std::string& exePath) const {
    return values_.AboutCaption + " Ver" + GetEXEVersionData(exePath).FileVersion;
}

int SettingsSession::ListFontSize() const {
    // Only the result is a number: values_ keeps the text, so WriteBack stores it as read even if
    // this conversion throws.
    return StrToInt(values_.ListViewFontSize);
}

std::string SettingsSession::CountStart(const std::string& shownCount) {
    // Kept as text because WriteBack compares it with the panel's text: "7" gives "8", and a panel
    // still showing "8" counts as untouched.
    countShown_ = std::to_string(NextRunCount(StrToInt(shownCount)));
    return countShown_;
}

Color SettingsSession::BackgroundColor() const {
    return HexColorToColor(values_.BackgroundColor);
}

Color SettingsSession::PanelColor() const {
    return HexColorToColor(values_.PanelColor);
}

Color SettingsSession::ListViewColor() const {
    return HexColorToColor(values_.ListViewColor);
}

Color SettingsSession::GroupBoxFontColor() const {
    return HexColorToColor(values_.GroupBoxFontColor);
}

std::vector<std::string> SettingsSession::LanguageNames() const {
    return ListLanguages(langDir_);
}

std::vector<LanguageInfo> SettingsSession::Languages() const {
    std::vector<LanguageInfo> languages;
    for (const std::string& name : LanguageNames())
        languages.push_back(DescribeLanguage(langDir_, name));
    return languages;
}

bool SettingsSession::ApplyLanguage(const std::string& name,
                                    const std::vector<LangComponent>& Controls) {
    const std::string file = name + ".ini";
    std::error_code error;
    if (name.empty() || langDir_.empty() ||
        !std::filesystem::is_regular_file(langDir_ + file, error))
        return false;
    // Applied before the name is stored, so if this throws, the former language stays in use.
    qv::ApplyLanguage(Controls, langDir_ + file);
    values_.LanguageFile = file;
    return true;
}

std::string SettingsSession::Message(Msg id) const {
    if (values_.LanguageFile.empty() || langDir_.empty())
        return MessageFrom("", id);
    return MessageFrom(langDir_ + values_.LanguageFile, id);
}

void SettingsSession::StoreFontPath(const std::string& path) {
    values_.FontPathSetting = path;
    WriteFontPath(File(), path);
}

std::string SettingsSession::LoadFontPath() {
    values_.FontPathSetting = ReadFontPath(File());
    return values_.FontPathSetting;
}

void SettingsSession::WriteBack(const UserPanelShown& panel) {
    if (!ini_ || !read_)
        return;
    // A counter left as the start showed it counts this start on the file's counter as it is
    // now, which another window from the same program folder may have raised meanwhile; so does
    // one left empty.
    std::optional<std::string> typedCount;
    // With "8" shown and the file meanwhile raised to 8, an untouched panel stores 9, while a
    // typed "20" stores 20.
    if (!panel.RunCount.empty() && panel.RunCount != countShown_)
        typedCount = panel.RunCount;
    WriteSettings(*ini_, {panel.UserName, typedCount, panel.Flag}, values_);
}

void SettingsSession::Close() {
    ini_.reset();
}

const IniFile& SettingsSession::File() const {
    if (!ini_)
        throw Error("The settings file is not open");
    return *ini_;
}

IniFile& SettingsSession::File() {
    // as_const picks the const overload; without it this function would call itself endlessly.
    return const_cast<IniFile&>(std::as_const(*this).File());
}

}  // namespace qv
