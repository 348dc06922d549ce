// Writing a document back: everything as read, except the edited elements, which are written in
// the normal form, and the line ends, which become CR LF. The walk keeps its own stack.
#include "platform/fs/FileIo.h"
#include "platform/text/Utf8.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

namespace qv {

class XmlWriter {
  public:
    explicit XmlWriter(std::string& out) : out_(out) {}

    void WriteTopLevel(const std::vector<XmlNode*>& nodes) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const XmlNode* node = nodes[i];
            if (const XmlElement* e = node->AsElement()) {
                WriteTree(*e);
                continue;
            }
            out_ += node->Raw();
            // The declaration always ends its line.
            if (node->Kind() == XmlNodeKind::Declaration) {
                const bool lineFollows = i + 1 < nodes.size() &&
                                         nodes[i + 1]->Kind() == XmlNodeKind::Whitespace &&
                                         nodes[i + 1]->Raw().front() == '\n';
                if (!lineFollows)
                    out_ += '\n';
            }
        }
    }

  private:
    struct Frame {
        const XmlElement* element;
        std::size_t next;
    };

    void WriteTree(const XmlElement& root) {
        std::vector<Frame> stack;
        Open(root, stack);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const auto& children = top.element->children_;
            if (top.next < children.size()) {
                const XmlNode* child = children[top.next++];
                if (const XmlElement* e = child->AsElement())
                    Open(*e, stack);  // may reallocate the stack: top is not used after this
                else
                    out_ += child->Raw();
                continue;
            }
            Close(*top.element);
            stack.pop_back();
        }
    }

    // Writes the start tag; an element that is left open for its children goes on the stack.
    void Open(const XmlElement& e, std::vector<Frame>& stack) {
        out_ += '<';
        out_ += e.name_;
        bool afterSpace = false;
        for (const XmlTagItem& item : e.items_) {
            if (!item.isAttribute) {
                out_ += item.text;
                afterSpace = true;
                continue;
            }
            if (!afterSpace)
                out_ += ' ';
            out_ += item.text;
            out_ += item.equals;
            out_ += item.quote;
            out_ += item.rawValue;
            out_ += item.quote;
            afterSpace = false;
        }
        if (e.children_.empty() && (e.selfClosed_ || e.edited_)) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        stack.push_back({&e, 0});
    }

    void Close(const XmlElement& e) {
        if (!e.endTag_.empty()) {
            out_ += e.endTag_;
        } else {
            out_ += "</";
            out_ += e.name_;
            out_ += '>';
        }
    }

    std::string& out_;
};

std::string XmlDocument::Serialize() const {
    std::string text;
    XmlWriter(text).WriteTopLevel(nodes_);
    text = WithCrLf(text);
    switch (encoding_) {
        case XmlEncoding::Utf16LE:
            return xml::EncodeUtf16(text, false);
        case XmlEncoding::Utf16BE:
            return xml::EncodeUtf16(text, true);
        case XmlEncoding::Utf8:
            break;
    }
    return text;
}

void XmlDocument::SaveToFile(const std::string& path) const {
    WriteFileAtomic(path, Serialize());
}

}  // namespace qv
