/*
 * Each test lowers the ASCII letters of a name's extension and compares the result, dot included,
 * with a fixed list, so only the name decides and the file is not opened.
 */
#include "platform/fs/FileTypes.h"

#include "platform/text/AsciiCase.h"

namespace qv {

namespace {

// The extension of Name in lower case (ASCII letters only).
std::string LowerExt(const std::string& Name) {
    return AsciiLower(FileExt(Name));
}

}  // namespace

std::string FileExt(const std::string& Name) {
    // Searching for both characters at once finds whichever comes last: "a.b/c" stops at the slash
    // and gives "", while "x/.css" gives ".css" and "a." gives ".".
    const auto dot = Name.find_last_of("./");
    if (dot == std::string::npos || Name[dot] != '.')
        return std::string();
    return Name.substr(dot);
}

bool IsJpegFile(const std::string& Name) {
    const std::string ext = LowerExt(Name);
    return ext == ".jpg" || ext == ".jpeg";
}

bool IsCoverPictureFile(const std::string& Name) {
    const std::string ext = LowerExt(Name);
    return IsJpegFile(Name) || ext == ".png" || ext == ".gif" || ext == ".webp";
}

bool IsEpubFile(const std::string& Name) {
    return LowerExt(Name) == ".epub";
}

bool IsCssFile(const std::string& Name) {
    return LowerExt(Name) == ".css";
}

bool IsFontFile(const std::string& Name) {
    const std::string ext = LowerExt(Name);
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".woff" || ext == ".woff2";
}

}  // namespace qv
