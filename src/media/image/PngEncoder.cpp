/*
 * Turns an image into PNG bytes in steps: settle the pixel layout, filter the rows into one
 * buffer, deflate that buffer, wrap the result in chunks. Filtering and piecewise deflating run on
 * the encoder pool, where each worker reads shared input and writes only its own rows or piece, so
 * no locks are needed. One piece count sets the upper limit of filter bands and also picks the
 * deflater. A piece that zlib cannot deflate records the reason, and the calling thread throws it
 * when joining.
 */
#include "PngEncoder.h"

#include "EncoderPool.h"
#include "ImageEncoderError.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <vector>

#define ZLIB_CONST
#include <libdeflate.h>
#include <zlib.h>

namespace Korvel {

namespace {

// The farthest back a deflate match can reach, so a longer dictionary would gain nothing.
constexpr qsizetype deflateWindowBytes = 32768;
// Limits how finely small images are cut: 1 MiB of filtered data makes at most four pieces,
// however many threads there are.
constexpr qsizetype minimumPieceBytes = 256 * 1024;
// Up to this many threads one libdeflate stream beats zlib's pieces (bench/snapshot).
constexpr qsizetype maximumWholeImagePieces = 2;

[[noreturn]] void failEncoding(const QString& why)
{
    throw ImageEncoderError::encoding(SnapshotExportFormat::png, why);
}

struct Raster
{
    QImage image; // Format_RGB32 or Format_ARGB32
    int channels = 3;
    // Packed bytes only, without the scan line's padding or RGB32's unused fourth byte.
    qsizetype pixelRowBytes = 0;
    qsizetype filteredRowBytes = 0; // the filter-type byte, then the row
};

// Settles the layout once, so that packRow can read every row as QRgb. ARGB32 holds alpha
// unmultiplied, as PNG requires. An opaque image 1920 pixels wide gets 5760 bytes a row, 5761 with
// the filter byte.
Raster prepare(const QImage& source)
{
    Raster raster;
    const bool alpha = source.hasAlphaChannel();
    raster.image = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (raster.image.isNull())
        failEncoding(QStringLiteral("the image could not be converted to 8-bit RGB"));
    raster.channels = alpha ? 4 : 3;
    raster.pixelRowBytes = qsizetype(raster.image.width()) * raster.channels;
    raster.filteredRowBytes = raster.pixelRowBytes + 1;
    return raster;
}

// Writes pixelRowBytes bytes to out in PNG's channel order. Going through QRgb values keeps the
// result independent of the machine's byte order, and constScanLine never detaches the image, so
// several workers can call this at once.
void packRow(const Raster& raster, int y, uchar* out)
{
    const auto* pixels = reinterpret_cast<const QRgb*>(raster.image.constScanLine(y));
    const int width = raster.image.width();
    if (raster.channels == 3) {
        for (int x = 0; x < width; ++x, out += 3) {
            const QRgb p = pixels[x];
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
        }
    } else {
        for (int x = 0; x < width; ++x, out += 4) {
            const QRgb p = pixels[x];
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
            out[3] = uchar(qAlpha(p));
        }
    }
}

// Branch-free, so that the loops below vectorise.
inline int paeth(int left, int up, int upLeft)
{
    // The predictor is left + up - upLeft, so its distance from left is |up - upLeft|, and
    // likewise for the others. With left 10, up 20 and upLeft 12 the distances are 8, 2 and 6,
    // which picks up. Ties must go to left, then up, because the decoder repeats the same choice.
    const int towardsLeft = std::abs(up - upLeft);
    const int towardsUp = std::abs(left - upLeft);
    const int towardsUpLeft = std::abs(left + up - 2 * upLeft);
    return towardsLeft <= towardsUp && towardsLeft <= towardsUpLeft
               ? left
               : (towardsUp <= towardsUpLeft ? up : upLeft);
}

// Only the low byte counts, since filtering works modulo 256: 3 - 250 is -247, whose low byte is
// 9, so the cost is 9.
inline unsigned absSigned(int byte)
{
    const int value = static_cast<signed char>(byte);
    return unsigned(value < 0 ? -value : value);
}

// One row as PNG sees it: the row and the one above, each preceded by bpp zero bytes, so that
// left and up-left never need a bounds check.
struct RowPair
{
    const uchar* row;
    const uchar* above;
    qsizetype length;
    // Bytes per pixel, 3 or 4: the step back to the same channel of the pixel on the left.
    int bpp;
};

// The loader runs an ifunc resolver before ThreadSanitizer's runtime is up, and the resolver is
// instrumented: under TSan the loops are built once, plain.
#if defined(__SANITIZE_THREAD__)
#define KORVEL_ALSO_FOR_AVX2
#else
#define KORVEL_ALSO_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#endif

// The usual heuristic: the filter whose output, read as signed bytes, has the least sum.
// Per-row work dominates PNG encoding after deflate; built for AVX2 too, where it is about
// nine times faster than the plain build.
KORVEL_ALSO_FOR_AVX2 int bestFilter(const RowPair& rows)
{
    unsigned none = 0, sub = 0, up = 0, average = 0, paethSum = 0;
    const uchar* row = rows.row;
    const uchar* above = rows.above;
    for (qsizetype i = 0; i < rows.length; ++i) {
        const int left = row[i - rows.bpp];
        const int top = above[i];
        const int topLeft = above[i - rows.bpp];
        const int value = row[i];
        none += absSigned(value);
        sub += absSigned(value - left);
        up += absSigned(value - top);
        average += absSigned(value - ((left + top) >> 1));
        paethSum += absSigned(value - paeth(left, top, topLeft));
    }
    // The order is that of PNG's filter types, so the index is the type byte itself. The first of
    // equal sums wins: an all-zero row below another one gets type 0.
    const std::array<unsigned, 5> sums{none, sub, up, average, paethSum};
    return int(std::min_element(sums.begin(), sums.end()) - sums.begin());
}

// Writes length bytes to out, without the type byte. The neighbours are unfiltered bytes, so no
// output depends on an earlier one and the loops can vectorise. Differences wrap modulo 256, which
// the decoder's addition undoes.
KORVEL_ALSO_FOR_AVX2 void applyFilter(const RowPair& rows, int type, uchar* out)
{
    const uchar* row = rows.row;
    const uchar* above = rows.above;
    const int bpp = rows.bpp;
    const qsizetype length = rows.length;
    switch (type) {
    case 1:
        for (qsizetype i = 0; i < length; ++i)
            out[i] = uchar(row[i] - row[i - bpp]);
        break;
    case 2:
        for (qsizetype i = 0; i < length; ++i)
            out[i] = uchar(row[i] - above[i]);
        break;
    case 3:
        for (qsizetype i = 0; i < length; ++i)
            out[i] = uchar(row[i] - ((row[i - bpp] + above[i]) >> 1));
        break;
    case 4:
        for (qsizetype i = 0; i < length; ++i)
            out[i] = uchar(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
        break;
    default:
        std::copy_n(row, length, out);
    }
}

// A half-open range, of rows when filtering and of filtered bytes when deflating.
struct Span
{
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Cuts total into adjoining spans without gaps, at most `pieces` of them, and a single one when
// total is below the minimum. Multiplying before dividing spreads the remainder: split(100, 8, 16)
// makes six spans ending at 16, 33, 50, 66, 83 and 100.
std::vector<Span> split(qsizetype total, qsizetype pieces, qsizetype minimum)
{
    const qsizetype count = std::clamp<qsizetype>(total / std::max<qsizetype>(minimum, 1), 1,
                                                  std::max<qsizetype>(pieces, 1));
    std::vector<Span> spans;
    for (qsizetype i = 0; i < count; ++i)
        spans.push_back({total * i / count, total * (i + 1) / count});
    return spans;
}

// Bands are independent because a filter looks at the source rows, not at filtered output. The
// result is therefore the same however many bands there are.
QByteArray filterRows(const Raster& raster, qsizetype pieces)
{
    const int height = raster.image.height();
    QByteArray filtered(raster.filteredRowBytes * height, Qt::Uninitialized);
    // Taken once, before the workers start, so that none of them calls the non-const data(), which
    // may detach.
    auto* out = reinterpret_cast<uchar*>(filtered.data());
    const std::vector<Span> bands = split(height, pieces, 16);
    QtConcurrent::blockingMap(encoderPool(), bands, [&](const Span& band) {
        const qsizetype length = raster.pixelRowBytes;
        const int bpp = raster.channels;
        // Each row buffer starts with bpp zeros: the left neighbours of the first pixel.
        std::vector<uchar> aboveBuffer(static_cast<size_t>(length + bpp), 0);
        std::vector<uchar> rowBuffer(static_cast<size_t>(length + bpp), 0);
        uchar* above = aboveBuffer.data() + bpp;
        uchar* row = rowBuffer.data() + bpp;
        // A band that starts further down needs the real row above it. At the top of the image the
        // buffer stays zero, as PNG defines the row above the first.
        if (band.begin > 0)
            packRow(raster, int(band.begin - 1), above);
        for (qsizetype y = band.begin; y < band.end; ++y) {
            packRow(raster, int(y), row);
            const RowPair rows{row, above, length, bpp};
            const int type = bestFilter(rows);
            uchar* filteredRow = out + y * raster.filteredRowBytes;
            filteredRow[0] = uchar(type);
            applyFilter(rows, type, filteredRow + 1);
            // The row just packed is the next one's upper neighbour. Swapping the pointers saves a
            // copy, and both buffers keep their leading zeros.
            std::swap(row, above);
        }
    });
    return filtered;
}

struct DeflatedPiece
{
    Span span;
    QByteArray data;
    // Checksum of the piece's input, not of its deflated data; deflateInPieces combines them.
    uLong adler = 0;
    bool ok = false;
    // zlib's words when it failed, if it had any.
    QString failure;
};

// Deflates one piece as raw deflate data that continues the pieces before it: primed with the
// 32 KiB before it, ended on a byte boundary by a sync flush, the last one closing the stream.
void deflatePiece(const QByteArray& input, DeflatedPiece& piece, int level)
{
    const auto* bytes = reinterpret_cast<const Bytef*>(input.constData());
    const qsizetype length = piece.span.end - piece.span.begin;
    const bool last = piece.span.end == input.size();
    // The zeroed allocator fields select zlib's default ones. The negative window bits below ask
    // for raw deflate, without a zlib header or trailer in the middle of the joined stream.
    z_stream stream{};
    // Z_RLE would be faster on noise but nearly doubles screens of text, whose glyphs repeat.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        piece.failure = QStringLiteral("zlib could not start deflating");
        return;
    }
    // The decoder will already hold these bytes, so matches may reach back into them. A piece that
    // begins at 300000 is primed with bytes 267232 to 299999; the first piece has nothing to be
    // primed with.
    const qsizetype dictionary = std::min(piece.span.begin, deflateWindowBytes);
    bool ok =
        dictionary == 0 || deflateSetDictionary(&stream, bytes + piece.span.begin - dictionary,
                                                uInt(dictionary)) == Z_OK;
    // The piece is deflated in a single call, so all output must fit at once; the extra bytes
    // leave room for the sync flush's marker.
    piece.data.resize(qsizetype(deflateBound(&stream, uLong(length))) + 64);
    stream.next_in = bytes + piece.span.begin;
    stream.avail_in = uInt(length);
    stream.next_out = reinterpret_cast<Bytef*>(piece.data.data());
    stream.avail_out = uInt(piece.data.size());
    if (ok) {
        // A sync flush does not mark its block as final, so the decoder reads on into the next
        // piece. Only the last piece may end the stream, which is why success has a different code
        // there.
        const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
    }
    if (!ok)
        piece.failure = QStringLiteral("zlib could not deflate the image: %1")
                            .arg(QString::fromLatin1(stream.msg ? stream.msg : "no room for it"));
    piece.data.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    piece.adler = adler32_z(adler32_z(0, nullptr, 0), bytes + piece.span.begin, size_t(length));
    piece.ok = ok;
}

void appendBigEndian(QByteArray& out, quint32 value);

// Frees the compressor with libdeflate's own function, also when failEncoding throws.
struct CompressorDeleter
{
    void operator()(libdeflate_compressor* compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};

// The whole filtered image as one zlib stream, by libdeflate: on one or two threads faster than
// zlib's pieces, and smaller.
QByteArray deflateWhole(const QByteArray& filtered, int level)
{
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(level));
    if (!compressor)
        failEncoding(QStringLiteral("libdeflate has no compressor of level %1").arg(level));
    QByteArray stream(
        qsizetype(libdeflate_zlib_compress_bound(compressor.get(), size_t(filtered.size()))),
        Qt::Uninitialized);
    const size_t written =
        libdeflate_zlib_compress(compressor.get(), filtered.constData(), size_t(filtered.size()),
                                 stream.data(), size_t(stream.size()));
    if (written == 0)
        failEncoding(QStringLiteral("libdeflate could not compress the image"));
    stream.resize(qsizetype(written));
    return stream;
}

// The filtered image as one zlib stream made of pieces deflated in parallel by zlib.
QByteArray deflateInPieces(const QByteArray& filtered, qsizetype pieces, int level)
{
    std::vector<DeflatedPiece> deflated;
    for (const Span& span : split(filtered.size(), pieces, minimumPieceBytes))
        deflated.push_back({span, {}, 0, false, {}});
    // The vector is complete before the workers start; they fill its elements in place, and
    // growing it meanwhile would move them.
    QtConcurrent::blockingMap(encoderPool(), deflated,
                              [&](DeflatedPiece& piece) { deflatePiece(filtered, piece, level); });

    // The raw pieces carry neither the zlib header written here nor the checksum appended at the
    // end.
    QByteArray stream("\x78\x01", 2);
    uLong adler = adler32_z(0, nullptr, 0);
    // Pieces must be joined in input order: their matches reach back into the preceding data, and
    // combining the checksums depends on the order too.
    for (const DeflatedPiece& piece : deflated) {
        if (!piece.ok)
            failEncoding(piece.failure);
        adler = adler32_combine(adler, piece.adler, z_off_t(piece.span.end - piece.span.begin));
        stream.append(piece.data);
    }
    appendBigEndian(stream, quint32(adler));
    return stream;
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    // PNG and zlib store numbers with the high byte first: 1920 becomes 00 00 07 80.
    const std::array<char, 4> bytes{char(value >> 24), char(value >> 16), char(value >> 8),
                                    char(value)};
    out.append(bytes.data(), 4);
}

// The length counts the data alone, while the CRC covers the type and the data. The type must have
// four characters. Without parts, as for IEND, the length is 0 and the CRC is that of the type.
void appendChunk(QByteArray& png, const char* type, const std::vector<QByteArrayView>& parts)
{
    const qsizetype length =
        std::accumulate(parts.begin(), parts.end(), qsizetype(0),
                        [](qsizetype sum, QByteArrayView part) { return sum + part.size(); });
    appendBigEndian(png, quint32(length));
    uLong crc = crc32_z(0, nullptr, 0);
    png.append(type, 4);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(type), 4);
    for (QByteArrayView part : parts) {
        png.append(part);
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(part.data()), size_t(part.size()));
    }
    appendBigEndian(png, quint32(crc));
}

} // namespace

