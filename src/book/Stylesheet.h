// A book's stylesheet: reads and rewrites the font path of its url(...); reference.
#pragma once

#include <string>

namespace qv {

class Stylesheet {
  public:
    // Loads the stylesheet and finds its font reference. Throws qv::Error
    // ("Cannot open file "%s". %s") when it cannot be read.
    explicit Stylesheet(const std::string& FileName);

    // The font path inside the stylesheet's first url(...); reference, or "" when there is none.
    std::string GetFontPath() const;
    // Puts url(Value); in the place of every copy of that reference, rewrites every line end as
    // CR LF and saves the stylesheet, working on the text read at construction. Throws qv::Error
    // ("Cannot create file "%s". %s") when it cannot be saved; the file then stays as it was.
    void SetFontPath(const std::string& Value);

  private:
    std::string FileName;
    std::string FontPath;
    std::string MatchText;  // the reference exactly as found, or "" when there is none
    std::string Text;       // the stylesheet's lines as loaded, each followed by CR LF
};

}  // namespace qv
