// The record of the open book: what the window's edit boxes show, kept in step with the
// book's documents in its work folder.
#pragma once

#include <string>

namespace qv {

class BookInfo {
  public:
    std::string GetTitle() const { return Title; }
    void SetTitle(const std::string& Value) { Title = Value; }
    std::string GetAuthor() const { return Author; }
    void SetAuthor(const std::string& Value) { Author = Value; }
    // Full path of the cover image; empty when the book has no cover.
    std::string GetCoverPath() const { return CoverPath; }
    void SetCoverPath(const std::string& Value) { CoverPath = Value; }
    // The font path inside the stylesheet's url(...) reference.
    std::string GetFontPath() const { return FontPath; }
    void SetFontPath(const std::string& Value) { FontPath = Value; }
    // Full path of the book's stylesheet.
    std::string GetCssPath() const { return CssPath; }
    void SetCssPath(const std::string& Value) { CssPath = Value; }

    bool operator==(const BookInfo&) const = default;

  private:
    std::string Title;
    std::string Author;
    std::string CoverPath;
    std::string FontPath;
    std::string CssPath;
};

}  // namespace qv
