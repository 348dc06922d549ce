// What the fuzz targets share: a scratch folder for the whole run, plain file access and a check
// that stops the run, so that libFuzzer keeps the input that broke a property.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::fuzz {

// Reports the property that does not hold and aborts; the sanitizers and libFuzzer take over.
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

#define QV_FUZZ_CHECK(cond) ((cond) ? void() : ::qv::fuzz::Fail(#cond, __FILE__, __LINE__))

// A folder below the temporary folder, removed with its contents when the process ends normally.
class ScratchDir {
  public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvfuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot create a scratch folder");
        root_ = tmpl + "/";
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder, ending with "/".
    const std::string& Root() const { return root_; }

  private:
    std::string root_;
};

// The scratch folder of this run.
inline const std::string& Scratch() {
    static const ScratchDir dir;
    return dir.Root();
}

// Replaces the file at path with bytes.
inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok)
        throw std::runtime_error("cannot write " + path);
}

// The whole file at path.
inline std::string ReadBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("cannot open " + path);
    std::string bytes;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// The first line of input (without its LF) and moves input past it; the whole input when it
// has no LF.
inline std::string_view TakeLine(std::string_view& input) {
    const auto nl = input.find('\n');
    const std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    return line;
}

}  // namespace qv::fuzz
