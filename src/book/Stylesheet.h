// A book's stylesheet: reads and rewrites the font path of its font reference, a declaration
// value that begins with url(...), such as "url(a.woff2) format("woff2"), url(a.ttf);".
#pragma once

#include <cstddef>
#include <string>

namespace qv {

class Stylesheet {
  public:
    // Loads the stylesheet and finds its font reference; neither this nor the getters write
    // anything. Throws qv::Error ("Cannot open file "%s". %s") when it cannot be read.
    explicit Stylesheet(const std::string& FileName);

    // The first URL of the font reference, without quotes, or "" when there is none. The
    // reference is the first one inside an @font-face rule, else the first one anywhere.
    std::string GetFontPath() const;
    // Whether the stylesheet holds a font reference at all, and whether it lies in an
    // @font-face rule.
    bool HasFontReference() const;
    bool HasFontFaceReference() const;
    // Puts url(Value); in the place of the font reference GetFontPath reads (every source and
    // format of the value up to its ";"), rewrites every line end as CR LF and saves the
    // stylesheet, working on the text read at construction. Other references, copies of that
    // one included, stay as they are. Throws qv::Error ("Cannot create file "%s". %s") when it
    // cannot be saved; the file then stays as it was.
    void SetFontPath(const std::string& Value);

  private:
    std::string FileName;
    std::string FontPath;
    std::string MatchText;    // the reference exactly as found, or "" when there is none
    std::size_t MatchAt = 0;  // where MatchText begins in Text
    bool InFontFace = false;
    std::string Text;  // the stylesheet's lines as loaded, each followed by CR LF
};

}  // namespace qv
