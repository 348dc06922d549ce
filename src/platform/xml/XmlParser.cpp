// Reading a document: one loop over the text with an explicit stack of open elements, so that
// the depth of the tree never grows the call stack.
#include <algorithm>
#include <iterator>

#include "platform/Errors.h"
#include "platform/fs/FileIo.h"
#include "platform/text/AsciiCase.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

namespace qv {

using xml::IsSpace;
using xml::SyntaxError;

namespace {

// Every byte of 0x80 and up passes, so a non-ASCII character in UTF-8 is taken as a name character
// byte by byte, without decoding. The cast matters where char is signed: there 0xC3 is a negative
// number, and a plain comparison with 0x80 would turn it down.
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsAllSpace(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return IsSpace(c); });
}

// True for the encodings this reader takes: the document is decoded by its bytes, so a
// declaration may name any form of UTF-8 or UTF-16, or ASCII, a subset of UTF-8.
bool IsSupportedEncoding(const std::string& name) {
    // The comparison ignores ASCII case but needs the whole name: "utf-8" passes, "utf-8x" does
    // not. Callers test for an empty name first, since a document that names no encoding is
    // accepted.
    for (const char* known :
         {"UTF-8", "UTF8", "UTF-16", "UTF16", "UTF-16LE", "UTF-16BE", "US-ASCII", "ASCII"}) {
        if (EqualsIgnoreAsciiCase(name, known))
            return true;
    }
    return false;
}

}  // namespace

// Reads the text into doc; without one it builds nothing and only checks the text, handing each
// start tag to visit.
class XmlParser {
  public:
    // Both constructors keep a reference to text, and the name stacks hold views into it, so the
    // string must outlive the parser and stay unchanged while it runs.
    XmlParser(XmlDocument& doc, const std::string& text) : doc_(&doc), t_(text) {}
    XmlParser(const std::string& text, const XmlStartTagVisitor& visit)
        : doc_(nullptr), visit_(&visit), t_(text) {}

    void Run() {
        // The whitespace test tells a declaration from an instruction whose target merely begins
        // the same way: "<?xml-stylesheet" has "-" at index 5 and goes through the loop as
        // ordinary markup.
        if (t_.compare(0, 5, "<?xml") == 0 && t_.size() > 5 && IsSpace(t_[5]))
            ReadDeclaration();
        // Each reader either throws or leaves p_ just past what it consumed, at least one
        // character further on. A new kind of markup must do the same, or this loop would not end.
        while (p_ < t_.size()) {
            if (t_[p_] == '<')
                ReadMarkup();
            else
                ReadCharacterData();
        }
        // A text that is empty or holds nothing but whitespace and comments is caught here. A root
        // that was opened but not closed has already set sawRoot_, so it gets the more telling
        // message below.
        if (!sawRoot_)
            Fail(p_, "the document has no root element");
        if (!openNames_.empty()) {
            Fail(p_, "the file ends before the element <" + std::string(openNames_.back()) +
                         "> (opened at line " + std::to_string(LineOf(openedAt_.back())) +
                         ") is closed");
        }
    }

  private:
    [[noreturn]] void Fail(std::size_t pos, const std::string& reason) const {
        throw SyntaxError{LineOf(pos), reason};
    }

    std::size_t LineOf(std::size_t pos) const {
        // Counts the line feeds before pos, so with two of them ahead the answer is 3. Each call
        // walks the text from its beginning; that is acceptable because it is called just when a
        // fault is being reported.
        return 1 + static_cast<std::size_t>(std::count(t_.begin(), t_.begin() + pos, '\n'));
    }

    // pos must not lie beyond the end of the text, or compare throws std::out_of_range. A tail
    // shorter than s is fine and simply compares unequal.
    bool At(std::size_t pos, std::string_view s) const { return t_.compare(pos, s.size(), s) == 0; }

    // Adds a node to the open element, or to the top level.
    void Attach(XmlNode* node) {
        // Called only when building. Since open_ holds the ancestors, an element must be attached
        // before it is pushed there itself; the other way round it would become its own parent.
        if (open_.empty()) {
            doc_->nodes_.push_back(node);
        } else {
            node->parent_ = open_.back();
            open_.back()->children_.push_back(node);
        }
    }

