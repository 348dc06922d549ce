// Reading a package document or a stylesheet leaves the file as it was, and a setter changes
// what it names and nothing else: each document below holds duplicates, is stored with other line
// ends or another encoding, is read through every getter and then takes exactly one setter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "book/PackageDocument.h"
#include "book/Stylesheet.h"
#include "platform/fs/FileIo.h"
#include "support/TempDir.h"
#include "support/TextBytes.h"

using qv::PackageDocument;
using qv::ReadWholeFile;
using qv::Stylesheet;
using qv::test::CrLf;
using qv::test::Edited;
using qv::test::ReplaceOnce;
using qv::test::TempDir;
using qv::test::Utf16;

namespace {

// How a document's text (written with LF line ends) is stored on disk.
enum class Ends { Lf, CrLf, Cr, Mixed };
enum class Storage { Utf8, Utf8Bom, Utf16LE, Utf16BE };

struct Layout {
    const char* what;
    Ends ends;
    bool finalLineEnd;
    Storage storage;
};

const Layout kLayouts[] = {
    {"LF", Ends::Lf, true, Storage::Utf8},
    {"CR LF", Ends::CrLf, true, Storage::Utf8},
    {"CR alone", Ends::Cr, true, Storage::Utf8},
    {"CR LF, LF and CR in turn", Ends::Mixed, true, Storage::Utf8},
    {"LF without a final line end", Ends::Lf, false, Storage::Utf8},
    {"CR LF without a final line end", Ends::CrLf, false, Storage::Utf8},
    {"UTF-8 byte-order mark, CR LF", Ends::CrLf, true, Storage::Utf8Bom},
    {"UTF-16 LE, CR LF", Ends::CrLf, true, Storage::Utf16LE},
    {"UTF-16 BE, CR alone, no final line end", Ends::Cr, false, Storage::Utf16BE},
};

std::string WithoutFinalLineEnd(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string WithEnds(const std::string& text, Ends ends) {
    const char* const mixed[] = {"\r\n", "\n", "\r"};
    std::string out;
    std::size_t line = 0;
    for (char c : text) {
        if (c != '\n') {
            out += c;
            continue;
        }
        switch (ends) {
            case Ends::Lf:
                out += "\n";
                break;
            case Ends::CrLf:
                out += "\r\n";
                break;
            case Ends::Cr:
                out += "\r";
                break;
            case Ends::Mixed:
                out += mixed[line % 3];
                break;
        }
        ++line;
    }
    return out;
}

std::string Stored(const std::string& text, Storage storage) {
    switch (storage) {
        case Storage::Utf8:
            return text;
        case Storage::Utf8Bom:
            return "\xEF\xBB\xBF" + text;
        case Storage::Utf16LE:
            return Utf16(text, false);
        case Storage::Utf16BE:
            return Utf16(text, true);
    }
    return text;
}

// The bytes on disk of text (LF line ends) in that layout.
std::string OnDisk(const std::string& text, const Layout& layout) {
    const std::string lines = layout.finalLineEnd ? text : WithoutFinalLineEnd(text);
    return Stored(WithEnds(lines, layout.ends), layout.storage);
}

// What of a file shows a write: its bytes, its inode (a save puts a new file in its place), its
// modification time (set far back first, so that any write moves it) and the names in its
// folder (a save's temporary file).
struct FileState {
    std::string bytes;
    ino_t inode = 0;
    long long mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    std::vector<std::string> folder;
    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
    *os << testing::PrintToString(s.bytes) << ", inode " << s.inode << ", modified at "
        << s.mtimeSeconds << "." << s.mtimeNanoseconds << ", beside it:";
    for (const std::string& name : s.folder)
        *os << " " << name;
}

FileState StateOf(const TempDir& dir, const std::string& relative) {
    struct stat st {};
    if (::stat(dir.Path(relative).c_str(), &st) != 0)
        return {};
    const std::string folder = relative.substr(0, relative.find_last_of('/') + 1);
    return {ReadWholeFile(dir.Path(relative)), st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
            dir.List(folder)};
}

// Writes the file and dates it back to 2001.
std::string WriteAged(const TempDir& dir, const std::string& relative, const std::string& bytes) {
    const std::string path = dir.Write(relative, bytes);
    const struct timeval times[2] = {{978307200, 0}, {978307200, 0}};
    if (::utimes(path.c_str(), times) != 0)
        ADD_FAILURE() << "cannot date " << path;
    return path;
}

// ---- Package document ----

// Two titles, two authors, two cover markers and two coverImage items.
const std::string kOpf =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">\n"
    "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
    "    <dc:title>First Title</dc:title>\n"
    "    <dc:title>Second Title</dc:title>\n"
    "    <dc:creator opf:role=\"aut\">First Author</dc:creator>\n"
    "    <dc:creator>Second Author</dc:creator>\n"
    "    <meta name=\"cover\" content=\"first\"/>\n"
    "    <meta name=\"cover\" content=\"second\"/>\n"
    "  </metadata>\n"
    "  <manifest>\n"
    "    <item id=\"coverImage\" href=\"first.jpg\" media-type=\"image/jpeg\"/>\n"
    "    <item id=\"text\" href=\"text.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
    "    <item id=\"coverImage\" href=\"second.jpg\" media-type=\"image/jpeg\"/>\n"
    "  </manifest>\n"
    "</package>\n";

struct OpfSetter {
    const char* what;
    std::function<void(PackageDocument&)> set;
    std::vector<std::pair<std::string, std::string>> edits;  // turn kOpf into the saved text
};

const std::vector<OpfSetter>& OpfSetters() {
    static const std::vector<OpfSetter> setters = {
        {"SetTitle",
         [](PackageDocument& o) { o.SetTitle("New Title"); },
         {{"<dc:title>First Title</dc:title>", "<dc:title>New Title</dc:title>"},
          {"    <dc:title>Second Title</dc:title>\n", ""}}},
        {"SetCreator",
         [](PackageDocument& o) { o.SetCreator("New Author"); },
         {{"<dc:creator opf:role=\"aut\">First Author</dc:creator>",
           "<dc:creator opf:role=\"aut\" opf:file-as=\"Author, New\">New Author</dc:creator>"},
          {"    <dc:creator>Second Author</dc:creator>\n", ""}}},
        {"SetCover",
         [](PackageDocument& o) { o.SetCover(); },
         {{"<meta name=\"cover\" content=\"first\"/>",
           "<meta name=\"cover\" content=\"coverImage\"/>"},
          {"    <meta name=\"cover\" content=\"second\"/>\n", ""},
          {"<item id=\"coverImage\" href=\"first.jpg\" media-type=\"image/jpeg\"/>",
           "<item id=\"coverImage\" href=\"images/cover.jpg\" media-type=\"image/jpeg\"/>"},
          {"    <item id=\"coverImage\" href=\"second.jpg\" media-type=\"image/jpeg\"/>\n", ""}}},
    };
    return setters;
}

// The bytes a save writes of text (LF line ends): the line ends of the first line (CR alone
// becomes CR LF), UTF-16 kept with its mark, a UTF-8 byte-order mark kept.
std::string SavedOpf(const std::string& text, const Layout& layout) {
    const std::string body = layout.finalLineEnd ? text : WithoutFinalLineEnd(text);
    const std::string lines = layout.ends == Ends::Lf ? body : CrLf(body);
    switch (layout.storage) {
        case Storage::Utf16LE:
            return Utf16(lines, false);
        case Storage::Utf16BE:
            return Utf16(lines, true);
        case Storage::Utf8Bom:
            return "\xEF\xBB\xBF" + lines;
        case Storage::Utf8:
            break;
    }
    return lines;
}

// ---- Stylesheet ----

// The same reference in two @font-face rules, and a picture referenced twice.
const std::string kCss =
    "@font-face {\n"
    "  font-family: \"A\";\n"
    "  src: url(fonts/a.ttf) format(\"truetype\");\n"
    "}\n"
    "@font-face {\n"
    "  font-family: \"B\";\n"
    "  src: url(fonts/a.ttf) format(\"truetype\");\n"
    "}\n"
    "body { background: url(bg.png); }\n"
    "p { background: url(bg.png); }\n";

// The bytes a save writes of text (LF line ends): every line followed by CR LF, in 16-bit units
// in UTF-16, a UTF-8 byte-order mark kept.
std::string SavedCss(const std::string& text, const Layout& layout) {
    return Stored(CrLf(text), layout.storage);
}

}  // namespace

TEST(ReadsOnlyRead, PackageDocumentGettersWriteNothingAndOneSetterChangesOnlyItsPart) {
    for (const Layout& layout : kLayouts) {
        for (const OpfSetter& setter : OpfSetters()) {
            SCOPED_TRACE(std::string(layout.what) + ", " + setter.what);
            TempDir dir;
            const std::string path = WriteAged(dir, "OPS/content.opf", OnDisk(kOpf, layout));
            const FileState before = StateOf(dir, "OPS/content.opf");
            PackageDocument opf(path);
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(opf.GetTitle(), "First Title");
                // A creator without a role is an author too.
                EXPECT_EQ(opf.GetCreator(), "First Author & Second Author");
                EXPECT_EQ(opf.GetCoverPath(), dir.Path("OPS/first.jpg"));
            }
            EXPECT_EQ(StateOf(dir, "OPS/content.opf"), before);

            setter.set(opf);
            EXPECT_EQ(ReadWholeFile(path), SavedOpf(Edited(kOpf, setter.edits), layout));
            EXPECT_EQ(dir.List("OPS"), std::vector<std::string>{"content.opf"});
        }
    }
}

