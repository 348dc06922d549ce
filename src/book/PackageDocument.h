// The package document (.opf) of a book: reads and rewrites its metadata fields and cover entries.
// Elements are found by their namespace (OPF, Dublin Core), whatever prefix the document gives
// them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/BookFields.h"

namespace qv {

class XmlDocument;
class XmlElement;

class PackageDocument {
  public:
    // Loads the document and reads title, creator and cover path at once; neither this nor the
    // getters change the document or the file. Throws qv::Error when the file cannot be read or
    // is not well-formed XML (the message names the file and line).
    explicit PackageDocument(const std::string& FileName);
    ~PackageDocument();
    PackageDocument(const PackageDocument&) = delete;
    PackageDocument& operator=(const PackageDocument&) = delete;

    // Takes fileName as the document's file, after its folder was moved or renamed whole: the
    // paths read from it (cover, items) and the saves go there from now on.
    void MovedTo(const std::string& fileName);

    // The title as read at creation, or "" when there is none.
    std::string GetTitle() const;
    // The authors as read at creation ("A & B"), or "" when there is none. The authors are the
    // creators with the role "aut" or no role; editors, translators and the like are not.
    std::string GetCreator() const;
    // Every field as read at creation (see BookFields.h); a field the book lacks reads "".
    // Title sort and author sort are the EPUB 3 "file-as" refinements of the title and the first
    // author, else calibre's "calibre:title_sort" and the first author's "opf:file-as"; the
    // series is the EPUB 3 collection of type "series", else calibre's "calibre:series".
    const BookFieldValues& GetFields() const { return Fields; }
    // Full path of the cover image as read at creation, or "" when the book has no cover.
    std::string GetCoverPath() const;

    // Each setter changes only what its comment names and saves the document in the encoding,
    // byte-order mark and line ends it was read with (XmlSaveForm::AsRead); the elements it does
    // not name keep every byte. An element a setter removes takes its line with it; one it adds
    // takes a line of its own beside the elements of its kind. In an EPUB 3 document every
    // change also sets "dcterms:modified" to the time of the save.

    // Writes the fields of values that differ from the document's, in one save; nothing at all
    // when none differs. Throws qv::Error, with nothing written, when a value is refused (see
    // FieldValueProblem) or is not text that XML can hold.
    //  - Title: the first title (every attribute but "id" and the namespace declarations
    //    dropped); the other titles and whatever refines them go, as do the old title's sort
    //    and script refinements and calibre's sort title, unless a title sort is given.
    //  - Authors: the creators that are authors are rewritten in place, in order (keeping their
    //    id and role, and getting the role "aut" when they had none); authors beyond the old
    //    count follow the last one, old authors beyond the new count go with their refinements.
    //    Each author's sort name is written with it: the author sort given, else the one made
    //    from the names (AuthorsSortOf); the first author holds the whole author sort, as
    //    calibre reads it. The other creators stay as they are.
    //  - Series and index: EPUB 3 "belongs-to-collection" with "collection-type" "series" and
    //    "group-position"; EPUB 2 calibre's "calibre:series" and "calibre:series_index".
    //  - Language, publisher, date, comments: the first dc:language, dc:publisher, dc:date (the
    //    publication date), dc:description; other languages go.
    //  - Tags: one dc:subject each, in place of the old ones.
    //  - Identifiers: "scheme:value" each; a scheme the book has takes the new value, a new one
    //    is added ("urn:isbn:..." in EPUB 3, opf:scheme in EPUB 2), a scheme not given goes.
    //    The package's unique identifier keeps its text whatever is given, and so does the first
    //    identifier that is a UUID: fonts may be scrambled with them (the IDPF way with the one,
    //    the Adobe way with the other).
    void SetFields(const BookFieldValues& values);
    // SetFields with the title alone.
    void SetTitle(const std::string& Value);
    // SetFields with the authors alone ("A & B").
    void SetCreator(const std::string& Value);
    // Marks "images/cover.jpg" beside the document as the cover and saves the document. The
    // first cover marker and the first "coverImage" item are rewritten (or added); their later
    // duplicates that stand directly in "metadata" or "manifest" go, and so does any other item
    // naming that file.
    void SetCover();

