// Where an archive entry may land below a destination folder.
#pragma once

#include <optional>
#include <string>

namespace qv::zip {

// The path below the destination folder for an entry name (UTF-8), with "/" separators:
// backslashes count as separators, a drive letter and colon opening the folder part are dropped,
// leading, doubled and "." components go, and a folder entry's path keeps its trailing "/".
// "" names the destination itself. No value when a component is ".." or the name holds a NUL:
// such an entry is not unpacked at all.
std::optional<std::string> EntryTargetPath(const std::string& name);

// Why EntryTargetPath gives no path for name: "its name holds a NUL" or "its path climbs out of
// the book with \"..\"".
std::string EntryRefusalReason(const std::string& name);

// An entry name (UTF-8) as a message may show it: control characters (C0, DEL and C1) become
// "\xHH" or "\u00HH", so that no escape sequence reaches a terminal or a message box.
std::string PrintableEntryName(const std::string& name);

}  // namespace qv::zip
