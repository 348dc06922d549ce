/*
 * Builds the messages for the user and keeps them apart from the progress line on the same stream.
 * ProgressLine remembers whether its line is on screen; ReportFailure clears it before writing,
 * and ReportWarning goes through ReportFailure. The remaining functions only make text and write
 * nothing.
 */
#include "cli/Report.h"

#include <filesystem>

#include "cli/TerminalText.h"
#include "platform/Errors.h"

namespace qv::cli {

namespace {

// Returns to the start of the line and erases to its end, so a short name leaves nothing of a
// longer one behind.
const char kClearLine[] = "\r\033[K";

}  // namespace

// A path ending in "/" has no file name and is given whole.
std::string BookFileName(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

ProgressLine::ProgressLine(std::ostream& err, bool onTerminal, std::size_t total)
    : err_(err), onTerminal_(onTerminal), enabled_(onTerminal && total > 1), total_(total) {}

ProgressLine::~ProgressLine() {
    Clear();
}

void ProgressLine::Show(std::size_t index, const std::string& name) {
    if (!enabled_)
        return;
    err_ << kClearLine << '[' << index << '/' << total_ << "] " << TerminalText(name) << std::flush;
    shown_ = true;
}

void ProgressLine::Clear() {
    // With no line shown nothing is written, which keeps the escape sequence out of redirected
    // output.
    if (!shown_)
        return;
    err_ << kClearLine << std::flush;
    shown_ = false;
}

void ReportFailure(std::ostream& err, ProgressLine& progress, const std::string& book,
                   const std::string& message) {
    progress.Clear();
    const std::string line = book + ": " + MessageAsShown(message);
    err << (progress.OnTerminal() ? TerminalText(line) : line) << std::endl;
}

std::string MessageInsideBook(const std::string& message, const std::string& workRoot,
                              const std::string& bookDir) {
    constexpr auto npos = std::string::npos;
    std::string out;
    std::size_t pos = 0;
    std::size_t hit;
    // An empty workRoot would match at every position, so the message is then copied unchanged.
    while (!workRoot.empty() && (hit = message.find(workRoot, pos)) != npos) {
        out.append(message, pos, hit - pos);
        // Where the path inside the book starts: after the book's folder, or after the one other
        // folder's name, which holds no quote (so that it cannot run on past the path's end).
        std::size_t entry = npos;
        // With workRoot "/tmp/w/" and bookDir "/tmp/w/b/", both "/tmp/w/b/OPS/a" and
        // "/tmp/w/new/OPS/a" become "OPS/a".
        if (!bookDir.empty() && message.compare(hit, bookDir.size(), bookDir) == 0) {
            entry = hit + bookDir.size();
        } else if (const std::size_t end = message.find_first_of("/\"", hit + workRoot.size());
                   end != npos && message[end] == '/') {
            entry = end + 1;
        }
        // This fails for npos too, and when the message or the quoted path ends right after the
        // folder. The root is then copied and the search goes on behind it, so each round moves
        // forward.
        if (entry < message.size() && message[entry] != '"') {
            pos = entry;
        } else {
            out += workRoot;
            pos = hit + workRoot.size();
        }
    }
    out.append(message, pos);
    return out;
}

std::string EditSummary(std::size_t built, std::size_t failed, const std::string& outputDir) {
    std::string line =
        std::to_string(built) + (built == 1 ? " book" : " books") + " built into " + outputDir;
    if (failed)
        line += ", " + std::to_string(failed) + " failed";
    return line;
}

void ReportWarning(std::ostream& err, ProgressLine& progress, const std::string& book,
                   const std::string& message) {
    if (!message.empty())
        ReportFailure(err, progress, book, "warning: " + message);
}

}  // namespace qv::cli
