/*
 * Plays a user's presses on a KorvelController whose screens, sound, recorders, clock, folder
 * dialog and workspace are all scripted, while the files it saves are real ones in a temporary
 * folder. Before each row init() builds a new set of these around a new controller. A test then
 * sets its script, acts through the controller's public methods, lets the event loop run until the
 * mode changes, and compares the resulting state as one Outcome. The script has to be set before
 * the action it should affect. The process environment, such as HOME, is shared by the whole run.
 */
#include "KorvelController.h"
#include "RecordingWorkspace.h"
#include "ScriptedPlatform.h"

#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <cmath>

using namespace Korvel;

namespace {

// What each of the scripted platform's parts answers in one case.
struct PlatformScript
{
    // Parts left at their defaults let the capture succeed, so a row sets only the one answer that
    // should go wrong.
    Korvel::ScreenScript screen;
    Korvel::AudioScript audio;
    Korvel::VideoScript video;
};

} // namespace

// Lets the type be a column of a test table. The macro has to stand at global scope, which is why
// the unnamed namespace is closed here and opened again below.
Q_DECLARE_METATYPE(PlatformScript)
Q_DECLARE_METATYPE(Korvel::ScreenScript)

namespace {

// What the flows leave behind, compared as a whole.
struct Outcome
{
    // The rows fill this struct by position, so the order of the fields matters: two neighbouring
    // bools that change places would still compile. A new field also has to be added to describe()
    // and operator==, or it goes unnoticed.
    KorvelMode mode;
    // True as soon as a recording has started, not only once its file is finished.
    bool hasLastSavedURL;
    // No value means that no error is shown. A missing permission is reported through the flag
    // below, without a text.
    std::optional<QString> errorMessage;
    bool permissionRequired;
    bool timerRunning;
    // Counts requests to show files, not files: each request adds one list of URLs to the
    // workspace's record.
    int reveals;
};

// Returns a copy made by qstrdup() because Qt Test frees the text with delete[]. The temporary
// byte array lives until the end of the statement, long enough to be copied.
char* describe(const Outcome& o)
{
    return qstrdup(QStringLiteral("mode %1, lastSavedURL %2, error %3, permission %4, timer %5, "
                                  "reveals %6")
                       .arg(int(o.mode))
                       .arg(o.hasLastSavedURL)
                       .arg(o.errorMessage.value_or("none"))
                       .arg(o.permissionRequired)
                       .arg(o.timerRunning)
                       .arg(o.reveals)
                       .toUtf8()
                       .constData());
}

// Compares field by field, so that one QCOMPARE also catches a side effect a test did not think
// of, such as a timer left running.
bool operator==(const Outcome& a, const Outcome& b)
{
    return a.mode == b.mode && a.hasLastSavedURL == b.hasLastSavedURL &&
           a.errorMessage == b.errorMessage && a.permissionRequired == b.permissionRequired &&
           a.timerRunning == b.timerRunning && a.reveals == b.reveals;
}

bool isRecording(KorvelMode mode)
{
    return mode == KorvelMode::recordingAudio || mode == KorvelMode::recordingVideo;
}

} // namespace

namespace QTest {
// QCOMPARE finds this specialization in the QTest namespace and uses it to print both sides on a
// mismatch. It has to be declared before the first comparison of two outcomes.
template <> char* toString(const Outcome& outcome)
{
    return describe(outcome);
}
} // namespace QTest

// Holds the scripted surroundings and the controller under test. The tests keep access to the same
// objects that the controller was given, so they can change an answer, hold an image back or move
// the clock while a capture is under way.
class TestKorvelControllerFlows : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, because HOME points into it from initTestCase() on.
    QTemporaryDir m_home;
    // Replaced before each row, which deletes the previous row's files and makes the same capture
    // names free again.
    std::unique_ptr<QTemporaryDir> m_folder;
    ScriptedPlatform m_platform;
    std::shared_ptr<RecordingWorkspace> m_workspace;
    // Shared with the controller's clock function, so a test that assigns a new time changes what
    // the controller reads next.
    std::shared_ptr<QDateTime> m_now;
    std::unique_ptr<KorvelController> m_controller;

    Outcome outcome() const
    {
        return {m_controller->mode(),
                m_controller->lastSavedURL().has_value(),
                m_controller->errorMessage(),
                m_controller->screenCapturePermissionRequired(),
                m_controller->isRecordingTimerRunning(),
                int(m_workspace->revealed.size())};
    }
    QString savedName() const
    {
        // Without a saved capture this gives an empty name instead of an exception, and the
        // caller's comparison reports it.
        return QFileInfo(m_controller->lastSavedURL().value_or(QUrl()).toLocalFile()).fileName();
    }
    // Waits until the engine's answer has been handled on the main thread.
    void settle(KorvelMode from)
    {
        (void)QTest::qWaitFor([&] { return m_controller->mode() != from; }, 5000);
        // Gives work queued behind the mode change, such as later signals, a moment to run. A
        // timeout above is not reported here; the caller's comparison shows that the mode never
        // changed.
        QTest::qWait(20);
    }
    void startRecording(KorvelMode setup)
    {
        // The setup screen has to be showing first, since settle() waits for the mode to leave it.
        m_controller->show(setup);
        if (setup == KorvelMode::audioSetup)
            m_controller->startAudio();
        else
            m_controller->startVideo(QRectF(10, 20, 300, 200), QGuiApplication::primaryScreen());
        // When the start is turned down for a missing permission the mode stays where it is, so
        // this waits its full five seconds.
        settle(setup);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // A controller makes ~/Downloads where no user-dirs.dirs says otherwise: not the real one.
        QVERIFY(m_home.isValid());
        // Set before the first controller exists, as a controller works out its default folder
        // from the environment.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // If set, it would still lead to the real user's configuration, whatever HOME says.
        qunsetenv("XDG_CONFIG_HOME");
    }
    void init();
    // Ends the controller while its folder and scripted services still exist; the next init()
    // replaces those.
    void cleanup() { m_controller.reset(); }

    void snapshot_data();
    void snapshot();
    void snapshotFormatIsReadAgainWhenTheImageArrives();
    void imageTheEncoderRefusesLeavesNoFile();
    void snapshotSavedDuringARecordingLeavesItAlone_data();
    void snapshotSavedDuringARecordingLeavesItAlone();
    void screenWithoutDisplayIDTakesNoSnapshot();
    void folderFaultsReachTheUserAtOnce_data();
    void folderFaultsReachTheUserAtOnce();
    void missingDefaultDownloadsIsMade();
    void failureDuringRecordingStopsItAtOnce_data();
    void failureDuringRecordingStopsItAtOnce();
    void danglingLinkAtTheNameIsNeverFollowed_data();
    void danglingLinkAtTheNameIsNeverFollowed();
    void capturesNeverShareAName();
    void recordingIsNamedAtItsStart();
    void recording_data();
    void recording();
    void tenTicksMakeOneSecond();
    void selectionNeedsPermission();
    void selectedAreaIsRecorded_data();
    void selectedAreaIsRecorded();
    void permissionActionsClearTheFlag();
    void settingsCommand_data();
    void settingsCommand();
    void chooseFolder_data();
    void chooseFolder();
    void revealLastCaptureWithoutOneDoesNothing();
    void captureNothingCanShowNamesItsPath();
};

