#include "VideoEncoder.h"

#include "AvResources.h"
#include "PlatformError.h"
#include "UniqueFd.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}
#include <libyuv/convert_from_argb.h>

namespace Korvel {

namespace {

// Chosen from bench/video on two cores at 1080p, 30 fps: on busy content superfast takes 1.7 of
// the two cores and drops frames, ultrafast about one core and drops none; its files are larger.
constexpr const char* h264Preset = "ultrafast";
constexpr const char* h264Crf = "23";
// Timestamps in milliseconds: fine enough for 30 fps and within MPEG-4 Part 2's limit.
constexpr AVRational codecTimeBase{1, 1000};
constexpr int largestEncoderThreadCount = 4;

using CodecContext = AvCodecContextPtr;
using Frame = AvFramePtr;
using Packet = AvPacketPtr;
using OutputContext = AvOutputContextPtr;

// Owns a dictionary that FFmpeg may replace through a pointer to it.
class Options
{
public:
    void set(const char* key, const char* value)
    {
        check(av_dict_set(&m_dictionary, key, value, 0));
    }
    AVDictionary** get() { return &m_dictionary; }
    ~Options() { av_dict_free(&m_dictionary); }

private:
    AVDictionary* m_dictionary = nullptr;
};

const AVCodec* findEncoder(VideoCodec codec)
{
    const AVCodec* encoder =
        avcodec_find_encoder_by_name(codec == VideoCodec::h264 ? "libx264" : "mpeg4");
    if (!encoder)
        throw PlatformError(avErrorText(AVERROR_ENCODER_NOT_FOUND));
    return encoder;
}

} // namespace

struct VideoEncoder::Private
{
    CodecContext codecContext;
    OutputContext output;
    AVStream* stream = nullptr;
    Packet packet{checkAllocated(av_packet_alloc())};
    qint64 frameDuration = 1;
    qint64 lastPts = -1;

