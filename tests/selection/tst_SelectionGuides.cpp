// The guides of the area overlays on a two-screen X desktop, at the scale the test runs at: the
// hint and the size of the rectangle, shown on the screen under the pointer only, never recorded.
#include "CaptureEngine.h"
#include "CaptureTestSupport.h"
#include "LinuxPlatform.h"
#include "OverlayTestSupport.h"
#include "Patience.h"
#include "RegionSelector.h"
#include "SelectionView.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Korvel::RegionSelector;
using Korvel::SelectionView;
using KorvelTest::visibleOverlays;
using KorvelTest::xdotool;

namespace {

constexpr int stateLimitMs = Korvel::Test::patienceMs;
// A light colour behind everything: the plates must stand out from it.
const QColor backdrop(230, 230, 210);

qreal scale()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

// A point of a screen (in points from its top-left corner) in the X server's pixels. Qt keeps each
// screen's origin in pixels and scales only the lengths from it.
QPoint pixelOf(int screen, QPointF local)
{
    return (QPointF(QGuiApplication::screens().at(screen)->geometry().topLeft()) + local * scale())
        .toPoint();
}

// Where a pixel of the X server lies on an overlay, in the overlay's points.
QPointF pointOn(SelectionView* overlay, QPoint pixel)
{
    return QPointF(pixel - overlay->geometry().topLeft()) / scale();
}

// xdotool speaks in pixels.
QStringList moveTo(QPoint pixel)
{
    return {"mousemove", QString::number(pixel.x()), QString::number(pixel.y())};
}

// The screen's pixel at a point of an overlay (which covers its screen), read back from the X
// server.
QColor seenOn(SelectionView* overlay, QPointF local)
{
    const QImage image = overlay->screen()->grabWindow(0).toImage();
    return image.pixelColor((local * image.width() / overlay->width()).toPoint());
}

// The plates are nearly black; the dimmed backdrop is not.
bool dark(const QColor& c)
{
    return c.red() < 70 && c.green() < 70 && c.blue() < 70;
}

// Inside a plate but clear of its text: the padding at its left end.
QPointF padding(const QRectF& plate)
{
    return {plate.left() + 4, plate.center().y()};
}

} // namespace