void TestKorvelControllerFlows::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // A new platform drops the scripts of the previous row. It has to come before the controller,
    // which keeps using the parts it is handed.
    m_platform = ScriptedPlatform();
    m_workspace = std::make_shared<RecordingWorkspace>();
    // The clock stands still, so file names can be predicted to the second, and two captures in
    // one test compete for the same name.
    m_now = std::make_shared<QDateTime>(QDate(2026, 1, 31), QTime(14, 5, 9));
    const QString folder = m_folder->path();
    // Filled by position: screens, audio, recorders, a string, the workspace, the clock and the
    // folder dialog. The clock function holds its own reference to the shared time, so it stays
    // valid however long the controller lives.
    KorvelController::Services services{m_platform.screens,
                                        m_platform.audio,
                                        m_platform.recorders,
                                        QString(),
                                        m_workspace,
                                        [now = m_now] { return *now; },
                                        [folder](const QString&, const QUrl&) {
                                            // The dialog answers at once with the test's folder,
                                            // whatever title and starting folder it is given.
                                            return std::optional(QUrl::fromLocalFile(folder));
                                        }};
    m_controller = std::make_unique<KorvelController>(std::move(services));
    // The constructor takes no save folder, so the test's folder goes in the way a user's choice
    // would. Skipping this would send the captures to the default Downloads.
    m_controller->chooseFolder();
    QCOMPARE(m_controller->saveFolder(), QUrl::fromLocalFile(folder));
}

void TestKorvelControllerFlows::snapshot_data()
{
    QTest::addColumn<ScreenScript>("script");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<bool>("fileWritten");

    const auto failing = [](QString text) {
        ScreenScript script;
        script.imageError = text;
        return script;
    };
    // Two different refusals: this one is known before the capture begins and keeps the setup
    // screen, while the script named refused lets the capture start and then turns it down, which
    // leads back home.
    ScreenScript denied;
    denied.permitted = false;
    ScreenScript noDisplays;
    noDisplays.content.displays.clear();
    ScreenScript refused;
    refused.refusesCapture = true;

    // The outcome reads: home, a saved URL, no error, no permission flag, no timer, one reveal.
    QTest::addRow("written, shown, back home")
        << ScreenScript{} << Outcome{KorvelMode::home, true, {}, false, false, 1} << true;
    // The mode doesn't change here, so the test's settle() runs into its time limit before the
    // comparison.
    QTest::addRow("permission missing: flag, mode kept")
        << denied << Outcome{KorvelMode::snapshotSetup, false, {}, true, false, 0} << false;
    QTest::addRow("engine fails: its text") << failing("The X server connection was lost")
                                            << Outcome{KorvelMode::home,
                                                       false,
                                                       QString("The X server connection was lost"),
                                                       false,
                                                       false,
                                                       0}
                                            << false;
    QTest::addRow("no display listed: the engine's own text")
        << noDisplays << Outcome{KorvelMode::home,
                                 false,
                                 QString("Korvel could not find a display to capture."),
                                 false,
                                 false,
                                 0}
        << false;
    // Only the capture service's refusal is a missing permission, whatever a text says.
    QTest::addRow("the capture service refuses: permission alert")
        << refused << Outcome{KorvelMode::home, false, {}, true, false, 0} << false;
    QTest::addRow("an OS text speaking of permission: shown as it is")
        << failing("Permission denied")
        << Outcome{KorvelMode::home, false, QString("Permission denied"), false, false, 0} << false;
    QTest::addRow("declined, in a text: shown as it is")
        << failing("THE USER DECLINED")
        << Outcome{KorvelMode::home, false, QString("THE USER DECLINED"), false, false, 0} << false;
}

