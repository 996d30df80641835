// Capturing through the desktop portal on the headless GNOME desktop: a snapshot shows another
// application's window and none of Korvel's, frames of a dragged area come at its pixel size into
// an H.264 file while Korvel's windows are minimised, and the grant of the run is reused without
// asking. On a Wayland session the
// Linux capture service does all of it through the portal.
#include "CaptureTestSupport.h"
#include "LinuxPlatform.h"
#include "Patience.h"
#include "PlatformError.h"
#include "PortalDialog.h"
#include "RemoteInput.h"
#include "Session.h"
#include "media/VideoRecordingOutput.h"
#include "portal/PortalCaptureSource.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <algorithm>
#include <future>
#include <optional>
#include <thread>

using namespace Korvel;
using Korvel::Test::offGuiThread;
using Korvel::Test::PortalDialog;
using Korvel::Test::RemoteInput;

namespace {

const QRgb otherColour = qRgb(0x20, 0x80, 0xc0);
const QRgb ownColour = qRgb(0xd0, 0x30, 0x30);

class SolidWindow : public QRasterWindow
{
public:
    explicit SolidWindow(QRgb colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), m_colour);
    }

private:
    QRgb m_colour;
};

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
           std::abs(qBlue(a) - qBlue(b)) <= 6;
}

// The share of pixels near `colour`, over a grid of samples.
double shareOf(const QImage& image, QRgb colour)
{
    int hits = 0;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7, ++samples)
            hits += near(image.pixel(x, y), colour);
    }
    return samples ? double(hits) / samples : 0.0;
}

class Delegate : public VideoRecorderDelegate
{
public:
    std::atomic<bool> finished = false;
    std::atomic<bool> failed = false;
    void videoRecorderDidFinish(VideoRecorder&) override { finished = true; }
    void videoRecorderDidFail(VideoRecorder&, std::exception_ptr) override { failed = true; }
};

QString probe(const QString& file, const QString& entries)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entries,
                              "-of", "csv=p=0", file});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

} // namespace

class PortalCaptureTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PortalCaptureSource> m_source;
    std::unique_ptr<QProcess> m_other;

    ScreenArea filterExcludingKorvel()
    {
        const ScreenContent content = m_source->content();
        ScreenArea filter;
        filter.display = content.displays.front();
        filter.excludingApplications = content.applications;
        return filter;
    }

    // A source without the seeded grant, as at the first capture of a run: the portal asks.
    static std::unique_ptr<PortalCaptureSource> sourceWithoutGrant()
    {
        const QByteArray seeded = qgetenv("KORVEL_TEST_SCREENCAST_RESTORE_TOKEN");
        qunsetenv("KORVEL_TEST_SCREENCAST_RESTORE_TOKEN");
        auto source = std::make_unique<PortalCaptureSource>();
        qputenv("KORVEL_TEST_SCREENCAST_RESTORE_TOKEN", seeded);
        return source;
    }

    // A snapshot taken in the background, as at a press; the portal's dialog holds it up.
    std::future<QImage> snapshotOf(PortalCaptureSource& source)
    {
        const ScreenArea filter = filterExcludingKorvel();
        return std::async(std::launch::async,
                          [&source, filter] { return source.captureImage(filter); });
    }

    // Waits for the snapshot while the GUI thread runs; true when it came within `ms`.
    static bool finishes(std::future<QImage>& capture, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (capture.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (waited.elapsed() > ms)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("wayland"));
        m_source = std::make_unique<PortalCaptureSource>();
        m_other = KorvelTest::startColourWindow({QColor(otherColour).name(), "fullscreen"});
        QVERIFY2(m_other, "the other application's window did not show");
    }
    void cleanupTestCase()
    {
        m_source.reset();
        KorvelTest::stop(m_other.get());
    }

    void displaysAreQtsScreens()
    {
        QVERIFY(m_source->preflight());
        const ScreenContent content = m_source->content();
        QCOMPARE(content.displays.size(), size_t(1));
        QCOMPARE(content.displays.front().frame, QRectF(0, 0, 1920, 1080));
        QCOMPARE(m_source->mainDisplayID(), content.displays.front().displayID);
        QCOMPARE(m_source->displayID(QGuiApplication::primaryScreen()),
                 std::optional<quint32>(content.displays.front().displayID));
    }

    // Korvel's own window lies on top of the other application's; the snapshot shows the other
    // one only, and Korvel's window comes back afterwards. Taken twice: the second one reuses the
    // run's grant (the seeded one is spent by the first).
    void snapshotShowsOtherWindowsWithoutKorvels()
    {
        SolidWindow own(ownColour);
        own.resize(800, 500);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        const ScreenArea filter = filterExcludingKorvel();
        for (int round = 0; round < 2; ++round) {
            const QImage image = offGuiThread([&] { return m_source->captureImage(filter); });
            QCOMPARE(image.size(), QSize(1920, 1080));
            QVERIFY2(shareOf(image, otherColour) > 0.95,
                     qPrintable(QString("other window's colour covers only %1")
                                    .arg(shareOf(image, otherColour))));
            QCOMPARE(shareOf(image, ownColour), 0.0);
            QTRY_VERIFY_WITH_TIMEOUT(own.isVisible(), 10000);
        }
    }

    // Without a grant of an earlier run the portal asks; Escape in its dialog cancels, and the
    // failure is the refusal that raises Korvel's permission alert.
    void cancelledDialogSpeaksOfPermission()
    {
        const std::unique_ptr<PortalCaptureSource> source = sourceWithoutGrant();
        RemoteInput input;
        QVERIFY(input.isValid());
        PortalDialog dialog(*m_source);
        SolidWindow own(ownColour);
        own.resize(400, 300);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));

        std::future<QImage> capture = snapshotOf(*source);
        const QString cancelled = dialog.cancel(input);
        QVERIFY2(cancelled.isEmpty(), qPrintable(cancelled));
        QVERIFY2(finishes(capture, 30000), "the capture did not end with the dialog");
        try {
            capture.get();
            QFAIL("a cancelled dialog gave a picture");
        } catch (const PlatformError& error) {
            QVERIFY2(error.kind() == PlatformError::Kind::screenCaptureRefused,
                     qPrintable(error.description()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(own.isVisible(), 10000);
    }

    // Sharing the monitor in the dialog, as a user picks it, gives the picture; the next capture
    // of the run asks nothing.
    void sharedDialogGivesThePicture()
    {
        const std::unique_ptr<PortalCaptureSource> source = sourceWithoutGrant();
        RemoteInput input;
        QVERIFY(input.isValid());
        PortalDialog dialog(*m_source);

        std::future<QImage> capture = snapshotOf(*source);
        const QString answered = dialog.share(input);
        QVERIFY2(answered.isEmpty(), qPrintable(answered));
        QVERIFY2(finishes(capture, 30000), "Share did not answer the dialog");
        // The other application fills the screen: nothing of the dialog may remain.
        const QImage shared = capture.get();
        QVERIFY2(
            shareOf(shared, otherColour) > 0.99,
            qPrintable(QString("the other colour covers %1").arg(shareOf(shared, otherColour))));
        const ScreenArea filter = filterExcludingKorvel();
        const QImage again = offGuiThread([&] { return source->captureImage(filter); });
        QVERIFY(shareOf(again, otherColour) > 0.95);
    }

    void areaVideoIsH264OfTheAreasPixels()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("area.mp4");
        ScreenArea area = filterExcludingKorvel();
        area.sourceRect = QRectF(300, 200, 641, 361);
        area.sizePx = QSize(640, 360);
        std::unique_ptr<PortalFrameSource> frames =
            offGuiThread([&] { return m_source->makeFrameSource(area); });
        QCOMPARE(frames->outputSize(), QSize(640, 360));
        QImage frame;
        frames->grab(frame);
        QCOMPARE(frame.size(), QSize(640, 360));
        QVERIFY(shareOf(frame, otherColour) > 0.95);

        Delegate delegate;
        {
            VideoRecordingOutput recording({file, VideoCodec::h264}, &delegate);
            PortalFrameSource* source = frames.get();
            recording.start([source](QImage& image) { source->grab(image); }, QSize(640, 360),
                            MediaTime(), 8);
            QTest::qWait(1500);
            recording.stop();
            QTRY_VERIFY_WITH_TIMEOUT(delegate.finished || delegate.failed, 30000);
        }
        QVERIFY(delegate.finished);
        QCOMPARE(probe(file, "stream=codec_name,width,height"), QString("h264,640,360"));
        QImage decoded;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-frames:v", "1", "-f", "image2pipe",
                                "-vcodec", "png", "-"});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QVERIFY(decoded.loadFromData(ffmpeg.readAllStandardOutput(), "PNG"));
        QVERIFY(shareOf(decoded, otherColour) > 0.9);
    }

    // The compositor may put Korvel's window on the recorded area: a recording minimises it, so
    // its frames show what lies below from the first one on, and the user brings the window back
    // (here with Alt+Tab, as from the overview) to press Stop.
    void areaRecordingMinimisesKorvelsWindows()
    {
        SolidWindow own(ownColour);
        own.resize(800, 500);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QTRY_VERIFY(own.isActive());
        std::unique_ptr<PortalFrameSource> frames =
            offGuiThread([&] { return m_source->makeFrameSource(filterExcludingKorvel()); });
        QImage frame;
        frames->grab(frame);
        QCOMPARE(shareOf(frame, ownColour), 0.0);
        QVERIFY(shareOf(frame, otherColour) > 0.95);
        // Minimised, not merely covered: the compositor took its focus.
        QTRY_VERIFY(!own.isActive());

        RemoteInput input;
        QVERIFY(input.isValid());
        input.type(Test::keysym::tab, Test::keysym::alt);
        QTRY_VERIFY(own.isActive());
        QTRY_VERIFY((frames->grab(frame), shareOf(frame, ownColour) > 0.1));
    }

    // What the engine does for a snapshot and an area recording, through the screen source
    // Korvel picks for the session.
    void linuxServiceCapturesThroughThePortal()
    {
        QCOMPARE(sessionKind(), SessionKind::wayland);
        const std::shared_ptr<ScreenSource> screens = makeLinuxScreenSource();
        QVERIFY(screens->preflight());
        const ScreenContent content = screens->content();
        ScreenArea area;
        area.display = content.displays.front();
        area.excludingApplications = content.applications;

        const QImage image = offGuiThread([&] { return screens->captureImage(area); });
        QCOMPARE(image.size(), QSize(1920, 1080));
        QVERIFY(shareOf(image, otherColour) > 0.95);

        QTemporaryDir folder;
        const QString file = folder.filePath("service.mp4");
        area.sourceRect = QRectF(100, 100, 480, 270);
        Delegate delegate;
        const std::shared_ptr<VideoRecorder> recorder =
            makeLinuxRecorders()->makeVideoRecorder({file, VideoCodec::h264}, &delegate);
        offGuiThread([&] {
            VideoFrames frames = screens->makeVideoFrames(area);
            recorder->start(std::move(frames.grab), frames.outputSizePx, MediaTime(), 8);
        });
        QTest::qWait(1000);
        offGuiThread([&] { recorder->stop(); });
        QTRY_VERIFY_WITH_TIMEOUT(delegate.finished || delegate.failed, 30000);
        QVERIFY(delegate.finished);
        QCOMPARE(probe(file, "stream=codec_name,width,height"), QString("h264,480,270"));
    }
};

QTEST_MAIN(PortalCaptureTest)
#include "tst_PortalCapture.moc"