    // Position just past the first occurrence of end at or after from; fails with what when
    // the text ends first.
    std::size_t FindEnd(std::size_t from, std::string_view end, std::size_t start,
                        const std::string& what) const {
        // start is the place where the construct began and serves the error alone: an unclosed
        // comment is reported at its opening line, not at the end of the file.
        const std::size_t at = t_.find(end, from);
        if (at == std::string::npos)
            Fail(start, what + " is not closed");
        return at + end.size();
    }

    void ReadDeclaration() {
        const std::size_t end = FindEnd(5, "?>", 0, "the XML declaration");
        // DecodeChecked asks the same of the raw bytes before decoding. Here the declaration is
        // read from the decoded text, where that of a UTF-16 document is plain characters too.
        const std::string encoding = xml::DeclaredEncoding(t_);
        if (!encoding.empty() && !IsSupportedEncoding(encoding))
            Fail(0, "the encoding \"" + encoding + "\" is not supported (only UTF-8 and UTF-16)");
        if (doc_)
            Attach(doc_->NewNode(XmlNodeKind::Declaration, t_.substr(0, end)));
        p_ = end;
    }

    void ReadMarkup() {
        // Most markup is start tags, told from the rest by the character after "<" ("!", "?"
        // and "/" cannot start a name).
        if (p_ + 1 < t_.size() && IsNameStart(t_[p_ + 1]))
            ReadStartTag();
        else if (At(p_, "<!--"))
            ReadSimple(XmlNodeKind::Comment, "-->", 4, "the comment");
        else if (At(p_, "<![CDATA["))
            ReadCData();
        else if (At(p_, "<!DOCTYPE"))
            ReadDoctype();
        else if (At(p_, "<?"))
            ReadProcessingInstruction();
        else if (At(p_, "</"))
            ReadEndTag();
        else
            Fail(p_, "\"<\" does not begin a tag (write &lt; for a less-than sign)");
    }

    void ReadSimple(XmlNodeKind kind, std::string_view end, std::size_t skip,
                    const std::string& what) {
        // The search begins after the opening mark, whose length is skip, so that the mark cannot
        // supply part of its own end: in "<!-->" the "-->" overlaps the opening and does not close
        // the comment.
        const std::size_t stop = FindEnd(p_ + skip, end, p_, what);
        if (doc_)
            Attach(doc_->NewNode(kind, t_.substr(p_, stop - p_)));
        p_ = stop;
    }

    void ReadCData() {
        if (openNames_.empty())
            Fail(p_, "a CDATA section outside the root element");
        ReadSimple(XmlNodeKind::CData, "]]>", 9, "the CDATA section");
    }

    void ReadProcessingInstruction() {
        const std::size_t nameEnd = ScanName(p_ + 2);
        if (nameEnd == p_ + 2)
            Fail(p_, "a processing instruction without a target name");
        // Run has already consumed a declaration at the start of the text, so one met here is out
        // of place. The whole target is compared, in any letter case: "XML" is refused, while
        // "xml-stylesheet" is an ordinary target.
        if (EqualsIgnoreAsciiCase(std::string_view(t_).substr(p_ + 2, nameEnd - p_ - 2), "xml"))
            Fail(p_, "an XML declaration is allowed only at the very start of the file");
        ReadSimple(XmlNodeKind::ProcessingInstruction, "?>", 2, "the processing instruction");
    }

