/*
 * Decides whether a book may be written to a path. Inputs are recognised by device and inode,
 * books already built by their resolved path. Refusal records nothing itself, so a caller has to
 * report each finished book through Built for a later clash to be seen.
 */
#include "cli/OutputGuard.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace qv::cli {

namespace {

std::optional<std::pair<unsigned long, unsigned long>> FileId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair<unsigned long, unsigned long>(st.st_dev, st.st_ino);
}

// The path with its folders resolved, so that two spellings of one place compare equal.
std::string Canonical(const std::string& path) {
    // weakly_canonical also takes a path whose last parts do not exist yet, as an output's may
    // not; on an error the spelling given is compared.
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

}  // namespace

OutputGuard::OutputGuard(const std::vector<std::string>& inputs) {
    for (const auto& input : inputs) {
        // An input that stat cannot reach is left out silently.
        if (auto id = FileId(input))
            inputs_.insert(*id);
    }
}

std::string OutputGuard::Refusal(const std::string& outputPath) const {
    auto id = FileId(outputPath);
    if (id && inputs_.count(*id))
        return "The built book would replace \"" + outputPath +
               "\", which is one of the books being read; choose another output folder";
    if (built_.count(Canonical(outputPath)))
        return "Another book of this run was already built as \"" + outputPath +
               "\"; books with the same file name need separate output folders";
    return "";
}

void OutputGuard::Built(const std::string& outputPath) {
    built_.insert(Canonical(outputPath));
}

}  // namespace qv::cli