void TestKorvelControllerFlows::snapshot()
{
    QFETCH(ScreenScript, script);
    QFETCH(Outcome, expected);
    QFETCH(bool, fileWritten);
    // Replaces the script of the scripted screens that the controller already holds, so it has to
    // happen before the snapshot is taken.
    m_platform.screens->script.set(script);
    m_controller->show(KorvelMode::snapshotSetup);
    // Connected before the press, so that the count at the end covers the whole capture: one
    // change for a saved file, none for a failure.
    QSignalSpy lastSaved(m_controller.get(), &KorvelController::lastSavedURLChanged);

    m_controller->takeSnapshot();
    settle(KorvelMode::snapshotSetup);

    QCOMPARE(outcome(), expected);
    const QString path = m_folder->filePath("Korvel Snapshot 2026-01-31 at 14.05.09.png");
    QCOMPARE(QFileInfo::exists(path), fileWritten);
    if (fileWritten) {
        QCOMPARE(m_controller->lastSavedURL(), QUrl::fromLocalFile(path));
        QCOMPARE(m_workspace->revealed.first(), QList<QUrl>{QUrl::fromLocalFile(path)});
        // Screen geometry is in device-independent units, the image in real pixels. A screen of
        // 800 by 600 at a ratio of 2 has to give 1600 by 1200.
        const QSize pixels = QGuiApplication::primaryScreen()->geometry().size() *
                             QGuiApplication::primaryScreen()->devicePixelRatio();
        // Reads the file back from disk, which also shows that it decodes as an image and is more
        // than the reserved placeholder.
        QCOMPARE(QImage(path).size(), pixels);
    }
    QCOMPARE(lastSaved.size(), fileWritten ? 1 : 0);
    // A snapshot that failed leaves no reserved name behind.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files).size(), fileWritten ? 1 : 0);
}

