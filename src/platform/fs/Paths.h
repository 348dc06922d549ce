// Splitting paths and asking what a path names.
#pragma once

#include <string>

namespace qv {

// The folder part of path, up to and including its last "/"; "" when it holds none.
std::string FolderOf(const std::string& path);

// The part of path after its last "/"; the whole path when it holds none.
std::string NameOf(const std::string& path);

// path without its trailing "/"s, naming the same file, but a link to a folder as the link
// itself: "a/b//" gives "a/b"; "/" (and "//") stays "/", the root; "" stays "".
std::string WithoutTrailingSlash(std::string path);

// path ending with a "/", ready for a name to be put after it: "a" gives "a/"; "a/" and "a//"
// stay as they are; "" stays "" (a "/" would make it the root).
std::string WithTrailingSlash(std::string path);

// path as std::filesystem::path(path).lexically_normal() writes it ("a//b/./c/../" gives "a/b/"),
// without its cost for a path that is normal already, as nearly every path of a book is: such a
// path is given back as it came, without a copy when it is moved in.
std::string LexicallyNormal(std::string path);

// True when path names a folder, or a link to one.
bool IsFolder(const std::string& path);

}  // namespace qv
