// The package document (.opf) of a book: reads and rewrites its title, author and cover entries.
#pragma once

#include <memory>
#include <string>

namespace qv {

class XmlDocument;

class TClassOPF {
  public:
    // Loads the document and reads title, creator and cover path at once. Throws qv::Error when
    // the file cannot be read or is not well-formed XML (the message names the file and line).
    explicit TClassOPF(const std::string& FileName);
    ~TClassOPF();
    TClassOPF(const TClassOPF&) = delete;
    TClassOPF& operator=(const TClassOPF&) = delete;

    // The title as read at creation, or "" when there is none.
    std::string GetTitle() const;
    // The author as read at creation, or "" when there is none.
    std::string GetCreator() const;
    // Full path of the cover image as read at creation, or "" when the book has no cover.
    std::string GetCoverPath() const;

    // Writes the title (every attribute but "id" dropped) and saves the document.
    void SetTitle(const std::string& Value);
    // Writes the author (every attribute but "id" dropped) and saves the document.
    void SetCreator(const std::string& Value);
    // Marks "images/cover.jpg" beside the document as the cover and saves the document.
    void SetCover();

  private:
    std::string FileName;
    std::string OpfDir;
    std::string Title;
    std::string Creator;
    std::string CoverPath;
    std::unique_ptr<XmlDocument> Document;
};

}  // namespace qv
