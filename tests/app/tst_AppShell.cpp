// Korvel's shell on a headless desktop with a real tray host: what shows at launch, the tray
// popover, the shortcuts, the window's size per mode, a second start.
#include "AppDelegate.h"
#include "DesktopParts.h"
#include "Patience.h"
#include "SingleInstance.h"
#include "TrayMenu.h"
#include "Views.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>
#include <csignal>

using namespace Korvel;

namespace {

// Runs an AppDelegate inside the test process and works it as a user would, with pointer and keys
// sent through the X server by xdotool. Each test gets a new controller and delegate from init and
// loses them in cleanup. Input, the tray host and other processes answer in their own time, so
// most results are waited for, and a check made without waiting claims that the change is
// immediate or has not happened yet. A failed check inside a helper marks the test as failed but
// returns only from that helper.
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
    // Set by init together with the delegate built on it, and meant for use only within that test.
    KorvelController* controller = nullptr;

    // Until the tray host has embedded it, the icon sits at the origin of its own window.
    bool trayIconEmbedded() const
    {
        // A place counts only if it is neither empty nor at the origin, so the tray must not sit
        // in the screen's top left corner.
        const QRect icon = delegate->statusItem()->geometry();
        return !icon.isEmpty() && icon.topLeft() != QPoint(0, 0);
    }

    void clickTrayIcon()
    {
        // A click before the embedding would land at the screen's origin instead of on the icon.
        QTRY_VERIFY(trayIconEmbedded());
        clickAt(delegate->statusItem()->geometry().center());
    }

