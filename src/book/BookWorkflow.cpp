#include "book/BookWorkflow.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "book/CoverPage.h"
#include "book/EpubArchive.h"
#include "book/PackageDocument.h"
#include "book/Stylesheet.h"
#include "platform/Errors.h"
#include "platform/Threads.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FolderLock.h"
#include "platform/fs/FolderWalk.h"
#include "platform/fs/Folders.h"
#include "platform/fs/Paths.h"
#include "platform/fs/UniqueFd.h"
#include "platform/image/ImageSize.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/PercentEncoding.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

namespace qv {

namespace {

// A name that may stand as one entry of a folder: not empty, not "." or "..", no separator.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Whether relative names a place inside the folder it is relative to: not absolute, no ".."
// step, no NUL.
bool StaysInside(const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        if (relative.compare(start, slash - start, "..") == 0)
            return false;
        start = slash + 1;
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The package document that META-INF/container.xml names first, when that file exists inside
// workDir; "" when the container file is missing or unreadable or names none that exists.
std::string RootfileOf(const std::string& workDir) {
    std::unique_ptr<XmlDocument> container;
    try {
        container = XmlDocument::LoadFile(workDir + "META-INF/container.xml");
    } catch (const Error&) {
        return {};
    }
    const auto rootfiles = container->Root()->FindDescendants("rootfile");
    if (rootfiles.empty())
        return {};
    const std::string relative = rootfiles.front()->AttributeValue("full-path");
    if (!StaysInside(relative) || !IsRegularFile(workDir + relative))
        return {};
    return workDir + relative;
}

// The package document every reading system opens: the first rootfile of the container file,
// else the first ".opf" found.
std::string FindPackageDocument(const std::string& workDir, const std::string& archivePath) {
    std::string opf = RootfileOf(workDir);
    if (!opf.empty())
        return opf;
    const auto found = SearchFiles(workDir, ".opf");
    if (found.empty())
        throw Error("The book \"" + archivePath +
                    "\" has no package document (.opf file), so it cannot be opened");
    return found.front();
}

// The folder as the paths made from it are written once normalized ("a//b/./" gives "a/b/").
std::string NormalFolder(const std::string& folder) {
    return std::filesystem::path(folder).lexically_normal();
}

// Adds path and, behind it, the stylesheets it imports (and theirs) to sheets, each once.
void AddWithImports(const std::string& workDir, const std::string& path,
                    std::vector<std::string>& sheets) {
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        const std::string next = pending.back();
        pending.pop_back();
        if (std::find(sheets.begin(), sheets.end(), next) != sheets.end())
            continue;
        sheets.push_back(next);
        std::vector<std::string> imports;
        try {
            imports = Stylesheet(next).GetImports();
        } catch (const Error&) {
            continue;  // unreadable: it imports nothing that can be read
        }
        for (auto it = imports.rbegin(); it != imports.rend(); ++it) {
            if (auto imported = FileInBook(workDir, FolderOf(next), *it))
                pending.push_back(*imported);
        }
    }
}

// Below this many pages, reading a book's pages on more threads than one costs more than it saves.
constexpr std::size_t kPagesWorthAThread = 32;
// How many pages are read one at a time, each followed by a look at whether the stylesheet is
// chosen already, before the rest are read together.
constexpr std::size_t kPagesReadAlone = 4;

// The rel and href of each link in a page's text, references resolved, in page order; none when
// the text is not XML. Only the links are wanted: the page is checked as a whole document, but no
// tree is built.
using PageLinks = std::vector<std::pair<std::string, std::string>>;

PageLinks ScanPageLinks(std::string_view text, const std::string& page) {
    PageLinks links;
    try {
        bool root = true;
        ScanStartTags(
            text, page,
            [&](std::string_view name, const std::vector<XmlScannedAttribute>& attributes) {
                // Links are looked for below the root element, as in a tree.
                if (std::exchange(root, false) || !EqualsIgnoreAsciiCase(name, "link"))
                    return;
                const auto value = [&](std::string_view wanted) {
                    for (const XmlScannedAttribute& a : attributes) {
                        if (EqualsIgnoreAsciiCase(a.name, wanted))
                            return xml::ResolveReferences(a.rawValue);
                    }
                    return std::string();
                };
                links.emplace_back(value("rel"), value("href"));
            });
    } catch (const Error&) {
        return {};
    }
    return links;
}

// The files that links lead to, by the folder of the linking page and the href: the pages of a
// book mostly link the same few stylesheets, each looked for on disk once.
using LinkTargets = std::map<std::pair<std::string, std::string>, std::optional<std::string>>;

// The stylesheets that links of a page lead to (<link rel="stylesheet">, alternate ones left
// out), in page order. known, when given, keeps the files found for links from one page to the
// next.
std::vector<std::string> LinkedStylesheets(const std::string& workDir, const std::string& page,
                                           const PageLinks& links, LinkTargets* known = nullptr) {
    std::vector<std::string> sheets;
    const std::string folder = FolderOf(page);
    for (const auto& [relValue, href] : links) {
        const std::string rel = AsciiLower(relValue);
        if (!xml::HasToken(rel, "stylesheet") || xml::HasToken(rel, "alternate"))
            continue;
        std::optional<std::string> path;
        if (!known) {
            path = FileInBook(workDir, folder, href);
        } else {
            auto [at, added] = known->try_emplace({folder, href});
            if (added)
                at->second = FileInBook(workDir, folder, href);
            path = at->second;
        }
        if (path)
            sheets.push_back(std::move(*path));
    }
    return sheets;
}

// The links of the page file at page; none when it cannot be read or is not XML.
PageLinks PageFileLinks(const std::string& page) {
    std::string text;
    try {
        text = ReadWholeFile(page);
    } catch (const Error&) {
        return {};
    }
    return ScanPageLinks(text, page);
}

// Tells whether a file may stand at a path by its folder's listing, each folder listed once: a
// book's pages mostly share one or two folders, and most of them stay in the archive.
class FolderListings {
  public:
    // False when the folder's listing lacks the name; true when it has it or cannot be read.
    bool MayHold(const std::string& path) {
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        auto [at, added] = listed_.try_emplace(folder);
        if (added) {
            if (auto names = ListFolderNames(folder))
                at->second.emplace(std::make_move_iterator(names->begin()),
                                   std::make_move_iterator(names->end()));
        }
        return !at->second || at->second->contains(path.substr(slash + 1));
    }

