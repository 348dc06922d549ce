// The picture module's entry point: the cover conversion behind a C call, so that no C++
// exception crosses into the program that loaded it.
#include <exception>
#include <string>

#include "image/CoverJpeg.h"
#include "image/PictureModuleAbi.h"
#include "platform/Errors.h"

extern "C" __attribute__((visibility("default"))) int qv_cover_jpeg_of(
    const char* data, std::size_t size, const char* name, QvPictureSink sink, void* context) {
    try {
        const std::string jpeg = qv::CoverJpegOf(std::string(data, size), name);
        sink(context, jpeg.data(), jpeg.size());
        return kQvPictureDone;
    } catch (const qv::Error& e) {
        const std::string message = e.what();
        sink(context, message.data(), message.size());
        return kQvPictureRefused;
    } catch (const std::exception& e) {
        const std::string message = e.what();
        sink(context, message.data(), message.size());
        return kQvPictureFailed;
    }
}
