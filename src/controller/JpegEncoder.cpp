#include "JpegEncoder.h"

#include "CaptureEngineError.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <memory>
#include <turbojpeg.h>
#include <vector>

namespace Korvel {

namespace {

// 4:2:0 codes blocks of 16 × 16 pixels; a band is a whole number of their rows.
constexpr int mcuPixels = 16;
// Below this many rows of blocks a band costs more to start than it saves.
constexpr int smallestBandMcuRows = 8;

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

using Handle = std::unique_ptr<void, HandleDeleter>;
using Buffer = std::unique_ptr<unsigned char, BufferDeleter>;

struct Encoded
{
    Buffer data;
    unsigned long size = 0;
};

Encoded compress(const QImage& pixels, int firstRow, int rows, int quality)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr int pixelFormat = TJPF_BGRX;
#else
    constexpr int pixelFormat = TJPF_XRGB;
#endif
    const Handle handle(tjInitCompress());
    if (!handle)
        failEncoding();
    unsigned char* output = nullptr;
    Encoded encoded;
    // TurboJPEG compresses with the fast DCT unless told; the accurate one costs no time here and
    // gives files as small as other encoders' at the same quality.
    const int result = tjCompress2(handle.get(), pixels.constScanLine(firstRow), pixels.width(),
                                   int(pixels.bytesPerLine()), rows, pixelFormat, &output,
                                   &encoded.size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    encoded.data.reset(output);
    if (result != 0 || !output)
        failEncoding();
    return encoded;
}

quint16 bigEndian16(const unsigned char* at)
{
    return quint16((at[0] << 8) | at[1]);
}

// Where a band's markers end and its entropy-coded data begin, with the offset of its frame
// header (SOF0), whose height the joined file corrects.
struct Layout
{
    size_t frameHeader = 0;
    size_t scanHeader = 0; // the SOS marker
    size_t scanData = 0;   // after the SOS segment
};

Layout layoutOf(const Encoded& band)
{
    const unsigned char* bytes = band.data.get();
    Layout layout;
    size_t at = 2; // after SOI
    while (at + 4 <= band.size && bytes[at] == 0xff) {
        const unsigned char marker = bytes[at + 1];
        const size_t length = bigEndian16(bytes + at + 2);
        if (marker == 0xc0)
            layout.frameHeader = at;
        if (marker == 0xda) {
            layout.scanHeader = at;
            layout.scanData = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    // Entropy data and the closing EOI must follow a baseline frame header.
    if (!layout.frameHeader || !layout.scanData || layout.scanData + 2 > band.size)
        failEncoding();
    return layout;
}

} // namespace

QByteArray encodeJPEG(const QImage& image, int quality, int pieces)
{
    if (image.isNull())
        failEncoding();
    // QImage's 32-bit formats hold 0xAARRGGBB words; in memory that is BGRA on little-endian.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        failEncoding();
    const int mcuRows = (pixels.height() + mcuPixels - 1) / mcuPixels;
    const int mcuColumns = (pixels.width() + mcuPixels - 1) / mcuPixels;
    const int threads =
        pieces > 0 ? pieces : std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    int count = std::clamp(mcuRows / smallestBandMcuRows, 1, threads);
    int bandMcuRows = (mcuRows + count - 1) / count;
    // The restart interval counts blocks in 16 bits.
    bandMcuRows = std::min(bandMcuRows, std::max(1, 0xffff / mcuColumns));
    count = (mcuRows + bandMcuRows - 1) / bandMcuRows;
    if (count == 1) {
        const Encoded whole = compress(pixels, 0, pixels.height(), quality);
        return QByteArray(reinterpret_cast<const char*>(whole.data.get()), qsizetype(whole.size));
    }

    std::vector<int> bands(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        bands[static_cast<size_t>(i)] = i;
    std::vector<Encoded> encoded(bands.size());
    QtConcurrent::blockingMap(bands, [&](int i) {
        const int firstRow = i * bandMcuRows * mcuPixels;
        const int rows = std::min(bandMcuRows * mcuPixels, pixels.height() - firstRow);
        encoded[static_cast<size_t>(i)] = compress(pixels, firstRow, rows, quality);
    });

    // The first band's markers, its frame as tall as the image, a restart interval of one band;
    // then each band's entropy data, the next restart marker between them. Each band starts with
    // its DC predictions at zero, exactly as a decoder resets them at a restart.
    const Encoded& first = encoded.front();
    const Layout head = layoutOf(first);
    const auto* firstBytes = reinterpret_cast<const char*>(first.data.get());
    size_t total = head.scanData + 6;
    for (const Encoded& band : encoded)
        total += band.size + 2;
    QByteArray jpeg;
    jpeg.reserve(qsizetype(total));
    jpeg.append(firstBytes, qsizetype(head.scanHeader));
    const qsizetype heightAt = qsizetype(head.frameHeader) + 5;
    jpeg[heightAt] = char(pixels.height() >> 8);
    jpeg[heightAt + 1] = char(pixels.height() & 0xff);
    const int interval = bandMcuRows * mcuColumns;
    const char restartInterval[] = {char(0xff), char(0xdd),          0,
                                    4,          char(interval >> 8), char(interval & 0xff)};
    jpeg.append(restartInterval, sizeof restartInterval);
    jpeg.append(firstBytes + head.scanHeader, qsizetype(head.scanData - head.scanHeader));
    for (size_t i = 0; i < encoded.size(); ++i) {
        const Encoded& band = encoded[i];
        const size_t dataStart = i == 0 ? head.scanData : layoutOf(band).scanData;
        if (i > 0) {
            const char restart[] = {char(0xff), char(0xd0 + (i - 1) % 8)};
            jpeg.append(restart, sizeof restart);
        }
        // Without the band's EOI; the last one's closes the file.
        jpeg.append(reinterpret_cast<const char*>(band.data.get()) + dataStart,
                    qsizetype(band.size - dataStart - 2));
    }
    jpeg.append("\xff\xd9", 2);
    return jpeg;
}

} // namespace Korvel
