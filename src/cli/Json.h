// Writing JSON text: strings escaped as RFC 8259 asks, objects of string members.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::cli {

// The text as a JSON string literal, quotes included. Quote, backslash and control characters
// are escaped; valid UTF-8 is kept as it is; a byte that is not part of a valid UTF-8 sequence
// becomes U+FFFD, so the result is always valid UTF-8.
std::string JsonString(std::string_view text);

// A JSON object whose members are strings, written in the order they were added.
class JsonObject {
  public:
    // Adds a member; returns *this so members can be chained.
    JsonObject& Add(std::string name, std::string value);
    // The object as one line of JSON text.
    std::string Text() const;

  private:
    std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace qv::cli
