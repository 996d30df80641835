#include "FirstFrameReader.h"

#include "AvResources.h"

#include <QFile>
#include <libyuv/convert_argb.h>

namespace Korvel {

namespace {

struct AvInputContextDeleter
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using AvInputContextPtr = std::unique_ptr<AVFormatContext, AvInputContextDeleter>;

AvInputContextPtr openInput(const QString& path)
{
    AVFormatContext* context = nullptr;
    check(avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr));
    // No probing: Korvel's MP4s name their codec and size in their header, and probing would
    // decode frames only to be thrown away.
    return AvInputContextPtr(context);
}

AvCodecContextPtr openDecoder(const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        throw PlatformError(avErrorText(AVERROR_DECODER_NOT_FOUND));
    AvCodecContextPtr decoder(checkAllocated(avcodec_alloc_context3(codec)));
    check(avcodec_parameters_to_context(decoder.get(), stream.codecpar));
    // One picture is wanted: a thread of its own would only cost its start.
    decoder->thread_count = 1;
    check(avcodec_open2(decoder.get(), codec, nullptr));
    return decoder;
}

// Reads packets of the stream until the decoder gives its first picture.
AvFramePtr decodeFirst(AVFormatContext& input, int stream, AVCodecContext& decoder)
{
    AvPacketPtr packet(checkAllocated(av_packet_alloc()));
    AvFramePtr frame(checkAllocated(av_frame_alloc()));
    bool draining = false;
    for (;;) {
        const int received = avcodec_receive_frame(&decoder, frame.get());
        if (received == 0)
            return frame;
        if (received != AVERROR(EAGAIN) || draining)
            check(received == AVERROR_EOF ? AVERROR_INVALIDDATA : received);
        const int read = av_read_frame(&input, packet.get());
        if (read == AVERROR_EOF) {
            draining = true;
            check(avcodec_send_packet(&decoder, nullptr));
            continue;
        }
        check(read);
        if (packet->stream_index == stream)
            check(avcodec_send_packet(&decoder, packet.get()));
        av_packet_unref(packet.get());
    }
}

QImage toImage(const AVFrame& frame)
{
    if (frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P)
        throw PlatformError(avErrorText(AVERROR_PATCHWELCOME));
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    // The encoder's own matrix back (BT.601, limited range); Format_RGB32 is libyuv's "ARGB".
    libyuv::I420ToARGB(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                       frame.data[2], frame.linesize[2], image.bits(), int(image.bytesPerLine()),
                       frame.width, frame.height);
    return image;
}

} // namespace

QImage FirstFrameReader::firstFrame(const QUrl& file, QSize bound)
{
    silenceFFmpeg();
    const AvInputContextPtr input = openInput(file.toLocalFile());
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    check(stream);
    const AvCodecContextPtr decoder = openDecoder(*input->streams[stream]);
    const QImage image = toImage(*decodeFirst(*input, stream, *decoder));
    if (image.width() <= bound.width() && image.height() <= bound.height())
        return image;
    return image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace Korvel
