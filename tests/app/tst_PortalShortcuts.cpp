// The Print keys through the desktop portal's GlobalShortcuts, against a portal of the test's own
// on the private session bus: the session and the three shortcuts Korvel binds, what the portal
// leaves unbound, and the captures an activation starts.
#include "CaptureCommands.h"
#include "GlobalShortcutActions.h"
#include "KorvelController.h"
#include "LinuxServices.h"
#include "Patience.h"
#include "linux/LinuxPlatform.h"
#include "portal/PortalGlobalShortcuts.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Korvel;

namespace {

// Drives Korvel's shortcut classes in this process against a helper process that stands in for the
// portal on the bus. The helper takes its way of answering as its one argument, gets activations
// as lines on its stdin and prints the calls it receives. Tests wait for such a line or for a
// signal, because bus traffic arrives only while the event loop runs. Running joins the
// controller, the capture commands and the shortcuts over one helper, and the test class then
// checks modes, notices and saved files. Where a helper is used, it starts before the shortcuts
// and outlives them.
class FakePortal
{
public:
    explicit FakePortal(const QString& answer)
    {
        m_process.start(QCoreApplication::applicationDirPath() + "/korvel_fake_shortcuts_portal",
                        {answer});
        m_process.waitForStarted();
        // The condition is evaluated anew on each try, so each try reads what has arrived since.
        // Unlike called(), it needs a whole line equal to "ready".
        QTRY_VERIFY(calls().contains("ready"));
    }
    ~FakePortal()
    {
        // End of file on its stdin tells the helper to finish; it is killed only if it still runs
        // after ten seconds. Waiting keeps it from overlapping with the helper the next test
        // starts.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    // Every line the portal printed so far.
    QStringList calls()
    {
        // Each read drains the process's buffer, so the text is gathered in m_output; otherwise a
        // line seen by one call would be missing from the next.
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.split('\n', Qt::SkipEmptyParts);
    }
    // Matches the start of a line, so "BindShortcuts " is found whatever session path follows it.
    bool called(const QString& start)
    {
        const QStringList lines = calls();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.startsWith(start); });
    }
    // Sends one line, such as "activate snapshot"; with foreign set, the activation belongs to a
    // session that is not Korvel's. QProcess buffers the write until the event loop runs, so
    // callers follow it with a QTRY wait.
    void activate(const QString& id, bool foreign = false)
    {
        m_process.write(
            QString("%1 %2\n").arg(foreign ? "activate-foreign" : "activate", id).toUtf8());
    }

private:
    QProcess m_process;
    QString m_output;
};

// Korvel's controller and the Print keys through the portal, acting as in the tray application.
struct Running
{
    // All members are built before this body runs, so the shortcuts have already begun their
    // session. Waiting for the bind means a test may activate a key at once.
    explicit Running(const QString& answer) : portal(answer)
    {
        QTRY_VERIFY(portal.called("BindShortcuts "));
    }

    // The order of these members matters: the portal is up before the shortcuts and goes last,
    // actions refers to shortcuts and commands, and the spies watch objects declared above them.
    FakePortal portal;
    KorvelController controller{linuxControllerServices()};
    CaptureCommands commands{controller};
    PortalGlobalShortcuts shortcuts;
    GlobalShortcutActions actions{shortcuts, commands};
    QSignalSpy notices{&actions, &GlobalShortcutActions::notice};
    QSignalSpy finished{&commands, &CaptureCommands::recordingFinished};
};

} // namespace

