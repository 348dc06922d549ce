// Turns any bytes into a cover as the command line and the window do (CoverJpegOf), with no
// QGuiApplication, as the command line runs.
//
// Properties: the only way to refuse is qv::Error, whose message names the picture; content that
// is no JPEG, PNG, GIF or WebP picture is always refused; a JPEG that is taken is taken byte for
// byte; any other picture that is taken becomes a JPEG whose header states a size of at most
// 100 megapixels. A picture that makes Qt end the process (a fatal message), a crash or a leak is
// a finding too.
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "image/CoverJpeg.h"
#include "platform/Errors.h"
#include "platform/image/ImageSize.h"

namespace {

// Qt's decoders warn about every damaged picture; only a fatal message is worth seeing, and it
// stops the run as it would stop the program.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg)
        return;
    std::fprintf(stderr, "Qt fatal message: %s\n", message.toLocal8Bit().constData());
    std::abort();
}

// The pixels the header of a picture of a cover format states; 0 when it states none.
std::uint64_t StatedPixels(const std::string& input, qv::PictureFormat format) {
    const char* name = format == qv::PictureFormat::Jpeg  ? "jpeg"
                       : format == qv::PictureFormat::Png ? "png"
                       : format == qv::PictureFormat::Gif ? "gif"
                                                          : "webp";
    QByteArray bytes = QByteArray::fromRawData(input.data(), static_cast<qsizetype>(input.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, name);
    const QSize size = reader.size();
    return size.isValid() ? std::uint64_t(size.width()) * std::uint64_t(size.height()) : 0;
}

// A picture this large takes seconds to decode and encode, and teaches the fuzzer nothing: Qt's
// decoders are not instrumented. The size limit itself is the unit tests' to check.
constexpr std::uint64_t kLargestFuzzedPixels = 4'000'000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(QuietMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const qv::PictureFormat format = qv::SniffPictureFormat(input);
    if (qv::IsCoverFormat(format) && StatedPixels(input, format) > kLargestFuzzedPixels)
        return 0;
    std::string jpeg;
    try {
        jpeg = qv::CoverJpegOf(input, "fuzz.pic");
    } catch (const qv::Error& e) {
        QV_FUZZ_CHECK(std::string(e.what()).starts_with("The picture \"fuzz.pic\" "));
        return 0;
    }
    QV_FUZZ_CHECK(qv::IsCoverFormat(format));
    if (format == qv::PictureFormat::Jpeg) {
        QV_FUZZ_CHECK(jpeg == input);
        return 0;
    }
    QV_FUZZ_CHECK(qv::SniffPictureFormat(jpeg) == qv::PictureFormat::Jpeg);
    const auto stated = qv::ImageSizeOf(jpeg);
    QV_FUZZ_CHECK(stated.has_value());
    QV_FUZZ_CHECK(std::uint64_t{stated->Width} * stated->Height <= qv::kMaxCoverPixels);
    return 0;
}