  private:
    std::unordered_map<std::string, std::optional<std::unordered_set<std::string>>> listed_;
};

// Every stylesheet a page uses: those it links and those they import.
std::vector<std::string> PageStylesheets(const std::string& workDir, const std::string& page) {
    std::vector<std::string> sheets;
    for (const std::string& linked : LinkedStylesheets(workDir, page, PageFileLinks(page)))
        AddWithImports(workDir, linked, sheets);
    return sheets;
}

// The stylesheet a font rule goes into or is read from: the first of the used ones holding a
// font reference; else the first that rules can be added to; "" when there is none. A
// stylesheet that cannot be read is passed over.
struct FontStylesheet {
    std::string Path;
    bool HasReference = false;
};

FontStylesheet ChooseFontStylesheet(const std::vector<std::string>& used) {
    std::string extendable;
    for (const std::string& path : used) {
        try {
            const Stylesheet css(path);
            if (css.HasFontReference())
                return {path, true};
            if (extendable.empty() && css.IsSearchable())
                extendable = path;
        } catch (const Error&) {
        }
    }
    return {extendable, false};
}

// Whether a file in the folder workDir, but those in used, holds a font reference. Links are
// not followed: what they name inside the folder is listed there itself.
bool FontReferenceOutside(const std::string& workDir, const std::vector<std::string>& used) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it(workDir, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind))
            continue;
        const std::string path = it->path().lexically_normal().string();
        if (std::find(used.begin(), used.end(), path) != used.end())
            continue;
        try {
            if (Stylesheet::MayHoldFontReference(ReadWholeFile(path)) &&
                Stylesheet(path).HasFontReference())
                return true;
        } catch (const Error&) {
            // A file that cannot be read is passed over, as ChooseFontStylesheet passes it.
        }
    }
    // A folder that cannot be walked whole may hide one.
    return static_cast<bool>(error);
}

// Whether the stylesheet that ChooseFontStylesheet takes from used stays the same whatever
// stylesheets later pages add behind them: one of them holds a font reference, or one can be
// extended and no other file of the book could hold a reference. noReferenceElsewhere keeps
// that last answer for the next call: it cannot change while the pages are read.
bool ChoiceIsSettled(const std::string& workDir, const std::vector<std::string>& used,
                     std::optional<bool>& noReferenceElsewhere) {
    const FontStylesheet chosen = ChooseFontStylesheet(used);
    if (chosen.HasReference)
        return true;
    if (chosen.Path.empty())
        return false;
    if (!noReferenceElsewhere)
        noReferenceElsewhere = !FontReferenceOutside(workDir, used);
    return *noReferenceElsewhere;
}

// A new stylesheet's path beside the package document, naming no file there yet.
std::string NewStylesheetPath(const std::string& opfPath) {
    const std::string folder = FolderOf(opfPath);
    std::string path = folder + "font.css";
    for (int n = 1; std::filesystem::exists(path); ++n)
        path = folder + "font-" + std::to_string(n) + ".css";
    return path;
}

// A page's text with a link to the stylesheet at cssPath as the last line of its head, the rest
// of the page as it was; nothing when the page is not XML or has no head.
std::optional<std::string> PageWithLink(const std::string& page, const std::string& cssPath) {
    const std::string bytes = ReadWholeFile(page);
    std::unique_ptr<XmlDocument> doc;
    try {
        doc = XmlDocument::Parse(bytes, page);
    } catch (const Error&) {
        return std::nullopt;
    }
    XmlElement* head = nullptr;
    for (XmlElement* e : doc->Root()->FindDescendants("head")) {
        head = e;
        break;
    }
    if (!head)
        return std::nullopt;
    std::string href =
        PercentEncoded(std::filesystem::path(cssPath).lexically_relative(FolderOf(page)).string());
    std::string escaped;
    for (char c : href)
        escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    // In UTF-8, the line goes in as text right before the head's end tag, so that every other
    // byte of the page stays; otherwise the document adds the element.
    const std::string endTag = "</" + head->Name();
    std::size_t at = std::string::npos;
    if (doc->Encoding() == XmlEncoding::Utf8) {
        for (std::size_t pos = bytes.find(endTag); pos != std::string::npos;
             pos = bytes.find(endTag, pos + 1)) {
            const std::size_t after = pos + endTag.size();
            if (after < bytes.size() &&
                (bytes[after] == '>' ||
                 std::string_view(" \t\r\n").find(bytes[after]) != std::string_view::npos)) {
                at = pos;
                break;
            }
        }
    }
    if (at == std::string::npos) {
        XmlElement* link = head->AppendElement("link");
        link->AddAttribute("rel", "stylesheet");
        link->AddAttribute("type", "text/css");
        link->AddAttribute("href", href);
        return doc->Serialize(XmlSaveForm::AsRead);
    }
    const std::string tag = "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + escaped + "\"/>";
    const std::size_t lineStart =
        bytes.find_last_of('\n', at) == std::string::npos ? 0 : bytes.find_last_of('\n', at) + 1;
    const std::string indent = bytes.substr(lineStart, at - lineStart);
    if (indent.find_first_not_of(" \t") == std::string::npos) {
        // The end tag stands on a line of its own: the link gets a line before it.
        const std::string lineEnd = bytes.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        return bytes.substr(0, lineStart) + indent + "  " + tag + lineEnd + bytes.substr(lineStart);
    }
    return bytes.substr(0, at) + tag + bytes.substr(at);
}

