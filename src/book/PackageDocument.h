// The package document (.opf) of a book: reads and rewrites its title, author and cover entries.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

    // The title as read at creation, or "" when there is none.
    std::string GetTitle() const;
    // The author as read at creation, or "" when there is none.
    std::string GetCreator() const;
    // Full path of the cover image as read at creation, or "" when the book has no cover.
    std::string GetCoverPath() const;

    // Each setter changes only what its comment names and saves the document: the save writes
    // every line end as CR LF and a UTF-8 document without a byte-order mark
    // (XmlSaveForm::Normal). An element a setter removes takes its line with it.

    // Writes the title (every attribute but "id" dropped) and saves the document. When the text
    // changes, what described the old one goes: the EPUB 3 metas refining the title with
    // "file-as" or "alternate-script", and calibre's "calibre:title_sort" meta.
    void SetTitle(const std::string& Value);
    // Writes the author (every attribute but "id" dropped) and saves the document. When the text
    // changes, the EPUB 3 metas refining the author with "file-as" or "alternate-script" go.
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
    // The files of the spine's documents (full paths, as ManifestItem::Path), in reading order;
    // an itemref naming no item, or an item outside the book, is passed over.
    std::vector<std::string> GetSpinePaths() const;
    // Makes the file at Path (beside or below the document) a manifest item of MediaType: the
    // first item naming that file gets that media type, and without one a new item is added
    // (with an id no other item has). Saves the document only when it changed.
    void SetManifestMediaType(const std::string& Path, const std::string& MediaType);

  private:
    // Text of the child ChildName of the root element's child ParentName, line ends as CR LF;
    // "" when either is missing.
    std::string GetElementText(const std::string& ParentName, const std::string& ChildName) const;
    // The cover item of the manifest as the reading rules find it, or nullptr.
    const XmlElement* FindCoverItem() const;
    // The root element's child of that name; throws qv::Error naming the file when it is missing.
    XmlElement* RequireSection(const char* Name) const;
    // Writes Value as the text of the metadata child Name, keeping only its "id", removes what
    // described a changed text, and saves.
    void WriteMetadataText(const char* Name, const std::string& Value);
    // Saves the document over FileName.
    void Save() const;

    std::string FileName;
    std::string OpfDir;
    std::string Title;
    std::string Creator;
    std::string CoverPath;
    std::unique_ptr<XmlDocument> Document;
};

}  // namespace qv
