// Reading and changing elements, and the document's ownership of its nodes.
#include <algorithm>
#include <cctype>
#include <new>
#include <unordered_set>

#include "platform/Errors.h"
#include "platform/text/AsciiCase.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

namespace qv {

using xml::IsSpace;

namespace {

// A value the program sets must be text that XML can hold.
void RequireXmlText(std::string_view value) {
    if (!IsXmlText(value))
        throw Error("The text is not valid UTF-8 or holds a character that XML does not allow.");
}

// The text of a text or CDATA node without its markup.
std::string_view Content(const XmlNode& node) {
    std::string_view raw = node.Raw();
    if (node.Kind() == XmlNodeKind::CData)
        raw = raw.substr(9, raw.size() - 12);
    return raw;
}

std::size_t LeadingSpace(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && IsSpace(s[n]))
        ++n;
    return n;
}

std::size_t TrailingSpace(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && IsSpace(s[s.size() - 1 - n]))
        ++n;
    return n;
}

// "xmlns" and "xmlns:prefix" declare namespaces rather than describe the element.
bool IsNamespaceDeclaration(std::string_view name) {
    return name == "xmlns" || name.starts_with("xmlns:");
}

// Whether a declared prefix can name elements and attributes: a name without a colon that does
// not begin with a digit, "-" or "." ("xmlns:1dc" or "xmlns:a:b" bind nothing usable).
bool IsUsablePrefix(std::string_view prefix) {
    if (prefix.empty())
        return false;
    const auto start = static_cast<unsigned char>(prefix.front());
    if (!(std::isalpha(start) || start == '_' || start >= 0x80))
        return false;
    return std::all_of(prefix.begin(), prefix.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return std::isalnum(b) || b == '_' || b == '-' || b == '.' || b >= 0x80;
    });
}

bool IsTextLike(const XmlNode* node) {
    return node->Kind() == XmlNodeKind::Text || node->Kind() == XmlNodeKind::CData;
}

// Whitespace that holds a line end. A node between two such runs stands alone on its line; one
// that is the last child shares its line with the parent's end tag.
bool IsLineBreakingSpace(const XmlNode* node) {
    return node && node->Kind() == XmlNodeKind::Whitespace &&
           node->Raw().find('\n') != std::string::npos;
}

}  // namespace

XmlElement* XmlNode::AsElement() {
    return kind_ == XmlNodeKind::Element ? static_cast<XmlElement*>(this) : nullptr;
}

const XmlElement* XmlNode::AsElement() const {
    return kind_ == XmlNodeKind::Element ? static_cast<const XmlElement*>(this) : nullptr;
}

XmlElement* XmlElement::FindChild(std::string_view name) const {
    for (XmlNode* child : children_) {
        XmlElement* e = child->AsElement();
        if (e && EqualsIgnoreAsciiCase(e->name_, name))
            return e;
    }
    return nullptr;
}

std::vector<XmlElement*> XmlElement::FindDescendants(std::string_view name) const {
    std::vector<XmlElement*> found;
    std::vector<const XmlElement*> pending{this};
    while (!pending.empty()) {
        const XmlElement* e = pending.back();
        pending.pop_back();
        // Children go on the stack last first, so that they come off in document order.
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) {
            if (XmlElement* child = (*it)->AsElement())
                pending.push_back(child);
        }
        if (e != this && EqualsIgnoreAsciiCase(e->name_, name))
            found.push_back(const_cast<XmlElement*>(e));
    }
    return found;
}

bool XmlElement::HasAttribute(std::string_view name) const {
    return std::any_of(items_.begin(), items_.end(), [&](const XmlTagItem& item) {
        return item.isAttribute && EqualsIgnoreAsciiCase(item.text, name);
    });
}

std::string XmlElement::AttributeValue(std::string_view name) const {
    for (const XmlTagItem& item : items_) {
        if (item.isAttribute && EqualsIgnoreAsciiCase(item.text, name))
            return xml::ResolveReferences(item.rawValue);
    }
    return {};
}

