// The X server's displays and applications as Korvel sees them, on two RandR monitors.
#include "CaptureTestSupport.h"
#include "PlatformError.h"
#include "ScreenAreas.h"
#include "x11/X11CaptureSource.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QScreen>
#include <xcb/xcb.h>

using namespace Korvel;
using KorvelTest::shaped;
using KorvelTest::whole;

namespace {

// Looks a monitor's name up as an X atom, the number these tests expect as its display ID. The 1
// passed to xcb_intern_atom means only-if-exists, so a name the server has never seen gives 0
// instead of a new atom.
quint32 atom(const char* name)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(strlen(name)), name), nullptr);
    // The reply is null when the connection or the request failed; that too becomes 0, so callers
    // can't tell it from an unknown name.
    const quint32 result = reply ? reply->atom : 0;
    std::free(reply);
    xcb_disconnect(c);
    return result;
}

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

bool xrandr(const QStringList& arguments)
{
    // execute blocks until xrandr ends and returns a negative value when it can't start or
    // crashes, so those cases count as failure too.
    return QProcess::execute("xrandr", arguments) == 0;
}

} // namespace

// Needs monitors named LEFT and RIGHT, each 960 by 1080 pixels and side by side. One capture
// source serves all the tests, and Qt Test runs them in the order declared, so a test that changes
// the monitors has to restore them for those after it.
class TestX11Displays : public QObject
{
    Q_OBJECT

