// A private temporary folder for one book's unpacked files.
#pragma once

#include <string>

namespace qv::cli {

// Made with mkdtemp under the system's temporary folder and locked while the object lives;
// removed with everything in it when the object goes, whether the work on the book succeeded or
// not. Work folders of runs that were killed (their lock gone with them) are removed first.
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
    int lock_ = -1;  // the folder's lock, which tells later runs that its owner lives
};

}  // namespace qv::cli
