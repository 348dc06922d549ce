#include "book/PackageDocument.h"

#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "platform/Errors.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Utf8.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

namespace qv {

namespace {

// The file a new cover is copied to, relative to the package document's folder.
constexpr const char* kCoverHref = "images/cover.jpg";
// The EPUB 3 manifest property that marks the cover image.
constexpr const char* kCoverProperty = "cover-image";

bool HasToken(const XmlElement& e, const std::string& token) {
    return xml::HasToken(e.AttributeValue("properties"), token);
}

// Takes token out of the element's "properties", dropping the attribute once it is empty.
void RemoveToken(XmlElement& e, const std::string& token) {
    std::string kept;
    for (const std::string& t : xml::Tokens(e.AttributeValue("properties"))) {
        if (t == token)
            continue;
        kept += kept.empty() ? "" : " ";
        kept += t;
    }
    if (kept.empty())
        e.RemoveAttribute("properties");
    else
        e.SetAttributeValue("properties", kept);
}

// Removes the elements from their parents, each parent's in one pass; an element alone on its
// line takes the line with it.
void RemoveElements(const std::vector<XmlElement*>& elements) {
    std::map<XmlElement*, std::vector<XmlNode*>> byParent;
    for (XmlElement* e : elements) {
        if (XmlElement* parent = e->Parent())
            byParent[parent].push_back(e);
    }
    for (auto& [parent, children] : byParent)
        parent->RemoveChildren(children);
}

// The first element ElementName below Parent whose attribute AttributeName is exactly
// AttributeValue, or nullptr.
XmlElement* FindElementByAttribute(const XmlElement& Parent, const std::string& ElementName,
                                   const std::string& AttributeName,
                                   const std::string& AttributeValue) {
    for (XmlElement* e : Parent.FindDescendants(ElementName)) {
        if (e->AttributeValue(AttributeName) == AttributeValue)
            return e;
    }
    return nullptr;
}

// The first element as FindElementByAttribute finds it; the later matches that are direct
// children of Parent are removed, so that the one a write leaves is the only one a reader
// sees there.
XmlElement* KeepFirstByAttribute(XmlElement& Parent, const std::string& ElementName,
                                 const std::string& AttributeName,
                                 const std::string& AttributeValue) {
    XmlElement* first = nullptr;
    std::vector<XmlNode*> later;
    for (XmlElement* e : Parent.FindDescendants(ElementName)) {
        if (e->AttributeValue(AttributeName) != AttributeValue)
            continue;
        if (!first)
            first = e;
        else if (e->Parent() == &Parent)
            later.push_back(e);
    }
    Parent.RemoveChildren(later);
    return first;
}

// The EPUB 3 refinements that describe an element's text rather than the element: how it
// sorts and how it is written in another script. They no longer fit once the text changes.
bool DescribesTheText(const XmlElement& meta) {
    const std::string property = meta.AttributeValue("property");
    return property == "file-as" || property == "alternate-script";
}

// Removes what described the old text of the metadata element: the metas that refine it with
// "file-as" or "alternate-script" and, for the title, the sort title that calibre keeps.
void RemoveStaleDescriptions(XmlElement& metadata, const XmlElement& element, bool isTitle) {
    const std::string id = element.AttributeValue("id");
    std::vector<XmlElement*> stale;
    for (XmlElement* meta : metadata.FindDescendants("meta")) {
        const bool refinesElement =
            !id.empty() && meta->AttributeValue("refines") == "#" + id && DescribesTheText(*meta);
        const bool titleSort = isTitle && meta->AttributeValue("name") == "calibre:title_sort";
        if (refinesElement || titleSort)
            stale.push_back(meta);
    }
    RemoveElements(stale);
}

}  // namespace

PackageDocument::PackageDocument(const std::string& fileName) : FileName(fileName) {
    const std::size_t slash = FileName.find_last_of('/');
    OpfDir = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    Document = XmlDocument::LoadFile(FileName);
    Title = GetElementText("metadata", "dc:title");
    Creator = GetElementText("metadata", "dc:creator");
    if (const XmlElement* item = FindCoverItem()) {
        // An href escapes what a URL cannot hold: "my%20cover.jpg" names "my cover.jpg".
        const std::string href = item->AttributeValue("href");
        if (!href.empty())
            CoverPath = OpfDir + PercentDecoded(href);
    }
}

PackageDocument::~PackageDocument() = default;

std::string PackageDocument::GetTitle() const {
    return Title;
}

std::string PackageDocument::GetCreator() const {
    return Creator;
}

std::string PackageDocument::GetCoverPath() const {
    return CoverPath;
}

void PackageDocument::SetTitle(const std::string& Value) {
    WriteMetadataText("dc:title", Value);
}

void PackageDocument::SetCreator(const std::string& Value) {
    WriteMetadataText("dc:creator", Value);
}

void PackageDocument::SetCover() {
    XmlElement* metadata = RequireSection("metadata");
    XmlElement* manifest = RequireSection("manifest");

    // The marker and the item written here are the only ones of their kind that stay beside
    // them: a reader that took a later duplicate would show another picture.
    XmlElement* marker = KeepFirstByAttribute(*metadata, "meta", "name", "cover");
    if (!marker)
        marker = metadata->AppendElement("meta");
    marker->ClearAttributes();
    marker->AddAttribute("name", "cover");
    marker->AddAttribute("content", "coverImage");

    // An item that already names the file becomes the cover item, so that the manifest never
    // lists one file twice.
    XmlElement* item = KeepFirstByAttribute(*manifest, "item", "id", "coverImage");
    if (!item)
        item = FindElementByAttribute(*manifest, "item", "href", kCoverHref);
    if (!item)
        item = manifest->AppendElement("item");
    item->ClearAttributes();
    item->AddAttribute("id", "coverImage");
    item->AddAttribute("href", kCoverHref);
    item->AddAttribute("media-type", "image/jpeg");

    // In EPUB 3 reading systems take the cover from the "cover-image" property: it moves to
    // the new item.
    const bool epub3 = Document->Root()->AttributeValue("version").starts_with('3');
    if (epub3)
        item->AddAttribute("properties", kCoverProperty);
    std::vector<XmlElement*> sameFile;
    for (XmlElement* other : manifest->FindDescendants("item")) {
        if (other == item)
            continue;
        if (other->AttributeValue("href") == kCoverHref)
            sameFile.push_back(other);
        else if (epub3 && HasToken(*other, kCoverProperty))
            RemoveToken(*other, kCoverProperty);
    }
    RemoveElements(sameFile);
    Save();
}

std::string PackageDocument::GetElementText(const std::string& ParentName,
                                            const std::string& ChildName) const {
    const XmlElement* parent = Document->Root()->FindChild(ParentName);
    const XmlElement* element = parent ? parent->FindChild(ChildName) : nullptr;
    return element ? WithCrLf(element->Text()) : std::string();
}

const XmlElement* PackageDocument::FindCoverItem() const {
    const XmlElement* root = Document->Root();
    const XmlElement* metadata = root->FindChild("metadata");
    const XmlElement* manifest = root->FindChild("manifest");
    const XmlElement* marker =
        metadata ? FindElementByAttribute(*metadata, "meta", "name", "cover") : nullptr;
    if (!manifest)
        return nullptr;
    const XmlElement* item = nullptr;
    if (marker) {
        item = FindElementByAttribute(*manifest, "item", "id", "coverImage");
        if (!item)
            item = FindElementByAttribute(*manifest, "item", "id", "cover-image");
        const std::string content = marker->AttributeValue("content");
        if (!item && !content.empty())
            item = FindElementByAttribute(*manifest, "item", "id", content);
    }
    // The EPUB 3 property marks the cover by itself, with or without a marker.
    for (const XmlElement* e : manifest->FindDescendants("item")) {
        if (item)
            break;
        if (HasToken(*e, kCoverProperty))
            item = e;
    }
    return item;
}

XmlElement* PackageDocument::RequireSection(const char* Name) const {
    XmlElement* section = Document->Root()->FindChild(Name);
    if (!section)
        throw Error("The package document \"" + FileName + "\" has no \"" + Name + "\" element.");
    return section;
}

void PackageDocument::WriteMetadataText(const char* Name, const std::string& Value) {
    if (!IsXmlText(Value))
        throw Error("The text cannot be written to \"" + FileName +
                    "\": it is not valid UTF-8 or holds a character that XML does not allow.");
    XmlElement* metadata = RequireSection("metadata");
    XmlElement* element = metadata->FindChild(Name);
    if (element && element->Text() != Value && WithCrLf(element->Text()) != Value)
        RemoveStaleDescriptions(*metadata, *element, std::string_view(Name) == "dc:title");
    if (!element)
        element = metadata->AppendElement(Name);
    // EPUB 3 metadata refines an element through its id: that attribute stays.
    element->ClearAttributesExcept("id");
    element->SetText(Value);
    Save();
}

bool PackageDocument::HasManifest() const {
    return Document->Root()->FindChild("manifest") != nullptr;
}

std::vector<PackageDocument::ManifestItem> PackageDocument::GetManifestItems() const {
    std::vector<ManifestItem> items;
    const XmlElement* manifest = Document->Root()->FindChild("manifest");
    if (!manifest)
        return items;
    for (const XmlElement* e : manifest->FindDescendants("item")) {
        ManifestItem item{e->AttributeValue("id"),
                          e->AttributeValue("href"),
                          {},
                          e->AttributeValue("media-type")};
        const std::string reference = item.Href.substr(0, item.Href.find_first_of("#?"));
        const std::size_t colon = reference.find(':');
        if (!reference.empty() && reference.front() != '/' &&
            (colon == std::string::npos || colon > reference.find('/')))
            item.Path =
                std::filesystem::path(OpfDir + PercentDecoded(reference)).lexically_normal();
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::string> PackageDocument::GetSpinePaths() const {
    std::vector<std::string> paths;
    const XmlElement* spine = Document->Root()->FindChild("spine");
    if (!spine)
        return paths;
    const std::vector<ManifestItem> items = GetManifestItems();
    for (const XmlElement* itemref : spine->FindDescendants("itemref")) {
        const std::string idref = itemref->AttributeValue("idref");
        for (const ManifestItem& item : items) {
            if (item.Id == idref) {
                if (!item.Path.empty())
                    paths.push_back(item.Path);
                break;
            }
        }
    }
    return paths;
}

void PackageDocument::SetManifestMediaType(const std::string& Path, const std::string& MediaType) {
    XmlElement* manifest = RequireSection("manifest");
    const std::string wanted = std::filesystem::path(Path).lexically_normal();
    const std::vector<ManifestItem> items = GetManifestItems();
    const std::vector<XmlElement*> elements = manifest->FindDescendants("item");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].Path != wanted)
            continue;
        if (items[i].MediaType == MediaType)
            return;
        elements[i]->SetAttributeValue("media-type", MediaType);
        Save();
        return;
    }
    // A new item, its id made unique among the items.
    const std::string stem = "font-css";
    std::string id = stem;
    for (int n = 1;; ++n) {
        bool taken = false;
        for (const ManifestItem& item : items)
            taken = taken || item.Id == id;
        if (!taken)
            break;
        id = stem + "-" + std::to_string(n);
    }
    const std::string href =
        PercentEncoded(std::filesystem::path(wanted).lexically_relative(OpfDir).string());
    XmlElement* item = manifest->AppendElement("item");
    item->AddAttribute("id", id);
    item->AddAttribute("href", href);
    item->AddAttribute("media-type", MediaType);
    Save();
}

void PackageDocument::Save() const {
    Document->SaveToFile(FileName);
}

}  // namespace qv
