// Telling files apart by the extension of their name (ASCII letter case ignored).
#pragma once

#include <string>

namespace qv {

// The extension of a name or path: from its last "." to the end, dot included, when no "/"
// follows that dot; otherwise "".
std::string FileExt(const std::string& Name);

// True for ".jpg" and ".jpeg".
bool IsJpegFile(const std::string& Name);
// True for the pictures a cover may be made of: ".jpg", ".jpeg", ".png", ".gif" and ".webp".
bool IsCoverPictureFile(const std::string& Name);
// True for ".epub".
bool IsEpubFile(const std::string& Name);
// True for ".css".
bool IsCssFile(const std::string& Name);
// True for the fonts a book can carry: ".ttf", ".otf", ".ttc", ".woff" and ".woff2".
bool IsFontFile(const std::string& Name);

}  // namespace qv
