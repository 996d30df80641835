// The korvel command on a headless desktop, as a script uses it: with no Korvel running and
// through a running one, its exit statuses and printed paths, a refusal for each bad argument,
// recordings ended by `korvel stop` and by signals, the bus methods called directly, and the
// notifications each capture gives. Until those, no notification server runs.
#include "DesktopParts.h"
#include "Patience.h"
#include "RecordingFileManager.h"
#include "RecordingNotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// The headless desktop's size, as CMake starts it.
constexpr QSize screenSize(1280, 800);
// One upper limit shared by the waits for processes to end, for notifications and for bus calls.
// It is only reached when something hangs, so raising it does not slow a passing run.
constexpr int processTimeoutMs = 60000;
// Used both as the bus name and, in running_busMethods, as the name of the interface that carries
// the methods.
const QString service = QStringLiteral("org.korvel.Korvel");
const QString path = QStringLiteral("/org/korvel/Korvel");

// What a script sees of a process: its status and its two output streams, both trimmed.
struct Outcome
{
    // Stays -1 when the process did not start, did not end in time or crashed, so that it matches
    // none of the statuses compared here: 0 for success, 1 for a capture that failed or was
    // cancelled, 2 for a refusal.
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits for a started process and collects its result. Call it before an event loop has noticed
// the end: waitForFinished also returns false for a process already known to be over, and the
// result would then be the empty Outcome with -1.
Outcome finished(QProcess& process)
{
    if (!process.waitForFinished(processTimeoutMs))
        return {};
    // A process killed by a signal has no meaningful exit code, so it counts as -1. Trimming takes
    // off the final line break, which lets printed paths be compared exactly.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed(),
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
}

// Runs the command to its end and blocks meanwhile. Commands that must be stopped or signalled
// while they run need a QProcess of their own, passed to finished() afterwards.
Outcome korvel(const QStringList& arguments)
{
    QProcess process;
    process.start(KORVEL_EXECUTABLE, arguments);
    return finished(process);
}

bool korvelOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(service);
}

// Whether a window of Korvel's covers the whole screen: the overlay of a video's area.
bool overlayShown()
{
    QProcess search;
    // The anchored pattern leaves out windows whose class merely contains the name. With no match
    // the output is empty, the loop below has nothing to go through and the answer is false.
    search.start("xdotool", {"search", "--onlyvisible", "--class", "^korvel$"});
    search.waitForFinished();
    const QStringList windows =
        QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& window : windows) {
        QProcess geometry;
        // With --shell the size comes as lines such as WIDTH=1280 and HEIGHT=800, which the test
        // below looks for. Both must match, so a smaller window of Korvel's does not count as the
        // overlay.
        geometry.start("xdotool", {"getwindowgeometry", "--shell", window});
        geometry.waitForFinished();
        const QByteArray shell = geometry.readAllStandardOutput();
        if (shell.contains(QByteArray("WIDTH=") + QByteArray::number(screenSize.width())) &&
            shell.contains(QByteArray("HEIGHT=") + QByteArray::number(screenSize.height())))
            return true;
    }
    return false;
}

// Action keys and labels in turn, flat as the notification protocol sends them: key "0" is "Show
// in Files", key "1" is "Open". The key is what press() is given later.
const QStringList buttons{"0", "Show in Files", "1", "Open"};
// The colour of the window that fills the screen's left half while captures are notified.
const QColor windowColour(200, 40, 160);

bool near(QColor actual, QColor expected)
{
    // H.264's colours come back within a few steps.
    const int tolerance = 10;
    // Each channel is judged alone: for an expected red of 200, 190 to 210 passes. Snapshots go
    // through the same test, though only video needs the margin.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Holds Korvel's bus name, as a program that hangs would, and never answers a call.
class SilentKorvel : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells QtDBus that the message has been dealt with, so it sends no error of
    // its own and the caller waits until its own limit. Returning false would have the caller
    // answered at once with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QMutexLocker locker(&m_mutex);
        m_calls << message.member();
        return true;
    }
    // A copy taken under the lock, so that a test can poll it whatever thread delivers the
    // messages.
    QStringList calls() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_calls;
    }

private:
    // Guards m_calls; mutable because calls() is const and still has to lock it.
    mutable QMutex m_mutex;
    QStringList m_calls;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and the tests rely on it. The
