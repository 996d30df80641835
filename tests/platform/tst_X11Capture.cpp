// Screenshots and video frames of the X server: other applications' windows stay, the excluded
// ones' go, sizes follow the configuration, the pointer shows only when asked.
#include "CaptureTestSupport.h"
#include "Patience.h"
#include "PlatformError.h"
#include "ScreenAreas.h"
#include "x11/X11CaptureSource.h"
#include "x11/X11WindowSystem.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

using namespace Korvel;
using KorvelTest::shaped;
using KorvelTest::whole;

namespace {

// Must stay equal to the "#c02020" given to startColourWindow(). All four colours differ, so a
// single pixel tells which window a capture shows.
const QRgb otherColour = qRgb(0xc0, 0x20, 0x20);
const QRgb windowColour = qRgb(0x20, 0x40, 0xc0);
const QRgb popupColour = qRgb(0x20, 0xc0, 0x40);
const QRgb lateColour = qRgb(0xc0, 0xc0, 0x20);

// Filled edge to edge with one colour, so the pixel at its centre is enough to tell whether a
// capture contains it.
class SolidWindow : public QRasterWindow
{
public:
    SolidWindow(QRgb colour, QRect geometry, Qt::WindowFlags flags = {}) : m_colour(colour)
    {
        setFlags(flags);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), m_colour);
    }

private:
    QRgb m_colour;
};

// Exposure means that the window may paint, not that its pixels are on the screen yet; the extra
// 300 ms keeps events running until they are.
bool showAndWait(QWindow& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 30000))
        return false;
    QTest::qWait(300);
    return true;
}

// SysV segments of that size this process made that still exist (they go with their last
// attachment).
int ownSharedSegments(qint64 bytes)
{
    // After a heading line, each row gives key, id, permissions, size and creator's process ID, so
    // fields 3 and 4 are the ones compared. An unreadable table gives -1, which matches neither
    // count the test expects.
    QFile table(QStringLiteral("/proc/sysvipc/shm"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = table.readAll().split('\n');
    int count = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // The size check on the list comes first because the text after the last newline splits
        // into a row without these fields.
        count += fields.size() > 4 && fields[3].toLongLong() == bytes &&
                 fields[4].toLongLong() == QCoreApplication::applicationPid();
    }
    return count;
}

// Counts any difference, however small. Both qRgb() and pixel() of an RGB32 image give full
// opacity, so only the colour decides.
int countPixelsOtherThan(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != colour;
    }
    return count;
}

} // namespace

// The tests share one scene: another process's red window over the whole display, with this
// process's blue window and green popup above it. Leaving the own windows out must therefore
// reveal red. Qt Test runs the slots in the order they are declared, and the last one takes the
// red window away.
class TestX11Capture : public QObject
{
    Q_OBJECT

    X11CaptureSource m_source;
    // Found once in initTestCase(). Positions and sizes in the tests on this display are derived
    // from its frame and scale.
    Korvel::Display m_display;
    std::unique_ptr<QProcess> m_other;
    std::unique_ptr<SolidWindow> m_window;
    std::unique_ptr<SolidWindow> m_popup;

