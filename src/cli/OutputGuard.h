// Keeps the books that an edit run reads from being written over by the books it builds.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv::cli {

class OutputGuard {
  public:
    // Remembers which files the inputs are (device and inode, links followed), so that any other
    // path to the same file is recognised.
    explicit OutputGuard(const std::vector<std::string>& inputs);

    // Why a book must not be built at outputPath: it is one of the inputs, or another book of
    // this run was built there. "" when the path is free.
    std::string Refusal(const std::string& outputPath) const;

    // Records that a book was built at outputPath.
    void Built(const std::string& outputPath);

  private:
    std::set<std::pair<unsigned long, unsigned long>> inputs_;
    std::set<std::string> built_;
};

}  // namespace qv::cli
