/*
 * Turns entry names from an archive into relative paths below a destination folder, or refuses
 * them, and makes names fit to show in messages. EntryRefusalReason is meant for names that
 * EntryTargetPath has refused: it tests for a NUL and takes every other name to have failed on
 * "..".
 */
#include "platform/zip/EntryPath.h"

#include <algorithm>

namespace qv::zip {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// For example, "C:\a\.\b\" becomes "C:/a/./b/", loses its drive to give "/a/./b/", and ends as
// "a/b/". A name without any separator keeps its colon, so "C:x" stays "C:x".
std::optional<std::string> EntryTargetPath(const std::string& name) {
    if (name.find('\0') != std::string::npos)
        return std::nullopt;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool hasFolderPart = path.find('/') != std::string::npos;
    if (hasFolderPart && path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':')
        path.erase(0, 2);
    const bool isFolder = !path.empty() && path.back() == '/';

    std::string out;
    std::size_t start = 0;
    // The bound includes path.size() so that an empty last component is visited too; it is
    // skipped, and isFolder restores the trailing slash.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    if (isFolder && !out.empty())
        out += '/';
    return out;
}

std::string EntryRefusalReason(const std::string& name) {
    if (name.find('\0') != std::string::npos)
        return "its name holds a NUL";
    return "its path climbs out of the book with \"..\"";
}

std::string PrintableEntryName(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            // Byte 0x1B gives "\x1b".
            out += kHex[c & 15];
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00";  // U+0080..U+009F: C1 controls, in UTF-8 as C2 80..C2 9F
            out += kHex[next >> 4];
            out += kHex[next & 15];
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace qv::zip
