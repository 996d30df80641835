/*
 * Encodes float audio buffers into a WAV or fragmented MPEG-4 file on a given descriptor. append()
 * lines a buffer up with its presentation time, and the samples then pass through the resampler
 * into m_fifo, from which encodeFifo() cuts frames for the encoder and sendFrame() writes the
 * packets. m_queuedSamples counts what entered the FIFO and m_encodedSamples what left it, both
 * per channel at the output rate. MPEG-4 goes through FFmpeg's muxer, while WAV bytes are written
 * directly. finish() must be the last call, and nothing here locks, so calls must not overlap.
 */
#include "AudioFileEncoder.h"

#include "PlatformError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace Korvel {

namespace {

// A gap in the presentation times shorter than this is jitter, not lost audio.
constexpr int gapToleranceDivisor = 20; // 1/20 s
// The longest silence a single gap is filled with, so a wild time stamp cannot fill the disk.
constexpr int longestGapSeconds = 10;
// How often a WAV file's sizes are brought up to date, so a killed recording stays readable.
constexpr int waveSizeUpdatesPerSecond = 4;
// An M4A's fragments: what an abrupt end can cost at most.
constexpr int64_t fragmentDurationMicroseconds = 1000000;
// Frame length for encoders that take any length (PCM).
constexpr int variableFrameDivisor = 10; // 1/10 s

// Test codec and not muxer: when FFmpeg lacks an encoder, the muxer is named but the codec is
// null.
struct EncoderChoice
{
    const char* muxer = nullptr;
    const AVCodec* codec = nullptr;
};

// Without settings this is 16-bit integer. Combinations outside the branches give null: float with
// no depth counts as 16-bit float, which matches none of them.
const AVCodec* pcmEncoder(const AudioOutputSettings& settings)
{
    const int depth = settings.linearPCMBitDepth.value_or(16);
    const bool isFloat = settings.linearPCMIsFloat.value_or(false);
    AVCodecID id = AV_CODEC_ID_NONE;
    if (!isFloat && depth == 16)
        id = AV_CODEC_ID_PCM_S16LE;
    else if (!isFloat && depth == 24)
        id = AV_CODEC_ID_PCM_S24LE;
    else if (!isFloat && depth == 32)
        id = AV_CODEC_ID_PCM_S32LE;
    else if (isFloat && depth == 32)
        id = AV_CODEC_ID_PCM_F32LE;
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

// Container and encoding have to agree, so AAC in a WAV file gives an empty choice.
EncoderChoice chooseEncoder(FileType fileType, const AudioOutputSettings& settings)
{
    switch (fileType) {
    case FileType::m4a:
    case FileType::mpeg4:
        if (settings.encoding != AudioEncoding::aac)
            return {};
        return {fileType == FileType::m4a ? "ipod" : "mp4", avcodec_find_encoder_by_name("aac")};
    case FileType::wave:
        if (settings.encoding != AudioEncoding::linearPCM)
            return {};
        return {"wav", pcmEncoder(settings)};
    }
    return {};
}

bool supportsSampleRate(const AVCodec* codec, int sampleRate)
{
    // A codec without a list sets no limit of its own; a list ends with a zero.
    if (!codec->supported_samplerates)
        return true;
    for (const int* rate = codec->supported_samplerates; *rate; ++rate) {
        if (*rate == sampleRate)
            return true;
    }
    return false;
}

// Frames of inputRate from origin to time; times on the same timescale are exact.
qint64 framesBetween(MediaTime origin, MediaTime time, int inputRate)
{
    // Multiplying first keeps the fraction: 1 tick of 1/1000 s at 48000 Hz is 1 * 48000 / 1000 =
    // 48 frames, where dividing first would give 0.
    if (origin.timescale == time.timescale)
        return (time.value - origin.value) * inputRate / time.timescale;
    return std::llround((time.seconds() - origin.seconds()) * inputRate);
}

// The array type admits just four characters and their terminator, which is not written.
void writeTag(AVIOContext* file, const char (&tag)[5])
{
    avio_write(file, reinterpret_cast<const unsigned char*>(tag), 4);
}

} // namespace

bool AudioFileEncoder::canEncode(FileType fileType, const AudioOutputSettings& settings)
{
    const EncoderChoice choice = chooseEncoder(fileType, settings);
    // An absent bit rate counts as 1 and passes; an explicit zero or negative one is refused.
    if (!choice.codec || settings.numberOfChannels < 1 || settings.numberOfChannels > 8 ||
        settings.sampleRate <= 0 || settings.encoderBitRate.value_or(1) <= 0)
        return false;
    const AVOutputFormat* format = av_guess_format(choice.muxer, nullptr, nullptr);
    // FFmpeg answers 1 for yes, 0 for no and a negative number when it cannot tell; the last two
    // both count as no.
    return format && avformat_query_codec(format, choice.codec->id, FF_COMPLIANCE_NORMAL) == 1 &&
           supportsSampleRate(choice.codec, settings.sampleRate);
}

AudioFileEncoder::AudioFileEncoder(int fd, FileType fileType, const AudioOutputSettings& settings)
{
    silenceFFmpeg();
    const EncoderChoice choice = chooseEncoder(fileType, settings);
    if (!choice.codec)
        throw PlatformError(avErrorText(AVERROR_ENCODER_NOT_FOUND));
    m_isWave = fileType == FileType::wave;
    if (!m_isWave) {
        AVFormatContext* output = nullptr;
        check(avformat_alloc_output_context2(&output, nullptr, choice.muxer, nullptr));
        m_output.reset(output);
    }
    // Needs m_output first, since the container's flags decide how the encoder is set up. It runs
    // before the descriptor is wrapped, so settings the encoder rejects fail with nothing written.
    openEncoder(fileType, settings);
    m_file = makeFileOutput(fd);
    if (m_isWave)
        openWaveFile();
    else
        openMpeg4File();
}

AudioFileEncoder::~AudioFileEncoder()
{
    // Without finish(), a WAV file still gets sizes that match the data written so far. What waits
    // in the FIFO is not encoded. Write errors stay in the file's error field here, so they do not
    // throw from the destructor.
    if (!m_finished && m_waveFile)
        updateWaveSizes();
}

void AudioFileEncoder::openEncoder(FileType fileType, const AudioOutputSettings& settings)
{
    const AVCodec* codec = chooseEncoder(fileType, settings).codec;
    m_codec.reset(checkAllocated(avcodec_alloc_context3(codec)));
    // The resampler, the FIFO and both frames use this same format, so samples need no further
    // conversion before encoding.
    m_codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    m_codec->sample_rate = settings.sampleRate;
    av_channel_layout_default(&m_codec->ch_layout, settings.numberOfChannels);
    // One tick per sample, which lets encodeFifo() use its sample count as the time stamp.
    m_codec->time_base = AVRational{1, settings.sampleRate};
    if (settings.encoding == AudioEncoding::aac) {
        m_codec->bit_rate = settings.encoderBitRate.value_or(128000);
        m_codec->profile = FF_PROFILE_AAC_LOW;
    }
    // Such containers keep the codec's setup data in the file header and not in the packets. The
    // flag takes effect only if set before the encoder is opened.
    if (m_output && (m_output->oformat->flags & AVFMT_GLOBALHEADER))
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(m_codec.get(), codec, nullptr));