// The tests share one home folder that is not emptied between them. snapshotOfOwnSessionOnly
// expects exactly one PNG there, so a test that runs before it must not save a snapshot.
class PortalShortcutsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Gives bare file names, and an empty list while nothing matches, so it can be polled.
    QStringList saved(const QString& pattern) const
    {
        return QDir(m_home.filePath("Downloads")).entryList({pattern}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir(m_home.path()).mkdir("Downloads"));
        // Set before a test builds a controller, so captures land in the temporary Downloads that
        // saved() reads and not in the user's own folder.
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(".config").toLocal8Bit());
    }

    void bindsTheThreeShortcuts_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("unavailable");
        QTest::addRow("all bound") << "all" << QStringList{};
        QTest::addRow("one left out") << "partial" << QStringList{"Shift+Print"};
        // The list is compared element by element, so the order of the keys counts too.
        QTest::addRow("declined") << "cancel" << QStringList{"Print", "Ctrl+Print", "Shift+Print"};
    }

    void bindsTheThreeShortcuts()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, unavailable);
        FakePortal portal(answer);
        QVERIFY(PortalGlobalShortcuts::offered());
        // Declared outside the inner scope because the path is still needed once the shortcuts are
        // gone.
        QString session;
        {
            PortalGlobalShortcuts shortcuts;
            QSignalSpy told(&shortcuts, &GlobalShortcuts::shortcutsUnavailable);
            QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
            QTRY_VERIFY(portal.called("BindShortcuts "));
            // With no matching line, value(0) gives an empty string, and the check of the path
            // below fails with a message.
            const QString bind = portal.calls().filter("BindShortcuts ").value(0);
            // Split at spaces, field 0 is the call's name, field 1 the session path, and
            // everything from field 2 on the list of shortcuts with their keys.
            session = bind.section(' ', 1, 1);
            QVERIFY2(session.startsWith("/org/freedesktop/portal/desktop/session/"),
                     qPrintable(bind));
            QCOMPARE(bind.section(' ', 2),
                     "snapshot=Print record-audio=CTRL+Print record-video=SHIFT+Print");
            // Activated follows the bind's answer on the bus: once it is seen, so is the answer.
            portal.activate("snapshot");
            // Expected in the declined row as well, where no key was bound: the activation serves
            // here as a marker that the answer has arrived.
            QTRY_COMPARE(activated.size(), 1);
            QCOMPARE(activated.at(0).at(0).value<CaptureKind>(), CaptureKind::snapshot);
            QCOMPARE(shortcuts.unavailable(), unavailable);
            // One signal covers all the missing keys: the declined row expects three keys in the
            // list but a single signal.
            QCOMPARE(told.size(), unavailable.isEmpty() ? 0 : 1);
        }
        // The session ends with Korvel's shortcuts, and the desktop's keys with it.
        QTRY_VERIFY(portal.called("Close " + session));
    }

    // GNOME 43's portal lists GlobalShortcuts but cannot make a session; another desktop's has no
    // such interface. Neither is another program holding the keys: the text says how to bind
    // the commands instead.
    void desktopWithoutGlobalKeys_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addRow("CreateSession answered with an error") << "no-session";
        QTest::addRow("CreateSession's request fails") << "session-fails";
        QTest::addRow("no GlobalShortcuts interface") << QString();
    }

    void desktopWithoutGlobalKeys()
    {
        QFETCH(QString, answer);
        // Declared before the shortcuts so that it is destroyed after them.
        std::unique_ptr<FakePortal> portal;
        std::unique_ptr<GlobalShortcuts> shortcuts;
        if (!answer.isEmpty()) {
            portal = std::make_unique<FakePortal>(answer);
            shortcuts = std::make_unique<PortalGlobalShortcuts>();
        } else {
            // The variable is in place only while the factory runs, so the choice it forces does
            // not reach later tests.
            qputenv("KORVEL_SESSION", "wayland");
            shortcuts = makeLinuxGlobalShortcuts();
            qunsetenv("KORVEL_SESSION");
        }
        // The parentheses keep the macro from taking the commas inside the braces as separators of
        // its own arguments.
        QTRY_COMPARE(shortcuts->unavailable(), (QStringList{"Print", "Ctrl+Print", "Shift+Print"}));
        QVERIFY(shortcuts->desktopOffersNone());
        const QString text = GlobalShortcutActions::unavailableText(*shortcuts);
        QVERIFY2(text.startsWith("This desktop offers programs no global keys, so Print") &&
                     text.contains("Shift+Print cannot reach Korvel."),
                 qPrintable(text));
        QVERIFY2(text.contains("\"korvel snapshot\"") && text.contains("keyboard settings"),
                 qPrintable(text));
        QVERIFY(!text.contains("another program"));
    }

    // Keys the portal bound but another program holds are said to be held, not missing.
    void heldKeysAreSaidToBeHeld()
    {
        FakePortal portal("partial");
        PortalGlobalShortcuts shortcuts;
        // The bind's answer comes over the bus, so the list has to be awaited before the two
        // checks below mean anything.
        QTRY_COMPARE(shortcuts.unavailable(), QStringList{"Shift+Print"});
        QVERIFY(!shortcuts.desktopOffersNone());
        QVERIFY(GlobalShortcutActions::unavailableText(shortcuts).startsWith(
            "Korvel cannot use Shift+Print, which another program holds already"));
    }

    // The helper reads its commands in order, so the foreign activation precedes Korvel's own. The
    // audio recording then gives a stray snapshot time to appear before the files are counted
    // again.
    void snapshotOfOwnSessionOnly()
    {
        Running korvel("all");
        // Another application's session activates nothing here.
        korvel.portal.activate("snapshot", true);
        korvel.portal.activate("snapshot");
        QTRY_COMPARE(saved("Korvel Snapshot *.png").size(), 1);
        korvel.portal.activate("record-audio");
        QTRY_COMPARE(korvel.controller.mode(), KorvelMode::recordingAudio);
        korvel.controller.stopCapture();
        QTRY_COMPARE(korvel.finished.size(), 1);
        QCOMPARE(saved("Korvel Snapshot *.png").size(), 1);
        QCOMPARE(korvel.notices.size(), 0);
    }

    void audioRecordingStoppedByItsKey_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::addRow("begun by Ctrl+Print") << false;
        QTest::addRow("begun in the window") << true;
    }

    // Print and Shift+Print leave it running and say why; Ctrl+Print finishes it.
    void audioRecordingStoppedByItsKey()
    {
        QFETCH(bool, inWindow);
        Running korvel("all");
        // Started in the window, the recording bypasses CaptureCommands, yet its recordingFinished
        // is expected in both rows.
        if (inWindow)
            korvel.controller.startAudio();
        else
            korvel.portal.activate("record-audio");
        QTRY_COMPARE(korvel.controller.mode(), KorvelMode::recordingAudio);
        // The file has its name while the recording still runs. Without a URL the path is empty
        // and its size 0, so the next wait fails.
        const QString recording = korvel.controller.lastSavedURL().value_or(QUrl()).toLocalFile();
        QTRY_VERIFY(QFileInfo(recording).size() > 0);
        korvel.portal.activate("snapshot");
        korvel.portal.activate("record-video");
        // Both refusals are awaited together; their order follows the activations, so index 0 is
        // the snapshot's and index 1 the video's.
        QTRY_COMPARE(korvel.notices.size(), 2);
        QCOMPARE(korvel.notices.at(0).at(0).toString(),
                 "Print takes no snapshot while Korvel records; stop the recording first.");
        QCOMPARE(korvel.notices.at(1).at(0).toString(),
                 "An audio recording runs; Ctrl+Print stops it.");
        QCOMPARE(korvel.controller.mode(), KorvelMode::recordingAudio);
        korvel.portal.activate("record-audio");
        QTRY_COMPARE(korvel.finished.size(), 1);
        const QFileInfo audio(korvel.finished.at(0).at(0).toString());
        // The finished file must be the one seen growing above, not a renamed copy or a second
        // recording.
        QCOMPARE(audio.filePath(), recording);
        QCOMPARE(audio.suffix(), "m4a");
        QVERIFY(audio.size() > 0);
        QCOMPARE(korvel.controller.mode(), KorvelMode::home);
    }
};

int main(int argc, char** argv)
{
    // Comes before the test object: FakePortal finds its helper through applicationDirPath(),
    // which needs an application instance.
    QApplication app(argc, argv);
    PortalShortcutsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PortalShortcuts.moc"
