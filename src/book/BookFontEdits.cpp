#include "book/BookFontEdits.h"

#include <sys/stat.h>

#include <filesystem>

#include "book/PackageDocument.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/Paths.h"
#include "platform/text/PercentEncoding.h"
#include "platform/xml/XmlDocument.h"

namespace qv {
namespace {

std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The package's unique identifier and every dc:identifier's text, in document order.
struct Identifiers {
    std::string Unique;
    std::vector<std::string> All;
};

Identifiers ReadIdentifiers(const std::string& opfPath) {
    const auto doc = XmlDocument::LoadFile(opfPath);
    Identifiers ids;
    const std::string uniqueId = doc->Root()->AttributeValue("unique-identifier");
    std::vector<const XmlElement*> stack = {doc->Root()};
    while (!stack.empty()) {
        const XmlElement* at = stack.back();
        stack.pop_back();
        if (LocalName(at->Name()) == "identifier" && at->Name() != "identifier") {
            const std::string text = at->Text();
            ids.All.push_back(text);
            if (ids.Unique.empty() && !uniqueId.empty() && at->AttributeValue("id") == uniqueId)
                ids.Unique = text;
        }
        const auto& children = at->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (const XmlElement* child = (*it)->AsElement())
                stack.push_back(child);
    }
    return ids;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The url(...) references of a stylesheet's text, outside comments, as written (quotes gone).
std::vector<std::string> UrlsIn(std::string_view css) {
    std::vector<std::string> urls;
    std::size_t i = 0;
    while (i < css.size()) {
        if (css.compare(i, 2, "/*") == 0) {
            const std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
            continue;
        }
        const char c = css[i];
        if (c == '"' || c == '\'') {
            // A string outside url(...) is no reference: skip it whole.
            std::size_t j = i + 1;
            while (j < css.size() && css[j] != c)
                j += css[j] == '\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        if ((c == 'u' || c == 'U') && css.size() - i >= 4 &&
            (css[i + 1] | 0x20) == 'r' && (css[i + 2] | 0x20) == 'l' && css[i + 3] == '(') {
            std::size_t j = i + 4;
            while (j < css.size() && std::string_view(" \t\r\n").find(css[j]) != std::string_view::npos)
                ++j;
            std::string url;
            if (j < css.size() && (css[j] == '"' || css[j] == '\'')) {
                const char q = css[j++];
                while (j < css.size() && css[j] != q)
                    url += css[j++];
            } else {
                while (j < css.size() && css[j] != ')' &&
                       std::string_view(" \t\r\n").find(css[j]) == std::string_view::npos)
                    url += css[j++];
            }
            urls.push_back(url);
            i = j;
            continue;
        }
        ++i;
    }
    return urls;
}

// The file a reference names relative to baseDir, when it lies inside workDir.
std::optional<std::string> ReferencedFile(const std::string& workDir, const std::string& baseDir,
                                          const std::string& href) {
    const std::string reference = href.substr(0, href.find_first_of("#?"));
    const std::size_t colon = reference.find(':');
    if (reference.empty() || reference.front() == '/' ||
        (colon != std::string::npos && colon < reference.find('/')))
        return std::nullopt;
    const std::string path =
        std::filesystem::path(baseDir + PercentDecoded(reference)).lexically_normal().string();
    if (!path.starts_with(workDir))
        return std::nullopt;
    return path;
}

}  // namespace

std::vector<BookFont> ListBookFonts(const BookFiles& files) {
    const PackageDocument opf(files.OpfPath);
    std::vector<std::string> paths;
    for (const auto& item : opf.GetManifestItems())
        if (!item.Path.empty() && IsFontItem(item.MediaType, item.Path))
            paths.push_back(item.Path);
    const std::string encryptionPath = files.WorkDir + "META-INF/encryption.xml";
    const std::string encryption = IsFile(encryptionPath) ? ReadWholeFile(encryptionPath) : "";
    const Identifiers ids = ReadIdentifiers(files.OpfPath);
    return FindBookFonts(files.WorkDir, paths, encryption, ids.Unique, ids.All);
}

std::set<char32_t> BookCharacters(const BookFiles& files) {
    std::set<char32_t> chars;
    const PackageDocument opf(files.OpfPath);
    for (const std::string& page : opf.GetSpinePaths())
        if (IsFile(page))
            CollectPageCharacters(ReadWholeFile(page), chars);
    for (const std::string& css : UsedStylesheets(files.WorkDir, files.OpfPath))
        CollectStylesheetCharacters(ReadWholeFile(css), chars);
    AddCommonPunctuation(chars);
    return chars;
}

std::set<std::string> FontsNamedByStylesheets(const BookFiles& files) {
    std::set<std::string> named;
    for (const std::string& css : UsedStylesheets(files.WorkDir, files.OpfPath))
        for (const std::string& url : UrlsIn(ReadWholeFile(css)))
            if (auto path = ReferencedFile(files.WorkDir, FolderOf(css), url))
                named.insert(*path);
    return named;
}

std::vector<FontCut> CutFontsToText(const BookFiles& files) {
    const std::vector<BookFont> fonts = ListBookFonts(files);
    if (fonts.empty())
        return {};
    return CutBookFonts(fonts, FontsNamedByStylesheets(files), BookCharacters(files));
}

FontSource ParseFontSource(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos && colon + 1 < text.size() && colon + 4 >= text.size() &&
        text.find_first_not_of("0123456789", colon + 1) == std::string::npos && !IsFile(text) &&
        IsFile(text.substr(0, colon)))
        return {text.substr(0, colon), static_cast<unsigned>(std::stoul(text.substr(colon + 1)))};
    return {text, 0};
}

}  // namespace qv