    const bool anyLength =
        (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || m_codec->frame_size <= 0;
    // The encoder's frame size is known only once it is open. AAC-LC takes 1024 samples; PCM at
    // 48000 Hz gets 48000 / 10 = 4800.
    m_frameSamples = anyLength ? settings.sampleRate / variableFrameDivisor : m_codec->frame_size;
    m_fifo.reset(checkAllocated(
        av_audio_fifo_alloc(m_codec->sample_fmt, m_codec->ch_layout.nb_channels, m_frameSamples)));
    m_frame.reset(checkAllocated(av_frame_alloc()));
    m_frame->format = m_codec->sample_fmt;
    m_frame->sample_rate = m_codec->sample_rate;
    // The buffer allocated below has room for this many samples, the most that encodeFifo() and
    // fillGap() put into the frame at once.
    m_frame->nb_samples = m_frameSamples;
    check(av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout));
    check(av_frame_get_buffer(m_frame.get(), 0));
    m_converted.reset(checkAllocated(av_frame_alloc()));
    m_packet.reset(checkAllocated(av_packet_alloc()));
}

void AudioFileEncoder::openMpeg4File()
{
    m_stream = checkAllocated(avformat_new_stream(m_output.get(), nullptr));
    check(avcodec_parameters_from_context(m_stream->codecpar, m_codec.get()));
    // Only a proposal: writing the header may change it, so sendFrame() rescales the packets'
    // times.
    m_stream->time_base = m_codec->time_base;
    m_output->pb = m_file.get();
    // Tells FFmpeg that the I/O context belongs to the caller, so it does not close it.
    m_output->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // The header goes out first and describes no samples; the fragments then describe their own,
    // with offsets counted from their own start. The file can therefore be read up to its last
    // complete fragment.
    av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
    av_dict_set_int(&options, "frag_duration", fragmentDurationMicroseconds, 0);
    // The result is kept until the options are freed, as check() may throw.
    const int written = avformat_write_header(m_output.get(), &options);
    av_dict_free(&options);
    check(written);
    // Writes are buffered, so an error may show in the error field only after a flush.
    avio_flush(m_file.get());
    check(m_file->error);
}

