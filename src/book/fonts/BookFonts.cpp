/*
 * Lists a book's fonts, undoes and redoes their scrambling, and shrinks them in place.
 * FindBookFonts settles the scrambling method, key and lock of a font once and stores them in its
 * BookFont; ReadBookFont and WriteBookFont rely on those fields alone, so a record must come from
 * there before it is read or written. CutBookFonts joins the two around CutFont, which therefore
 * sees plain bytes while the file on disk keeps its scrambling.
 */
#include "book/fonts/BookFonts.h"

#include <sys/stat.h>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/text/AsciiCase.h"

namespace qv {
namespace {

bool EndsWithIgnoreAsciiCase(std::string_view text, std::string_view tail) {
    // The size test must come first: with a tail longer than the text the subtraction would wrap
    // around and substr would throw.
    return text.size() >= tail.size() &&
           EqualsIgnoreAsciiCase(text.substr(text.size() - tail.size()), tail);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

bool IsFontItem(std::string_view mediaType, std::string_view path) {
    // Called for every item of a manifest: nothing is copied, and the names' lengths are known
    // when compiling.
    static constexpr std::string_view kFontTypes[] = {
        "application/vnd.ms-opentype", "application/font-sfnt",       "application/font-woff",
        "application/x-font-ttf",      "application/x-font-truetype", "application/x-font-otf",
        "application/x-font-opentype", "application/x-font-woff",     "application/font-woff2"};
    static constexpr std::string_view kFontExtensions[] = {".ttf", ".otf", ".ttc", ".woff",
                                                           ".woff2"};
    // A media type shorter than five characters is compared whole, so "font" alone does not match.
    if (EqualsIgnoreAsciiCase(mediaType.substr(0, 5), "font/"))
        return true;
    for (std::string_view type : kFontTypes)
        if (EqualsIgnoreAsciiCase(mediaType, type))
            return true;
    // The name decides when the media type does not: "application/octet-stream" with "a.TTF" still
    // counts as a font.
    for (std::string_view ext : kFontExtensions)
        if (EndsWithIgnoreAsciiCase(path, ext))
            return true;
    return false;
}

std::vector<BookFont> FindBookFonts(const std::string& workDir,
                                    const std::vector<std::string>& fontPaths,
                                    std::string_view encryptionXml,
                                    std::string_view uniqueIdentifier,
                                    const std::vector<std::string>& identifiers) {
    std::vector<EncryptedEntry> encrypted;
    // Empty bytes mean the book has no such file; parsing them would fail as XML that is not
    // well-formed.
    if (!encryptionXml.empty())
        encrypted = ReadEncryptionXml(encryptionXml, "META-INF/encryption.xml");
    std::optional<std::string> adobeKey;
    // The assignment is the test: the first identifier that yields a key ends the loop, and
    // adobeKey stays empty when none does.
    for (const std::string& id : identifiers)
        if ((adobeKey = ScrambleKey(ScrambleMethod::Adobe, id)))
            break;

    std::vector<BookFont> fonts;
    std::set<std::string> seen;
    for (const std::string& path : fontPaths) {
        // A path listed twice is kept at its first place only.
        if (!path.starts_with(workDir) || !seen.insert(path).second)
            continue;
        const auto size = FileSize(path);
        if (!size)
            continue;
        BookFont font;
        font.Path = path;
        // workDir must end with "/": "/tmp/b/" and "/tmp/b/fonts/a.ttf" give "fonts/a.ttf", the
        // form in which encryption.xml names its entries.
        font.Entry = path.substr(workDir.size());
        font.Size = *size;
        for (const EncryptedEntry& e : encrypted) {
            if (e.Path != font.Entry)
                continue;
            font.Method = e.Method;
            if (!e.Method) {
                font.Locked = true;
            } else if (*e.Method == ScrambleMethod::Idpf) {
                font.Key = *ScrambleKey(ScrambleMethod::Idpf, uniqueIdentifier);
            } else if (adobeKey) {
                font.Key = *adobeKey;
            } else {
                font.Locked = true;
            }
        }
        if (!font.Locked) {
            try {
                const std::string plain = ReadBookFont(font);
                // Format is set before the facts are read, so it survives when ReadFontFacts
                // throws.
                font.Format = SniffFontFormat(plain);
                font.Family = ReadFontFacts(plain).Family;
            } catch (const Error&) {
                // Listed with what is known; reading it again reports the problem.
            }
        }
        fonts.push_back(std::move(font));
    }
    return fonts;
}

std::string ReadBookFont(const BookFont& font) {
    if (font.Locked)
        throw Error("The font \"" + font.Entry +
                    "\" is encrypted in a way this program cannot undo");
    std::string bytes = ReadWholeFile(font.Path);
    if (font.Method)
        ToggleScramble(bytes, *font.Method, font.Key);
    return bytes;
}

// Taken by value because the scrambling changes the bytes in place. font itself is not updated:
// its Size remains the one found at listing.
void WriteBookFont(const BookFont& font, std::string plain) {
    if (font.Locked)
        throw Error("The font \"" + font.Entry +
                    "\" is encrypted in a way this program cannot undo");
    if (font.Method)
        ToggleScramble(plain, *font.Method, font.Key);
    AtomicFile file(font.Path);
    file.Write(plain);
    file.Commit();
}

std::vector<FontCut> CutBookFonts(const std::vector<BookFont>& fonts,
                                  const std::set<std::string>& used,
                                  const std::set<char32_t>& chars) {
    std::vector<FontCut> cuts;
    for (const BookFont& font : fonts) {
        FontCut cut{font.Entry, font.Size, font.Size, ""};
        // An unused font gets no FontCut at all, so the result can be shorter than fonts and is
        // matched by Entry, not by index.
        if (!used.count(font.Path))
            continue;
        try {
            // What is thrown inside this block ends up as the Problem of this font, and the loop
            // goes on with the next.
            if (font.Format == FontFormat::Woff || font.Format == FontFormat::Woff2 ||
                font.Format == FontFormat::Collection)
                throw Error("WOFF fonts and font collections are kept as they are");
            const std::string plain = ReadBookFont(font);
            std::string smaller = CutFont(plain, 0, &chars, font.Entry);
            // Scrambling is a XOR and keeps the length, so comparing plain sizes also compares
            // stored ones. An equal size counts as no gain.
            if (smaller.size() >= plain.size())
                throw Error("cutting it would not make it smaller");
            // Taken before the move below, which leaves smaller without a dependable size.
            const std::uint64_t after = smaller.size();
            WriteBookFont(font, std::move(smaller));
            // Set only once the write has succeeded; after a failure After still equals Before.
            cut.After = after;
        } catch (const std::exception& e) {
            cut.Problem = e.what();
        }
        cuts.push_back(std::move(cut));
    }
    return cuts;
}

}  // namespace qv
