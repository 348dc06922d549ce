// A file opened for reading, closed when the object goes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fs/UniqueFd.h"

namespace qv::zip {

class InputFile {
  public:
    // Opens a regular file (or what a link names). Throws Error("Cannot open file "<path>".
    // ...") when it cannot be opened or is a folder.
    explicit InputFile(std::string path);

    const std::string& Path() const { return path_; }
    // The file's status as it was when opened.
    const struct stat& Status() const { return status_; }
    std::uint64_t Size() const { return static_cast<std::uint64_t>(status_.st_size); }
    // The file's status as it is now (a write to it since it was opened shows here). Throws
    // Error("Cannot open file ...") when it cannot be had.
    struct stat StatusNow() const;

    // Reads up to size bytes at offset; fewer only at the end of the file. Throws Error("Cannot
    // open file ...") on a read error.
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
    // Reads up to size bytes from the current position; 0 at the end of the file.
    std::size_t Read(void* data, std::size_t size);

    // The open file, for copies the kernel makes (AtomicFile::CopyFrom); it stays this object's.
    int Fd() const { return fd_.Get(); }

  private:
    std::string path_;
    UniqueFd fd_;
    struct stat status_ {};
};

}  // namespace qv::zip
