#include "cli/JsonOutput.h"

namespace qv::cli {

std::string JsonLine(const JsonValue& value) {
    // No indentation: the whole value on one line. Not ASCII-only: UTF-8 text stays readable.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

JsonArrayWriter::JsonArrayWriter(std::ostream& out) : out_(out) {
    out_ << "[";
}

void JsonArrayWriter::Add(const JsonValue& element) {
    out_ << (count_++ ? ",\n  " : "\n  ") << JsonLine(element);
    out_.flush();
}

void JsonArrayWriter::Close() {
    out_ << (count_ ? "\n]\n" : "]\n");
}

}  // namespace qv::cli
