// The cover conversion of the command line. The picture code (Qt Gui and the picture libraries
// under it) lives in a module beside the program that is loaded on the first conversion, so that
// a run that converts no picture starts without loading any of it.
#pragma once

#include <string>

namespace qv::cli {

// qv::CoverJpegOf through the picture module: the bytes to write as the book's cover for the
// picture in bytes; name stands for it in messages. Throws qv::Error with the module's message
// when the picture is refused, and when the module cannot be loaded.
std::string CoverJpegOf(std::string bytes, const std::string& name);

// CoverJpegOf for the picture file at path (Error "Cannot open file ..." when it cannot be read).
std::string CoverJpeg(const std::string& path);

// Where the module is: by default "quirevale-image.so" beside the running program, else in
// lib/quirevale/modules beside its bin folder (an installed copy). A program whose executable
// stands elsewhere (a test) names the file; a module loaded before is let go.
void SetPictureModulePath(const std::string& path);

}  // namespace qv::cli
