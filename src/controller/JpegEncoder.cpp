#include "JpegEncoder.h"

#include "CaptureEngineError.h"

#include <memory>
#include <turbojpeg.h>

namespace Korvel {

namespace {

[[noreturn]] void failEncoding()
{
    throw CaptureEngineError::cannotEncode(CaptureEngineError::imageEncoderUnavailableDetail());
}

struct HandleDeleter
{
    void operator()(void* handle) const { tjDestroy(handle); }
};

struct BufferDeleter
{
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

} // namespace

QByteArray encodeJPEG(const QImage& image, int quality)
{
    if (image.isNull())
        failEncoding();
    // QImage's 32-bit formats hold 0xAARRGGBB words; in memory that is BGRA on little-endian.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr int pixelFormat = TJPF_BGRX;
#else
    constexpr int pixelFormat = TJPF_XRGB;
#endif
    const std::unique_ptr<void, HandleDeleter> handle(tjInitCompress());
    if (!handle || pixels.isNull())
        failEncoding();
    unsigned char* output = nullptr;
    unsigned long outputBytes = 0;
    const int result =
        tjCompress2(handle.get(), pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()),
                    pixels.height(), pixelFormat, &output, &outputBytes, TJSAMP_420, quality, 0);
    const std::unique_ptr<unsigned char, BufferDeleter> owned(output);
    if (result != 0 || !output)
        failEncoding();
    return QByteArray(reinterpret_cast<const char*>(output), qsizetype(outputBytes));
}

} // namespace Korvel