// Makes the stylesheet at target (below workDir) a text/css item of the manifest and links it
// from every spine document that does not use it yet.
void UseOnEveryPage(const BookFiles& files, const std::string& workDir, const std::string& target) {
    // Some readers load @font-face only from the manifest's text/css items.
    PackageDocument(files.OpfPath).SetManifestMediaType(target, "text/css");
    // Every page takes the stylesheet: some books link theirs from the first chapter only.
    for (const std::string& page : PackageDocument(files.OpfPath).GetSpinePaths()) {
        if (!page.starts_with(workDir) || !IsRegularFile(page))
            continue;
        const std::vector<std::string> sheets = PageStylesheets(workDir, page);
        if (std::find(sheets.begin(), sheets.end(), target) != sheets.end())
            continue;
        if (const auto linked = PageWithLink(page, target))
            WriteFileAtomic(page, *linked);
    }
}

// The book's name as its work folder has it (the archive's file name without its extension).
std::string BookNameOf(const BookFiles& files) {
    return NameOf(WithoutTrailingSlash(files.WorkDir));
}

// Refuses an action on the stylesheet of a book that has none.
void RequireStylesheet(const BookFiles& files, const std::string& refused) {
    if (files.CssPath.empty())
        throw Error("The book \"" + BookNameOf(files) + "\" has no stylesheet (.css file), so " +
                    refused);
}

// A new, empty folder beside target (in the same folder, so that a rename can put it in
// target's place), removed with everything in it unless it was moved into place.
class FreshSibling {
  public:
    // The folder that holds target is made first when makeParent says so.
    explicit FreshSibling(const std::string& target, bool makeParent = true) {
        const std::string parent = FolderOf(target);
        std::error_code ec;
        if (makeParent)
            std::filesystem::create_directories(parent.empty() ? "." : parent, ec);
        std::string name = parent + ".opening-" + target.substr(parent.size()) + "-XXXXXX";
        if (!::mkdtemp(name.data()))
            throw Error(FileCreateErrorText(target, errno));
        path_ = name;
    }
    ~FreshSibling() {
        if (!path_.empty())
            DeleteFolder(path_);
    }
    FreshSibling(const FreshSibling&) = delete;
    FreshSibling& operator=(const FreshSibling&) = delete;

    const std::string& Path() const { return path_; }

    // Puts the folder in target's place in one step. An older target is swapped out and then
    // removed: whatever happens, target is either the old folder or the new one, never a mix.
    void MoveInto(const std::string& target) {
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
            return;  // path_ now holds the old folder, which the destructor removes
        const int error = errno;
        if (error == ENOENT) {
            // No older target: a plain rename puts the folder in place.
            if (::rename(path_.c_str(), target.c_str()) != 0)
                throw Error(FileCreateErrorText(target, errno));
            path_.clear();
        } else if (error == EINVAL || error == ENOSYS) {
            MoveAsideAndReplace(target);  // a file system that cannot swap
        } else {
            throw Error(FileCreateErrorText(target, error));
        }
    }

  private:
    // Moves the older target aside, then the folder into its place; on failure the older one
    // goes back.
    void MoveAsideAndReplace(const std::string& target) {
        FreshSibling aside(target);
        if (::rename(target.c_str(), aside.path_.c_str()) != 0)
            throw Error(FileCreateErrorText(target, errno));
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::rename(aside.path_.c_str(), target.c_str());
            throw Error(FileCreateErrorText(target, error));
        }
        path_.clear();
    }

    std::string path_;
};

// The locks an opening takes when its work folder is shared with other programs (another window
// started from the same program folder): the older work folder's, so that no one else uses or
// replaces it meanwhile, and the new folder's from its making on, so that no one else removes
// it. Without the caller's lock it takes none.
class WorkFolderClaim {
  public:
    // Refuses the opening while anyone but held holds the folder at target.
    WorkFolderClaim(const std::string& target, const std::string& archivePath, FolderLock* held)
        : held_(held) {
        if (!held_ || held_->IsFolderAt(target))
            return;
        // A folder found replaced after its locking was either removed (the next look finds
        // nothing) or opened anew by someone else, who holds it.
        for (int look = 0; look < 3; ++look) {
            const FolderLockResult result = older_.TryLock(target);
            if (result == FolderLockResult::Unlockable ||
                (result == FolderLockResult::Locked && older_.IsFolderAt(target)))
                return;
            if (result == FolderLockResult::HeldElsewhere)
                break;
        }
        throw Error("The book \"" + archivePath + "\" is open in another window");
    }