// alone_ tests need the bus name free, so they stand above the first running_ test, whose
// startTray() leaves a Korvel on the bus until cleanupTestCase(). The shared bodies and tables sit
// above the slots, where Qt Test does not run them by themselves; pairs of slots call them once
// without and once with the tray. New alone_ tests belong above the running_ ones.
class KorvelCommandTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    // Null until startTray() is first called, which is also how that method knows whether to start
    // one.
    std::unique_ptr<QProcess> tray;

    // Null until startNotificationServer(); once set, it stays on the bus for the remaining tests,
    // as do the file manager and the coloured window.
    std::unique_ptr<NotificationServerOnTheBus> notificationServer;
    std::unique_ptr<FileManagerOnTheBus> fileManager;
    std::unique_ptr<QProcess> colourWindow;

    // Names only, without the path. QDir::Files leaves out folders and links whose target does not
    // exist, which matters to the tests that plant a link or look for a stray folder.
    QStringList savedFiles() const { return QDir(folder.path()).entryList(QDir::Files); }

    // From here on a notification server, a file manager and a coloured window are there.
    void startNotificationServer()
    {
        // Tests call this freely, and the first call does the work. It returns void because
        // QVERIFY leaves the function with a plain return.
        if (notificationServer)
            return;
        notificationServer = std::make_unique<NotificationServerOnTheBus>();
        QVERIFY(notificationServer->isRegistered());
        fileManager = std::make_unique<FileManagerOnTheBus>();
        QVERIFY(fileManager->isRegistered());
        colourWindow = std::make_unique<QProcess>();
        // Position and size follow the colour: 640 is half of screenSize's width and 800 its full
        // height. They must change together with screenSize, or the pixels checked in
        // capturesAreNotified() miss the window.
        colourWindow->start(QCoreApplication::applicationDirPath() + "/korvel_colour_window",
                            {windowColour.name(), "0", "0", "640", "800"});
        // Waits for the window program's first output before a capture may start, so that the
        // picture does not depend on how fast it starts.
        QVERIFY(colourWindow->waitForReadyRead(10000));
    }

    // Takes the number of notifications counted before the capture and returns the newest once
    // there are more. qWaitFor keeps the event loop running meanwhile. If none comes, the result
    // is an empty notification, and the caller's comparison of the summary fails.
    RecordingNotificationServer::Received notificationAfter(int before)
    {
        if (!QTest::qWaitFor([&] { return notificationServer->received().size() > before; },
                             processTimeoutMs))
            return {};
        return notificationServer->received().constLast();
    }

    void notifications_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("summary");
        // 0 × 0: no picture.
        QTest::addColumn<QSize>("imageSize");
        // The picture is the screen scaled down by five: 1280 / 5 = 256 and 800 / 5 = 160.
        QTest::addRow("snapshot, png")
            << QStringList{"snapshot", "--format", "png"} << "Snapshot saved" << QSize(256, 160);
        QTest::addRow("snapshot, pdf")
            << QStringList{"snapshot", "--format", "pdf"} << "Snapshot saved" << QSize(256, 160);
        QTest::addRow("audio recording, m4a") << QStringList{"record", "audio", "--format", "m4a"}
                                              << "Audio recording saved" << QSize(0, 0);
        // The area has the screen's 8:5 shape, so its picture is 256 × 160 too, from 320 × 200
        // divided by 1.25. It spans x 40 to 360 and y 40 to 240, wholly inside the coloured
        // window.
        QTest::addRow("video of an area")
            << QStringList{"record", "video", "--area", "320x200+40+40"} << "Video saved"
            << QSize(256, 160);
    }

    // Each capture's notification: its file's name, a picture of what was captured, and the
    // buttons when a running Korvel is there to act on them.
    void capturesAreNotified(bool withButtons)
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, summary);
        QFETCH(QSize, imageSize);
        startNotificationServer();
        // Counted before the capture starts and after the server exists. Earlier tests leave
        // notifications behind, so only a growing count shows that this capture gave one.
        const int before = int(notificationServer->received().size());
        QProcess capture;
        capture.start(KORVEL_EXECUTABLE, arguments + QStringList{"--folder", folder.path()});
        // A snapshot ends by itself, but a recording runs until it is told to stop. Stopping waits
        // until the file holds data, so that there is something to save and to picture.
        if (arguments.first() == "record") {
            QTRY_VERIFY_WITH_TIMEOUT(!savedFiles().isEmpty() &&
                                         QFileInfo(folder.filePath(savedFiles().first())).size() >
                                             4096,
                                     30000);
            QCOMPARE(korvel({"stop"}).exitCode, 0);
        }
        const Outcome outcome = finished(capture);
        QCOMPARE(outcome.exitCode, 0);
        const auto notification = notificationAfter(before);
        QCOMPARE(notification.summary, summary);
        // The notification shows the bare file name, while the command prints the full path.
        QCOMPARE(notification.body, QFileInfo(outcome.out).fileName());
        QCOMPARE(notification.appName, "Korvel");
        QCOMPARE(notification.desktopEntry, "org.korvel.Korvel");
        QCOMPARE(notification.actions, withButtons ? buttons : QStringList());
        // A null QImage has the size 0 × 0, so the audio row passes only when no picture was sent.
        QCOMPARE(notification.image.size(), imageSize);
        if (imageSize.isEmpty())
            return;
        // The picture is the capture's: the coloured window where it lies, and for the whole
        // screen the desktop's black beside it.
        const QImage& image = notification.image;
        // In a picture of 256 × 160 this is pixel (64, 80). For a snapshot that stands for x = 320
        // on the screen, in the middle of the window's half.
        QVERIFY(near(image.pixelColor(image.width() / 4, image.height() / 2), windowColour));
        // Pixel (192, 80) stands for x = 960 on the screen, right of the window. A video's area
        // lies inside the window, so it has no black part to look at.
        if (arguments.first() == "snapshot")
            QVERIFY(near(image.pixelColor(image.width() * 3 / 4, image.height() / 2), Qt::black));
    }

    // One tray Korvel for every test that needs one, from the first of them to the end.
    void startTray()
    {
        if (tray)
            return;
        tray = std::make_unique<QProcess>();
        // Without arguments the program stays running, and the name on the bus shows that it is
        // ready for calls. Waiting for the name keeps the next command from starting on its own.
        tray->start(KORVEL_EXECUTABLE, QStringList{});
        QTRY_VERIFY_WITH_TIMEOUT(korvelOnBus(), 30000);
    }

    // Each row gives arguments and a part of the expected message, which is looked for anywhere in
    // the error output. The same table serves with and without a running Korvel, so both ways must
    // refuse alike.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addRow("unknown format")
            << QStringList{"snapshot", "--format", "bmp"} << "Unknown snapshot format \"bmp\"";
        QTest::addRow("unknown audio format")
            << QStringList{"record", "audio", "--format", "ogg"} << "Unknown audio format \"ogg\"";
        QTest::addRow("missing folder") << QStringList{"snapshot", "--folder", "/no/such"}
                                        << "The folder /no/such does not exist.";
        // One byte more than the 255 that common Linux file systems allow in a name.
        QTest::addRow("folder name over 255 bytes")
            << QStringList{"snapshot", "--folder", "/tmp/" + QString(256, 'a')}
            << "Korvel can't use the folder /tmp/" + QString(256, 'a') + ": File name too long.";
        // The message shows the line break as a backslash and an n, so the path in it does not
        // split the line.
        QTest::addRow("line break in the folder")
            << QStringList{"snapshot", "--folder", "/tmp/two\nlines"}
            << "The folder \"/tmp/two\\nlines\" has a line break in its name";
        // A folder that exists on Linux but takes no new files, so the test need not prepare one.
        QTest::addRow("read-only folder") << QStringList{"record", "audio", "--folder", "/proc/1"}
                                          << "Korvel may not write into the folder /proc/1.";
        QTest::addRow("small area")
            << QStringList{"record", "video", "--area", "19x19+0+0"} << "is smaller than 20 × 20";
        // The area would reach from x = 1200 to 1300, past the screen's 1280. Its size alone would
        // be allowed.
        QTest::addRow("area off every screen")
            << QStringList{"record", "video", "--area", "100x100+1200+0"}
            << "The area 100x100+1200+0 does not lie within one screen.";
        QTest::addRow("unknown command") << QStringList{"shoot"} << "Unknown command \"shoot\".";
    }

    void refusedBeforeAnythingStarts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome outcome = korvel(arguments);
        // Status 2 is kept apart from 1, which stands for a capture that was accepted and then
        // failed.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        QCOMPARE(outcome.out, QString());
        QCOMPARE(savedFiles(), QStringList());
    }

    void snapshots_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::addRow("png") << "png"
                             << "png";
        // The one row where the format's name and the file's extension differ.
        QTest::addRow("jpeg") << "jpeg"
                              << "jpg";
        QTest::addRow("pdf") << "pdf"
                             << "pdf";
    }

    void snapshotPrintsItsFile()
    {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        const Outcome outcome = korvel({"snapshot", "--format", format, "--folder", folder.path()});
        QCOMPARE(outcome.exitCode, 0);
        const QFileInfo file(outcome.out);
        // The output must be the path and nothing else: any further text would become part of the
        // file's name or folder and fail these comparisons.
        QCOMPARE(file.absolutePath(), folder.path());
        QVERIFY(file.fileName().startsWith("Korvel Snapshot "));
        QCOMPARE(file.suffix(), extension);
        QCOMPARE(savedFiles(), QStringList{file.fileName()});
        // An unreadable picture would give a null QImage of size 0 × 0, so comparing the size also
        // shows that the file decodes. A PDF is only checked for its size.
        if (format != "pdf")
            QCOMPARE(QImage(file.filePath()).size(), screenSize);
        else
            QVERIFY(file.size() > 1000);
    }

    // In endedBy, 0 means that `korvel stop` ends the recording; any other value is the signal
    // sent to the command's process.
    void recordings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("endedBy");
        QTest::addRow("audio wav, korvel stop")
            << QStringList{"record", "audio", "--format", "wav"} << "wav" << 0;
        QTest::addRow("audio wav, SIGTERM")
            << QStringList{"record", "audio", "--format", "wav"} << "wav" << SIGTERM;
        QTest::addRow("video of an area, SIGINT")
            << QStringList{"record", "video", "--area", "320x200+40+40"} << "mp4" << SIGINT;
        // Ends at x = 1200 and y = 720, within the 1280 × 800 screen.
        QTest::addRow("video of an area, korvel stop")
            << QStringList{"record", "video", "--area", "200x120+1000+600"} << "mp4" << 0;
    }

    void recordingRunsUntilStopped()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, extension);
        QFETCH(int, endedBy);
        QProcess recording;
        recording.start(KORVEL_EXECUTABLE, arguments + QStringList{"--folder", folder.path()});
        // The file appears once the recording runs, and grows once frames or sound reach it.
        QTRY_VERIFY_WITH_TIMEOUT(!savedFiles().isEmpty() &&
                                     QFileInfo(folder.filePath(savedFiles().first())).size() > 4096,
                                 30000);
        // The command must still be waiting here, since it prints the path only when the recording
        // ends.
        QCOMPARE(recording.state(), QProcess::Running);
        QString stopped;
        if (endedBy == 0) {
            const Outcome stop = korvel({"stop"});
            QCOMPARE(stop.exitCode, 0);
            stopped = stop.out;
        } else {
            ::kill(pid_t(recording.processId()), endedBy);
        }
        const Outcome outcome = finished(recording);
        // Also 0 after a signal. Had the signal killed the process outright, finished() would have
        // given -1, so this shows that the command caught it and ended in order.
        QCOMPARE(outcome.exitCode, 0);
        const QFileInfo file(outcome.out);
        QCOMPARE(file.absolutePath(), folder.path());
        QCOMPARE(file.suffix(), extension);
        QVERIFY(file.size() > 0);
        // The stopping command and the recording one both print the path, and it must be the same.
        if (endedBy == 0)
            QCOMPARE(stopped, outcome.out);
        // The whole file: FFmpeg reads it to its end without an error.
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                file.filePath()});
        const Outcome probed = finished(probe);
        QCOMPARE(probed.exitCode, 0);
        QCOMPARE(probed.err, QString());
        QVERIFY2(probed.out.toDouble() > 0, qPrintable(probed.out));
    }

    void signals_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addRow("SIGINT") << SIGINT;
        QTest::addRow("SIGTERM") << SIGTERM;
    }

    // A signal while the overlay waits for the area ends the command and takes the overlay away;
    // nothing records, and the reason is printed once.
    void signalCancelsTheOverlay()
    {
        QFETCH(int, signalNumber);
        QProcess recording;
        // No --area is given, so the command puts up the overlay and waits. The signal is sent
        // only once the overlay is seen, or it could arrive before there was anything to cancel.
        recording.start(KORVEL_EXECUTABLE, {"record", "video", "--folder", folder.path()});
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 30000);
        ::kill(pid_t(recording.processId()), signalNumber);
        const Outcome outcome = finished(recording);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err.count("korvel: "), 1);
        QCOMPARE(outcome.out, QString());
        // Polled because the window may go a moment after the command has ended, above all when
        // the tray Korvel owns it.
        QTRY_VERIFY(!overlayShown());
        // The refusal to stop shows that no recording was left running behind the cancelled
        // overlay.
        QCOMPARE(korvel({"stop"}).err, "korvel: Korvel is not recording.");
        QCOMPARE(savedFiles(), QStringList());
    }

