/*
 * Exercises the controller's observable state with an empty Services, so what is seen comes from
 * the controller and from the folder that stands in for the user's home. Each test runs on the
 * folder and the two environment variables that init sets up; where user-dirs.dirs matters, it is
 * written before the controller is constructed. The tests then assign through the public setters
 * and look at three things: the value read back, the willChange announcement and its moment, and
 * what a mode subscription delivers.
 */
#include "KorvelController.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Korvel;
using Property = KorvelController::Property;

// Lets the enum travel inside a QVariant: it is a column of a data table below, and the signal spy
// keeps the argument of willChange that way.
Q_DECLARE_METATYPE(Korvel::KorvelController::Property)

// Runs each test with HOME and XDG_CONFIG_HOME in a folder of its own, never the user's.
class TestKorvelControllerState : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run; init empties it between tests, so its path stays the same.
    QTemporaryDir m_home;
    // Set by init but not made there: a test that writes no user-dirs.dirs has no config folder at
    // all.
    QString m_config;

    // Makes the config folder first, because QFile does not create missing folders. A failed
    // QVERIFY returns from this helper alone; the calling test is marked failed but runs on.
    void writeUserDirs(const QByteArray& content)
    {
        QDir().mkpath(m_config);
        QFile file(m_config + "/user-dirs.dirs");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private Q_SLOTS:
    void init();
    void initialValues();
    void saveFolder_data();
    void saveFolder();
    void everyAssignmentIsAnnouncedBeforeItIsStored_data();
    void everyAssignmentIsAnnouncedBeforeItIsStored();
    void notifySignalsForBindings();
    void modeStreamGivesTheCurrentModeThenEachAssignment();
    void modeStreamEndsWithItsToken();
    void showOnlyAssignsTheMode();
};

// Qt Test calls this before each test function and before each row of a data table, so a Downloads
// folder or a user-dirs.dirs from one row cannot change the next.
void TestKorvelControllerState::init()
{
    // Must come before the removal: the path of a temporary folder that could not be made is
    // empty, and a QDir on an empty path is the current directory.
    QVERIFY(m_home.isValid());
    QDir(m_home.path()).removeRecursively();
    // The removal takes the folder itself along with its contents, so it is made again.
    QDir().mkpath(m_home.path());
    m_config = m_home.path() + "/config";
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_config.toUtf8());
}

// Nothing is assigned here, so these are the values a controller is constructed with. The download
// entry is written first to give the save folder a known answer.
void TestKorvelControllerState::initialValues()
{
    writeUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    KorvelController controller{KorvelController::Services{}};
    QCOMPARE(controller.mode(), KorvelMode::home);
    QCOMPARE(controller.audioFormat(), AudioExportFormat::m4a);
    QCOMPARE(controller.snapshotFormat(), SnapshotExportFormat::png);
    QCOMPARE(controller.saveFolder(), QUrl::fromLocalFile(m_home.path() + "/Downloads"));
    QCOMPARE(controller.elapsed(), 0.0);
    QCOMPARE(controller.meterLevel(), 0.62);
    QCOMPARE(controller.errorMessage(), std::nullopt);
    QCOMPARE(controller.screenCapturePermissionRequired(), false);
    QCOMPARE(controller.lastSavedURL(), std::nullopt);
    // QML sees "none" as undefined.
    QVERIFY(!controller.property("errorMessage").isValid());
    QVERIFY(!controller.property("lastSavedURL").isValid());
}

// An empty userDirs means that no file is written, and an empty expected means the home folder
// itself. The suffixes "(made)" and "(there)" are marks for saveFolder: the first asks for proof
// that the controller made the folder, the second has the test make it beforehand.
void TestKorvelControllerState::saveFolder_data()
{
    QTest::addColumn<QByteArray>("userDirs");
    QTest::addColumn<QString>("expected"); // relative to HOME, or absolute
    QTest::addRow("no user-dirs.dirs: ~/Downloads, made") << QByteArray() << "Downloads (made)";
    QTest::addRow("no download entry: home") << QByteArray("XDG_MUSIC_DIR=\"$HOME/Music\"\n") << "";
    QTest::addRow("no download entry, ~/Downloads there: it")
        << QByteArray("XDG_MUSIC_DIR=\"$HOME/Music\"\n") << "Downloads (there)";
    QTest::addRow("no user-dirs.dirs, ~/Downloads there: it")
        << QByteArray() << "Downloads (there)";
    // The comment line in front of the entry has to be skipped, and $HOME replaced by the folder
    // init chose.
    QTest::addRow("$HOME-relative")
        << QByteArray("# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n") << "Downloads";
    QTest::addRow("translated name with a space")
        << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements récents\"\n")
        << "Téléchargements récents";
    // Taken as it stands, with no home folder put in front of it.
    QTest::addRow("absolute") << QByteArray("XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n")
                              << "/srv/incoming";
    // Treated like a missing entry: with no Downloads folder in the home, the answer is the home
    // folder.
    QTest::addRow("relative path is not accepted")
        << QByteArray("XDG_DOWNLOAD_DIR=\"Downloads\"\n") << "";
}