QByteArray encodePNG(const QImage& image, const PngEncoderOptions& options)
{
    if (image.isNull())
        failEncoding(QStringLiteral("the image is empty"));
    const Raster raster = prepare(image);
    const qsizetype pieces = options.pieces > 0
                                 ? options.pieces
                                 : std::max(1, QThreadPool::globalInstance()->maxThreadCount());

    const QByteArray filtered = filterRows(raster, pieces);
    // The choice follows the requested count, not the image's size: a small image with eight
    // pieces still goes to zlib, perhaps as a single piece.
    const QByteArray idat = pieces <= maximumWholeImagePieces
                                ? deflateWhole(filtered, options.wholeImageLevel)
                                : deflateInPieces(filtered, pieces, options.compressionLevel);

    QByteArray ihdr;
    appendBigEndian(ihdr, quint32(raster.image.width()));
    appendBigEndian(ihdr, quint32(raster.image.height()));
    // Bit depth 8, then colour type 6 for RGBA or 2 for RGB; the zeros are the standard
    // compression, filtering and no interlacing.
    const std::array<char, 5> format{8, char(raster.channels == 4 ? 6 : 2), 0, 0, 0};
    ihdr.append(format.data(), qsizetype(format.size()));

    QByteArray png;
    // Signature, IHDR data and the framing of three chunks take 8 + 13 + 36 = 57 bytes, so
    // appending never reallocates.
    png.reserve(idat.size() + 128);
    png.append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", {ihdr});
    appendChunk(png, "IDAT", {idat});
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace Korvel