void TestKorvelControllerFlows::snapshotFormatIsReadAgainWhenTheImageArrives()
{
    m_controller->show(KorvelMode::snapshotSetup);
    // Holding the image opens a gap between the press and the save, in which the format can
    // change.
    m_platform.screens->holdImages(true);
    m_controller->takeSnapshot();
    m_controller->setSnapshotFormat(SnapshotExportFormat::jpeg);
    m_platform.screens->holdImages(false);
    settle(KorvelMode::snapshotSetup);

    // The name, extension included, was fixed at the press, when the format was still PNG. Only
    // the content follows the later choice.
    QCOMPARE(savedName(), "Korvel Snapshot 2026-01-31 at 14.05.09.png");
    QFile file(m_controller->lastSavedURL()->toLocalFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // These three bytes open a JPEG file; a PNG begins differently.
    QCOMPARE(file.read(3), QByteArray("\xff\xd8\xff"));
}

void TestKorvelControllerFlows::snapshotSavedDuringARecordingLeavesItAlone_data()
{
    QTest::addColumn<bool>("snapshotFails");
    QTest::addRow("saved") << false;
    QTest::addRow("failed") << true;
}

// Print, then Ctrl+Print at once: the recording starts while the snapshot is still being read
// and saved, and the snapshot's end must not take the recording's screen, timer or file.
void TestKorvelControllerFlows::snapshotSavedDuringARecordingLeavesItAlone()
{
    QFETCH(bool, snapshotFails);
    if (snapshotFails)
        m_platform.screens->script.with([](ScreenScript& s) { s.imageError = "BadMatch"; });
    QSignalSpy saved(m_controller.get(), &KorvelController::captureSaved);
    QSignalSpy failed(m_controller.get(), &KorvelController::captureFailed);
    // Keeps the snapshot unfinished until the recording is running. Without the hold it could end
    // first, and the overlap would go untested.
    m_platform.screens->holdImages(true);
    // This form returns the reserved URL at once, before there is an image. The signals below are
    // matched against it.
    const QUrl snapshot = m_controller->takeSnapshot(CaptureOptions{});
    QVERIFY(!snapshot.isEmpty());
    const QUrl recording = m_controller->startAudio(CaptureOptions{});
    QTRY_COMPARE(m_controller->mode(), KorvelMode::recordingAudio);
    m_platform.screens->holdImages(false);
    // Either signal may end the snapshot, so the sum works for both rows. It has to be exactly
    // one, as a snapshot must not be reported both saved and failed.
    QTRY_COMPARE(saved.size() + failed.size(), 1);

    QCOMPARE(m_controller->mode(), KorvelMode::recordingAudio);
    QVERIFY(m_controller->isRecordingTimerRunning());
    // The snapshot ends later than the recording began, yet the last saved URL must stay the
    // recording's.
    QCOMPARE(m_controller->lastSavedURL(), std::optional(recording));
    if (snapshotFails) {
        QCOMPARE(failed.first().at(0).toUrl(), snapshot);
        // The failure is still told to the user, although it changes neither the mode nor the
        // timer.
        QCOMPARE(m_controller->errorMessage(), std::optional<QString>("BadMatch"));
    } else {
        QCOMPARE(saved.first().at(0).toUrl(), snapshot);
    }
    m_controller->stopCapture();
    QTRY_COMPARE(m_controller->mode(), KorvelMode::home);
    // Stopping must still finish the recording's own file, which shows that the snapshot did not
    // replace its URL.
    QCOMPARE(m_controller->lastSavedURL(), std::optional(recording));
}

// The encoder's refusal comes from the pool, after the name was reserved: the user reads the
// encoder's alert, and the reserved name is gone.
void TestKorvelControllerFlows::imageTheEncoderRefusesLeavesNoFile()
{
    // The picture is only two rows high, so it is too wide for the format and still small: 70000 ×
    // 2 pixels of 4 bytes are 560,000 bytes.
    ScreenScript script;
    // Wider than JPEG allows.
    script.image = QImage(70000, 2, QImage::Format_RGB32);
    // An image made from a size has uninitialized pixels, so they are given a definite colour.
    script.image.fill(Qt::white);
    m_platform.screens->script.set(script);
    // Has to come before the press, since the reserved name takes its extension from the current
    // format.
    m_controller->setSnapshotFormat(SnapshotExportFormat::jpeg);
    m_controller->show(KorvelMode::snapshotSetup);
    QSignalSpy failed(m_controller.get(), &KorvelController::captureFailed);

    const QUrl reserved = m_controller->takeSnapshot(CaptureOptions{});
    QCOMPARE(reserved.toLocalFile(),
             m_folder->filePath("Korvel Snapshot 2026-01-31 at 14.05.09.jpg"));
    settle(KorvelMode::snapshotSetup);

    const QString text = "The capture could not be saved: Image encoder unavailable";
    // The extra parentheses keep the preprocessor from reading the commas in the braces as further
    // macro arguments.
    QCOMPARE(outcome(), (Outcome{KorvelMode::home, false, text, false, false, 0}));
    QCOMPARE(failed.size(), 1);
    // The failure names the URL that takeSnapshot() returned, so a caller can match it to its
    // request even though the file is gone.
    QCOMPARE(failed.first().at(0).toUrl(), reserved);
    QCOMPARE(failed.first().at(1).toString(), text);
    QVERIFY(QDir(m_folder->path()).isEmpty());
}

void TestKorvelControllerFlows::screenWithoutDisplayIDTakesNoSnapshot()
{
    ScreenScript script;
    // With no display ID for the screen there is nothing to ask the capture service for.
    script.screenDisplayID.reset();
    m_platform.screens->script.set(script);
    m_controller->show(KorvelMode::snapshotSetup);
    m_controller->takeSnapshot();
    // Nothing is expected to change, so there is no event to wait for; settle() would spend its
    // whole five seconds here.
    QTest::qWait(200);
    // The press is dropped without a word: same screen, no error and no permission flag.
    QCOMPARE(outcome(), (Outcome{KorvelMode::snapshotSetup, false, {}, false, false, 0}));
    QVERIFY(QDir(m_folder->path()).isEmpty());
}

void TestKorvelControllerFlows::folderFaultsReachTheUserAtOnce_data()
{
    QTest::addColumn<KorvelMode>("setup");
    QTest::addColumn<QString>("folder"); // in the test's folder
    QTest::addColumn<QString>("cause");
    const auto snapshot = KorvelMode::snapshotSetup;
    const auto audio = KorvelMode::audioSetup;
    const auto video = KorvelMode::videoSetup;
    const QString missing = "the folder doesn't exist.";
    // The folder column serves twice, as the path below the test's folder and as the quoted name
    // in the message.
    QTest::addRow("snapshot, chosen folder gone") << snapshot << "gone" << missing;
    QTest::addRow("audio, chosen folder gone") << audio << "gone" << missing;
    QTest::addRow("video, chosen folder gone: no overlay") << video << "gone" << missing;
    QTest::addRow("video, a file chosen: no overlay") << video << "a file"
                                                      << "it isn't a folder.";
}

void TestKorvelControllerFlows::folderFaultsReachTheUserAtOnce()
{
    QFETCH(KorvelMode, setup);
    QFETCH(QString, folder);
    QFETCH(QString, cause);
    QFile aFile(m_folder->filePath("a file"));
    QVERIFY(aFile.open(QIODevice::WriteOnly));
    aFile.close();
    const QString chosen = m_folder->filePath(folder);
    // Needs a controller of its own, because the dialog of the shared one only returns the
    // existing test folder. The lambda refers to the local path, which is declared earlier and so
    // outlives the controller.
    KorvelController controller(
        {m_platform.screens,
         m_platform.audio,
         m_platform.recorders,
         QString(),
         m_workspace,
         {},
         [&](const QString&, const QUrl&) { return std::optional(QUrl::fromLocalFile(chosen)); }});
    controller.chooseFolder();
    controller.show(setup);
    // Counted before the action so that a selection overlay would show up as one window more.
    const int windows = int(QGuiApplication::topLevelWindows().size());
    if (setup == KorvelMode::snapshotSetup)
        controller.takeSnapshot();
    else if (setup == KorvelMode::audioSetup)
        controller.startAudio();
    else
        controller.beginVideoSelection();
    // At once: nothing was captured or dragged in vain.
    QCOMPARE(controller.mode(), KorvelMode::home);
    QCOMPARE(QGuiApplication::topLevelWindows().size(), windows);
    // For the "gone" rows this reads: Korvel can't save to “gone” (…/gone): the folder doesn't
    // exist.
    QCOMPARE(controller.errorMessage(),
             "Korvel can't save to \u201c" + folder + "\u201d (" + chosen + "): " + cause);
    QVERIFY(!controller.screenCapturePermissionRequired());
    QCOMPARE(controller.lastSavedURL(), std::nullopt);
    QVERIFY(m_workspace->revealed.isEmpty());
    // A user's folder that vanished is not made again.
    QCOMPARE(QFileInfo(chosen).isDir(), false);
}

void TestKorvelControllerFlows::missingDefaultDownloadsIsMade()
{
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // The environment belongs to the whole process, so it is put back even when a check returns
    // early. A variable that was unset comes back as an empty one, which the XDG rules treat
    // alike.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", config);
    });
    // Both variables lead into the test's folder: one so that user-dirs.dirs is found there, the
    // other so that $HOME inside that file expands to it.
    qputenv("HOME", QFile::encodeName(m_folder->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folder->path()));
    QFile dirs(m_folder->filePath("user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Fresh Downloads\"\n");
    // Closing writes the buffered text out, which has to happen before the controller reads the
    // file.
    dirs.close();
    // No dialog and no clock are supplied; the folder is never chosen here, so the controller has
    // to use its default.
    KorvelController controller({m_platform.screens,
                                 m_platform.audio,
                                 m_platform.recorders,
                                 QString(),
                                 m_workspace,
                                 {},
                                 {}});
    const QString downloads = m_folder->filePath("Fresh Downloads");
    QCOMPARE(controller.saveFolder(), QUrl::fromLocalFile(downloads));
    // Still missing after construction, so it can only be the capture below that makes it.
    QVERIFY(!QFileInfo::exists(downloads));
    controller.show(KorvelMode::snapshotSetup);
    controller.takeSnapshot();
    // Waits for the URL of this local controller; settle() watches the shared one and would not
    // see it.
    QVERIFY(QTest::qWaitFor([&] { return controller.lastSavedURL().has_value(); }, 5000));
    QCOMPARE(QFileInfo(controller.lastSavedURL()->toLocalFile()).absolutePath(), downloads);
    QCOMPARE(controller.errorMessage(), std::nullopt);
}

