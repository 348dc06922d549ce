// The fonts a book carries: which files they are, whether they are scrambled (and with which
// key), and reading and writing them as plain fonts whatever their scrambling.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "book/fonts/FontFile.h"
#include "book/fonts/FontScramble.h"

namespace qv {

// One font file of a book.
struct BookFont {
    std::string Path;   // full path in the work folder
    std::string Entry;  // its name inside the book (relative to the work folder)
    FontFormat Format = FontFormat::Unknown;  // of the plain font
    std::uint64_t Size = 0;                   // of the file as stored
    std::string Family;                       // "" when it cannot be read (WOFF2, damaged)
    // How the book scrambles it, and the key; no Method when it is stored plain.
    std::optional<ScrambleMethod> Method;
    std::string Key;
    // Listed in encryption.xml with an algorithm this program cannot undo (or a scrambling whose
    // key the book lacks): it is never read or rewritten.
    bool Locked = false;
};

// Whether a manifest item of that media type or file name is a font.
bool IsFontItem(std::string_view mediaType, std::string_view path);

// The book's fonts among fontPaths (the font items of its manifest, full paths inside workDir,
// in manifest order; missing files are passed over), with their scrambling from the bytes of its
// META-INF/encryption.xml (empty when it has none). uniqueIdentifier is the text of the
// package's unique identifier (the IDPF key), identifiers every dc:identifier's text (the Adobe
// key is the first that is a UUID). Throws qv::Error when encryption.xml is not well-formed.
std::vector<BookFont> FindBookFonts(const std::string& workDir,
                                    const std::vector<std::string>& fontPaths,
                                    std::string_view encryptionXml,
                                    std::string_view uniqueIdentifier,
                                    const std::vector<std::string>& identifiers);

// The plain bytes of font (unscrambled). Throws qv::Error when the file cannot be read or font
// is Locked.
std::string ReadBookFont(const BookFont& font);

// Writes plain bytes as font's file, scrambled again as the book scrambles it, all or nothing.
void WriteBookFont(const BookFont& font, std::string plain);

// The outcome of cutting one font down to a book's characters.
struct FontCut {
    std::string Entry;
    std::uint64_t Before = 0;  // bytes as stored
    std::uint64_t After = 0;   // bytes as stored now (Before when it was left as it was)
    std::string Problem;       // why the font was left as it was; "" when it was cut
};

// Cuts each of fonts that is in used (full paths) down to the characters chars (see CutFont),
// keeping its scrambling; a font that is not used, cannot be read or would not shrink is left as
// it is (with the reason in Problem, but for unused fonts). Never throws for a single font.
std::vector<FontCut> CutBookFonts(const std::vector<BookFont>& fonts,
                                  const std::set<std::string>& used,
                                  const std::set<char32_t>& chars);

}  // namespace qv