    ScreenArea filter(bool excludingOwnProcess) const
    {
        ScreenArea result;
        result.display = m_display;
        // Exclusion goes by process ID, so it covers each window this process has, including those
        // opened later. An empty list leaves nothing out.
        if (excludingOwnProcess)
            result.excludingApplications.push_back({QCoreApplication::applicationPid()});
        return result;
    }
    // A point of the display, in its own points, as a pixel of a whole-display capture.
    QPoint pixel(QPointF globalPoint) const
    {
        // With a display at (1920, 0) and scale 2, the global point (2000, 100) becomes (80, 100)
        // in the display and pixel (160, 200).
        return ((globalPoint - m_display.frame.topLeft()) * m_display.scale).toPoint();
    }
    // Reads the same point through either of the two ways to capture, so one test body can hold
    // both to the same result. The pointer is off, as it could otherwise cover the pixel.
    QRgb capturedAt(QPointF globalPoint, bool excludingOwnProcess, bool viaGrabber)
    {
        ScreenArea configuration;
        configuration.showsCursor = false;
        QImage image;
        if (viaGrabber)
            m_source.makeGrabber(shaped(filter(excludingOwnProcess), configuration))->grab(image);
        else
            image = m_source.captureImage(shaped(filter(excludingOwnProcess), configuration));
        return image.pixel(pixel(globalPoint));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const ScreenContent content = m_source.content();
        const quint32 mainID = m_source.mainDisplayID();
        for (const Korvel::Display& display : content.displays) {
            if (display.displayID == mainID)
                m_display = display;
        }
        // Still zero if the main display isn't in the list, and then the other tests have nothing
        // to capture.
        QVERIFY(m_display.displayID != 0);
        const QRect frame = m_display.frame.toRect();
        // Started before the own windows, so that those open above it. It covers the whole display
        // and is what shows wherever they are left out.
        m_other = KorvelTest::startColourWindow(
            {"#c02020", "0", "0", QString::number(frame.width()), QString::number(frame.height())});
        QVERIFY(m_other);
        m_window = std::make_unique<SolidWindow>(windowColour, QRect(100, 200, 300, 200));
        QVERIFY(showAndWait(*m_window));
        // A tooltip window bypasses the window manager, so it reaches the server without the frame
        // that an ordinary window gets.
        m_popup = std::make_unique<SolidWindow>(popupColour, QRect(600, 60, 200, 140), Qt::ToolTip);
        QVERIFY(showAndWait(*m_popup));
        // Parks the pointer at (5, 500), clear of both own windows and of the areas the tests
        // compare.
        QCursor::setPos(m_display.frame.topLeft().toPoint() + QPoint(5, 500));
    }
    void cleanupTestCase() { KorvelTest::stop(m_other.get()); }