void TestKorvelControllerFlows::failureDuringRecordingStopsItAtOnce_data()
{
    QTest::addColumn<KorvelMode>("setup");
    QTest::addRow("audio: the sound server goes away") << KorvelMode::audioSetup;
    QTest::addRow("video: the encoder fails") << KorvelMode::videoSetup;
}

void TestKorvelControllerFlows::failureDuringRecordingStopsItAtOnce()
{
    QFETCH(KorvelMode, setup);
    // A video's recorder reports its failure, then no finish at the stop.
    m_platform.recorders->video.with([](VideoScript& v) { v.reportsRecordingOnStop = false; });
    startRecording(setup);
    const KorvelMode recording = m_controller->mode();
    // Makes sure the recording really started. Otherwise the failure below would have nothing to
    // interrupt.
    QVERIFY(isRecording(recording));
    // The sound server's bare text is told with what ended and where; the video recorder's
    // own text already says so.
    QString text = "Connection terminated";
    // A recorder exists only in the video row, so its presence tells which engine has to be made
    // to fail.
    if (const auto recorder = m_platform.recorders->lastRecorder()) {
        recorder->fail(text);
    } else {
        m_platform.audio->lastCapture()->stopByItself(text);
        // From here on text holds what the user should read. "Connection terminated" appears in
        // parentheses within the longer sentence, whereas the video row expects its text
        // unchanged.
        text = "Korvel lost the session's sound server while recording (Connection terminated); "
               "the recording keeps the sound that came before.";
    }
    // No Stop pressed: the recording ends by itself and says why.
    settle(recording);
    // The URL stays set because the part recorded so far is kept, but a recording that ended in an
    // error is not shown in the file manager.
    QCOMPARE(outcome(), (Outcome{KorvelMode::home, true, text, false, false, 0}));
}

void TestKorvelControllerFlows::danglingLinkAtTheNameIsNeverFollowed_data()
{
    QTest::addColumn<KorvelMode>("setup");
    QTest::addColumn<QString>("name");
    QTest::addRow("snapshot") << KorvelMode::snapshotSetup
                              << "Korvel Snapshot 2026-01-31 at 14.05.09";
    QTest::addRow("audio") << KorvelMode::audioSetup << "Korvel Audio 2026-01-31 at 14.05.09";
    QTest::addRow("video") << KorvelMode::videoSetup << "Korvel Video 2026-01-31 at 14.05.09";
}

void TestKorvelControllerFlows::danglingLinkAtTheNameIsNeverFollowed()
{
    QFETCH(KorvelMode, setup);
    QFETCH(QString, name);
    // These are the extensions of the default formats, as no test step changes a format here.
    const QString extension = setup == KorvelMode::snapshotSetup ? "png"
                              : setup == KorvelMode::audioSetup  ? "m4a"
                                                                 : "mp4";
    // Never created, so the link dangles. Writing through it would make this file appear, and the
    // last check looks for exactly that.
    const QString target = m_folder->filePath("elsewhere");
    QVERIFY(QFile::link(target, m_folder->filePath(name + "." + extension)));
    if (setup == KorvelMode::snapshotSetup) {
        m_controller->show(setup);
        m_controller->takeSnapshot();
        settle(setup);
    } else {
        startRecording(setup);
        m_controller->stopCapture();
        settle(m_controller->mode());
    }
    QCOMPARE(savedName(), name + " (2)." + extension);
    QVERIFY(!QFileInfo::exists(target));
}