    // One item of the manifest: its id and href as written, the file it names (a full path,
    // escapes decoded, fragment left out; "" for an href outside the book's folders, such as an
    // absolute path or a URL) and its media type.
    struct ManifestItem {
        std::string Id;
        std::string Href;
        std::string Path;
        std::string MediaType;
    };
    // Whether the document has a manifest, which a stylesheet can be listed in.
    bool HasManifest() const;
    // The manifest's items in document order.
    std::vector<ManifestItem> GetManifestItems() const;
    // The items whose media type and href (as read) keep accepts, with every Path "": for
    // callers that look for a few items of a large manifest, whose paths PathOf then gives. No
    // other item is copied.
    using ManifestFilter = std::function<bool(std::string_view mediaType, std::string_view href)>;
    std::vector<ManifestItem> GetManifestItemsWithoutPaths(const ManifestFilter& keep) const;
    // The file an item's href names, as ManifestItem::Path.
    std::string PathOf(const std::string& href) const;
    // The package's unique identifier (the text of the dc:identifier whose id the package names)
    // and the text of every dc:identifier, in document order: fonts are scrambled with them.
    struct IdentifierTexts {
        std::string Unique;
        std::vector<std::string> All;
    };
    IdentifierTexts GetIdentifierTexts() const;
    // The document as read (for readers of the manifest that match elements by their names
    // alone); it stays unchanged as long as this object is not asked to change it.
    const XmlDocument& Xml() const { return *Document; }
    // The files of the spine's documents (full paths, as ManifestItem::Path), in reading order;
    // an itemref naming no item, or an item outside the book, is passed over.
    std::vector<std::string> GetSpinePaths() const;
    // The same pages one at a time, each page's item looked up when its turn comes: most
    // readings of a long spine stop after its first pages, and a manifest may list thousands of
    // items. It reads the document as it is: it must not outlive it, nor be used across a
    // change of it.
    class SpinePages {
      public:
        explicit SpinePages(const PackageDocument& opf);
        ~SpinePages();
        SpinePages(SpinePages&&) noexcept;
        SpinePages(const SpinePages&) = delete;
        SpinePages& operator=(const SpinePages&) = delete;
        SpinePages& operator=(SpinePages&&) = delete;
        // The next page's path (as GetSpinePaths gives them), or nothing after the last.
        std::optional<std::string> Next();

      private:
        struct Walk;
        struct Index;
        const XmlElement* ItemOf(std::string_view id);

        const PackageDocument& opf_;
        std::unique_ptr<Walk> itemrefs_;
        const XmlElement* manifest_ = nullptr;
        std::size_t lookups_ = 0;
        std::unique_ptr<Index> index_;  // made once a few pages were looked up one by one
    };
    // Makes the file at Path (beside or below the document) a manifest item of MediaType: the
    // first item naming that file gets that media type, and without one a new item is added
    // (with an id no other item has). Saves the document only when it changed.
    void SetManifestMediaType(const std::string& Path, const std::string& MediaType);

  private:
    std::vector<ManifestItem> ReadManifestItems(bool withPaths, const ManifestFilter& keep) const;
    // Every field as the document holds it now.
    BookFieldValues ReadFields() const;
    // The cover item of the manifest as the reading rules find it, or nullptr.
    const XmlElement* FindCoverItem() const;
    // The root element's child of that name; throws qv::Error naming the file when it is missing.
    XmlElement* RequireSection(const char* Name) const;
    // Saves the document over FileName.
    void Save() const;

    std::string FileName;
    std::string OpfDir;
    BookFieldValues Fields;
    std::string CoverPath;
    std::unique_ptr<XmlDocument> Document;
};

}  // namespace qv
