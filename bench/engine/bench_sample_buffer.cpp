// Cost of one audio sample buffer in the capture engine: handing it over on the sound server's
// thread, and writing it on the engine's writing queue, with a trivial writer and, when the build
// has it, with Korvel's own Linux recorders. Run by hand: bench_sample_buffer [count]
#include "CaptureEngine.h"
#include "CaptureEngineTestAccess.h"
#include "ScriptedPlatform.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <vector>

#if defined(KORVEL_BENCH_REAL_WRITER)
#include "LinuxPlatform.h"
#endif

using namespace Korvel;

namespace {

// A writer whose start waits for the bench: the first buffer holds the writing queue there while
// the rest are handed over, so that writing is timed apart from the hand-over.
class GatedWriter : public AssetWriter
{
public:
    GatedWriter(std::shared_ptr<AssetWriter> writer, std::shared_future<void> gate)
        : m_writer(std::move(writer)), m_gate(std::move(gate))
    {}

    bool canAddInput(const AssetWriterInput& input) const override
    {
        return m_writer->canAddInput(input);
    }
    void addInput(std::shared_ptr<AssetWriterInput> input) override
    {
        m_writer->addInput(std::move(input));
    }
    bool startWriting() override
    {
        m_gate.wait();
        return m_writer->startWriting();
    }
    void startSession(MediaTime sourceTime) override { m_writer->startSession(sourceTime); }
    QFuture<void> finishWriting() override { return m_writer->finishWriting(); }
    void cancelWriting() override { m_writer->cancelWriting(); }
    Status status() const override { return m_writer->status(); }
    std::optional<QString> error() const override { return m_writer->error(); }

private:
    const std::shared_ptr<AssetWriter> m_writer;
    const std::shared_future<void> m_gate;
};

// The recorders measured, with their writers' start gated; the inputs are theirs unchanged.
class GatedRecorders : public Recorders
{
public:
    GatedRecorders(std::shared_ptr<Recorders> recorders, std::shared_future<void> gate)
        : m_recorders(std::move(recorders)), m_gate(std::move(gate))
    {}

    std::shared_ptr<AssetWriter> makeAssetWriter(const QString& path, FileType fileType,
                                                 FileAccess access) override
    {
        return std::make_shared<GatedWriter>(m_recorders->makeAssetWriter(path, fileType, access),
                                             m_gate);
    }
    std::shared_ptr<AssetWriterInput>
    makeAudioInput(const AudioOutputSettings& outputSettings) override
    {
        return m_recorders->makeAudioInput(outputSettings);
    }
    std::vector<VideoCodec> availableVideoCodecs() override
    {
        return m_recorders->availableVideoCodecs();
    }
    std::shared_ptr<VideoRecorder> makeVideoRecorder(const VideoRecorderSettings& settings,
                                                     VideoRecorderDelegate* delegate) override
    {
        return m_recorders->makeVideoRecorder(settings, delegate);
    }
    std::shared_ptr<VideoFrameReader> makeVideoFrameReader() override
    {
        return m_recorders->makeVideoFrameReader();
    }

private:
    const std::shared_ptr<Recorders> m_recorders;
    const std::shared_future<void> m_gate;
};

struct Costs
{
    double handOverNs = 0;
    double writingNs = 0;
};

// Nanoseconds per buffer: the medians of five runs of `count` buffers of `frames` frames.
Costs measure(const std::shared_ptr<Recorders>& recorders, AudioExportFormat format,
              const QString& file, int count, int frames, bool valid)
{
    std::vector<double> handOvers;
    std::vector<double> writings;
    for (int run = 0; run < 5; ++run) {
        std::promise<void> gate;
        ScriptedPlatform platform;
        CaptureEngine engine(platform.screens, platform.audio,
                             std::make_shared<GatedRecorders>(recorders, gate.get_future().share()),
                             QString());
        QFile::remove(file);
        engine.startAudio(QUrl::fromLocalFile(file), format).waitForFinished();
        const auto capture = platform.audio->lastCapture();
        // A tone, as encoders see real sound; a constant level is far slower to encode as AAC.
        auto samples = std::make_shared<std::vector<float>>(size_t(frames) * 2);
        for (size_t j = 0; j < samples->size(); ++j)
            (*samples)[j] =
                float(0.5 * std::sin(2 * 3.14159265358979 * 440 * double(j / 2) / 48000));
        std::vector<AudioSampleBuffer> buffers;
        buffers.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            buffers.emplace_back(valid ? samples : nullptr, 2, 48000,
                                 MediaTime{qint64(i + 1) * frames, 48000});
        // A valid first buffer starts the writer, which holds the queue until the gate opens.
        capture->deliver(AudioSampleBuffer(samples, 2, 48000, MediaTime{0, 48000}));
        const auto start = std::chrono::steady_clock::now();
        for (const auto& buffer : buffers)
            capture->deliver(buffer);
        const auto handedOver = std::chrono::steady_clock::now();
        gate.set_value();
        CaptureEngineTestAccess::drainWriting(engine);
        const auto written = std::chrono::steady_clock::now();
        handOvers.push_back(std::chrono::duration<double, std::nano>(handedOver - start).count() /
                            count);
        writings.push_back(std::chrono::duration<double, std::nano>(written - handedOver).count() /
                           count);
        engine.stop().waitForFinished();
    }
    std::sort(handOvers.begin(), handOvers.end());
    std::sort(writings.begin(), writings.end());
    return {handOvers[2], writings[2]};
}

void print(const char* what, Costs costs)
{
    std::printf("  %-40s hand-over %8.1f ns, writing %8.1f ns\n", what, costs.handOverNs,
                costs.writingNs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.wav"));
    const auto trivial = std::make_shared<ScriptedRecorders>();
    trivial->script.with([](WriterScript& s) { s.keepsAudio = false; });

    std::printf("per audio buffer, median of 5 runs of %d buffers\n", count);
    print("invalid buffer (dropped before the lock):",
          measure(trivial, AudioExportFormat::wav, file, count, 480, false));
    for (int frames : {480, 1024, 4800}) {
        const QByteArray what = QByteArray("trivial writer, ") +
                                QByteArray::number(frames).rightJustified(4, ' ') + " frames:";
        print(what.constData(),
              measure(trivial, AudioExportFormat::wav, file, count, frames, true));
    }
#if defined(KORVEL_BENCH_REAL_WRITER)
    const auto real = makeLinuxRecorders();
    const int realCount = std::min(count, 20000);
    for (auto [format, name, ext] : {std::tuple{AudioExportFormat::wav, "WAV", "wav"},
                                     std::tuple{AudioExportFormat::m4a, "M4A", "m4a"}}) {
        const QString realFile = dir.filePath(QStringLiteral("bench.") + QLatin1String(ext));
        const QByteArray what = QByteArray("Linux writer ") + name + ", 480 frames (" +
                                QByteArray::number(realCount) + "):";
        print(what.constData(), measure(real, format, realFile, realCount, 480, true));
    }
#else
    std::printf("  Linux writer: not in this build\n");
#endif
    return 0;
}
