#include "JpegEncoder.h"

#include "EncoderPool.h"
#include "ImageEncoderError.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio> // jpeglib.h takes FILE from it
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

// The entropy encoder's methods (jpegint.h): a band wraps them to learn the coefficients it starts
// and ends with, which is all the joining needs.
#define JPEG_INTERNALS
#include <jpeglib.h>
#undef MIN
#undef MAX

namespace Korvel {

namespace {

// 4:2:0 codes blocks of 16 × 16 pixels; a band is a whole number of their rows.
constexpr int mcuPixels = 16;
// Below this many rows of blocks a band costs more to start than it saves.
constexpr int smallestBandMcuRows = 8;

// Where the coefficients of a block come in the entropy-coded order.
constexpr std::array<int, DCTSIZE2> zigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

[[noreturn]] void failEncoding(const QString& why)
{
    throw ImageEncoderError::encoding(SnapshotExportFormat::jpeg, why);
}

struct HuffmanCode
{
    quint32 bits = 0;
    int length = 0;
};

using HuffmanCodes = std::array<HuffmanCode, 256>;

// The canonical codes of a table, as a decoder derives them.
HuffmanCodes codesOf(const JHUFF_TBL* table)
{
    if (!table)
        failEncoding(QStringLiteral("libjpeg has no Huffman table for a component"));
    HuffmanCodes codes;
    quint32 code = 0;
    int symbol = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table->bits[length]; ++i)
            codes[table->huffval[symbol++]] = {code++, length};
        code <<= 1;
    }
    return codes;
}

// Bits into entropy-coded bytes at the end of a file being written: most significant first, each
// 0xff byte followed by a 0x00. `at` must leave room for the bits put and appended, stuffed.
class BitWriter
{
public:
    BitWriter(unsigned char* output, quint32 pendingBits, int pendingBitCount)
        : at(output), pending(pendingBits), pendingCount(pendingBitCount)
    {}

    void put(quint32 value, int count)
    {
        pending = (pending << count) | (value & ((quint64(1) << count) - 1));
        pendingCount += count;
        while (pendingCount >= 8) {
            pendingCount -= 8;
            emit(static_cast<unsigned char>(pending >> pendingCount));
        }
    }

    // Appends whole bytes of entropy-coded data as they stand, stuffing included, up to `end`.
    void append(const unsigned char* stuffed, const unsigned char* end)
    {
        if (pendingCount == 0) {
            memcpy(at, stuffed, size_t(end - stuffed));
            at += end - stuffed;
            return;
        }
        // Eight bytes at a time when none of them is 0xff, so there is no stuffing to take out,
        // and the eight written have none to put in.
        const int shift = pendingCount;
        while (end - stuffed >= 8) {
            quint64 word = qFromUnaligned<quint64>(stuffed);
            if (!hasFf(word)) {
                word = qFromBigEndian(word);
                const quint64 out = (pending << (64 - shift)) | (word >> shift);
                if (!hasFf(out)) {
                    pending = word;
                    qToBigEndian(out, at);
                    at += 8;
                    stuffed += 8;
                    continue;
                }
            }
            for (const unsigned char* stop = stuffed + 8; stuffed < stop;)
                stuffed = appendByte(stuffed);
        }
        while (stuffed < end)
            stuffed = appendByte(stuffed);
    }

