// Cost of the media writer on the capture path: one append per 10 ms buffer, and finishing a
// 60-second recording, for M4A and WAV; beside it, ffmpeg's command line encoding the same audio.
#include "LinuxPlatform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace Korvel;

namespace {

// At 48000 frames a second, bufferFrames is 480, which is 10 ms, so the minute takes seconds * 100
// = 6000 buffers. benchFfmpeg spells out the rate and the channel count again as text, so a change
// here must be made there too.
constexpr int sampleRate = 48000;
constexpr int channels = 2;
constexpr int bufferFrames = sampleRate / 100;
constexpr int seconds = 60;

// Fills raw with the very samples that go into the returned buffers, interleaved and in order, so
// that ffmpeg, which reads raw from a file, encodes the same audio as the writer. All of it is
// made before any timing starts.
std::vector<AudioSampleBuffer> makeBuffers(std::vector<float>& raw)
{
    std::vector<AudioSampleBuffer> buffers;
    for (int b = 0; b < seconds * 100; ++b) {
        auto samples = std::make_shared<std::vector<float>>(size_t(bufferFrames) * channels);
        for (int i = 0; i < bufferFrames; ++i) {
            // The time runs on across buffers, so the sines do not jump at a buffer's edge: buffer
            // 1 begins at frame 480, t = 0.01 s.
            const double t = double(b * bufferFrames + i) / sampleRate;
            // A chord with some noise: closer to music than a pure tone for the encoder.
            const double v = 0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                             0.2 * std::sin(2 * std::numbers::pi * 659.3 * t) +
                             0.05 * (std::rand() / double(RAND_MAX) - 0.5);
            for (int c = 0; c < channels; ++c)
                (*samples)[size_t(i) * channels + c] = float(v);
        }
        // Copied before the next statement, which gives the samples' pointer away.
        raw.insert(raw.end(), samples->begin(), samples->end());
        // The time is kept as whole frames over the sample rate, so no rounding builds up: buffer
        // 1 is stamped 480/48000 and the last one 2879520/48000.
        buffers.emplace_back(std::move(samples), channels, sampleRate,
                             MediaTime{qint64(b) * bufferFrames, sampleRate});
    }
    return buffers;
}

// Takes the values by copy, so the caller's order survives the sort; benchWriter still needs the
// first append at the front. For 6000 values, p = 0.5 picks index 3000 and p = 0.99 index 5940.
// The min keeps p = 1 inside the array, and values must not be empty.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void benchWriter(const QString& name, FileType type, const AudioOutputSettings& settings,
                 const std::vector<AudioSampleBuffer>& buffers, const QString& path)
{
    auto recorders = makeLinuxRecorders();
    auto writer = recorders->makeAssetWriter(path, type, FileAccess::usual);
    auto input = recorders->makeAudioInput(settings);
    writer->addInput(input);
    std::vector<double> appendUs;
    appendUs.reserve(buffers.size());
    for (const AudioSampleBuffer& buffer : buffers) {
        const auto begin = std::chrono::steady_clock::now();
        // Starting the writer is timed as part of the first append, and the report shows that
        // append by itself. The session begins at the first buffer's own time. Later rounds skip
        // this, as appendUs is no longer empty.
        if (appendUs.empty() && writer->status() == AssetWriter::Status::unknown) {
            writer->startWriting();
            writer->startSession(buffer.presentationTimeStamp());
        }
        // Nothing waits for an input that is not ready: the buffer is passed over, and the round
        // still counts in the figures.
        if (input->isReadyForMoreMediaData())
            input->append(buffer);
        appendUs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
                .count());
    }
    double total = 0;
    for (const double us : appendUs)
        total += us;
    // The input's end is declared before the clock starts, so finishMs covers finishWriting and
    // the wait for its future, and no append may follow.
    input->markAsFinished();
    QElapsedTimer finish;
    finish.start();
    writer->finishWriting().waitForFinished();
    const double finishMs = double(finish.nsecsElapsed()) / 1e6;
    std::printf("%-4s append per 10 ms buffer: mean %.1f us, median %.1f us, p99 %.1f us, max %.1f "
                "us (first, opening the file: %.1f us); %d s encoded in %.1f ms of appends\n",
                qPrintable(name), total / double(appendUs.size()), percentile(appendUs, 0.5),
                percentile(appendUs, 0.99), *std::max_element(appendUs.begin(), appendUs.end()),
                appendUs.front(), seconds, total / 1000);
    std::printf("%-4s finishWriting after %d s: %.2f ms; status %s; file %lld bytes\n",
                qPrintable(name), seconds, finishMs,
                writer->status() == AssetWriter::Status::completed ? "completed" : "FAILED",
                QFileInfo(path).size());
}

void benchFfmpeg(const QString& name, const QString& raw, const QStringList& codec,
                 const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    // A raw file has no header, so its sample format, rate and channels must stand before -i. The
    // codec options come after it and so apply to the output. Without -y, ffmpeg would ask before
    // replacing an existing file. The call blocks until the process ends.
    QProcess::execute("ffmpeg", QStringList{"-v", "error", "-y", "-f", "f32le", "-ar", "48000",
                                            "-ac", "2", "-i", raw} +
                                    codec + QStringList{path});
    std::printf("%-4s ffmpeg command line, same %d s from a raw file: %lld ms wall (process "
                "start included)\n",
                qPrintable(name), seconds, timer.elapsed());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<float> raw;
    const std::vector<AudioSampleBuffer> buffers = makeBuffers(raw);
    const QString rawPath = dir.filePath("audio.f32");
    QFile rawFile(rawPath);
    if (!rawFile.open(QIODevice::WriteOnly))
        return 1;
    rawFile.write(reinterpret_cast<const char*>(raw.data()), qint64(raw.size() * sizeof(float)));
    // Closing flushes what QFile still buffers; ffmpeg opens the file by its path and must find
    // all of it there.
    rawFile.close();

    // These settings mirror the ffmpeg options below: 192000 is its 192k, and 16-bit integer
    // samples are its pcm_s16le. Change both sides together, or the figures no longer compare.
    AudioOutputSettings aac;
    aac.encoding = AudioEncoding::aac;
    aac.encoderBitRate = 192000;
    AudioOutputSettings pcm;
    pcm.linearPCMBitDepth = 16;
    pcm.linearPCMIsFloat = false;
    benchWriter("M4A", FileType::m4a, aac, buffers, dir.filePath("bench.m4a"));
    benchWriter("WAV", FileType::wave, pcm, buffers, dir.filePath("bench.wav"));
    benchFfmpeg("M4A", rawPath, {"-c:a", "aac", "-b:a", "192k", "-f", "ipod"},
                dir.filePath("ffmpeg.m4a"));
    benchFfmpeg("WAV", rawPath, {"-c:a", "pcm_s16le"}, dir.filePath("ffmpeg.wav"));
    return 0;
}
