// quirevale-cli --version.
#pragma once

#include "cli/Commands.h"

namespace qv::cli {

// Prints "quirevale-cli <FileVersion>" from the version block of the running executable.
// Returns kExitOk, or kExitFailed (with the message on Err) when the block cannot be read.
int RunVersion(Console& console);

}  // namespace qv::cli
