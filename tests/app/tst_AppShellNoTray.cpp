// Where no system tray exists, Korvel shows its window at launch, as nothing else could open it.
#include "AppDelegate.h"
#include "Views.h"

#include <QApplication>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QTest>

using namespace Korvel;

class AppShellNoTrayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowShownAtLaunch()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        AppDelegate delegate(new KorvelController(KorvelController::Services{}));
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.window()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(delegate.window()));
        QTRY_COMPARE(delegate.window()->size(), Views::screenSize(KorvelMode::home));
        QVERIFY(!delegate.statusItem()->isVisible());
        QVERIFY(!delegate.popover()->isVisible());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppShellNoTrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppShellNoTray.moc"
