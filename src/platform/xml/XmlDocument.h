// A small lossless XML document. It keeps the text of everything it does not change, so that a
// save writes the document back as it was read except for the edited elements and the line ends
// (CR LF, unless the save asks for them as read). No DTD is read, no entity is expanded, nothing
// is fetched.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class XmlDocument;
class XmlElement;

// What a node of the document holds.
enum class XmlNodeKind {
    Declaration,            // "<?xml ...?>" at the very start of the document
    Doctype,                // "<!DOCTYPE ...>", internal subset included, never interpreted
    Comment,                // "<!--...-->"
    ProcessingInstruction,  // "<?target ...?>"
    Element,
    Text,        // character data that holds more than whitespace, references as written
    Whitespace,  // character data made of whitespace only
    CData,       // "<![CDATA[...]]>"
};

// The encoding a document was read in; it is saved in the same one.
enum class XmlEncoding { Utf8, Utf16LE, Utf16BE };

// How a save ends lines and starts the file.
enum class XmlSaveForm {
    Normal,  // CR LF line ends, no byte-order mark in UTF-8
    AsRead,  // the line ends the document's first line end had (LF or CR LF), and a UTF-8
             // byte-order mark when it had one: a page read and saved unedited stays byte for byte
};

// A node of the tree. Nodes belong to their document and live as long as it does.
class XmlNode {
  public:
    virtual ~XmlNode() = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // The kind of node.
    XmlNodeKind Kind() const { return kind_; }
    // The element this node is a child of; nullptr at the top level and once removed.
    XmlElement* Parent() const { return parent_; }
    // The markup or character data as written, line ends as LF; empty for elements.
    const std::string& Raw() const { return raw_; }
    // This node as an element, or nullptr when it is none.
    XmlElement* AsElement();
    const XmlElement* AsElement() const;

  protected:
    XmlNode(XmlNodeKind kind, std::string raw) : kind_(kind), raw_(std::move(raw)) {}

  private:
    friend class XmlDocument;
    friend class XmlElement;
    friend class XmlParser;

    XmlNodeKind kind_;
    XmlElement* parent_ = nullptr;
    std::string raw_;
};

// One piece of a start tag after the element name: a run of whitespace or an attribute. The
// pieces are views of the document's text as read, or of strings the document keeps for edits:
// a package document has thousands of start tags, and copies of their pieces would take several
// times the memory of the text itself (the flags stand last, so that a piece takes 56 bytes).
struct XmlTagItem {
    std::string_view text;      // the whitespace (line ends as LF), or the attribute's name
    std::string_view equals;    // attribute: "=" with the whitespace around it as written
    std::string_view rawValue;  // attribute: the value as written, references unresolved
    bool isAttribute = false;
    char quote = '"';  // attribute: the quote character of its value
};

// An element: its name, its start tag as written, its children.
class XmlElement : public XmlNode {
  public:
    // The qualified name as written, prefix included.
    const std::string& Name() const { return name_; }
    // The direct children in document order.
    const std::vector<XmlNode*>& Children() const { return children_; }

    // The first direct child element whose whole name equals name, ignoring ASCII case; or
    // nullptr.
    XmlElement* FindChild(std::string_view name) const;
    // Every element below this one whose name equals name (ignoring ASCII case), in document
    // order, each before its own descendants.
    std::vector<XmlElement*> FindDescendants(std::string_view name) const;

    // True when an attribute of that name (ignoring ASCII case) is present.
    bool HasAttribute(std::string_view name) const;
    // The value of the first attribute of that name (ignoring ASCII case), with the predefined
    // entities and character references resolved; "" when there is none.
    std::string AttributeValue(std::string_view name) const;
    // The same without a copy: the value as written when it holds no reference, else the value
    // resolved into scratch. Valid while the attribute and scratch are unchanged.
    std::string_view AttributeValue(std::string_view name, std::string& scratch) const;
    // Sets the value of the first attribute of that name, keeping its place and quote
    // character; appends the attribute when there is none.
    void SetAttributeValue(std::string_view name, std::string_view value);
    // Removes every attribute of that name together with the whitespace written before it.
    void RemoveAttribute(std::string_view name);
    // Removes every attribute but the namespace declarations ("xmlns", "xmlns:p"), which bind
    // the prefixes of this element and its descendants; the whitespace inside the start tag
    // remains, where runs that now stand side by side become one.
    void ClearAttributes();
    // Removes every attribute except those named keep (ignoring ASCII case) and the namespace
    // declarations, whitespace as for ClearAttributes.
    void ClearAttributesExcept(std::string_view keep);

    // The name without its prefix.
    std::string_view LocalName() const;
    // Whether the start tag declares a namespace ("xmlns" or "xmlns:p"): an element that does
    // not is in the namespace its name's prefix has at its parent.
    bool DeclaresNamespace() const;
    // The namespace the element's prefix (or, without one, the default namespace) is bound to
    // by the nearest declaration on it or an ancestor; "" when none binds it.
    std::string NamespaceUri() const;
    // Whether the element is localName (ignoring ASCII case) in namespace uri. An element whose
    // prefix nothing binds is matched by its whole name against conventionalName instead, as
    // loosely written documents name their elements ("dc:title" without a declaration of "dc").
    bool Is(std::string_view uri, std::string_view localName,
            std::string_view conventionalName) const;
    // The prefix bound to uri in this element's scope ("" for the default namespace), or
    // nothing when no declaration in scope binds it (a declared prefix that cannot stand in a
    // name, such as "1dc" or "a:b", binds nothing).
    std::optional<std::string> PrefixOf(std::string_view uri) const;
    // Appends an attribute after the existing ones, without looking for one of the same name.
    void AddAttribute(std::string_view name, std::string_view value);