    QPoint popoverRowCentre(const QString& row)
    {
        // The row is looked up by its object name. Its centre is mapped first to the view's scene
        // and then to the screen, where xdotool needs it.
        auto* item = delegate->popover()->rootObject()->findChild<QQuickItem*>(row);
        Q_ASSERT(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return delegate->popover()->mapToGlobal(centre.toPoint());
    }

private Q_SLOTS:
    // Qt Test calls this before each test and before each row of a table, so nothing carries over
    // from one row's delegate to the next.
    void init()
    {
        controller = new KorvelController(KorvelController::Services{});
        delegate = std::make_unique<AppDelegate>(controller);
        delegate->applicationDidFinishLaunching();
    }

    // This runs after a failed test too, so a popover or window left open by it goes away before
    // the next one starts.
    void cleanup() { delegate.reset(); }

    void onlyTheTrayIconAtLaunch()
    {
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(delegate->statusItem()->isVisible());
        QCOMPARE(delegate->statusItem()->toolTip(), "Korvel");
        QTRY_VERIFY(trayIconEmbedded());
        // An idle Korvel holds no views: they are built when first needed.
        const QWindowList windows = QGuiApplication::allWindows();
        // The search has to come before the calls of window() and popover() below, since asking
        // for the views is what builds them.
        QVERIFY(std::none_of(windows.begin(), windows.end(), [](QWindow* window) {
            return qobject_cast<QQuickWindow*>(window) != nullptr;
        }));
        QVERIFY(!delegate->window()->isVisible());
        QVERIFY(!delegate->popover()->isVisible());
        QCOMPARE(delegate->window()->title(), "Korvel");
        QCOMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::home));
    }

    void hiddenWindowFollowsTheMode()
    {
        // The mode is set before the first call of window(), so this checks the size the window is
        // built with and not a later resize.
        controller->show(KorvelMode::snapshotSetup);
        // Built at the mode the controller is in.
        QCOMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::snapshotSetup));
        controller->show(KorvelMode::recordingAudio);
        // Not within the change itself: in a later turn.
        QCOMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::snapshotSetup));
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::recordingAudio));
        // Two changes in one turn: the size must end at the last mode's. The wait afterwards
        // leaves time for a late resize to the earlier mode, which would otherwise go unnoticed.
        controller->show(KorvelMode::snapshotSetup);
        controller->show(KorvelMode::recordingVideo);
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::recordingVideo));
        QTest::qWait(50);
        QCOMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::recordingVideo));
        QVERIFY(!delegate->window()->isVisible());
    }

    void trayClickTogglesThePopover()
    {
        // Starting away from home makes the return to home, checked below, a real change.
        controller->show(KorvelMode::snapshotSetup);
        QSignalSpy activated(delegate->statusItem(), &QSystemTrayIcon::activated);
        clickTrayIcon();
        QTRY_VERIFY(delegate->popover()->isVisible());
        // Trigger is Qt's reason for a plain click, as opposed to a double click or a request for
        // the menu.
        QCOMPARE(activated.at(0).at(0).value<QSystemTrayIcon::ActivationReason>(),
                 QSystemTrayIcon::Trigger);
        QCOMPARE(controller->mode(), KorvelMode::home);
        QCOMPARE(delegate->popover()->size(), Views::popoverSize());
        QVERIFY(!delegate->window()->isVisible());
        // Beside the icon, on the screen.
        const QRect icon = delegate->statusItem()->geometry();
        const QRect frame = delegate->popover()->geometry();
        // Wholly below or wholly above: the popover may not cover the icon, or the second click
        // would hit the popover.
        QVERIFY(frame.top() > icon.bottom() || frame.bottom() < icon.top());
        QVERIFY(delegate->popover()->screen()->geometry().contains(frame));
        // Keeps the second click apart from the first. The pointer is still on the icon by then,
        // the case clickAt treats separately.
        QTest::qWait(200);
        clickTrayIcon();
        QTRY_VERIFY(!delegate->popover()->isVisible());
    }

    void recordVideoFromThePopover()
    {
        clickTrayIcon();
        // Visible is not enough here: the click goes through the X server, so the popover has to
        // be on the screen to receive it.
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
        // The X server sends keys to the window that has the focus, so the shortcut would be lost
        // before the window is active.
        QVERIFY(QTest::qWaitForWindowActive(delegate->window(), 30000));
        xdotool({"key", "ctrl+shift+r"});
        QTRY_COMPARE(controller->mode(), KorvelMode::audioSetup);
        QTRY_COMPARE(delegate->window()->size(), Views::screenSize(KorvelMode::audioSetup));
        // The second shortcut is pressed in a setup mode, which shows that shortcuts work away
        // from the home screen too.
        xdotool({"key", "ctrl+s"});
        QTRY_COMPARE(controller->mode(), KorvelMode::snapshotSetup);
        // Ctrl+Q is not a shortcut of Korvel's own.
        xdotool({"key", "ctrl+q"});
        // There is no event to wait for when nothing should happen, so the key gets a fixed time
        // to arrive.
        QTest::qWait(100);
        QCOMPARE(controller->mode(), KorvelMode::snapshotSetup);
    }

    void shortcutWhileThePopoverIsOpenClosesIt()
    {
        clickTrayIcon();
        QTRY_VERIFY(QTest::qWaitForWindowActive(delegate->popover(), 30000));
        // The key goes to the popover, not to the window, which is not open yet: both have to know
        // the shortcuts.
        xdotool({"key", "ctrl+v"});
        QTRY_COMPARE(controller->mode(), KorvelMode::videoSetup);
        QTRY_VERIFY(delegate->window()->isVisible());
        QTRY_VERIFY(!delegate->popover()->isVisible());
    }

    void anotherKorvelWindowClosesThePopover()
    {
        clickTrayIcon();
        QVERIFY(QTest::qWaitForWindowActive(delegate->popover(), 30000));
        // Shows the window without choosing a mode, hence the check that the controller is still
        // at home.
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
        QVERIFY(QTest::qWaitForWindowActive(delegate->popover(), 30000));
        QProcess search;
        // Activating a window takes its X id, which is found here through the process that owns
        // it.
        search.start("xdotool",
                     {"search", "--onlyvisible", "--pid", QString::number(other.processId())});
        QVERIFY(search.waitForFinished(10000));
        const QString window =
            QString::fromUtf8(search.readAllStandardOutput()).split('\n').first();
        // Splitting empty output still gives one empty string, so first() has something to return
        // and a search without a result is caught here.
        QVERIFY(!window.isEmpty());
        xdotool({"windowactivate", window});
        QTRY_VERIFY(!delegate->popover()->isVisible());
        // Should a check above fail and return early, QProcess kills the program in its
        // destructor.
        other.kill();
        other.waitForFinished();
    }

    void closedWindowComesBack()
    {
        delegate->open(KorvelMode::audioSetup);
        QVERIFY(QTest::qWaitForWindowExposed(delegate->window(), 30000));
        QQuickView* window = delegate->window();
        window->close();
        QTRY_VERIFY(!window->isVisible());
        delegate->open(KorvelMode::recordingAudio);
        // Closing only hides the window. The same object must come back, or pointers and
        // connections to it would be left behind.
        QCOMPARE(delegate->window(), window);
        QTRY_VERIFY(window->isVisible());
        QTRY_COMPARE(window->size(), Views::screenSize(KorvelMode::recordingAudio));
    }

    // What the tray host shows of the icon: its pixels on the screen.
    int redPixelsInTray() const
    {
        // Although it stands among the slots, this is not run as a test: Qt Test takes only slots
        // that return nothing and have no parameters.
        const QRect icon = delegate->statusItem()->geometry();
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height())
                                 .toImage();
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                // Adds one for each strongly red pixel. A light grey such as 220, 220, 220 has
                // enough red but fails on green and blue, so a bright panel does not count.
                red += c.red() > 200 && c.green() < 110 && c.blue() < 110;
            }
        return red;
    }

    void rightClickOpensTheMenu()
    {
        QTRY_VERIFY(trayIconEmbedded());
        QMenu* menu = delegate->trayMenu()->menu();
        const QPoint centre = delegate->statusItem()->geometry().center();
        // Button 3 is the right one.
        xdotool(
            {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "3"});
        QTRY_VERIFY(menu->isVisible());
        QStringList shown;
        // Hidden actions are left out, as a user would not see them. The stop action is one of
        // these while nothing records.
        for (const QAction* action : menu->actions())
            if (action->isVisible() && !action->isSeparator())
                shown << action->text();
        QCOMPARE(shown, QStringList({"Record Audio", "Record Video", "Take Snapshot", "Show Korvel",
                                     "Start at Login", "Quit"}));
        // Left click keeps the popover, not the menu.
        QVERIFY(!delegate->popover()->isVisible());
        // An open menu grabs pointer and keyboard, so it is closed before the test goes on.
        xdotool({"key", "Escape"});
        QTRY_VERIFY(!menu->isVisible());
        triggerMenuItem("Show Korvel");
        QTRY_VERIFY(delegate->window()->isVisible());
    }

    // Its parameter keeps Qt Test from running this as a test. The first action with the text is
    // triggered directly, without opening the menu; a text that no action has fails the test.
    void triggerMenuItem(const QString& text)
    {
        for (QAction* action : delegate->trayMenu()->menu()->actions())
            if (action->text() == text)
                return action->trigger();
        QFAIL(qPrintable(text));
    }

    void recordingShowsInTheTray_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("toolTip");
        QTest::addRow("audio") << KorvelMode::recordingAudio << "Korvel — recording audio 00:00:00";
        QTest::addRow("video") << KorvelMode::recordingVideo << "Korvel — recording video 00:00:00";
    }

    void recordingShowsInTheTray()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, toolTip);
        // A start from the menu during a recording would leave that recording without its screen.
        auto startsEnabled = [&] {
            QStringList enabled;
            // Picks the start actions by the first word of their texts, which leaves out entries
            // such as "Show Korvel" and "Quit".
            for (const QAction* action : delegate->trayMenu()->menu()->actions())
                if (action->isEnabled() &&
                    action->text().contains(QRegularExpression("^(Record|Take)")))
                    enabled.append(action->text());
            return enabled;
        };
        const QStringList starts{"Record Audio", "Record Video", "Take Snapshot"};
        QTRY_VERIFY(trayIconEmbedded());
        // An idle icon must show no red at all, or the count during the recording would prove
        // nothing.
        QTRY_COMPARE(redPixelsInTray(), 0);
        QVERIFY(!delegate->trayMenu()->stopAction()->isVisible());
        QCOMPARE(startsEnabled(), starts);
        controller->show(mode);
        // Tooltip and menu belong to this process and must be right as soon as show() returns. The
        // pixels are drawn by way of the tray host and are waited for.
        QCOMPARE(delegate->statusItem()->toolTip(), toolTip);
        QVERIFY(delegate->trayMenu()->stopAction()->isVisible());
        QCOMPARE(startsEnabled(), QStringList());
        QTRY_VERIFY(redPixelsInTray() > 4);
        controller->show(KorvelMode::home);
        QCOMPARE(delegate->statusItem()->toolTip(), "Korvel");
        QVERIFY(!delegate->trayMenu()->stopAction()->isVisible());
        QCOMPARE(startsEnabled(), starts);
        QTRY_COMPARE(redPixelsInTray(), 0);
    }

    void toolTipCountsTheRecordingTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Seconds are cut off, not rounded: 0.95 stays at 0 and 83.4 gives 1:23. The last row is
        // 10861 seconds, which is 3 hours, 1 minute and 1 second.
        QTest::addRow("a fraction") << 0.95 << "Korvel — recording audio 00:00:00";
        QTest::addRow("minutes") << 83.4 << "Korvel — recording audio 00:01:23";
        QTest::addRow("hours") << 3 * 3600.0 + 61 << "Korvel — recording audio 03:01:01";
    }

    void toolTipCountsTheRecordingTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(TrayMenu::toolTip(CaptureKind::audio, seconds), text);
    }

    void secondStartShowsThisWindow()
    {
        SingleInstance instance;
        // This process takes the bus name first, so the Korvel started below finds it held.
        QVERIFY(instance.claim());
        connect(&instance, &SingleInstance::activated, delegate.get(), &AppDelegate::showWindow);
        QVERIFY(!delegate->window()->isVisible());
        QProcess second;
        second.start(KORVEL_EXECUTABLE, QStringList{});
        // The wait keeps this process's event loop running, which has to answer the second
        // Korvel's call. A blocking waitForFinished would leave that call without a reply.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 15000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(delegate->window()->isVisible());
    }

    // The panel crashes and comes back: the new tray host gets the icon, which still works.
    void trayHostRestartGetsTheIcon()
    {
        QTRY_VERIFY(trayIconEmbedded());
        QVERIFY(Test::desktopPart("kill-part", "trayer"));
        // The old icon has to be seen gone first. Otherwise the wait in clickTrayIcon could pass
        // on the old place, before the new host has the icon.
        QTRY_VERIFY(!trayIconEmbedded());
        QVERIFY(Test::desktopPart("start-part", "trayer"));
        clickTrayIcon();
        QTRY_VERIFY(delegate->popover()->isVisible());
    }

    void nameHeldByAProcessThatDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("holderStopped");
        // In the first row the holder is a real Korvel that has been stopped; in the second it is
        // this test process, which offers no object under the name.
        QTest::addRow("a Korvel that hangs") << true;
        QTest::addRow("a process without Korvel's object") << false;
    }
    // A later Korvel says so and starts anyway, rather than leaving the user with none.
    void nameHeldByAProcessThatDoesNotAnswer()
    {
        QFETCH(bool, holderStopped);
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QProcess holder;
        if (holderStopped) {
            // Gives up the name in case this process holds it, so that the holder can take it.
            bus->unregisterService(SingleInstance::serviceName);
            holder.start(KORVEL_EXECUTABLE, QStringList{});
            // Stopped any earlier, the holder would not have the name yet. Once it does, the bus
            // leaves it the name, since a stopped process keeps its connection open.
            QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(SingleInstance::serviceName), 15000);
            QCOMPARE(::kill(pid_t(holder.processId()), SIGSTOP), 0);
        } else {
            QVERIFY(QDBusConnection::sessionBus().registerService(SingleInstance::serviceName));
        }
        QProcess later;
        later.start(KORVEL_EXECUTABLE, QStringList{});
        QByteArray said;
        // Each read returns only what is new, so the pieces are added up until the message is
        // complete.
        QTRY_VERIFY_WITH_TIMEOUT((said += later.readAllStandardError())
                                     .contains("starting without single-instance support"),
                                 15000);
        QVERIFY2(said.contains(SingleInstance::serviceName), said.constData());
        // Started: it answers the X server as a running Korvel does, and is still there.
        QTRY_VERIFY_WITH_TIMEOUT(
            QProcess::execute("xdotool", {"search", "--pid", QString::number(later.processId()),
                                          "--name", "Korvel"}) == 0,
            15000);
        QCOMPARE(later.state(), QProcess::Running);
        later.kill();
        later.waitForFinished();
        if (holderStopped) {
            // kill() sends SIGKILL, which ends even a stopped process; a SIGTERM would stay
            // pending until it continued.
            holder.kill();
            holder.waitForFinished();
        }
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Tests close Korvel's windows and carry on, so the last one to close must not end the
    // application.
    QApplication::setQuitOnLastWindowClosed(false);
    AppShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppShell.moc"
