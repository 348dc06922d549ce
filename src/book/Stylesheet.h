// A book's stylesheet: finds its font reference and rewrites it, or gives the stylesheet a font
// rule when it has none.
//
// A font reference is the value of a declaration that names a font file: the "src" of an
// @font-face rule that holds a url(...), or, outside @font-face, a declaration with a url(...)
// whose path ends in a font extension (.ttf, .otf, .ttc, .woff, .woff2, in any letter case,
// before a "?" or "#"). A picture is never a font reference. Text inside /* */ comments and
// quoted strings is not looked at.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// What SetFontPath appends behind the stylesheet's rules, besides rewriting its reference.
enum class FontRules {
    None,
    // A rule that puts the family of the @font-face rule holding the reference first for the
    // body, ahead of the book's own rules on it (class rules included).
    BodyRule,
    // A new @font-face rule whose src is the font path, its family named after the font file,
    // and the body rule for that family.
    FontFaceAndBodyRule,
};

// A font path may list several sources of one font, separated by commas: "a.woff2, a.ttf,
// local(Name)". Each is a path, written as url(path), or a local(...) font, written as it is.
// The commas inside parentheses separate nothing.
std::vector<std::string> SplitFontSources(const std::string& fontPath);
// The sources as a font path, separated by ", ".
std::string JoinFontSources(const std::vector<std::string>& sources);
// Whether a source is a local(...) font.
bool IsLocalSource(const std::string& source);
// Whether sources are more than one path: several, or a local(...) font.
bool IsSourceList(const std::vector<std::string>& sources);
// The src value for a font path: "url(a.woff2), url(a.ttf), local(Name)"; a single path, blanks
// and all, gives "url(" + fontPath + ")".
std::string FontSourcesValue(const std::string& fontPath);

class Stylesheet {
  public:
    // Loads the stylesheet and finds its font reference; neither this nor the getters write
    // anything. Throws qv::Error ("Cannot open file "%s". %s") when it cannot be read.
    explicit Stylesheet(const std::string& FileName);

    // The font path of the font reference, without quotes, or "" when there is none: every
    // source of the src of the first @font-face rule that lists one (its URLs' paths and its
    // local(...) fonts, see JoinFontSources), else the first font file's URL elsewhere.
    std::string GetFontPath() const;
    // Whether the stylesheet holds a font reference at all, and whether it is the src of an
    // @font-face rule.
    bool HasFontReference() const;
    bool HasFontFaceReference() const;
    // The font-family of the @font-face rule that holds the reference, without quotes; "" when
    // the reference lies outside @font-face or the rule names no family.
    std::string GetFontFamily() const;
    // Whether the stylesheet already holds the body rule that BodyRule appends for family.
    bool HasBodyRuleFor(const std::string& family) const;
    // The stylesheets it imports (@import), as their URLs are written, in text order.
    std::vector<std::string> GetImports() const;
    // Whether rules can be added to it and its reference found: a stylesheet stored as UTF-16 or
    // UTF-32 is neither searched nor extended.
    bool IsSearchable() const;

    // The stylesheet's text after SetFontPath(Value, add), line ends as CR LF: the value of the
    // font reference's declaration becomes FontSourcesValue(Value) (the other declarations,
    // copies of that reference included, stay as they are), then the rules add asks for are
    // appended.
    std::string TextWithFontPath(const std::string& Value, FontRules add = FontRules::None) const;
    // Saves TextWithFontPath(Value, add), working on the text read at construction. Throws
    // qv::Error ("Cannot create file "%s". %s") when it cannot be saved; the file then stays as
    // it was.
    void SetFontPath(const std::string& Value, FontRules add = FontRules::None);

    // The stylesheet's text, line ends as CR LF, with an @font-face rule for family whose src
    // is url(fontPath) and a rule putting that family first for the body appended; the font
    // reference, when there is one, stays as it is. The family stands between double quotes
    // with what would end them escaped as CSS wants it: \" and \\, a control character as a hex
    // escape ("\a " for a line end); NUL and the blanks around it go (nothing left: the name
    // FamilyForFontPath gives). A stylesheet that is not searchable is returned as it is.
    std::string TextWithFontFace(const std::string& family, const std::string& fontPath) const;

    // The text of a new stylesheet that holds only the rules FontFaceAndBodyRule appends.
    static std::string NewStylesheetText(const std::string& Value);
    // The text of a new stylesheet that holds only the rules TextWithFontFace appends.
    static std::string NewStylesheetText(const std::string& family, const std::string& fontPath);
    // The font path that a stylesheet of that text holds, as GetFontPath reads it.
    static std::string FontPathIn(const std::string& text);
    // False when a stylesheet of these bytes cannot hold a font reference: it is not searchable,
    // or it holds neither "url(" nor a "src" followed by a ":" (in any letter case; blanks or a
    // comment may stand before the ":"). A quick test before reading a file as a stylesheet;
    // true says only that it may.
    static bool MayHoldFontReference(std::string_view bytes);
    // The font family a new @font-face rule for fontPath is named after: the file name of its
    // first source that is a file, without its extension ("res:///media/fonts/FZLTXIHK.ttf"
    // gives "FZLTXIHK"), else the name of its first local(...) font.
    static std::string FamilyForFontPath(const std::string& fontPath);

  private:
    std::string FileName;
    std::string FontPath;
    std::string Family;  // of the @font-face rule holding the reference
    bool HasReference = false;
    bool InFontFace = false;
    std::string Text;  // the stylesheet's lines as loaded, each followed by CR LF
};

}  // namespace qv