std::string_view XmlElement::AttributeValue(std::string_view name, std::string& scratch) const {
    for (const XmlTagItem& item : items_) {
        if (item.isAttribute && EqualsIgnoreAsciiCase(item.text, name)) {
            if (item.rawValue.find('&') == std::string_view::npos)
                return item.rawValue;
            scratch = xml::ResolveReferences(item.rawValue);
            return scratch;
        }
    }
    return {};
}

void XmlElement::SetAttributeValue(std::string_view name, std::string_view value) {
    for (XmlTagItem& item : items_) {
        if (item.isAttribute && EqualsIgnoreAsciiCase(item.text, name)) {
            RequireXmlText(value);
            item.rawValue = doc_->Keep(xml::Escape(xml::NormalizeLineEnds(value), true));
            Touch();
            return;
        }
    }
    AddAttribute(name, value);
}

void XmlElement::RemoveAttribute(std::string_view name) {
    std::pmr::vector<XmlTagItem> kept(items_.get_allocator());
    for (XmlTagItem& item : items_) {
        if (item.isAttribute && EqualsIgnoreAsciiCase(item.text, name)) {
            if (!kept.empty() && !kept.back().isAttribute)
                kept.pop_back();
            Touch();
        } else {
            kept.push_back(std::move(item));
        }
    }
    items_ = std::move(kept);
}

void XmlElement::ClearAttributes() {
    std::erase_if(items_, [](const XmlTagItem& item) {
        return item.isAttribute && !IsNamespaceDeclaration(item.text);
    });
    MergeAdjacentSpace();
}

void XmlElement::ClearAttributesExcept(std::string_view keep) {
    std::erase_if(items_, [&](const XmlTagItem& item) {
        return item.isAttribute && !IsNamespaceDeclaration(item.text) &&
               !EqualsIgnoreAsciiCase(item.text, keep);
    });
    MergeAdjacentSpace();
}

