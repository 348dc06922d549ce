// The commands of quirevale-cli, each run over all the books given.
#pragma once

#include <ostream>
#include <string>

#include "cli/CliOptions.h"

namespace qv::cli {

// Where a command writes: results to Out, failures and progress to Err.
struct Console {
    std::ostream& Out;
    std::ostream& Err;
    bool ErrIsTerminal = false;
    bool OutIsTerminal = false;  // then show's text has its control characters escaped
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints what each book holds. Returns kExitOk, or kExitFailed when any book failed.
int RunShow(const CliOptions& options, Console& console);

// Edits and builds each book. Returns kExitOk, or kExitFailed when any book failed.
int RunEdit(const CliOptions& options, Console& console);

// Writes the cover of the one book given to options.CoverOutput: a JPEG when that file is named
// .jpg or .jpeg, else the picture as stored. Returns kExitOk, or kExitFailed when the book cannot
// be read, has no cover, or the file cannot be written.
int RunCover(const CliOptions& options, Console& console);

// path relative to root ("" stays ""), both taken lexically: "/w/b/OPS/x.jpg" under "/w/b/" is
// "OPS/x.jpg".
std::string RelativeToRoot(const std::string& path, const std::string& root);

}  // namespace qv::cli
