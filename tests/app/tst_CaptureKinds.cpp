// A kind added to a copy of the table of capture kinds shows in every place built from it: the
// home rows, the tray menu, the command line and its help, the bus interface, the Print keys and
// the notification. A kind the desktop does not offer has no row, entry or key action there, and
// whoever asks for it hears the reason.
#include "AppDelegate.h"
#include "CaptureCommands.h"
#include "CaptureEngineError.h"
#include "CaptureKinds.h"
#include "CommandLine.h"
#include "GlobalShortcuts.h"
#include "Notifications.h"
#include "SingleInstance.h"
#include "TrayMenu.h"
#include "Views.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QMenu>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace Korvel;

namespace {

// A number cast to the enum: the tests know this kind only through its table row and this value.
constexpr auto windowKind = static_cast<CaptureKind>(3);
const QString windowReason = "This desktop cannot record one window.";
// The answer expected when the desktop offers the kind: its row is in the table, yet a capture of
// it is still refused. windowReason takes its place when the kind is not offered.
const QString unknownKindText = "This Korvel cannot take that kind of capture.";
// Serves both as the bus name that calls are addressed to and as the interface that holds the
// capture methods.
const QString service = SingleInstance::serviceName;

// Korvel's rows with a window recording after the video's: a new kind as a developer adds it,
// with modes the views do not know.
std::vector<CaptureKindInfo> rowsWithWindowKind()
{
    std::vector<CaptureKindInfo> rows(captureKinds().begin(), captureKinds().end());
    // Starts from the video's row, so each field not set below keeps the video's value. The names,
    // keys and texts the tests look for must therefore all be set here.
    CaptureKindInfo window = captureKindInfo(CaptureKind::video);
    window.kind = windowKind;
    window.name = "window";
    window.verb = "record window";
    window.busMethod = "recordWindow";
    window.label = "Record Window";
    window.subtitle = "Record one window";
    window.windowKey = Qt::Key_W;
    window.globalKey = Qt::CTRL | Qt::SHIFT | Qt::Key_Print;
    window.keyIdentifier = "record-window";
    window.keyDescription = "Start or stop a window recording";
    window.keyNotice = "A window recording runs; %1 stops it.";
    window.filePrefix = "Korvel Window";
    // This is what makes "--area" an unexpected argument after "record window" and keeps it out of
    // that command's help line.
    window.takesArea = false;
    window.help = "Record one window.";
    window.savedText = "Window recording saved";
    window.setupMode = static_cast<KorvelMode>(100);
    window.recordingMode = static_cast<KorvelMode>(101);
    // Position 3 needs at least three rows in Korvel's own table; with exactly three, the new row
    // goes to the end.
    rows.insert(rows.begin() + 3, window);
    return rows;
}

// Keeps each notification in a list, in the order sent, instead of showing it on the desktop, so a
// test can compare summaries and bodies. Waiting for delivery returns at once, as nothing is on
// its way.
class RecordedNotifications : public Notifications
{
public:
    void notify(Notification notification) override { notified.push_back(notification); }
    void waitForDelivery(int) override {}

    QList<Notification> notified;
};

// The answer to a call over a connection of its own, as another process would make it.
QDBusMessage callFromElsewhere(const QString& interface, const QString& method,
                               const QVariantList& arguments = {})
{
    // Qt keeps connections by name, so later calls share this one. It is separate from
    // sessionBus(), which makes the message travel over the bus rather than stay within one
    // connection.
    QDBusConnection caller =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "tst_CaptureKinds caller");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, SingleInstance::objectPath, interface, method);
    call.setArguments(arguments);
    // The call must not block: the service lives in this same thread, and a blocking wait would
    // keep it from answering. After 10 seconds without an answer the caller gets an empty message,
    // which matches neither the reply type nor the error name the tests expect.
    QDBusPendingCallWatcher answer(caller.asyncCall(call));
    // The answer comes from this thread, once its events run.
    if (!QTest::qWaitFor([&] { return answer.isFinished(); }, 10000))
        return {};
    return answer.reply();
}

