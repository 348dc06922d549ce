/*
 * Splits, trims and normalizes paths as plain strings, by their slashes alone; only IsFolder asks
 * the file system. The functions share no state, and FolderOf(path) + NameOf(path) gives path back
 * unchanged.
 */
#include "platform/fs/Paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace qv {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string LexicallyNormal(std::string path) {
    // Normal already: not empty, no "//", and no part that is "." or "..".
    bool normal = !path.empty();
    for (std::size_t start = 0; normal && start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string_view part = std::string_view(path).substr(start, slash - start);
        // An empty part passes only at the front (the root "/") or at the end (after a trailing
        // "/"). In "a//b" the part at 2 is empty with slash 2, not 4, so the path goes to
        // std::filesystem.
        normal =
            part != "." && part != ".." && (!part.empty() || start == 0 || slash == path.size());
        start = slash + 1;
    }
    // Returned by name, the parameter is moved out; a conditional expression would copy it.
    if (normal)
        return path;
    return std::filesystem::path(path).lexically_normal().string();
}

std::string WithTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts; a missing path or a broken link gives
    // false.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace qv
