// The C entry point of the picture module, the shared object that holds the cover conversion
// (Qt Gui and its picture libraries) for the command line. The command line loads it only when a
// cover is converted, so that every other run starts without those libraries.
#pragma once

#include <cstddef>

extern "C" {

// Receives the bytes a call gives back: the JPEG on success, the message on failure.
using QvPictureSink = void (*)(void* context, const char* data, std::size_t size);

// qv::CoverJpegOf for the size bytes at data, naming the picture name in messages. Gives the JPEG
// to sink and returns kQvPictureDone, or gives the message of the qv::Error thrown and returns
// kQvPictureRefused; any other failure (memory) returns kQvPictureFailed with its message.
int qv_cover_jpeg_of(const char* data, std::size_t size, const char* name, QvPictureSink sink,
                     void* context);
}

inline constexpr int kQvPictureDone = 0;
inline constexpr int kQvPictureRefused = 1;
inline constexpr int kQvPictureFailed = 2;

// The symbol and file name the command line looks for.
inline constexpr const char* kQvPictureEntry = "qv_cover_jpeg_of";
inline constexpr const char* kQvPictureModuleFile = "quirevale-image.so";
