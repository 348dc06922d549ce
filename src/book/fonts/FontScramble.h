// Fonts that a book carries scrambled, as META-INF/encryption.xml lists them. Two schemes are in
// use, both a XOR of the font's first bytes with a key made from the book's identifier, so that
// the font cannot simply be copied out of the book:
//   - "http://www.idpf.org/2008/embedding": the SHA-1 of the package's unique identifier (its
//     whitespace removed) over the first 1040 bytes;
//   - "http://ns.adobe.com/pdf/enc#RC": the 16 bytes of the book's UUID identifier
//     ("urn:uuid:...") over the first 1024 bytes.
// Scrambling and unscrambling are the same operation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class ScrambleMethod { Idpf, Adobe };

inline constexpr std::string_view kIdpfScrambleAlgorithm = "http://www.idpf.org/2008/embedding";
inline constexpr std::string_view kAdobeScrambleAlgorithm = "http://ns.adobe.com/pdf/enc#RC";

// One entry of encryption.xml: the archive entry it names (relative to the book's root, percent
// escapes decoded) and how it is scrambled, or nullopt for any other algorithm (real encryption,
// which this program cannot undo).
struct EncryptedEntry {
    std::string Path;
    std::optional<ScrambleMethod> Method;
    std::string Algorithm;  // as written
};

// The entries the document lists, in document order. Throws qv::Error, naming sourceName, when
// it is not well-formed XML.
std::vector<EncryptedEntry> ReadEncryptionXml(std::string_view bytes,
                                              const std::string& sourceName);

// The key of method for the book: for Idpf, from the package's unique identifier; for Adobe,
// from the identifier given when it is a UUID (with or without "urn:uuid:"), nothing otherwise.
std::optional<std::string> ScrambleKey(ScrambleMethod method, std::string_view identifier);

// Scrambles or unscrambles font (the same XOR) with key, as method does.
void ToggleScramble(std::string& font, ScrambleMethod method, std::string_view key);

}  // namespace qv