void TestKorvelControllerState::saveFolder()
{
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, expected);
    if (!userDirs.isEmpty())
        writeUserDirs(userDirs);
    // The marks are turned into the real folder name before the path is built. This folder has to
    // exist before the controller is constructed.
    if (expected == "Downloads (there)") {
        expected = "Downloads";
        QVERIFY(QDir(m_home.path()).mkdir("Downloads"));
    }
    const bool made = expected == "Downloads (made)";
    if (made)
        expected = "Downloads";
    // With a home of /tmp/h, "Downloads" gives /tmp/h/Downloads, "" gives /tmp/h, and
    // "/srv/incoming" stays as it is.
    const QString path = expected.startsWith('/') ? expected
                         : expected.isEmpty()     ? m_home.path()
                                                  : m_home.path() + "/" + expected;
    KorvelController controller{KorvelController::Services{}};
    QCOMPARE(controller.saveFolder(), QUrl::fromLocalFile(path));
    if (made)
        QVERIFY(QFileInfo(path).isDir());
}

// Each row assigns a value that differs from the initial one, such as wav where the controller
// starts with m4a. The lambdas are wrapped in std::function so that their types are exactly those
// of the columns.
void TestKorvelControllerState::everyAssignmentIsAnnouncedBeforeItIsStored_data()
{
    QTest::addColumn<Property>("property");
    QTest::addColumn<std::function<void(KorvelController&)>>("assign");
    QTest::addColumn<std::function<QVariant(const KorvelController&)>>("read");
    QTest::addRow("mode") << Property::mode << std::function([](KorvelController& c) {
        c.show(KorvelMode::videoSetup);
    }) << std::function([](const KorvelController& c) { return QVariant::fromValue(c.mode()); });
    QTest::addRow("audio format") << Property::audioFormat
                                  << std::function([](KorvelController& c) {
                                         c.setAudioFormat(AudioExportFormat::wav);
                                     })
                                  << std::function([](const KorvelController& c) {
                                         return QVariant::fromValue(c.audioFormat());
                                     });
    QTest::addRow("snapshot format")
        << Property::snapshotFormat << std::function([](KorvelController& c) {
               c.setSnapshotFormat(SnapshotExportFormat::pdf);
           })
        << std::function(
               [](const KorvelController& c) { return QVariant::fromValue(c.snapshotFormat()); });
    QTest::addRow("error message")
        << Property::errorMessage
        << std::function([](KorvelController& c) { c.setErrorMessage(QString("x")); })
        << std::function([](const KorvelController& c) { return c.property("errorMessage"); });
    QTest::addRow("permission flag")
        << Property::screenCapturePermissionRequired
        << std::function([](KorvelController& c) { c.setScreenCapturePermissionRequired(true); })
        << std::function([](const KorvelController& c) {
               return QVariant(c.screenCapturePermissionRequired());
           });
}

// Reads the property from inside the announcement. The same assignment is made twice, so the first
// reading must give the old value and the second the value already stored.
void TestKorvelControllerState::everyAssignmentIsAnnouncedBeforeItIsStored()
{
    QFETCH(Property, property);
    QFETCH(std::function<void(KorvelController&)>, assign);
    QFETCH(std::function<QVariant(const KorvelController&)>, read);

    KorvelController controller{KorvelController::Services{}};
    QList<QVariant> seenAtAnnouncement;
    // Sender and receiver live in one thread, so the lambda runs inside the assignment and reads
    // the property at the moment of the announcement.
    connect(&controller, &KorvelController::willChange, this, [&](Property announced) {
        QCOMPARE(announced, property);
        seenAtAnnouncement << read(controller);
    });
    const QVariant before = read(controller);
    assign(controller);
    const QVariant after = read(controller);
    // If a row assigned the initial value, both readings would be equal and could not show whether
    // the announcement came first.
    QVERIFY(before != after);
    // The same value again is announced too.
    assign(controller);
    // For the mode row this is home, then videoSetup: two entries, so the repeated assignment was
    // announced as well.
    QCOMPARE(seenAtAnnouncement, QList<QVariant>({before, after}));
}

