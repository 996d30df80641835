// On a Wayland session whose desktop portal is gone or was never there, a capture fails with the
// bus's reason, and nothing says the user refused anything; a portal whose dialog is never
// answered holds the capture only until the process is told to end.
#include "LinuxPlatform.h"
#include "PlatformError.h"
#include "Session.h"
#include "WaitInterruption.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Korvel;

namespace {

// A screen-cast portal whose Start dialog never gets an answer: every other call is answered.
class UnansweredPortal : public QDBusVirtualObject
{
public:
    bool called(const QString& member) const
    {
        const QMutexLocker locker(&m_mutex);
        return m_calls.contains(member);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus = connection;
        {
            const QMutexLocker locker(&m_mutex);
            m_calls << message.member();
        }
        if (message.member() == "Get") {
            // Its version, or every kind of source and pointer.
            const uint value = message.arguments().value(1).toString() == "version" ? 4U : 7U;
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        const QVariantMap options =
            qdbus_cast<QVariantMap>(message.arguments().value(int(message.arguments().size()) - 1));
        if (!options.contains("handle_token")) {
            bus.send(message.createReply());
            return true;
        }
        const QString request = "/org/freedesktop/portal/desktop/request/" +
                                message.service().mid(1).replace('.', '_') + "/" +
                                options.value("handle_token").toString();
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (message.member() == "Start")
            return true;
        QVariantMap results;
        if (message.member() == "CreateSession")
            results.insert("session_handle", "/org/freedesktop/portal/desktop/session/korvel/s" +
                                                 options.value("session_handle_token").toString());
        QDBusMessage response =
            QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        response << 0U << results;
        bus.send(response);
        return true;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
};

} // namespace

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

    // Last: the interruption holds for the rest of the process.
    void unansweredDialogEndsWhenTheProcessIsToldTo()
    {
        // On a thread of its own: the capture may hold this one while it waits.
        QThread portalThread;
        portalThread.start();
        UnansweredPortal portal;
        portal.moveToThread(&portalThread);
        const auto stopThread = qScopeGuard([&] {
            portalThread.quit();
            portalThread.wait();
        });
        QDBusConnection holder =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "unanswered portal");
        QVERIFY(holder.registerVirtualObject("/org/freedesktop/portal/desktop", &portal,
                                             QDBusConnection::SubPath));
        QVERIFY(holder.registerService("org.freedesktop.portal.Desktop"));
        const std::shared_ptr<ScreenSource> screens = makeLinuxScreenSource();
        ScreenArea area;
        area.display = Korvel::Display{1, QRectF(0, 0, 640, 480), 1.0};
        // As a signal's handler does, once the dialog is up.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (portal.called("Start"))
                interruptPlatformWaits();
        });
        poll.start(20);
        QString failure;
        try {
            screens->makeVideoFrames(area);
        } catch (const PlatformError& error) {
            failure = error.description();
        }
        QVERIFY2(portal.called("Start"), qPrintable(failure));
        QVERIFY2(failure.contains("told to end"), qPrintable(failure));
        holder.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("unanswered portal");
    }
};

QTEST_GUILESS_MAIN(PortalMissingTest)
#include "tst_PortalMissing.moc"