// FFmpeg's WAV muxer gives stereo 16-bit audio no channel mask, so the header is written here,
// as WAVE_FORMAT_EXTENSIBLE with the layout's mask.
void AudioFileEncoder::openWaveFile()
{
    AVIOContext* file = m_file.get();
    m_waveFile = file;
    const int channels = m_codec->ch_layout.nb_channels;
    const int bits = av_get_bits_per_sample(m_codec->codec_id);
    // Bytes for one sample of all channels: 24-bit stereo gives 2 * 24 / 8 = 6, and so 288000
    // bytes per second at 48000 Hz.
    const int blockAlign = channels * bits / 8;
    const bool isFloat = m_codec->codec_id == AV_CODEC_ID_PCM_F32LE;
    writeTag(file, "RIFF");
    // A placeholder, like the data size further down; updateWaveSizes() fills in both.
    avio_wl32(file, 0);
    writeTag(file, "WAVE");
    writeTag(file, "fmt ");
    // The chunk's length: 16 basic bytes, 2 for the extension's size and 22 of extension.
    avio_wl32(file, 40);
    avio_wl16(file, 0xFFFE); // WAVE_FORMAT_EXTENSIBLE
    avio_wl16(file, channels);
    avio_wl32(file, m_codec->sample_rate);
    avio_wl32(file, m_codec->sample_rate * blockAlign);
    avio_wl16(file, blockAlign);
    avio_wl16(file, bits);
    avio_wl16(file, 22);
    avio_wl16(file, bits);
    // A layout outside FFmpeg's native order has no mask, and 0 assigns no speakers.
    avio_wl32(file, quint32(m_codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                                ? m_codec->ch_layout.u.mask
                                : 0));
    // The sub-format GUID: PCM (1) or IEEE float (3) on the common base.
    static const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    avio_wl16(file, isFloat ? 3 : 1);
    avio_write(file, guidTail, sizeof guidTail);
    writeTag(file, "data");
    avio_wl32(file, 0);
    // 68 with this header: 12 bytes of RIFF, 8 + 40 of format and 8 of data chunk header.
    m_waveDataStart = avio_tell(file);
    updateWaveSizes();
    check(file->error);
}

void AudioFileEncoder::prepareResampler(int sampleRate, int channelCount)
{
    if (m_resampler && sampleRate == m_resamplerRate && channelCount == m_resamplerChannels)
        return;
    AVChannelLayout inputLayout;
    av_channel_layout_default(&inputLayout, channelCount);
    SwrContext* resampler = nullptr;
    check(swr_alloc_set_opts2(&resampler, &m_codec->ch_layout, m_codec->sample_fmt,
                              m_codec->sample_rate, &inputLayout, AV_SAMPLE_FMT_FLT, sampleRate, 0,
                              nullptr));
    // Owned before it is initialised, so a failure frees it and leaves the previous resampler and
    // its recorded format in place.
    SwrContextPtr owned(resampler);
    check(swr_init(owned.get()));
    m_resampler = std::move(owned);
    m_resamplerRate = sampleRate;
    m_resamplerChannels = channelCount;
}

