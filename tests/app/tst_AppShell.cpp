// Korvel's shell on a headless desktop with a real tray host: what shows at launch, the tray
// popover, the shortcuts, the window's size per mode, a second start.
#include "AppDelegate.h"
#include "SingleInstance.h"
#include "Views.h"

#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

using namespace Korvel;

namespace {

void xdotool(const QStringList& arguments)
{
    QCOMPARE(QProcess::execute("xdotool", arguments), 0);
}

// xdotool's mousemove to where the pointer already is waits long for a motion that never comes.
void clickAt(QPoint global)
{
    if (QCursor::pos() == global)
        xdotool({"click", "1"});
    else
        xdotool(
            {"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

} // namespace

class AppShellTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppDelegate> delegate;
    KorvelController* controller = nullptr;

    // Until the tray host has embedded it, the icon sits at the origin of its own window.
    bool trayIconEmbedded() const
    {
        const QRect icon = delegate->statusItem()->geometry();
        return !icon.isEmpty() && icon.topLeft() != QPoint(0, 0);
    }

    void clickTrayIcon()
    {
        QTRY_VERIFY(trayIconEmbedded());
        clickAt(delegate->statusItem()->geometry().center());
    }

    QPoint popoverRowCentre(const QString& row)
    {
        auto* item = delegate->popover()->rootObject()->findChild<QQuickItem*>(row);
        Q_ASSERT(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return delegate->popover()->mapToGlobal(centre.toPoint());
    }

private Q_SLOTS:
    void init()
    {
        controller = new KorvelController(KorvelController::Services{});
        delegate = std::make_unique<AppDelegate>(controller);
        delegate->applicationDidFinishLaunching();
    }

    void cleanup() { delegate.reset(); }

    void onlyTheTrayIconAtLaunch()
    {
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(delegate->statusItem()->isVisible());
        QCOMPARE(delegate->statusItem()->toolTip(), "Korvel");
        QTRY_VERIFY(trayIconEmbedded());
        QVERIFY(!delegate->window()->isVisible());
        QVERIFY(!delegate->popover()->isVisible());
        QCOMPARE(delegate->window()->title(), "Korvel");
        // The first resize, to the home size, follows right after launch.
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::home));
        QVERIFY(!delegate->window()->isVisible());
    }

    void hiddenWindowFollowsTheMode()
    {
        controller->show(KorvelMode::recordingAudio);
        // Not within the change itself: in a later turn.
        QCOMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::audioSetup));
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::recordingAudio));
        controller->show(KorvelMode::snapshotSetup);
        controller->show(KorvelMode::recordingVideo);
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::recordingVideo));
        QTest::qWait(50);
        QCOMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::recordingVideo));
        QVERIFY(!delegate->window()->isVisible());
    }

    void trayClickTogglesThePopover()
    {
        controller->show(KorvelMode::snapshotSetup);
        QSignalSpy activated(delegate->statusItem(), &QSystemTrayIcon::activated);
        clickTrayIcon();
        QTRY_VERIFY(delegate->popover()->isVisible());
        QCOMPARE(activated.at(0).at(0).value<QSystemTrayIcon::ActivationReason>(),
                 QSystemTrayIcon::Trigger);
        QCOMPARE(controller->mode(), KorvelMode::home);
        QCOMPARE(delegate->popover()->size(), Views::popoverSize());
        QVERIFY(!delegate->window()->isVisible());
        // Beside the icon, on the screen.
        const QRect icon = delegate->statusItem()->geometry();
        const QRect frame = delegate->popover()->geometry();
        QVERIFY(frame.top() > icon.bottom() || frame.bottom() < icon.top());
        QVERIFY(delegate->popover()->screen()->geometry().contains(frame));
        QTest::qWait(200);
        clickTrayIcon();
        QTRY_VERIFY(!delegate->popover()->isVisible());
    }

    void recordVideoFromThePopover()
    {
        clickTrayIcon();
        QTRY_VERIFY(delegate->popover()->isExposed());
        QTest::qWait(100);
        clickAt(popoverRowCentre("videoRow"));
        QTRY_VERIFY(delegate->window()->isVisible());
        QCOMPARE(controller->mode(), KorvelMode::videoSetup);
        QTRY_VERIFY(!delegate->popover()->isVisible());
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::audioSetup));
    }

    void shortcutOnTheWindow()
    {
        delegate->open(KorvelMode::home);
        QVERIFY(QTest::qWaitForWindowActive(delegate->window()));
        xdotool({"key", "ctrl+shift+r"});
        QTRY_COMPARE(controller->mode(), KorvelMode::audioSetup);
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::audioSetup));
        xdotool({"key", "ctrl+s"});
        QTRY_COMPARE(controller->mode(), KorvelMode::snapshotSetup);
        // Ctrl+Q is not a shortcut of Korvel's own.
        xdotool({"key", "ctrl+q"});
        QTest::qWait(100);
        QCOMPARE(controller->mode(), KorvelMode::snapshotSetup);
    }

    void shortcutWhileThePopoverIsOpenClosesIt()
    {
        clickTrayIcon();
        QTRY_VERIFY(QTest::qWaitForWindowActive(delegate->popover()));
        xdotool({"key", "ctrl+v"});
        QTRY_COMPARE(controller->mode(), KorvelMode::videoSetup);
        QTRY_VERIFY(delegate->window()->isVisible());
        QTRY_VERIFY(!delegate->popover()->isVisible());
    }

    void anotherKorvelWindowClosesThePopover()
    {
        clickTrayIcon();
        QVERIFY(QTest::qWaitForWindowActive(delegate->popover()));
        delegate->showWindow();
        QTRY_VERIFY(!delegate->popover()->isVisible());
        QCOMPARE(controller->mode(), KorvelMode::home);
    }

    void switchingToAnotherApplicationClosesThePopover()
    {
        QProcess other;
        other.start(QCoreApplication::applicationDirPath() + "/korvel_colour_window",
                    {"gray", "100", "300", "300", "200"});
        QVERIFY(other.waitForReadyRead(10000));
        clickTrayIcon();
        QVERIFY(QTest::qWaitForWindowActive(delegate->popover()));
        QProcess search;
        search.start("xdotool",
                     {"search", "--onlyvisible", "--pid", QString::number(other.processId())});
        QVERIFY(search.waitForFinished(10000));
        const QString window =
            QString::fromUtf8(search.readAllStandardOutput()).split('\n').first();
        QVERIFY(!window.isEmpty());
        xdotool({"windowactivate", window});
        QTRY_VERIFY(!delegate->popover()->isVisible());
        other.kill();
        other.waitForFinished();
    }

    void closedWindowComesBack()
    {
        delegate->open(KorvelMode::audioSetup);
        QVERIFY(QTest::qWaitForWindowExposed(delegate->window()));
        QQuickView* window = delegate->window();
        window->close();
        QTRY_VERIFY(!window->isVisible());
        delegate->open(KorvelMode::recordingAudio);
        QCOMPARE(delegate->window(), window);
        QTRY_VERIFY(window->isVisible());
        QTRY_COMPARE(window->size(), Views::screenSize(KorvelMode::recordingAudio));
    }

    void secondStartShowsThisWindow()
    {
        SingleInstance instance;
        QVERIFY(instance.claim());
        connect(&instance, &SingleInstance::activated, delegate.get(), &AppDelegate::showWindow);
        QVERIFY(!delegate->window()->isVisible());
        QProcess second;
        second.start(KORVEL_EXECUTABLE, QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 15000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(delegate->window()->isVisible());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AppShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppShell.moc"
