// Cost of one audio sample-buffer callback of the capture engine, with a trivial writer and, when
// the build has it, with Korvel's own Linux media writer. Run by hand: bench_sample_buffer [count]
#include "CaptureEngine.h"
#include "ScriptedPlatform.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#if defined(KORVEL_BENCH_REAL_WRITER)
#include "LinuxPlatform.h"
#endif

using namespace Korvel;

namespace {

// Nanoseconds per callback: the median of five runs of `count` buffers of `frames` frames.
double measure(std::shared_ptr<MediaWriterService> writers, AudioExportFormat format,
               const QString& file, int count, int frames, bool valid)
{
    // Each run has its own service and engine, so no recording state carries over from one to the
    // next; only the writer service is shared.
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        auto service = std::make_shared<ScriptedCaptureService>();
        CaptureEngine engine(service, writers, QString());
        // Clears away the previous run's file, so each run starts with nothing at the destination.
        QFile::remove(file);
        // Waits for the start to complete before the stream is fetched from the service and
        // buffers are delivered.
        engine.startAudio(QUrl::fromLocalFile(file), format).waitForFinished();
        const auto stream = service->lastStream();
        // A tone, as encoders see real sound; a constant level is far slower to encode as AAC.
        auto samples = std::make_shared<std::vector<float>>(size_t(frames) * 2);
        // The integer division j / 2 gives both samples of a frame the same time: j = 6 and j = 7
        // both belong to frame 3.
        for (size_t j = 0; j < samples->size(); ++j)
            (*samples)[j] =
                float(0.5 * std::sin(2 * 3.14159265358979 * 440 * double(j / 2) / 48000));
        // Filled before the clock starts, so building the buffers is not part of the result. They
        // are all given the same sample block and differ only in their timestamps.
        std::vector<AudioSampleBuffer> buffers;
        buffers.reserve(size_t(count));
        // A null sample pointer is what makes a buffer invalid here. Timestamps advance by whole
        // buffers: with 480 frames, buffer 3 starts at 1440 / 48000 = 0.03 s.
        for (int i = 0; i < count; ++i)
            buffers.emplace_back(valid ? samples : nullptr, 2, 48000,
                                 MediaTime{qint64(i) * frames, 48000});
        // Only the callbacks lie between the two clock readings; starting and stopping the engine
        // stay outside.
        const auto start = std::chrono::steady_clock::now();
        for (const auto& buffer : buffers)
            engine.streamDidOutputSampleBuffer(*stream, buffer, StreamOutputType::audio);
        const auto end = std::chrono::steady_clock::now();
        // An average within the run: 5 ms for 100000 buffers is 50 ns each. The median is then
        // taken over these averages.
        runs.push_back(std::chrono::duration<double, std::nano>(end - start).count() / count);
        engine.stop().waitForFinished();
    }
    std::sort(runs.begin(), runs.end());
    // The middle of five sorted runs, which one unusually slow or fast run cannot shift far.
    return runs[2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max turns that into 1, so measure() never
    // divides by zero.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.wav"));
    const auto trivial = std::make_shared<ScriptedMediaWriterService>();
    trivial->script.with([](WriterScript& s) { s.keepsAudio = false; });

    std::printf("sample-buffer callback, median of 5 runs of %d buffers\n", count);
    std::printf("  invalid buffer (dropped before the lock): %8.1f ns\n",
                measure(trivial, AudioExportFormat::wav, file, count, 480, false));
    // At 48 kHz these are 10 ms, about 21 ms and 100 ms of sound, which shows whether the cost of
    // a callback grows with the buffer's length.
    for (int frames : {480, 1024, 4800})
        std::printf("  trivial writer, %4d frames:              %8.1f ns\n", frames,
                    measure(trivial, AudioExportFormat::wav, file, count, frames, true));
#if defined(KORVEL_BENCH_REAL_WRITER)
    const auto real = makeLinuxMediaWriterService();
    // Real encoding is much more work per buffer, so the count is capped: 20000 buffers of 480
    // frames are already 200 s of audio in each of the five runs.
    const int realCount = std::min(count, 20000);
    for (auto [format, name, ext] : {std::tuple{AudioExportFormat::wav, "WAV", "wav"},
                                     std::tuple{AudioExportFormat::m4a, "M4A", "m4a"}}) {
        const QString realFile = dir.filePath(QStringLiteral("bench.") + QLatin1String(ext));
        std::printf("  Linux writer %s, 480 frames (%d buffers): %8.1f ns\n", name, realCount,
                    measure(real, format, realFile, realCount, 480, true));
    }
#else
    std::printf("  Linux writer: not in this build\n");
#endif
    return 0;
}
