// The application title: the caption of the program's message boxes and progress dialogs.
#pragma once

namespace qv {

inline constexpr char kAppTitle[] = "Quirevale";

}  // namespace qv
