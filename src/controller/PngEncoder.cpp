/*
 * Turns an image into the bytes of a PNG: the pixels are brought to one 32-bit layout, the rows
 * are filtered in bands into one buffer, and that buffer is cut afresh into pieces that are
 * deflated. encodePNG runs these stages in order and joins the pieces, in buffer order, into one
 * IDAT chunk. The parallel tasks read shared input that nobody changes meanwhile and write to
 * separate ranges or elements, so they need no lock. A failed deflate task only leaves its flag
 * false; encodePNG throws after all of them have ended.
 */
#include "PngEncoder.h"

#include "CaptureEngineError.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <vector>

#define ZLIB_CONST
#include <zlib.h>

namespace Korvel {

namespace {

// The farthest back a deflate match can reach; it must agree with the 15 window bits given to
// deflateInit2.
constexpr qsizetype deflateWindowBytes = 32768;
// Caps how finely the filtered data is cut: 1 MiB gives at most 4 pieces, however many threads
// there are.
constexpr qsizetype minimumPieceBytes = 256 * 1024;

[[noreturn]] void failEncoding()
{
    throw CaptureEngineError::cannotEncode(CaptureEngineError::imageEncoderUnavailableDetail());
}

struct Raster
{
    QImage image; // Format_RGB32 or Format_ARGB32
    int channels = 3;
    // Packed size, without the padding or the unused fourth byte a QImage row may have.
    qsizetype pixelRowBytes = 0;
    qsizetype filteredRowBytes = 0; // the filter-type byte, then the row
};

Raster prepare(const QImage& source)
{
    Raster raster;
    const bool alpha = source.hasAlphaChannel();
    // Format_ARGB32 holds colours not multiplied by alpha, which is how PNG stores them; a
    // premultiplied source is converted here.
    raster.image = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (raster.image.isNull())
        failEncoding();
    raster.channels = alpha ? 4 : 3;
    // Widened before multiplying, so the product is not computed in int.
    raster.pixelRowBytes = qsizetype(raster.image.width()) * raster.channels;
    raster.filteredRowBytes = raster.pixelRowBytes + 1;
    return raster;
}

void packRow(const Raster& raster, int y, uchar* out)
{
    // constScanLine does not detach the image, so several bands can read it at once. QRgb is read
    // as a whole number, which makes the channel order independent of the machine's byte order.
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

// Picks the neighbour (a left, b up, c upper left) nearest to a + b - c. With a=10, b=20, c=12 the
// estimate is 18, the distances are 8, 2 and 6, and b wins. Ties must go to a, then b, because the
// decoder repeats the same choice.
inline uchar paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uchar(a);
    return uchar(pb <= pc ? b : c);
}

// The usual heuristic: the filter whose output, read as signed bytes, has the least sum.
unsigned long signedSum(const uchar* row, qsizetype length)
{
    unsigned long sum = 0;
    for (qsizetype i = 0; i < length; ++i)
        sum += unsigned(std::abs(int(static_cast<signed char>(row[i]))));
    return sum;
}

// Filters one packed row against the one above (all zeros for the first) into out.
void filterRow(const uchar* row, const uchar* above, qsizetype length, int bpp, uchar* out,
               std::array<std::vector<uchar>, 5>& scratch)
{
    // Allocates on a band's first row only, as later rows have the same length.
    for (auto& candidate : scratch)
        candidate.resize(size_t(length));
    for (qsizetype i = 0; i < length; ++i) {
        // Filters compare a byte with the same channel one pixel back, hence bpp; the first pixel
        // has no left neighbour and uses 0.
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = above[i];
        const int upLeft = i >= bpp ? above[i - bpp] : 0;
        const int value = row[i];
        scratch[0][size_t(i)] = uchar(value);
        // Differences wrap modulo 256: value 5 after left 10 is stored as 251, and the decoder's
        // 251 + 10 wraps back to 5.
        scratch[1][size_t(i)] = uchar(value - left);
        scratch[2][size_t(i)] = uchar(value - up);
        scratch[3][size_t(i)] = uchar(value - ((left + up) >> 1));
        scratch[4][size_t(i)] = uchar(value - paeth(left, up, upLeft));
    }
    int best = 0;
    unsigned long bestSum = signedSum(scratch[0].data(), length);
    for (int type = 1; type < 5; ++type) {
        const unsigned long sum = signedSum(scratch[size_t(type)].data(), length);
        // Strictly less, so a tie keeps the lower filter type.
        if (sum < bestSum) {
            best = type;
            bestSum = sum;
        }
    }
    // The index in scratch is also PNG's filter type number, so the order of the five candidates
    // is fixed.
    out[0] = uchar(best);
    std::copy_n(scratch[size_t(best)].data(), length, out + 1);
}

// A half-open range: end is not part of it.
struct Span
{
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Cuts 0 to total into adjoining spans, as many as asked for unless they would fall below the
// minimum. A total of 100 with 8 pieces and minimum 16 gives 6 spans, cut at 16, 33, 50, 66 and
// 83. A total below the minimum still gives one span.
std::vector<Span> split(qsizetype total, qsizetype pieces, qsizetype minimum)
{
    const qsizetype count = std::clamp<qsizetype>(total / std::max<qsizetype>(minimum, 1), 1,
                                                  std::max<qsizetype>(pieces, 1));
    std::vector<Span> spans;
    for (qsizetype i = 0; i < count; ++i)
        spans.push_back({total * i / count, total * (i + 1) / count});
    return spans;
}

QByteArray filterRows(const Raster& raster, qsizetype pieces)
{
    const int height = raster.image.height();
    // May start uninitialised because the bands cover every row and filterRow fills a whole
    // filtered row.
    QByteArray filtered(raster.filteredRowBytes * height, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(filtered.data());
    const std::vector<Span> bands = split(height, pieces, 16);
    QtConcurrent::blockingMap(bands, [&](const Span& band) {
        const auto length = raster.pixelRowBytes;
        std::vector<uchar> above(static_cast<size_t>(length), 0);
        std::vector<uchar> row(static_cast<size_t>(length));
        std::array<std::vector<uchar>, 5> scratch;
        // Filters predict from unfiltered pixels, so a band packs the row before it itself and
        // need not wait for the band that owns that row.
        if (band.begin > 0)
            packRow(raster, int(band.begin - 1), above.data());
        for (qsizetype y = band.begin; y < band.end; ++y) {
            packRow(raster, int(y), row.data());
            filterRow(row.data(), above.data(), length, raster.channels,
                      out + y * raster.filteredRowBytes, scratch);
            // The row just filtered becomes the one above; the other buffer is overwritten by the
            // next packRow.
            std::swap(row, above);
        }
    });
    return filtered;
}

struct DeflatedPiece
{
    Span span;
    QByteArray data;
    // Checksum of the piece's input, not of its deflated data.
    uLong adler = 0;
    bool ok = false;
};

// Deflates one piece as raw deflate data that continues the pieces before it: primed with the
// 32 KiB before it, ended on a byte boundary by a sync flush, the last one closing the stream.
void deflatePiece(const QByteArray& input, DeflatedPiece& piece, int level)
{
    const auto* bytes = reinterpret_cast<const Bytef*>(input.constData());
    const qsizetype length = piece.span.end - piece.span.begin;
    const bool last = piece.span.end == input.size();
    z_stream stream{};
    // Negative window bits mean raw deflate, without a zlib header or trailer that would break up
    // the joined stream.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    // A piece starting at 262144 is primed with bytes 229376 to 262144. Matches can then reach
    // across the cut, since a decoder has already restored those bytes.
    const qsizetype dictionary = std::min(piece.span.begin, deflateWindowBytes);
    bool ok =
        dictionary == 0 || deflateSetDictionary(&stream, bytes + piece.span.begin - dictionary,
                                                uInt(dictionary)) == Z_OK;
    // deflateBound assumes one finishing call; the extra bytes leave room for the sync flush
    // marker.
    piece.data.resize(qsizetype(deflateBound(&stream, uLong(length))) + 64);
    stream.next_in = bytes + piece.span.begin;
    stream.avail_in = uInt(length);
    stream.next_out = reinterpret_cast<Bytef*>(piece.data.data());
    stream.avail_out = uInt(piece.data.size());
    if (ok) {
        const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        // There is only one deflate call, so it must take all the input, and the last piece must
        // also reach the end of the stream.
        ok = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
    }
    piece.data.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    piece.adler = adler32_z(adler32_z(0, nullptr, 0), bytes + piece.span.begin, size_t(length));
    piece.ok = ok;
}

// PNG's integers and the zlib checksum are stored high byte first: 1920 becomes 00 00 07 80.
void appendBigEndian(QByteArray& out, quint32 value)
{
    const std::array<char, 4> bytes{char(value >> 24), char(value >> 16), char(value >> 8),
                                    char(value)};
    out.append(bytes.data(), 4);
}

// Writes length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data. Taking parts lets IDAT be written without first joining the pieces in another buffer.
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
        failEncoding();
    const Raster raster = prepare(image);
    const qsizetype pieces = options.pieces > 0
                                 ? options.pieces
                                 : std::max(1, QThreadPool::globalInstance()->maxThreadCount());

    const QByteArray filtered = filterRows(raster, pieces);
    std::vector<DeflatedPiece> deflated;
    // These spans count bytes of filtered data and may cut through a row, unlike the bands in
    // filterRows.
    for (const Span& span : split(filtered.size(), pieces, minimumPieceBytes))
        deflated.push_back({span, {}, 0, false});
    QtConcurrent::blockingMap(deflated, [&](DeflatedPiece& piece) {
        deflatePiece(filtered, piece, options.compressionLevel);
    });

    // The zlib header and trailer around the pieces' deflate data make the one stream of IDAT.
    QByteArray header("\x78\x01", 2);
    uLong adler = adler32_z(0, nullptr, 0);
    // Holds views only, so header, trailer and the pieces must stay unchanged until the IDAT chunk
    // is appended.
    std::vector<QByteArrayView> idat{header};
    qsizetype compressedBytes = 0;
    for (const DeflatedPiece& piece : deflated) {
        if (!piece.ok)
            failEncoding();
        // Gives the checksum of the whole filtered data without reading it again; it needs the
        // pieces in order and the length of the one being added.
        adler = adler32_combine(adler, piece.adler, z_off_t(piece.span.end - piece.span.begin));
        idat.emplace_back(piece.data);
        compressedBytes += piece.data.size();
    }
    QByteArray trailer;
    appendBigEndian(trailer, quint32(adler));
    idat.emplace_back(trailer);

    QByteArray ihdr;
    appendBigEndian(ihdr, quint32(raster.image.width()));
    appendBigEndian(ihdr, quint32(raster.image.height()));
    // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then the standard compression and filter
    // methods and no interlacing.
    const std::array<char, 5> format{8, char(raster.channels == 4 ? 6 : 2), 0, 0, 0};
    ihdr.append(format.data(), qsizetype(format.size()));

    QByteArray png;
    // What surrounds the deflated data takes 63 bytes: signature 8, IHDR 25, IDAT framing 12, zlib
    // header and trailer 6, IEND 12.
    png.reserve(compressedBytes + 128);
    png.append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", {ihdr});
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace Korvel