private Q_SLOTS:
    // When this fails, Qt Test runs none of the tests, which all save into this folder.
    void initTestCase() { QVERIFY(folder.isValid()); }

    // Runs before each row of each test. The tests compare the folder's whole content, so a file
    // left by the row before would fail them.
    void init()
    {
        for (const QString& name : savedFiles())
            QVERIFY(QFile::remove(folder.filePath(name)));
    }

    void cleanupTestCase()
    {
        // Either process may be missing when only some of the tests were chosen to run.
        if (colourWindow) {
            colourWindow->kill();
            colourWindow->waitForFinished();
        }
        if (tray) {
            // Asks the tray Korvel to quit rather than killing it, so that its orderly end is
            // tested too. Afterwards the bus name has to be free again.
            tray->terminate();
            QVERIFY(tray->waitForFinished(processTimeoutMs));
            tray.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!korvelOnBus(), 10000);
    }

    void helpListsEveryCommand()
    {
        const Outcome outcome = korvel({"--help"});
        QCOMPARE(outcome.exitCode, 0);
        for (const char* word :
             {"snapshot", "record audio", "record video", "stop", "show", "--format", "--folder",
              "--area", "--version", "Print", "Ctrl+Print", "Shift+Print"})
            QVERIFY2(outcome.out.contains(word), word);
        // The version comes from the build, so the text need not be changed with each release.
        QCOMPARE(korvel({"--version"}).out, "korvel " KORVEL_VERSION);
    }

    // Qt Test finds a test's rows by its name with _data added, so each slot has its own small
    // pair that passes on to the shared table and body.
    void alone_refusedBeforeAnythingStarts_data() { refusals_data(); }
    void alone_refusedBeforeAnythingStarts() { refusedBeforeAnythingStarts(); }

    void alone_snapshotPrintsItsFile_data() { snapshots_data(); }
    void alone_snapshotPrintsItsFile() { snapshotPrintsItsFile(); }

    // Snapshots started at once in one second, as a script or a held key starts them, each get
    // a whole file of their own; a link planted at the next name is stepped past, neither
    // followed nor replaced.
    void alone_snapshotsAtOnceNeverShareAName_data()
    {
        // The first row sets many processes against each other for one name; the second sets a
        // single one against a name already taken by a link.
        QTest::addColumn<int>("processes");
        QTest::addColumn<bool>("planted");
        QTest::addRow("twenty at once") << 20 << false;
        QTest::addRow("a link at the next name") << 1 << true;
    }

    void alone_snapshotsAtOnceNeverShareAName()
    {
        QFETCH(int, processes);
        QFETCH(bool, planted);
        QVERIFY2(QFileInfo::exists(KORVEL_FAKETIME_LIBRARY),
                 "libfaketime is missing: scripts/setup.sh installs it");
        // The name that the frozen time below leads to: 14:05:09 is written 14.05.09. The two must
        // be changed together.
        const QString name = "Korvel Snapshot 2026-01-31 at 14.05.09";
        const QString first = folder.filePath(name + ".png");
        const QString target = folder.filePath("planted target.png");
        // Takes away the link itself, not its target, even when a check fails. init() would miss
        // it, because savedFiles() does not list a link that leads nowhere.
        const auto removeLink = qScopeGuard([&] { QFile::remove(first); });
        // The target does not exist, so a plain test for existence, which follows links, would
        // call the name free.
        if (planted)
            QVERIFY(QFile::link(target, first));
        // Every process reads the same frozen second; the monotonic clock runs, so that timers do.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", KORVEL_FAKETIME_LIBRARY);
        environment.insert("FAKETIME", "2026-01-31 14:05:09");
        environment.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        // AddressSanitizer otherwise insists on coming first among the libraries.
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        // Held by pointer because a QProcess can be neither copied nor moved.
        std::vector<std::unique_ptr<QProcess>> snapshots;
        for (int i = 0; i < processes; ++i) {
            snapshots.push_back(std::make_unique<QProcess>());
            snapshots.back()->setProcessEnvironment(environment);
            snapshots.back()->start(KORVEL_EXECUTABLE, {"snapshot", "--folder", folder.path()});
        }
        QSet<QString> printed;
        // A loop of its own, after all have been started. Waiting inside the first loop would run
        // them one after another, and none would compete for a name.
        for (const auto& snapshot : snapshots) {
            const Outcome outcome = finished(*snapshot);
            QCOMPARE(outcome.exitCode, 0);
            printed.insert(outcome.out);
        }
        // The set keeps equal paths only once, so two processes that printed the same name would
        // make it smaller than their number.
        QCOMPARE(printed.size(), processes);
        for (const QString& file : printed) {
            const QFileInfo info(file);
            QCOMPARE(info.absolutePath(), folder.path());
            // Only the beginning is compared, since the files after the first need something more
            // in their names.
            QVERIFY2(info.fileName().startsWith(name), qPrintable(file));
            QVERIFY2(!info.isSymLink(), qPrintable(file));
            QCOMPARE(QImage(file).size(), screenSize);
        }
        // Holds for the planted row as well: the link leads nowhere and is not counted, so one
        // snapshot gives one file.
        QCOMPARE(savedFiles().size(), processes);
        if (planted) {
            // The link still points where it did, and nothing was written through it.
            QCOMPARE(QFileInfo(first).symLinkTarget(), target);
            QVERIFY(!QFileInfo::exists(target));
        }
    }

    void alone_stopWithNothingRecording()
    {
        const Outcome outcome = korvel({"stop"});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err, "korvel: Korvel is not recording.");
    }

    void alone_recordingRunsUntilStopped_data() { recordings_data(); }
    void alone_recordingRunsUntilStopped() { recordingRunsUntilStopped(); }

    // Two `korvel record` at the same instant: one records, the other is refused as when a
    // Korvel runs, and `korvel stop` ends the one recording.
    void alone_twoRecordingsAtOnce()
    {
        const QStringList arguments{"record", "audio",    "--format",
                                    "wav",    "--folder", folder.path()};
        QProcess first;
        QProcess second;
        first.start(KORVEL_EXECUTABLE, arguments);
        second.start(KORVEL_EXECUTABLE, arguments);
        // Either may win, so the test waits for whichever ends first and calls that one refused.
        // The polling also runs the event loop, which brings state() up to date.
        QTRY_VERIFY_WITH_TIMEOUT(
            first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning, 30000);
        QProcess& refused = first.state() == QProcess::NotRunning ? first : second;
        QProcess& recording = &refused == &first ? second : first;
        // Read straight from the process, because the polling has already seen its end and
        // finished() would return -1.
        QCOMPARE(refused.exitCode(), 2);
        QVERIFY2(refused.readAllStandardError().contains("recording"), "no reason given");
        // Running once its file grows.
        QTRY_VERIFY_WITH_TIMEOUT(savedFiles().size() == 1 &&
                                     QFileInfo(folder.filePath(savedFiles().first())).size() > 4096,
                                 30000);
        QCOMPARE(recording.state(), QProcess::Running);
        QCOMPARE(korvel({"stop"}).exitCode, 0);
        const Outcome outcome = finished(recording);
        QCOMPARE(outcome.exitCode, 0);
        // With a single file the joined text is just its name. A second file would add a '|' and
        // its own name, and the failure message would show both.
        QCOMPARE(savedFiles().join('|'), QFileInfo(outcome.out).fileName());
    }

    // Whatever holds the bus name but never answers: a snapshot gives up within seconds, and a
    // recording's start, which waits for the user, ends on a signal; each says what happened.
    void alone_nameHeldByAProcessThatNeverAnswers()
    {
        // A connection of its own, apart from the test's shared session bus, so that it can be
        // closed when the test ends.
        const QString connectionName = QStringLiteral("silent Korvel");
        SilentKorvel silent;
        QDBusConnection holder =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        // Declared after the object and the connection, so it runs before either is destroyed,
        // also when a check returns early. A name still held would break the tests that follow.
        const auto release = qScopeGuard([&] {
            holder.unregisterService(service);
            holder.unregisterObject(path);
            QDBusConnection::disconnectFromBus(connectionName);
        });
        // The object comes before the name, so that a call made as soon as the name appears
        // already finds it.
        QVERIFY(holder.registerVirtualObject(path, &silent));
        QVERIFY(holder.registerService(service));
        const QString saying = "did not answer within %1 s: the process that holds the bus name "
                               "org.korvel.Korvel does not answer it";

        // Nobody stops this one: the command gives up by itself and names its limit of 10 s.
        const Outcome snapshot = korvel({"snapshot", "--folder", folder.path()});
        QCOMPARE(snapshot.exitCode, 1);
        QVERIFY2(snapshot.err.contains(saying.arg(10)), qPrintable(snapshot.err));

        QProcess recording;
        recording.start(KORVEL_EXECUTABLE, {"record", "audio", "--folder", folder.path()});
        // Signals only once the call has reached the silent holder, so the command is certainly
        // waiting for an answer. The message then names 1 s instead of 10.
        QTRY_VERIFY_WITH_TIMEOUT(silent.calls().contains("recordAudio"), 30000);
        ::kill(pid_t(recording.processId()), SIGTERM);
        const Outcome recorded = finished(recording);
        QCOMPARE(recorded.exitCode, 1);
        QVERIFY2(recorded.err.contains(saying.arg(1)), qPrintable(recorded.err));
        QCOMPARE(savedFiles(), QStringList());
    }

    // A folder named in Latin-1 bytes ("D\xe9charg"): refused as such, not said to be missing,
    // and no folder with U+FFFD in its name made in its place.
    void alone_folderNameThatIsNoUtf8()
    {
        QProcess process;
        // A QString cannot carry this byte to a program's arguments unchanged, so the shell makes
        // it: printf turns the octal 351 into 0xE9. $0 is the executable and $1 the folder, and
        // exec makes the exit status Korvel's own.
        process.start("sh",
                      {"-c", "exec \"$0\" snapshot --folder \"$(printf '%s/D\\351charg' \"$1\")\"",
                       KORVEL_EXECUTABLE, folder.path()});
        const Outcome outcome = finished(process);
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains("is not UTF-8 text"), qPrintable(outcome.err));
        QCOMPARE(outcome.out, QString());
        // Lists folders too, which savedFiles() would leave out, since a wrongly made folder is
        // what this looks for.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void alone_signalCancelsTheOverlay_data() { signals_data(); }
    void alone_signalCancelsTheOverlay() { signalCancelsTheOverlay(); }

    void alone_capturesAreNotified_data() { notifications_data(); }
    void alone_capturesAreNotified() { capturesAreNotified(false); }

    void alone_failedSnapshotIsNotified()
    {
        startNotificationServer();
        const int before = int(notificationServer->received().size());
        QProcess capture;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY the command has no X display to open, while the session bus and with it
        // the notification server stay in reach.
        environment.remove("DISPLAY");
        capture.setProcessEnvironment(environment);
        capture.start(KORVEL_EXECUTABLE, {"snapshot", "--folder", folder.path()});
        const Outcome outcome = finished(capture);
        QCOMPARE(outcome.exitCode, 1);
        const QString message = "Korvel cannot read the screen: no X display is open to it.";
        // One text for both places: the terminal gets it with "korvel: " in front, the
        // notification's body without.
        QCOMPARE(outcome.err, "korvel: " + message);
        const auto notification = notificationAfter(before);
        QCOMPARE(notification.summary, "Capture failed");
        QCOMPARE(notification.body, message);
        QCOMPARE(notification.actions, QStringList());
    }

    void running_refusedBeforeAnythingStarts_data() { refusals_data(); }
    void running_refusedBeforeAnythingStarts()
    {
        startTray();
        refusedBeforeAnythingStarts();
    }

    void running_snapshotPrintsItsFile_data() { snapshots_data(); }
    void running_snapshotPrintsItsFile()
    {
        startTray();
        snapshotPrintsItsFile();
    }

    void running_recordingRunsUntilStopped_data() { recordings_data(); }
    void running_recordingRunsUntilStopped()
    {
        startTray();
        recordingRunsUntilStopped();
        // The tray Korvel took the recording and is still there.
        QCOMPARE(tray->state(), QProcess::Running);
    }

    void running_signalCancelsTheOverlay_data() { signals_data(); }
    void running_signalCancelsTheOverlay()
    {
        startTray();
        signalCancelsTheOverlay();
        QCOMPARE(tray->state(), QProcess::Running);
    }

    void running_busMethods()
    {
        startTray();
        QDBusInterface korvelBus(service, path, service);
        // Longer than the usual D-Bus limit of about 25 seconds, so that a slow machine does not
        // turn a capture into a timeout.
        korvelBus.setTimeout(processTimeoutMs);
        const QDBusReply<QString> snapshot = korvelBus.call("snapshot", "jpeg", folder.path());
        QVERIFY2(snapshot.isValid(), qPrintable(snapshot.error().message()));
        QVERIFY(snapshot.value().endsWith(".jpg"));
        QVERIFY(QFileInfo::exists(snapshot.value()));

        struct Refusal
        {
            const char* method;
            QVariantList arguments;
        };
        // One fault for each call: an unknown format, a folder that is not absolute, an unknown
        // audio format, an area under 20 × 20, and one at x = 5000, far off the 1280 wide screen.
        for (const Refusal& refusal :
             {Refusal{"snapshot", {"tiff", ""}}, Refusal{"snapshot", {"", "relative/folder"}},
              Refusal{"recordAudio", {"flac", ""}}, Refusal{"recordVideo", {"10x10+0+0", ""}},
              Refusal{"recordVideo", {"100x100+5000+0", ""}}}) {
            const QDBusMessage answer = korvelBus.callWithArgumentList(
                QDBus::Block, QString::fromLatin1(refusal.method), refusal.arguments);
            QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(answer.errorName(), "org.korvel.Korvel.Error.Refused");
        }

        // Over the bus the path comes back when the recording starts, not when it ends as with the
        // command, so the file can be watched by name.
        const QDBusReply<QString> started = korvelBus.call("recordAudio", "wav", folder.path());
        QVERIFY2(started.isValid(), qPrintable(started.error().message()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(started.value()).size() > 4096, 30000);
        // Nothing else starts while it records, a snapshot neither: it would take the window away
        // from the recording, which could then not be stopped from there.
        for (const char* method : {"recordAudio", "snapshot"}) {
            const QDBusMessage again = korvelBus.call(QString::fromLatin1(method), "", "");
            QCOMPARE(again.errorName(), "org.korvel.Korvel.Error.Refused");
        }
        // The command is refused in the same way, with the status that bad arguments get.
        QCOMPARE(korvel({"snapshot"}).exitCode, 2);
        const QDBusReply<QString> stopped = korvelBus.call("stop");
        QCOMPARE(stopped.value(), started.value());
        QVERIFY(QFileInfo(stopped.value()).size() > 44);
        // With nothing to stop, the error is Failed and not Refused, matching the command's 1
        // against 2.
        const QDBusMessage notRecording = korvelBus.call("stop");
        QCOMPARE(notRecording.errorName(), "org.korvel.Korvel.Error.Failed");
        QCOMPARE(notRecording.errorMessage(), "Korvel is not recording.");
    }

    void running_capturesAreNotified_data() { notifications_data(); }
    void running_capturesAreNotified()
    {
        startTray();
        capturesAreNotified(true);
    }

    // The running Korvel acts on the notification's button: the file manager shows the file.
    void running_showInFilesFromTheNotification()
    {
        startTray();
        startNotificationServer();
        const int before = int(notificationServer->received().size());
        const Outcome outcome = korvel({"snapshot", "--folder", folder.path()});
        QCOMPARE(outcome.exitCode, 0);
        const auto notification = notificationAfter(before);
        QCOMPARE(notification.actions, buttons);
        // Counted just before the press, so that the comparison below asks for exactly one new
        // call.
        const int shown = int(fileManager->calls().size());
        // "0" is the key of "Show in Files" in buttons.
        notificationServer->press(notification.id, "0");
        QTRY_COMPARE(fileManager->calls().size(), shown + 1);
        // The file manager is given an encoded URI, not a path: the spaces in "Korvel Snapshot "
        // become %20.
        QCOMPARE(fileManager->calls().constLast().uris,
                 QStringList{QString::fromUtf8(QUrl::fromLocalFile(outcome.out).toEncoded())});
    }

    // A recording the running Korvel cannot start, with no window of its on screen, is notified
    // with the reason the command prints.
    void running_failedRecordingIsNotified()
    {
        startTray();
        startNotificationServer();
        QVERIFY(Korvel::Test::desktopPart("kill-part", "pulseaudio"));
        const int before = int(notificationServer->received().size());
        const Outcome outcome = korvel({"record", "audio", "--folder", folder.path()});
        // Brought back before the first check of the outcome, since a failing check returns at
        // once and would leave later tests without sound.
        QVERIFY(Korvel::Test::desktopPart("start-part", "pulseaudio"));
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err,
                 "korvel: Korvel can't record sound from the session's sound server: Connection "
                 "refused.");
        const auto notification = notificationAfter(before);
        QCOMPARE(notification.summary, "Capture failed");
        // The body is the command's error without its prefix, so both tell the user the same.
        QCOMPARE("korvel: " + notification.body, outcome.err);
        QCOMPARE(savedFiles(), QStringList());
    }

    // With a Korvel already on the bus, a second start without arguments ends by itself with
    // success and leaves the first one running.
    void running_secondStartLeavesAtOnce()
    {
        startTray();
        const Outcome second = korvel({});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(tray->state(), QProcess::Running);
    }
};

// A guiless main gives the event loop that the polling and the bus need, without the test opening
// a display itself. QImage and QColor work without one.
QTEST_GUILESS_MAIN(KorvelCommandTest)
#include "tst_KorvelCommand.moc"
