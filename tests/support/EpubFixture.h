// Small EPUB books made by tests: files written into a folder, then zipped by Info-ZIP with
// "mimetype" first and stored, as EPUB readers expect.
#pragma once

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "support/TempDir.h"

namespace qv::test {

// Single-quotes a string for the shell.
inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a shell command; throws when it fails.
inline void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

// Writes `files` (relative path -> bytes) into a fresh folder under dir and zips them into
// dir.Path(name). Returns the archive's full path.
inline std::string MakeEpub(const TempDir& dir, const std::string& name,
                            const std::map<std::string, std::string>& files) {
    const std::string src = "src-" + name + "/";
    for (const auto& [path, bytes] : files)
        dir.Write(src + path, bytes);
    const std::string archive = dir.Path(name);
    std::string cmd = "cd " + ShellQuote(dir.Path(src)) + " && rm -f " + ShellQuote(archive);
    if (files.count("mimetype"))
        cmd += " && zip -qX0 " + ShellQuote(archive) + " mimetype";
    cmd += " && zip -qXr " + ShellQuote(archive) + " . -x mimetype";
    Run(cmd);
    return archive;
}

inline const char* kContainerXml =
    "<?xml version=\"1.0\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles><rootfile full-path=\"OPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
    "</container>\n";

// A package document with a title, an author and optionally a cover marker and item.
inline std::string SimpleOpf(const std::string& title, const std::string& author,
                             const std::string& coverHref = "") {
    std::string opf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
        "unique-identifier=\"id\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "<dc:title>" +
        title + "</dc:title>\n<dc:creator>" + author +
        "</dc:creator>\n<dc:identifier id=\"id\">x</dc:identifier>\n";
    if (!coverHref.empty())
        opf += "<meta name=\"cover\" content=\"coverImage\"/>\n";
    opf += "</metadata>\n<manifest>\n";
    if (!coverHref.empty())
        opf += "<item id=\"coverImage\" href=\"" + coverHref + "\" media-type=\"image/jpeg\"/>\n";
    opf +=
        "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n</manifest>\n</package>\n";
    return opf;
}

inline const char* kSimpleCss = "@font-face { src:url(res:///media/fonts/A.ttf); }\n";

// A book with OPS/content.opf, OPS/style.css and, when coverHref is given, a cover file there.
inline std::string MakeSimpleBook(const TempDir& dir, const std::string& name,
                                  const std::string& title = "A Title",
                                  const std::string& author = "An Author",
                                  const std::string& coverHref = "") {
    std::map<std::string, std::string> files{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", kContainerXml},
        {"OPS/content.opf", SimpleOpf(title, author, coverHref)},
        {"OPS/style.css", kSimpleCss},
    };
    if (!coverHref.empty())
        files["OPS/" + coverHref] = "\xFF\xD8\xFF\xE0 not really a jpeg";
    return MakeEpub(dir, name, files);
}

}  // namespace qv::test
