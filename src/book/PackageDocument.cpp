#include "book/PackageDocument.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "book/fonts/FontScramble.h"
#include "platform/Errors.h"
#include "platform/fs/Paths.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Utf8.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

namespace qv {

namespace {

// The namespaces of the package document's own elements and of its Dublin Core metadata.
constexpr std::string_view kOpfNs = "http://www.idpf.org/2007/opf";
constexpr std::string_view kDcNs = "http://purl.org/dc/elements/1.1/";

// The file a new cover is copied to, relative to the package document's folder.
constexpr const char* kCoverHref = "images/cover.jpg";
// The EPUB 3 manifest property that marks the cover image.
constexpr const char* kCoverProperty = "cover-image";

bool IsOpf(const XmlElement& e, std::string_view local) {
    return e.Is(kOpfNs, local, local);
}

bool IsDc(const XmlElement& e, std::string_view local) {
    return e.Is(kDcNs, local, "dc:" + std::string(local));
}

// The elements below a parent in document order, each before its own descendants, found one at
// a time.
class ElementWalk {
  public:
    explicit ElementWalk(const XmlElement& parent) : parent_(&parent), pending_{&parent} {}

    // The next element for which match holds, or nullptr after the last.
    template <class Match>
    const XmlElement* Next(Match&& match) {
        while (!pending_.empty()) {
            const XmlElement* e = pending_.back();
            pending_.pop_back();
            for (auto it = e->Children().rbegin(); it != e->Children().rend(); ++it) {
                if (const XmlElement* child = (*it)->AsElement())
                    pending_.push_back(child);
            }
            if (e != parent_ && match(*e))
                return e;
        }
        return nullptr;
    }