void TestKorvelControllerState::notifySignalsForBindings()
{
    KorvelController controller{KorvelController::Services{}};
    QSignalSpy modeChanged(&controller, &KorvelController::modeChanged);
    QSignalSpy formatChanged(&controller, &KorvelController::audioFormatChanged);
    controller.show(KorvelMode::audioSetup);
    controller.setAudioFormat(AudioExportFormat::mp3);
    QCOMPARE(modeChanged.count(), 1);
    QCOMPARE(formatChanged.count(), 1);
    // QML writes the formats through their properties.
    QVERIFY(
        controller.setProperty("snapshotFormat", QVariant::fromValue(SnapshotExportFormat::jpeg)));
    QCOMPARE(controller.snapshotFormat(), SnapshotExportFormat::jpeg);
}

void TestKorvelControllerState::modeStreamGivesTheCurrentModeThenEachAssignment()
{
    KorvelController controller{KorvelController::Services{}};
    // Moves the mode off its initial value, so the first delivery has to be the current mode and
    // not merely the default.
    controller.show(KorvelMode::snapshotSetup);
    QList<KorvelMode> delivered;
    QList<KorvelMode> heldAtDelivery;
    // The token is kept in a variable because its destruction ends the stream, as the next test
    // shows.
    ModeSubscription subscription = controller.subscribeToMode([&](KorvelMode mode) {
        delivered << mode;
        heldAtDelivery << controller.mode();
    });
    controller.show(KorvelMode::recordingAudio);
    // A repeated mode is delivered again; the stream does not filter duplicates.
    controller.show(KorvelMode::recordingAudio);
    controller.show(KorvelMode::home);
    QCOMPARE(delivered, QList<KorvelMode>({KorvelMode::snapshotSetup, KorvelMode::recordingAudio,
                                           KorvelMode::recordingAudio, KorvelMode::home}));
    // Each new value arrives before the property holds it.
    QCOMPARE(heldAtDelivery,
             QList<KorvelMode>({KorvelMode::snapshotSetup, KorvelMode::snapshotSetup,
                                KorvelMode::recordingAudio, KorvelMode::recordingAudio}));
}

void TestKorvelControllerState::modeStreamEndsWithItsToken()
{
    // Held by pointer so that the controller can be destroyed before the token.
    auto controller = std::make_unique<KorvelController>(KorvelController::Services{});
    int first = 0, second = 0;
    ModeSubscription a = controller->subscribeToMode([&](KorvelMode) { ++first; });
    {
        ModeSubscription b = controller->subscribeToMode([&](KorvelMode) { ++second; });
        controller->show(KorvelMode::videoSetup);
    }
    controller->show(KorvelMode::home);
    // The first counter has the delivery on subscribing, videoSetup and home. The second token
    // went with its block before home was shown, so its counter stops at two.
    QCOMPARE(first, 3);
    QCOMPARE(second, 2);

    // Moving hands the subscription over without ending it: the next mode is counted once more.
    ModeSubscription moved = std::move(a);
    controller->show(KorvelMode::audioSetup);
    QCOMPARE(first, 4);
    // A token that outlives its controller is released harmlessly.
    controller.reset();
    moved.release();
}

void TestKorvelControllerState::showOnlyAssignsTheMode()
{
    KorvelController controller{KorvelController::Services{}};
    // Done before the spy exists, so the announcement counted below belongs to the second show
    // alone.
    controller.show(KorvelMode::recordingVideo);
    QSignalSpy announced(&controller, &KorvelController::willChange);
    controller.show(KorvelMode::home);
    // Leaving a recording mode touches no other property: a second announced property would raise
    // this count.
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.at(0).at(0).value<Property>(), Property::mode);
    QCOMPARE(controller.mode(), KorvelMode::home);
}

QTEST_GUILESS_MAIN(TestKorvelControllerState)
#include "tst_KorvelControllerState.moc"
