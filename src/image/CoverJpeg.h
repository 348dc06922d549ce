// A cover picture as the JPEG a book carries. Kept apart from the core because it decodes and
// encodes with Qt Gui (no widgets): the window and the command line link it, the core does not.
//
// Covers are made of JPEG, PNG, GIF and WebP pictures, and of nothing else. Which of them a
// picture is, is told by its first bytes, never by its name, and only that format's decoder reads
// it: Qt's other image plugins (SVG, TIFF, ICO, ...) are never asked, since some of them end the
// process on inputs they cannot handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QImage;

namespace qv {

// The kinds of picture content told apart by their first bytes: the four a cover may be made of,
// some others that are named when they are refused, and Unknown for everything else.
enum class PictureFormat {
    Unknown,
    Jpeg,
    Png,
    Gif,
    WebP,
    Svg,
    Tiff,
    Bmp,
    Ico,
    Mng,
    Jpeg2000,
    JpegXl,
    Heif,
    Avif,
    Psd,
    Pdf,
};

// The largest picture that is decoded, in pixels (100 megapixels).
inline constexpr std::uint64_t kMaxCoverPixels = 100'000'000;

// The format of a picture file's content, told by its first bytes alone.
PictureFormat SniffPictureFormat(std::string_view bytes);

// True for the formats a cover may be made of: JPEG, PNG, GIF and WebP.
bool IsCoverFormat(PictureFormat format);

// The picture in bytes, decoded (a GIF's first frame) by the decoder of the format its content
// shows, and by no other. Throws an Error naming `name` when the content is no JPEG, PNG, GIF or
// WebP picture (naming the format found when it is one of PictureFormat's), when it is damaged,
// or when it has more than kMaxCoverPixels pixels.
QImage DecodeCoverPicture(std::string_view bytes, const std::string& name);

// The bytes to write as the book's cover for the picture file at path: a JPEG file as it is;
// a PNG, GIF (its first frame) or WebP picture turned into a baseline JPEG of the same pixel size
// at quality 90, transparent parts on white. Throws Error("Cannot open file ...") when the file
// cannot be read, and the Errors of DecodeCoverPicture, naming path.
std::string CoverJpeg(const std::string& path);

// CoverJpeg for a picture already read; name stands for it in the message.
std::string CoverJpegOf(std::string bytes, const std::string& name);

// Whether bytes begin as a JPEG file does (its start-of-image marker).
bool IsJpegData(const std::string& bytes);

}  // namespace qv
