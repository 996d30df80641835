// On a Wayland session whose desktop portal is gone or was never there, a capture fails with the
// bus's reason, and nothing says the user refused anything.
#include "LinuxPlatform.h"
#include "PlatformError.h"
#include "Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Korvel;

class PortalMissingTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_bus;

private Q_SLOTS:
    // A session bus of the test's own that can start nothing: no portal answers on it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile config(m_dir.filePath("bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        QVERIFY(QDir(m_dir.path()).mkdir("services"));
        config.write(
            "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(m_dir.path()) +
            "</listen><auth>EXTERNAL</auth><servicedir>" +
            QFile::encodeName(m_dir.filePath("services")) +
            "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
            "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n");
        config.close();
        m_bus.start("dbus-daemon",
                    {"--config-file=" + config.fileName(), "--print-address=1", "--nofork"});
        QVERIFY(m_bus.waitForReadyRead(10000));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
        qputenv("KORVEL_SESSION", "wayland");
    }
    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void captureSaysThePortalDoesNotAnswer()
    {
        const std::shared_ptr<ScreenSource> screens = makeLinuxScreenSource();
        // Nothing to ask before the capture: the permission alert is not Korvel's answer here.
        QVERIFY(screens->preflight());
        ScreenArea area;
        area.display = Korvel::Display{1, QRectF(0, 0, 640, 480), 1.0};
        for (const bool video : {false, true}) {
            try {
                if (video)
                    screens->makeVideoFrames(area);
                else
                    screens->captureImage(area);
                QFAIL("no error");
            } catch (const PlatformError& error) {
                QCOMPARE(error.kind(), PlatformError::Kind::failure);
                QVERIFY2(error.description().startsWith("Korvel cannot capture the screen: the "
                                                        "desktop portal does not answer ("),
                         qPrintable(error.description()));
                QVERIFY2(error.description().contains("org.freedesktop.portal.Desktop"),
                         qPrintable(error.description()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(PortalMissingTest)
#include "tst_PortalMissing.moc"
