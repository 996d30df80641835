// Measures Korvel's X11 capture on a busy screen: screenshot to a QImage and video-frame grabs,
// beside `import -window root` and `ffmpeg -f x11grab` on the same display. Run by hand, on a
// desktop of the size to measure (see run.sh).
#include "x11/X11CaptureSource.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A window filled with random pixels. They are generated once, so a repaint only draws the stored
// image.
class NoiseWindow : public QRasterWindow
{
public:
    explicit NoiseWindow(QSize size) : m_noise(size, QImage::Format_RGB32)
    {
        auto* bits = reinterpret_cast<quint32*>(m_noise.bits());
        // RGB32 takes 4 bytes a pixel and its rows need no padding, so the byte count divided by 4
        // is the number of values to fill.
        QRandomGenerator::global()->fillRange(bits, m_noise.sizeInBytes() / 4);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_noise); }

private:
    QImage m_noise;
};

// Times each run separately and returns the middle one, so a single slow run does not shift the
// result. With 9 runs that is the fifth fastest; with an even count it is the upper of the two
// middle ones. Needs at least one run.
double medianMs(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Blocks until the program ends, for at most 60 seconds. Timed through medianMs, the figure
// includes starting the process as well as its capture.
void runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
}

} // namespace

// Opens the noise windows, waits until they are on screen, then measures in turn: whole
// screenshots, the two outside tools, and repeated grabs of the full screen, of a part and of a
// composed picture. The areas used later are copies of screenArea, so its changes along the way
// carry over to them.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"windows", "Large noise windows to open.", "count", "8"});
    parser.addOption({"runs", "Runs of each screenshot measurement.", "count", "9"});
    parser.addOption({"frames", "Frames grabbed for the per-frame cost.", "count", "50"});
    parser.addOption({"save",
                      "Also save one screenshot (without this program's windows when "
                      "--exclude-self is given) to this PNG file.",
                      "file"});
    parser.addOption({"exclude-self", "Leave this program's windows out of the saved screenshot."});
    parser.process(app);
    const int windowCount = parser.value("windows").toInt();
    const int runs = parser.value("runs").toInt();
    const int frames = parser.value("frames").toInt();

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::vector<std::unique_ptr<NoiseWindow>> windows;
    for (int i = 0; i < windowCount; ++i) {
        const QSize size(screen.width() * 6 / 10, screen.height() * 6 / 10);
        auto window = std::make_unique<NoiseWindow>(size);
        // Each window lies 5% of the screen further right and down than the one before. On a 1920
        // pixel wide screen they are 1152 wide and 96 apart, so the eighth starts at 672 and ends
        // at 1824, still on the screen.
        window->setGeometry(screen.x() + i * screen.width() / 20,
                            screen.y() + i * screen.height() / 20, size.width(), size.height());
        window->show();
        windows.push_back(std::move(window));
    }
    // Measuring starts only once every window is exposed; otherwise the captures would meet a less
    // busy screen than the one reported.
    for (auto& window : windows)
        if (!QTest::qWaitForWindowExposed(window.get()))
            return 1;
    // Keeps handling events for another half second, so that painting begun by the windows can
    // settle.
    QTest::qWait(500);

    Korvel::X11CaptureSource source;
    const Korvel::ScreenContent content = source.content();
    const quint32 mainID = source.mainDisplayID();
    Korvel::ScreenArea screenArea;
    for (const Korvel::Display& display : content.displays) {
        if (display.displayID == mainID)
            screenArea.display = display;
    }
    // Exclude some other process, so every window is looked at and composed.
    screenArea.excludingApplications.push_back({1});
    // The pointer stays out of the screenshot measurements and is switched on further down for the
    // video grabs.
    screenArea.showsCursor = false;
    // The frame is scaled to pixels: 1280x720 at a scale of 1.5 gives 1920x1080. The ffmpeg run
    // below uses the same size.
    const QSize pixels = (screenArea.display.frame.size() * screenArea.display.scale).toSize();
    std::printf("screen %dx%d, %d noise windows of 60%% of the screen, median of %d runs\n",
                pixels.width(), pixels.height(), windowCount, runs);

    if (parser.isSet("save")) {
        // A copy, so that replacing the exclusion list for the saved picture leaves the measured
        // area alone.
        Korvel::ScreenArea saved = screenArea;
        if (parser.isSet("exclude-self"))
            saved.excludingApplications = {{QCoreApplication::applicationPid()}};
        source.captureImage(saved).save(parser.value("save"));
    }

    const double shot = medianMs(runs, [&] { source.captureImage(screenArea); });
    std::printf("Korvel captureImage (to a QImage)          %8.1f ms\n", shot);

    {
        std::unique_ptr<Korvel::ScreenGrabber> one;
        QImage image;
        // Splits the screenshot's cost: the whole life of a grabber, then the same without a grab,
        // then one first grab alone.
        const double make = medianMs(runs, [&] {
            one = source.makeGrabber(screenArea);
            one->grab(image);
            // Destroyed inside the timed body; otherwise the old grabber would go only when the
            // next run assigns a new one.
            one.reset();
        });
        const double makeOnly = medianMs(runs, [&] {
            one = source.makeGrabber(screenArea);
            one.reset();
        });
        one = source.makeGrabber(screenArea);
        // Run just once, since only a grabber's first grab is wanted here. The empty image makes
        // its allocation part of the time.
        const double first = medianMs(1, [&] {
            QImage fresh;
            one->grab(fresh);
        });
        std::printf(
            "  of which: make+first grab+destroy %.1f, make+destroy %.1f, first grab %.1f ms\n",
            make, makeOnly, first);
    }

    const QString display = qEnvironmentVariable("DISPLAY");
    // The picture goes to /dev/null, so writing to disk is not measured.
    const double import = medianMs(runs, [&] {
        runTool("import", {"-window", "root", "-depth", "8", "bmp:/dev/null"});
    });
    std::printf("import -window root bmp:/dev/null          %8.1f ms\n", import);
    const double ffmpeg = medianMs(runs, [&] {
        // Takes one frame as raw video, which leaves encoding out, at the pixel size computed
        // above.
        runTool("ffmpeg", {"-loglevel", "quiet", "-f", "x11grab", "-video_size",
                           QString("%1x%2").arg(pixels.width()).arg(pixels.height()), "-i", display,
                           "-frames:v", "1", "-f", "rawvideo", "-y", "/dev/null"});
    });
    std::printf("ffmpeg -f x11grab -frames:v 1 (rawvideo)   %8.1f ms\n", ffmpeg);

    screenArea.showsCursor = true;
    const auto grabber = source.makeGrabber(screenArea);
    QImage frame;
    // An untimed grab first, so that work done only once, such as allocating the image, stays out
    // of the per-frame figure. The grabbers below are warmed up the same way.
    grabber->grab(frame);
    const double grab = medianMs(frames, [&] { grabber->grab(frame); });
    std::printf("Korvel ScreenGrabber::grab, per frame      %8.1f ms (median of %d)\n", grab,
                frames);

    Korvel::ScreenArea area = screenArea;
    // Half the width and half the height make a quarter of the area: 960x540 of a 1920x1080 frame,
    // starting 100 units in from the top left.
    area.sourceRect = QRectF(QPointF(100, 100), screenArea.display.frame.size() / 2);
    const auto areaGrabber = source.makeGrabber(area);
    areaGrabber->grab(frame);
    const double areaGrab = medianMs(frames, [&] { areaGrabber->grab(frame); });
    std::printf("Korvel ScreenGrabber::grab, quarter area   %8.1f ms (median of %d)\n", areaGrab,
                frames);

    // This program's own windows left out: every frame is composed from the windows' pictures.
    Korvel::ScreenArea withoutSelf = screenArea;
    withoutSelf.excludingApplications = {{QCoreApplication::applicationPid()}};
    const auto composer = source.makeGrabber(withoutSelf);
    composer->grab(frame);
    const double composed = medianMs(frames, [&] { composer->grab(frame); });
    std::printf("Korvel ScreenGrabber::grab, composed       %8.1f ms (median of %d)\n", composed,
                frames);
    composer->lendFrame();
    // Same composer and same area as the grab above, so the two figures differ only by how the
    // frame is handed over.
    const double lent = medianMs(frames, [&] { composer->lendFrame(); });
    std::printf("Korvel ScreenGrabber::lendFrame, composed  %8.1f ms (median of %d)\n", lent,
                frames);
    // Goes through captureImage each time instead of reusing the composer, for comparison with the
    // per-frame figures.
    const double composedShot = medianMs(runs, [&] { source.captureImage(withoutSelf); });
    std::printf("Korvel captureImage, composed              %8.1f ms\n", composedShot);
    return 0;
}
