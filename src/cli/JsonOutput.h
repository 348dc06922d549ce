// The JSON that `show --json` writes: one array, one object per book on a line of its own.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace qv::cli {

// A JSON value whose object members keep the order they were added in.
using JsonValue = nlohmann::ordered_json;

// The value as one line of JSON text. Bytes that are not valid UTF-8 become U+FFFD, so the text
// is valid JSON whatever a book holds.
std::string JsonLine(const JsonValue& value);

// Streams a JSON array: "[", each element on its own line as it comes, then "]". Every element
// is flushed at once, so a reader sees each book as soon as it is done.
class JsonArrayWriter {
  public:
    explicit JsonArrayWriter(std::ostream& out);
    void Add(const JsonValue& element);
    // Writes the closing "]" and a line end.
    void Close();

  private:
    std::ostream& out_;
    std::size_t count_ = 0;
};

}  // namespace qv::cli
