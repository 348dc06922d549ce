// Font files as a book carries them: which kind a file is, the family it names, and cutting a
// font down to the characters a book uses (HarfBuzz's subsetter underneath).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace qv {

// The kinds of font file told apart by their first bytes.
enum class FontFormat { Unknown, TrueType, OpenType, Collection, Woff, Woff2 };

FontFormat SniffFontFormat(std::string_view bytes);

// The media type a manifest item of that kind carries ("font/ttf", "font/otf",
// "font/collection", "font/woff", "font/woff2"); "" for Unknown.
std::string FontMediaType(FontFormat format);

// The file extension, with its dot, for a face written out of a file of that kind (a face taken
// out of a collection is a single font again).
std::string FontExtension(FontFormat format);

// What a TrueType/OpenType font (or face faceIndex of a collection) says about itself.
struct FontFacts {
    std::string Family;   // its typographic family name, else its family name; "" when none
    unsigned Glyphs = 0;  // its glyph count; 0 for a damaged or scrambled font
    unsigned Faces = 0;   // how many faces the file holds (1 but for a collection)
    std::set<char32_t> Characters;  // the characters its character map maps
};

// Reads those facts. WOFF and WOFF2 files are not read (the result is empty).
FontFacts ReadFontFacts(std::string_view bytes, unsigned faceIndex = 0);

// Face faceIndex of the font (a collection's face as a font file of its own; a single font
// rewritten with every glyph, table and name kept), or the subset of it that maps characters
// and whatever their layout needs: every OpenType layout feature (vertical forms, proportional
// widths, local forms...), every name and every glyph those reach. Throws qv::Error, naming
// `name`, when the source holds no glyphs (damaged, or still scrambled), when the subsetter
// fails, or when the result holds no glyphs, does not load, or lost a character the source
// mapped.
std::string CutFont(std::string_view bytes, unsigned faceIndex,
                    const std::set<char32_t>* characters, const std::string& name);

// The characters the text of a page shows: character data outside the markup, with character
// and entity references resolved, but nothing inside <script> or <style>, comments or markup.
// Added to chars.
void CollectPageCharacters(std::string_view xhtml, std::set<char32_t>& chars);

// The characters of the `content: "..."` strings of a stylesheet (CSS escapes resolved).
void CollectStylesheetCharacters(std::string_view css, std::set<char32_t>& chars);

// Space, no-break space and the common punctuation of Latin and CJK text, which a page may show
// through a reader's own hyphenation, quotes or notes.
void AddCommonPunctuation(std::set<char32_t>& chars);

}  // namespace qv
