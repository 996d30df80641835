// Where no system tray exists, Korvel shows its window at launch, as nothing else could open it,
// and closing that window ends Korvel; a tray host that comes up later gets the icon.
#include "AppDelegate.h"
#include "DesktopParts.h"
#include "Patience.h"
#include "Views.h"

#include <QApplication>
#include <QQuickView>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace Korvel;

namespace {

constexpr int stillRunning = 7;

// Closes the window inside the event loop; the loop's exit code tells whether Korvel quit within
// `limitMs` (a quit that should not come is given a moment; one that should, a generous limit).
int exitCodeAfterClosing(QWindow* window, int limitMs)
{
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(stillRunning); });
    limit.start(limitMs);
    return QCoreApplication::exec();
}

} // namespace

class AppShellNoTrayTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppDelegate> delegate;

    bool trayIconEmbedded() const
    {
        const QRect icon = delegate->statusItem()->geometry();
        return !icon.isEmpty() && icon.topLeft() != QPoint(0, 0);
    }

private Q_SLOTS:
    void init()
    {
        delegate =
            std::make_unique<AppDelegate>(new KorvelController(KorvelController::Services{}));
        delegate->applicationDidFinishLaunching();
    }
    void cleanup() { delegate.reset(); }

    void windowShownAtLaunch()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(delegate->window()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(delegate->window(), 30000));
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::home));
        QVERIFY(!trayIconEmbedded());
        QVERIFY(!delegate->popover()->isVisible());
    }

    // Exactly as "Quit": a running recording is finished on the way out.
    void closingTheWindowQuits()
    {
        QVERIFY(QTest::qWaitForWindowExposed(delegate->window(), 30000));
        QSignalSpy quitting(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        QCOMPARE(exitCodeAfterClosing(delegate->window(), 20000), 0);
        QCOMPARE(quitting.size(), 1);
    }

    // Last: it brings a tray host up on this desktop.
    void trayHostThatStartsLaterGetsTheIcon()
    {
        QVERIFY(QTest::qWaitForWindowExposed(delegate->window(), 30000));
        QVERIFY(Test::desktopPart("start-part", "trayer"));
        QTRY_VERIFY_WITH_TIMEOUT(trayIconEmbedded(), 10000);
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        // Now the tray brings the window back: closing only hides it.
        QCOMPARE(exitCodeAfterClosing(delegate->window(), 500), stillRunning);
        QVERIFY(!delegate->window()->isVisible());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AppShellNoTrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppShellNoTray.moc"
