/*
 * Finds the language files in a folder, reads how each describes itself, picks one for a locale
 * and applies its texts to a window's controls. Locales from the files and from the environment
 * both pass through NormalLocale(), which is what makes them comparable when a file is picked.
 * Nothing is kept between calls: each call that needs a language file opens it by name.
 */
#include "settings/Languages.h"

#include <algorithm>
#include <cstdlib>

#include "platform/fs/FolderWalk.h"
#include "platform/fs/Paths.h"
#include "platform/ini/IniFile.h"

namespace qv {

namespace {

constexpr char kSection[] = "Translations";
constexpr char kAboutSection[] = "Language";
constexpr std::string_view kLanguageExt = ".ini";

// The match is case-sensitive, so "French.INI" is not listed; a name that is just ".ini" passes
// and is listed as "".
bool IsLanguageFileName(const std::string& name) {
    return name.size() >= kLanguageExt.size() &&
           name.compare(name.size() - kLanguageExt.size(), kLanguageExt.size(), kLanguageExt) == 0;
}

void Translate(const IniFile& ini, const LangComponent& c) {
    using K = LangComponent::ControlKind;
    // Leaves before any accessor is called, since a control of this kind may have none set and
    // calling an empty std::function throws.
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

LanguageInfo DescribeLanguage(const std::string& LangDir, const std::string& File) {
    struct Known {
        const char* File;
        const char* Name;
        const char* Locale;
    };
    static constexpr Known kKnown[] = {
        {"English", "English", "en"},
        {"Chinese_GB", "中文(简体)", "zh_CN"},
    };
    // Values are layered: the bare file name first, then the table, then the file's own keys, each
    // step using the earlier result as its default.
    LanguageInfo info{File, File, ""};
    for (const Known& known : kKnown) {
        if (File == known.File) {
            info.Name = known.Name;
            info.Locale = known.Locale;
        }
    }
    const IniFile ini(WithTrailingSlash(LangDir) + File + std::string(kLanguageExt));
    info.Name = ini.ReadString(kAboutSection, "Name", info.Name);
    // Normalised after reading, so a file may say "zh-CN" or "zh_CN.UTF-8" and still be matched as
    // "zh_CN".
    info.Locale = NormalLocale(ini.ReadString(kAboutSection, "Locale", info.Locale));
    return info;
}

std::string NormalLocale(const std::string& locale) {
    // Without "." or "@" the search gives npos and the whole text is kept. Cutting comes before
    // the test for "C", so "C.UTF-8" also ends up as "".
    std::string out = locale.substr(0, locale.find_first_of(".@"));
    std::replace(out.begin(), out.end(), '-', '_');
    if (out == "C" || out == "POSIX")
        return "";
    return out;
}

std::string SystemLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable with a value decides even if it reduces to "": with LC_ALL=C and
        // LANG=de_DE the result is "", and LANG is not consulted.
        if (value && *value)
            return NormalLocale(value);
    }
    return "";
}

namespace {

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string LanguagePart(const std::string& locale) {
    // A locale without a territory has no "_", so "de" is kept whole.
    return LowerAscii(locale.substr(0, locale.find('_')));
}

}  // namespace

std::string LanguageFileForLocale(const std::vector<LanguageInfo>& languages,
                                  const std::string& locale) {
    // Lower case on both sides makes the comparison ignore case; the returned file name keeps its
    // own spelling.
    const std::string wanted = LowerAscii(NormalLocale(locale));
    if (!wanted.empty()) {
        for (const LanguageInfo& language : languages) {
            if (LowerAscii(language.Locale) == wanted)
                return language.File + std::string(kLanguageExt);
        }
        // A second pass, so that an exact match late in the list beats an earlier one by language
        // alone: for "pt_BR" with files for pt_PT and pt_BR, the first loop already returns the
        // latter. For "zh_TW" with only zh_CN listed, both reduce to "zh" and that file is taken.
        for (const LanguageInfo& language : languages) {
            if (!language.Locale.empty() && LanguagePart(language.Locale) == LanguagePart(wanted))
                return language.File + std::string(kLanguageExt);
        }
    }
    // Returned without looking whether languages holds it, so an empty list gives this name too.
    return "English" + std::string(kLanguageExt);
}

}  // namespace qv
