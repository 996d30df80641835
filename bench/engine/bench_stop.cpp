// From stop() to the finished file, for a recording of a given length in each audio format and
// for a 1920x1080 video. Run on a desktop: scripts/headless-desktop.sh run -- bench_stop [seconds]
#include "CaptureEngine.h"
#include "LinuxPlatform.h"
#include "LinuxServices.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace Korvel;

namespace {

// The size is read only here, after the caller's timedStop argument has been evaluated, so it is
// that of the stopped recording. A megabyte is 1e6 bytes.
void report(const char* what, qint64 stopMs, const QString& file)
{
    std::printf("%-6s stop to finished file: %6lld ms  (%.1f MB)\n", what,
                static_cast<long long>(stopMs), double(QFileInfo(file).size()) / 1e6);
}

// Blocks the calling thread until the future from stop() has finished, so the time covers all the
// work that future stands for, not just the request.
qint64 timedStop(CaptureEngine& engine)
{
    QElapsedTimer timer;
    timer.start();
    engine.stop().waitForFinished();
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QTemporaryDir dir;
    const std::unique_ptr<CaptureEngine> engine = makeLinuxCaptureEngine();

    // Something to hear: a tone for the whole recording.
    QProcess tone;
    // One tone has to outlast all the audio takes: for 60 seconds it plays 250, enough for four
    // takes and 10 seconds over.
    tone.start(QStringLiteral("sh"),
               {QStringLiteral("-c"),
                QStringLiteral("sox -n -r 48000 -c 2 -b 16 -t wav - synth %1 sine 440 | paplay")
                    .arg(seconds * 4 + 10)});
    for (AudioExportFormat format : allCases<AudioExportFormat>()) {
        const QString file = dir.filePath(QStringLiteral("audio.") + fileExtension(format));
        engine->startAudio(QUrl::fromLocalFile(file), format).waitForFinished();
        // The sleep begins once the start's future has finished, so start-up time does not shorten
        // the take.
        QThread::sleep(seconds);
        report(rawValue(format).toUtf8().constData(), timedStop(*engine), file);
    }
    tone.kill();
    // A QProcess should not be destroyed while its process still runs, so the killed shell is
    // waited for.
    tone.waitForFinished();

    QScreen* screen = QGuiApplication::primaryScreen();
    const auto id = makeLinuxScreenSource()->displayID(screen);
    const QString video = dir.filePath(QStringLiteral("video.mp4"));
    engine
        ->startVideo(QUrl::fromLocalFile(video), screen->geometry(), id.value_or(0),
                     screen->geometry(), screen->devicePixelRatio())
        .waitForFinished();
    QThread::sleep(seconds);
    report("MP4", timedStop(*engine), video);
    return 0;
}
