// The screens of Korvel's window and popover as a keyboard user and a screen reader reach them:
// the Tab order, Enter, Space and Escape, and every control's accessible role, name and value,
// on a desktop whose accessibility bus Qt has joined.
#include "GearMenuNSButton.h"
#include "HoverButton.h"
#include "Patience.h"
#include "SpyController.h"
#include "ViewHost.h"
#include "Views.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace Korvel;

namespace {

// Keys as a column of a table; Backtab is sent with Shift, as the keyboard makes it.
using KeyList = QList<Qt::Key>;

} // namespace

// Drives the real views with synthetic keys and accessibility calls, then checks the focus, the
// controller's mode and the calls the spy noted. QTest feeds each slot from the _data slot of the
// same name, and runs init() and cleanup() around every row, so no row sees another's state.
class ViewAccessTest : public QObject
{
    Q_OBJECT

private:
    // Owned by the test: created in init() and deleted in cleanup(), after the view that uses it.
    SpyController* controller = nullptr;
    std::unique_ptr<ViewHost> host;

    // Waits until the new screen is laid out, so that keys and item lookups meet the controls in
    // their final state.
    void showMode(KorvelMode mode)
    {
        host->showMode(*controller, mode);
        QQuickTest::qWaitForPolish(&host->window);
    }

    // Sends one press and release to the main window, which passes it to the item with the focus.
    // Shift is added for Backtab because keyClick() sends just the modifiers it is given.
    void press(Qt::Key key)
    {
        const Qt::KeyboardModifiers modifiers =
            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::keyClick(&host->window, key, modifiers);
    }

    // Gives the empty string both when nothing has the focus and when the focused item has no
    // object name, so an empty result means that no named control is focused.
    QString focused() const
    {
        const QQuickItem* item = host->window.activeFocusItem();
        return item ? item->objectName() : QString();
    }

    // The focused control draws its ring: a control's visual focus, or a header button's own.
    bool focusRingShown() const
    {
        // With no focused item the cast gives null and the last line gives false, so a lost focus
        // counts as a missing ring.
        QQuickItem* item = host->window.activeFocusItem();
        if (auto* button = qobject_cast<HoverButton*>(item))
            return button->showsFocusRing();
        return item && item->property("visualFocus").toBool();
    }

    // Tabs until the control has the focus, as a keyboard user gets there.
    void tabTo(const QString& name)
    {
        // The limit turns an unreachable control into a failure instead of an endless loop. The
        // longest order in tabOrder_data() has four controls, so twelve steps go round it three
        // times.
        for (int step = 0; step < 12 && focused() != name; ++step)
            press(Qt::Key_Tab);
        // On a mismatch QCOMPARE marks the test as failed but returns only from this helper; the
        // calling test carries on.
        QCOMPARE(focused(), name);
    }

    // The one visible item of that name: the screens share names such as headerClose.
    QQuickItem* shown(const QString& name) const
    {
        // An item counts as visible only if its parents are too, so the controls of hidden screens
        // are passed over.
        for (QQuickItem* item : host->root()->findChildren<QQuickItem*>(name))
            if (item->isVisible())
                return item;
        // Ends the whole test program, so callers can use the result without a null check.
        qFatal("no visible item %s", qPrintable(name));
    }

private Q_SLOTS:
    // Qt's bridge to the desktop's accessibility bus, as a screen reader turns it on.
    void initTestCase() { QTRY_VERIFY(QAccessible::isActive()); }

    // Builds a new controller and view for each row, so every test begins on the home screen with
    // an empty list of calls.
    void init()
    {
        controller = new SpyController;
        host = std::make_unique<ViewHost>(
            "KorvelRootView", QVariantMap{{"controller", QVariant::fromValue(controller)}});
        // Without an active window no item has active focus, and the keys would reach no control.
        host->window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
    }

