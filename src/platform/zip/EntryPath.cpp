#include "platform/zip/EntryPath.h"

#include <string_view>

namespace qv::zip {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first "/" or "\\" at or after from (find_first_of looks each byte up in the set).
std::size_t NextSeparator(std::string_view path, std::size_t from) {
    for (; from < path.size(); ++from) {
        if (path[from] == '/' || path[from] == '\\')
            return from;
    }
    return std::string_view::npos;
}

// Whether the name is its own target, as nearly every entry of a book is: parts separated by
// "/", none empty (but behind a folder's last "/"), "." or "..", no backslash, no NUL and no
// drive letter.
bool IsItsOwnTarget(std::string_view name) {
    if (name.empty() || (name.size() >= 2 && name[1] == ':'))
        return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/') {
            if (name[i] == '\\' || name[i] == '\0')
                return false;
            continue;
        }
        const std::string_view part = name.substr(start, i - start);
        if ((part.empty() && (start == 0 || i < name.size())) || part == "." || part == "..")
            return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> EntryTargetPath(const std::string& name) {
    if (IsItsOwnTarget(name))
        return name;
    if (name.find('\0') != std::string::npos)
        return std::nullopt;
    // Backslashes separate folders as slashes do. Every entry of a book goes through here: the
    // parts are looked at in place and only the result is written.
    std::string_view path = name;
    const bool hasFolderPart = NextSeparator(path, 0) != std::string_view::npos;
    if (hasFolderPart && path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':')
        path.remove_prefix(2);
    const bool isFolder = !path.empty() && (path.back() == '/' || path.back() == '\\');

    std::string out;
    out.reserve(path.size());
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = NextSeparator(path, start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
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
