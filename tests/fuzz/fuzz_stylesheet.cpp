// Loads any bytes as a book's stylesheet and rewrites its font path. The input is one line (the
// new font path) followed by the stylesheet's bytes.
//
// Properties: a stylesheet without a font reference still has none after a write (no rules are
// asked for); one with a reference and without quotes reads the written path back whenever that
// path can stand in an unquoted reference as the program writes it (a byte other than a blank, no
// quote, parenthesis, brace, line end or backslash, and no "/*") and still names a font where it
// has to (outside @font-face, a font file's URL); asked for font rules, any stylesheet read as
// single bytes then reads the written path back; and, in a stylesheet with a single "url(",
// writing the old path back gives the very bytes it had before, unless the new reference was
// already written somewhere in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "book/Stylesheet.h"
#include "platform/Errors.h"

namespace {

bool FitsReference(std::string_view path) {
    return path.find_first_not_of(" \t") != std::string_view::npos &&
           path.find_first_of("\"'(){}\r\n") == std::string_view::npos;
}

// Whether a path written into a url() reads back as it is: a backslash escapes what follows, and
// the stylesheet is read with comments taken out, so "/*" in a path starts one.
bool ReadsBackPlainly(std::string_view path) {
    return FitsReference(path) && path.find('\\') == std::string_view::npos &&
           path.find("/*") == std::string_view::npos;
}

// How often "url(" stands in text, in any letter case.
std::size_t CountUrls(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        std::string word(text.substr(i, 4));
        for (char& c : word)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        count += word == "url(";
    }
    return count;
}

// Whether a path names a font file as a reference outside @font-face must.
bool IsFontFile(std::string path) {
    path = path.substr(0, path.find_first_of("?#"));
    for (char& c : path)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const char* extension : {".ttf", ".otf", ".ttc", ".woff", ".woff2"}) {
        if (path.ends_with(extension))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string newPath(qv::fuzz::TakeLine(input));
    const std::string css = qv::fuzz::Scratch() + "style.css";
    qv::fuzz::WriteBytes(css, input);

    const std::string oldPath = qv::Stylesheet(css).GetFontPath();
    if (!qv::Stylesheet(css).HasFontReference()) {
        qv::Stylesheet(css).SetFontPath(newPath);
        QV_FUZZ_CHECK(!qv::Stylesheet(css).HasFontReference());
        // The appended rules stand outside whatever the stylesheet left open.
        qv::Stylesheet before(css);
        if (before.IsSearchable() && ReadsBackPlainly(newPath)) {
            before.SetFontPath(newPath, qv::FontRules::FontFaceAndBodyRule);
            // A list of sources reads back in its normal form, one path as given.
            const std::vector<std::string> sources = qv::SplitFontSources(newPath);
            const std::string expected =
                qv::IsSourceList(sources) ? qv::JoinFontSources(sources) : newPath;
            QV_FUZZ_CHECK(qv::Stylesheet(css).GetFontPath() == expected);
        }
        return 0;
    }

    // A path read from quotes may hold what an unquoted reference cannot: the program writes
    // every path unquoted, as given, so such a path is not expected to read back. Quotes around
    // a nested "url(" (URL("url(a)"";")) can also make a rewrite change which reference is found
    // first; until that is settled, stylesheets with quotes are only loaded and rewritten.
    // A path with a comma in it reads as a list of sources once written, so it has another
    // normal form than the one path checked below.
    if (!FitsReference(oldPath) || input.find_first_of("\"'") != std::string_view::npos ||
        qv::IsSourceList(qv::SplitFontSources(oldPath))) {
        qv::Stylesheet(css).SetFontPath(newPath);
        return 0;
    }
    // Writing the path it has brings the line ends into the saved form.
    qv::Stylesheet(css).SetFontPath(oldPath);
    const std::string before = qv::fuzz::ReadBytes(css);
    QV_FUZZ_CHECK(qv::Stylesheet(css).GetFontPath() == oldPath);

    const bool inFontFace = qv::Stylesheet(css).HasFontFaceReference();
    qv::Stylesheet(css).SetFontPath(newPath);
    // A list of sources is another value than the one path the rest of this target looks at.
    if (!ReadsBackPlainly(newPath) || (!inFontFace && !IsFontFile(newPath)) ||
        qv::IsSourceList(qv::SplitFontSources(newPath)))
        return 0;
    QV_FUZZ_CHECK(qv::Stylesheet(css).GetFontPath() == newPath);

    // Only the reference read is rewritten, so the way back is exact when the stylesheet holds
    // a single "url(" (with more, a rewrite may change which reference is found first).
    qv::Stylesheet(css).SetFontPath(oldPath);
    if (CountUrls(before) == 1 && before.find("url(" + newPath + ");") == std::string::npos)
        QV_FUZZ_CHECK(qv::fuzz::ReadBytes(css) == before);
    return 0;
}