    // The document type is kept as opaque text; its internal subset is only skipped over,
    // minding quoted strings, comments and processing instructions that may hold ">" or "]".
    void ReadDoctype() {
        const std::size_t start = p_;
        if (sawRoot_ || !openNames_.empty())
            Fail(start, "a DOCTYPE after the root element has begun");
        if (sawDoctype_)
            Fail(start, "a second DOCTYPE");
        sawDoctype_ = true;
        // The scan starts after the nine characters of "<!DOCTYPE". Within quotes nothing but the
        // matching quote counts, and a ">" ends the type only outside the brackets, so the one
        // closing "<!ELEMENT a ANY>" in the subset is passed over.
        std::size_t i = start + 9;
        int brackets = 0;
        char quote = 0;
        while (true) {
            if (i >= t_.size())
                Fail(start, "the DOCTYPE is not closed");
            const char c = t_[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (brackets > 0 && At(i, "<!--")) {
                // FindEnd returns the position past the comment, and the ++i at the foot of the
                // loop would step one too far, hence the -1. With "-->" at 50 it returns 53, i
                // becomes 52, and the next turn looks at 53. Jumping the whole comment also keeps
                // an apostrophe in it from opening a quoted string.
                i = FindEnd(i + 4, "-->", i, "a comment in the DOCTYPE") - 1;
            } else if (brackets > 0 && At(i, "<?")) {
                i = FindEnd(i + 2, "?>", i, "a processing instruction in the DOCTYPE") - 1;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                break;
            }
            ++i;
        }
        if (doc_)
            Attach(doc_->NewNode(XmlNodeKind::Doctype, t_.substr(start, i + 1 - start)));
        p_ = i + 1;
    }

    // Returns i unchanged when no name starts there, the end of the text included; callers detect
    // a missing name by comparing the result with what they passed in.
    std::size_t ScanName(std::size_t i) const {
        if (i >= t_.size() || !IsNameStart(t_[i]))
            return i;
        ++i;
        while (i < t_.size() && IsNameChar(t_[i]))
            ++i;
        return i;
    }

    std::size_t SkipSpace(std::size_t i) const {
        while (i < t_.size() && IsSpace(t_[i]))
            ++i;
        return i;
    }

    // Checks the references (and, in an attribute value, that no "<" appears) in t_[from, to).
    // The first fault in the text is the one reported.
    void CheckCharacterData(std::size_t from, std::size_t to, bool attribute) const {
        const std::string_view data = std::string_view(t_).substr(from, to - from);
        // Where the first "<" of a value, or "]]>" of text, stands: no reference after it counts.
        const std::size_t stray = data.find(attribute ? std::string_view("<") : "]]>");
        // Limiting the loop to stop gives the first fault in reading order. In the value "a<b&c"
        // the "<" is reported; in "a&b<c" the "&" comes first, its name runs into "<" instead of
        // ";", and the reference is reported.
        const std::size_t stop = stray == std::string_view::npos ? to : from + stray;
        for (std::size_t i = data.find('&'); i != std::string_view::npos && from + i < stop;
             i = data.find('&', i)) {
            const std::size_t amp = from + i;
            std::size_t j = amp + 1;
            if (j < to && t_[j] == '#') {
                ++j;
                // This loop just finds how far the body reaches; IsNameChar lets through the
                // digits, the "x" and the hexadecimal letters. Whether they form a permitted
                // character is for CharacterReferenceValue to decide.
                while (j < to && t_[j] != ';' && IsNameChar(t_[j]))
                    ++j;
                if (j >= to || t_[j] != ';' ||
                    xml::CharacterReferenceValue(
                        std::string_view(t_).substr(amp + 1, j - amp - 1)) < 0)
                    Fail(amp, "an invalid character reference");
            } else {
                // ScanName knows nothing of to, yet cannot run past it: at to stands a quote, a
                // "<" or the end of the text, and none of these continues a name. Any well-formed
                // name is accepted, not just the predefined entities.
                j = ScanName(j);
                if (j == amp + 1 || j >= to || t_[j] != ';')
                    Fail(amp, "\"&\" does not begin a reference (write &amp; for an ampersand)");
            }
            // i counts from the start of data while j counts from the start of the text. With from
            // at 10 and "&lt;" at i = 2, amp is 12 and the ";" is at 15, so i becomes 6, just past
            // the reference.
            i = j + 1 - from;
        }
        if (stop < to)
            Fail(stop, attribute ? "\"<\" inside an attribute value (write &lt;)"
                                 : "\"]]>\" in text outside a CDATA section");
    }

    void ReadCharacterData() {
        const std::size_t start = p_;
        std::size_t end = t_.find('<', p_);
        if (end == std::string::npos)
            end = t_.size();
        const std::string_view data = std::string_view(t_).substr(start, end - start);
        const bool space = IsAllSpace(data);
        // Outside the root only whitespace may stand. The fault is placed at the first character
        // that is not whitespace, because the run may begin with blank lines and its start would
        // give too low a line number.
        if (openNames_.empty() && !space) {
            const std::size_t at = start + (std::find_if(data.begin(), data.end(),
                                                         [](char c) { return !IsSpace(c); }) -
                                            data.begin());
            Fail(at,
                 sawRoot_ ? "content after the root element" : "content before the root element");
        }
        // A run of whitespace can hold neither "&" nor "]]>", so the check is skipped for it. The
        // run is never empty, as Run comes here only on a character other than "<"; XmlWriter
        // depends on this when it takes front() of a whitespace node.
        if (!space)
            CheckCharacterData(start, end, false);
        if (doc_)
            Attach(doc_->NewNode(space ? XmlNodeKind::Whitespace : XmlNodeKind::Text,
                                 std::string(data)));
        p_ = end;
    }

    void ReadStartTag() {
        const std::size_t start = p_;
        if (openNames_.empty() && sawRoot_)
            Fail(start, "content after the root element");
        const std::size_t nameEnd = ScanName(start + 1);
        const std::string_view name = std::string_view(t_).substr(start + 1, nameEnd - start - 1);
        XmlElement* e = doc_ ? doc_->NewElement(std::string(name)) : nullptr;
        // These vectors are shared by all start tags, so they must be emptied before each one, or
        // the attributes of the previous tag would appear again in this one.
        attributes_.clear();
        scanned_.clear();
        tagItems_.clear();
        bool lastWasAttribute = true;  // nothing before the first attribute separates it
        bool selfClosed = false;
        std::size_t i = nameEnd;
        while (true) {
            if (i >= t_.size())
                Fail(start, "the start tag <" + std::string(name) + "> is not closed");
            const char c = t_[i];
            if (IsSpace(c)) {
                const std::size_t stop = SkipSpace(i);
                // Whitespace is kept as an item of its own, also before ">" or "/>", so that
                // XmlWriter can put the tag back as it was laid out.
                if (e)
                    tagItems_.push_back({.text = std::string_view(t_).substr(i, stop - i),
                                         .equals = {},
                                         .rawValue = {},
                                         .isAttribute = false,
                                         .quote = '"'});
                lastWasAttribute = false;
                i = stop;
            } else if (c == '>') {
                selfClosed = false;
                ++i;
                break;
            } else if (c == '/' && At(i, "/>")) {
                selfClosed = true;
                i += 2;
                break;
            } else if (IsNameStart(c)) {
                // Whitespace clears the flag and an attribute sets it, so a="1"b="2" fails at the
                // b.
                if (lastWasAttribute)
                    Fail(i, "attributes in <" + std::string(name) +
                                "> are not separated by whitespace");
                const std::size_t attributeNameEnd = ScanName(i);
                // The position is noted along with the name because the duplicate check runs after
                // the whole tag has been read and still has to name the line of the repeated
                // attribute.
                attributes_.emplace_back(std::string_view(t_).substr(i, attributeNameEnd - i), i);
                i = ReadAttribute(e, i);
                lastWasAttribute = true;
            } else {
                Fail(i, "unexpected character in the start tag <" + std::string(name) + ">");
            }
        }
        // Must come before the element is attached or the visitor called, so that neither gets a
        // tag with a repeated name. It reorders attributes_, which is harmless: source order is
        // kept in tagItems_ and scanned_.
        CheckDuplicateAttributes(name, attributes_);
        if (e) {
            // The element takes room for just its items: a package document holds thousands.
            e->items_.reserve(tagItems_.size());
            std::move(tagItems_.begin(), tagItems_.end(), std::back_inserter(e->items_));
            e->selfClosed_ = selfClosed;
            if (!doc_->root_)
                doc_->root_ = e;
            Attach(e);
            if (!selfClosed)
                open_.push_back(e);
        } else {
            (*visit_)(name, scanned_);
        }
        sawRoot_ = true;
        // A self-closed element expects no end tag and so never enters the stacks. When building,
        // open_ and openNames_ grow and shrink together; ReadEndTag relies on that when it pops
        // both after testing just the names.
        if (!selfClosed) {
            openNames_.push_back(name);
            openedAt_.push_back(start);
        }
        p_ = i;
    }

    std::size_t ReadAttribute(XmlElement* e, std::size_t i) {
        const std::size_t nameEnd = ScanName(i);
        const std::string_view name = std::string_view(t_).substr(i, nameEnd - i);
        // Whitespace may stand on either side of the "=". It is kept in equals, which runs from
        // the end of the name to the opening quote: for a = "1" it is " = ".
        const std::size_t eq = SkipSpace(nameEnd);
        if (eq >= t_.size() || t_[eq] != '=')
            Fail(i, "the attribute \"" + std::string(name) + "\" has no value");
        const std::size_t open = SkipSpace(eq + 1);
        if (open >= t_.size() || (t_[open] != '"' && t_[open] != '\''))
            Fail(i, "the value of the attribute \"" + std::string(name) + "\" is not in quotes");
        const char quote = t_[open];
        // Only the same kind of quote closes the value, so a value in double quotes may contain
        // apostrophes.
        const std::size_t close = t_.find(quote, open + 1);
        if (close == std::string::npos)
            Fail(i, "the value of the attribute \"" + std::string(name) + "\" is not closed");
        CheckCharacterData(open + 1, close, true);
        const std::string_view rawValue = std::string_view(t_).substr(open + 1, close - open - 1);
        if (e) {
            XmlTagItem item;
            item.isAttribute = true;
            item.text = name;
            item.equals = std::string_view(t_).substr(nameEnd, open - nameEnd);
            item.quote = quote;
            item.rawValue = rawValue;
            tagItems_.push_back(std::move(item));
        } else {
            // The visitor receives the value as written: its references have been checked but not
            // resolved.
            scanned_.push_back({name, rawValue});
        }
        return close + 1;
    }

    // XML allows a name once per start tag; the fault is reported where the name comes again.
    void CheckDuplicateAttributes(std::string_view element,
                                  std::vector<std::pair<std::string_view, std::size_t>>& names) {
        // Sorting by name, then position, brings equal names together, and the loop keeps the
        // earliest repeat. For b at 5, a at 10, b at 15 and a at 20 the repeats are a at 20 and b
        // at 15, so b at 15 is reported.
        std::sort(names.begin(), names.end());
        std::size_t at = std::string::npos;
        std::string_view name;
        for (std::size_t k = 1; k < names.size(); ++k) {
            if (names[k].first == names[k - 1].first && names[k].second < at) {
                at = names[k].second;
                name = names[k].first;
            }
        }
        if (at != std::string::npos)
            Fail(at, "the attribute \"" + std::string(name) + "\" appears twice in <" +
                         std::string(element) + ">");
    }

    void ReadEndTag() {
        const std::size_t start = p_;
        const std::size_t nameEnd = ScanName(start + 2);
        const std::string_view name = std::string_view(t_).substr(start + 2, nameEnd - start - 2);
        const std::size_t close = SkipSpace(nameEnd);
        // Whitespace is allowed after the name but nothing else before ">": "</a >" passes, while
        // "</>" and "</a b>" are malformed.
        if (name.empty() || close >= t_.size() || t_[close] != '>')
            Fail(start, "a malformed end tag");
        if (openNames_.empty())
            Fail(start, "the end tag </" + std::string(name) + "> has no start tag");
        if (name != openNames_.back())
            Fail(start, "the end tag </" + std::string(name) + "> does not match <" +
                            std::string(openNames_.back()) + "> (opened at line " +
                            std::to_string(LineOf(openedAt_.back())) + ")");
        if (doc_) {
            // The tag is stored as written, inner whitespace included, and XmlWriter repeats it;
            // where endTag_ is empty the writer makes a plain end tag from the name.
            open_.back()->endTag_ = t_.substr(start, close + 1 - start);
            open_.pop_back();
        }
        openNames_.pop_back();
        openedAt_.pop_back();
        p_ = close + 1;
    }

    XmlDocument* doc_;                           // null when only checking
    const XmlStartTagVisitor* visit_ = nullptr;  // set when only checking
    const std::string& t_;
    std::size_t p_ = 0;
    std::vector<XmlElement*> open_;            // the open elements, when building
    std::vector<std::string_view> openNames_;  // their names, as written
    // Where the "<" of each open element stands, in step with openNames_; used to name the opening
    // line in errors.
    std::vector<std::size_t> openedAt_;
    bool sawRoot_ = false;
    bool sawDoctype_ = false;
    // The names and places of the attributes of the start tag being read; kept from tag to tag,
    // so that their room is not made anew each time.
    std::vector<std::pair<std::string_view, std::size_t>> attributes_;
    std::vector<XmlTagItem> tagItems_;          // the items of the start tag, when building
    std::vector<XmlScannedAttribute> scanned_;  // the same with values, when only checking
};

namespace {

// The text of a document decoded to UTF-8, its declared encoding checked: throws SyntaxError.
xml::DecodedText DecodeChecked(std::string_view bytes) {
    // A UTF-8 byte-order mark is stepped over first, since the declaration is looked for at the
    // very start. Checking before decoding means that a document naming an unsupported encoding is
    // refused for that, not for bytes that fail to decode.
    const std::string encoding =
        xml::DeclaredEncoding(bytes.substr(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0));
    if (!encoding.empty() && !IsSupportedEncoding(encoding))
        throw SyntaxError{
            1, "the encoding \"" + encoding + "\" is not supported (only UTF-8 and UTF-16)"};
    return xml::DecodeDocument(bytes);
}

[[noreturn]] void ThrowNotWellFormed(const std::string& sourceName, const SyntaxError& e) {
    throw Error("The file \"" + sourceName + "\" is not well-formed XML (line " +
                std::to_string(e.line) + "): " + e.reason + ".");
}

}  // namespace

std::unique_ptr<XmlDocument> XmlDocument::Parse(std::string_view bytes,
                                                const std::string& sourceName) {
    std::unique_ptr<XmlDocument> doc(new XmlDocument());
    try {
        xml::DecodedText decoded = DecodeChecked(bytes);
        doc->encoding_ = decoded.encoding;
        doc->readCrLf_ = decoded.crLf;
        doc->readUtf8Bom_ = decoded.utf8Bom;
        // The start tags view the text: the document keeps it.
        doc->source_ = std::move(decoded.text);
        // The parser must be given source_, because decoded.text has been moved from and the items
        // of the elements go on viewing the text after the parser is gone.
        XmlParser(*doc, doc->source_).Run();
    } catch (const SyntaxError& e) {
        // Only syntax faults are reworded with the file's name; other exceptions pass through
        // unchanged. Either way the half-built document is destroyed and the caller gets none.
        ThrowNotWellFormed(sourceName, e);
    }
    return doc;
}

// The visitor runs during the scan, so it may have seen many tags before a later fault throws; a
// caller that needs a sound document must hold back its results until this returns. The names and
// values are views into a local text and must be copied to outlast the call.
void ScanStartTags(std::string_view bytes, const std::string& sourceName,
                   const XmlStartTagVisitor& visit) {
    try {
        const xml::DecodedText decoded = DecodeChecked(bytes);
        XmlParser(decoded.text, visit).Run();
    } catch (const SyntaxError& e) {
        ThrowNotWellFormed(sourceName, e);
    }
}

std::unique_ptr<XmlDocument> XmlDocument::LoadFile(const std::string& path) {
    // The bytes read live until Parse returns, which is long enough: the document keeps its own
    // decoded text. The path doubles as the name shown in errors.
    return Parse(ReadWholeFile(path), path);
}

}  // namespace qv
