// A compiled PCRE2 pattern over bytes, with limits on the work one search may do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qv {

// Where a match lies in the subject: bytes [Begin, End).
struct RegexMatch {
    std::size_t Begin = 0;
    std::size_t End = 0;
};

// How a pattern is compiled and how much work one search may do.
struct RegexOptions {
    bool Caseless = false;  // A-Z match a-z and the other way round
    bool DotAll = false;    // "." also matches CR and LF
    // Most backtracking steps one search may take, at one start offset.
    std::uint32_t MatchLimit = 10'000'000;
    // Deepest nesting of backtracking one search may reach.
    std::uint32_t DepthLimit = 100'000;
};

// A pattern compiled once, then searched any number of times. The subject is plain bytes: no
// UTF mode, the standard character tables. Searches are const and may run on several threads.
class Regex {
  public:
    // Compiles the pattern. Throws qv::Error naming the fault and its offset when it is invalid.
    explicit Regex(std::string_view pattern, const RegexOptions& options = {});
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The first match that starts at or after start, or nothing when there is none. Throws
    // qv::Error when the search cannot be completed (a limit reached, or any other failure):
    // that is never reported as "no match".
    std::optional<RegexMatch> Find(std::string_view subject, std::size_t start = 0) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
