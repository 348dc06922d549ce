// The font operations on an open book: listing the fonts it carries, cutting them down to the
// characters its pages show, and embedding a font of the user's.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "book/BookInfo.h"
#include "book/BookWorkflow.h"
#include "book/fonts/BookFonts.h"

namespace qv {

// The fonts the book's manifest names, with their scrambling (see FindBookFonts). Throws
// qv::Error when the package document or META-INF/encryption.xml cannot be read. opf, when
// given, is the package document as read from files.OpfPath and not changed since; without it
// the document is read.
std::vector<BookFont> ListBookFonts(const BookFiles& files, const PackageDocument* opf = nullptr);

// The characters the book's pages can show: the text of every spine document, the `content`
// strings of the stylesheets they use, and space and the common punctuation.
std::set<char32_t> BookCharacters(const BookFiles& files);

// The font files the stylesheets that the pages use name in a url(...) (full paths).
std::set<std::string> FontsNamedByStylesheets(const BookFiles& files);

// Cuts every font that the pages' stylesheets name down to BookCharacters, keeping each font's
// scrambling (see CutBookFonts). Fonts no stylesheet names stay as they are.
std::vector<FontCut> CutFontsToText(const BookFiles& files);

// A font file given by the user, and which face of a collection to take.
struct FontSource {
    std::string Path;
    unsigned Face = 0;
};

// "FILE:N" as FILE with face N when FILE (without ":N") is a file and the whole text names none;
// otherwise the whole text with face 0.
FontSource ParseFontSource(const std::string& text);

// A font file read and checked, ready to be embedded.
struct LoadedFont {
    FontSource Source;
    std::string Bytes;
    FontFormat Format = FontFormat::Unknown;
    std::string Family;  // the font's own family name; "" when it names none (or is WOFF/WOFF2)
};

// Reads the font source.Path and checks that it is a font (TrueType, OpenType, a collection of
// them, WOFF or WOFF2, told by its content) that holds face source.Face. Throws qv::Error naming
// the file as given: "Cannot open file ..." when it cannot be read, "The file "<path>" is not a
// font ..." , "The font "<path>" holds N face(s), numbered from 0: there is no face K".
LoadedFont LoadFontSource(const FontSource& source);

// What embedding did.
struct EmbeddedFont {
    std::string Entry;   // the font's name inside the book
    std::string Family;  // the family the stylesheet gives the pages
    std::uint64_t Size = 0;
    std::string Stylesheet;  // the entry of the stylesheet that holds its @font-face rule
    std::string Note;        // why the font went in whole although a cut was asked; "" else
};

// Puts the font into the book: into a "fonts" folder beside the package document under a name
// no file or manifest item of the book has (a face of a collection as a font of its own), cut
// down to BookCharacters unless whole is set (a font that cannot be cut goes in whole, and Note
// says why; WOFF and WOFF2 fonts always go in as they are), as a manifest item of its media type;
// then gives the pages its family (see AddFontFace: the family is the font's own name, else its
// file name). Throws qv::Error when the book cannot take it.
EmbeddedFont EmbedFont(BookFiles& files, BookInfo& book, const LoadedFont& font, bool whole);

}  // namespace qv