    X11CaptureSource m_source;

private Q_SLOTS:
    void monitorsAreDisplays_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("pixels");
        QTest::addRow("left, primary") << "LEFT" << QRect(0, 0, 960, 1080);
        QTest::addRow("right") << "RIGHT" << QRect(960, 0, 960, 1080);
    }
    void monitorsAreDisplays()
    {
        QFETCH(QString, name);
        QFETCH(QRect, pixels);
        const ScreenContent content = m_source.content();
        QCOMPARE(content.displays.size(), size_t(2));
        const quint32 id = atom(qPrintable(name));
        QVERIFY(id != 0);
        const auto display =
            std::find_if(content.displays.begin(), content.displays.end(),
                         [&](const Korvel::Display& d) { return d.displayID == id; });
        QVERIFY(display != content.displays.end());

        const QScreen* screen = screenNamed(name);
        QVERIFY(screen);
        QCOMPARE(display->frame, QRectF(screen->geometry()));
        QCOMPARE(display->scale, screen->devicePixelRatio());
        // The frame's size is in points: at scale 2 it is 480 by 540, which gives 960 by 1080
        // pixels again.
        QCOMPARE((display->frame.size() * display->scale).toSize(), pixels.size());
        QCOMPARE(m_source.displayID(screen), std::optional<quint32>(id));
    }

    void mainDisplayIsTheMonitorHoldingThePrimaryOutput()
    {
        QCOMPARE(m_source.mainDisplayID(), atom("LEFT"));
    }

    void screenMatchingNoMonitorHasNoDisplay()
    {
        QCOMPARE(m_source.displayID(nullptr), std::nullopt);
        QScreen* right = screenNamed("RIGHT");
        QVERIFY(right);
        // Qt still holds the screen until it next reads its events.
        QVERIFY(xrandr({"--delmonitor", "RIGHT"}));
        // Both answers are taken while RIGHT is gone but compared only after it is back, so a
        // failed comparison doesn't leave later tests with one monitor.
        const std::optional<quint32> id = m_source.displayID(right);
        const ScreenContent content = m_source.content();
        // Width and height are each given as pixels/millimetres, then comes the offset; "none"
        // ties the monitor to no output.
        QVERIFY(xrandr({"--setmonitor", "RIGHT", "960/254x1080/285+960+0", "none"}));
        QCOMPARE(id, std::nullopt);
        QCOMPARE(content.displays.size(), size_t(1));
        // Lets Qt handle the monitor changes before the next test. The screen pointer taken above
        // may no longer be valid after this.
        QTest::qWait(500);
    }

    void applicationsOwnTheTopLevelWindows()
    {
        QRasterWindow own;
        own.setGeometry(100, 100, 200, 200);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own, 30000));
        QRasterWindow popup;
        popup.setFlags(Qt::ToolTip);
        popup.setGeometry(400, 100, 100, 100);
        std::unique_ptr<QProcess> other =
            KorvelTest::startColourWindow({"red", "600", "100", "200", "200"});
        QVERIFY(other);

        auto pids = [&] {
            std::vector<qint64> result;
            for (const RunningApplication& a : m_source.content().applications)
                result.push_back(a.processID);
            return result;
        };
        auto lists = [](const std::vector<qint64>& list, qint64 pid) {
            // Exactly one entry: a missing process fails, and so does one listed twice.
            return std::count(list.begin(), list.end(), pid) == 1;
        };
        std::vector<qint64> listed = pids();
        QVERIFY(lists(listed, QCoreApplication::applicationPid()));
        QVERIFY(lists(listed, other->processId()));

        // An override-redirect popup alone still makes its process an application.
        own.hide();
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup, 30000));
        // The exposure wait covers only the popup; this pause leaves time for the hidden window to
        // go as well.
        QTest::qWait(200);
        listed = pids();
        QVERIFY(lists(listed, QCoreApplication::applicationPid()));
        KorvelTest::stop(other.get());
    }

    void capturesReachAcrossTheSharedEdge_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("left") << "LEFT";
        QTest::addRow("right") << "RIGHT";
    }
    void capturesReachAcrossTheSharedEdge()
    {
        QFETCH(QString, name);
        const ScreenContent content = m_source.content();
        const auto display = std::find_if(
            content.displays.begin(), content.displays.end(),
            [&](const Korvel::Display& d) { return d.displayID == atom(qPrintable(name)); });
        QVERIFY(display != content.displays.end());
        // A window of another application across both displays' shared edge, placed in pixels.
        std::unique_ptr<QProcess> other =
            KorvelTest::startColourWindow({"#c02020", "760", "700", "400", "380"}, {}, true);
        QVERIFY(other);

        // 100 pixels on each side of the shared edge, 100 pixels high.
        const bool isLeft = name == "LEFT";
        const qreal s = display->scale;
        ScreenArea configuration;
        // Both rows ask for the same desktop pixels, x from 860 to 1060: RIGHT starts at 960, so
        // its -100 is 860. The window spans 760 to 1160 and covers them all.
        configuration.sourceRect = QRectF(isLeft ? 860 : -100, 700, 200, 100);
        // The source rectangle is in points; at scale 2, 860 becomes 430 and the size 100 by 50,
        // yet the image is still 200 by 100 pixels.
        configuration.sourceRect =
            QRectF(configuration.sourceRect->topLeft() / s, configuration.sourceRect->size() / s);
        // A pointer drawn into the image could cover a sampled pixel.
        configuration.showsCursor = false;
        const QImage image = m_source.captureImage(shaped(whole(*display), configuration));
        QCOMPARE(image.size(), QSize(200, 100));
        // On X11 both monitors are one root window: the neighbour's part shows what it shows.
        QCOMPARE(image.pixel(isLeft ? 50 : 150, 50), qRgb(0xc0, 0x20, 0x20));
        QCOMPARE(image.pixel(isLeft ? 150 : 50, 50), qRgb(0xc0, 0x20, 0x20));
        // Past the screen's bottom edge no monitor is.
        configuration.sourceRect->translate(0, 1080 / s - configuration.sourceRect->top() - 50 / s);
        // The area now runs from y 1030 to 1130: row 25 is y 1055, inside the window, and row 75
        // is y 1105, below both monitors, where black is expected.
        const QImage pastBottom = m_source.captureImage(shaped(whole(*display), configuration));
        QCOMPARE(pastBottom.pixel(isLeft ? 150 : 50, 25), qRgb(0xc0, 0x20, 0x20));
        QCOMPARE(pastBottom.pixel(isLeft ? 150 : 50, 75), qRgb(0, 0, 0));
        KorvelTest::stop(other.get());
    }

    void preflight()
    {
        QVERIFY(m_source.preflight());
        QVERIFY(!X11CaptureSource(":987").preflight());
    }

    void unreachableDisplayFailsClearly()
    {
        // Constructed outside the try block: an unreachable display must show up as an error on
        // use, not on construction.
        X11CaptureSource nowhere(":987");
        try {
            nowhere.content();
            QFAIL("no error");
        } catch (const PlatformError& error) {
            QVERIFY2(error.description().contains(":987"), qPrintable(error.description()));
        }
        QVERIFY_THROWS_EXCEPTION(PlatformError, nowhere.mainDisplayID());
    }
};

int main(int argc, char** argv)
{
    // The application must exist before the tests ask for screens or open windows. It also removes
    // the options Qt itself understands from argv, leaving the rest to qExec.
    QGuiApplication app(argc, argv);
    TestX11Displays test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_X11Displays.moc"
