// The longest the GUI thread stalls while Korvel takes and saves a snapshot of the whole screen,
// through the running Korvel's own controller, engine and capture service:
// bench_gui_block [--runs N] [--formats png,jpeg,pdf] [--folder DIR]. A 1 ms timer on the GUI
// thread notes the gaps between its ticks from just before the press until the file is saved;
// the longest gap is the stall a user would feel. Prints one line per run, the median and worst
// of each format, and the stall of the idle thread for comparison. Run it on a desktop of its own
// (bench/snapshot/gui_block.sh), as it takes the session bus's notification server name.
#include "KorvelController.h"
#include "LinuxServices.h"
#include "RecordingNotificationServer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Korvel;

namespace {

// Notes the longest gap between the ticks of a 1 ms timer while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // The longest gap in milliseconds, the one that is still open included.
    double stop()
    {
        tick();
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
};

// Runs the event loop for ms; QTest::qWait would sleep between its rounds, which is a stall.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"runs", "Snapshots of each format (median and worst reported).", "N", "5"});
    parser.addOption({"formats", "Comma-separated: png, jpeg, pdf.", "LIST", "png,jpeg,pdf"});
    parser.addOption({"folder", "Where to save (a temporary folder without).", "DIR"});
    parser.process(app);
    const int runs = std::max(1, parser.value("runs").toInt());
    QTemporaryDir temporary;
    const QString folder = parser.isSet("folder") ? parser.value("folder") : temporary.path();

    // As on a desktop, each snapshot is notified with its picture; the server runs on a thread of
    // its own.
    NotificationServerOnTheBus notifications;
    if (!notifications.isRegistered())
        std::fprintf(stderr, "no notification server of the bench's own: nothing is notified\n");

    QObject owner;
    // Korvel's own services, as the running app has them.
    auto* controller = new KorvelController(linuxControllerServices(), &owner);
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::printf("screen %dx%d\n", int(screen->geometry().width() * screen->devicePixelRatio()),
                int(screen->geometry().height() * screen->devicePixelRatio()));
    // In the app the capture service exists from launch, long before the first press.
    spin(1000);

    StallMeter meter;
    meter.start();
    spin(1000);
    std::printf("idle: longest stall %.1f ms\n", meter.stop());

    for (const QString& name : parser.value("formats").split(',', Qt::SkipEmptyParts)) {
        const SnapshotExportFormat format = name == "jpeg"  ? SnapshotExportFormat::jpeg
                                            : name == "pdf" ? SnapshotExportFormat::pdf
                                                            : SnapshotExportFormat::png;
        std::vector<double> stalls;
        for (int i = 0; i < runs; ++i) {
            // As a user presses: the snapshot view open for a moment first.
            controller->show(KorvelMode::snapshotSetup);
            spin(500);
            QEventLoop loop;
            QUrl saved;
            QString failure;
            QObject::connect(controller, &KorvelController::captureSaved, &loop,
                             [&](const QUrl& url) {
                                 saved = url;
                                 loop.quit();
                             });
            QObject::connect(controller, &KorvelController::captureFailed, &loop,
                             [&](const QUrl&, const QString& message) {
                                 failure = message;
                                 loop.quit();
                             });
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            QElapsedTimer pressed;
            meter.start();
            // Pressed from the event loop, so that the press's own work counts as a stall too.
            QTimer::singleShot(5, controller, [&] {
                pressed.start();
                controller->takeSnapshot(
                    {format, std::nullopt, QUrl::fromLocalFile(folder), false});
            });
            loop.exec();
            const double ms = pressed.isValid() ? double(pressed.nsecsElapsed()) / 1e6 : 0;
            // The tick after the file is taken closes the gap its handling made.
            spin(20);
            const double stall = meter.stop();
            if (saved.isEmpty()) {
                std::fprintf(stderr, "snapshot failed: %s\n", qPrintable(failure));
                return 1;
            }
            std::printf("%s run %d: longest stall %.1f ms, saved after %.0f ms, %lld bytes\n",
                        qPrintable(name), i + 1, stall, ms,
                        static_cast<long long>(QFileInfo(saved.toLocalFile()).size()));
            stalls.push_back(stall);
            QFile::remove(saved.toLocalFile());
        }
        std::printf("%s: longest stall median %.1f ms, worst %.1f ms\n", qPrintable(name),
                    median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    }
    return 0;
}
