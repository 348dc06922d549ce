#include "platform/zip/EntryPath.h"

#include <algorithm>

namespace qv::zip {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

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

}  // namespace qv::zip