std::string_view XmlElement::LocalName() const {
    const std::string_view name = name_;
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string_view> XmlElement::NamespaceDeclarationValue() const {
    const std::size_t colon = name_.find(':');
    // "xmlns" declares the default namespace, "xmlns:p" the prefix p.
    const auto declares = [&](std::string_view attribute) {
        if (!attribute.starts_with("xmlns"))
            return false;
        attribute.remove_prefix(5);
        if (colon == std::string::npos)
            return attribute.empty();
        return attribute.size() == colon + 1 && attribute[0] == ':' &&
               attribute.substr(1) == std::string_view(name_).substr(0, colon);
    };
    for (const XmlElement* e = this; e; e = e->Parent()) {
        for (const XmlTagItem& item : e->items_) {
            if (item.isAttribute && declares(item.text))
                return item.rawValue;
        }
    }
    return std::nullopt;
}

bool XmlElement::DeclaresNamespace() const {
    return std::any_of(items_.begin(), items_.end(), [](const XmlTagItem& item) {
        return item.isAttribute && IsNamespaceDeclaration(item.text);
    });
}

std::string XmlElement::NamespaceUri() const {
    const std::optional<std::string_view> value = NamespaceDeclarationValue();
    return value ? xml::ResolveReferences(*value) : std::string();
}

bool XmlElement::Is(std::string_view uri, std::string_view localName,
                    std::string_view conventionalName) const {
    // The names are compared first: resolving the namespace walks up the ancestors.
    const bool local = EqualsIgnoreAsciiCase(LocalName(), localName);
    const bool conventional = EqualsIgnoreAsciiCase(name_, conventionalName);
    if (!local && !conventional)
        return false;
    // A value without references is its own text: most are compared without a copy.
    const std::optional<std::string_view> value = NamespaceDeclarationValue();
    if (!value || value->empty())
        return conventional;
    if (value->find('&') == std::string_view::npos)
        return *value == uri && local;
    return xml::ResolveReferences(*value) == uri && local;
}

std::optional<std::string> XmlElement::PrefixOf(std::string_view uri) const {
    // The nearest declaration of each prefix wins: one redeclared closer in binds it elsewhere.
    std::unordered_set<std::string> seen;
    for (const XmlElement* e = this; e; e = e->Parent()) {
        for (const XmlTagItem& item : e->items_) {
            if (!item.isAttribute || !IsNamespaceDeclaration(item.text))
                continue;
            const std::string prefix =
                item.text.size() > 5 ? std::string(item.text.substr(6)) : std::string();
            // A prefix that cannot stand in a name is no binding to write names with.
            if (!prefix.empty() && !IsUsablePrefix(prefix))
                continue;
            if (!seen.insert(prefix).second)
                continue;
            if (xml::ResolveReferences(item.rawValue) == uri)
                return prefix;
        }
    }
    return std::nullopt;
}

// Runs of whitespace that the removed attributes used to separate become one: the first that
// holds a line break, or else the first. Without this, each rewrite of the same attributes
// would leave one more blank in the tag.
void XmlElement::MergeAdjacentSpace() {
    std::pmr::vector<XmlTagItem> merged(items_.get_allocator());
    for (XmlTagItem& item : items_) {
        if (!item.isAttribute && !merged.empty() && !merged.back().isAttribute) {
            if (merged.back().text.find('\n') == std::string_view::npos &&
                item.text.find('\n') != std::string_view::npos)
                merged.back().text = item.text;
            continue;
        }
        merged.push_back(std::move(item));
    }
    items_ = std::move(merged);
    Touch();
}

void XmlElement::AddAttribute(std::string_view name, std::string_view value) {
    RequireXmlText(value);
    XmlTagItem item;
    item.isAttribute = true;
    item.text = doc_->Keep(std::string(name));
    item.equals = "=";
    item.quote = '"';
    item.rawValue = doc_->Keep(xml::Escape(xml::NormalizeLineEnds(value), true));
    items_.push_back(std::move(item));
    Touch();
}

bool XmlElement::RemoveChild(XmlNode* child) {
    return RemoveChildren({child}) == 1;
}

std::size_t XmlElement::RemoveChildren(const std::vector<XmlNode*>& nodes) {
    const std::unordered_set<XmlNode*> gone(nodes.begin(), nodes.end());
    std::vector<XmlNode*> kept;
    kept.reserve(children_.size());
    std::size_t removed = 0;
    bool restOfLineGone = false;  // the blanks that open the next node ended a removed line
    for (std::size_t i = 0; i < children_.size(); ++i) {
        XmlNode* child = children_[i];
        if (!gone.contains(child)) {
            if (restOfLineGone && child->kind_ == XmlNodeKind::Whitespace)
                child->raw_.erase(0, child->raw_.find('\n'));
            restOfLineGone = false;
            kept.push_back(child);
            continue;
        }
        child->parent_ = nullptr;
        ++removed;
        XmlNode* before = kept.empty() ? nullptr : kept.back();
        const XmlNode* after = i + 1 < children_.size() ? children_[i + 1] : nullptr;
        if (!IsLineBreakingSpace(before) || !IsLineBreakingSpace(after))
            continue;
        // The node's line goes: the line end and indentation before it, the blanks after it.
        before->raw_.erase(before->raw_.rfind('\n'));
        if (before->raw_.empty()) {
            before->parent_ = nullptr;
            kept.pop_back();
        }
        restOfLineGone = true;
    }
    children_ = std::move(kept);
    if (removed > 0)
        Touch();
    return removed;
}

XmlElement* XmlElement::AppendElement(std::string_view name) {
    XmlElement* e = doc_->NewElement(std::string(name));
    e->edited_ = true;
    e->parent_ = this;
    children_.push_back(e);
    Touch();
    return e;
}

XmlElement* XmlElement::InsertElementAfter(const XmlNode* sibling, std::string_view name) {
    const auto at = std::find(children_.begin(), children_.end(), sibling);
    if (at == children_.end())
        return AppendElement(name);
    std::vector<XmlNode*> inserted;
    if (at != children_.begin() && IsLineBreakingSpace(*(at - 1))) {
        const std::string& space = (*(at - 1))->Raw();
        XmlNode* indent = doc_->NewNode(XmlNodeKind::Whitespace, space.substr(space.rfind('\n')));
        indent->parent_ = this;
        inserted.push_back(indent);
    }
    XmlElement* e = doc_->NewElement(std::string(name));
    e->edited_ = true;
    e->parent_ = this;
    inserted.push_back(e);
    children_.insert(at + 1, inserted.begin(), inserted.end());
    Touch();
    return e;
}

std::string XmlElement::Text() const {
    const auto it = std::find_if(children_.begin(), children_.end(), IsTextLike);
    if (it == children_.end())
        return {};
    std::string_view content = Content(**it);
    content.remove_prefix(LeadingSpace(content));
    content.remove_suffix(TrailingSpace(content));
    if ((*it)->Kind() == XmlNodeKind::CData)
        return std::string(content);
    return xml::ResolveReferences(content);
}

void XmlElement::SetText(std::string_view value) {
    RequireXmlText(value);
    Touch();
    const auto first = std::find_if(children_.begin(), children_.end(), IsTextLike);
    const XmlNode* kept = first == children_.end() || value.empty() ? nullptr : *first;
    // The value becomes the only text: a later piece left behind would read as the text once the
    // first is gone, or run into the new text where that replaces a CDATA section.
    for (XmlNode* child : children_) {
        if (IsTextLike(child) && child != kept)
            child->parent_ = nullptr;
    }
    std::erase_if(children_, [&](const XmlNode* n) { return IsTextLike(n) && n != kept; });
    if (value.empty())
        return;
    const std::string escaped = xml::Escape(xml::NormalizeLineEnds(value), false);
    if (!kept) {
        XmlNode* text = doc_->NewNode(XmlNodeKind::Text, escaped);
        text->parent_ = this;
        children_.insert(children_.begin(), text);
        return;
    }
    const auto it = std::find(children_.begin(), children_.end(), kept);
    const std::string_view old = Content(**it);
    const std::size_t lead = LeadingSpace(old);
    const std::size_t trail = lead == old.size() ? 0 : TrailingSpace(old);
    XmlNode* text =
        doc_->NewNode(XmlNodeKind::Text, std::string(old.substr(0, lead)) + escaped +
                                             std::string(old.substr(old.size() - trail)));
    text->parent_ = this;
    (*it)->parent_ = nullptr;
    *it = text;
}

XmlElement::XmlElement(XmlDocument& doc, std::string name)
    : XmlNode(XmlNodeKind::Element, {}),
      doc_(&doc),
      name_(std::move(name)),
      items_(&doc.nodeMemory_) {}

XmlDocument::~XmlDocument() {
    for (XmlNode* node : arena_) {
        if (node)
            node->~XmlNode();
    }
}

XmlElement* XmlDocument::NewElement(std::string name) {
    void* memory = nodeMemory_.allocate(sizeof(XmlElement), alignof(XmlElement));
    arena_.push_back(nullptr);  // room to record the node before it is made
    auto* made = new (memory) XmlElement(*this, std::move(name));
    arena_.back() = made;
    return made;
}

XmlNode* XmlDocument::NewNode(XmlNodeKind kind, std::string raw) {
    void* memory = nodeMemory_.allocate(sizeof(XmlNode), alignof(XmlNode));
    arena_.push_back(nullptr);
    auto* made = new (memory) XmlNode(kind, std::move(raw));
    arena_.back() = made;
    return made;
}

std::string_view XmlDocument::Keep(std::string text) {
    return kept_.emplace_back(std::move(text));
}

}  // namespace qv
