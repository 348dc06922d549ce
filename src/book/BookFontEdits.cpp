/*
 * Finds, cuts and embeds the fonts of a book that lies unpacked in files.WorkDir. Listing picks
 * the font items out of the package document's manifest, and cutting joins that list with the
 * fonts the used stylesheets name and the characters the book can show. A font given by the user
 * passes through three calls in order: ParseFontSource splits off a face number, LoadFontSource
 * reads and checks the bytes, and EmbedFont writes them into the book. A failed cut to the book's
 * characters does not stop the embedding but becomes a note.
 */
#include "book/BookFontEdits.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "book/BookWorkflow.h"
#include "book/EpubArchive.h"
#include "book/PackageDocument.h"
#include "book/Stylesheet.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/Paths.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/PercentEncoding.h"
#include "platform/xml/XmlDocument.h"

namespace qv {
namespace {

// Whether a manifest item's path, made from its href, may end in a font's extension: the last
// part of a path is a part of the href as written, so an href without any of them names no
// font by its extension.
bool HoldsFontExtension(std::string_view text) {
    // Every dot is tried, not just the last, so this can accept too much but not too little;
    // ListBookFonts decides on the finished path.
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
         dot = text.find('.', dot + 1)) {
        // These are compared as prefixes of what follows the dot, so ".woff" also covers
        // "F.woff2".
        static constexpr std::string_view kExtensions[] = {".ttf", ".otf", ".ttc", ".woff"};
        for (std::string_view ext : kExtensions)
            if (EqualsIgnoreAsciiCase(text.substr(dot, ext.size()), ext))
                return true;
    }
    return false;
}

// An escape can hide the dot or a letter of the extension: "F%2Ettf" matches once it is decoded to
// "F.ttf".
bool MayNameFontFile(std::string_view href) {
    // Most hrefs hold no escape and are looked at as they are, without a copy.
    return href.find('%') == std::string_view::npos ? HoldsFontExtension(href)
                                                    : HoldsFontExtension(PercentDecoded(href));
}

bool IsFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder or a path
    // that cannot be examined does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The url(...) references of a stylesheet's text, outside comments, as written (quotes gone).
std::vector<std::string> UrlsIn(std::string_view css) {
    std::vector<std::string> urls;
    std::size_t i = 0;
    while (i < css.size()) {
        if (css.compare(i, 2, "/*") == 0) {
            const std::size_t end = css.find("*/", i + 2);
            // A comment that is not closed runs to the end of the text, which ends the search.
            i = end == std::string_view::npos ? css.size() : end + 2;
            continue;
        }
        const char c = css[i];
        if (c == '"' || c == '\'') {
            // A string outside url(...) is no reference: skip it whole.
            std::size_t j = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. The step of 2 can carry j past the end, which is why the loops compare with
            // < rather than !=.
            while (j < css.size() && css[j] != c)
                j += css[j] == '\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        // The length is tested first because the next three characters are read without further
        // checks. Setting bit 0x20 folds ASCII capitals, so "URL(" is found too.
        if ((c == 'u' || c == 'U') && css.size() - i >= 4 && (css[i + 1] | 0x20) == 'r' &&
            (css[i + 2] | 0x20) == 'l' && css[i + 3] == '(') {
            std::size_t j = i + 4;
            while (j < css.size() &&
                   std::string_view(" \t\r\n").find(css[j]) != std::string_view::npos)
                ++j;
            std::string url;
            // Within quotes an address may hold blanks and ")"; without them the first of either
            // ends it.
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

}  // namespace

std::vector<BookFont> ListBookFonts(const BookFiles& files, const PackageDocument* opened) {
    std::optional<PackageDocument> read;
    // The optional owns a document read here, so the reference stays valid until the function
    // returns; a document passed in saves the second parse.
    const PackageDocument& opf = opened ? *opened : read.emplace(files.OpfPath);
    std::vector<std::string> paths;
    // Paths are made only for the items that may be fonts: most of a manifest is pages and
    // pictures.
    const auto mayBeFont = [](std::string_view mediaType, std::string_view href) {
        return IsFontItem(mediaType, "") || MayNameFontFile(href);
    };
    for (const auto& item : opf.GetManifestItemsWithoutPaths(mayBeFont)) {
        // The filter above looked at the href alone. An item whose href gives no path is dropped
        // here, and the rest are judged again by the real path.
        const std::string path = opf.PathOf(item.Href);
        if (!path.empty() && IsFontItem(item.MediaType, path))
            paths.push_back(path);
    }
    const std::string encryptionPath = files.WorkDir + "META-INF/encryption.xml";
    // Most books scramble nothing and lack this file, so its absence is no error and gives an
    // empty text.
    const std::string encryption = IsFile(encryptionPath) ? ReadWholeFile(encryptionPath) : "";
    const PackageDocument::IdentifierTexts ids = opf.GetIdentifierTexts();
    return FindBookFonts(files.WorkDir, paths, encryption, ids.Unique, ids.All);
}

std::set<char32_t> BookCharacters(const BookFiles& files) {
    std::set<char32_t> chars;
    const PackageDocument opf(files.OpfPath);
    // A spine entry whose file is absent adds no characters instead of failing the whole
    // operation.
    for (const std::string& page : opf.GetSpinePaths())
        if (IsFile(page))
            CollectPageCharacters(ReadWholeFile(page), chars);
    for (const std::string& css :
         UsedStylesheets(files.WorkDir, files.OpfPath, files.Unpacked.get()))
        CollectStylesheetCharacters(ReadWholeFile(css), chars);
    AddCommonPunctuation(chars);
    return chars;
}

std::set<std::string> FontsNamedByStylesheets(const BookFiles& files) {
    std::set<std::string> named;
    for (const std::string& css :
         UsedStylesheets(files.WorkDir, files.OpfPath, files.Unpacked.get()))
        for (const std::string& url : UrlsIn(ReadWholeFile(css)))
            if (auto path = FileInBook(files.WorkDir, FolderOf(css), url))
                named.insert(*path);
    return named;
}

std::vector<FontCut> CutFontsToText(const BookFiles& files) {
    const std::vector<BookFont> fonts = ListBookFonts(files);
    // Leaving early spares reading every page and stylesheet of a book without fonts.
    if (fonts.empty())
        return {};
    return CutBookFonts(fonts, FontsNamedByStylesheets(files), BookCharacters(files));
}

FontSource ParseFontSource(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    // One to three digits may follow the last colon, which also keeps stoul within range.
    // "F.ttc:2" has its colon at 5 and size 7, so it gives "F.ttc" and face 2, provided that
    // "F.ttc" is a file and "F.ttc:2" is not.
    if (colon != std::string::npos && colon + 1 < text.size() && colon + 4 >= text.size() &&
        text.find_first_not_of("0123456789", colon + 1) == std::string::npos && !IsFile(text) &&
        IsFile(text.substr(0, colon)))
        return {text.substr(0, colon), static_cast<unsigned>(std::stoul(text.substr(colon + 1)))};
    return {text, 0};
}

LoadedFont LoadFontSource(const FontSource& source) {
    LoadedFont font;
    font.Source = source;
    font.Bytes = ReadWholeFile(source.Path);
    font.Format = SniffFontFormat(font.Bytes);
    if (font.Format == FontFormat::Unknown)
        throw Error("The file \"" + source.Path +
                    "\" is not a font (TrueType, OpenType, a collection of them, WOFF or WOFF2)");
    // These formats return before ReadFontFacts, so Family stays empty and EmbedFont derives one
    // from the file path.
    if (font.Format == FontFormat::Woff || font.Format == FontFormat::Woff2) {
        if (source.Face != 0)
            throw Error("The font \"" + source.Path +
                        "\" holds 1 face, numbered from 0: there is no face " +
                        std::to_string(source.Face));
        return font;
    }
    // A font whose glyphs cannot be read is still taken: embedding it cannot cut it, so it goes
    // in whole and the user is told why.
    const FontFacts first = ReadFontFacts(font.Bytes, 0);
    if (first.Faces == 0)
        throw Error("The file \"" + source.Path +
                    "\" is not a font that can be read (it is damaged)");
    // Faces count from 0: a collection of 3 takes 0 to 2.
    if (source.Face >= first.Faces)
        throw Error("The font \"" + source.Path + "\" holds " + std::to_string(first.Faces) +
                    (first.Faces == 1 ? " face" : " faces") +
                    ", numbered from 0: there is no face " + std::to_string(source.Face));
    font.Family = source.Face == 0 ? first.Family : ReadFontFacts(font.Bytes, source.Face).Family;
    return font;
}

namespace {

// The file name of a font source without folder and extension, holding only characters that
// need no escape in a URL or an archive entry; "font" when none is left.
std::string PlainStem(const FontSource& source) {
    std::string name = NameOf(source.Path);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot starts a hidden file's name, not an extension, so ".ttf" keeps its text and
    // later becomes "font.ttf".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    std::string stem;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        // A run of other characters becomes one dash, and none at the start: "My Font (1).ttf"
        // gives "My-Font-1" after the trimming below, and "My-Font-1-2" for face 2.
        if (plain)
            stem += c;
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && (stem.back() == '-' || stem.back() == '.'))
        stem.pop_back();
    if (stem.empty() || stem.front() == '.')
        stem = "font" + stem;
    if (source.Face != 0)
        stem += "-" + std::to_string(source.Face);
    return stem;
}

}  // namespace

EmbeddedFont EmbedFont(BookFiles& files, BookInfo& book, const LoadedFont& font, bool whole) {
    EmbeddedFont embedded;
    const std::string& name = font.Source.Path;
    std::string bytes;
    const bool sfnt = font.Format != FontFormat::Woff && font.Format != FontFormat::Woff2;
    if (sfnt && !whole) {
        try {
            // The characters are gathered inside the try as well, so an Error from reading the
            // pages also leads to embedding the font whole.
            const std::set<char32_t> chars = BookCharacters(files);
            bytes = CutFont(font.Bytes, font.Source.Face, &chars, name);
        } catch (const Error& e) {
            embedded.Note = e.what();
        }
    }
    const bool collection = font.Format == FontFormat::Collection;
    // Empty bytes mean that no cut was made or that it failed. A cut no smaller than the font is
    // discarded, but a collection is exempt, since one face's size says nothing against that of
    // all faces together.
    if (bytes.empty() || (!collection && bytes.size() >= font.Bytes.size())) {
        // A collection's face becomes a font of its own; any other font goes in as it is.
        bytes = collection ? CutFont(font.Bytes, font.Source.Face, nullptr, name) : font.Bytes;
    }
    // Sniffed again because a face taken from a collection no longer has the collection's format;
    // extension and media type must fit the bytes written.
    const FontFormat format = SniffFontFormat(bytes);

    // A name that no file of the book and no manifest item has yet.
    const std::string folder = FolderOf(files.OpfPath) + "fonts/";
    std::set<std::string> taken;
    for (const auto& item : PackageDocument(files.OpfPath).GetManifestItems())
        taken.insert(std::filesystem::path(item.Path).lexically_normal().string());
    const std::string stem = PlainStem(font.Source);
    const std::string extension = FontExtension(format);
    std::string path = folder + stem + extension;
    auto isTaken = [&](const std::string& candidate) {
        const std::string normal = std::filesystem::path(candidate).lexically_normal().string();
        std::error_code ec;
        if (taken.count(normal) || std::filesystem::exists(candidate, ec))
            return true;
        // Names listed in inArchive are taken even when no such file is on the disk. They are
        // relative to WorkDir, so that prefix is cut off first.
        if (files.Unpacked && normal.starts_with(files.WorkDir))
            return files.Unpacked->inArchive.count(normal.substr(files.WorkDir.size())) > 0;
        return false;
    };
    // Tries "F.ttf", then "F-1.ttf", "F-2.ttf" and so on until one is free.
    for (int n = 1; isTaken(path); ++n)
        path = folder + stem + "-" + std::to_string(n) + extension;

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw Error(FileCreateErrorText(path, ec.value()));
    WriteFileAtomic(path, bytes);
    PackageDocument(files.OpfPath).SetManifestMediaType(path, FontMediaType(format));

    embedded.Family = font.Family.empty() ? Stylesheet::FamilyForFontPath(path) : font.Family;
    AddFontFace(files, book, embedded.Family, path);
    embedded.Entry = path.substr(files.WorkDir.size());
    embedded.Size = bytes.size();
    // Read after AddFontFace, which receives files as changeable, so the result names the
    // stylesheet as that call left it.
    embedded.Stylesheet = files.CssPath.substr(files.WorkDir.size());
    return embedded;
}

}  // namespace qv
