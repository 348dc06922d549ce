// A cover picture as the JPEG a book carries. Kept apart from the core because it decodes and
// encodes with Qt Gui (no widgets): the window and the command line link it, the core does not.
#pragma once

#include <string>

namespace qv {

// The bytes to write as the book's cover for the picture file at path: a JPEG file as it is;
// a PNG, GIF (its first frame), WebP or any other picture Qt reads, turned into a baseline JPEG of
// the same pixel size at quality 90, transparent parts on white. Throws Error("Cannot open file
// ...") when the file cannot be read, and an Error naming the file when it is no picture that
// can be read.
std::string CoverJpeg(const std::string& path);

// CoverJpeg for a picture already read; name stands for it in the message.
std::string CoverJpegOf(std::string bytes, const std::string& name);

// Whether bytes begin as a JPEG file does (its start-of-image marker).
bool IsJpegData(const std::string& bytes);

}  // namespace qv