    void cleanup()
    {
        // The view goes first because its QML holds a pointer to the controller through the
        // controller property.
        host.reset();
        delete controller;
    }

    // Each row lists every stop of one screen by object name, from the first Tab on. A control
    // added to a screen must be added here in its place, or the walk fails from that step.
    void tabOrder_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QStringList>("order");
        QTest::addRow("home") << KorvelMode::home
                              << QStringList{"gearButton", "audioRow", "videoRow", "snapshotRow"};
        QTest::addRow("audio setup")
            << KorvelMode::audioSetup
            << QStringList{"headerClose", "saveTo", "audioFormatButton", "startButton"};
        QTest::addRow("video setup: no format to choose")
            << KorvelMode::videoSetup << QStringList{"headerClose", "saveTo", "startButton"};
        QTest::addRow("snapshot setup")
            << KorvelMode::snapshotSetup
            << QStringList{"headerClose", "saveTo", "snapshotFormatButton", "startButton"};
        // The recording screens offer two stops only; the timer and the meter take no focus.
        QTest::addRow("recording audio")
            << KorvelMode::recordingAudio << QStringList{"headerClose", "stopButton"};
        QTest::addRow("recording video")
            << KorvelMode::recordingVideo << QStringList{"headerClose", "stopButton"};
    }

    // Tab walks the shown screen's controls in reading order and wraps; Shift+Tab walks back.
    void tabOrder()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QStringList, order);
        showMode(mode);
        // Nothing in the list may have the focus beforehand, or the first Tab would land on the
        // second control.
        QVERIFY(!order.contains(focused()));
        // Takes one step more than there are controls, to prove the wrap. On the home screen the
        // fifth Tab has step 4, and 4 % 4 is 0, the gear button again.
        for (int step = 0; step <= order.size(); ++step) {
            press(Qt::Key_Tab);
            QCOMPARE(focused(), order.at(step % order.size()));
            QVERIFY2(focusRingShown(), qPrintable(focused()));
        }
        // The forward walk ended on the first control, so the first step back must wrap to the
        // last one. At home that gives index 3, the snapshot row, and then 2, 1 and 0.
        for (int step = order.size() - 1; step >= 0; --step) {
            press(Qt::Key_Backtab);
            QCOMPARE(focused(), order.at(step));
            QVERIFY2(focusRingShown(), qPrintable(focused()));
        }
    }

    // Each row names a screen, a control and a key, then the mode and the recorded calls expected
    // afterwards. Between them the rows cover Return, the keypad's Enter and Space.
    void keyActivation_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("control");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<KorvelMode>("modeAfter");
        QTest::addColumn<QStringList>("calls");
        // The home rows only switch the screen, which the controller really does; the spy notes no
        // operation for them.
        QTest::addRow("audio row, Return") << KorvelMode::home << "audioRow" << Qt::Key_Return
                                           << KorvelMode::audioSetup << QStringList{};
        QTest::addRow("video row, Space") << KorvelMode::home << "videoRow" << Qt::Key_Space
                                          << KorvelMode::videoSetup << QStringList{};
        QTest::addRow("snapshot row, keypad Enter")
            << KorvelMode::home << "snapshotRow" << Qt::Key_Enter << KorvelMode::snapshotSetup
            << QStringList{};
        // The start buttons leave the mode alone here, because the spy notes the operation instead
        // of beginning a capture.
        QTest::addRow("start audio, Return")
            << KorvelMode::audioSetup << "startButton" << Qt::Key_Return << KorvelMode::audioSetup
            << QStringList{"startAudio"};
        QTest::addRow("start video, Enter")
            << KorvelMode::videoSetup << "startButton" << Qt::Key_Enter << KorvelMode::videoSetup
            << QStringList{"beginVideoSelection"};
        QTest::addRow("take snapshot, Space")
            << KorvelMode::snapshotSetup << "startButton" << Qt::Key_Space
            << KorvelMode::snapshotSetup << QStringList{"takeSnapshot"};
        QTest::addRow("save to, Space") << KorvelMode::audioSetup << "saveTo" << Qt::Key_Space
                                        << KorvelMode::audioSetup << QStringList{"chooseFolder"};
        QTest::addRow("save to, Return")
            << KorvelMode::snapshotSetup << "saveTo" << Qt::Key_Return << KorvelMode::snapshotSetup
            << QStringList{"chooseFolder"};
        // On a setup screen the close button just goes home, so the list of calls stays empty.
        QTest::addRow("setup close, Return") << KorvelMode::videoSetup << "headerClose"
                                             << Qt::Key_Return << KorvelMode::home << QStringList{};
        QTest::addRow("setup close, Space") << KorvelMode::audioSetup << "headerClose"
                                            << Qt::Key_Space << KorvelMode::home << QStringList{};
        QTest::addRow("stop, Space") << KorvelMode::recordingAudio << "stopButton" << Qt::Key_Space
                                     << KorvelMode::recordingAudio << QStringList{"stopCapture"};
        // On a recording screen the same close button stops the capture, exactly as the stop
        // button does in the row before.
        QTest::addRow("progress close, Return")
            << KorvelMode::recordingVideo << "headerClose" << Qt::Key_Return
            << KorvelMode::recordingVideo << QStringList{"stopCapture"};
    }

    void keyActivation()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, control);
        QFETCH(Qt::Key, key);
        QFETCH(KorvelMode, modeAfter);
        QFETCH(QStringList, calls);
        showMode(mode);
        // Reaches the control by Tab rather than by setting the focus, so a control the keyboard
        // can't get to fails here.
        tabTo(control);
        press(key);
        QCOMPARE(controller->mode(), modeAfter);
        // Compares the whole list, so a key that fires twice or also triggers something else fails
        // as well.
        QCOMPARE(controller->calls, calls);
    }

    void escape_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("focusedControl");
        QTest::addColumn<KorvelMode>("modeAfter");
        // An empty name leaves the focus where the screen put it, which shows that Escape needs no
        // focused control.
        QTest::addRow("audio setup, nothing focused")
            << KorvelMode::audioSetup << QString() << KorvelMode::home;
        QTest::addRow("video setup, on start")
            << KorvelMode::videoSetup << "startButton" << KorvelMode::home;
        QTest::addRow("snapshot setup, on the format")
            << KorvelMode::snapshotSetup << "snapshotFormatButton" << KorvelMode::home;
        // Leaving a recording by accident must not be possible with Escape, so the mode stays as
        // it was.
        QTest::addRow("recording: Escape stops nothing")
            << KorvelMode::recordingAudio << "stopButton" << KorvelMode::recordingAudio;
        QTest::addRow("home stays") << KorvelMode::home << "audioRow" << KorvelMode::home;
    }

    // Escape on a setup screen goes home as its close button does; the keyboard then starts on
    // the home screen.
    void escape()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, focusedControl);
        QFETCH(KorvelMode, modeAfter);
        showMode(mode);
        // With a control focused, the row also proves that the control doesn't swallow Escape.
        if (!focusedControl.isEmpty())
            tabTo(focusedControl);
        press(Qt::Key_Escape);
        QCOMPARE(controller->mode(), modeAfter);
        // Escape may change the screen but must never start, stop or choose anything.
        QVERIFY(controller->calls.isEmpty());
        // Checked only when Escape really led home. In the row that stays at home the audio row
        // keeps the focus, so Tab would go on to the video row instead.
        if (modeAfter == KorvelMode::home && mode != KorvelMode::home) {
            press(Qt::Key_Tab);
            QCOMPARE(focused(), "gearButton");
        }
    }

    // Back on a screen, no control is focused, so that Return presses nothing unseen; Tab starts
    // at the first control again.
    void screenShownAgainStartsAfresh()
    {
        // Leaves the focus on a control of each screen in turn, the snapshot row at home and the
        // start button on the setup screen, then comes back to see whether it was kept.
        tabTo("snapshotRow");
        press(Qt::Key_Return);
        QCOMPARE(controller->mode(), KorvelMode::snapshotSetup);
        tabTo("startButton");
        press(Qt::Key_Escape);
        QCOMPARE(controller->mode(), KorvelMode::home);
        // If the snapshot row still had the focus, this Return would open the snapshot setup
        // again.
        press(Qt::Key_Return);
        QCOMPARE(controller->mode(), KorvelMode::home);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), "gearButton");
        showMode(KorvelMode::snapshotSetup);
        // The start button was the last one focused on this screen. Had it kept the focus, Space
        // would record takeSnapshot.
        press(Qt::Key_Space);
        QVERIFY(controller->calls.isEmpty());
        press(Qt::Key_Tab);
        QCOMPARE(focused(), "headerClose");
    }

    // The menu opens with Space, the arrows walk it, Return chooses; Escape closes only the menu.
    void formatMenuByKeyboard()
    {
        showMode(KorvelMode::audioSetup);
        tabTo("audioFormatButton");
        // Searched for below the visible button, so that it is this button's menu and not one from
        // another screen.
        auto* menu = shown("audioFormatButton")->findChild<QObject*>("formatMenu");
        press(Qt::Key_Space);
        // The opened property turns true only once the opening transition has ended, so the next
        // key doesn't arrive halfway.
        QTRY_VERIFY(menu->property("opened").toBool());
        press(Qt::Key_Escape);
        // A closing menu stays visible until its exit transition ends, so this waits for the
        // complete close.
        QTRY_VERIFY(!menu->property("visible").toBool());
        // The screen's own Escape would have gone home; staying here proves that the menu kept the
        // key to itself.
        QCOMPARE(controller->mode(), KorvelMode::audioSetup);
        QCOMPARE(focused(), "audioFormatButton");

        // Opens the menu a second time with the other key, so both Space and Return are covered.
        press(Qt::Key_Return);
        QTRY_VERIFY(menu->property("opened").toBool());
        // M4A, MP3, WAV: the third is WAV.
        for (int step = 0; step < 3; ++step)
            press(Qt::Key_Down);
        // No entry is current when the menu opens: one Down reaches M4A, two reach MP3 and three
        // reach WAV, which Return then picks.
        press(Qt::Key_Return);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(controller->audioFormat(), AudioExportFormat::wav);
        // The Return that chose the format must not also act on the screen behind the menu.
        QCOMPARE(controller->mode(), KorvelMode::audioSetup);
        // Back on the button, ringed, and the screen's keys work again.
        QCOMPARE(focused(), "audioFormatButton");
        QVERIFY(focusRingShown());
        press(Qt::Key_Escape);
        QCOMPARE(controller->mode(), KorvelMode::home);
    }

    void gearMenuByKeyboard()
    {
        tabTo("gearButton");
        // The cast gives access to menu(), which a plain QQuickItem lacks.
        auto* gear = qobject_cast<GearMenuNSButton*>(shown("gearButton"));
        press(Qt::Key_Space);
        // The menu may not exist before the first press, so the pointer is tested before its
        // visibility.
        QTRY_VERIFY(gear->menu() && gear->menu()->isVisible());
        // This menu is a widget with a window of its own, so the keys go to it directly; press()
        // would send them to the main window.
        QTest::keyClick(gear->menu(), Qt::Key_Down);
        QTest::keyClick(gear->menu(), Qt::Key_Return);
        // Polled, so that a call arriving through the event loop counts too. The first entry must
        // be the one that shows the about box.
        QTRY_COMPARE(controller->calls, QStringList{"showAbout"});
    }

    // The alert has three buttons in this order: open the settings, reveal the application,
    // cancel. Each row gives the keys pressed from the first button and the one call, or none,
    // that must result.
    void alertKeys_data()
    {
        QTest::addColumn<KeyList>("keys");
        QTest::addColumn<QStringList>("calls");
        QTest::addRow("Return on the first button")
            << KeyList{Qt::Key_Return} << QStringList{"openScreenRecordingSettings"};
        QTest::addRow("Tab, Space")
            << KeyList{Qt::Key_Tab, Qt::Key_Space} << QStringList{"revealRunningApplication"};
        QTest::addRow("Tab twice to cancel")
            << KeyList{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << QStringList{};
        // Three Tabs go through the second and third buttons and back to the first, so Space opens
        // the settings. If the focus could leave the alert, a control behind it would take the
        // key.
        QTest::addRow("Tab stays in the alert")
            << KeyList{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}
            << QStringList{"openScreenRecordingSettings"};
        // One step back from the first button wraps to cancel, which closes the alert without a
        // call.
        QTest::addRow("Shift+Tab from the first is cancel")
            << KeyList{Qt::Key_Backtab, Qt::Key_Return} << QStringList{};
        QTest::addRow("Escape") << KeyList{Qt::Key_Escape} << QStringList{};
    }

    // The alert takes the keyboard from the screen behind it, its first button focused.
    void alertKeys()
    {
        QFETCH(KeyList, keys);
        QFETCH(QStringList, calls);
        showMode(KorvelMode::videoSetup);
        // Puts the focus on a control behind the alert. A key that slipped through to it would
        // show up as beginVideoSelection.
        tabTo("startButton");
        auto* alert = host->root()->findChild<QObject*>("permissionAlert");
        // The alert opens in response to this property alone; no capture has to be attempted.
        controller->setScreenCapturePermissionRequired(true);
        QTRY_VERIFY(alert->property("opened").toBool());
        QCOMPARE(focused(), "permissionOpenSettings");
        for (Qt::Key key : keys) {
            // Taken before each key, so the picture shows which button is focused. All pictures of
            // a row share one name, so the last one, taken before the final key, is the one that
            // stays.
            host->screenshot(QStringLiteral("permission alert %1").arg(QTest::currentDataTag()));
            press(key);
        }
        QTRY_VERIFY(!alert->property("visible").toBool());
        // However the alert is closed, the request must be cleared too, or the controller would
        // still report a permission as needed.
        QVERIFY(!controller->screenCapturePermissionRequired());
        QCOMPARE(controller->calls, calls);
        QCOMPARE(controller->mode(), KorvelMode::videoSetup);
    }

    void failureAlertTakesReturn()
    {
        showMode(KorvelMode::audioSetup);
        auto* alert = host->root()->findChild<QObject*>("failureAlert");
        // Setting a message is enough to open the alert, with no real failure needed.
        controller->setErrorMessage(QString("Couldn't write the file: disk full"));
        QTRY_VERIFY(alert->property("opened").toBool());
        QCOMPARE(focused(), "failureOk");
        host->screenshot("failure alert, OK focused");
        press(Qt::Key_Return);
        QTRY_VERIFY(!alert->property("visible").toBool());
        // Dismissing the alert clears the message in the controller as well, not just the view.
        QVERIFY(!controller->errorMessage().has_value());
        // An empty list shows that Return reached the OK button and not the start button behind
        // it.
        QVERIFY(controller->calls.isEmpty());
        QCOMPARE(controller->mode(), KorvelMode::audioSetup);
    }

    // The texts are what a screen reader speaks, so a change of wording in a view has to be made
    // here too.
    void accessibleControls_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addRow("gear") << KorvelMode::home << "gearButton" << QAccessible::Button
                              << "Korvel options"
                              << "";
        // The name says what the row does; the description adds the detail and the keyboard
        // shortcut shown beside it.
        QTest::addRow("audio row")
            << KorvelMode::home << "audioRow" << QAccessible::Button << "Record Audio"
            << "Record system audio, Ctrl+R";
        QTest::addRow("video row")
            << KorvelMode::home << "videoRow" << QAccessible::Button << "Record Video"
            << "Record screen area, Ctrl+V";
        QTest::addRow("snapshot row")
            << KorvelMode::home << "snapshotRow" << QAccessible::Button << "Take Snapshot"
            << "Capture entire screen, Ctrl+S";
        QTest::addRow("setup close")
            << KorvelMode::audioSetup << "headerClose" << QAccessible::Button << "Close"
            << "";
        // The last text is never compared: accessibleControls() replaces it with the name of the
        // controller's current save folder.
        QTest::addRow("save to") << KorvelMode::audioSetup << "saveTo" << QAccessible::Button
                                 << "Save To"
                                 << "<the folder's name>";
        // The button's name stays the same, and its description carries the chosen format, here
        // the one a new controller starts with.
        QTest::addRow("audio format")
            << KorvelMode::audioSetup << "audioFormatButton" << QAccessible::Button << "Format"
            << "M4A";
        QTest::addRow("snapshot format") << KorvelMode::snapshotSetup << "snapshotFormatButton"
                                         << QAccessible::Button << "Format"
                                         << "PNG";
        QTest::addRow("start recording")
            << KorvelMode::audioSetup << "startButton" << QAccessible::Button << "Start Recording"
            << "";
        QTest::addRow("take snapshot")
            << KorvelMode::snapshotSetup << "startButton" << QAccessible::Button << "Take Snapshot"
            << "";
        QTest::addRow("stop") << KorvelMode::recordingAudio << "stopButton" << QAccessible::Button
                              << "Stop Capture"
                              << "";
        QTest::addRow("progress close")
            << KorvelMode::recordingVideo << "headerClose" << QAccessible::Button << "Close"
            << "";
        // The reading itself is the name and the label is the description. It stays at zero
        // because the test shows the screen without starting a recording.
        QTest::addRow("timer") << KorvelMode::recordingVideo << "elapsed" << QAccessible::StaticText
                               << "00:00:00"
                               << "Elapsed time";
        QTest::addRow("meter") << KorvelMode::recordingAudio << "meter" << QAccessible::ProgressBar
                               << "Audio Level"
                               << "";
    }

    // Every control has a role and a name, and a screen reader can press what it can click.
    void accessibleControls()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, control);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        showMode(mode);
        if (control == "saveTo")
            description = Views::fileName(QVariant(controller->saveFolder()));
        // Uses the visible item, because names such as headerClose and startButton occur on
        // several screens.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown(control));
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), role);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Description), description);
        // The timer and the meter only report something, so the press action is required of
        // buttons alone.
        if (role == QAccessible::Button) {
            QAccessibleActionInterface* actions = accessible->actionInterface();
            QVERIFY(actions);
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
    }

    // The flag picks the alert: true for the permission alert, false for the failure alert.
    void alertButtons_data()
    {
        QTest::addColumn<bool>("permission");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::addRow("failure, OK") << false << "failureOk"
                                     << "OK";
        QTest::addRow("permission, settings") << true << "permissionOpenSettings"
                                              << "Open System Settings";
        QTest::addRow("permission, files") << true << "permissionReveal"
                                           << "Show Korvel in Files";
        QTest::addRow("permission, cancel") << true << "permissionCancel"
                                            << "Cancel";
    }

    // The alerts' buttons as a screen reader reads and presses them.
    void alertButtons()
    {
        QFETCH(bool, permission);
        QFETCH(QString, button);
        QFETCH(QString, name);
        auto* alert =
            host->root()->findChild<QObject*>(permission ? "permissionAlert" : "failureAlert");
        if (permission)
            controller->setScreenCapturePermissionRequired(true);
        else
            controller->setErrorMessage(QString("disk full"));
        // Waits until the alert is fully open, because shown() ends the program if the button
        // isn't visible yet.
        QTRY_VERIFY(alert->property("opened").toBool());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown(button));
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        // Presses through the accessibility interface, with no key, click or focus involved.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!alert->property("visible").toBool());
        // Both states are checked in each row, so closing one alert can't leave the other one's
        // request set.
        QVERIFY(!controller->screenCapturePermissionRequired());
        QVERIFY(!controller->errorMessage().has_value());
    }

    void meterValue()
    {
        showMode(KorvelMode::recordingAudio);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown("meter"));
        // Through the value interface a screen reader gets the level as a number with its range,
        // beyond the name and role tested above.
        QAccessibleValueInterface* value = accessible->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toDouble(), 0.0);
        QCOMPARE(value->maximumValue().toDouble(), 1.0);
        // The test sets no level itself; this is the reading expected from just showing the
        // screen.
        QCOMPARE(value->currentValue().toDouble(), 0.62);
    }

    // What a screen reader's press does: the same as a click.
    void accessiblePress_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("control");
        QTest::addColumn<KorvelMode>("modeAfter");
        QTest::addColumn<QStringList>("calls");
        QTest::addRow("audio row")
            << KorvelMode::home << "audioRow" << KorvelMode::audioSetup << QStringList{};
        QTest::addRow("setup close")
            << KorvelMode::snapshotSetup << "headerClose" << KorvelMode::home << QStringList{};
        QTest::addRow("start") << KorvelMode::audioSetup << "startButton" << KorvelMode::audioSetup
                               << QStringList{"startAudio"};
        QTest::addRow("stop") << KorvelMode::recordingAudio << "stopButton"
                              << KorvelMode::recordingAudio << QStringList{"stopCapture"};
    }

    void accessiblePress()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, control);
        QFETCH(KorvelMode, modeAfter);
        QFETCH(QStringList, calls);
        showMode(mode);
        // No Tab comes first, as a screen reader may press a control that doesn't have the
        // keyboard focus.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown(control));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Polled, so the mode may also change a little after the press, once the event loop has
        // run.
        QTRY_COMPARE(controller->mode(), modeAfter);
        QCOMPARE(controller->calls, calls);
    }

    void popoverRowsByKeyboard()
    {
        // Shows the home view alone in a second window, as the popover does. It is a local object
        // and is destroyed before cleanup() deletes the controller they share.
        ViewHost popover("HomeView", {{"controller", QVariant::fromValue(controller)},
                                      {"compact", true},
                                      {"handlesSelection", true}});
        // Takes the activation away from the main window, so the keys below are sent to this one
        // by hand and not through press().
        popover.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&popover.window));
        // The signal is declared in QML and has no C++ member to point to, so the spy is connected
        // by its text signature.
        QSignalSpy selected(popover.root(), SIGNAL(selected(int)));
        const QStringList order{"gearButton", "audioRow", "videoRow", "snapshotRow"};
        for (const QString& name : order) {
            QTest::keyClick(&popover.window, Qt::Key_Tab);
            QCOMPARE(popover.window.activeFocusItem()->objectName(), name);
        }
        // The loop ended on the last entry, the snapshot row, so that is the row Return chooses.
        QTest::keyClick(&popover.window, Qt::Key_Return);
        QCOMPARE(selected.count(), 1);
        // The signal carries the mode as an int, which is why the expected value is converted.
        QCOMPARE(selected.at(0).at(0).toInt(), int(KorvelMode::snapshotSetup));
        // With handlesSelection set, the view only announces the choice and leaves the switch to
        // its host, so the controller must still be at home.
        QCOMPARE(controller->mode(), KorvelMode::home);
    }
};

// A QApplication is needed rather than a QGuiApplication, because the gear's menu is a widget. It
// has to exist before any window is made. The exit code is nonzero when a test fails.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ViewAccessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ViewAccess.moc"
