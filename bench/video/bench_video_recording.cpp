// Records the main display (or a synthetic moving pattern) for a while and prints what it cost:
// CPU seconds per recorded second, frames grabbed and dropped, peak memory. Run by hand, through
// run.sh, which sets up the screen and the comparison with ffmpeg.
#include "MediaTime.h"
#include "PlatformError.h"
#include "media/VideoRecordingOutput.h"
#include "portal/PortalCaptureSource.h"
#include "x11/X11CaptureSource.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace Korvel;

namespace {

// Turns the recorder's delegate callbacks into one blocking answer for main. An empty string from
// wait() means the recording finished; other text says why it failed.
class Outcome : public VideoRecorderDelegate
{
public:
    void videoRecorderDidFinish(VideoRecorder&) override { report(QString()); }
    void videoRecorderDidFail(VideoRecorder&, std::exception_ptr error) override
    {
        report(errorDescription(error));
    }
    QString wait()
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before sleeping and after each wakeup, so a report that came
        // before wait() is not missed and a spurious wakeup does not end the wait.
        m_changed.wait(lock, [this] { return m_done; });
        return m_error;
    }

private:
    void report(QString error)
    {
        // Flag and text change under one lock, so the waiter cannot see m_done set without the
        // matching m_error.
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_error = std::move(error);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    QString m_error;
};

// Adds user and system time, each converted from whole seconds plus microseconds: 2 s and 500000
// µs count as 2.5.
double cpuSeconds(const rusage& usage)
{
    auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

FrameSource syntheticSource()
{
    // The frame index is shared, so copies of the returned function, such as the one main wraps,
    // go on with the same sequence instead of starting their own.
    auto index = std::make_shared<int>(0);
    return [index](QImage& frame) {
        QPainter painter(&frame);
        const int i = (*index)++;
        // The hue moves 3 degrees a frame and so repeats after 120 frames.
        painter.fillRect(frame.rect(), QColor::fromHsv(i * 3 % 360, 120, 200));
        // One bar every 60 rows, moving 16 pixels right per frame and wrapping at the frame's
        // width. In frame 10 the bar at y = 60 starts at x = 220.
        for (int y = 0; y < frame.height(); y += 60)
            painter.fillRect((i * 16 + y) % frame.width(), y, 200, 40, Qt::black);
    };
}

// The main display, pointer included, as an area recording takes it.
FrameSource screenSource(QSize& sizePx)
{
    X11CaptureSource x11;
    const ScreenContent content = x11.content();
    const quint32 mainID = x11.mainDisplayID();
    ScreenArea area;
    for (const Korvel::Display& display : content.displays)
        if (display.displayID == mainID)
            area.display = display;
    area.showsCursor = true;
    VideoFrames frames = x11.makeVideoFrames(area);
    // Replaces the caller's size: the recording has to be started with the size these frames come
    // in.
    sizePx = frames.outputSizePx;
    return std::move(frames.grab);
}

// The monitor the desktop portal shares, pointer included, as an area recording takes it.
FrameSource portalSource(QSize& sizePx)
{
    auto portal = std::make_shared<PortalCaptureSource>();
    const ScreenContent content = portal->content();
    ScreenArea area;
    area.display = content.displays.front();
    area.showsCursor = true;
    VideoFrames frames = portal->makeVideoFrames(area);
    sizePx = frames.outputSizePx;
    // The function holds the portal source as well as its grab, so the source lives as long as
    // some copy of the function does.
    return [portal, grab = std::move(frames.grab)](QImage& frame) { grab(frame); };
}

void printUsage(const QString& what, int seconds)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 204800 prints as 200 MiB. CPU time is counted from the
    // start of the process, setup included.
    QTextStream(stdout) << what << ": CPU " << cpuSeconds(usage)
                        << " s = " << cpuSeconds(usage) / seconds
                        << " CPU s per recorded s, peak RSS " << usage.ru_maxrss / 1024 << " MiB\n";
}

// What grabbing alone costs, at the recording's pace, to tell it apart from encoding.
int grabOnly(const FrameSource& source, QSize sizePx, int seconds)
{
    QImage frame(sizePx, QImage::Format_RGB32);
    auto due = std::chrono::steady_clock::now();
    for (int i = 0; i < seconds * 30; ++i) {
        // Each deadline follows from the previous one, not from the current time. After a slow
        // grab the next sleeps return at once until the pace is caught up, so delays do not add
        // up.
        std::this_thread::sleep_until(due += std::chrono::microseconds(33333));
        source(frame);
    }
    printUsage(QStringLiteral("grab only, %1 frames").arg(seconds * 30), seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The portal source reads Qt's screens; the others need no display.
    const bool portal = argc > 1 && QByteArray(argv[1]) == "portal";
    // The kind of application must be chosen before Qt has parsed the command line, which is why
    // the check above reads argv directly. Everything later uses app->arguments(), from which Qt
    // has removed its own options.
    std::unique_ptr<QCoreApplication> app = portal ? std::make_unique<QGuiApplication>(argc, argv)
                                                   : std::make_unique<QCoreApplication>(argc, argv);
    const QStringList arguments = app->arguments();
    if (arguments.size() < 3) {
        QTextStream(stderr)
            << "usage: bench_video_recording screen|portal|synthetic OUTPUT.mp4 [SECONDS]\n";
        return 2;
    }
    const bool synthetic = arguments[1] == QLatin1String("synthetic");
    const int seconds = arguments.size() > 3 ? arguments[3].toInt() : 10;
    try {
        // Kept as it is for the synthetic pattern; the other two sources overwrite it.
        QSize sizePx(1920, 1080);
        FrameSource source = synthetic ? syntheticSource()
                             : portal  ? portalSource(sizePx)
                                       : screenSource(sizePx);
        // This mode has taken the screen source above, as does every first argument other than
        // "synthetic" and "portal". It still needs an output path to pass the argument check,
        // though it writes no file.
        if (arguments[1] == QLatin1String("grab-only"))
            return grabOnly(source, sizePx, seconds);
        // Shared with the wrapped source, so that grabs made through any copy of it are counted in
        // the number printed at the end.
        auto grabs = std::make_shared<std::atomic<int>>(0);
        FrameSource counted = [source, grabs](QImage& frame) {
            source(frame);
            ++*grabs;
        };
        // Declared outside the block below so that it outlives the output, which is given a
        // pointer to it.
        Outcome outcome;
        int dropped = 0;
        {
            VideoRecordingOutput output(VideoRecorderSettings{arguments[2], std::nullopt},
                                        &outcome);
            output.start(counted, sizePx, MediaTime{1, 30}, 6);
            QThread::sleep(seconds);
            output.stop();
            dropped = output.droppedFrameCount();
            // The result arrives through the delegate, so stop() is followed by a wait for it. A
            // failure is thrown on to the handler below, which prints it and returns 1.
            const QString error = outcome.wait();
            if (!error.isEmpty())
                throw PlatformError(error);
        }
        // Read after the output is destroyed, so the cost of finishing the file and tearing down
        // is included.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        QTextStream(stdout) << "source " << arguments[1] << " " << sizePx.width() << "x"
                            << sizePx.height() << ", " << seconds << " s: grabbed " << *grabs
                            << ", dropped " << dropped << ", CPU " << cpuSeconds(usage)
                            << " s = " << cpuSeconds(usage) / seconds
                            << " CPU s per recorded s, peak RSS " << usage.ru_maxrss / 1024
                            << " MiB\n";
    } catch (const std::exception& error) {
        QTextStream(stderr) << "failed: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
