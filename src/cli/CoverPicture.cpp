#include "cli/CoverPicture.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "image/PictureModuleAbi.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace qv::cli {
namespace {

using Entry = decltype(&qv_cover_jpeg_of);

struct ModuleCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

struct Module {
    std::mutex Lock;
    std::string Path;  // "" for the default places
    std::unique_ptr<void, ModuleCloser> Handle;
    Entry Convert = nullptr;
};

Module& TheModule() {
    static Module module;
    return module;
}

// The places the module may be, from the running program's own file: never from the current
// folder or a search path, so no other file can be loaded in its place.
std::vector<std::string> DefaultPlaces() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const std::filesystem::path dir = self.parent_path();
    return {(dir / kQvPictureModuleFile).string(),
            (dir.parent_path() / "lib" / "quirevale" / "modules" / kQvPictureModuleFile).string()};
}

// The module's entry, loaded on the first call. Throws Error when it cannot be loaded.
Entry LoadedEntry() {
    Module& module = TheModule();
    std::lock_guard lock(module.Lock);
    if (module.Convert)
        return module.Convert;
    const std::vector<std::string> places =
        module.Path.empty() ? DefaultPlaces() : std::vector<std::string>{module.Path};
    std::string problem = "it is not beside the program";
    for (const std::string& place : places) {
        if (!std::filesystem::exists(place))
            continue;
        // Kept mapped to the end of the process: Qt's and the picture libraries' globals live in
        // it, and unmapping them would leave what they hold unreachable.
        std::unique_ptr<void, ModuleCloser> handle(
            dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        if (!handle) {
            const char* why = dlerror();
            problem = why ? why : "it cannot be loaded";
            break;
        }
        void* entry = dlsym(handle.get(), kQvPictureEntry);
        if (!entry) {
            problem = "\"" + place + "\" has no cover conversion";
            break;
        }
        module.Convert = reinterpret_cast<Entry>(entry);
        module.Handle = std::move(handle);
        return module.Convert;
    }
    throw Error("Pictures cannot be converted: the picture module " +
                std::string(kQvPictureModuleFile) + " cannot be loaded (" + problem + ").");
}

// What the module gives back, gathered; never lets an exception into the module.
struct Gathered {
    std::string Bytes;
    bool OutOfMemory = false;
};

void Gather(void* context, const char* data, std::size_t size) {
    auto* gathered = static_cast<Gathered*>(context);
    try {
        gathered->Bytes.append(data, size);
    } catch (const std::bad_alloc&) {
        gathered->OutOfMemory = true;
    }
}

}  // namespace

void SetPictureModulePath(const std::string& path) {
    Module& module = TheModule();
    std::lock_guard lock(module.Lock);
    module.Path = path;
    module.Convert = nullptr;
    module.Handle.reset();
}

std::string CoverJpegOf(std::string bytes, const std::string& name) {
    const Entry convert = LoadedEntry();
    Gathered gathered;
    const int status = convert(bytes.data(), bytes.size(), name.c_str(), &Gather, &gathered);
    if (gathered.OutOfMemory)
        throw std::bad_alloc();
    if (status == kQvPictureDone)
        return std::move(gathered.Bytes);
    if (status == kQvPictureRefused)
        throw Error(gathered.Bytes);
    throw std::runtime_error(gathered.Bytes);
}

std::string CoverJpeg(const std::string& path) {
    return CoverJpegOf(ReadWholeFile(path), path);
}

}  // namespace qv::cli
