// The record of the open book: what the window's edit boxes show, kept in step with the
// book's documents in its work folder.
#pragma once

#include <string>

#include "book/BookFields.h"

namespace qv {

class BookInfo {
  public:
    // The title box shows the title field, the author box the authors ("A & B").
    std::string GetTitle() const { return GetField(BookField::Title); }
    void SetTitle(const std::string& Value) { SetField(BookField::Title, Value); }
    std::string GetAuthor() const { return GetField(BookField::Authors); }
    void SetAuthor(const std::string& Value) { SetField(BookField::Authors, Value); }
    // Every field a reader shows (see BookFields.h); "" for one the book lacks.
    std::string GetField(BookField Field) const {
        const auto it = Fields.find(Field);
        return it == Fields.end() ? std::string() : it->second;
    }
    void SetField(BookField Field, const std::string& Value) {
        if (Value.empty())
            Fields.erase(Field);
        else
            Fields[Field] = Value;
    }
    // The fields that are not empty.
    const BookFieldValues& GetFields() const { return Fields; }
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
    BookFieldValues Fields;  // only fields that are not empty, so that equal books compare equal
    std::string CoverPath;
    std::string FontPath;
    std::string CssPath;
};

}  // namespace qv
