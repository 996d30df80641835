// Owning handles for FFmpeg's C objects, FFmpeg's own text for its error codes, and its log
// kept quiet.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include "PlatformError.h"

#include <QString>
#include <memory>
#include <mutex>

namespace Korvel {

struct AvCodecContextDeleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvFrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwrContextDeleter
{
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct AvAudioFifoDeleter
{
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
// An output format context together with the file it writes, closed (not finished) on release.
struct AvOutputContextDeleter
{
    void operator()(AVFormatContext* context) const
    {
        if (!(context->oformat->flags & AVFMT_NOFILE) && !(context->flags & AVFMT_FLAG_CUSTOM_IO))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

struct AvIoDeleter
{
    void operator()(AVIOContext* file) const { avio_closep(&file); }
};

// Writing through a file descriptor the caller keeps open (see AvFileOutput.h).
struct AvFileOutputDeleter
{
    void operator()(AVIOContext* file) const
    {
        avio_flush(file);
        av_freep(&file->buffer);
        avio_context_free(&file);
    }
};

using AvIoPtr = std::unique_ptr<AVIOContext, AvIoDeleter>;
using AvFileOutputPtr = std::unique_ptr<AVIOContext, AvFileOutputDeleter>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AvAudioFifoPtr = std::unique_ptr<AVAudioFifo, AvAudioFifoDeleter>;
using AvOutputContextPtr = std::unique_ptr<AVFormatContext, AvOutputContextDeleter>;

inline QString avErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

// Throws FFmpeg's own text for a negative result.
inline void check(int result)
{
    if (result < 0)
        throw PlatformError(avErrorText(result));
}

// Korvel logs nothing; FFmpeg's own messages would go to stderr. Any thread, any number of times.
inline void silenceFFmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

template <typename T> T* checkAllocated(T* object)
{
    if (!object)
        throw PlatformError(avErrorText(AVERROR(ENOMEM)));
    return object;
}

} // namespace Korvel