    void ownWindowsAreLeftOut_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::addColumn<bool>("viaGrabber");
        QTest::addRow("window, screenshot") << false << false;
        QTest::addRow("window, video frame") << false << true;
        QTest::addRow("override-redirect popup, screenshot") << true << false;
        QTest::addRow("override-redirect popup, video frame") << true << true;
    }
    void ownWindowsAreLeftOut()
    {
        QFETCH(bool, popup);
        QFETCH(bool, viaGrabber);
        // The cast gives both branches the common type QWindow.
        const QWindow& own = popup ? static_cast<QWindow&>(*m_popup) : *m_window;
        const QPointF centre = QRectF(own.geometry()).center();
        QCOMPARE(capturedAt(centre, true, viaGrabber), otherColour);
        // Shows that the window really was on the screen at that point; without this, the check
        // before it would also pass for a window that never appeared.
        QCOMPARE(capturedAt(centre, false, viaGrabber), popup ? popupColour : windowColour);
    }

    void windowOpenedAfterTheGrabberIsLeftOut()
    {
        ScreenArea configuration;
        configuration.showsCursor = false;
        // Both grabbers are made and used once before the new windows open, so anything they noted
        // about windows by then is out of date afterwards.
        const auto excluding = m_source.makeGrabber(shaped(filter(true), configuration));
        const auto including = m_source.makeGrabber(shaped(filter(false), configuration));
        QImage frame;
        excluding->grab(frame);
        including->grab(frame);

        SolidWindow late(lateColour, QRect(450, 300, 200, 150));
        QVERIFY(showAndWait(late));
        SolidWindow latePopup(lateColour, QRect(250, 450, 100, 60), Qt::Popup);
        QVERIFY(showAndWait(latePopup));
        for (const QWindow* window :
             {static_cast<QWindow*>(&late), static_cast<QWindow*>(&latePopup)}) {
            const QPoint at = pixel(QRectF(window->geometry()).center());
            excluding->grab(frame);
            // The same grabber must notice the new window by itself: the excluding one shows the
            // red beneath it, the including one the window.
            QCOMPARE(frame.pixel(at), otherColour);
            including->grab(frame);
            QCOMPARE(frame.pixel(at), lateColour);
        }
        // Gone again: the frames show what was beneath.
        late.hide();
        const QPoint beneath = pixel(QRectF(late.geometry()).center());
        // The macro evaluates its first argument again on every try, so the comma expression grabs
        // a new frame each time. The inner parentheses keep the comma from separating macro
        // arguments.
        QTRY_COMPARE((including->grab(frame), frame.pixel(beneath)), otherColour);
    }

    // Grabbed into a frame of the caller's, and lent as the recorder takes it.
    void ownWindowMovingThroughTheAreaIsLeftOut_data()
    {
        QTest::addColumn<bool>("lent");
        QTest::addRow("grabbed") << false;
        QTest::addRow("lent") << true;
    }
    void ownWindowMovingThroughTheAreaIsLeftOut()
    {
        QFETCH(bool, lent);
        // An area clear of the own windows is read as the screen shows, until one moves in.
        const QRectF area(500, 300, 150, 100);
        // The area spans x 500 to 650 and y 300 to 400, relative to the display.
        ScreenArea configuration;
        configuration.sourceRect = area;
        configuration.showsCursor = false;
        const auto excluding = m_source.makeGrabber(shaped(filter(true), configuration));
        const auto including = m_source.makeGrabber(shaped(filter(false), configuration));
        const QPointF origin = m_display.frame.topLeft();
        // Begins at (700, 420), outside the area, so the first frames come from an area without
        // any own window.
        SolidWindow moving(lateColour,
                           QRect((origin + QPointF(700, 420)).toPoint(), QSize(60, 60)));
        QVERIFY(showAndWait(moving));
        const QPoint centre =
            (QPointF(area.width(), area.height()) / 2 * m_display.scale).toPoint();
        auto grabbed = [&](ScreenGrabber& grabber) {
            // The pixel is read within the same statement, so no lent frame is kept while the next
            // one is grabbed.
            if (lent)
                return grabber.lendFrame().pixel(centre);
            QImage frame;
            grabber.grab(frame);
            return frame.pixel(centre);
        };
        QCOMPARE(grabbed(*excluding), otherColour);
        QCOMPARE(grabbed(*including), otherColour);
        // First (545, 320), which puts the 60x60 window exactly around the centre (575, 350), then
        // back outside. Both ways matter: an exclusion must begin when the window enters and leave
        // no trace when it goes.
        for (const QPointF at : {area.center() - QPointF(30, 30), QPointF(700, 420)}) {
            moving.setPosition((origin + at).toPoint());
            const QRgb shown = area.contains(at) ? lateColour : otherColour;
            // Waits on the including grabber first, because that proves the move has reached the
            // screen. Only then does the check of the excluding one mean anything.
            QTRY_COMPARE_WITH_TIMEOUT(grabbed(*including), shown, 30000);
            QCOMPARE(grabbed(*excluding), otherColour);
        }
    }

    // Between the moment a snapshot is readied and the press, windows come and go and what is
    // left out changes; the snapshot shows the screen as it is at the press.
    void preparedSnapshotShowsThePress_data()
    {
        // The first two columns say whether the window is open when the snapshot is readied and at
        // the press, the next two whether this process is left out at each moment. The expected
        // colour follows from the press alone.
        QTest::addColumn<bool>("openWhilePreparing");
        QTest::addColumn<bool>("openAtPress");
        QTest::addColumn<bool>("leftOutWhilePreparing");
        QTest::addColumn<bool>("leftOutAtPress");
        QTest::addColumn<QRgb>("expected");
        QTest::addRow("window opened after") << false << true << false << false << lateColour;
        QTest::addRow("own window opened after, left out")
            << false << true << false << true << otherColour;
        QTest::addRow("own window closed before the press")
            << true << false << true << false << otherColour;
        QTest::addRow("own window open throughout, left out")
            << true << true << true << true << otherColour;
        // Readied with the window left out but captured with it shown, so the capture can't simply
        // reuse what was decided when it was readied.
        QTest::addRow("own window open throughout, shown")
            << true << true << true << false << lateColour;
    }
    void preparedSnapshotShowsThePress()
    {
        QFETCH(bool, openWhilePreparing);
        QFETCH(bool, openAtPress);
        QFETCH(bool, leftOutWhilePreparing);
        QFETCH(bool, leftOutAtPress);
        QFETCH(QRgb, expected);
        SolidWindow window(lateColour, QRect(450, 300, 200, 150));
        if (openWhilePreparing)
            QVERIFY(showAndWait(window));
        ScreenArea configuration;
        configuration.showsCursor = false;
        // Takes the exclusion of the preparing moment, while captureImage() below gets the one of
        // the press; the two may disagree.
        m_source.prepareImageCapture(shaped(filter(leftOutWhilePreparing), configuration));
        if (openAtPress && !openWhilePreparing)
            QVERIFY(showAndWait(window));
        if (!openAtPress && openWhilePreparing) {
            // The window keeps its geometry after hiding, so the point checked below is still the
            // place where it was.
            window.hide();
            QTest::qWait(300);
        }
        const QImage image = m_source.captureImage(shaped(filter(leftOutAtPress), configuration));
        QCOMPARE(image.pixel(pixel(QRectF(window.geometry()).center())), expected);
    }

    // Readied memory is shared with the X server; none of it may outlive its use.
    void preparedSnapshotMemoryIsLetGo()
    {
        ScreenArea configuration;
        configuration.showsCursor = false;
        const QSize pixels = (m_display.frame.size() * m_display.scale).toSize();
        const auto ownSharedSegments = [&] {
            // Four bytes a pixel: a display of 1920x1080 pixels needs 8,294,400 bytes. The first
            // factor is widened so that the product is worked out in 64 bits, and the leading ::
            // calls the function, not this lambda of the same name.
            return ::ownSharedSegments(qint64(pixels.width()) * pixels.height() * 4);
        };
        // The starting point for the counts below; it also means that the tests before this one
        // have left no such segment behind.
        QCOMPARE(ownSharedSegments(), 0);
        m_source.prepareImageCapture(shaped(filter(true), configuration));
        QCOMPARE(ownSharedSegments(), 1);
        m_source.forgetPreparedImageCapture();
        // Polled, because a segment disappears only with its last attachment and the X server may
        // let go a little later than this process.
        QTRY_COMPARE(ownSharedSegments(), 0);
        // The second way for the memory to end: used up by a capture instead of being forgotten.
        m_source.prepareImageCapture(shaped(filter(true), configuration));
        {
            // The inner block destroys the image before the count, so that it can't keep any
            // memory alive.
            const QImage image = m_source.captureImage(shaped(filter(true), configuration));
            QCOMPARE(image.pixel(pixel(QRectF(m_window->geometry()).center())), otherColour);
        }
        QTRY_COMPARE(ownSharedSegments(), 0);
    }

    void pixelSizes_data()
    {
        // No rectangle means the whole display, and an empty configured size means as many pixels
        // as the source has.
        QTest::addColumn<std::optional<QRectF>>("sourceRect");
        QTest::addColumn<QSize>("configured");
        QTest::addColumn<QSizeF>("expectedPoints");
        const QSizeF display = m_display.frame.size();
        QTest::addRow("whole display, own size") << std::optional<QRectF>() << QSize() << display;
        QTest::addRow("whole display, configured size")
            << std::optional<QRectF>() << (display * m_display.scale).toSize() << display;
        QTest::addRow("area, own size")
            << std::optional<QRectF>(QRectF(10, 40, 301, 151)) << QSize() << QSizeF(301, 151);
        // 301x151 is odd both ways and 302x152 is the next even size, so the picture is stretched
        // slightly instead of cut.
        QTest::addRow("area, rounded up to even pixels")
            << std::optional<QRectF>(QRectF(10, 40, 301, 151))
            << QSize(302, 152) * int(m_display.scale) << QSizeF(302, 152);
        QTest::addRow("area, halved") << std::optional<QRectF>(QRectF(10, 40, 300, 150))
                                      << QSize(150, 75) * int(m_display.scale) << QSizeF(150, 75);
    }
    void pixelSizes()
    {
        QFETCH(std::optional<QRectF>, sourceRect);
        QFETCH(QSize, configured);
        QFETCH(QSizeF, expectedPoints);
        ScreenArea configuration;
        configuration.sourceRect = sourceRect;
        configuration.sizePx = configured;
        configuration.showsCursor = false;
        const QSize expected = (expectedPoints * m_display.scale).toSize();

        const QImage shot = m_source.captureImage(shaped(filter(true), configuration));
        QCOMPARE(shot.size(), expected);
        QCOMPARE(shot.format(), QImage::Format_RGB32);
        QImage frame(expected, QImage::Format_RGB32);
        // constBits() rather than bits(), which could detach the image and move its storage,
        // spoiling the comparison after the grab.
        const uchar* storage = frame.constBits();
        m_source.makeGrabber(shaped(filter(true), configuration))->grab(frame);
        QCOMPARE(frame.constBits(), storage); // the caller's frame is reused
        // The areas span y 40 to 191 and so end above the own window, which begins at 200. Scaling
        // one plain colour has to give that colour exactly, also at the edges.
        if (sourceRect) {
            // Away from the WM's borders the whole area is the other application's window.
            QCOMPARE(countPixelsOtherThan(shot, otherColour), 0);
            QCOMPARE(countPixelsOtherThan(frame, otherColour), 0);
        } else {
            QCOMPARE(shot.pixel(pixel(QRectF(m_window->geometry()).center())), otherColour);
        }
    }

    void areaPastTheDisplayEdgeIsBlack()
    {
        const QSizeF display = m_display.frame.size();
        ScreenArea configuration;
        // Starts 50 points inside the bottom right corner and is 100 wide and high, so only its
        // top left quarter lies on the display.
        configuration.sourceRect = QRectF(display.width() - 50, display.height() - 50, 100, 100);
        configuration.showsCursor = false;
        const QImage image = m_source.captureImage(shaped(filter(true), configuration));
        const qreal s = m_display.scale;
        QCOMPARE(image.size(), QSize(100, 100) * int(s));
        QCOMPARE(image.pixel(QPoint(25, 25) * s), otherColour);
        // One point each to the right, below and diagonally past the corner, and then near the far
        // corner of the image. The size stays as asked, and what lies off the display is filled,
        // not cut away.
        for (const QPoint p : {QPoint(75, 25), QPoint(25, 75), QPoint(75, 75), QPoint(99, 99)})
            QCOMPARE(image.pixel(p * s), qRgb(0, 0, 0));
    }

    void pointerOnlyWhenAsked()
    {
        // The area around this point, x 650 to 750 and y 400 to 500, holds only the red window, so
        // any other colour in it belongs to the pointer.
        const QPoint at = m_display.frame.topLeft().toPoint() + QPoint(700, 450);
        QCursor::setPos(at);
        QTest::qWait(300);
        ScreenArea configuration;
        configuration.sourceRect =
            QRectF(QPointF(at) - m_display.frame.topLeft() - QPointF(50, 50), QSizeF(100, 100));
        configuration.showsCursor = true;
        QImage frame;
        m_source.makeGrabber(shaped(filter(true), configuration))->grab(frame);
        QVERIFY(countPixelsOtherThan(frame, otherColour) > 20);
        // A screenshot leaves the pointer out even though showsCursor is still true here; only the
        // grabber's frames include it.
        const QImage shot = m_source.captureImage(shaped(filter(true), configuration));
        QCOMPARE(countPixelsOtherThan(shot, otherColour), 0);
        configuration.showsCursor = false;
        m_source.makeGrabber(shaped(filter(true), configuration))->grab(frame);
        QCOMPARE(countPixelsOtherThan(frame, otherColour), 0);
        // Parked again, so that the pointer doesn't lie in the areas of later tests.
        QCursor::setPos(m_display.frame.topLeft().toPoint() + QPoint(5, 500));
    }

    void displayGoneFailsClearly()
    {
        // Keeps the valid frame and changes only the ID, so the capture has to look up the display
        // and not rely on the rectangle it is given.
        Korvel::Display gone = m_display;
        gone.displayID = 1; // an atom that names no monitor
        QVERIFY_THROWS_EXCEPTION(PlatformError, m_source.captureImage(whole(gone)));
    }

    void serverGoneMidGrab()
    {
        // A server of its own, because it is killed below and the session's server must survive
        // for the remaining tests.
        KorvelTest::PrivateXServer server({});
        QVERIFY(!server.name().isEmpty());
        X11CaptureSource source(server.name().toLocal8Bit());
        const ScreenContent content = source.content();
        QCOMPARE(content.displays.size(), size_t(1));
        QCOMPARE(content.displays.front().frame, QRectF(0, 0, 640, 480));
        const auto grabber = source.makeGrabber(whole(content.displays.front()));
        QImage frame;
        grabber->grab(frame);
        QCOMPARE(frame.size(), QSize(640, 480));
        // Readied before the kill, so captureImage() is also tried with a preparation that belongs
        // to the dead connection.
        source.prepareImageCapture(whole(content.displays.front()));
        server.kill();
        QVERIFY_THROWS_EXCEPTION(PlatformError, grabber->grab(frame));
        // Once more on the same grabber: each later call must fail with the same kind of error,
        // not only the one that first finds the connection broken.
        QVERIFY_THROWS_EXCEPTION(PlatformError, grabber->grab(frame));
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 source.captureImage(whole(content.displays.front())));
    }

    void serverWithoutExtensions_data()
    {
        QTest::addColumn<QString>("extension");
        // Leaving windows out needs both Composite and RENDER. Without MIT-SHM the exclusion must
        // still work.
        QTest::addColumn<bool>("canExclude");
        QTest::addRow("no Composite") << "Composite" << false;
        QTest::addRow("no RENDER") << "RENDER" << false;
        QTest::addRow("no MIT-SHM") << "MIT-SHM" << true;
    }
    void serverWithoutExtensions()
    {
        QFETCH(QString, extension);
        QFETCH(bool, canExclude);
        KorvelTest::PrivateXServer server({"-extension", extension});
        QVERIFY(!server.name().isEmpty());
        const std::unique_ptr<QProcess> other =
            KorvelTest::startColourWindow({"#c02020", "fullscreen"}, server.name());
        QVERIFY(other);
        X11CaptureSource source(server.name().toLocal8Bit());
        const ScreenContent content = source.content();
        QCOMPARE(content.applications.size(), size_t(1));
        // Excludes the only application there is, so a working exclusion leaves an empty screen.
        ScreenArea excluding = whole(content.displays.front(), content.applications);
        ScreenArea configuration;
        configuration.showsCursor = false;
        const QImage excluded = source.captureImage(shaped(excluding, configuration));
        const QImage included =
            source.captureImage(shaped(whole(content.displays.front()), configuration));
        const QPoint centre(320, 240);
        QCOMPARE(included.pixel(centre), otherColour);
        // Black where the window was left out with nothing beneath it. Where exclusion isn't
        // possible the capture doesn't fail but shows the window as it is.
        QCOMPARE(excluded.pixel(centre), canExclude ? qRgb(0, 0, 0) : otherColour);
        // A screenshot carries the reason as text inside the image, while a grabber is asked for
        // it directly. Both must be empty exactly when exclusion works.
        const QString reason = excluded.text(X11CaptureSource::exclusionUnavailableTextKey());
        QCOMPARE(reason.isEmpty(), canExclude);
        if (!canExclude)
            QVERIFY2(reason.contains(extension), qPrintable(reason));
        QCOMPARE(source.makeGrabber(shaped(excluding, configuration))
                     ->exclusionUnavailableReason()
                     .isEmpty(),
                 canExclude);
        // A plain read scales as well.
        configuration.sizePx = QSize(320, 240);
        // Half of 640x480, so (160, 120) is again the centre of the screen.
        const QImage half = source.captureImage(shaped(excluding, configuration));
        QCOMPARE(half.size(), QSize(320, 240));
        QCOMPARE(half.pixel(160, 120), canExclude ? qRgb(0, 0, 0) : otherColour);
        KorvelTest::stop(other.get());
    }

    void rootBackgroundWhereNoWindowIs_data()
    {
        QTest::addColumn<bool>("viaGrabber");
        QTest::addRow("screenshot") << false;
        QTest::addRow("video frame") << true;
    }
    // Last: it takes the other application's window away, baring the root window, whose
    // background xsetroot sets without publishing a pixmap of it.
    void rootBackgroundWhereNoWindowIs()
    {
        QFETCH(bool, viaGrabber);
        // The same colour as the "#3366cc" given to xsetroot below.
        const QRgb rootColour = qRgb(0x33, 0x66, 0xcc);
        QCOMPARE(QProcess::execute("xsetroot", {"-solid", "#3366cc"}), 0);
        KorvelTest::stop(m_other.get());
        // At 80% of the width and height, for example (1536, 864) on a display of 1920x1080, which
        // is clear of both own windows.
        const QPointF bare = m_display.frame.topLeft() +
                             QPointF(m_display.frame.width() * 0.8, m_display.frame.height() * 0.8);
        QScreen* screen = QGuiApplication::primaryScreen();
        // Reads the screen through Qt, independently of the capture under test. The ratio turns
        // points into pixels: an image 3840 wide for a screen of 1920 points gives 2.
        auto shown = [&] {
            const QImage image = screen->grabWindow(0).toImage();
            const qreal pixelsPerPoint = qreal(image.width()) / screen->geometry().width();
            return image.pixel((bare * pixelsPerPoint).toPoint());
        };
        // A compositing manager paints the background itself, from no pixmap it knows of.
        if (!X11WindowSystem().compositingManagerRunning())
            QTRY_COMPARE(shown(), rootColour);
        // Compared with what is on the screen and not with rootColour, since a compositing manager
        // may paint something else there.
        QTRY_COMPARE(capturedAt(bare, true, viaGrabber), shown());
        // Only unequal is asked for, because what lies beneath the own window now depends on who
        // paints the background.
        QVERIFY(capturedAt(QRectF(m_window->geometry()).center(), true, viaGrabber) !=
                windowColour);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Declared after the application, so the windows it owns are destroyed first, as Qt needs.
    TestX11Capture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_X11Capture.moc"
