/*
 * Repoints the pictures on a book's cover pages from an old image file to a new one.
 * UpdateCoverPages drives the work: FindCoverPages gathers candidate paths from the package
 * document, each candidate is loaded, RewriteCoverPage edits its tree in memory, and a page is
 * saved only if that reports a change. Helpers pass "no such page" along as nullopt, so a missing
 * element simply yields no candidate. Files are matched by comparing path strings, which is why
 * hrefs and the swap's paths alike go through Normal first.
 */
#include "book/CoverPage.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/Errors.h"
#include "platform/fs/Paths.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/PercentEncoding.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Works on the text alone, without touching the disk: "/w/a/../b.jpg" becomes "/w/b.jpg".
std::string Normal(const std::string& path) {
    return fs::path(path).lexically_normal().string();
}

// The element name without its namespace prefix.
std::string_view LocalName(const XmlElement& e) {
    std::string_view name = e.Name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsNamed(const XmlElement& e, std::string_view local) {
    return EqualsIgnoreAsciiCase(LocalName(e), local);
}

// Every element below root, in document order.
std::vector<XmlElement*> AllElements(const XmlElement& root) {
    // An explicit stack replaces recursion, so deep nesting does not use up the call stack. The
    // pointers are mutable although root is const, because RewriteCoverPage edits elements found
    // this way.
    std::vector<XmlElement*> found;
    std::vector<const XmlElement*> pending{&root};
    while (!pending.empty()) {
        const XmlElement* e = pending.back();
        pending.pop_back();
        if (e != &root)
            found.push_back(const_cast<XmlElement*>(e));
        // Pushed last to first, so that the first child is popped next and its whole subtree comes
        // before its sibling.
        for (auto it = e->Children().rbegin(); it != e->Children().rend(); ++it) {
            if (const XmlElement* child = (*it)->AsElement())
                pending.push_back(child);
        }
    }
    return found;
}

// The file an href names, relative to the folder baseDir (ending with "/"), without fragment or
// query; nullopt for an absolute path, a URL with a scheme, or an empty reference.
std::optional<std::string> ResolveHref(const std::string& baseDir, const std::string& href) {
    // The fragment is cut before decoding, so an encoded "%23" stays part of the file name.
    const std::string reference(WithoutFragmentOrQuery(href));
    // A colon marks a scheme only before the first slash: "a/b:c.xhtml" (slash at 1, colon at 3)
    // is relative, while "mailto:x" has no slash, so find gives npos and the colon counts.
    const std::size_t colon = reference.find(':');
    if (reference.empty() || reference.front() == '/' ||
        (colon != std::string::npos && colon < reference.find('/')))
        return std::nullopt;
    // With baseDir "/w/Text/", "../Images/a%20b.jpg" becomes "/w/Images/a b.jpg". Enough ".."
    // steps can lead out of the work folder; InsideWorkDir tests for that.
    return Normal(baseDir + PercentDecoded(reference));
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path when it names a regular file inside workDir; nullopt otherwise.
std::optional<std::string> InsideWorkDir(const std::string& workDir,
                                         const std::optional<std::string>& path) {
    if (!path)
        return std::nullopt;
    // The closing slash keeps a sibling out: "/w/book2/p.xhtml" does not start with "/w/book/".
    // The path must already be normalized, as ResolveHref returns it, or a ".." after the prefix
    // would pass.
    const std::string root = Normal(workDir + "/");
    if (!path->starts_with(root) || !IsRegularFile(*path))
        return std::nullopt;
    return path;
}

// The manifest item with that id, or nullptr.
const XmlElement* ManifestItem(const XmlElement& package, const std::string& id) {
    const XmlElement* manifest = package.FindChild("manifest");
    // An empty id matches nothing, not even an item whose own id is empty.
    if (!manifest || id.empty())
        return nullptr;
    for (const XmlElement* item : manifest->FindDescendants("item")) {
        if (item->AttributeValue("id") == id)
            return item;
    }
    return nullptr;
}

std::optional<std::string> GuideCoverPage(const XmlElement& package, const std::string& opfDir) {
    const XmlElement* guide = package.FindChild("guide");
    if (!guide)
        return std::nullopt;
    for (const XmlElement* reference : guide->FindDescendants("reference")) {
        // The first cover reference decides, even when its href resolves to nullopt; later ones
        // are not tried.
        if (reference->AttributeValue("type") == "cover")
            return ResolveHref(opfDir, reference->AttributeValue("href"));
    }
    return std::nullopt;
}

// The "cover" landmark of one navigation document.
std::optional<std::string> LandmarkIn(const std::string& navPath) {
    std::unique_ptr<XmlDocument> nav;
    // An unreadable navigation document counts as having no landmark, so the search goes on to the
    // spine.
    try {
        nav = XmlDocument::LoadFile(navPath);
    } catch (const Error&) {
        return std::nullopt;
    }
    for (const XmlElement* e : AllElements(*nav->Root())) {
        if (!IsNamed(*e, "nav") || !xml::HasToken(e->AttributeValue("epub:type"), "landmarks"))
            continue;
        for (const XmlElement* link : e->FindDescendants("a")) {
            // The href is relative to the navigation document's own folder, which may differ from
            // the package document's.
            if (xml::HasToken(link->AttributeValue("epub:type"), "cover"))
                return ResolveHref(FolderOf(navPath), link->AttributeValue("href"));
        }
    }
    return std::nullopt;
}

std::optional<std::string> LandmarkCoverPage(const XmlElement& package, const std::string& workDir,
                                             const std::string& opfDir) {
    const XmlElement* manifest = package.FindChild("manifest");
    if (!manifest)
        return std::nullopt;
    for (const XmlElement* item : manifest->FindDescendants("item")) {
        if (!xml::HasToken(item->AttributeValue("properties"), "nav"))
            continue;
        // Checked here because LandmarkIn opens whatever path it is given. The first item with the
        // "nav" property settles the result.
        const auto nav = InsideWorkDir(workDir, ResolveHref(opfDir, item->AttributeValue("href")));
        return nav ? LandmarkIn(*nav) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> FirstSpinePage(const XmlElement& package, const std::string& opfDir) {
    const XmlElement* spine = package.FindChild("spine");
    const XmlElement* first = spine ? spine->FindChild("itemref") : nullptr;
    // The spine names pages by manifest id, so the href takes two steps: itemref's idref, then the
    // item with that id.
    const XmlElement* item =
        first ? ManifestItem(package, first->AttributeValue("idref")) : nullptr;
    if (!item)
        return std::nullopt;
    return ResolveHref(opfDir, item->AttributeValue("href"));
}

// A picture of a page: an img, or an SVG image, and the attribute that names its file.
struct Picture {
    // Points into the page's tree, so a Picture must not outlive its XmlDocument.
    XmlElement* Element;
    std::string Attribute;
    std::optional<std::string> File;
};

std::vector<Picture> PicturesOf(const XmlDocument& page, const std::string& pageDir) {
    std::vector<Picture> pictures;
    std::vector<XmlElement*> elements = AllElements(*page.Root());
    elements.insert(elements.begin(), page.Root());  // a page may be an SVG document
    for (XmlElement* e : elements) {
        std::string attribute;
        if (IsNamed(*e, "img"))
            attribute = "src";
        else if (IsNamed(*e, "image"))
            attribute = e->HasAttribute("xlink:href") ? "xlink:href" : "href";
        else
            continue;
        // A picture whose href does not resolve, such as a "data:" URL, is still listed with an
        // empty File: it never matches the old cover, but it counts when RewriteCoverPage asks
        // whether a page has a single picture.
        pictures.push_back({e, attribute, ResolveHref(pageDir, e->AttributeValue(attribute))});
    }
    return pictures;
}

// Sets an attribute that is present to value; returns whether that changed it.
bool Replace(XmlElement& e, std::string_view name, const std::string& value) {
    // An absent attribute is not added, and an equal value reports no change, which spares the
    // page a needless save.
    if (!e.HasAttribute(name) || e.AttributeValue(name) == value)
        return false;
    e.SetAttributeValue(name, value);
    return true;
}

// A length in user units (pixels), as opposed to "100%" or "10em".
bool IsPlainNumber(const std::string& value) {
    // "600" and "600.5" pass; "600px", "100%" and an empty value do not, so relative sizes
    // survive.
    return !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos;
}

bool ReplaceLength(XmlElement& e, std::string_view name, unsigned pixels) {
    return IsPlainNumber(e.AttributeValue(name)) && Replace(e, name, std::to_string(pixels));
}

XmlElement* EnclosingSvg(XmlElement& image) {
    for (XmlElement* e = image.Parent(); e; e = e->Parent()) {
        if (IsNamed(*e, "svg"))
            return e;
    }
    return nullptr;
}

// The SVG image and the svg element around it take the picture's size.
bool Resize(XmlElement& image, const ImageSize& size) {
    bool changed = ReplaceLength(image, "width", size.Width);
    // The |= form runs each replacement even after an earlier one reported a change; || would skip
    // the rest.
    changed |= ReplaceLength(image, "height", size.Height);
    if (XmlElement* svg = EnclosingSvg(image)) {
        changed |= ReplaceLength(*svg, "width", size.Width);
        changed |= ReplaceLength(*svg, "height", size.Height);
        // Unlike the lengths, an existing viewBox is replaced whatever it held: a 1200 by 1600
        // picture gives "0 0 1200 1600".
        changed |= Replace(*svg, "viewBox",
                           "0 0 " + std::to_string(size.Width) + " " + std::to_string(size.Height));
    }
    return changed;
}

}  // namespace

std::vector<CoverPageCandidate> FindCoverPages(const std::string& workDir,
                                               const std::string& opfPath) {
    // Not caught here: a package document that fails to load throws to the caller.
    const auto opf = XmlDocument::LoadFile(opfPath);
    const XmlElement& package = *opf->Root();
    const std::string opfDir = FolderOf(opfPath);
    std::vector<CoverPageCandidate> pages;
    const auto add = [&](const std::optional<std::string>& page, bool soleOnly) {
        const auto inside = InsideWorkDir(workDir, page);
        for (const CoverPageCandidate& known : pages) {
            // The first mention wins, so the order of the add calls matters: a page named by both
            // guide and spine keeps soleOnly false.
            if (inside && known.Path == *inside)
                return;
        }
        if (inside)
            pages.push_back({*inside, soleOnly});
    };
    add(GuideCoverPage(package, opfDir), false);
    add(LandmarkCoverPage(package, workDir, opfDir), false);
    add(FirstSpinePage(package, opfDir), true);
    return pages;
}

bool RewriteCoverPage(XmlDocument& page, const std::string& pagePath, const CoverSwap& swap,
                      bool soleOnly) {
    const std::string pageDir = FolderOf(pagePath);
    const std::string oldImage = Normal(swap.OldImage);
    const std::string newImage = Normal(swap.NewImage);
    const std::vector<Picture> pictures = PicturesOf(page, pageDir);
    std::vector<const Picture*> naming;
    for (const Picture& picture : pictures) {
        if (picture.File == oldImage)
            naming.push_back(&picture);
    }
    // Counts every picture, not just matching ones: a first page showing the old cover and a logo
    // stays untouched.
    if (soleOnly && (pictures.size() != 1 || naming.size() != 1))
        return false;
    // From "/w/Text/" to "/w/Images/new.jpg" this gives "../Images/new.jpg".
    const std::string href =
        PercentEncoded(fs::path(newImage).lexically_relative(fs::path(pageDir)).string());
    bool changed = false;
    for (const Picture* picture : naming) {
        // When the new picture took over the old path, the href is already right and keeps its
        // spelling; the sizes below may still change.
        if (oldImage != newImage)
            changed |= Replace(*picture->Element, picture->Attribute, href);
        if (IsNamed(*picture->Element, "image") && swap.NewSize)
            changed |= Resize(*picture->Element, *swap.NewSize);
    }
    return changed;
}

std::vector<std::string> UpdateCoverPages(const std::string& workDir, const std::string& opfPath,
                                          const CoverSwap& swap) {
    std::vector<std::string> changed;
    if (swap.OldImage.empty())
        return changed;
    for (const CoverPageCandidate& candidate : FindCoverPages(workDir, opfPath)) {
        std::unique_ptr<XmlDocument> page;
        // Only loading is guarded. A failing save ends the loop with its error, and pages saved
        // before it stay saved.
        try {
            page = XmlDocument::LoadFile(candidate.Path);
        } catch (const Error&) {
            continue;  // not XML: left as it is
        }
        if (!RewriteCoverPage(*page, candidate.Path, swap, candidate.OnlyIfSolePicture))
            continue;
        page->SaveToFile(candidate.Path, XmlSaveForm::AsRead);
        changed.push_back(candidate.Path);
    }
    return changed;
}

}  // namespace qv