// Looks for items named "audioRow", "videoRow" and so on at any depth below the root. The names
// come back in the order of the list here, not by position on screen, so an expected list has to
// use the same order.
QStringList rowNames(QQuickItem* home)
{
    QStringList names;
    for (const char* name : {"audio", "video", "window", "snapshot"})
        if (home->findChild<QQuickItem*>(QString(name) + "Row"))
            names << name;
    return names;
}

} // namespace

class CaptureKindsTest : public QObject
{
    Q_OBJECT

    std::vector<CaptureKindInfo> m_rows = rowsWithWindowKind();
    // Declared after m_rows, so it is destroyed before the rows it was made from.
    std::unique_ptr<CaptureKindsOverride> m_override;
    QTemporaryDir m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // m_rows was filled when the test object was built, before this override existed, so it is
        // based on Korvel's own table. From here on, the code under test sees the extra row.
        m_override = std::make_unique<CaptureKindsOverride>(m_rows);
    }

    void cleanupTestCase() { m_override.reset(); }

    void commandLine()
    {
        const KorvelCommand command =
            parseCommandLine({"record", "window", "--folder", m_folder.path()});
        QCOMPARE(command.verb, KorvelCommand::Verb::capture);
        QCOMPARE(command.kind, windowKind);
        QCOMPARE(command.request.folder.value_or(QString()), m_folder.path());
        // Gives the error's text, or a null string if the arguments were accepted; that equals no
        // expected text, so a wrongly accepted command fails the comparison.
        const auto refusal = [](const QStringList& arguments) {
            try {
                parseCommandLine(arguments);
            } catch (const CaptureEngineError& error) {
                return error.errorDescription();
            }
            return QString();
        };
        QCOMPARE(refusal({"record"}),
                 "\"korvel record\" needs \"audio\", \"video\" or \"window\".");
        QCOMPARE(refusal({"record", "window", "--area", "100x100+0+0"}),
                 "Unexpected argument \"--area\".");
        // The window's usage is 30 characters wide with its indent and leaves room for its help on
        // the same line; the video's, at 46, pushes its help to the next lines. Ending the
        // expected text with "stop" proves that the new command comes directly after the video's.
        QVERIFY2(commandLineHelp().contains("  record video [--area WxH+X+Y] [--folder DIR]\n"
                                            "                                Record an area of "
                                            "a screen; without --area, drag it\n"
                                            "                                out on the screen.\n"
                                            "  record window [--folder DIR]  Record one window.\n"
                                            "  stop "),
                 qPrintable(commandLineHelp()));
    }

    void shell_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addRow("offered: a row, an entry, a method, a key") << true;
        QTest::addRow("not offered: hidden, the reason told") << false;
    }

    // The running Korvel's every place, as korvel-app puts it together.
    void shell()
    {
        QFETCH(bool, offered);
        auto notifications = std::make_shared<RecordedNotifications>();
        KorvelController::Services services;
        services.notifications = notifications;
        // No value means the kind is offered. Only the window kind gets a reason, so the other
        // rows and entries must stay in both runs.
        if (!offered)
            services.unavailableReason = [](CaptureKind kind) -> std::optional<QString> {
                if (kind == windowKind)
                    return windowReason;
                return std::nullopt;
            };
        auto* controller = new KorvelController(services);
        AppDelegate delegate(controller);
        delegate.applicationDidFinishLaunching();
        // Locals are destroyed in reverse order: the instance, which holds a pointer to these
        // commands, goes first, then the commands, then the delegate.
        CaptureCommands commands(*controller);
        delegate.installGlobalShortcuts(commands);
        SingleInstance instance;
        // Set before the bus name is claimed, so that the commands are in place once callers can
        // reach the service.
        instance.setCommands(&commands);
        QVERIFY(instance.claim(false));
        // The bus call and the key press below must both give this same text.
        const QString answer = offered ? unknownKindText : windowReason;

        // The home rows, the recordings first, in the window and in the popover.
        QStringList shown{"audio", "video", "window", "snapshot"};
        if (!offered)
            shown.removeAll("window");
        for (QQuickView* view : {delegate.window(), delegate.popover()})
            QCOMPARE(rowNames(view->rootObject()), shown);
        if (offered) {
            auto* row = delegate.popover()->rootObject()->findChild<QQuickItem*>("windowRow");
            QCOMPARE(row->findChild<QQuickItem*>("rowTitle")->property("text").toString(),
                     "Record Window");
            QCOMPARE(row->findChild<QQuickItem*>("rowBadge")->property("text").toString(),
                     "Ctrl+W");
        }

        // The tray menu's capture entries, before Stop Recording.
        QStringList entries;
        // Entries from Stop Recording on are not compared. A separator before it would add an
        // empty text and fail the comparison.
        for (const QAction* action : delegate.trayMenu()->menu()->actions()) {
            if (action == delegate.trayMenu()->stopAction())
                break;
            entries << action->text();
        }
        QStringList listed{"Record Audio", "Record Video", "Record Window", "Take Snapshot"};
        if (!offered)
            listed.removeAll("Record Window");
        QCOMPARE(entries, listed);

        // The bus: the method is introspected and reaches the kind's capture.
        const QDBusMessage introspection =
            callFromElsewhere("org.freedesktop.DBus.Introspectable", "Introspect");
        QCOMPARE(introspection.type(), QDBusMessage::ReplyMessage);
        const QString xml = introspection.arguments().value(0).toString();
        // Expected in both runs: a kind that is not offered loses its row and entry but keeps its
        // method, so that a caller can be told why. The arguments are a format and a folder, with
        // none for an area.
        QVERIFY2(xml.contains("<method name=\"recordWindow\">\n"
                              "      <arg name=\"format\" type=\"s\" direction=\"in\"/>\n"
                              "      <arg name=\"folder\" type=\"s\" direction=\"in\"/>\n"
                              "      <arg type=\"s\" direction=\"out\"/>\n"),
                 qPrintable(xml));
        const QDBusMessage recording =
            callFromElsewhere(service, "recordWindow", {QString(), m_folder.path()});
        QCOMPARE(recording.errorName(), QString(SingleInstance::refusedError));
        QCOMPARE(recording.errorMessage(), answer);

        // The key is held, and a press reaches the kind: refused here, and said.
        QVERIFY(delegate.globalShortcuts());
        QCOMPARE(GlobalShortcuts::keyText(windowKind), "Ctrl+Shift+Print");
        QCOMPARE(GlobalShortcuts::kindIdentified("record-window"), windowKind);
        // Holds in both runs too: the key stays taken for a kind that is not offered, since its
        // press has to bring up the reason.
        QVERIFY(delegate.globalShortcuts()->unavailable().isEmpty());
        // Returns only when xdotool has ended; the press itself is handled afterwards, while the
        // check below runs the event loop.
        QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+shift+Print"}), 0);
        QTRY_VERIFY(std::any_of(notifications->notified.begin(), notifications->notified.end(),
                                [&](const Notification& n) { return n.body == answer; }));

        // Its notification once saved.
        notifications->notified.clear();
        // Told to the notifier directly, as no window recording can run here. The test never
        // creates the file; the body is just the last part of its path.
        controller->notifier().saved(windowKind,
                                     QUrl::fromLocalFile(m_folder.filePath("Korvel Window.mp4")));
        QCOMPARE(notifications->notified.size(), 1);
        QCOMPARE(notifications->notified[0].summary, "Window recording saved");
        QCOMPARE(notifications->notified[0].body, "Korvel Window.mp4");

        // Gives the name back, so that the next data row can claim it for an instance of its own.
        QDBusConnection::sessionBus().unregisterService(service);
    }
};

QTEST_MAIN(CaptureKindsTest)

#include "tst_CaptureKinds.moc"
