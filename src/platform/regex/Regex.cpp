/*
 * Wraps the 8-bit PCRE2 library. The constructor compiles the pattern and builds a match context
 * that carries the search limits; Find then runs both over a byte string. Library objects are held
 * in unique_ptrs with their own deleters, so a throw part way through frees whatever was already
 * made. Find only reads the code and the context and creates its own match data on each call, so
 * concurrent searches share nothing they write to.
 */
#include "platform/regex/Regex.h"

// Must come before the include: it makes the header's generic names, such as pcre2_compile, stand
// for the byte-wide functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

#include "platform/Errors.h"

namespace qv {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchContextPtr = std::unique_ptr<pcre2_match_context, MatchContextDeleter>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// The library's text for one of its error codes.
std::string LibraryMessage(int code) {
    PCRE2_UCHAR buffer[256];
    // A negative result means an unknown code or a message that did not fit, so the number is
    // reported instead.
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

std::uint32_t CompileFlags(const RegexOptions& options) {
    // Bytes only: a pattern may not switch UTF or Unicode properties on by itself.
    std::uint32_t flags = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
    if (options.Caseless)
        flags |= PCRE2_CASELESS;
    if (options.DotAll)
        flags |= PCRE2_DOTALL;
    return flags;
}

}  // namespace

struct Regex::Impl {
    CodePtr code;
    MatchContextPtr context;
};

Regex::Regex(std::string_view pattern, const RegexOptions& options) : impl_(new Impl) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    impl_->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                    CompileFlags(options), &errorCode, &errorOffset, nullptr));
    if (!impl_->code)
        throw Error("Invalid regular expression \"" + std::string(pattern) + "\" at offset " +
                    std::to_string(errorOffset) + ": " + LibraryMessage(errorCode));
    impl_->context.reset(pcre2_match_context_create(nullptr));
    if (!impl_->context)
        throw Error("Out of memory for a regular expression");
    pcre2_set_match_limit(impl_->context.get(), options.MatchLimit);
    pcre2_set_depth_limit(impl_->context.get(), options.DepthLimit);
}

// Defaulted here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
Regex::~Regex() = default;

std::optional<RegexMatch> Regex::Find(std::string_view subject, std::size_t start) const {
    // A start equal to the size goes on to the search, since a pattern such as "$" can match empty
    // at the end.
    if (start > subject.size())
        return std::nullopt;
    // Sized from the pattern, so there is room for every group and a successful rc is never 0.
    MatchDataPtr data(pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
    if (!data)
        throw Error("Out of memory for a regular expression");
    // The library refuses a null subject pointer even when the length is zero.
    static const char kEmpty[1] = {0};
    const char* bytes = subject.data() ? subject.data() : kEmpty;
    int rc = pcre2_match(impl_->code.get(), reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(),
                         start, 0, data.get(), impl_->context.get());
    if (rc == PCRE2_ERROR_NOMATCH)
        return std::nullopt;
    if (rc < 0)
        throw Error("The text could not be searched: " + LibraryMessage(rc));
    // The first pair is the whole match, counted from the beginning of subject and not from start:
    // "b" sought in "abab" from 2 gives [3, 4).
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    return RegexMatch{ovector[0], ovector[1]};
}

}  // namespace qv