  private:
    const XmlElement* parent_;
    std::vector<const XmlElement*> pending_;
};

// Every element below parent for which match holds, in document order, each before its own
// descendants.
template <class Match>
std::vector<XmlElement*> Below(const XmlElement& parent, Match match) {
    std::vector<XmlElement*> found;
    ElementWalk walk(parent);
    while (const XmlElement* e = walk.Next(match))
        found.push_back(const_cast<XmlElement*>(e));
    return found;
}

// Siblings of one name that declare no namespace themselves are alike to IsOpf, which walks up
// the ancestors: the answer for one holds for the next (a manifest holds thousands of items).
std::vector<XmlElement*> OpfBelow(const XmlElement& parent, std::string_view local) {
    const XmlElement* lastParent = nullptr;
    std::string_view lastName;
    bool lastIs = false;
    return Below(parent, [&](const XmlElement& e) {
        if (e.DeclaresNamespace())
            return IsOpf(e, local);
        if (e.Parent() != lastParent || e.Name() != lastName) {
            lastParent = e.Parent();
            lastName = e.Name();
            lastIs = IsOpf(e, local);
        }
        return lastIs;
    });
}

XmlElement* First(const std::vector<XmlElement*>& elements) {
    return elements.empty() ? nullptr : elements.front();
}

XmlElement* Last(const std::vector<XmlElement*>& elements) {
    return elements.empty() ? nullptr : elements.back();
}

// The root element's child of that local name in the OPF namespace, or nullptr.
XmlElement* Section(const XmlElement& root, std::string_view local) {
    for (XmlNode* child : root.Children()) {
        XmlElement* e = child->AsElement();
        if (e && IsOpf(*e, local))
            return e;
    }
    return nullptr;
}

// The value of an attribute in the OPF namespace ("opf:role" as EPUB 2 writes it), under
// whatever prefix the document binds to that namespace.
std::string OpfAttribute(const XmlElement& e, std::string_view local) {
    const std::optional<std::string> prefix = e.PrefixOf(kOpfNs);
    if (prefix && !prefix->empty())
        return e.AttributeValue(*prefix + ":" + std::string(local));
    return e.AttributeValue("opf:" + std::string(local));
}

// The name under which an OPF attribute is written on e; declares the "opf" prefix on e when
// no prefix is bound to that namespace there (an attribute without one is in no namespace).
std::string OpfAttributeName(XmlElement& e, std::string_view local) {
    const std::optional<std::string> prefix = e.PrefixOf(kOpfNs);
    if (prefix && !prefix->empty())
        return *prefix + ":" + std::string(local);
    if (!e.HasAttribute("opf:" + std::string(local)))
        e.AddAttribute("xmlns:opf", kOpfNs);
    return "opf:" + std::string(local);
}

// The name of a new OPF element local inside parent: under parent's own prefix when parent is
// an OPF element (no prefix in the default namespace), else under one bound to the namespace.
std::string OpfName(const XmlElement& parent, std::string_view local) {
    std::string prefix;
    if (parent.NamespaceUri() == kOpfNs) {
        prefix = parent.Name().substr(0, parent.Name().size() - parent.LocalName().size());
    } else if (const std::optional<std::string> bound = parent.PrefixOf(kOpfNs)) {
        prefix = bound->empty() ? "" : *bound + ":";
    }
    return prefix + std::string(local);
}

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

// The first OPF element Local below Parent whose attribute AttributeName is exactly
// AttributeValue, or nullptr.
XmlElement* FindElementByAttribute(const XmlElement& Parent, std::string_view Local,
                                   const std::string& AttributeName,
                                   const std::string& AttributeValue) {
    for (XmlElement* e : OpfBelow(Parent, Local)) {
        if (e->AttributeValue(AttributeName) == AttributeValue)
            return e;
    }
    return nullptr;
}

// The first element as FindElementByAttribute finds it; the later matches that are direct
// children of Parent are removed, so that the one a write leaves is the only one a reader
// sees there.
XmlElement* KeepFirstByAttribute(XmlElement& Parent, std::string_view Local,
                                 const std::string& AttributeName,
                                 const std::string& AttributeValue) {
    XmlElement* first = nullptr;
    std::vector<XmlNode*> later;
    for (XmlElement* e : OpfBelow(Parent, Local)) {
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

// The text of an element as the front ends show it, line ends as CR LF.
std::string TextOf(const XmlElement* e) {
    return e ? WithCrLf(e->Text()) : std::string();
}

// The metadata of a package document, with what writing its fields needs.
class Metadata {
  public:
    Metadata(XmlDocument& document, XmlElement& metadata)
        : doc_(document),
          md_(metadata),
          epub3_(document.Root()->AttributeValue("version").starts_with('3')) {}

    bool Epub3() const { return epub3_; }
    XmlElement& Element() const { return md_; }

    // The Dublin Core elements local that stand directly in the metadata.
    std::vector<XmlElement*> Dc(std::string_view local) const {
        std::vector<XmlElement*> found;
        for (XmlNode* child : md_.Children()) {
            XmlElement* e = child->AsElement();
            if (e && IsDc(*e, local))
                found.push_back(e);
        }
        return found;
    }
    std::vector<XmlElement*> Metas() const { return OpfBelow(md_, "meta"); }

    // The metas that refine e through its id.
    std::vector<XmlElement*> Refinements(const XmlElement& e) const {
        const std::string id = e.AttributeValue("id");
        std::vector<XmlElement*> found;
        if (id.empty())
            return found;
        for (XmlElement* meta : Metas()) {
            if (meta->AttributeValue("refines") == "#" + id)
                found.push_back(meta);
        }
        return found;
    }
    XmlElement* Refinement(const XmlElement& e, std::string_view property) const {
        for (XmlElement* meta : Refinements(e)) {
            if (meta->AttributeValue("property") == property)
                return meta;
        }
        return nullptr;
    }
    // The first meta with that "name" (EPUB 2 form, as calibre writes its own fields).
    XmlElement* NamedMeta(std::string_view name) const {
        for (XmlElement* meta : Metas()) {
            if (meta->AttributeValue("name") == name)
                return meta;
        }
        return nullptr;
    }
    // The first meta with that "property" that refines nothing.
    XmlElement* PropertyMeta(std::string_view property) const {
        for (XmlElement* meta : Metas()) {
            if (meta->AttributeValue("property") == property && !meta->HasAttribute("refines"))
                return meta;
        }
        return nullptr;
    }

    // The creator's role: "opf:role", else its EPUB 3 "role" refinement; "" when none.
    std::string RoleOf(const XmlElement& creator) const {
        std::string role = OpfAttribute(creator, "role");
        if (role.empty())
            role = TextOf(Refinement(creator, "role"));
        return role;
    }
    // The creators that are authors: role "aut" or no role at all.
    std::vector<XmlElement*> Authors() const {
        std::vector<XmlElement*> authors;
        for (XmlElement* c : Dc("creator")) {
            const std::string role = RoleOf(*c);
            if (role.empty() || EqualsIgnoreAsciiCase(role, "aut"))
                authors.push_back(c);
        }
        return authors;
    }
    // The author's sort name: its EPUB 3 "file-as" refinement, else "opf:file-as".
    std::string SortOf(const XmlElement& creator) const {
        if (const XmlElement* fileAs = Refinement(creator, "file-as"))
            return TextOf(fileAs);
        return OpfAttribute(creator, "file-as");
    }
    // The EPUB 3 collection that names the series, or nullptr.
    XmlElement* SeriesCollection() const {
        for (XmlElement* meta : Metas()) {
            if (meta->AttributeValue("property") != "belongs-to-collection" ||
                meta->HasAttribute("refines"))
                continue;
            if (TextOf(Refinement(*meta, "collection-type")) == "series")
                return meta;
        }
        return nullptr;
    }
    // The publication date: the first dc:date without an "opf:event", or of the event
    // "publication".
    XmlElement* PublicationDate() const {
        for (XmlElement* date : Dc("date")) {
            const std::string event = OpfAttribute(*date, "event");
            if (event.empty() || event == "publication")
                return date;
        }
        return nullptr;
    }

    // A new element on a line of its own after `after` (in after's parent), or after the last
    // element of the metadata when after is nullptr. The Dublin Core prefix is declared on it
    // when the document binds none.
    XmlElement* NewDc(std::string_view local, const XmlNode* after = nullptr) {
        const std::optional<std::string> prefix = md_.PrefixOf(kDcNs);
        const std::string name = !prefix           ? "dc:" + std::string(local)
                                 : prefix->empty() ? std::string(local)
                                                   : *prefix + ":" + std::string(local);
        XmlElement* e = Insert(name, after);
        if (!prefix)
            e->AddAttribute("xmlns:dc", kDcNs);
        return e;
    }
    XmlElement* NewMeta(const XmlNode* after = nullptr) {
        return Insert(OpfName(md_, "meta"), after);
    }
    // An EPUB 3 refinement of e after its last one (or after e), holding value.
    XmlElement* NewRefinement(XmlElement& e, std::string_view property, std::string_view value,
                              const char* idStem) {
        const std::string id = IdOf(e, idStem);
        const std::vector<XmlElement*> existing = Refinements(e);
        XmlElement* meta = NewMeta(existing.empty() ? &e : existing.back());
        meta->AddAttribute("refines", "#" + id);
        meta->AddAttribute("property", property);
        meta->SetText(value);
        return meta;
    }
    // Sets e's refinement of that property to value: rewritten when there is one, added when
    // there is none, removed when value is "".
    void SetRefinement(XmlElement& e, std::string_view property, const std::string& value,
                       const char* idStem) {
        XmlElement* meta = Refinement(e, property);
        if (value.empty()) {
            if (meta)
                RemoveElements({meta});
        } else if (meta) {
            if (meta->Text() != xml::NormalizeLineEnds(value))
                meta->SetText(value);
        } else {
            NewRefinement(e, property, value, idStem);
        }
    }
    // e's id, given one made unique in the document when it has none.
    std::string IdOf(XmlElement& e, const char* stem) {
        std::string id = e.AttributeValue("id");
        if (!id.empty())
            return id;
        std::vector<std::string> taken;
        for (XmlElement* any : Below(*doc_.Root(), [](const XmlElement&) { return true; }))
            taken.push_back(any->AttributeValue("id"));
        for (int n = 1;; ++n) {
            id = std::string(stem) + "-" + std::to_string(n);
            if (std::find(taken.begin(), taken.end(), id) == taken.end())
                break;
        }
        // An empty id is no id: it is replaced, never written a second time beside the new one.
        e.SetAttributeValue("id", id);
        return id;
    }
    // Removes elements and whatever refines them.
    void RemoveWithRefinements(const std::vector<XmlElement*>& elements) {
        std::vector<XmlElement*> gone = elements;
        for (XmlElement* e : elements) {
            const std::vector<XmlElement*> r = Refinements(*e);
            gone.insert(gone.end(), r.begin(), r.end());
        }
        RemoveElements(gone);
    }

  private:
    XmlElement* Insert(const std::string& name, const XmlNode* after) {
        if (after && after->Parent())
            return after->Parent()->InsertElementAfter(after, name);
        XmlElement* last = nullptr;
        for (XmlNode* child : md_.Children()) {
            if (XmlElement* e = child->AsElement())
                last = e;
        }
        return md_.InsertElementAfter(last, name);
    }

    XmlDocument& doc_;
    XmlElement& md_;
    bool epub3_;
};

// The refinements that describe an element's text rather than the element: how it sorts and how
// it is written in another script. They no longer fit once the text changes.
bool DescribesTheText(const XmlElement& meta) {
    const std::string property = meta.AttributeValue("property");
    return property == "file-as" || property == "alternate-script";
}

void RemoveScriptRefinements(Metadata& md, const XmlElement& e) {
    std::vector<XmlElement*> stale;
    for (XmlElement* meta : md.Refinements(e)) {
        if (meta->AttributeValue("property") == "alternate-script")
            stale.push_back(meta);
    }
    RemoveElements(stale);
}

// Sets a meta's "content" (EPUB 2 form) when it differs.
void SetContent(XmlElement& meta, const std::string& value) {
    if (meta.AttributeValue("content") != value)
        meta.SetAttributeValue("content", value);
}

// A named meta (calibre's EPUB 2 fields) set to value, added when missing, removed when value is
// "". Without add, only an existing one is kept in step.
void SetNamedMeta(Metadata& md, const char* name, const std::string& value, bool add) {
    XmlElement* meta = md.NamedMeta(name);
    if (value.empty()) {
        if (meta)
            RemoveElements({meta});
    } else if (meta) {
        SetContent(*meta, value);
    } else if (add) {
        XmlElement* last = Last(md.Metas());
        meta = md.NewMeta(last);
        meta->AddAttribute("name", name);
        meta->AddAttribute("content", value);
    }
}

void WriteTitle(Metadata& md, const std::string& value, const std::optional<std::string>& sort) {
    std::vector<XmlElement*> titles = md.Dc("title");
    XmlElement* title = First(titles);
    // The book has one title: a subtitle or another title left beside it would be shown with it.
    if (titles.size() > 1)
        md.RemoveWithRefinements(std::vector<XmlElement*>(titles.begin() + 1, titles.end()));
    if (!title) {
        title = md.NewDc("title");
    } else {
        std::vector<XmlElement*> stale;
        for (XmlElement* meta : md.Refinements(*title)) {
            if (DescribesTheText(*meta) && !(sort && meta->AttributeValue("property") == "file-as"))
                stale.push_back(meta);
        }
        if (!sort) {
            if (XmlElement* titleSort = md.NamedMeta("calibre:title_sort"))
                stale.push_back(titleSort);
        }
        RemoveElements(stale);
    }
    // EPUB 3 metadata refines an element through its id: that attribute stays.
    title->ClearAttributesExcept("id");
    title->SetText(value);
}

void WriteTitleSort(Metadata& md, const std::string& sort) {
    XmlElement* title = First(md.Dc("title"));
    SetNamedMeta(md, "calibre:title_sort", sort, !md.Epub3() || !title);
    if (md.Epub3() && title)
        md.SetRefinement(*title, "file-as", sort, "title");
}

// Writes an author's sort name in the form of the document's version.
void WriteAuthorSort(Metadata& md, XmlElement& author, const std::string& sort) {
    if (md.Epub3()) {
        md.SetRefinement(author, "file-as", sort, "creator");
        return;
    }
    const std::string name = OpfAttributeName(author, "file-as");
    if (sort.empty())
        author.RemoveAttribute(name);
    else if (author.AttributeValue(name) != sort)
        author.SetAttributeValue(name, sort);
}

// Gives author the role aut: opf:role in EPUB 2, a role refinement in EPUB 3.
void AddAuthorRole(Metadata& md, XmlElement& author) {
    if (md.Epub3())
        md.NewRefinement(author, "role", "aut", "creator")->AddAttribute("scheme", "marc:relators");
    else  // an empty role is no role: it is replaced, never written a second time
        author.SetAttributeValue(OpfAttributeName(author, "role"), "aut");
}

void WriteAuthors(Metadata& md, const std::string& value, const std::string& sort) {
    std::vector<std::string> names = SplitAuthors(value);
    if (names.empty())
        names.emplace_back();
    const std::vector<std::string> sortParts = SplitAuthors(sort);
    std::vector<XmlElement*> authors = md.Authors();
    // New authors follow the last author, else the last creator, else the title.
    XmlElement* after = Last(authors);
    if (!after)
        after = Last(md.Dc("creator"));
    if (!after)
        after = First(md.Dc("title"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // EPUB 2 readers (calibre) take the whole sort from the first author; EPUB 3 readers join
        // the sort of each author, so there each holds its own.
        const bool own = md.Epub3() && sortParts.size() == names.size();
        std::string authorSort = sort;
        if (i > 0 || own)
            authorSort = sortParts.size() == names.size() ? sortParts[i] : AuthorSortOf(names[i]);
        XmlElement* author = nullptr;
        if (i < authors.size()) {
            author = authors[i];
            if (WithCrLf(author->Text()) != WithCrLf(names[i])) {
                RemoveScriptRefinements(md, *author);
                author->SetText(names[i]);
            }
            // A reader that finds a role on some creators takes only those with role aut for
            // authors: an author without a role gets it when new authors, which carry it, join.
            if (names.size() > authors.size() && md.RoleOf(*author).empty())
                AddAuthorRole(md, *author);
        } else {
            author = md.NewDc("creator", after);
            if (md.Epub3())
                md.IdOf(*author, "creator");
            author->SetText(names[i]);
            AddAuthorRole(md, *author);
        }
        WriteAuthorSort(md, *author, authorSort);
        const std::vector<XmlElement*> refinements = md.Refinements(*author);
        after = refinements.empty() ? author : refinements.back();
    }
    if (authors.size() > names.size())
        md.RemoveWithRefinements(std::vector<XmlElement*>(
            authors.begin() + static_cast<std::ptrdiff_t>(names.size()), authors.end()));
}

void WriteSeries(Metadata& md, const std::string& series, const std::string& index) {
    // calibre's own metas are kept in step wherever they are, and are the EPUB 2 form.
    SetNamedMeta(md, "calibre:series", series, !md.Epub3());
    SetNamedMeta(md, "calibre:series_index", series.empty() ? "" : index, !md.Epub3());
    if (!md.Epub3())
        return;
    XmlElement* collection = md.SeriesCollection();
    if (series.empty()) {
        if (collection)
            md.RemoveWithRefinements({collection});
        return;
    }
    if (!collection) {
        collection = md.NewMeta(Last(md.Metas()));
        collection->AddAttribute("property", "belongs-to-collection");
        md.IdOf(*collection, "series");
        collection->SetText(series);
        md.NewRefinement(*collection, "collection-type", "series", "series");
    } else if (WithCrLf(collection->Text()) != WithCrLf(series)) {
        collection->SetText(series);
    }
    md.SetRefinement(*collection, "group-position", index, "series");
}

// Sets the text of element (one of the kind local), added when missing, removed when value is
// "".
void WriteText(Metadata& md, XmlElement* element, std::string_view local,
               const std::string& value) {
    if (value.empty()) {
        if (element)
            RemoveElements({element});
        return;
    }
    if (!element)
        element = md.NewDc(local, Last(md.Dc(local)));
    if (WithCrLf(element->Text()) != WithCrLf(value))
        element->SetText(value);
}

void WriteTags(Metadata& md, const std::string& value) {
    const std::vector<std::string> tags = SplitTags(value);
    std::vector<XmlElement*> subjects = md.Dc("subject");
    XmlElement* after = Last(subjects);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        XmlElement* subject = i < subjects.size() ? subjects[i] : md.NewDc("subject", after);
        if (subject->Text() != tags[i])
            subject->SetText(tags[i]);
        after = subject;
    }
    if (subjects.size() > tags.size())
        RemoveElements(std::vector<XmlElement*>(
            subjects.begin() + static_cast<std::ptrdiff_t>(tags.size()), subjects.end()));
}

// How an identifier is written: its scheme ("opf:scheme", else the "urn:scheme:" or "scheme:"
// its text begins with) and its value; no scheme for a text that names none.
struct IdentifierForm {
    std::string scheme;
    std::string value;
    std::string textPrefix;  // what the text holds before the value
};

IdentifierForm FormOf(const XmlElement& e) {
    const std::string text = e.Text();
    const std::string scheme = AsciiLower(OpfAttribute(e, "scheme"));
    if (!scheme.empty())
        return {scheme, text, ""};
    std::string_view rest = text;
    std::string prefix;
    if (rest.size() > 4 && EqualsIgnoreAsciiCase(rest.substr(0, 4), "urn:")) {
        prefix = std::string(rest.substr(0, 4));
        rest.remove_prefix(4);
    }
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        }))
        return {};
    return {AsciiLower(std::string(rest.substr(0, colon))), std::string(rest.substr(colon + 1)),
            prefix + std::string(rest.substr(0, colon + 1))};
}

void WriteIdentifiers(Metadata& md, const std::string& uniqueId, const std::string& value) {
    const std::vector<BookIdentifier> given =
        SplitIdentifiers(value).value_or(std::vector<BookIdentifier>{});
    std::vector<std::string> written;
    std::vector<XmlElement*> gone;
    std::vector<XmlElement*> identifiers = md.Dc("identifier");
    // The first identifier that is a UUID gives the key of fonts scrambled the Adobe way.
    const auto adobeKey = std::find_if(identifiers.begin(), identifiers.end(), [](XmlElement* e) {
        return ScrambleKey(ScrambleMethod::Adobe, e->Text()).has_value();
    });
    for (XmlElement* e : identifiers) {
        const IdentifierForm form = FormOf(*e);
        if (form.scheme.empty())
            continue;  // what names no scheme is no field of ours
        // The unique identifier and the Adobe key's keep their text: embedded fonts may be
        // scrambled with them.
        const bool unique = (!uniqueId.empty() && e->AttributeValue("id") == uniqueId) ||
                            (adobeKey != identifiers.end() && e == *adobeKey);
        const auto wanted = std::find_if(given.begin(), given.end(), [&](const BookIdentifier& g) {
            return g.Scheme == form.scheme;
        });
        const bool done = std::find(written.begin(), written.end(), form.scheme) != written.end();
        if (unique) {
            written.push_back(form.scheme);
        } else if (wanted == given.end() || done) {
            gone.push_back(e);
        } else {
            if (form.value != wanted->Value)
                e->SetText(form.textPrefix + wanted->Value);
            written.push_back(form.scheme);
        }
    }
    XmlElement* after = Last(identifiers);
    for (const BookIdentifier& id : given) {
        if (std::find(written.begin(), written.end(), id.Scheme) != written.end())
            continue;
        XmlElement* e = md.NewDc("identifier", after);
        if (md.Epub3()) {
            e->SetText((id.Scheme == "isbn" || id.Scheme == "uuid" ? "urn:" : "") + id.Scheme +
                       ":" + id.Value);
        } else {
            e->AddAttribute(OpfAttributeName(*e, "scheme"),
                            id.Scheme == "isbn" ? std::string("ISBN") : id.Scheme);
            e->SetText(id.Value);
        }
        written.push_back(id.Scheme);
        after = e;
    }
    RemoveElements(gone);
}

// The time of the save as "dcterms:modified" wants it: UTC to the second.
// The time of a change: SOURCE_DATE_EPOCH when it holds a number of seconds, as reproducible
// builds set it so that the same edit of the same book gives the same bytes; else the clock's.
std::string NowUtc() {
    std::time_t now = std::time(nullptr);
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(fixed, &end, 10);
        if (*fixed != '\0' && *end == '\0' && errno == 0 && seconds >= 0)
            now = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void WriteModified(Metadata& md) {
    XmlElement* modified = md.PropertyMeta("dcterms:modified");
    if (!modified) {
        modified = md.NewMeta(Last(md.Metas()));
        modified->AddAttribute("property", "dcterms:modified");
    }
    modified->SetText(NowUtc());
}

bool SameText(const std::string& a, const std::string& b) {
    return xml::NormalizeLineEnds(a) == xml::NormalizeLineEnds(b);
}

}  // namespace

PackageDocument::PackageDocument(const std::string& fileName) : FileName(fileName) {
    const std::size_t slash = FileName.find_last_of('/');
    OpfDir = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    Document = XmlDocument::LoadFile(FileName);
    Fields = ReadFields();
    if (const XmlElement* item = FindCoverItem()) {
        // An href escapes what a URL cannot hold: "my%20cover.jpg" names "my cover.jpg".
        const std::string href = item->AttributeValue("href");
        if (!href.empty())
            CoverPath = OpfDir + PercentDecoded(href);
    }
}

PackageDocument::~PackageDocument() = default;

void PackageDocument::MovedTo(const std::string& fileName) {
    const std::string oldDir = OpfDir;
    FileName = fileName;
    const std::size_t slash = FileName.find_last_of('/');
    OpfDir = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    if (!CoverPath.empty())
        CoverPath = OpfDir + CoverPath.substr(oldDir.size());
}

std::string PackageDocument::GetTitle() const {
    return Fields.at(BookField::Title);
}

std::string PackageDocument::GetCreator() const {
    return Fields.at(BookField::Authors);
}

std::string PackageDocument::GetCoverPath() const {
    return CoverPath;
}

BookFieldValues PackageDocument::ReadFields() const {
    BookFieldValues fields;
    for (const BookFieldName& name : kBookFields)
        fields[name.Field];
    XmlElement* metadata = Section(*Document->Root(), "metadata");
    if (!metadata)
        return fields;
    Metadata md(*Document, *metadata);
    const XmlElement* title = First(md.Dc("title"));
    fields[BookField::Title] = TextOf(title);
    if (const XmlElement* fileAs = title ? md.Refinement(*title, "file-as") : nullptr)
        fields[BookField::TitleSort] = TextOf(fileAs);
    else if (const XmlElement* meta = md.NamedMeta("calibre:title_sort"))
        fields[BookField::TitleSort] = meta->AttributeValue("content");
    std::vector<std::string> authors;
    for (const XmlElement* author : md.Authors())
        authors.push_back(TextOf(author));
    fields[BookField::Authors] = JoinAuthors(authors);
    if (md.Epub3()) {
        // Each author sorts by its own "file-as"; together they read as "Doe, Jane & Roe, Bob".
        std::vector<std::string> sorts;
        for (const XmlElement* author : md.Authors()) {
            const std::string sort = md.SortOf(*author);
            if (!sort.empty())
                sorts.push_back(sort);
        }
        fields[BookField::AuthorSort] = JoinAuthors(sorts);
    } else if (const XmlElement* first = First(md.Authors())) {
        fields[BookField::AuthorSort] = md.SortOf(*first);
    }
    if (XmlElement* collection = md.SeriesCollection()) {
        fields[BookField::Series] = TextOf(collection);
        fields[BookField::SeriesIndex] = TextOf(md.Refinement(*collection, "group-position"));
    } else if (const XmlElement* series = md.NamedMeta("calibre:series")) {
        fields[BookField::Series] = series->AttributeValue("content");
        if (const XmlElement* index = md.NamedMeta("calibre:series_index"))
            fields[BookField::SeriesIndex] = index->AttributeValue("content");
    }
    fields[BookField::Language] = TextOf(First(md.Dc("language")));
    fields[BookField::Publisher] = TextOf(First(md.Dc("publisher")));
    fields[BookField::Date] = TextOf(md.PublicationDate());
    fields[BookField::Comments] = TextOf(First(md.Dc("description")));
    std::vector<std::string> tags;
    for (const XmlElement* subject : md.Dc("subject"))
        tags.push_back(subject->Text());
    std::string joinedTags;
    for (const std::string& tag : tags)
        joinedTags += (joinedTags.empty() ? "" : ", ") + tag;
    fields[BookField::Tags] = joinedTags;
    std::vector<BookIdentifier> identifiers;
    for (const XmlElement* e : md.Dc("identifier")) {
        IdentifierForm form = FormOf(*e);
        if (!form.scheme.empty())
            identifiers.push_back({form.scheme, form.value});
    }
    fields[BookField::Identifiers] = JoinIdentifiers(identifiers);
    return fields;
}

void PackageDocument::SetTitle(const std::string& Value) {
    SetFields({{BookField::Title, Value}});
}

void PackageDocument::SetCreator(const std::string& Value) {
    SetFields({{BookField::Authors, Value}});
}

void PackageDocument::SetFields(const BookFieldValues& values) {
    for (const auto& [field, value] : values) {
        if (!IsXmlText(value))
            throw Error("The text cannot be written to \"" + FileName +
                        "\": it is not valid UTF-8 or holds a character that XML does not allow.");
        const std::string problem = FieldValueProblem(field, value);
        if (!problem.empty())
            throw Error(problem);
    }
    const BookFieldValues now = ReadFields();
    BookFieldValues changed;
    for (const auto& [field, value] : values) {
        if (!SameText(now.at(field), value))
            changed[field] = value;
    }
    if (changed.empty())
        return;
    const auto given = [&](BookField field) -> std::optional<std::string> {
        const auto it = changed.find(field);
        return it == changed.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    Metadata md(*Document, *RequireSection("metadata"));
    if (const auto title = given(BookField::Title))
        WriteTitle(md, *title, given(BookField::TitleSort));
    if (const auto sort = given(BookField::TitleSort))
        WriteTitleSort(md, *sort);
    const auto authors = given(BookField::Authors);
    const auto authorSort = given(BookField::AuthorSort);
    if (authors || authorSort) {
        const std::string names = authors ? *authors : now.at(BookField::Authors);
        // New authors sort by their own names unless a sort is given with them.
        WriteAuthors(md, names, authorSort ? *authorSort : AuthorsSortOf(names));
    }
    if (given(BookField::Series) || given(BookField::SeriesIndex)) {
        const std::string series = given(BookField::Series).value_or(now.at(BookField::Series));
        const std::string index =
            given(BookField::SeriesIndex).value_or(now.at(BookField::SeriesIndex));
        WriteSeries(md, series, index);
    }
    if (const auto language = given(BookField::Language)) {
        const std::vector<XmlElement*> languages = md.Dc("language");
        if (languages.size() > 1)
            RemoveElements(std::vector<XmlElement*>(languages.begin() + 1, languages.end()));
        WriteText(md, First(languages), "language", *language);
    }
    if (const auto publisher = given(BookField::Publisher))
        WriteText(md, First(md.Dc("publisher")), "publisher", *publisher);
    if (const auto date = given(BookField::Date))
        WriteText(md, md.PublicationDate(), "date", *date);
    if (const auto comments = given(BookField::Comments))
        WriteText(md, First(md.Dc("description")), "description", *comments);
    if (const auto tags = given(BookField::Tags))
        WriteTags(md, *tags);
    if (const auto identifiers = given(BookField::Identifiers))
        WriteIdentifiers(md, Document->Root()->AttributeValue("unique-identifier"), *identifiers);
    if (md.Epub3())
        WriteModified(md);
    Save();
}

void PackageDocument::SetCover() {
    XmlElement* metadata = RequireSection("metadata");
    XmlElement* manifest = RequireSection("manifest");

    // The marker and the item written here are the only ones of their kind that stay beside
    // them: a reader that took a later duplicate would show another picture.
    XmlElement* marker = KeepFirstByAttribute(*metadata, "meta", "name", "cover");
    if (!marker)
        marker = metadata->AppendElement(OpfName(*metadata, "meta"));
    marker->ClearAttributes();
    marker->AddAttribute("name", "cover");
    marker->AddAttribute("content", "coverImage");

    // An item that already names the file becomes the cover item, so that the manifest never
    // lists one file twice.
    XmlElement* item = KeepFirstByAttribute(*manifest, "item", "id", "coverImage");
    if (!item)
        item = FindElementByAttribute(*manifest, "item", "href", kCoverHref);
    if (!item)
        item = manifest->AppendElement(OpfName(*manifest, "item"));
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
    for (XmlElement* other : OpfBelow(*manifest, "item")) {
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

const XmlElement* PackageDocument::FindCoverItem() const {
    const XmlElement* root = Document->Root();
    const XmlElement* metadata = Section(*root, "metadata");
    const XmlElement* manifest = Section(*root, "manifest");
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
    for (const XmlElement* e : OpfBelow(*manifest, "item")) {
        if (item)
            break;
        if (HasToken(*e, kCoverProperty))
            item = e;
    }
    return item;
}

XmlElement* PackageDocument::RequireSection(const char* Name) const {
    XmlElement* section = Section(*Document->Root(), Name);
    if (!section)
        throw Error("The package document \"" + FileName + "\" has no \"" + Name + "\" element.");
    return section;
}

bool PackageDocument::HasManifest() const {
    return Section(*Document->Root(), "manifest") != nullptr;
}

std::string PackageDocument::PathOf(const std::string& href) const {
    const std::string_view reference = WithoutFragmentOrQuery(href);
    const std::size_t colon = reference.find(':');
    if (reference.empty() || reference.front() == '/' ||
        (colon != std::string::npos && colon < reference.find('/')))
        return {};
    // Called for every page of a long spine: the path is written once.
    std::string path = OpfDir;
    AppendPercentDecoded(path, reference);
    return LexicallyNormal(std::move(path));
}

std::vector<PackageDocument::ManifestItem> PackageDocument::GetManifestItems() const {
    return ReadManifestItems(true, nullptr);
}

std::vector<PackageDocument::ManifestItem> PackageDocument::GetManifestItemsWithoutPaths(
    const ManifestFilter& keep) const {
    return ReadManifestItems(false, keep);
}

std::vector<PackageDocument::ManifestItem> PackageDocument::ReadManifestItems(
    bool withPaths, const ManifestFilter& keep) const {
    std::vector<ManifestItem> items;
    const XmlElement* manifest = Section(*Document->Root(), "manifest");
    if (!manifest)
        return items;
    std::string typeScratch;
    std::string hrefScratch;
    for (const XmlElement* e : OpfBelow(*manifest, "item")) {
        const std::string_view mediaType = e->AttributeValue("media-type", typeScratch);
        const std::string_view href = e->AttributeValue("href", hrefScratch);
        if (keep && !keep(mediaType, href))
            continue;
        ManifestItem item{e->AttributeValue("id"), std::string(href), {}, std::string(mediaType)};
        if (withPaths)
            item.Path = PathOf(item.Href);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::string> PackageDocument::GetSpinePaths() const {
    std::vector<std::string> paths;
    SpinePages pages(*this);
    while (std::optional<std::string> page = pages.Next())
        paths.push_back(std::move(*page));
    return paths;
}

// The spine's itemrefs, walked as far as the pages asked for.
struct PackageDocument::SpinePages::Walk : ElementWalk {
    using ElementWalk::ElementWalk;
};

// The manifest's items by id, the first of each id. The ids are looked at where they are
// written; only an id holding a reference is copied.
struct PackageDocument::SpinePages::Index {
    explicit Index(const XmlElement& manifest) {
        const std::vector<XmlElement*> items = OpfBelow(manifest, "item");
        byId.reserve(items.size());
        resolvedIds.reserve(items.size());  // never moved: the map's keys may point into them
        for (const XmlElement* item : items) {
            std::string scratch;
            std::string_view id = item->AttributeValue("id", scratch);
            if (id.data() == scratch.data())
                id = resolvedIds.emplace_back(std::move(scratch));
            byId.emplace(id, item);
        }
    }

    std::unordered_map<std::string_view, const XmlElement*> byId;
    std::vector<std::string> resolvedIds;
};

PackageDocument::SpinePages::SpinePages(const PackageDocument& opf) : opf_(opf) {
    if (const XmlElement* spine = Section(*opf.Document->Root(), "spine")) {
        itemrefs_ = std::make_unique<Walk>(*spine);
        manifest_ = Section(*opf.Document->Root(), "manifest");
    }
}

PackageDocument::SpinePages::~SpinePages() = default;
PackageDocument::SpinePages::SpinePages(SpinePages&&) noexcept = default;

std::optional<std::string> PackageDocument::SpinePages::Next() {
    if (!itemrefs_)
        return std::nullopt;
    std::string scratch;
    while (const XmlElement* itemref =
               itemrefs_->Next([](const XmlElement& e) { return IsOpf(e, "itemref"); })) {
        const XmlElement* item = ItemOf(itemref->AttributeValue("idref", scratch));
        if (!item)
            continue;  // an itemref naming no item is passed over
        std::string path = opf_.PathOf(item->AttributeValue("href"));
        if (!path.empty())
            return path;
    }
    return std::nullopt;
}

const XmlElement* PackageDocument::SpinePages::ItemOf(std::string_view id) {
    // The first pages' items are found by walking the manifest, which stops at the item; a
    // reading that goes on has every item indexed by its id once.
    constexpr std::size_t kLookupsOneByOne = 8;
    if (!manifest_)
        return nullptr;
    if (!index_ && ++lookups_ > kLookupsOneByOne)
        index_ = std::make_unique<Index>(*manifest_);
    if (index_) {
        const auto found = index_->byId.find(id);
        return found == index_->byId.end() ? nullptr : found->second;
    }
    // The id is compared first: telling an OPF item walks up the ancestors.
    ElementWalk items(*manifest_);
    std::string scratch;
    return items.Next([&](const XmlElement& e) {
        return e.AttributeValue("id", scratch) == id && IsOpf(e, "item");
    });
}

PackageDocument::IdentifierTexts PackageDocument::GetIdentifierTexts() const {
    IdentifierTexts ids;
    const std::string uniqueId = Document->Root()->AttributeValue("unique-identifier");
    std::vector<const XmlElement*> stack = {Document->Root()};
    while (!stack.empty()) {
        const XmlElement* at = stack.back();
        stack.pop_back();
        if (at->Is(kDcNs, "identifier", "dc:identifier")) {
            const std::string text = at->Text();
            ids.All.push_back(text);
            if (ids.Unique.empty() && !uniqueId.empty() && at->AttributeValue("id") == uniqueId)
                ids.Unique = text;
        }
        const auto& children = at->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (const XmlElement* child = (*it)->AsElement())
                stack.push_back(child);
    }
    return ids;
}

void PackageDocument::SetManifestMediaType(const std::string& Path, const std::string& MediaType) {
    XmlElement* manifest = RequireSection("manifest");
    const std::string wanted = std::filesystem::path(Path).lexically_normal();
    const std::vector<ManifestItem> items = GetManifestItems();
    const std::vector<XmlElement*> elements = OpfBelow(*manifest, "item");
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
    XmlElement* item = manifest->AppendElement(OpfName(*manifest, "item"));
    item->AddAttribute("id", id);
    item->AddAttribute("href", href);
    item->AddAttribute("media-type", MediaType);
    Save();
}

void PackageDocument::Save() const {
    Document->SaveToFile(FileName, XmlSaveForm::AsRead);
}

}  // namespace qv
