/*
 * Finds which files of a book are listed as scrambled, makes the key for either scheme and applies
 * it. The method found in an entry picks both how ScrambleKey makes the key and how many bytes
 * ToggleScramble changes, so the same method has to go to both. Nothing is kept between calls, and
 * the font is changed in place.
 */
#include "book/fonts/FontScramble.h"

#include <algorithm>

#include "platform/text/AsciiCase.h"
#include "platform/text/Convert.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Sha1.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

namespace qv {
namespace {

// Cuts off a namespace prefix, so that enc:CipherReference and CipherReference compare equal
// whatever prefix the document binds.
std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first element below (or at) e with that local name, in document order.
const XmlElement* FindLocal(const XmlElement* e, std::string_view local) {
    std::vector<const XmlElement*> stack = {e};
    while (!stack.empty()) {
        const XmlElement* at = stack.back();
        stack.pop_back();
        if (LocalName(at->Name()) == local)
            return at;
        const auto& children = at->Children();
        // Children go on the stack in reverse so that the first child is popped first, which gives
        // document order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (const XmlElement* child = (*it)->AsElement())
                stack.push_back(child);
    }
    return nullptr;
}

}  // namespace

std::vector<EncryptedEntry> ReadEncryptionXml(std::string_view bytes,
                                              const std::string& sourceName) {
    const auto doc = XmlDocument::Parse(bytes, sourceName);
    std::vector<EncryptedEntry> entries;
    std::vector<const XmlElement*> stack = {doc->Root()};
    std::vector<const XmlElement*> data;
    while (!stack.empty()) {
        const XmlElement* at = stack.back();
        stack.pop_back();
        // The walk does not go below an EncryptedData element; the loop further down searches each
        // one by itself.
        if (LocalName(at->Name()) == "EncryptedData") {
            data.push_back(at);
            continue;
        }
        const auto& children = at->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (const XmlElement* child = (*it)->AsElement())
                stack.push_back(child);
    }
    for (const XmlElement* d : data) {
        const XmlElement* method = FindLocal(d, "EncryptionMethod");
        const XmlElement* reference = FindLocal(d, "CipherReference");
        // Without a CipherReference there is no file to name, so the element gives no entry.
        if (!reference)
            continue;
        EncryptedEntry entry;
        entry.Path = PercentDecoded(reference->AttributeValue("URI"));
        while (entry.Path.starts_with("/"))
            entry.Path.erase(0, 1);
        entry.Algorithm = method ? method->AttributeValue("Algorithm") : "";
        // Any other algorithm, or a missing EncryptionMethod, leaves Method empty, but the entry
        // is still listed.
        if (entry.Algorithm == kIdpfScrambleAlgorithm)
            entry.Method = ScrambleMethod::Idpf;
        else if (entry.Algorithm == kAdobeScrambleAlgorithm)
            entry.Method = ScrambleMethod::Adobe;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> ScrambleKey(ScrambleMethod method, std::string_view identifier) {
    if (method == ScrambleMethod::Idpf) {
        std::string compact;
        for (char c : identifier)
            if (!xml::IsSpace(c))
                compact += c;
        const auto digest = Sha1(compact);
        return std::string(digest.begin(), digest.end());
    }
    while (!identifier.empty() && xml::IsSpace(identifier.front()))
        identifier.remove_prefix(1);
    while (!identifier.empty() && xml::IsSpace(identifier.back()))
        identifier.remove_suffix(1);
    constexpr std::string_view kUrn = "urn:uuid:";
    if (EqualsIgnoreAsciiCase(identifier.substr(0, kUrn.size()), kUrn))
        identifier.remove_prefix(kUrn.size());
    std::string hex;
    for (char c : identifier)
        if (c != '-')
            hex += c;
    // Two digits make one byte, so 32 digits give the 16-byte key: the pair 4f becomes 4 * 16 + 15
    // = 79.
    if (hex.size() != 32)
        return std::nullopt;
    std::string key;
    for (std::size_t i = 0; i < 32; i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        key += char(hi * 16 + lo);
    }
    return key;
}

void ToggleScramble(std::string& font, ScrambleMethod method, std::string_view key) {
    // An empty key would make the modulo below divide by zero.
    if (key.empty())
        return;
    // A font shorter than the scheme's range is changed only up to its end. The key repeats: with
    // a 20-byte key, byte 20 takes key[0] again.
    const std::size_t count =
        std::min<std::size_t>(font.size(), method == ScrambleMethod::Idpf ? 1040 : 1024);
    for (std::size_t i = 0; i < count; ++i)
        font[i] = char(font[i] ^ key[i % key.size()]);
}

}  // namespace qv
