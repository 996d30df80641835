// Times Korvel's whole snapshot on the X server, from the press (takeSnapshot) to the finished
// file, through the controller, the engine and the X11 capture source (with --wayland: the
// desktop portal's): bench_snapshot_press [--wayland] [--runs N] [--format png|jpeg|pdf]
// [--folder DIR] [--think MS] [--unprepared]. Each run opens the snapshot view, waits MS (the
// user's move to the button, 500 by default), then presses; --unprepared lets nothing be readied
// meanwhile. Prints one line per run and the median.
#include "KorvelController.h"
#include "Workspace.h"
#include "portal/PortalCaptureSource.h"
#include "x11/X11CaptureSource.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace Korvel;

namespace {

// The capture source, with its preparations left out for --unprepared.
class SnapshotSource : public ScreenSource
{
public:
    SnapshotSource(std::shared_ptr<ScreenSource> source, bool prepares)
        : m_source(std::move(source)), m_prepares(prepares)
    {}
    ScreenContent content() override { return m_source->content(); }
    quint32 mainDisplayID() override { return m_source->mainDisplayID(); }
    std::optional<quint32> displayID(const QScreen* screen) override
    {
        return m_source->displayID(screen);
    }
    bool preflight() override { return m_source->preflight(); }
    QImage captureImage(const ScreenArea& area) override { return m_source->captureImage(area); }
    void prepareImageCapture(const ScreenArea& area) override
    {
        if (m_prepares)
            m_source->prepareImageCapture(area);
    }
    void forgetPreparedImageCapture() override { m_source->forgetPreparedImageCapture(); }
    VideoFrames makeVideoFrames(const ScreenArea&) override
    {
        throw std::logic_error("snapshots only");
    }

private:
    const std::shared_ptr<ScreenSource> m_source;
    const bool m_prepares;
};

// Answers each request with success and opens nothing, so no file viewer or other program starts
// up and disturbs the timing.
class NoWorkspace : public Workspace
{
public:
    bool activateFileViewerSelectingURLs(const QList<QUrl>&) override { return true; }
    bool openURL(const QUrl&) override { return true; }
    bool launchApplication(const QString&, const QStringList&) override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"wayland", "Capture through the desktop portal."});
    parser.addOption({"runs", "Snapshots to take (median reported).", "N", "5"});
    parser.addOption({"format", "png, jpeg or pdf.", "FORMAT", "png"});
    parser.addOption({"folder", "Where to save (a temporary folder without).", "DIR"});
    parser.addOption(
        {"think", "Milliseconds between opening the view and the press.", "MS", "500"});
    parser.addOption({"unprepared", "Ready nothing while the view is open."});
    parser.process(app);
    const int runs = std::max(1, parser.value("runs").toInt());
    const int think = std::max(0, parser.value("think").toInt());
    const bool prepares = !parser.isSet("unprepared");
    const QString formatName = parser.value("format");
    const SnapshotExportFormat format = formatName == "jpeg"  ? SnapshotExportFormat::jpeg
                                        : formatName == "pdf" ? SnapshotExportFormat::pdf
                                                              : SnapshotExportFormat::png;

    QTemporaryDir temporary;
    const QString folder = parser.isSet("folder") ? parser.value("folder") : temporary.path();
    const std::shared_ptr<ScreenSource> source =
        parser.isSet("wayland")
            ? std::shared_ptr<ScreenSource>(std::make_shared<PortalCaptureSource>())
            : std::make_shared<X11CaptureSource>();
    KorvelController controller(
        {std::make_shared<SnapshotSource>(source, prepares),
         nullptr,
         nullptr,
         QString(),
         std::make_shared<NoWorkspace>(),
         {},
         [&](const QString&, const QUrl&) { return std::optional(QUrl::fromLocalFile(folder)); }});
    controller.chooseFolder();
    controller.setSnapshotFormat(format);
    // In the app the screen source exists from launch, long before the first press; a new one
    // lets windows repaint for a moment before it trusts their pictures.
    QTest::qWait(1000);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        controller.show(KorvelMode::snapshotSetup);
        QTest::qWait(think);
        QEventLoop loop;
        QObject::connect(&controller, &KorvelController::modeChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        controller.takeSnapshot();
        loop.exec();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (controller.errorMessage() || controller.screenCapturePermissionRequired() ||
            !controller.lastSavedURL()) {
            std::fprintf(stderr, "snapshot failed: %s\n",
                         qPrintable(controller.errorMessage().value_or("permission")));
            return 1;
        }
        const QFileInfo file(controller.lastSavedURL()->toLocalFile());
        std::printf("korvel %s run %d: %.0f ms, %lld bytes\n", qPrintable(formatName), i + 1, ms,
                    static_cast<long long>(file.size()));
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("korvel %s median: %.0f ms\n", qPrintable(formatName), times[times.size() / 2]);
    return 0;
}
