/*
 * Checks the XML reader, editor and writer from text to bytes. Most tests are tables: a row holds
 * an input, perhaps an edit, and the expected output; the test parses the input, applies the edit
 * to the tree and compares what Serialize returns. The default save writes CR LF, so expected
 * texts are kept with LF and passed through CrLf before comparing, while the AsRead form is
 * compared byte for byte. A second reader, ScanStartTags, is held against the tree: both must
 * refuse the same documents with the same message and report the same elements and attributes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/text/AsciiCase.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"
#include "support/TestCases.h"
#include "support/TextBytes.h"

using qv::XmlDocument;
using qv::XmlElement;
using qv::test::CaseName;
using qv::test::CrLf;
using qv::test::Utf16;

namespace {

// Serves as a label only: the tests hand the text over themselves, and this path comes back in the
// error messages they compare.
const std::string kSource = "/books/a/content.opf";

std::unique_ptr<XmlDocument> Parse(const std::string& text) {
    return XmlDocument::Parse(text, kSource);
}

// The one element of that name in the document.
XmlElement* Only(XmlDocument& doc, const std::string& name) {
    // The root needs its own check because FindDescendants leaves out the element it is called on.
    // This comparison is exact, whereas the search below ignores ASCII case.
    if (doc.Root()->Name() == name)
        return doc.Root();
    auto found = doc.Root()->FindDescendants(name);
    // None or several matches throw, so a case with a wrong or ambiguous name fails instead of
    // editing some other element.
    if (found.size() != 1)
        throw std::runtime_error("expected one <" + name + ">");
    return found.front();
}

}  // namespace

// ---- Documents written back unchanged ----

struct RoundTripCase {
    // Names the case in failure output; the input itself may hold line ends or bytes that print
    // badly.
    const char* what;
    std::string input;
    std::string expected;  // LF form; the save writes CR LF
};

// GoogleTest finds this overload by the argument's type when it prints a parameter, and shows the
// short name in place of the structure's raw bytes. The other case types below have one for the
// same reason.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.what;
}

class XmlRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Parses and saves with no edit between, so a difference from the expected text comes from reading
// or writing alone.
TEST_P(XmlRoundTrip, WritesBackAsRead) {
    const RoundTripCase& c = GetParam();
    auto doc = Parse(c.input);
    EXPECT_EQ(doc->Serialize(), CrLf(c.expected)) << c.what;
}

// Packs in the markup that is easiest to lose: "]" and ">" inside an entity value, a comment and a
// processing instruction, where a scan for the first "]>" would end the doctype too early; mixed
// quotes, odd spacing in tags, both forms of empty element, and references that must stay as
// written. The damaged-input test also starts from this text, so a change here changes what its
// random edits hit.
const std::string kEverything =
    "<?xml version='1.0' encoding=\"utf-8\" standalone='yes' ?>\n"
    "<!-- before the doctype -->\n"
    "<!DOCTYPE package PUBLIC \"-//x//y\" 'z.dtd' [\n"
    "  <!ENTITY gt2 \"a>b]\">\n"
    "  <!-- a ] and a > inside a comment -->\n"
    "  <?pi with ]> inside?>\n"
    "  <!ATTLIST a b CDATA 'c'>\n"
    "]>\n"
    "<?xml-stylesheet href=\"s.css\"?>\n"
    "<package\n"
    "    version = '2.0'\txmlns=\"http://www.idpf.org/2007/opf\"\n"
    "  >\n"
    "  <metadata><dc:title opf:x='1'  >T &amp; &#x41;&#66; &gt2; &unknown;</dc:title>\n"
    "  <empty></empty><short/><spaced />\n"
    "  <![CDATA[ <not> & markup ]]>\n"
    "  </metadata >\n"
    "</package>\n"
    "<!-- after the root -->\n";

// Rows whose expected text differs from the input show the changes a default save makes: a line
// end after the declaration, uniform line ends and no UTF-8 byte-order mark. In the row with mixed
// line ends, the "\r\r\n" after b counts as two, a lone CR and then a CR LF pair, hence the empty
// line in the expected text.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlRoundTrip,
    testing::Values(
        RoundTripCase{"markup of every kind", kEverything, kEverything},
        RoundTripCase{"no declaration: none is added", "<r>\n<a/>\n</r>", "<r>\n<a/>\n</r>"},
        RoundTripCase{"declaration without a line end gets one", "<?xml version=\"1.0\"?><r/>",
                      "<?xml version=\"1.0\"?>\n<r/>"},
        RoundTripCase{"declaration followed by blanks gets a line end",
                      "<?xml version=\"1.0\"?>  <r/>", "<?xml version=\"1.0\"?>\n  <r/>"},
        RoundTripCase{"CR LF and lone CR become CR LF", "<r>\r\na\rb\r\r\n</r>\r",
                      "<r>\na\nb\n\n</r>\n"},
        RoundTripCase{"UTF-8 byte-order mark dropped", "\xEF\xBB\xBF<r>x</r>", "<r>x</r>"},
        RoundTripCase{"non-ASCII text and names", "<r é='ü'>中文 日本語 😀</r>",
                      "<r é='ü'>中文 日本語 😀</r>"},
        RoundTripCase{"references in attribute values as written",
                      "<r a=\"&lt;&#10;&apos;\" b='&quot;'/>",
                      "<r a=\"&lt;&#10;&apos;\" b='&quot;'/>"}),
    CaseName());

// ---- Documents refused ----

struct MalformedCase {
    const char* what;
    std::string input;
    int line;
    const char* reason;  // a part of the message
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.what;
}

class XmlMalformed : public testing::TestWithParam<MalformedCase> {};

// A scan of the start tags refuses what a parse refuses, with the same message.
TEST_P(XmlMalformed, RefusedWithFileAndLine) {
    const MalformedCase& c = GetParam();
    // Both readers are wrapped as calls without arguments so that one loop can check them alike.
    // The scan's callback does nothing, as only the error counts here.
    const std::pair<const char*, std::function<void()>> readers[] = {
        {"parse", [&] { Parse(c.input); }},
        {"scan", [&] { qv::ScanStartTags(c.input, kSource, [](auto, const auto&) {}); }},
    };
    std::vector<std::string> messages;
    for (const auto& [reader, read] : readers) {
        SCOPED_TRACE(reader);
        try {
            read();
            // ADD_FAILURE records the fault and carries on, where FAIL would leave the function
            // before the second reader had its turn.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const qv::Error& e) {
            const std::string message = e.what();
            const std::string head = "The file \"" + kSource + "\" is not well-formed XML (line " +
                                     std::to_string(c.line) + "): ";
            // The start of the message must match exactly, file and line included, while the
            // reason may stand anywhere in it. Taking substr from 0 works even on a message
            // shorter than head, which then simply compares unequal.
            EXPECT_EQ(message.substr(0, head.size()), head) << c.what << ": " << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
            messages.push_back(message);
        }
    }
    // A reader that threw nothing has already been recorded as a failure and left no message, so
    // the pair is compared only when both are there.
    if (messages.size() == 2) {
        EXPECT_EQ(messages[0], messages[1]);
    }
}

// Inputs with a NUL byte carry an explicit length: "<a>", the NUL and "</a>" make 8. The
// lone-surrogate row is joined from three big-endian parts: the opening text with its byte-order
// mark, the bytes D8 00 00 3C, which are the high surrogate 0xD800 followed by "<", and the rest
// without a second mark. The row cut in a character adds one byte to UTF-16 text, which leaves
// half a code unit at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlMalformed,
    testing::Values(
        MalformedCase{"unclosed element", "<a>\n<b></b>\n", 3,
                      "ends before the element <a> (opened at line 1) is closed"},
        MalformedCase{"mismatched end tag", "<a>\n<b>\n</a>", 3, "</a> does not match <b>"},
        MalformedCase{"end tags match by exact case", "<a></A>", 1, "does not match"},
        MalformedCase{"second root element", "<a/>\n<b/>", 2, "content after the root element"},
        MalformedCase{"text after the root", "<a/>\n\n garbage", 3, "content after the root"},
        MalformedCase{"text before the root", "junk<a/>", 1, "content before the root"},
        MalformedCase{"truncated in a start tag", "<a>\n<b x='1'", 2, "<b> is not closed"},
        MalformedCase{"truncated in a value", "<a>\n<b x='1", 2, "\"x\" is not closed"},
        MalformedCase{"truncated in a comment", "<a>\n<!-- x", 2, "comment is not closed"},
        MalformedCase{"truncated in CDATA", "<a>\n\n<![CDATA[ x", 3, "CDATA section is not"},
        MalformedCase{"truncated doctype", "<!DOCTYPE a [\n<!ENTITY e 'x'>", 1,
                      "DOCTYPE is not closed"},
        MalformedCase{"empty file", "", 1, "no root element"},
        MalformedCase{"only a comment", "<!-- -->\n", 2, "no root element"},
        MalformedCase{"invalid UTF-8", "<a>\nok\n\xC3\x28</a>", 3, "invalid UTF-8"},
        MalformedCase{"stray continuation byte", "<a>\x80</a>", 1, "invalid UTF-8"},
        MalformedCase{"overlong UTF-8", "<a>\xC0\xAF</a>", 1, "invalid UTF-8"},
        MalformedCase{"UTF-8 surrogate", "<a>\xED\xA0\x80</a>", 1, "invalid UTF-8"},
        MalformedCase{"lines counted over CR LF", "<a>\r\n\r\n\xFF</a>", 3, "invalid UTF-8"},
        MalformedCase{"control character", "<a>\x01</a>", 1, "U+0001 is not allowed"},
        MalformedCase{"NUL byte", std::string("<a>\0</a>", 8), 1, "U+0000 is not allowed"},
        MalformedCase{"bare ampersand", "<a>\nTom & Jerry</a>", 2, "does not begin a reference"},
        MalformedCase{"ampersand in a value", "<a b='x & y'/>", 1, "does not begin a reference"},
        MalformedCase{"bad character reference", "<a>&#0;</a>", 1, "invalid character reference"},
        MalformedCase{"surrogate reference", "<a>&#xD800;</a>", 1, "invalid character ref"},
        MalformedCase{"huge reference", "<a>&#99999999999;</a>", 1, "invalid character ref"},
        MalformedCase{"unquoted value", "<a x=1/>", 1, "not in quotes"},
        MalformedCase{"attribute without value", "<a x/>", 1, "has no value"},
        MalformedCase{"duplicate attribute", "<a\n x='1' x=\"2\"/>", 2, "appears twice"},
        MalformedCase{"no space between attributes", "<a x='1'y='2'/>", 1, "not separated"},
        MalformedCase{"less-than in a value", "<a x='<'/>", 1, "\"<\" inside an attribute"},
        MalformedCase{"lone less-than", "<a>1 < 2</a>", 1, "does not begin a tag"},
        MalformedCase{"end tag without start", "</a>", 1, "has no start tag"},
        MalformedCase{"declaration not at the start", " <?xml version='1.0'?><a/>", 1,
                      "only at the very start"},
        MalformedCase{"CDATA end in text", "<a>]]></a>", 1, "\"]]>\" in text"},
        // Of two faults in one value or text, the first is reported.
        MalformedCase{"bad reference before a less-than", "<a b='&x <'/>", 1,
                      "does not begin a reference"},
        MalformedCase{"less-than before a bad reference", "<a b='< &x'/>", 1,
                      "\"<\" inside an attribute"},
        MalformedCase{"bad reference before a CDATA end", "<a>&x ]]></a>", 1,
                      "does not begin a reference"},
        MalformedCase{"CDATA end before a bad reference", "<a>]]> &x</a>", 1, "\"]]>\" in text"},
        MalformedCase{"bad reference after good ones", "<a>&amp;&#65;&#x42; &#0;</a>", 1,
                      "invalid character reference"},
        MalformedCase{"lines counted over lone CRs", "<a>\r\r\xFF</a>", 3, "invalid UTF-8"},
        MalformedCase{"CDATA outside the root", "<![CDATA[x]]><a/>", 1, "outside the root"},
        MalformedCase{"doctype after the root", "<a/><!DOCTYPE a>", 1, "DOCTYPE after"},
        MalformedCase{"unsupported encoding",
                      "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", 1,
                      "encoding \"ISO-8859-1\" is not supported"},
        MalformedCase{"UTF-16 cut in a character", Utf16("<a>\n</a>", false) + "x", 2,
                      "middle of a character"},
        MalformedCase{
            "UTF-16 lone surrogate",
            Utf16("<a>\n", true) + std::string("\xD8\x00\x00<", 4) + Utf16("/a>", true, false), 2,
            "surrogate without its pair"}),
    CaseName());

// ---- Start tags scanned without a tree ----

// Every element of a parsed document in document order, each before its descendants.
std::vector<const XmlElement*> AllElements(const XmlDocument& doc) {
    std::vector<const XmlElement*> all;
    // An explicit stack takes the place of recursion, so the depth of the document does not use up
    // the call stack.
    std::vector<const XmlElement*> pending{doc.Root()};
    while (!pending.empty()) {
        const XmlElement* e = pending.back();
        pending.pop_back();
        all.push_back(e);
        // Children are pushed last to first because the stack hands back the newest entry first.
        // For <a><b/><c/></a>, a is taken, then c and b are pushed, so b comes out next with its
        // own descendants, and c after them.
        for (auto it = e->Children().rbegin(); it != e->Children().rend(); ++it) {
            // AsElement gives null for nodes such as text and comments, which have no start tag to
            // compare.
            if (const XmlElement* child = (*it)->AsElement())
                pending.push_back(child);
        }
    }
    return all;
}

TEST(ScanStartTags, HandsOnTheElementsAndAttributesOfTheTree) {
    // The first document hides text that looks like tags in an entity value, a comment, a CDATA
    // section and a processing instruction; a scan that reported one of them would return more
    // names than the tree has elements. Its LINK tag carries both Rel and rel, which are two
    // different attributes in XML, since names differ by case. The other documents add UTF-16 and
    // a byte-order mark with CR LF inside a value.
    const std::string documents[] = {
        "<?xml version='1.0'?>\n<!DOCTYPE html [<!ENTITY e '<x a=\"1\">'>]>\n"
        "<html xmlns='http://www.w3.org/1999/xhtml'><head>\n"
        "<!-- <link rel='stylesheet' href='comment.css'/> -->\n"
        "<style><![CDATA[<link href='cdata.css'/>]]></style>\n"
        "<?pi <link href='pi.css'/>?>\n"
        "<LINK Rel = \"stylesheet\" href='a&amp;b&#46;css' rel='second'/>\n"
        "<link href=\"x.css\"\n  rel='&lt;&quot;&e;'></link></head><body/></html>",
        Utf16("<a x='1'><b y=\"&#x263A;\"/><c/></a>", true),
        "\xEF\xBB\xBF<a>\r\n<b z='\r\n'/></a>",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        std::vector<std::string> names;
        std::vector<std::vector<std::pair<std::string, std::string>>> attributes;
        qv::ScanStartTags(
            document, kSource,
            [&](std::string_view name, const std::vector<qv::XmlScannedAttribute>& scanned) {
                // Names and values are copied into strings of the test's own, because they are
                // compared only after the scan has returned.
                names.emplace_back(name);
                attributes.emplace_back();
                for (const qv::XmlScannedAttribute& a : scanned)
                    attributes.back().emplace_back(a.name, a.rawValue);
            });
        const auto doc = XmlDocument::Parse(document, kSource);
        const std::vector<const XmlElement*> elements = AllElements(*doc);
        // Must stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(names.size(), elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(names[i], elements[i]->Name());
            // The value of each name as the tree gives it is its first attribute's, resolved.
            for (const auto& [name, raw] : attributes[i]) {
                // The tree looks attributes up without regard to case and returns the first hit,
                // so the scanned list is searched the same way. For the second attribute rel of
                // the LINK tag this finds Rel, and "stylesheet" is expected, not "second". The
                // search cannot come up empty, as each entry matches at least its own name.
                const auto first = std::find_if(
                    attributes[i].begin(), attributes[i].end(),
                    [&](const auto& a) { return qv::EqualsIgnoreAsciiCase(a.first, name); });
                EXPECT_TRUE(elements[i]->HasAttribute(name)) << name;
                EXPECT_EQ(qv::xml::ResolveReferences(first->second),
                          elements[i]->AttributeValue(name))
                    << name;
            }
        }
    }
}

TEST(ScanStartTags, ResolvedValuesOfALinkTag) {
    std::vector<std::pair<std::string, std::string>> seen;
    // The scan hands over values as written, and ResolveReferences turns them into what they mean:
    // &#115; is "s", so the first value reads "stylesheet". Names keep the case they have in the
    // tag, hence "Rel" in the expected list.
    qv::ScanStartTags("<html><LINK Rel = \"style&#115;heet\" href='a&amp;b.css'/></html>", kSource,
                      [&](std::string_view, const std::vector<qv::XmlScannedAttribute>& scanned) {
                          for (const qv::XmlScannedAttribute& a : scanned)
                              seen.emplace_back(a.name, qv::xml::ResolveReferences(a.rawValue));
                      });
    const std::vector<std::pair<std::string, std::string>> expected{{"Rel", "stylesheet"},
                                                                    {"href", "a&b.css"}};
    EXPECT_EQ(seen, expected);
}

// ---- Size and depth ----

TEST(XmlDocument, DeepNestingParsesWritesEditsAndFreesWithoutRecursion) {
    // With one call per level, 100000 nested elements could exhaust the call stack, be it in
    // parsing, searching, saving or freeing the tree.
    const int depth = 100000;
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<d>";
        close += "</d>";
    }
    const std::string text = "<r>" + open + close + "</r>";
    auto doc = Parse(text);
    // Compared without CrLf, because the text holds no line end and no declaration that would gain
    // one.
    EXPECT_EQ(doc->Serialize(), text);
    auto all = doc->Root()->FindDescendants("d");
    ASSERT_EQ(all.size(), static_cast<std::size_t>(depth));
    // Descendants come in document order, outermost first here, so the last one is the innermost
    // element.
    all.back()->SetText("deepest");
    EXPECT_EQ(doc->Serialize(), "<r>" + open + "deepest" + close + "</r>");
    // Unclosed at depth: the error names the innermost open element.
    EXPECT_THROW(Parse("<r>" + open), qv::Error);
}

TEST(XmlDocument, EntitiesOfTheDoctypeAreNeverExpanded) {
    std::string dtd = "<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    // Each entity refers ten times to the one before it: lol1 to lol, lol2 to lol1, and so on.
    // Expanded in full, &lol9; would be 10^9 copies of "lol", about 3 GB of text from a document
    // of a few hundred bytes.
    for (int i = 1; i <= 9; ++i) {
        std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&" + prev + ";";
        dtd += "\">\n";
    }
    // An external entity names a file instead of a value. The checks below expect &ext; to come
    // back as written, so nothing of that file may show up in the text.
    dtd += "<!ENTITY ext SYSTEM \"file:///etc/passwd\">\n]>\n";
    const std::string text = dtd + "<lolz a=\"&lol9;\">&lol9;&ext;</lolz>\n";
    auto doc = Parse(text);
    EXPECT_EQ(doc->Root()->Text(), "&lol9;&ext;");
    EXPECT_EQ(doc->Root()->AttributeValue("a"), "&lol9;");
    EXPECT_EQ(doc->Serialize(), CrLf(text));
}

// ---- Finding elements and attributes ----

TEST(XmlElement, ChildByNameIgnoresAsciiCaseButNotThePrefix) {
    // The first dc:title of the document lies inside x, so a search that went below the direct
    // children would return "deep".
    auto doc = Parse(
        "<r><x><dc:title>deep</dc:title></x><title>plain</title>"
        "<DC:Title>first</DC:Title><dc:title>second</dc:title></r>");
    XmlElement* root = doc->Root();
    ASSERT_NE(root->FindChild("dc:title"), nullptr);
    EXPECT_EQ(root->FindChild("dc:title")->Text(), "first");
    // Without a prefix the name matches the plain title only, although DC:Title has the same local
    // part.
    EXPECT_EQ(root->FindChild("TITLE")->Text(), "plain");
    EXPECT_EQ(root->FindChild("dc:titl"), nullptr);
    EXPECT_EQ(root->FindChild("x")->FindChild("title"), nullptr);
}

TEST(XmlElement, NamespacesAreResolvedThroughTheNearestDeclaration) {
    // The same namespace is reached through two prefixes, dc and d, and dc:x binds dc anew on its
    // own tag, so an element's own declarations have to count for its own name. The default
    // namespace applies to plain, which has no prefix.
    auto doc = Parse(
        "<opf:package xmlns:opf='urn:opf' xmlns='urn:default'>"
        "<opf:metadata xmlns:dc='urn:dc'><dc:title>T</dc:title>"
        "<d:title xmlns:d='urn:dc'>D</d:title><dc:x xmlns:dc='urn:other'/></opf:metadata>"
        "<plain/><loose:title/></opf:package>");
    XmlElement* root = doc->Root();
    EXPECT_EQ(root->LocalName(), "package");
    EXPECT_EQ(root->NamespaceUri(), "urn:opf");
    // Is takes a namespace, a local name and a name to fall back on. The local name is compared
    // without regard to case, and the fallback serves only elements whose prefix is not bound.
    EXPECT_TRUE(root->Is("urn:opf", "PACKAGE", "package"));
    // The fallback equals the name as written and still does not help, since opf is bound to
    // another namespace.
    EXPECT_FALSE(root->Is("urn:dc", "package", "opf:package"));
    XmlElement* metadata = root->FindChild("opf:metadata");
    ASSERT_NE(metadata, nullptr);
    const std::vector<XmlElement*> titles = metadata->FindDescendants("d:title");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_TRUE(titles[0]->Is("urn:dc", "title", "dc:title"));
    // The fallback "x:y" matches nothing here, so the result can only come from the namespace and
    // the local name.
    EXPECT_TRUE(metadata->FindChild("dc:title")->Is("urn:dc", "title", "x:y"));
    EXPECT_EQ(metadata->FindChild("dc:x")->NamespaceUri(), "urn:other");
    EXPECT_EQ(root->FindChild("plain")->NamespaceUri(), "urn:default");
    // An unbound prefix falls back to the whole name as written.
    XmlElement* loose = root->FindChild("loose:title");
    EXPECT_EQ(loose->NamespaceUri(), "");
    EXPECT_TRUE(loose->Is("urn:dc", "x", "loose:title"));
    EXPECT_FALSE(loose->Is("urn:dc", "title", "dc:title"));

    // A value is compared as it reads, references resolved; a declaration of a longer prefix
    // binds no shorter one; an empty value binds nothing.
    auto more = Parse(
        "<r xmlns:a='urn:x&amp;y' xmlns:dcx='urn:dc' xmlns:e=''>"
        "<a:t/><dc:t/><e:t/><x xmlns='urn:&#100;c'/></r>");
    // The declaration reads "urn:x&y" once &amp; is resolved, so the spelling used in the file
    // must not match, as the next check shows. In the same way &#100; is "d", which makes the
    // default namespace of x "urn:dc".
    EXPECT_TRUE(more->Root()->FindChild("a:t")->Is("urn:x&y", "t", "-"));
    EXPECT_FALSE(more->Root()->FindChild("a:t")->Is("urn:x&amp;y", "t", "-"));
    EXPECT_EQ(more->Root()->FindChild("dc:t")->NamespaceUri(), "");
    EXPECT_TRUE(more->Root()->FindChild("dc:t")->Is("urn:dc", "x", "dc:t"));
    EXPECT_TRUE(more->Root()->FindChild("e:t")->Is("urn:e", "x", "e:t"));
    EXPECT_FALSE(more->Root()->FindChild("e:t")->Is("urn:e", "t", "-"));
    EXPECT_TRUE(more->Root()->FindChild("x")->Is("urn:dc", "x", "-"));

    // PrefixOf goes the other way, from a namespace to the prefix in force at this element. An
    // empty string means the default namespace, which has no prefix, while nullopt means that no
    // prefix is bound to it here.
    EXPECT_EQ(metadata->PrefixOf("urn:dc"), "dc");
    EXPECT_EQ(metadata->PrefixOf("urn:opf"), "opf");
    EXPECT_EQ(metadata->PrefixOf("urn:default"), "");
    // On dc:x the prefix dc stands for urn:other, which hides the outer binding. The d of the
    // sibling d:title does not reach this element, so urn:dc has no prefix left.
    EXPECT_EQ(metadata->FindChild("dc:x")->PrefixOf("urn:dc"), std::nullopt);
    // The declaration of dc sits on metadata, below the root, and declarations do not reach
    // upwards.
    EXPECT_EQ(root->PrefixOf("urn:dc"), std::nullopt);
}

TEST(XmlElement, DescendantsComeInDocumentOrder) {
    // The numbers follow the start tags through nested and separate branches, so "12345" proves a
    // depth-first walk; going level by level would put 5 before 2. The capital A counts as a match
    // too.
    auto doc = Parse("<r><A n='1'><a n='2'><a n='3'/></a></A><b><a n='4'/></b><a n='5'/></r>");
    std::string order;
    for (XmlElement* e : doc->Root()->FindDescendants("a"))
        order += e->AttributeValue("n");
    EXPECT_EQ(order, "12345");
    EXPECT_TRUE(doc->Root()->FindDescendants("r").empty());
}

TEST(XmlElement, AttributeValuesByNameIgnoringCaseWithReferencesResolved) {
    // Holds decimal, hexadecimal and the five predefined references. &ent; is declared nowhere,
    // and it stays in the value as written.
    auto doc = Parse("<r Href='a&amp;b&#x20;&#99;&lt;&gt;&quot;&apos;&ent;' id=''/>");
    XmlElement* r = doc->Root();
    EXPECT_EQ(r->AttributeValue("href"), "a&b c<>\"'&ent;");
    EXPECT_TRUE(r->HasAttribute("ID"));
    EXPECT_EQ(r->AttributeValue("id"), "");
    EXPECT_FALSE(r->HasAttribute("missing"));
    // A missing attribute and an empty one both read as "", so only HasAttribute can tell them
    // apart.
    EXPECT_EQ(r->AttributeValue("missing"), "");
}

struct TextReadCase {
    std::string element;
    std::string text;
};

void PrintTo(const TextReadCase& c, std::ostream* os) {
    *os << c.element;
}

class XmlTextRead : public testing::TestWithParam<TextReadCase> {};

TEST_P(XmlTextRead, FirstTextOrCDataChildTrimmedAndResolved) {
    auto doc = Parse(GetParam().element);
    EXPECT_EQ(doc->Root()->Text(), GetParam().text) << GetParam().element;
}

// Trimming applies to text and CDATA alike, but references are resolved in text only: inside CDATA
// "&amp;" is five plain characters. Only the first piece directly in the element is read, so
// "second" and the text of an inner element are left out, and an element without such a piece
// reads as "".
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlTextRead,
    testing::Values(TextReadCase{"<t>\n  Tom &amp; Jerry &#x1F600;\n</t>", "Tom & Jerry 😀"},
                    TextReadCase{"<t><![CDATA[ a &amp; <b> ]]></t>", "a &amp; <b>"},
                    TextReadCase{"<t><!--c--><i/>first<i/>second</t>", "first"},
                    TextReadCase{"<t>line1\r\nline2</t>", "line1\nline2"},
                    TextReadCase{"<t>   </t>", ""}, TextReadCase{"<t/>", ""},
                    TextReadCase{"<t><i>inner</i></t>", ""}));

// ---- Changing elements ----

struct EditCase {
    const char* what;
    std::string input;
    // Runs on the parsed document before it is saved. Some rows also check the return value of the
    // call they make.
    std::function<void(XmlDocument&)> edit;
    std::string expected;  // LF form
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.what;
}

class XmlEdit : public testing::TestWithParam<EditCase> {};

// The expected text covers the whole document, so a change outside the edited element fails the
// case as well.
TEST_P(XmlEdit, ChangesOnlyTheEditedElement) {
    const EditCase& c = GetParam();
    auto doc = Parse(c.input);
    c.edit(*doc);
    EXPECT_EQ(doc->Serialize(), CrLf(c.expected)) << c.what;
}

// Captures by copy, because the returned function is stored in the case table and runs long after
// the arguments are gone.
auto SetText(const std::string& name, const std::string& value) {
    return [=](XmlDocument& doc) { Only(doc, name)->SetText(value); };
}

// A new value takes the place of the first piece of text and the later pieces go: from CDATA
// "Old", then "@", a comment and " more", only "New" and the comment stay. Without any piece, it
// is put in front of the other children. An empty value removes the text, and an element left with
// no children is written in its short form. The first row shows the limit of this: r has no text
// of its own, so the text inside its children stays.
INSTANTIATE_TEST_SUITE_P(
    SetText, XmlEdit,
    testing::Values(
        EditCase{"empty on an element without text changes nothing", "<r><t>Old</t><t>Two</t></r>",
                 SetText("r", ""), "<r><t>Old</t><t>Two</t></r>"},
        EditCase{"replace keeps surrounding whitespace", "<r>\n<t>\n  Old &amp; x\n</t>\n</r>",
                 SetText("t", "New"), "<r>\n<t>\n  New\n</t>\n</r>"},
        EditCase{"insert into an empty element", "<r><t/></r>", SetText("t", "New"),
                 "<r><t>New</t></r>"},
        EditCase{"insert before other children", "<r><t><!--c--><i/></t></r>", SetText("t", "New"),
                 "<r><t>New<!--c--><i/></t></r>"},
        EditCase{"replace after a comment", "<r><t><!--c-->Old</t></r>", SetText("t", "New"),
                 "<r><t><!--c-->New</t></r>"},
        EditCase{"empty removes the text and shortens the element", "<r><t x='1'>Old</t></r>",
                 SetText("t", ""), "<r><t x='1'/></r>"},
        EditCase{"empty keeps other children", "<r><t>Old<i/></t></r>", SetText("t", ""),
                 "<r><t><i/></t></r>"},
        EditCase{"empty removes every piece of text",
                 "<r><t>Old<!--c-->Two<i/><![CDATA[3]]></t></r>", SetText("t", ""),
                 "<r><t><!--c--><i/></t></r>"},
        EditCase{"value replaces the first piece of text, the later pieces go",
                 "<r><t><![CDATA[Old]]>@<!--c--> more<i/></t></r>", SetText("t", "New"),
                 "<r><t>New<!--c--><i/></t></r>"},
        EditCase{"CDATA replaced by escaped text", "<r><t><![CDATA[Old]]></t></r>",
                 SetText("t", "A&B"), "<r><t>A&amp;B</t></r>"},
        EditCase{"every special character escaped", "<r><t>x</t></r>",
                 SetText("t", "Tom & Jerry <2> \"q\" 'a'"),
                 "<r><t>Tom &amp; Jerry &lt;2&gt; &quot;q&quot; &apos;a&apos;</t></r>"},
        EditCase{"line ends of a value", "<r><t>x</t></r>", SetText("t", "a\r\nb\rc\nd"),
                 "<r><t>a\nb\nc\nd</t></r>"},
        EditCase{"non-ASCII", "<r><t>x</t></r>", SetText("t", "紅樓夢 ノルウェイの森 📚"),
                 "<r><t>紅樓夢 ノルウェイの森 📚</t></r>"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Attributes, XmlEdit,
    testing::Values(
        EditCase{"clear keeps whitespace, one run where runs meet; no space added after it",
                 "<r><m name='x'\n  content=\"y\" /></r>",
                 [](XmlDocument& d) {
                     // Once both attributes are gone, three runs of whitespace meet: a space, a
                     // line end with two spaces, and another space. One run remains, the one with
                     // the line end, so the first attribute added needs no space of its own, while
                     // the second gets one.
                     XmlElement* m = Only(d, "m");
                     m->ClearAttributes();
                     m->AddAttribute("name", "cover");
                     m->AddAttribute("content", "coverImage");
                 },
                 "<r><m\n  name=\"cover\" content=\"coverImage\"/></r>"},
        EditCase{"an element inserted after a sibling takes its own line and the indentation",
                 "<r>\n  <a/>\n  <b/> <c/>\n</r>",
                 [](XmlDocument& d) {
                     // The new element copies its sibling's line end and indentation only if the
                     // sibling begins its line. a does, so n gets a line of its own; c stands
                     // behind b, so m follows it directly. With nullptr the element goes last,
                     // after the final line end and right before the end tag.
                     d.Root()->InsertElementAfter(Only(d, "a"), "n")->SetText("1");
                     d.Root()->InsertElementAfter(Only(d, "c"), "m");
                     d.Root()->InsertElementAfter(nullptr, "z");
                 },
                 "<r>\n  <a/>\n  <n>1</n>\n  <b/> <c/><m/>\n<z/></r>"},
        EditCase{"attributes added to a bare tag are spaced", "<r><m/></r>",
                 [](XmlDocument& d) {
                     // Tabs and line ends are written as &#9; and &#10;, because an XML parser
                     // turns such raw characters in an attribute value into spaces. The quotes are
                     // escaped as well, so the value fits either kind of quote.
                     Only(d, "m")->AddAttribute("a", "1");
                     Only(d, "m")->AddAttribute("b", "<&>\"'\t\n");
                 },
                 "<r><m a=\"1\" b=\"&lt;&amp;&gt;&quot;&apos;&#9;&#10;\"/></r>"},
        EditCase{"clear all but the id", "<r><t ID='a' opf:role=\"aut\" xml:lang='en'>T</t></r>",
                 [](XmlDocument& d) { Only(d, "t")->ClearAttributesExcept("id"); },
                 "<r><t ID='a' >T</t></r>"},
        EditCase{"clearing keeps the namespace declarations that bind the prefixes",
                 "<r><dc:t xmlns:dc='urn:dc' id='a' xmlns='urn:d' opf:role='aut'>T</dc:t>"
                 "<m xmlns:x=\"urn:x\" n='1'/></r>",
                 [](XmlDocument& d) {
                     // Dropping the xmlns attributes would leave the prefixes of this element and
                     // its children unbound, so both ways of clearing keep them. The whitespace
                     // before a cleared attribute may stay behind, as the space before ">" shows,
                     // whereas RemoveAttribute in the next row takes it along.
                     Only(d, "dc:t")->ClearAttributesExcept("id");
                     Only(d, "m")->ClearAttributes();
                 },
                 "<r><dc:t xmlns:dc='urn:dc' id='a' xmlns='urn:d' >T</dc:t>"
                 "<m xmlns:x=\"urn:x\" /></r>"},
        EditCase{"remove one attribute and the space before it",
                 "<r><i id=\"a\"\n   properties=\"cover-image\" href=\"x\"/></r>",
                 [](XmlDocument& d) { Only(d, "i")->RemoveAttribute("PROPERTIES"); },
                 "<r><i id=\"a\" href=\"x\"/></r>"},
        EditCase{"set a value keeps place and quote", "<r><i p='a b' q='1'/></r>",
                 [](XmlDocument& d) { Only(d, "i")->SetAttributeValue("P", "it's"); },
                 "<r><i p='it&apos;s' q='1'/></r>"},
        EditCase{"set a missing value appends it", "<r><i q='1'/></r>",
                 [](XmlDocument& d) { Only(d, "i")->SetAttributeValue("p", "v"); },
                 "<r><i q='1' p=\"v\"/></r>"}),
    CaseName());

// Removing a child takes its line along, with the line end and the indentation, only when nothing
// else is left on that line. A neighbour or the end tag on the same line keeps the line, and then
// the child alone goes. An element whose last child is removed is written in its short form, while
// an empty element that was not touched keeps its start and end tags as read.
INSTANTIATE_TEST_SUITE_P(
    Children, XmlEdit,
    testing::Values(
        EditCase{"append stands right before the end tag", "<r>\n  <a/>\n</r>",
                 [](XmlDocument& d) { d.Root()->AppendElement("b")->AddAttribute("x", "1"); },
                 "<r>\n  <a/>\n<b x=\"1\"/></r>"},
        EditCase{"append to a short element opens it", "<r/>",
                 [](XmlDocument& d) { d.Root()->AppendElement("b")->SetText("t"); },
                 "<r><b>t</b></r>"},
        EditCase{"remove a child alone on its line: the line goes", "<r>\n  <a/>\n  <b/>\n</r>",
                 [](XmlDocument& d) { EXPECT_TRUE(d.Root()->RemoveChild(Only(d, "a"))); },
                 "<r>\n  <b/>\n</r>"},
        EditCase{"the last line goes too", "<r>\n  <a/>\n  <b/>\n</r>",
                 [](XmlDocument& d) { EXPECT_TRUE(d.Root()->RemoveChild(Only(d, "b"))); },
                 "<r>\n  <a/>\n</r>"},
        EditCase{"blanks behind the child go with its line, an empty line before it stays",
                 "<r>\n  <a/>\n\n  <b/> \t\n  <c/>\n</r>",
                 [](XmlDocument& d) { EXPECT_TRUE(d.Root()->RemoveChild(Only(d, "b"))); },
                 "<r>\n  <a/>\n\n  <c/>\n</r>"},
        EditCase{"a child sharing its line with another: only the child goes",
                 "<r>\n  <a/><b/>\n  <c/> <d/>\n</r>",
                 [](XmlDocument& d) {
                     // Each of the two shares its line with a child that stays, so no whitespace
                     // goes with them; the space before d remains at the end of c's line.
                     EXPECT_EQ(d.Root()->RemoveChildren({Only(d, "a"), Only(d, "d")}), 2u);
                 },
                 "<r>\n  <b/>\n  <c/> \n</r>"},
        EditCase{"a child on the end tag's line leaves the end tag on its own line",
                 "<r>\n  <a/>\n  <b/></r>",
                 [](XmlDocument& d) { EXPECT_TRUE(d.Root()->RemoveChild(Only(d, "b"))); },
                 "<r>\n  <a/>\n  </r>"},
        EditCase{
            "a comment alone on its line takes it too", "<r>\n  <!--c-->\n  <a/>\n</r>",
            [](XmlDocument& d) { EXPECT_TRUE(d.Root()->RemoveChild(d.Root()->Children()[1])); },
            "<r>\n  <a/>\n</r>"},
        EditCase{"lines next to each other and a whole line of children go in one pass",
                 "<r>\n  <a/>\n  <b/>\n  <c/>\n  <x/><x/><x/>\n  <d/>\n</r>",
                 [](XmlDocument& d) {
                     // The pieces of whitespace between these children belong to more than one
                     // removed line, so they have to be judged with the whole set in view. The
                     // line of the three x elements goes only because all three leave in the same
                     // call.
                     std::vector<qv::XmlNode*> gone{Only(d, "a"), Only(d, "b")};
                     for (qv::XmlElement* x : d.Root()->FindDescendants("x"))
                         gone.push_back(x);
                     EXPECT_EQ(d.Root()->RemoveChildren(gone), 5u);
                 },
                 "<r>\n  <c/>\n  <d/>\n</r>"},
        EditCase{"remove the last child shortens the element", "<r><x><a/></x></r>",
                 [](XmlDocument& d) { EXPECT_TRUE(Only(d, "x")->RemoveChild(Only(d, "a"))); },
                 "<r><x/></r>"},
        EditCase{"remove several at once, only direct children", "<r><a/><x><b/></x><c/>t</r>",
                 [](XmlDocument& d) {
                     // b is a child of x and not of the root, so it is passed over and the count
                     // is 2 of 3. The last entry is the text "t", which shows that nodes other
                     // than elements can be removed too.
                     EXPECT_EQ(d.Root()->RemoveChildren(
                                   {Only(d, "a"), Only(d, "b"), d.Root()->Children().back()}),
                               2u);
                 },
                 "<r><x><b/></x><c/></r>"},
        EditCase{"a grandchild is not removed", "<r><x><a/></x></r>",
                 [](XmlDocument& d) { EXPECT_FALSE(d.Root()->RemoveChild(Only(d, "a"))); },
                 "<r><x><a/></x></r>"},
        EditCase{"an untouched empty element keeps its end tag", "<r><a></a ><t>x</t></r>",
                 SetText("t", "y"), "<r><a></a ><t>y</t></r>"}),
    CaseName());

TEST(XmlElement, ValuesThatXmlCannotHoldAreRefused) {
    auto doc = Parse("<r>x</r>");
    // The three values stand for a control character, UTF-8 cut after its lead byte, and a NUL,
    // which needs an explicit length to get into the string.
    EXPECT_THROW(doc->Root()->SetText(std::string("a\x01")), qv::Error);
    EXPECT_THROW(doc->Root()->SetText("\xC3"), qv::Error);
    EXPECT_THROW(doc->Root()->AddAttribute("a", std::string("\0", 1)), qv::Error);
    // A refused value must leave no trace: the old text is still there, and no attribute a was
    // added.
    EXPECT_EQ(doc->Serialize(), "<r>x</r>");
    EXPECT_TRUE(qv::IsXmlText("tab\tok 中 😀"));
    EXPECT_FALSE(qv::IsXmlText("\xEF\xBF\xBF"));  // U+FFFF
}

// ---- Encodings ----

struct EncodingCase {
    const char* what;
    std::string bytes;
    qv::XmlEncoding encoding;
    std::string saved;  // after the title is set to "新 😀"
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.what;
}

class XmlEncodings : public testing::TestWithParam<EncodingCase> {};

// Text goes in and out of the tree as UTF-8 whatever the file uses, so the same two strings serve
// each row; only the saved bytes differ.
TEST_P(XmlEncodings, SavedInTheEncodingItWasReadIn) {
    const EncodingCase& c = GetParam();
    auto doc = Parse(c.bytes);
    EXPECT_EQ(doc->Encoding(), c.encoding) << c.what;
    EXPECT_EQ(Only(*doc, "t")->Text(), "旧 é") << c.what;
    // The emoji lies beyond U+FFFF, so a save in UTF-16 has to write it as a surrogate pair.
    Only(*doc, "t")->SetText("新 😀");
    EXPECT_EQ(doc->Serialize(), c.saved) << c.what;
}

const std::string kEncText =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r>\n<t>旧 é</t>\n</r>\n";
// The declaration is expected back word for word, and the line ends become CR LF before the text
// is turned into UTF-16.
const std::string kEncSaved =
    CrLf("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r>\n<t>新 😀</t>\n</r>\n");

// The second argument of Utf16 chooses big-endian order, and the third leaves out the byte-order
// mark. A default save writes the mark for UTF-16 even if the file had none, and drops it for
// UTF-8. The last row has no declaration, so its encoding has to come from elsewhere than a name
// in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlEncodings,
    testing::Values(EncodingCase{"UTF-16 LE", Utf16(kEncText, false), qv::XmlEncoding::Utf16LE,
                                 Utf16(kEncSaved, false)},
                    EncodingCase{"UTF-16 BE", Utf16(kEncText, true), qv::XmlEncoding::Utf16BE,
                                 Utf16(kEncSaved, true)},
                    EncodingCase{"UTF-16 LE without mark gets one", Utf16(kEncText, false, false),
                                 qv::XmlEncoding::Utf16LE, Utf16(kEncSaved, false)},
                    EncodingCase{"UTF-16 BE with CR LF", Utf16(CrLf(kEncText), true),
                                 qv::XmlEncoding::Utf16BE, Utf16(kEncSaved, true)},
                    EncodingCase{"UTF-8 with mark loses it", "\xEF\xBB\xBF<r>\n<t>旧 é</t>\n</r>",
                                 qv::XmlEncoding::Utf8, CrLf("<r>\n<t>新 😀</t>\n</r>")}),
    CaseName());

// ---- Damaged input ----

// Documents damaged at random (with a fixed seed) are either refused with the usual message or
// read; whatever is read is written back exactly as it was, line ends aside.
TEST(XmlDocument, DamagedDocumentsAreRefusedOrWrittenBackUnchanged) {
    // The standard fixes the numbers this generator yields for a seed, and taking remainders
    // avoids the library's distributions, whose results may differ between implementations. A
    // failing round can thus be repeated.
    std::mt19937 random(20240229);
    // Fragments that open, close or break markup, besides single bytes that are invalid UTF-8 on
    // their own, so that an insertion is likely to hit a decision of the parser.
    const std::string pieces[] = {"<",   ">",    "&",    ";",      "'",   "\"",  "/",
                                  "]]>", "<!--", "-->",  "<?",     "?>",  "=",   " ",
                                  "\n",  "\xC3", "\x80", "&#x41;", "<a>", "</a>"};
    // Counts the documents that could still be read, so the test cannot pass merely because
    // everything was refused.
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = kEverything;
        for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n; ++k) {
            const std::size_t at = random() % text.size();
            // Takes out one to eight bytes, puts in a fragment, or cuts the text off. An erase
            // that would run past the end stops there.
            switch (random() % 3) {
                case 0:
                    text.erase(at, 1 + random() % 8);
                    break;
                case 1:
                    text.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                default:
                    text.resize(at);
                    break;
            }
        }
        std::unique_ptr<XmlDocument> doc;
        try {
            doc = Parse(text);
        } catch (const qv::Error& e) {
            // rfind with position 0 looks only at the start of the message, so this is a test for
            // the prefix. The line and the reason depend on the damage and are left open.
            EXPECT_EQ(
                std::string(e.what()).rfind("The file \"" + kSource + "\" is not well-formed", 0),
                0u);
            continue;
        }
        ++read;
        // Neither the starting text nor the fragments contain a CR, so turning each LF into CR LF
        // gives the text the save should produce.
        std::string expected = CrLf(text);
        if (text.rfind("<?xml", 0) == 0 && text.find("?>") + 2 < text.size() &&
            text[text.find("?>") + 2] != '\n')
            continue;  // a line end is added after the declaration: covered elsewhere
        EXPECT_EQ(doc->Serialize(), expected) << text;
    }
    // The bound is far below the 3000 rounds; it guards against a parser, or a choice of damage,
    // that leaves next to nothing to compare.
    EXPECT_GT(read, 100) << "too few damaged documents were readable to show anything";
}

// ---- Saved as read: a page edited in one place keeps its line ends and byte-order mark ----

struct AsReadCase {
    const char* what;
    std::string bytes;
    std::string saved;  // after the title is set to "new"
};

void PrintTo(const AsReadCase& c, std::ostream* os) {
    *os << c.what;
}

class XmlSavedAsRead : public testing::TestWithParam<AsReadCase> {};

// Saves the same document several times, before and after the edit and in both forms, so saving
// must not alter the tree or the form it remembers.
TEST_P(XmlSavedAsRead, KeepsLineEndsAndByteOrderMark) {
    const AsReadCase& c = GetParam();
    auto doc = Parse(c.bytes);
    // Before the edit the result has to equal the input byte for byte, which shows that a later
    // difference comes from the edit.
    EXPECT_EQ(doc->Serialize(qv::XmlSaveForm::AsRead), c.bytes) << "unedited";
    Only(*doc, "t")->SetText("new");
    EXPECT_EQ(doc->Serialize(qv::XmlSaveForm::AsRead), c.saved);
    // The normal form stays CR LF without byte-order mark whatever was read.
    EXPECT_EQ(doc->Serialize(), Parse(c.saved)->Serialize(qv::XmlSaveForm::Normal));
}

// Each row changes one word, and the saved bytes keep what the default save would alter: plain LF
// and the UTF-8 byte-order mark. The first row has LF right after its declaration and must not
// gain a CR, and the row without line ends must not gain one.
INSTANTIATE_TEST_SUITE_P(
    Forms, XmlSavedAsRead,
    testing::Values(AsReadCase{"LF", "<?xml version=\"1.0\"?>\n<r>\n<t>old</t>\n</r>\n",
                               "<?xml version=\"1.0\"?>\n<r>\n<t>new</t>\n</r>\n"},
                    AsReadCase{"CR LF", "<?xml version=\"1.0\"?>\r\n<r>\r\n<t>old</t>\r\n</r>\r\n",
                               "<?xml version=\"1.0\"?>\r\n<r>\r\n<t>new</t>\r\n</r>\r\n"},
                    AsReadCase{"UTF-8 byte-order mark", "\xEF\xBB\xBF<r>\n<t>old</t>\n</r>",
                               "\xEF\xBB\xBF<r>\n<t>new</t>\n</r>"},
                    AsReadCase{"no line end at all", "<r><t>old</t></r>", "<r><t>new</t></r>"},
                    AsReadCase{"UTF-16 with CR LF", Utf16("<r>\r\n<t>old</t>\r\n</r>", false),
                               Utf16("<r>\r\n<t>new</t>\r\n</r>", false)}),
    CaseName());
