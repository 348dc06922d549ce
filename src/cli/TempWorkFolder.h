// A private temporary folder for one book's unpacked files.
#pragma once

#include <string>

#include "platform/fs/UniqueFd.h"

namespace qv::cli {

// Made with mkdtemp under the system's temporary folder and locked while the object lives;
// removed with everything in it when the object goes, whether the work on the book succeeded or
// not. Work folders of runs that were killed are removed first: those of the running user whose
// lock is free and which their owner had marked as locked (or, unmarked, are older than an hour:
// a run killed between making and locking its folder), through descriptors, never following a
// link.
class TempWorkFolder {
  public:
    // Throws qv::Error ("Cannot create file ...") when the folder cannot be made or locked.
    TempWorkFolder();
    ~TempWorkFolder();
    TempWorkFolder(const TempWorkFolder&) = delete;
    TempWorkFolder& operator=(const TempWorkFolder&) = delete;

    // The folder's path, ending with "/".
    const std::string& Root() const { return root_; }

  private:
    std::string root_;
    UniqueFd lock_;  // the folder itself, locked: tells later runs that its owner lives
};

// The name of the file a work folder holds once its owner has locked it.
inline constexpr char kLockedMark[] = ".locked";

// Removes from tmp (ending with "/" or not) the work folders of killed runs, as described above.
void RemoveStaleWorkFolders(const std::string& tmp);

}  // namespace qv::cli
