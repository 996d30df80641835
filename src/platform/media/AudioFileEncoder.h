// Encodes interleaved float audio into one file with FFmpeg: AAC in MPEG-4 or PCM in WAV.
#pragma once

#include "AvFileOutput.h"
#include "Recorders.h"

namespace Korvel {

// Not thread-safe: its owner serialises every call. Errors are PlatformError with FFmpeg's text.
class AudioFileEncoder
{
public:
    // Whether a file of this type can hold audio encoded with these settings on this machine.
    static bool canEncode(FileType fileType, const AudioOutputSettings& settings);

    // Writes the header into the empty file open at fd, which stays the caller's and must
    // outlive the encoder. An M4A is written in fragments of about a second, each playable once
    // written, so a recording that ends abruptly keeps all but its last second.
    AudioFileEncoder(int fd, FileType fileType, const AudioOutputSettings& settings);
    // Leaves the file unfinished; a WAV file keeps the sizes last written.
    ~AudioFileEncoder();
    AudioFileEncoder(const AudioFileEncoder&) = delete;
    AudioFileEncoder& operator=(const AudioFileEncoder&) = delete;

    // The presentation time that becomes the start of the file; without one, the first buffer's.
    void setOrigin(MediaTime origin) { m_origin = origin; }
    void append(const AudioSampleBuffer& buffer);
    // Flushes the encoder and writes the trailer.
    void finish();

private:
    void openEncoder(FileType fileType, const AudioOutputSettings& settings);
    void openMpeg4File();
    void openWaveFile();
    void prepareResampler(int sampleRate, int channelCount);
    void fillGap(qint64 inputStartFrame, int inputRate);
    void convertIntoFifo(const float* samples, int frameCount);
    void encodeFifo(bool flushing);
    void sendFrame(const AVFrame* frame);
    void updateWaveSizes();

    AvFileOutputPtr m_file;
    AvOutputContextPtr m_output;       // MPEG-4 only, writing to m_file
    AVIOContext* m_waveFile = nullptr; // WAV only: m_file
    AvCodecContextPtr m_codec;
    AVStream* m_stream = nullptr;
    SwrContextPtr m_resampler;
    int m_resamplerRate = 0;
    int m_resamplerChannels = 0;
    AvAudioFifoPtr m_fifo;
    AvFramePtr m_frame;
    AvFramePtr m_converted;
    AvPacketPtr m_packet;
    int m_frameSamples = 0;
    std::optional<MediaTime> m_origin;
    qint64 m_queuedSamples = 0;  // output samples handed to the resampler's output so far
    qint64 m_encodedSamples = 0; // output samples sent to the encoder so far
    bool m_isWave = false;
    qint64 m_waveDataStart = 0;
    int m_wavePadBytes = 0;
    qint64 m_samplesAtLastSizeUpdate = 0;
    bool m_finished = false;
};

} // namespace Korvel