void TestKorvelControllerFlows::capturesNeverShareAName()
{
    QFile existing(m_folder->filePath("Korvel Snapshot 2026-01-31 at 14.05.09.png"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // The content shows later whether a capture has overwritten the file; its mere existence would
    // not.
    existing.write("earlier");
    existing.close();

    // Two presses in the same second, both before either file is written; on two cores, where
    // the two saves fill Qt's pool while they encode.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(2);
    // The pool is shared by the whole process, so its former size has to return for the tests that
    // follow.
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
    m_controller->show(KorvelMode::snapshotSetup);
    QSignalSpy lastSaved(m_controller.get(), &KorvelController::lastSavedURLChanged);
    // The event loop doesn't run between the two presses, so no finished save can be reported in
    // between. The existing file holds the plain name, the first press takes "(2)", and the second
    // has to see that and take "(3)".
    m_controller->takeSnapshot();
    m_controller->takeSnapshot();
    QVERIFY(QTest::qWaitFor([&] { return lastSaved.size() == 2; }, 5000));

    QFile earlier(existing.fileName());
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    // Both files must decode as images; a placeholder left empty would load as a null image.
    for (const char* name : {"Korvel Snapshot 2026-01-31 at 14.05.09 (2).png",
                             "Korvel Snapshot 2026-01-31 at 14.05.09 (3).png"})
        QVERIFY2(!QImage(m_folder->filePath(name)).isNull(), name);
}

void TestKorvelControllerFlows::recordingIsNamedAtItsStart()
{
    *m_now = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58));
    m_controller->setAudioFormat(AudioExportFormat::wav);
    startRecording(KorvelMode::audioSetup);
    QCOMPARE(m_controller->mode(), KorvelMode::recordingAudio);
    *m_now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 3));
    m_controller->stopCapture();
    settle(KorvelMode::recordingAudio);
    // The clock has passed into 2027 by the time of the stop, so a name made at the end would
    // begin with another year.
    QCOMPARE(savedName(), "Korvel Audio 2026-12-31 at 23.59.58.wav");
    QCOMPARE(m_workspace->revealed.size(), 1);
    QCOMPARE(m_workspace->revealed.first().first(), *m_controller->lastSavedURL());
}

void TestKorvelControllerFlows::recording_data()
{
    QTest::addColumn<KorvelMode>("setup");
    QTest::addColumn<PlatformScript>("script");
    // Each row is checked twice, once after the start and once after the stop. Where the start
    // fails, the second outcome shows that a stop with nothing running does no harm.
    QTest::addColumn<Outcome>("afterStart");
    QTest::addColumn<Outcome>("afterStop");
    QTest::addColumn<QString>("name");

    PlatformScript stopFails;
    // Affects only the stop, so the start in this row still has to look like a normal recording.
    stopFails.audio.stopCause = "The sound server went away";
    // The sound server's text, with what ended and where.
    const QString soundServerGone =
        "Korvel lost the session's sound server while recording (The sound server went away); "
        "the recording keeps the sound that came before.";
    PlatformScript startDeclined;
    startDeclined.screen.refusesCapture = true;
    PlatformScript startFails;
    // The video row alone uses this; the error comes when the frames are requested, so the
    // recording never begins.
    startFails.screen.framesError = "No such sink";
    PlatformScript denied;
    denied.screen.permitted = false;
    PlatformScript recordingFails;
    recordingFails.video.recordingError = "The disk is full";

    const auto audio = KorvelMode::audioSetup;
    const auto video = KorvelMode::videoSetup;
    // The URL is already set while recording, because the file gets its name at the start. Nothing
    // has been revealed yet.
    const Outcome recordingAudio{KorvelMode::recordingAudio, true, {}, false, true, 0};
    const Outcome recordingVideo{KorvelMode::recordingVideo, true, {}, false, true, 0};
    const QString audioName = "Korvel Audio 2026-01-31 at 14.05.09.m4a";
    const QString videoName = "Korvel Video 2026-01-31 at 14.05.09.mp4";

    QTest::addRow("audio: started, stopped, shown")
        << audio << PlatformScript{} << recordingAudio
        << Outcome{KorvelMode::home, true, {}, false, false, 1} << audioName;
    QTest::addRow("video: started, stopped, shown")
        << video << PlatformScript{} << recordingVideo
        << Outcome{KorvelMode::home, true, {}, false, false, 1} << videoName;
    // The file stays the last saved capture and the error is told, but it isn't opened for the
    // user: reveals remains 0.
    QTest::addRow("audio: stop fails, nothing shown")
        << audio << stopFails << recordingAudio
        << Outcome{KorvelMode::home, true, soundServerGone, false, false, 0} << audioName;
    QTest::addRow("video: recording output fails, nothing shown")
        << video << recordingFails << recordingVideo
        << Outcome{KorvelMode::home, true, QString("The disk is full"), false, false, 0}
        << videoName;
    // The refused start has already led home, so the stop changes nothing and both outcomes are
    // equal.
    QTest::addRow("audio: the capture service refuses: the permission flag")
        << audio << startDeclined << Outcome{KorvelMode::home, false, {}, true, false, 0}
        << Outcome{KorvelMode::home, false, {}, true, false, 0} << QString();
    QTest::addRow("video: start fails with its text")
        << video << startFails
        << Outcome{KorvelMode::home, false, QString("No such sink"), false, false, 0}
        << Outcome{KorvelMode::home, false, QString("No such sink"), false, false, 0} << QString();
    // The start leaves the setup screen showing; the stop then goes home and keeps the permission
    // flag.
    QTest::addRow("audio: permission missing, nothing starts")
        << audio << denied << Outcome{audio, false, {}, true, false, 0}
        << Outcome{KorvelMode::home, false, {}, true, false, 0} << QString();
}