    void openEncoder(VideoCodec codec, QSize sizePx, int framesPerSecond);
    void openFile(const QString& filePath);
    void writePendingPackets();
};

VideoEncoder::VideoEncoder(const QString& filePath, VideoCodec codec, QSize sizePx,
                           int framesPerSecond)
    : d((silenceFFmpeg(), std::make_unique<Private>()))
{
    d->openEncoder(codec, sizePx, framesPerSecond);
    d->openFile(filePath);
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::Private::openEncoder(VideoCodec codec, QSize sizePx, int framesPerSecond)
{
    // 4:2:0 needs even sizes; libx264 refuses odd ones only with a generic error (and a leak).
    if (sizePx.width() % 2 != 0 || sizePx.height() % 2 != 0)
        throw PlatformError(avErrorText(AVERROR(EINVAL)));
    const AVCodec* encoder = findEncoder(codec);
    codecContext.reset(checkAllocated(avcodec_alloc_context3(encoder)));
    AVCodecContext& context = *codecContext;
    context.width = sizePx.width();
    context.height = sizePx.height();
    context.pix_fmt = AV_PIX_FMT_YUV420P;
    context.time_base = codecTimeBase;
    context.framerate = AVRational{framesPerSecond, 1};
    context.gop_size = framesPerSecond; // a keyframe, and so a fragment, every second
    context.max_b_frames = 0;
    // x264 would take one and a half threads a core, each with frames of its own: hundreds of
    // megabytes on a large machine for a stream that one core encodes.
    context.thread_count = std::min(av_cpu_count(), largestEncoderThreadCount);
    // MP4 keeps the parameter sets in its header.
    context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Screens are sRGB, whose primaries are BT.709's. The conversion (libyuv, ten times
    // swscale's speed) uses BT.601's matrix, so the stream says so; players honour the tag.
    context.color_primaries = AVCOL_PRI_BT709;
    context.color_trc = AVCOL_TRC_BT709;
    context.colorspace = AVCOL_SPC_SMPTE170M;
    context.color_range = AVCOL_RANGE_MPEG;
    frameDuration = av_rescale_q(1, AVRational{1, framesPerSecond}, codecTimeBase);

    Options options;
    if (codec == VideoCodec::h264) {
        options.set("preset", h264Preset);
        options.set("crf", h264Crf);
        options.set("profile", "high");
    } else {
        // MPEG-4 Part 2's default bit rate is far too low for screen text.
        context.flags |= AV_CODEC_FLAG_QSCALE;
        context.global_quality = FF_QP2LAMBDA * 3;
    }
    check(avcodec_open2(&context, encoder, options.get()));
}

void VideoEncoder::Private::openFile(const QString& filePath)
{
    AVFormatContext* context = nullptr;
    check(avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr));
    output.reset(context);
    stream = checkAllocated(avformat_new_stream(context, nullptr));
    check(avcodec_parameters_from_context(stream->codecpar, codecContext.get()));
    stream->time_base = codecContext->time_base;

    // The file is opened here once, never through a link at its name, and FFmpeg writes into that
    // very file through its descriptor, whatever becomes of the name in the folder meanwhile.
    UniqueFd fd(::open(QFile::encodeName(filePath).constData(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        throw PlatformError(avErrorText(AVERROR(errno)));
    const QByteArray url = QByteArrayLiteral("file:/proc/self/fd/") + QByteArray::number(fd.get());
    const int opened = avio_open(&context->pb, url.constData(), AVIO_FLAG_WRITE);
    // FFmpeg opened the file again through the link; ours is no longer needed.
    fd.reset();
    check(opened);

    // A fragment at every keyframe, each flushed at once, keeps a killed recording playable.
    Options options;
    options.set("movflags", "frag_keyframe+empty_moov+default_base_moof");
    options.set("flush_packets", "1");
    check(avformat_write_header(context, options.get()));
    avio_flush(context->pb);
    check(context->pb->error);
}

AvFramePtr VideoEncoder::makePicture(QSize sizePx)
{
    Frame picture{checkAllocated(av_frame_alloc())};
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = sizePx.width();
    picture->height = sizePx.height();
    check(av_frame_get_buffer(picture.get(), 0));
    return picture;
}

void VideoEncoder::convert(const QImage& frame, AVFrame& picture)
{
    if (frame.format() != QImage::Format_RGB32 || frame.width() != picture.width ||
        frame.height() != picture.height)
        throw PlatformError(avErrorText(AVERROR(EINVAL)));
    // Should the encoder still hold the picture, this gives it a buffer of its own.
    check(av_frame_make_writable(&picture));
    // Format_RGB32 is B, G, R, X in memory on little-endian machines: libyuv's "ARGB".
    if (libyuv::ARGBToI420(frame.constBits(), int(frame.bytesPerLine()), picture.data[0],
                           picture.linesize[0], picture.data[1], picture.linesize[1],
                           picture.data[2], picture.linesize[2], frame.width(),
                           frame.height()) != 0)
        throw PlatformError(avErrorText(AVERROR(EINVAL)));
}

void VideoEncoder::encode(AVFrame& picture, std::chrono::microseconds timestamp)
{
    AVCodecContext& codec = *d->codecContext;
    if (picture.format != codec.pix_fmt || picture.width != codec.width ||
        picture.height != codec.height)
        throw PlatformError(avErrorText(AVERROR(EINVAL)));
    const qint64 pts = av_rescale_q(timestamp.count(), AVRational{1, 1000000}, codecTimeBase);
    picture.pts = std::max(pts, d->lastPts + 1);
    d->lastPts = picture.pts;
    check(avcodec_send_frame(&codec, &picture));
    d->writePendingPackets();
}

void VideoEncoder::Private::writePendingPackets()
{
    for (;;) {
        const int received = avcodec_receive_packet(codecContext.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        check(received);
        if (packet->duration <= 0)
            packet->duration = frameDuration;
        av_packet_rescale_ts(packet.get(), codecContext->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes the packet's data, leaving the packet blank for the next one.
        check(av_interleaved_write_frame(output.get(), packet.get()));
    }
}

void VideoEncoder::finish()
{
    check(avcodec_send_frame(d->codecContext.get(), nullptr));
    d->writePendingPackets();
    check(av_write_trailer(d->output.get()));
    check(avio_closep(&d->output->pb));
}

} // namespace Korvel
