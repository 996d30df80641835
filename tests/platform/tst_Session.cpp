// Which desktop Korvel takes itself to run on, and what it captures through there.
#include "LinuxPlatform.h"
#include "PlatformError.h"
#include "Session.h"

#include <QCoreApplication>
#include <QTest>

using namespace Korvel;

Q_DECLARE_METATYPE(Korvel::SessionKind)

class SessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        for (const char* name : {"KORVEL_SESSION", "WAYLAND_DISPLAY", "DISPLAY"})
            qunsetenv(name);
    }

    void kindFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<SessionKind>("kind");
        const QByteArray none;
        const QByteArray x("x11"), nothing("none"), wayland("wayland-0"), display(":0");
        QTest::addRow("an X display") << none << none << display << SessionKind::x11;
        // Qt may be put on XWayland, where X sees only X clients: still a Wayland session.
        QTest::addRow("XWayland beside a Wayland display")
            << none << wayland << display << SessionKind::wayland;
        QTest::addRow("a Wayland display alone") << none << wayland << none << SessionKind::wayland;
        QTest::addRow("neither") << none << none << none << SessionKind::none;
        QTest::addRow("forced to X11 on Wayland") << x << wayland << display << SessionKind::x11;
        QTest::addRow("forced to nothing on X11")
            << nothing << none << display << SessionKind::none;
    }
    void kindFromTheEnvironment()
    {
        QFETCH(QByteArray, forced);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        if (!forced.isEmpty())
            qputenv("KORVEL_SESSION", forced);
        if (!wayland.isEmpty())
            qputenv("WAYLAND_DISPLAY", wayland);
        if (!x11.isEmpty())
            qputenv("DISPLAY", x11);
        QTEST(sessionKind(), "kind");
    }

    // Nothing to capture through: every capture says why in plain words, none asks anything.
    void noSessionCapturesNothing()
    {
        for (const auto& source : {makeLinuxScreenSource(), makeLinuxSnapshotScreenSource()}) {
            QVERIFY(!source->preflight());
            try {
                source->content();
                QFAIL("no error");
            } catch (const PlatformError& error) {
                QCOMPARE(error.description(), noSessionReason());
                QCOMPARE(error.kind(), PlatformError::Kind::failure);
            }
            // Each kind is hidden, with the same reason for whoever asks for it.
            for (const CaptureKind kind :
                 {CaptureKind::snapshot, CaptureKind::audio, CaptureKind::video})
                QCOMPARE(source->unavailableReason(kind), std::optional(noSessionReason()));
            QVERIFY_THROWS_EXCEPTION(PlatformError, source->captureImage(ScreenArea()));
            QVERIFY_THROWS_EXCEPTION(PlatformError, source->makeVideoFrames(ScreenArea()));
        }
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_Session.moc"