    // Removes child when it is a direct child of this element; returns whether it was. A node
    // that stands alone on its line (whitespace with a line end before and after it) takes its
    // line with it: the line end and indentation before it and the blanks behind it go, so
    // that no empty line is left in its place. Other whitespace stays.
    bool RemoveChild(XmlNode* child);
    // Removes those of nodes that are direct children of this element, in one pass, each with
    // its line as RemoveChild does; returns how many were.
    std::size_t RemoveChildren(const std::vector<XmlNode*>& nodes);
    // Appends a new empty element as the last child, directly before this element's end tag.
    XmlElement* AppendElement(std::string_view name);
    // Inserts a new empty element directly after sibling, a direct child of this element, on a
    // line of its own indented as sibling is when sibling begins a line; appends it as
    // AppendElement does when sibling is no child of this element.
    XmlElement* InsertElementAfter(const XmlNode* sibling, std::string_view name);

    // The first text or CDATA child without the whitespace around it, references resolved,
    // line ends as LF; "" when there is no such child.
    std::string Text() const;
    // Writes the text, so that Text() reads it back: every text and CDATA child but the first
    // goes; "" removes the first as well, any other value replaces its text (the whitespace
    // around it remains) or is inserted as the first child when there is none.
    void SetText(std::string_view value);

  private:
    // The value, as written, of the nearest declaration that binds the element's prefix (or the
    // default namespace); nothing when none does.
    std::optional<std::string_view> NamespaceDeclarationValue() const;

    friend class XmlDocument;
    friend class XmlParser;
    friend class XmlWriter;

    XmlElement(XmlDocument& doc, std::string name);
    void Touch() { edited_ = true; }
    void MergeAdjacentSpace();

    XmlDocument* doc_;
    std::string name_;
    // The start tag's pieces take their room where the document keeps its nodes.
    std::pmr::vector<XmlTagItem> items_;
    std::vector<XmlNode*> children_;
    bool selfClosed_ = true;  // read as "<name .../>", or made by this program
    std::string endTag_;      // the end tag as written, "" when there was none
    bool edited_ = false;     // written in the normal form rather than as read
};

// A whole document.
class XmlDocument {
  public:
    // Reads and parses a file. Throws qv::Error when the file cannot be read ("Cannot open
    // file ...") or is not well-formed (the message names the file and the line).
    static std::unique_ptr<XmlDocument> LoadFile(const std::string& path);
    // Parses the bytes of a document; sourceName stands for the file in error messages.
    static std::unique_ptr<XmlDocument> Parse(std::string_view bytes,
                                              const std::string& sourceName);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The root element (a parsed document always has one).
    XmlElement* Root() const { return root_; }
    // The top-level nodes: declaration, doctype, comments, whitespace, the root element...
    const std::vector<XmlNode*>& Nodes() const { return nodes_; }
    // The encoding the document was read in.
    XmlEncoding Encoding() const { return encoding_; }

    // The bytes a save writes: the document in its encoding (UTF-16 with its byte-order mark,
    // UTF-8 without one), line ends as CR LF, the declaration followed by a line end; with
    // XmlSaveForm::AsRead, line ends and UTF-8 byte-order mark as read.
    std::string Serialize(XmlSaveForm form = XmlSaveForm::Normal) const;
    // Writes Serialize(form) to path through a temporary file and a rename, so that a failed save
    // leaves the old file as it was. Throws qv::Error("Cannot create file ...").
    void SaveToFile(const std::string& path, XmlSaveForm form = XmlSaveForm::Normal) const;

  private:
    friend class XmlElement;
    friend class XmlParser;

    XmlDocument() = default;
    XmlElement* NewElement(std::string name);
    XmlNode* NewNode(XmlNodeKind kind, std::string raw);
    // Keeps text for as long as the document lives, for the start tags that view it.
    std::string_view Keep(std::string text);

    // Every node ever made, owned here and destroyed with the document; the tree links are plain
    // pointers, so that neither destruction nor any walk recurses on the depth of the tree. The
    // nodes lie side by side in large blocks: a package document has thousands, and none goes
    // before the document does.
    std::pmr::monotonic_buffer_resource nodeMemory_;
    std::vector<XmlNode*> arena_;
    // The text as read (decoded, line ends as LF) and the strings kept for edits since: the
    // start tags' pieces view them. A deque never moves what it holds.
    std::string source_;
    std::deque<std::string> kept_;
    std::vector<XmlNode*> nodes_;
    XmlElement* root_ = nullptr;
    XmlEncoding encoding_ = XmlEncoding::Utf8;
    bool readCrLf_ = false;     // the first line end read was CR LF (or a lone CR)
    bool readUtf8Bom_ = false;  // the UTF-8 text began with a byte-order mark
};

// One attribute of a start tag as ScanStartTags meets it: its name and its value as written
// (references unresolved: xml::ResolveReferences gives the value AttributeValue would).
struct XmlScannedAttribute {
    std::string_view name;
    std::string_view rawValue;
};

// Called with a start tag's element name as written and its attributes in the order written.
using XmlStartTagVisitor =
    std::function<void(std::string_view name, const std::vector<XmlScannedAttribute>& attributes)>;

// Reads a document as XmlDocument::Parse does, with the same checks and the same errors, but
// builds no tree: for a reader that wants a few attributes of a whole document. visit is called
// for each start tag in document order, the root element's first; what it is handed lasts only
// for the call. A document that is not well-formed throws (after the tags before the fault were
// visited), so a caller keeps what it gathered only once the scan returns.
void ScanStartTags(std::string_view bytes, const std::string& sourceName,
                   const XmlStartTagVisitor& visit);

// True when text is well-formed UTF-8 made only of characters that XML 1.0 allows.
bool IsXmlText(std::string_view text);

}  // namespace qv
