// Loads any bytes as a book's stylesheet and rewrites its font path. The input is one line (the
// new font path) followed by the stylesheet's bytes.
//
// Properties: a stylesheet without a font reference still has none after a write; one with a
// reference and without quotes reads the written path back whenever that path can stand in an
// unquoted reference as the program writes it (a byte other than a blank, no quote, parenthesis,
// brace or line end); and, in a stylesheet with a single "url(", writing the old path back gives
// the very bytes it had before, unless the new reference was already written somewhere in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "book/Stylesheet.h"
#include "platform/Errors.h"

namespace {

bool FitsReference(std::string_view path) {
    return path.find_first_not_of(" \t") != std::string_view::npos &&
           path.find_first_of("\"'(){}\r\n") == std::string_view::npos;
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
        return 0;
    }

    // A path read from quotes may hold what an unquoted reference cannot: the program writes
    // every path unquoted, as given, so such a path is not expected to read back. Quotes around
    // a nested "url(" (URL("url(a)"";")) can also make a rewrite change which reference is found
    // first; until that is settled, stylesheets with quotes are only loaded and rewritten.
    if (!FitsReference(oldPath) || input.find_first_of("\"'") != std::string_view::npos) {
        qv::Stylesheet(css).SetFontPath(newPath);
        return 0;
    }
    // Writing the path it has brings the line ends into the saved form.
    qv::Stylesheet(css).SetFontPath(oldPath);
    const std::string before = qv::fuzz::ReadBytes(css);
    QV_FUZZ_CHECK(qv::Stylesheet(css).GetFontPath() == oldPath);

    qv::Stylesheet(css).SetFontPath(newPath);
    if (!FitsReference(newPath))
        return 0;
    QV_FUZZ_CHECK(qv::Stylesheet(css).GetFontPath() == newPath);

    // Only the reference read is rewritten, so the way back is exact when the stylesheet holds
    // a single "url(" (with more, a rewrite may change which reference is found first).
    qv::Stylesheet(css).SetFontPath(oldPath);
    if (CountUrls(before) == 1 && before.find("url(" + newPath + ");") == std::string::npos)
        QV_FUZZ_CHECK(qv::fuzz::ReadBytes(css) == before);
    return 0;
}