    // The last byte filled with ones, as every JPEG encoder ends its data, then EOI.
    unsigned char* finish()
    {
        if (pendingCount)
            put(0xff, 8 - pendingCount);
        *at++ = 0xff;
        *at++ = 0xd9;
        return at;
    }

private:
    static bool hasFf(quint64 word)
    {
        const quint64 inverted = ~word;
        return (inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL;
    }

    const unsigned char* appendByte(const unsigned char* stuffed)
    {
        put(stuffed[0], 8);
        return stuffed + (stuffed[0] == 0xff ? 2 : 1);
    }

    void emit(unsigned char byte)
    {
        *at++ = byte;
        if (byte == 0xff)
            *at++ = 0;
    }

    unsigned char* at;
    quint64 pending;
    int pendingCount;
};

// What a band's join needs of its blocks: their components and those components' codes.
struct McuLayout
{
    int blocks = 0;
    std::array<int, C_MAX_BLOCKS_IN_MCU> component{};
    std::array<HuffmanCodes, MAX_COMPS_IN_SCAN> dc;
    std::array<HuffmanCodes, MAX_COMPS_IN_SCAN> ac;
};

// Writes one block as the baseline Huffman coder does, predicting its DC from `lastDc`.
template <typename Sink>
void encodeBlock(Sink& sink, const JCOEF* block, int& lastDc, const HuffmanCodes& dc,
                 const HuffmanCodes& ac)
{
    const auto value = [&](const HuffmanCodes& codes, int run, int v) {
        const int size = v == 0 ? 0 : int(std::bit_width(unsigned(v < 0 ? -v : v)));
        const HuffmanCode& code = codes[size_t((run << 4) | size)];
        if (code.length == 0)
            failEncoding(QStringLiteral("a coefficient has no Huffman code"));
        sink.put(code.bits, code.length);
        if (size)
            sink.put(quint32(v < 0 ? v - 1 : v), size);
    };
    value(dc, 0, block[0] - lastDc);
    lastDc = block[0];
    int run = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
        const int v = block[zigzag[size_t(k)]];
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16)
            value(ac, 15, 0);
        value(ac, run, v);
        run = 0;
    }
    if (run)
        value(ac, 0, 0);
}

struct BitCounter
{
    size_t bits = 0;
    void put(quint32, int count) { bits += size_t(count); }
};

struct BitList
{
    std::vector<bool> bits;
    void put(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
    }
};

bool bitAt(const unsigned char* data, size_t bit)
{
    return (data[bit / 8] >> (7 - bit % 8)) & 1;
}

struct CompressDeleter
{
    void operator()(jpeg_compress_struct* cinfo) const { jpeg_destroy_compress(cinfo); }
};

// One band's JPEG, and what joining it to its neighbours takes: the blocks it begins with, the DC
// values it ends with, and where its data ends.
struct Band
{
    QByteArray output;
    size_t size = 0;

    McuLayout layout;
    long mcus = 0;
    long mcusSeen = 0;
    std::array<JBLOCK, C_MAX_BLOCKS_IN_MCU> firstMcu{};
    std::array<int, MAX_COMPS_IN_SCAN> lastDc{};
    boolean (*libraryEncodeMcu)(j_compress_ptr, JBLOCKROW*) = nullptr;
    void (*libraryFinishPass)(j_compress_ptr) = nullptr;

    size_t frameHeader = 0;
    size_t scanData = 0; // after the SOS segment
    // The data end in the middle of a byte: the output up to `wholeEnd` holds whole bytes of it,
    // stuffing included, and the first `tailBits` of `tailByte` follow.
    size_t wholeEnd = 0;
    unsigned char tailByte = 0;
    int tailBits = 0;
    std::exception_ptr failure;

    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(output.data()); }
    const unsigned char* bytes() const
    {
        return reinterpret_cast<const unsigned char*>(output.constData());
    }
};

Band* bandOf(j_compress_ptr cinfo)
{
    return static_cast<Band*>(cinfo->client_data);
}

void initDestination(j_compress_ptr cinfo)
{
    Band* band = bandOf(cinfo);
    cinfo->dest->next_output_byte = band->bytes();
    cinfo->dest->free_in_buffer = size_t(band->output.size());
}

boolean growDestination(j_compress_ptr cinfo)
{
    Band* band = bandOf(cinfo);
    const auto used = size_t(band->output.size());
    band->output.resize(qsizetype(used * 2));
    cinfo->dest->next_output_byte = band->bytes() + used;
    cinfo->dest->free_in_buffer = used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    Band* band = bandOf(cinfo);
    band->size = size_t(band->output.size()) - cinfo->dest->free_in_buffer;
}

