// Telling files apart by the extension of their name (ASCII letter case ignored).
#pragma once

#include <string>

namespace qv {

// True for ".jpg" and ".jpeg".
bool IsJpegFile(const std::string& Name);
// True for ".epub".
bool IsEpubFile(const std::string& Name);
// True for ".css".
bool IsCssFile(const std::string& Name);

}  // namespace qv