void TestKorvelControllerFlows::recording()
{
    QFETCH(KorvelMode, setup);
    QFETCH(PlatformScript, script);
    QFETCH(Outcome, afterStart);
    QFETCH(Outcome, afterStop);
    QFETCH(QString, name);
    // All three parts are replaced for every row, before the start, since the engines answer from
    // them as soon as the recording is requested.
    m_platform.screens->script.set(script.screen);
    m_platform.audio->script.set(script.audio);
    m_platform.recorders->video.set(script.video);

    startRecording(setup);
    QCOMPARE(outcome(), afterStart);
    // An empty name marks the rows in which no file came about.
    if (!name.isEmpty())
        QCOMPARE(savedName(), name);
    if (afterStart.timerRunning)
        QCOMPARE(m_controller->elapsed(), 0.0);

    const KorvelMode before = m_controller->mode();
    m_controller->stopCapture();
    QVERIFY(!m_controller->isRecordingTimerRunning()); // at once, before the engine answers
    // Already at home there is no mode change to come, and settle() would run to its limit. A
    // short fixed wait is enough to notice a late effect.
    if (before != KorvelMode::home)
        settle(before);
    else
        QTest::qWait(100);
    QCOMPARE(outcome(), afterStop);
    if (afterStop.reveals > 0)
        QCOMPARE(m_workspace->revealed.first(), QList<QUrl>{*m_controller->lastSavedURL()});
}

void TestKorvelControllerFlows::tenTicksMakeOneSecond()
{
    startRecording(KorvelMode::audioSetup);
    QCOMPARE(m_controller->meterLevel(), 0.62); // kept until the first tick
    int ticks = 0;
    connect(m_controller.get(), &KorvelController::elapsedChanged, this, [&] {
        // Stops from within the tenth signal. A tick that still came after the stop would raise
        // the count to 11 and fail the comparison below.
        if (++ticks == 10)
            m_controller->stopCapture();
    });
    QVERIFY(QTest::qWaitFor([&] { return ticks >= 10; }, 5000));
    // Ten ticks make one second, so one comes every 100 ms; this leaves time for three more if the
    // timer had not stopped.
    QTest::qWait(350);

    QCOMPARE(ticks, 10);
    // Tenths have no exact binary form, so the sum is compared with a tolerance.
    QVERIFY(qFuzzyCompare(m_controller->elapsed(), 1.0));
    // The expected level after one second: sin(3.7) is about -0.530 and sin(8.2) about 0.941,
    // which gives 0.48 - 0.085 + 0.075, or about 0.470.
    QVERIFY(qFuzzyCompare(m_controller->meterLevel(),
                          0.48 + 0.16 * std::sin(3.7) + 0.08 * std::sin(8.2)));
    QCOMPARE(m_controller->mode(), KorvelMode::home);
}

void TestKorvelControllerFlows::selectionNeedsPermission()
{
    ScreenScript denied;
    denied.permitted = false;
    m_platform.screens->script.set(denied);
    m_controller->show(KorvelMode::videoSetup);
    const int windows = int(QGuiApplication::topLevelWindows().size());
    m_controller->beginVideoSelection();
    QCOMPARE(QGuiApplication::topLevelWindows().size(), windows); // no overlay
    // The user stays on the video setup screen with the flag set, so the request can be repeated
    // once permission is given.
    QCOMPARE(outcome(), (Outcome{KorvelMode::videoSetup, false, {}, true, false, 0}));
}

void TestKorvelControllerFlows::selectedAreaIsRecorded_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addRow("dragged: recording") << false;
    QTest::addRow("Escape: nothing starts") << true;
}

void TestKorvelControllerFlows::selectedAreaIsRecorded()
{
    QFETCH(bool, cancel);
    m_controller->show(KorvelMode::videoSetup);
    // The overlay is recognized as a visible window that was not there before, so this list has to
    // be taken first.
    const QWindowList before = QGuiApplication::topLevelWindows();
    m_controller->beginVideoSelection();
    QWindow* overlay = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (!before.contains(window) && window->isVisible())
                overlay = window;
        return overlay != nullptr;
    }));
    // Input sent before the window is on the screen could be lost, hence the wait and its generous
    // limit.
    QVERIFY(QTest::qWaitForWindowExposed(overlay, 30000));
    if (cancel) {
        // Closing may also delete the window. The guarded pointer then turns null, where a plain
        // one would dangle.
        QPointer<QWindow> closing(overlay);
        QTest::keyClick(overlay, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }));
        // Allows a recording started by mistake to show itself before the outcome is compared.
        QTest::qWait(100);
        QCOMPARE(outcome(), (Outcome{KorvelMode::videoSetup, false, {}, false, false, 0}));
        return;
    }
    // Drags from (40, 30) to (240, 180), an area of 200 by 150. The move in between makes it a
    // drag and not just a press and a release in two places.
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mouseMove(overlay, QPoint(200, 150));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(240, 180));
    settle(KorvelMode::videoSetup);
    QCOMPARE(outcome(), (Outcome{KorvelMode::recordingVideo, true, {}, false, true, 0}));
    QCOMPARE(savedName(), "Korvel Video 2026-01-31 at 14.05.09.mp4");
}