void AudioFileEncoder::append(const AudioSampleBuffer& buffer)
{
    if (!buffer.dataIsReady())
        return;
    const MediaTime time = buffer.presentationTimeStamp();
    // Unless an origin is already set, the first ready buffer marks time zero of the file.
    if (!m_origin)
        m_origin = time;
    prepareResampler(buffer.sampleRate(), buffer.channelCount());
    const float* samples = buffer.data();
    int frameCount = buffer.frameCount();
    // Without two valid times the buffer simply follows the audio before it, with no trimming or
    // silence.
    if (m_origin->isValid() && time.isValid()) {
        qint64 start = framesBetween(*m_origin, time, buffer.sampleRate());
        // Audio from before the session's start is not part of the file.
        if (start < 0) {
            // A start of -100 with 480 frames skips 100 frames, 200 floats in stereo, and keeps
            // 380 from time zero. At -480 or earlier nothing is left.
            if (-start >= frameCount)
                return;
            samples += -start * buffer.channelCount();
            frameCount -= int(-start);
            start = 0;
        }
        // Silence has to enter the FIFO before the buffer's own samples. The resampler must exist
        // by now, as its delay is part of the sum.
        fillGap(start, buffer.sampleRate());
    }
    convertIntoFifo(samples, frameCount);
    encodeFifo(false);
    // At 48000 Hz this asks for 12000 newly encoded samples. With frames of 4800 it is first met
    // at 14400.
    if (m_waveFile && m_encodedSamples - m_samplesAtLastSizeUpdate >=
                          m_codec->sample_rate / waveSizeUpdatesPerSecond) {
        updateWaveSizes();
        check(m_waveFile->error);
    }
}

void AudioFileEncoder::fillGap(qint64 inputStartFrame, int inputRate)
{
    const int rate = m_codec->sample_rate;
    const qint64 target = inputStartFrame * rate / inputRate;
    // Samples still inside the resampler are not lost, so they count as present. At 48000 Hz, a
    // target of 48000 with 45000 queued and no delay leaves a gap of 3000, above the tolerance of
    // 2400, and is filled. A negative gap, from overlapping times, also returns below.
    const qint64 gap = target - m_queuedSamples - swr_get_delay(m_resampler.get(), rate);
    if (gap <= rate / gapToleranceDivisor)
        return;
    // Lost audio becomes silence, so the file keeps the recording's real duration.
    qint64 remaining = std::min<qint64>(gap, qint64(rate) * longestGapSeconds);
    while (remaining > 0) {
        const int count = int(std::min<qint64>(remaining, m_frameSamples));
        // The encoder may still hold a reference to this frame's data. The silence is set anew in
        // each round because encodeFifo() reads FIFO samples into the same frame.
        check(av_frame_make_writable(m_frame.get()));
        av_samples_set_silence(m_frame->extended_data, 0, count, m_codec->ch_layout.nb_channels,
                               m_codec->sample_fmt);
        check(av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_frame->extended_data),
                                  count));
        m_queuedSamples += count;
        remaining -= count;
        // Encoding as it goes keeps a long silence from piling up in the FIFO.
        encodeFifo(false);
    }
}

// Null samples with a count of 0 make the resampler give up what it holds, which finish() uses.
void AudioFileEncoder::convertIntoFifo(const float* samples, int frameCount)
{
    // An upper bound, which includes samples held from earlier calls; a negative value is an
    // FFmpeg error.
    const int capacity = swr_get_out_samples(m_resampler.get(), frameCount);
    check(capacity);
    if (capacity == 0)
        return;
    // The frame is kept between calls and replaced only by a larger one. Its nb_samples is the
    // room it has, not the number of samples last converted.
    if (m_converted->nb_samples < capacity) {
        av_frame_unref(m_converted.get());
        m_converted->format = m_codec->sample_fmt;
        m_converted->nb_samples = capacity;
        check(av_channel_layout_copy(&m_converted->ch_layout, &m_codec->ch_layout));
        check(av_frame_get_buffer(m_converted.get(), 0));
    }
    const auto* input = reinterpret_cast<const uint8_t*>(samples);
    const int converted =
        swr_convert(m_resampler.get(), m_converted->extended_data, m_converted->nb_samples,
                    samples ? &input : nullptr, frameCount);
    check(converted);
    check(av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_converted->extended_data),
                              converted));
    m_queuedSamples += converted;
}