    // Locks the new folder at path, made beside target, before anything is unpacked into it.
    // Someone clearing the work folders may have taken it since its making: then it is going.
    void LockNew(const std::string& path, const std::string& target) {
        if (!held_)
            return;
        const FolderLockResult result = new_.TryLock(path);
        if (result == FolderLockResult::HeldElsewhere ||
            (result == FolderLockResult::Locked && !new_.IsFolderAt(path)))
            throw Error(FileCreateErrorText(target, EBUSY));
    }

    // Once the new folder has taken target's place, the caller holds its lock. The older locks
    // stay held until this object goes, after the older folder has been removed.
    void HandOver() {
        if (held_)
            previous_ = std::exchange(*held_, std::move(new_));
    }

  private:
    FolderLock* held_;
    FolderLock older_;
    FolderLock new_;
    FolderLock previous_;
};

// The path with every link and ".." resolved; "" when it does not exist.
std::string ResolvedPath(const std::string& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The folder a cover picture must lie in: the work folder, or for the template book beside the
// program the package document's folder.
std::string CoverRoot(const BookFiles& files) {
    return files.WorkDir.empty() ? FolderOf(files.OpfPath) : files.WorkDir;
}

// Opens the cover picture at path when it is a regular file inside the book's folder (links and
// ".." resolved) of at most kMaxCoverBytes, and returns its size; nothing otherwise.
std::optional<std::uint64_t> OpenCover(const BookFiles& files, const std::string& path,
                                       UniqueFd& handle) {
    const std::string root = ResolvedPath(CoverRoot(files).empty() ? "." : CoverRoot(files));
    const std::string resolved = ResolvedPath(path);
    if (root.empty() || resolved.empty() || !resolved.starts_with(root == "/" ? root : root + "/"))
        return std::nullopt;
    handle.Reset(::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!handle || ::fstat(handle.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxCoverBytes)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool IsRegularFileAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Calls found(name) with each file the package document's manifest names inside workDir, relative
// to it, from the document read from opfPath. name is one string, written anew for each file: a
// manifest may name thousands.
template <class Found>
void ForEachManifestFile(const std::string& workDir, const std::string& opfPath,
                         const XmlDocument& opf, Found found) {
    const XmlElement* manifest = opf.Root() ? opf.Root()->FindChild("manifest") : nullptr;
    if (!manifest)
        return;
    const std::string opfDir = FolderOf(opfPath).substr(workDir.size());
    std::string scratch;
    std::string name;
    for (const XmlElement* item : manifest->FindDescendants("item")) {
        const std::string_view href = item->AttributeValue("href", scratch);
        const std::string_view reference = WithoutFragmentOrQuery(href);
        const std::size_t colon = reference.find(':');
        if (reference.empty() || reference.front() == '/' ||
            (colon != std::string::npos && colon < reference.find('/')))
            continue;  // outside the book
        name.assign(opfDir);
        AppendPercentDecoded(name, reference);
        name = LexicallyNormal(std::move(name));
        if (!name.empty() && !name.starts_with("..") && name.back() != '/')
            found(name);
    }
}

// The files the package document's manifest names inside workDir, relative to it, from the
// document read from opfPath.
std::vector<std::string> ManifestFiles(const std::string& workDir, const std::string& opfPath,
                                       const XmlDocument& opf) {
    std::vector<std::string> files;
    ForEachManifestFile(workDir, opfPath, opf,
                        [&](const std::string& name) { files.push_back(name); });
    return files;
}

// The same from the file at opfPath; none when it cannot be read as XML (packing then reads it as
// it is).
std::vector<std::string> ManifestFiles(const std::string& workDir, const std::string& opfPath) {
    std::unique_ptr<XmlDocument> opf;
    try {
        opf = XmlDocument::LoadFile(opfPath);
    } catch (const Error&) {
        return {};
    }
    return ManifestFiles(workDir, opfPath, *opf);
}

// What building must find in the work folder as files: the package document, and the files of
// its manifest that were there when the book was opened or were added since.
std::vector<std::string> RequiredFiles(const BookFiles& files) {
    if (files.WorkDir.empty() || !files.OpfPath.starts_with(files.WorkDir))
        return {};
    std::vector<std::string> required{files.OpfPath.substr(files.WorkDir.size())};
    for (std::string& name : ManifestFiles(files.WorkDir, files.OpfPath)) {
        if (std::find(files.AbsentAtOpen.begin(), files.AbsentAtOpen.end(), name) ==
            files.AbsentAtOpen.end())
            required.push_back(std::move(name));
    }
    return required;
}

// The manifest's files that the book lacks as it is opened: a book may come without some, and
// building it must not be refused for that. opf is the package document read from opfPath. What
// the unpacking wrote or left in the archive is there without a look at the folder.
std::vector<std::string> AbsentManifestFiles(const std::string& workDir, const std::string& opfPath,
                                             const PackageDocument& opf,
                                             const UnpackRecord& record) {
    std::vector<std::string> absent;
    ForEachManifestFile(workDir, opfPath, opf.Xml(), [&](const std::string& name) {
        if (record.inArchive.contains(name) || record.entries.contains(name))
            return;
        if (!IsRegularFileAt(workDir + name))
            absent.push_back(name);
    });
    return absent;
}

// The last extension of the relative path name in ASCII lower case, written into buffer; "" when
// there is none or it is longer than any looked for.
std::string_view LowerExtension(const std::string& name, std::array<char, 8>& buffer) {
    std::size_t dot = name.size();
    while (dot > 0 && name[dot - 1] != '.' && name[dot - 1] != '/')
        --dot;
    if (dot == 0 || name[dot - 1] != '.' || name.size() - dot > buffer.size())
        return {};
    const std::size_t length = name.size() - dot;
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] = AsciiLower(name[dot + i]);
    return {buffer.data(), length};
}

// Whether extension (lower case) is one of extensions.
template <std::size_t N>
bool IsOneOf(std::string_view extension, const std::string_view (&extensions)[N]) {
    return !extension.empty() && std::find(std::begin(extensions), std::end(extensions),
                                           extension) != std::end(extensions);
}

// Whether the last extension of the relative path name is one of extensions, in any case.
template <std::size_t N>
bool HasExtensionIn(const std::string& name, const std::string_view (&extensions)[N]) {
    std::array<char, 8> buffer;
    return IsOneOf(LowerExtension(name, buffer), extensions);
}

// Pictures, sounds and films: data that no step of opening, editing or showing reads, so that it
// may stay in the archive until packing copies it. Fonts are unpacked: showing a book names their
// families, and fonts are cut down and embedded in place.
constexpr std::string_view kLargeBinaryExtensions[] = {
    "jpg", "jpeg", "jpe", "png",  "gif", "webp", "bmp", "tif", "tiff", "avif", "jxl", "mp3", "m4a",
    "aac", "ogg",  "oga", "opus", "wav", "flac", "mp4", "m4v", "webm", "ogv",  "mov", "avi", "mkv"};
constexpr std::string_view kPageExtensions[] = {"xhtml", "html", "htm"};
constexpr std::string_view kTableOfContentsExtensions[] = {"ncx"};

// Whether the file at the relative path name is, by its extension, a page: opening reads only
// the stylesheet links of the spine's pages, and a title, author or field edit none of them, so
// that the command line may leave pages in the archive until an edit that rewrites them.
bool IsPageName(const std::string& name) {
    return HasExtensionIn(name, kPageExtensions);
}

// Whether the file at the relative path name is, by its extension, a picture, sound or film, a
// page, or an EPUB 2 table of contents (NCX), which no step reads or rewrites and which in a long
// book runs to hundreds of kilobytes. Asked of every entry of a book.
bool IsUnreadAtOpening(const std::string& name) {
    std::array<char, 8> buffer;
    const std::string_view extension = LowerExtension(name, buffer);
    return IsOneOf(extension, kLargeBinaryExtensions) || IsOneOf(extension, kPageExtensions) ||
           IsOneOf(extension, kTableOfContentsExtensions);
}

// Unpacks the package document's cover picture when the opening left it in the archive: the
// book's cover is shown, measured and written out.
void UnpackCoverFromArchive(const std::string& workDir, const std::string& cover,
                            UnpackRecord& record) {
    if (record.inArchive.empty())
        return;
    const std::string name = std::filesystem::path(cover).lexically_normal().string();
    if (!name.starts_with(workDir))
        return;
    const auto left = record.inArchive.find(name.substr(workDir.size()));
    // A picture larger than any cover that is read stays where it is, as no cover.
    if (left != record.inArchive.end() && left->second.uncompressedSize <= kMaxCoverBytes)
        UnpackArchivedEntry(record, left->first, workDir);
}

// Copies source over target, all or nothing.
void CopyFileOver(const std::string& source, const std::string& target) {
    WriteFileAtomic(target, ReadWholeFile(source));
}

}  // namespace

std::optional<std::string> FileInBook(const std::string& workDir, const std::string& baseDir,
                                      const std::string& href) {
    const std::string reference(WithoutFragmentOrQuery(href));
    const std::size_t colon = reference.find(':');
    if (reference.empty() || reference.front() == '/' ||
        (colon != std::string::npos && colon < reference.find('/')))
        return std::nullopt;
    const std::string path = LexicallyNormal(baseDir + PercentDecoded(reference));
    if (!path.starts_with(workDir) || !IsRegularFile(path))
        return std::nullopt;
    return path;
}

std::string WorkDirForCaption(const std::string& tmpDir, const std::string& caption) {
    auto dot = caption.find_last_of('.');
    std::string name = dot == std::string::npos ? caption : caption.substr(0, dot);
    if (!IsPlainName(name))
        throw Error("Cannot open \"" + caption + "\": the book name \"" + name +
                    "\" cannot be a work folder (it must not be empty, \".\" or \"..\", nor hold "
                    "\"/\")");
    return tmpDir + name + "/";
}

BookInfo ReadBook(const BookFiles& files) {
    return ReadBook(files, PackageDocument(files.OpfPath));
}

BookInfo ReadBook(const BookFiles& files, const PackageDocument& opf) {
    BookInfo book;
    for (const auto& [field, value] : opf.GetFields())
        book.SetField(field, value);
    // A cover that is not a picture file of the book is no cover: the preview and "show"
    // never read outside the book, nor a device or an endless file.
    {
        UniqueFd cover;
        if (OpenCover(files, opf.GetCoverPath(), cover))
            book.SetCoverPath(opf.GetCoverPath());
    }
    // A book without a stylesheet has no font path.
    if (!files.CssPath.empty())
        book.SetFontPath(Stylesheet(files.CssPath).GetFontPath());
    book.SetCssPath(files.CssPath);
    return book;
}

OpenedBook OpenBook(const std::string& archivePath, const std::string& workDir,
                    const ProgressFn& progress, std::uint64_t maxUnpackedSize, FolderLock* workLock,
                    ParentFolder parent, UnpackScope scope) {
    const std::string target = WithoutTrailingSlash(workDir);
    WorkFolderClaim claim(target, archivePath, workLock);
    FreshSibling fresh(target, parent == ParentFolder::MakeWhenMissing);
    claim.LockNew(fresh.Path(), target);
    const std::string unpacked = fresh.Path() + "/";
    const UnpackFilter leaveInArchive =
        scope == UnpackScope::Everything ? nullptr : UnpackFilter(IsUnreadAtOpening);
    UnpackResult unpackResult =
        UnzipToFolder(archivePath, unpacked, progress, maxUnpackedSize, 0, leaveInArchive);

    OpenedBook opened;
    opened.Warning = unpackResult.warning;
    opened.Files.WorkDir = unpacked;
    opened.Files.OpfPath = FindPackageDocument(unpacked, archivePath);
    // The package document is read once for all that opening takes from it; one that cannot be
    // read fails the opening with its fault.
    const auto package = std::make_shared<PackageDocument>(opened.Files.OpfPath);
    const PackageDocument& opf = *package;
    UnpackCoverFromArchive(unpacked, opf.GetCoverPath(), unpackResult.record);
    // Moving the folder into place renames it whole: the files keep the stamps recorded here.
    auto record = std::make_shared<const UnpackRecord>(std::move(unpackResult.record));
    // The stylesheets are named by normalized paths: the stylesheet is named below the work
    // folder as it is written.
    const PageReading reading =
        scope == UnpackScope::Everything ? PageReading::All : PageReading::UntilChosen;
    const std::string css =
        ChooseFontStylesheet(UsedStylesheets(unpacked, opf, record.get(), reading)).Path;
    opened.Files.CssPath = css.empty() ? css : unpacked + css.substr(NormalFolder(unpacked).size());
    opened.Files.AbsentAtOpen = AbsentManifestFiles(unpacked, opened.Files.OpfPath, opf, *record);
    opened.Book = ReadBook(opened.Files, opf);

    fresh.MoveInto(target);
    claim.HandOver();
    auto moved = [&](const std::string& path) {
        return path.empty() ? path : workDir + path.substr(unpacked.size());
    };
    opened.Files = {workDir, moved(opened.Files.OpfPath), moved(opened.Files.CssPath),
                    std::move(record), std::move(opened.Files.AbsentAtOpen)};
    opened.Book.SetCoverPath(moved(opened.Book.GetCoverPath()));
    opened.Book.SetCssPath(opened.Files.CssPath);
    package->MovedTo(opened.Files.OpfPath);
    opened.Package = package;
    return opened;
}

std::optional<std::string> ReadCoverPicture(const BookFiles& files, const std::string& path) {
    UniqueFd handle;
    const auto size = OpenCover(files, path, handle);
    if (!size)
        return std::nullopt;
    // The file may grow after it was measured: at most the limit is read, and a file found
    // longer than that is refused.
    std::string bytes(static_cast<std::size_t>(*size) + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(handle.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(FileOpenErrorText(path, errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done > kMaxCoverBytes)
        return std::nullopt;
    bytes.resize(done);
    return bytes;
}

void WriteBookEdits(BookFiles& files, BookInfo& book, const BookEdits& edits,
                    const BookFieldValues& fields) {
    if (edits.Title != book.GetTitle()) {
        PackageDocument(files.OpfPath).SetTitle(edits.Title);
        book.SetTitle(edits.Title);
    }
    // The authors and the other fields given that differ, in one write.
    BookFieldValues package;
    if (edits.Author != book.GetAuthor())
        package[BookField::Authors] = edits.Author;
    for (const auto& [field, value] : fields) {
        if (field != BookField::Title && field != BookField::Authors &&
            value != book.GetField(field))
            package[field] = value;
    }
    if (!package.empty()) {
        PackageDocument(files.OpfPath).SetFields(package);
        // The book takes what the document now reads, such as the sort name made for new
        // authors; the boxes keep the title and authors as typed.
        const PackageDocument opf(files.OpfPath);
        for (const auto& [field, value] : opf.GetFields()) {
            if (field != BookField::Title)
                book.SetField(field, value);
        }
        book.SetAuthor(edits.Author);
    }
    if (edits.FontPath != book.GetFontPath())
        SetBookFontPath(files, book, edits.FontPath);
}

std::vector<std::string> UsedStylesheets(const std::string& bookDir, const std::string& opfPath,
                                         const UnpackRecord* unpacked, PageReading reading) {
    return UsedStylesheets(bookDir, PackageDocument(opfPath), unpacked, reading);
}

std::vector<std::string> UsedStylesheets(const std::string& bookDir, const PackageDocument& opf,
                                         const UnpackRecord* unpacked, PageReading reading) {
    const std::string workDir = NormalFolder(bookDir);
    // Where each page is read from: its file, or the archive when it was left there.
    struct PageSource {
        std::string path;
        std::string archived;  // the entry's name when it is read from the archive
    };
    // The pages, and where each is read from, are worked out when their turn comes: most
    // readings stop after the first few pages of a long spine.
    PackageDocument::SpinePages spine(opf);
    bool spineDone = false;
    std::vector<PageSource> pages;
    FolderListings listings;
    // Works out the pages up to end (as far as the spine goes) and says how many there are.
    const auto sourcesUpTo = [&](std::size_t end) {
        while (pages.size() < end && !spineDone) {
            std::optional<std::string> page = spine.Next();
            if (!page) {
                spineDone = true;
                break;
            }
            if (!page->starts_with(workDir))
                continue;
            std::string name = page->substr(workDir.size());
            std::error_code absent;
            const bool archived =
                unpacked && unpacked->inArchive.contains(name) &&
                !(listings.MayHold(*page) && std::filesystem::exists(*page, absent));
            pages.push_back({std::move(*page), archived ? std::move(name) : std::string()});
        }
        return std::min(end, pages.size());
    };
    std::vector<std::string> used;
    LinkTargets known;
    // Each thread's opening of the archive, kept from one reading of pages to the next.
    std::vector<std::optional<ArchivedEntryReader>> archives(MachineThreads());
    // Reads the pages from begin to end and follows their links in page order. The pages are
    // read and scanned on several threads when they are many, each through its own opening of
    // the archive. A page that cannot be read fails the whole as it would one page at a time:
    // the first in page order gives the error.
    const auto follow = [&](std::size_t begin, std::size_t end) {
        end = sourcesUpTo(end);
        if (end <= begin)
            return;
        std::vector<PageLinks> links(end - begin);
        std::vector<std::exception_ptr> failures(end - begin);
        std::atomic<std::size_t> next{begin};
        const unsigned threads =
            end - begin >= kPagesWorthAThread ? static_cast<unsigned>(archives.size()) : 1;
        ParallelFor(threads, threads, [&](std::size_t thread) {
            std::optional<ArchivedEntryReader>& archive = archives[thread];
            for (std::size_t i; (i = next++) < end;) {
                try {
                    if (pages[i].archived.empty()) {
                        links[i - begin] = PageFileLinks(pages[i].path);
                        continue;
                    }
                    if (!archive)
                        archive.emplace(*unpacked);
                    links[i - begin] =
                        ScanPageLinks(archive->Read(pages[i].archived), pages[i].path);
                } catch (...) {
                    failures[i - begin] = std::current_exception();
                    next = end;  // every page before this one is taken already
                }
            }
        });
        for (std::size_t i = begin; i < end; ++i) {
            if (failures[i - begin])
                std::rethrow_exception(failures[i - begin]);
            for (const std::string& linked :
                 LinkedStylesheets(workDir, pages[i].path, links[i - begin], &known))
                AddWithImports(workDir, linked, used);
        }
    };
    std::size_t read = 0;
    if (reading == PageReading::UntilChosen) {
        // Most books link their stylesheets from the first page: the first few pages are read
        // one at a time, and the reading stops as soon as the choice is settled.
        std::optional<bool> noReferenceElsewhere;
        for (; read < kPagesReadAlone && sourcesUpTo(read + 1) > read; ++read) {
            const std::size_t before = used.size();
            follow(read, read + 1);
            if (used.size() != before && ChoiceIsSettled(workDir, used, noReferenceElsewhere)) {
                return used;
            }
        }
    }
    follow(read, std::numeric_limits<std::size_t>::max());
    if (!used.empty())
        return used;
    for (const PackageDocument::ManifestItem& item : opf.GetManifestItems()) {
        const std::string type = AsciiLower(item.MediaType.substr(0, item.MediaType.find(';')));
        if (type == "text/css" && item.Path.starts_with(workDir) && IsRegularFile(item.Path))
            AddWithImports(workDir, item.Path, used);
    }
    return used;
}

void UnpackPagesLeftInArchive(BookFiles& files) {
    if (!files.Unpacked)
        return;
    std::vector<std::string> pages;
    for (const auto& [name, entry] : files.Unpacked->inArchive) {
        if (IsPageName(name))
            pages.push_back(name);
    }
    if (pages.empty())
        return;
    std::sort(pages.begin(), pages.end());
    // The record is shared with earlier copies of the files: the one that changes is a copy.
    auto record = std::make_shared<UnpackRecord>(*files.Unpacked);
    try {
        UnpackArchivedEntries(*record, pages, files.WorkDir);
    } catch (...) {
        files.Unpacked = std::move(record);  // what was unpacked is recorded as such
        throw;
    }
    files.Unpacked = std::move(record);
}

void SetBookFontPath(BookFiles& files, BookInfo& book, const std::string& given) {
    // Several sources are written and read back separated by ", ", however they were typed; a
    // single path stays exactly as given.
    const std::vector<std::string> sources = SplitFontSources(given);
    const std::string fontPath = IsSourceList(sources) ? JoinFontSources(sources) : given;
    const std::string workDir = NormalFolder(files.WorkDir);
    const std::vector<std::string> used = UsedStylesheets(workDir, files.OpfPath);
    const FontStylesheet chosen = ChooseFontStylesheet(used);
    // A new stylesheet must be listed in the manifest; a package document without one has no
    // pages either.
    if (chosen.Path.empty() && !PackageDocument(files.OpfPath).HasManifest())
        RequireStylesheet(files, "the font path cannot be set");
    const std::string target = chosen.Path.empty() ? NewStylesheetPath(files.OpfPath) : chosen.Path;
    std::string text;
    if (chosen.Path.empty()) {
        text = Stylesheet::NewStylesheetText(fontPath);
    } else {
        const Stylesheet css(target);
        // The rewritten reference reaches the text only through a family that the body takes:
        // a reference outside @font-face gets a rule of its own.
        FontRules add = FontRules::FontFaceAndBodyRule;
        if (css.HasFontFaceReference())
            add = css.HasBodyRuleFor(css.GetFontFamily()) ? FontRules::None : FontRules::BodyRule;
        text = css.TextWithFontPath(fontPath, add);
    }
    // What the stylesheet would hold is what a reader finds: a path that the reference's syntax
    // cuts short would be built as another path, so it is refused before anything is written.
    const std::string found = Stylesheet::FontPathIn(text);
    if (found != fontPath) {
        const std::string css =
            target.starts_with(workDir) ? target.substr(workDir.size()) : target;
        if (found.empty())
            throw Error("The stylesheet \"" + css +
                        "\" holds no url(...); font reference, so the font path cannot be set");
        throw Error("The font path \"" + given + "\" reads back from the stylesheet \"" + css +
                    "\" as \"" + found + "\"");
    }
    WriteFileAtomic(target, text);
    files.CssPath =
        target.starts_with(workDir) ? files.WorkDir + target.substr(workDir.size()) : target;
    book.SetCssPath(files.CssPath);
    book.SetFontPath(fontPath);
    UseOnEveryPage(files, workDir, target);
}

void AddFontFace(BookFiles& files, BookInfo& book, const std::string& family,
                 const std::string& fontFile) {
    const std::string workDir = NormalFolder(files.WorkDir);
    const FontStylesheet chosen = ChooseFontStylesheet(UsedStylesheets(workDir, files.OpfPath));
    if (chosen.Path.empty() && !PackageDocument(files.OpfPath).HasManifest())
        RequireStylesheet(files, "the font cannot be added");
    const std::string target = chosen.Path.empty() ? NewStylesheetPath(files.OpfPath) : chosen.Path;
    const std::string font = std::filesystem::path(fontFile).lexically_normal().string();
    const std::string src =
        PercentEncoded(std::filesystem::path(font).lexically_relative(FolderOf(target)).string());
    const std::string text = chosen.Path.empty() ? Stylesheet::NewStylesheetText(family, src)
                                                 : Stylesheet(target).TextWithFontFace(family, src);
    WriteFileAtomic(target, text);
    files.CssPath =
        target.starts_with(workDir) ? files.WorkDir + target.substr(workDir.size()) : target;
    book.SetCssPath(files.CssPath);
    // A book that had no font reference has one now: the new rule's.
    book.SetFontPath(Stylesheet(files.CssPath).GetFontPath());
    UseOnEveryPage(files, workDir, target);
}

void ReplaceCover(const BookFiles& files, BookInfo& book, const std::string& imagePath) {
    SetCoverPicture(files, book, ReadWholeFile(imagePath));
}

void SetCoverPicture(const BookFiles& files, BookInfo& book, std::string_view jpeg) {
    // The new manifest item's href is "images/cover.jpg", relative to the package document.
    const std::string imagesDir = FolderOf(files.OpfPath) + "images";
    const std::string target = imagesDir + "/cover.jpg";
    std::error_code ec;
    std::filesystem::create_directories(imagesDir, ec);
    if (ec)
        throw Error(FileCreateErrorText(target, ec.value()));
    const std::string oldCover = PackageDocument(files.OpfPath).GetCoverPath();
    WriteFileAtomic(target, jpeg);

    PackageDocument(files.OpfPath).SetCover();
    book.SetCoverPath(PackageDocument(files.OpfPath).GetCoverPath());
    UpdateCoverPages(files.WorkDir, files.OpfPath, {oldCover, target, ImageSizeOf(jpeg)});
}

void ReplaceStylesheet(const BookFiles& files, const std::string& cssPath) {
    RequireStylesheet(files, "the stylesheet \"" + cssPath + "\" was not added to it");
    CopyFileOver(cssPath, files.CssPath);
}

std::string PackBook(const BookFiles& files, const std::string& outputDir, const std::string& name,
                     const ProgressFn& progress) {
    if (!IsPlainName(name))
        throw Error("Cannot build \"" + name +
                    "\": a book's file name must not be empty, \".\" or \"..\", nor hold \"/\"");
    // Packing a folder that is gone would give an empty book in place of a good one.
    if (!IsFolder(files.WorkDir))
        throw Error("The work folder \"" + files.WorkDir +
                    "\" no longer exists; open the book again before building it");
    std::error_code ec;
    std::filesystem::create_directories(outputDir, ec);
    // Something other than a folder in the output folder's place: the system says "File exists"
    // when asked to make the folder, which tells the user nothing; what is wrong is that it is not
    // a folder.
    if (ec == std::errc::file_exists)
        ec = std::make_error_code(std::errc::not_a_directory);
    const std::string archive = outputDir + name;
    if (ec)
        throw Error(FileCreateErrorText(archive, ec.value()));
    ZipFolder(archive, files.WorkDir, progress, files.Unpacked.get(), 0, RequiredFiles(files));
    return archive;
}

}  // namespace qv