boolean encodeMcu(j_compress_ptr cinfo, JBLOCKROW* blocks)
{
    Band* band = bandOf(cinfo);
    if (band->mcusSeen == 0) {
        for (int b = 0; b < band->layout.blocks; ++b)
            memcpy(band->firstMcu[size_t(b)], blocks[b][0], sizeof(JBLOCK));
    }
    if (++band->mcusSeen == band->mcus) {
        for (int b = 0; b < band->layout.blocks; ++b)
            band->lastDc[size_t(band->layout.component[size_t(b)])] = blocks[b][0][0];
    }
    return band->libraryEncodeMcu(cinfo, blocks);
}

// One more MCU after the band's last, flat and predicted exactly: its code (and the fill of ones
// after it) marks where the band's own data ends, which the bytes alone cannot tell.
void finishPass(j_compress_ptr cinfo)
{
    Band* band = bandOf(cinfo);
    std::array<JBLOCK, C_MAX_BLOCKS_IN_MCU> marker{};
    std::array<JBLOCKROW, C_MAX_BLOCKS_IN_MCU> rows{};
    for (int b = 0; b < band->layout.blocks; ++b) {
        marker[size_t(b)][0] = JCOEF(band->lastDc[size_t(band->layout.component[size_t(b)])]);
        rows[size_t(b)] = &marker[size_t(b)];
    }
    band->libraryEncodeMcu(cinfo, rows.data());
    band->libraryFinishPass(cinfo);
}

void throwError(j_common_ptr cinfo)
{
    std::array<char, JMSG_LENGTH_MAX> message{};
    (*cinfo->err->format_message)(cinfo, message.data());
    failEncoding(QString::fromLocal8Bit(message.data()));
}

void ignoreMessage(j_common_ptr) {}

quint16 bigEndian16(const unsigned char* at)
{
    return quint16((at[0] << 8) | at[1]);
}

