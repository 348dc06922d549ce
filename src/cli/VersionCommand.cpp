#include "cli/VersionCommand.h"

#include <exception>
#include <string>

#include "cli/Report.h"
#include "platform/Errors.h"
#include "platform/versionres/ExeVersion.h"

namespace qv::cli {

namespace {

// The running executable's own file, whatever name or folder it was started by.
const char kSelf[] = "/proc/self/exe";

}  // namespace

int RunVersion(Console& console) {
    try {
        const std::string version = GetEXEVersionData(kSelf).FileVersion;
        console.Out << "quirevale-cli " << version << "\n";
        return kExitOk;
    } catch (const std::exception& e) {
        console.Err << "quirevale-cli: " << MessageAsShown(e.what()) << "\n";
        return kExitFailed;
    }
}

}  // namespace qv::cli