class TestSelectionGuides : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_backdrop;
    std::unique_ptr<RegionSelector> m_selector;
    int m_completed = 0;

    bool open(QPoint pointer)
    {
        if (!xdotool(moveTo(pointer)))
            return false;
        m_selector->begin([this](const QRectF&, QScreen*) { ++m_completed; });
        const QList<SelectionView*> overlays = visibleOverlays();
        if (overlays.size() != QGuiApplication::screens().size())
            return false;
        for (SelectionView* overlay : overlays) {
            if (!QTest::qWaitForWindowExposed(overlay, stateLimitMs))
                return false;
        }
        return true;
    }

    // Which overlays show the hint (h) and the size (s), and whether the screen shows each plate.
    QString shown()
    {
        QString state;
        for (SelectionView* overlay : visibleOverlays()) {
            state += '[';
            if (const QRectF hint = overlay->hintPlate(); !hint.isNull())
                state += dark(seenOn(overlay, padding(hint))) ? "h" : "h not on screen";
            if (const QRectF size = overlay->sizePlate(); !size.isNull())
                state += dark(seenOn(overlay, padding(size))) ? "s" : "s not on screen";
            state += ']';
        }
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        m_backdrop = KorvelTest::startColourWindow({backdrop.name(), "0", "0",
                                                    QString::number(desktop.width()),
                                                    QString::number(desktop.height())});
        QVERIFY(m_backdrop);
    }

    void cleanupTestCase() { KorvelTest::stop(m_backdrop.get()); }

    void init()
    {
        m_completed = 0;
        m_selector = std::make_unique<RegionSelector>(Korvel::makeLinuxWindowSystem());
    }

    void cleanup()
    {
        m_selector.reset();
        QTRY_VERIFY(visibleOverlays().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void hintFollowsThePointer_data()
    {
        QTest::addColumn<int>("first");
        QTest::addRow("pointer on the first screen") << 0;
        QTest::addRow("pointer on the second screen") << 1;
    }
    void hintFollowsThePointer()
    {
        QFETCH(int, first);
        const int other = 1 - first;
        QVERIFY(open(pixelOf(first, {100, 100})));
        const QString expected[] = {"[h][]", "[][h]"};
        QTRY_COMPARE_WITH_TIMEOUT(shown(), expected[first], stateLimitMs);
        SelectionView* overlay = visibleOverlays().at(first);
        QCOMPARE(overlay->hintText(), "Drag to choose the area to record \u2014 Esc to cancel");
        // In the middle of its screen, where nothing else is yet.
        QCOMPARE(overlay->hintPlate().center(), QRectF(QPointF(0, 0), overlay->size()).center());

        QVERIFY(xdotool(moveTo(pixelOf(other, {200, 150}))));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), expected[other], stateLimitMs);
        QCOMPARE(m_completed, 0);
    }

    // The size in pixels beside the rectangle, on the screen the pointer is on, as the drag moves
    // on and into the other screen; the hint gets out of the rectangle's way.
    void sizeFollowsTheDrag()
    {
        const QPoint press = pixelOf(0, {100, 120});
        QVERIFY(open(press));
        SelectionView* first = visibleOverlays().at(0);
        SelectionView* second = visibleOverlays().at(1);
        const QRectF screen(QPointF(0, 0), first->size());
        const struct
        {
            QPoint to;
            int overlay;
        } moves[] = {
            {pixelOf(0, {300, 220}), 0},
            // Across the middle of the screen, where the hint was.
            {pixelOf(0, screen.bottomRight() - QPointF(140, 60)), 0},
            {pixelOf(1, {120, 300}), 1},
        };
        QVERIFY(xdotool(QStringList{"mousedown", "1"}));
        for (const auto& move : moves) {
            QVERIFY(xdotool(moveTo(move.to)));
            const QPoint px = move.to - press;
            const QString text = QString("%1 \u00d7 %2").arg(px.x()).arg(px.y());
            SelectionView* overlay = move.overlay ? second : first;
            QTRY_COMPARE_WITH_TIMEOUT(overlay->sizeText(), text, stateLimitMs);
            QTRY_COMPARE_WITH_TIMEOUT(shown(), move.overlay ? "[][hs]" : "[hs][]", stateLimitMs);
            // Neither plate covers the rectangle's part on that screen.
            const QRectF local =
                SelectionView::selectionRect(pointOn(overlay, press), pointOn(overlay, move.to));
            QVERIFY(!overlay->sizePlate().intersects(local));
            QVERIFY(!overlay->hintPlate().intersects(local));
            QVERIFY(QRectF(QPointF(0, 0), overlay->size()).contains(overlay->sizePlate()));
        }
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_COMPARE(m_completed, 1);
    }

    // Korvel's own windows never reach a capture: an area recorded while the overlays are up
    // shows the backdrop where the hint is.
    void hintIsNotRecorded()
    {
        QVERIFY(open(pixelOf(0, {100, 100})));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), "[h][]", stateLimitMs);
        SelectionView* overlay = visibleOverlays().at(0);
        // In the screen's own points, as the engine takes them.
        const QRectF hint =
            overlay->hintPlate().translated(overlay->screen()->geometry().topLeft());
        const QRectF area = hint.adjusted(-20, -20, 20, 20);

        QTemporaryDir dir;
        const QString file = dir.filePath("area.mp4");
        QScreen* screen = overlay->screen();
        const auto service = Korvel::makeLinuxScreenSource();
        Korvel::CaptureEngine engine(service, nullptr, Korvel::makeLinuxRecorders(),
                                     Korvel::CaptureEngine::resourceFolderBesideExecutable());
        engine
            .startVideo(QUrl::fromLocalFile(file), area, service->displayID(screen).value_or(0),
                        screen->geometry(), screen->devicePixelRatio())
            .waitForFinished();
        QTest::qWait(1000);
        engine.stop().waitForFinished();

        const QImage frame = KorvelTest::videoFrameAt(file, 0.5);
        QVERIFY(!frame.isNull());
        QCOMPARE(frame.size(),
                 QSize(int(area.width() * scale()) / 2 * 2, int(area.height() * scale()) / 2 * 2));
        for (int y = 0; y < frame.height(); y += 2) {
            for (int x = 0; x < frame.width(); x += 2) {
                const QColor seen = frame.pixelColor(x, y);
                QVERIFY2(std::abs(seen.red() - backdrop.red()) <= 16 &&
                             std::abs(seen.green() - backdrop.green()) <= 16 &&
                             std::abs(seen.blue() - backdrop.blue()) <= 16,
                         qPrintable(QString("(%1, %2): %3").arg(x).arg(y).arg(seen.name())));
            }
        }
    }
};

QTEST_MAIN(TestSelectionGuides)
#include "tst_SelectionGuides.moc"