void findSegments(Band& band)
{
    const unsigned char* bytes = band.bytes();
    size_t at = 2; // after SOI
    while (at + 4 <= band.size && bytes[at] == 0xff) {
        const unsigned char marker = bytes[at + 1];
        const size_t length = bigEndian16(bytes + at + 2);
        if (marker == 0xc0)
            band.frameHeader = at;
        if (marker == 0xda) {
            band.scanData = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    // Entropy data and the closing EOI must follow a baseline frame header.
    if (!band.frameHeader || !band.scanData || band.scanData + 2 > band.size)
        failEncoding(QStringLiteral("libjpeg wrote no baseline frame"));
}

// Finds where the band's own bits end: just before the flat MCU its encoder was given last. Only
// the last bytes are read, without their stuffing.
void findDataEnd(Band& band)
{
    const unsigned char* begin = band.bytes() + band.scanData;
    const unsigned char* end = band.bytes() + band.size - 2; // before EOI
    // Far enough back for the flat MCU, its fill and the byte the band's own bits end in; never
    // on the 0x00 stuffed after a 0xff.
    const unsigned char* from = std::max(begin, end - 8 * C_MAX_BLOCKS_IN_MCU - 16);
    if (from > begin && from[-1] == 0xff)
        --from;
    std::vector<unsigned char> tail;
    std::vector<const unsigned char*> tailAt;
    for (const unsigned char* at = from; at < end; at += at[0] == 0xff ? 2 : 1) {
        tail.push_back(at[0]);
        tailAt.push_back(at);
    }

    BitList marker;
    std::array<int, MAX_COMPS_IN_SCAN> predicted = band.lastDc;
    for (int b = 0; b < band.layout.blocks; ++b) {
        const int c = band.layout.component[size_t(b)];
        JBLOCK flat{};
        flat[0] = JCOEF(band.lastDc[size_t(c)]);
        encodeBlock(marker, flat, predicted[size_t(c)], band.layout.dc[size_t(c)],
                    band.layout.ac[size_t(c)]);
    }
    const size_t length = tail.size() * 8;
    const size_t markerBits = marker.bits.size();
    int found = 0;
    size_t dataEnd = 0;
    for (size_t fill = 0; fill < 8 && fill + markerBits <= length; ++fill) {
        const size_t markerEnd = length - fill;
        bool matches = true;
        for (size_t bit = markerEnd; bit < length && matches; ++bit)
            matches = bitAt(tail.data(), bit);
        for (size_t i = 0; i < markerBits && matches; ++i)
            matches = bitAt(tail.data(), markerEnd - markerBits + i) == marker.bits[i];
        if (matches) {
            dataEnd = markerEnd - markerBits;
            ++found;
        }
    }
    // Standard tables end the flat MCU with a zero bit, so exactly one place can match.
    if (found != 1)
        failEncoding(QStringLiteral("a band's end could not be found in its data"));
    const size_t whole = dataEnd / 8;
    band.wholeEnd = size_t(tailAt[whole] - band.bytes());
    band.tailByte = tail[whole];
    band.tailBits = int(dataEnd % 8);
}

void compress(Band& band, const QImage& pixels, int firstRow, int rows, int quality, bool joined)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr J_COLOR_SPACE pixelFormat = JCS_EXT_BGRX;
#else
    constexpr J_COLOR_SPACE pixelFormat = JCS_EXT_XRGB;
#endif
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = throwError;
    errors.output_message = ignoreMessage;
    jpeg_create_compress(&cinfo);
    const std::unique_ptr<jpeg_compress_struct, CompressDeleter> owner(&cinfo);
    cinfo.client_data = &band;

    // A noisy screen takes about a third of a byte a pixel at quality 92.
    band.output = QByteArray(qsizetype(pixels.width()) * rows / 2 + 4096, Qt::Uninitialized);
    jpeg_destination_mgr destination{};
    destination.init_destination = initDestination;
    destination.empty_output_buffer = growDestination;
    destination.term_destination = termDestination;
    cinfo.dest = &destination;

    cinfo.image_width = JDIMENSION(pixels.width());
    cinfo.image_height = JDIMENSION(rows);
    cinfo.input_components = 4;
    cinfo.in_color_space = pixelFormat;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // 4:2:0, and the accurate DCT: the fast one makes files larger than other encoders' at the
    // same quality, and costs no less here.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);

    if (joined) {
        band.layout.blocks = cinfo.blocks_in_MCU;
        for (int b = 0; b < cinfo.blocks_in_MCU; ++b)
            band.layout.component[size_t(b)] = cinfo.MCU_membership[b];
        for (int c = 0; c < cinfo.comps_in_scan; ++c) {
            const jpeg_component_info* component = cinfo.cur_comp_info[c];
            band.layout.dc[size_t(c)] = codesOf(cinfo.dc_huff_tbl_ptrs[component->dc_tbl_no]);
            band.layout.ac[size_t(c)] = codesOf(cinfo.ac_huff_tbl_ptrs[component->ac_tbl_no]);
        }
        band.mcus = long(cinfo.MCUs_per_row) * long(cinfo.MCU_rows_in_scan);
        band.libraryEncodeMcu = cinfo.entropy->encode_mcu;
        band.libraryFinishPass = cinfo.entropy->finish_pass;
        cinfo.entropy->encode_mcu = encodeMcu;
        cinfo.entropy->finish_pass = finishPass;
    }

    std::array<JSAMPROW, mcuPixels> rowPointers{};
    while (cinfo.next_scanline < cinfo.image_height) {
        const int count = std::min<int>(mcuPixels, int(cinfo.image_height - cinfo.next_scanline));
        for (int i = 0; i < count; ++i)
            rowPointers[size_t(i)] =
                const_cast<JSAMPROW>(pixels.constScanLine(firstRow + int(cinfo.next_scanline) + i));
        jpeg_write_scanlines(&cinfo, rowPointers.data(), JDIMENSION(count));
    }
    jpeg_finish_compress(&cinfo);
    findSegments(band);
    if (joined)
        findDataEnd(band);
}

} // namespace

