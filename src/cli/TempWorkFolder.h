// A private temporary folder for one book's unpacked files.
#pragma once

#include <string>

namespace qv::cli {

// Made with mkdtemp under the system's temporary folder; removed with everything in it when the
// object goes, whether the work on the book succeeded or not.
class TempWorkFolder {
  public:
    // Throws qv::Error ("Cannot create file ...") when the folder cannot be made.
    TempWorkFolder();
    ~TempWorkFolder();
    TempWorkFolder(const TempWorkFolder&) = delete;
    TempWorkFolder& operator=(const TempWorkFolder&) = delete;

    // The folder's path, ending with "/".
    const std::string& Root() const { return root_; }

  private:
    std::string root_;
};

}  // namespace qv::cli
