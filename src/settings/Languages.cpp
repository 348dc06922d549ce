#include "settings/Languages.h"

#include "platform/fs/FolderWalk.h"
#include "platform/fs/Paths.h"
#include "platform/ini/IniFile.h"

namespace qv {

namespace {

constexpr char kSection[] = "Translations";
constexpr std::string_view kLanguageExt = ".ini";

bool IsLanguageFileName(const std::string& name) {
    return name.size() >= kLanguageExt.size() &&
           name.compare(name.size() - kLanguageExt.size(), kLanguageExt.size(), kLanguageExt) == 0;
}

void Translate(const IniFile& ini, const LangComponent& c) {
    using K = LangComponent::ControlKind;
    if (c.Kind == K::Other)
        return;
    c.SetCaption(ini.ReadString(kSection, c.Name + ".Caption", c.GetCaption()));
    if (c.Kind == K::Button)
        c.SetHint(ini.ReadString(kSection, c.Name + ".Hint", c.GetHint()));
}

}  // namespace

std::vector<std::string> ListLanguages(const std::string& LangDir) {
    std::vector<std::string> languages;
    if (LangDir.empty())
        return languages;
    const auto names = ListFolderNames(WithTrailingSlash(LangDir));
    if (!names)
        return languages;
    for (const std::string& name : *names) {
        if (IsLanguageFileName(name))
            languages.push_back(name.substr(0, name.size() - kLanguageExt.size()));
    }
    return languages;
}

void ApplyLanguage(const std::vector<LangComponent>& Components, const std::string& FileName) {
    const IniFile ini(FileName);
    for (const LangComponent& c : Components)
        Translate(ini, c);
}

}  // namespace qv