QByteArray encodeJPEG(const QImage& image, int quality, int pieces)
{
    if (image.isNull())
        failEncoding(QStringLiteral("the image is empty"));
    // QImage's 32-bit formats hold 0xAARRGGBB words; in memory that is BGRA on little-endian.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        failEncoding(QStringLiteral("the image could not be converted to 8-bit RGB"));
    const int mcuRows = (pixels.height() + mcuPixels - 1) / mcuPixels;
    const int threads =
        pieces > 0 ? pieces : std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    int count = std::clamp(mcuRows / smallestBandMcuRows, 1, threads);
    const int bandMcuRows = (mcuRows + count - 1) / count;
    count = (mcuRows + bandMcuRows - 1) / bandMcuRows;
    if (count == 1) {
        Band whole;
        compress(whole, pixels, 0, pixels.height(), quality, false);
        whole.output.resize(qsizetype(whole.size));
        return whole.output;
    }

    std::vector<int> indices(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        indices[static_cast<size_t>(i)] = i;
    std::vector<Band> bands(indices.size());
    QtConcurrent::blockingMap(encoderPool(), indices, [&](int i) {
        const int firstRow = i * bandMcuRows * mcuPixels;
        const int rows = std::min(bandMcuRows * mcuPixels, pixels.height() - firstRow);
        Band& band = bands[static_cast<size_t>(i)];
        // Thrown on a pool thread, the error would reach the caller as QtConcurrent's own.
        try {
            compress(band, pixels, firstRow, rows, quality, true);
        } catch (...) {
            band.failure = std::current_exception();
        }
    });
    for (const Band& band : bands) {
        if (band.failure)
            std::rethrow_exception(band.failure);
    }

    // One scan, as from a single encoder, written on in the first band's output: each band's bits
    // follow the last one's, its first MCU coded again with the DC predictions the band before it
    // ends with.
    Band& head = bands.front();
    size_t room = head.wholeEnd + 16;
    for (size_t i = 1; i < bands.size(); ++i)
        room += 2 * (bands[i].wholeEnd - bands[i].scanData) + 64;
    head.output.resize(qsizetype(std::max(room, head.size)));
    const qsizetype heightAt = qsizetype(head.frameHeader) + 5;
    head.output[heightAt] = char(pixels.height() >> 8);
    head.output[heightAt + 1] = char(pixels.height() & 0xff);
    BitWriter writer(head.bytes() + head.wholeEnd, quint32(head.tailByte >> (8 - head.tailBits)),
                     head.tailBits);
    std::array<int, MAX_COMPS_IN_SCAN> predicted = head.lastDc;
    for (size_t i = 1; i < bands.size(); ++i) {
        const Band& band = bands[i];
        BitCounter asCoded;
        std::array<int, MAX_COMPS_IN_SCAN> fromZero{};
        for (int b = 0; b < band.layout.blocks; ++b) {
            const auto c = size_t(band.layout.component[size_t(b)]);
            encodeBlock(asCoded, band.firstMcu[size_t(b)], fromZero[c], band.layout.dc[c],
                        band.layout.ac[c]);
            encodeBlock(writer, band.firstMcu[size_t(b)], predicted[c], band.layout.dc[c],
                        band.layout.ac[c]);
        }
        // The rest of the band from the first MCU's end: the bits left of the byte it ends in,
        // then whole bytes, then the tail.
        const unsigned char* at = band.bytes() + band.scanData;
        const unsigned char* wholeEnd = band.bytes() + band.wholeEnd;
        for (size_t skipped = 0; skipped < asCoded.bits / 8; ++skipped)
            at += at[0] == 0xff ? 2 : 1;
        const int used = int(asCoded.bits % 8);
        if (at < wholeEnd) {
            if (used) {
                writer.put(at[0], 8 - used);
                at += at[0] == 0xff ? 2 : 1;
            }
            writer.append(at, wholeEnd);
            if (band.tailBits)
                writer.put(quint32(band.tailByte >> (8 - band.tailBits)), band.tailBits);
        } else if (band.tailBits > used) {
            writer.put(quint32(band.tailByte >> (8 - band.tailBits)), band.tailBits - used);
        }
        predicted = band.lastDc;
    }
    const unsigned char* end = writer.finish();
    head.output.resize(qsizetype(end - head.bytes()));
    return head.output;
}

} // namespace Korvel