void AudioFileEncoder::encodeFifo(bool flushing)
{
    for (;;) {
        const int available = av_audio_fifo_size(m_fifo.get());
        // With frames of 1024, 2500 waiting samples make two frames and leave 452 for the next
        // call. Flushing sends those 452 as a short last frame.
        if (available == 0 || (available < m_frameSamples && !flushing))
            return;
        const int count = std::min(available, m_frameSamples);
        check(av_frame_make_writable(m_frame.get()));
        m_frame->nb_samples = count;
        check(av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->extended_data),
                                 count));
        m_frame->pts = m_encodedSamples;
        m_encodedSamples += count;
        sendFrame(m_frame.get());
    }
}

// A null frame tells the encoder that no more input comes, so it releases the packets it holds
// back.
void AudioFileEncoder::sendFrame(const AVFrame* frame)
{
    check(avcodec_send_frame(m_codec.get(), frame));
    for (;;) {
        const int received = avcodec_receive_packet(m_codec.get(), m_packet.get());
        // One frame may yield no packet or several. EAGAIN means the encoder wants more input; EOF
        // means it is fully drained.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        check(received);
        if (m_waveFile) {
            // PCM packets already have the byte layout of WAV data and need no muxer.
            avio_write(m_waveFile, m_packet->data, m_packet->size);
            av_packet_unref(m_packet.get());
            check(m_waveFile->error);
        } else {
            av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            // This call takes over the packet's data, so unlike the WAV branch there is nothing to
            // release.
            check(av_interleaved_write_frame(m_output.get(), m_packet.get()));
            // A finished fragment reaches the file at once, not when the buffer fills.
            avio_flush(m_file.get());
            check(m_file->error);
        }
    }
}

void AudioFileEncoder::updateWaveSizes()
{
    AVIOContext* file = m_waveFile;
    // Writing must go on from here, so the position is restored after both sizes are patched.
    const qint64 end = avio_tell(file);
    avio_seek(file, 4, SEEK_SET);
    // Past 4 GiB the sizes stop growing; readers then take the data to the end of the file.
    avio_wl32(file, quint32(std::min<qint64>(end - 8, UINT32_MAX)));
    avio_seek(file, m_waveDataStart - 4, SEEK_SET);
    // With data from 68 to 96068 the RIFF size becomes 96060, which leaves out its own first 8
    // bytes, and the data size 96000.
    avio_wl32(file, quint32(std::min<qint64>(end - m_waveDataStart - m_wavePadBytes, UINT32_MAX)));
    avio_seek(file, end, SEEK_SET);
    avio_flush(file);
    m_samplesAtLastSizeUpdate = m_encodedSamples;
}

void AudioFileEncoder::finish()
{
    // The stages are emptied in the order samples pass through them: resampler, FIFO, encoder,
    // then file. Another order would leave samples behind in a later stage.
    if (m_resampler) {
        // Drain what the resampler still holds back.
        for (;;) {
            const qint64 before = m_queuedSamples;
            convertIntoFifo(nullptr, 0);
            // A round that adds nothing means the resampler is empty.
            if (m_queuedSamples == before)
                break;
        }
    }
    encodeFifo(true);
    sendFrame(nullptr);
    if (m_waveFile) {
        // A chunk of odd size is followed by a pad byte that its size leaves out.
        if ((avio_tell(m_waveFile) - m_waveDataStart) % 2) {
            avio_w8(m_waveFile, 0);
            // Lets the data size leave the byte out while the RIFF size counts it: 1001 mono
            // 24-bit samples are 3003 bytes, followed by one pad byte.
            m_wavePadBytes = 1;
        }
        updateWaveSizes();
    } else {
        // Writes out the fragment still being collected, so it has to come after the encoder's
        // last packets.
        check(av_write_trailer(m_output.get()));
    }
    avio_flush(m_file.get());
    check(m_file->error);
    // Not reached if a step above throws, so the destructor then still brings a WAV file's sizes
    // up to date.
    m_finished = true;
}

} // namespace Korvel
