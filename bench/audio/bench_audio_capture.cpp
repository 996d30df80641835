// Cost of recording the sound server's output: CPU time and buffer pacing of PulseAudioCapture
// over ten seconds of a playing tone, beside parec recording the same monitor.
// Run on the headless desktop: scripts/headless-desktop.sh run -- build/bin/bench_audio_capture
#include "pulse/PulseAudioCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace Korvel;

namespace {

// Length in seconds of both recordings, and the divisor for the CPU percentages: 0.05 s of CPU
// over 10 s prints as 50.0 ms and 0.50%.
constexpr int seconds = 10;

// Adds user and system time over all threads of this process, so work done on the capture's own
// threads counts too. RUSAGE_SELF leaves out child processes, which keeps sox and paplay out of
// the figure.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    // execute() blocks until sox exits, so paplay below opens a complete file.
    QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth",
                              QString::number(seconds + 2), "sine", "440", "vol", "0.5"});
    QProcess player;
    player.start("paplay", {tone});
    // start() does not wait for sound, so this pause gives paplay time to get the tone going
    // before the capture begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::mutex lock;
    std::vector<double> arrivalsMs;
    std::vector<int> frames;
    QElapsedTimer clock;
    // The callback holds references to the lock, the vectors and the clock, so they are declared
    // before the capture and destroyed after it.
    PulseAudioCapture capture(
        48000, 2,
        [&](const AudioSampleBuffer& buffer) {
            std::lock_guard guard(lock);
            arrivalsMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            frames.push_back(buffer.frameCount());
        },
        [](std::exception_ptr) {});
    // Read before start() and again after stop(), so setting up and tearing down the capture count
    // as CPU time along with the ten seconds between.
    const double cpuBefore = cpuSeconds();
    clock.start();
    capture.start();
    // The clock started just before start(), so this is how long that call took to return. Arrival
    // times share the same zero.
    const double startMs = double(clock.nsecsElapsed()) / 1e6;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    capture.stop();
    const double cpu = cpuSeconds() - cpuBefore;

    std::vector<double> gaps;
    // Starts at 1 because each gap needs the arrival before it: n buffers give n - 1 gaps.
    for (size_t i = 1; i < arrivalsMs.size(); ++i)
        gaps.push_back(arrivalsMs[i] - arrivalsMs[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    std::sort(frames.begin(), frames.end());
    // Percentiles are plain indexes into the sorted values: with 1000 gaps the median is gaps[500]
    // and p99 is gaps[990], the tenth largest.
    std::printf("PulseAudioCapture: start %.1f ms; %zu buffers in %d s, median %d frames; gap "
                "between buffers median %.1f ms, p99 %.1f ms, max %.1f ms; CPU %.1f ms (%.2f%%)\n",
                startMs, arrivalsMs.size(), seconds, frames[frames.size() / 2],
                gaps[gaps.size() / 2], gaps[gaps.size() * 99 / 100], gaps.back(), cpu * 1000,
                cpu * 100 / seconds);

    // parec with the same format and latency, its CPU time read from /proc when it is stopped.
    QProcess parec;
    // The shell keeps parec's process id from $!, and reads fields 14 and 15 of its stat file,
    // user and system ticks, before the kill, since the entry disappears with the process.
    parec.start("sh", {"-c", QStringLiteral("parec -d @DEFAULT_MONITOR@ --latency-msec=10 "
                                            "--format=float32le --rate=48000 --channels=2 "
                                            ">/dev/null & p=$!; sleep %1; "
                                            "cut -d' ' -f14,15 /proc/$p/stat; kill $p")
                                 .arg(seconds)});
    parec.waitForFinished(-1);
    const QStringList ticks = QString::fromUtf8(parec.readAllStandardOutput()).trimmed().split(' ');
    // Ticks become seconds through the system's tick rate: at 100 per second, "7 3" gives 0.1 s,
    // printed as 100.0 ms and 1.00%. A missing field converts to 0.
    const double parecCpu =
        (ticks.value(0).toDouble() + ticks.value(1).toDouble()) / double(sysconf(_SC_CLK_TCK));
    std::printf("parec, same monitor: CPU %.1f ms (%.2f%%)\n", parecCpu * 1000,
                parecCpu * 100 / seconds);
    player.kill();
    player.waitForFinished();
    return 0;
}
