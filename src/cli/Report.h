// What quirevale-cli tells the user on standard error: failures of books and a progress line.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace qv::cli {

// The file name of a book's path: what the progress line shows, and the built book's name.
std::string BookFileName(const std::string& path);

// A one-line "[i/n] book" progress report that rewrites itself on a terminal.
class ProgressLine {
  public:
    // Shows nothing unless err is a terminal (onTerminal) and there is more than one book.
    ProgressLine(std::ostream& err, bool onTerminal, std::size_t total);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Reports that work on the book numbered index (from 1) begins.
    void Show(std::size_t index, const std::string& name);
    // Removes the line, so that other output starts on a clean line.
    void Clear();
    // Whether err is a terminal.
    bool OnTerminal() const { return onTerminal_; }

  private:
    std::ostream& err_;
    bool onTerminal_;
    bool enabled_;
    bool shown_ = false;
    std::size_t total_;
};

// Writes "<book>: <message>" to err, the book named by the path it was given by, clearing the
// progress line first. On a terminal both are shown as TerminalText.
void ReportFailure(std::ostream& err, ProgressLine& progress, const std::string& book,
                   const std::string& message);

// message with the paths into a book's temporary work folder given as the user knows them: as
// entries of the book. workRoot is the private folder (ending with "/") that holds the book's
// folder bookDir (ending with "/") and, while the book is being opened, one other folder beside
// it; "<workRoot><folder>/OPS/content.opf" becomes "OPS/content.opf". A path that names such a
// folder itself, not something inside it, is left whole.
std::string MessageInsideBook(const std::string& message, const std::string& workRoot,
                              const std::string& bookDir);

// The line that ends an edit run: "3 books built into output/, 1 failed" (", 0 failed" left out).
std::string EditSummary(std::size_t built, std::size_t failed, const std::string& outputDir);

// Writes "<book file name>: warning: <message>" to err when message is not empty.
void ReportWarning(std::ostream& err, ProgressLine& progress, const std::string& book,
                   const std::string& message);

}  // namespace qv::cli