TEST(ReadsOnlyRead, StylesheetGettersWriteNothingAndTheSetterChangesOnlyTheReference) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.what);
        TempDir dir;
        const std::string path = WriteAged(dir, "OPS/style.css", OnDisk(kCss, layout));
        const FileState before = StateOf(dir, "OPS/style.css");
        // The letters of a UTF-16 stylesheet are not searched: it has no reference to rewrite.
        const bool wide = layout.storage == Storage::Utf16LE || layout.storage == Storage::Utf16BE;
        Stylesheet css(path);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(css.GetFontPath(), wide ? "" : "fonts/a.ttf");
            EXPECT_EQ(css.HasFontReference(), !wide);
            EXPECT_EQ(css.HasFontFaceReference(), !wide);
        }
        EXPECT_EQ(StateOf(dir, "OPS/style.css"), before);

        css.SetFontPath("res:///media/fonts/FZLTXIHK.ttf");
        const std::string saved =
            wide ? kCss
                 : ReplaceOnce(kCss, "\"A\";\n  src: url(fonts/a.ttf) format(\"truetype\");",
                               "\"A\";\n  src: url(res:///media/fonts/FZLTXIHK.ttf);");
        EXPECT_EQ(ReadWholeFile(path), SavedCss(saved, layout));
        EXPECT_EQ(dir.List("OPS"), std::vector<std::string>{"style.css"});
    }
}