void TestKorvelControllerFlows::permissionActionsClearTheFlag()
{
    // Set by hand, so the two actions can be tested without first provoking a refusal.
    m_controller->setScreenCapturePermissionRequired(true);
    m_controller->revealRunningApplication();
    QVERIFY(!m_controller->screenCapturePermissionRequired());
    QCOMPARE(m_workspace->revealed,
             QList<QList<QUrl>>{{QUrl::fromLocalFile(QCoreApplication::applicationFilePath())}});

    m_controller->setScreenCapturePermissionRequired(true);
    // The variable is a list separated by colons, and GNOME has to be found behind the
    // distribution's own entry.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    m_controller->openScreenRecordingSettings();
    QVERIFY(!m_controller->screenCapturePermissionRequired());
    const QList<QStringList> gnome{QStringList{"gnome-control-center", "sharing"}};
    QCOMPARE(m_workspace->launched, gnome);

    m_controller->setScreenCapturePermissionRequired(true);
    qputenv("XDG_CURRENT_DESKTOP", "openbox");
    m_controller->openScreenRecordingSettings();
    QVERIFY(!m_controller->screenCapturePermissionRequired());
    // No settings command is known for this desktop, so the list of launched commands doesn't
    // grow. The flag is cleared all the same.
    QCOMPARE(m_workspace->launched.size(), 1);
}

void TestKorvelControllerFlows::settingsCommand_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<bool>("sandboxed");
    QTest::addColumn<QStringList>("command"); // empty: none

    QTest::addRow("GNOME") << "GNOME" << false << QStringList{"gnome-control-center", "sharing"};
    QTest::addRow("Ubuntu's GNOME")
        << "ubuntu:GNOME" << false << QStringList{"gnome-control-center", "sharing"};
    // The page for Flatpak permissions is offered only to a sandboxed program; the same desktop
    // without a sandbox yields no command.
    QTest::addRow("Plasma, sandboxed")
        << "KDE" << true << QStringList{"systemsettings", "kcm_flatpak"};
    QTest::addRow("Plasma, unsandboxed: no such page") << "KDE" << false << QStringList();
    QTest::addRow("a bare window manager") << "openbox" << false << QStringList();
    QTest::addRow("nothing set") << "" << false << QStringList();
}

void TestKorvelControllerFlows::settingsCommand()
{
    QFETCH(QString, desktop);
    QFETCH(bool, sandboxed);
    QFETCH(QStringList, command);
    const auto found = KorvelController::screenSharingSettingsCommand(desktop, sandboxed);
    // Joins program and arguments into one list, so that "no command" and a command can both be
    // compared with the same column.
    QCOMPARE(found ? QStringList{found->program} + found->arguments : QStringList(), command);
}

void TestKorvelControllerFlows::chooseFolder_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addRow("confirmed: the folder changes") << true;
    QTest::addRow("cancelled: the folder stays") << false;
}

void TestKorvelControllerFlows::chooseFolder()
{
    QFETCH(bool, confirmed);
    QString title;
    QUrl start;
    // This folder does not exist, and choosing it is still accepted; whether captures can be saved
    // there is checked when one is taken.
    const QUrl chosen = QUrl::fromLocalFile(m_folder->filePath("elsewhere"));
    KorvelController::Services services{
        m_platform.screens,
        m_platform.audio,
        m_platform.recorders,
        QString(),
        m_workspace,
        {},
        [&](const QString& t, const QUrl& s) -> std::optional<QUrl> {
            // Keeps what the dialog was opened with. These locals are declared before the
            // controller, so they outlive the references to them.
            title = t;
            start = s;
            return confirmed ? std::optional(chosen) : std::nullopt;
        }};
    KorvelController controller(std::move(services));
    const QUrl initial = controller.saveFolder();
    QSignalSpy changed(&controller, &KorvelController::saveFolderChanged);
    controller.chooseFolder();
    QCOMPARE(title, "Choose where Korvel saves captures");
    QCOMPARE(start, initial);
    QCOMPARE(controller.saveFolder(), confirmed ? chosen : initial);
    // A cancelled dialog must send no change signal, not even one that repeats the old folder.
    QCOMPARE(changed.size(), confirmed ? 1 : 0);
}

void TestKorvelControllerFlows::revealLastCaptureWithoutOneDoesNothing()
{
    m_controller->revealLastCapture();
    // With no capture yet, not even an empty list may reach the workspace.
    QVERIFY(m_workspace->revealed.isEmpty());
}

void TestKorvelControllerFlows::captureNothingCanShowNamesItsPath()
{
    // Makes the workspace report that it can't show files, while saving itself goes on working.
    m_workspace->shows = false;
    m_controller->show(KorvelMode::snapshotSetup);
    m_controller->takeSnapshot();
    settle(KorvelMode::snapshotSetup);
    const QString path = m_controller->lastSavedURL().value_or(QUrl()).toLocalFile();
    // The error concerns only the showing; the capture must be on disk and remain the last saved
    // one.
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(m_controller->errorMessage(),
             "Korvel could not open a file manager to show the capture. It is saved at " + path);
    // The footer's "Show …" says it again.
    m_controller->clearErrorMessage();
    // The message was cleared just before, so the text checked next can only come from this second
    // attempt.
    m_controller->revealLastCapture();
    QVERIFY(m_controller->errorMessage().value_or(QString()).endsWith(path));
}

QTEST_MAIN(TestKorvelControllerFlows)
#include "tst_KorvelControllerFlows.moc"
