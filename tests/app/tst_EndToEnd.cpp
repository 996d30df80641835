// Korvel as a user drives it on a headless desktop: the tray icon, the popover, the setup screen's
// start button, a dragged area, the stop button; the file lands in Downloads, the file manager
// is asked to show it, and the desktop's notification tells of it.
#include "AppDelegate.h"
#include "AudioCheck.h"
#include "DesktopParts.h"
#include "DownloadsHome.h"
#include "Patience.h"
#include "RecordingFileManager.h"
#include "RecordingNotificationServer.h"
#include "UrlCatcher.h"
#include "Views.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace Korvel;

namespace {

// Drives a live AppDelegate in this process with real pointer and key events, then checks the
// files in Downloads, the calls to the file manager and the notifications. A capture usually goes
// through openFromThePopover, pressStart, pressStop for recordings, then revealedCapture and
// notified. The tests share one delegate, one home and two recorders, so they count from figures
// taken at their start. Their order matters: the button test reads notifications left by the audio
// and video tests, and the sound server test plays the tone file made by the audio test.
void xdotool(const QStringList& arguments)
{
    QCOMPARE(QProcess::execute("xdotool", arguments), 0);
}

QString number(int value)
{
    return QString::number(value);
}

void clickAt(QPoint global)
{
    // A move to where the pointer already is makes xdotool wait for a motion that never comes.
    if (QCursor::pos() != global)
        xdotool({"mousemove", number(global.x()), number(global.y())});
    xdotool({"click", "1"});
}

// The item's centre in global screen coordinates, as clickAt wants it. A null point means that no
// item of that name exists yet, which pressStart checks and pressStop polls for.
QPoint centreOf(QQuickView* view, const char* objectName)
{
    auto* item = view->rootObject()->findChild<QQuickItem*>(objectName);
    if (!item)
        return {};
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return view->mapToGlobal(centre.toPoint());
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_downloads;
    std::unique_ptr<FileManagerOnTheBus> m_fileManager;
    std::unique_ptr<NotificationServerOnTheBus> m_notifications;
    // Declared after the two recorders, so that it is also destroyed before them.
    std::unique_ptr<AppDelegate> m_delegate;

    KorvelController& controller() { return m_delegate->controller(); }

    // Clicks the tray icon, then the named row of the popover, and returns once the setup window
    // is up and has its size. The expected mode is what that row must lead to.
    void openFromThePopover(const char* row, KorvelMode expected)
    {
        // Until the tray host has embedded it, the icon sits at the origin of its own window.
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->statusItem()->geometry().topLeft() != QPoint(0, 0),
                                 15000);
        clickAt(m_delegate->statusItem()->geometry().center());
        QTRY_VERIFY(m_delegate->popover()->isExposed());
        QTest::qWait(150);
        clickAt(centreOf(m_delegate->popover(), row));
        QTRY_COMPARE(controller().mode(), expected);
        QTRY_VERIFY(m_delegate->window()->isExposed());
        // Compared with the audio setup's size whichever row was clicked, so the three setup
        // screens must keep one common size.
        QTRY_COMPARE(m_delegate->window()->size(), Views::screenSize(KorvelMode::audioSetup));
        QTest::qWait(150);
    }

    // True once there are as many exposed selection windows as screens. The class is matched by
    // its name through the meta-object, namespace included, so renaming it would make this false
    // for good.
    static bool overlaysShown()
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::count_if(windows.begin(), windows.end(), [](QWindow* w) {
                   return w->inherits("Korvel::SelectionView") && w->isExposed();
               }) == QGuiApplication::screens().size();
    }

    void pressStart()
    {
        const QPoint start = centreOf(m_delegate->window(), "startButton");
        QVERIFY(!start.isNull());
        clickAt(start);
    }

    void pressStop()
    {
        // The button exists only once the recording screen has been loaded, hence the polling. Its
        // centre is worked out afresh after the wait, in case the layout has moved meanwhile.
        QTRY_VERIFY(!centreOf(m_delegate->window(), "stopButton").isNull());
        QTest::qWait(150);
        clickAt(centreOf(m_delegate->window(), "stopButton"));
    }

    // The one new capture in Downloads, once the file manager was asked to show it.
    void revealedCapture(const QString& pattern, int callsBefore, QString& path)
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_fileManager->calls().size() == callsBefore + 1, 15000);
        // Exactly one file may match, so this helper serves only the first capture of each kind.
        // Later tests that record audio again compare listings from before and after instead.
        const QStringList files = QDir(m_downloads).entryList({pattern}, QDir::Files);
        QCOMPARE(files.size(), 1);
        path = QDir(m_downloads).filePath(files.first());
        // The URI is percent-encoded: the spaces in a capture's name arrive as %20.
        QCOMPARE(m_fileManager->calls().last().uris,
                 QStringList{QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded())});
    }

    // The notification of the capture saved at path: its file's name, the buttons, and a picture
    // of that size (0 × 0: none).
    void notified(int before, const QString& summary, const QString& path, QSize imageSize)
    {
        // Exactly one more than before: a second notification for the same capture would fail here
        // if it came before the check.
        QTRY_VERIFY_WITH_TIMEOUT(m_notifications->received().size() == before + 1,
                                 Test::patienceMs);
        const RecordingNotificationServer::Received notification =
            m_notifications->received().constLast();
        QCOMPARE(notification.summary, summary);
        QCOMPARE(notification.body, QFileInfo(path).fileName());
        QCOMPARE(notification.appIcon, "org.korvel.Korvel");
        // Keys and labels alternate: "0" is Show in Files and "1" is Open. The button test presses
        // them by these keys.
        QCOMPARE(notification.actions, QStringList({"0", "Show in Files", "1", "Open"}));
        QCOMPARE(notification.image.size(), imageSize);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the delegate is made, whose save folder is expected to be this
        // Downloads at the end of the set-up.
        m_downloads = Test::makeHomeWithDownloads(m_home);
        QVERIFY(!m_downloads.isEmpty());

        // Both recorders are on the bus before the delegate starts, so nothing it sends can miss
        // them.
        m_fileManager = std::make_unique<FileManagerOnTheBus>();
        QVERIFY(m_fileManager->isRegistered());
        m_notifications = std::make_unique<NotificationServerOnTheBus>();
        QVERIFY(m_notifications->isRegistered());

        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        QCOMPARE(controller().saveFolder(), QUrl::fromLocalFile(m_downloads));
    }

    void cleanupTestCase()
    {
        // The delegate goes first, while the services it talks to are still on the bus.
        m_delegate.reset();
        m_notifications.reset();
        m_fileManager.reset();
    }

    void snapshot()
    {
        const int calls = m_fileManager->calls().size();
        const int notifications = int(m_notifications->received().size());
        openFromThePopover("snapshotRow", KorvelMode::snapshotSetup);
        pressStart();
        QString file;
        revealedCapture("Korvel Snapshot *.png", calls, file);
        // A failed check inside a helper leaves only that helper. Without this the test would go
        // on with an empty path.
        if (QTest::currentTestFailed())
            return;
        static const QRegularExpression name(
            R"(^Korvel Snapshot \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.png$)");
        QVERIFY2(name.match(QFileInfo(file).fileName()).hasMatch(), qPrintable(file));
        const QImage image(file);
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->geometry().size());
        QCOMPARE(controller().mode(), KorvelMode::home);

        // The picture is the snapshot, scaled down.
        const QSize thumbnail = image.size().scaled(256, 256, Qt::KeepAspectRatio);
        // The size is worked out from the file, not fixed: a 1280 × 800 screen gives 256 × 160.
        notified(notifications, "Snapshot saved", file, thumbnail);
        const QImage picture = m_notifications->received().constLast().image;
        const QImage expected =
            image.scaled(thumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The last point needs a picture more than 150 pixels high. A 1280 × 800 screen gives 160,
        // but a 16:9 one would give only 144 and put the point outside.
        for (const QPoint at : {QPoint(10, 10), QPoint(128, 80), QPoint(250, 150)}) {
            const QColor got = picture.pixelColor(at), want = expected.pixelColor(at);
            // The three channels may differ by 6 in sum, say 2 each, which leaves room for
            // rounding between two scalings.
            QVERIFY2(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                             std::abs(got.blue() - want.blue()) <=
                         6,
                     qPrintable(got.name() + " " + want.name()));
        }
    }

    void audioRecordingOfATone()
    {
        const int calls = m_fileManager->calls().size();
        const int notifications = int(m_notifications->received().size());
        const QString tone = m_home.filePath("tone.wav");
        // Two seconds of a 440 Hz sine at half volume, in 16-bit stereo at 48 kHz. The file stays
        // in the home folder for the sound server test.
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone,
                                           "synth", "2", "sine", "440", "vol", "0.5"}),
                 0);
        openFromThePopover("audioRow", KorvelMode::audioSetup);
        pressStart();
        QTRY_COMPARE(controller().mode(), KorvelMode::recordingAudio);
        // Returns only when the tone has been played to its end, so the stop cannot cut it off.
        // Until then this thread, which is also Korvel's main thread, handles no events.
        QCOMPARE(QProcess::execute("paplay", {tone}), 0);
        pressStop();

        QString file;
        revealedCapture("Korvel Audio *.m4a", calls, file);
        if (QTest::currentTestFailed())
            return;
        const QJsonObject stream = Test::probe(file);
        QCOMPARE(stream["codec_name"].toString(), "aac");
        QCOMPARE(stream["sample_rate"].toString(), "48000");
        KORVEL_VERIFY_TONE(Test::audible(Test::decodeMono(file)), 440);
        QCOMPARE(controller().mode(), KorvelMode::home);
        notified(notifications, "Audio recording saved", file, QSize(0, 0));
    }

    void videoOfADraggedArea()
    {
        const int calls = m_fileManager->calls().size();
        const int notifications = int(m_notifications->received().size());
        openFromThePopover("videoRow", KorvelMode::videoSetup);
        pressStart();
        // The overlays cover the screens; drag 300 x 200 points away from Korvel's window.
        QTRY_VERIFY(overlaysShown());
        // From (40, 500) to (340, 700) is 300 × 200. The stop at (200, 600) gives the overlay a
        // movement with the button held before the final one.
        xdotool({"mousemove", "40", "500", "mousedown", "1", "mousemove", "200", "600", "mousemove",
                 "340", "700", "mouseup", "1"});
        QTRY_COMPARE(controller().mode(), KorvelMode::recordingVideo);
        QTest::qWait(2000);
        pressStop();

        QString file;
        revealedCapture("Korvel Video *.mp4", calls, file);
        if (QTest::currentTestFailed())
            return;
        const QJsonObject stream = Test::probe(file);
        QCOMPARE(stream["codec_name"].toString(), "h264");
        // The video's pixels equal the dragged points, so this expects a screen scale of 1.
        QCOMPARE(stream["width"].toInt(), 300);
        QCOMPARE(stream["height"].toInt(), 200);
        QCOMPARE(controller().mode(), KorvelMode::home);
        // Comes to 256 × 170: the height is 256 × 200 / 300, cut to a whole number.
        notified(notifications, "Video saved", file,
                 QSize(300, 200).scaled(256, 256, Qt::KeepAspectRatio));
    }

    // The buttons of the last two notifications (the audio recording's, the video's): Show in
    // Files asks the file manager to show the file, Open hands it to the desktop.
    void notificationButtonsShowAndOpenTheCapture()
    {
        // A copy of the list, so the two references below stay valid when more notifications
        // arrive.
        const QList<RecordingNotificationServer::Received> received = m_notifications->received();
        QVERIFY(received.size() >= 2);
        const auto& audio = received[received.size() - 2];
        const auto& video = received.constLast();
        // Makes the dependence on the two earlier tests explicit: run alone or in another order,
        // this one stops here or at the size check.
        QVERIFY(audio.summary == "Audio recording saved" && video.summary == "Video saved");
        // The notification's body is the bare file name, so the path is put together again from
        // Downloads.
        const QString audioFile = QDir(m_downloads).filePath(audio.body);
        const QString videoFile = QDir(m_downloads).filePath(video.body);

        const int calls = m_fileManager->calls().size();
        m_notifications->press(audio.id, "0");
        QTRY_COMPARE(m_fileManager->calls().size(), calls + 1);
        QCOMPARE(m_fileManager->calls().constLast().uris,
                 QStringList{QString::fromUtf8(QUrl::fromLocalFile(audioFile).toEncoded())});

        UrlCatcher catcher;
        // Diverts file URLs within this process to the catcher's open slot, so no desktop program
        // is launched.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        m_notifications->press(video.id, "1");
        QTRY_COMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(videoFile)});
        QDesktopServices::unsetUrlHandler("file");
        // Still one call more than at the start: Open did not ask the file manager as well.
        QCOMPARE(m_fileManager->calls().size(), calls + 1);
    }

    // The tray and the shortcuts can leave a running recording's screen; neither a new start from
    // there nor quitting may drop that recording half-written.
    void recordingLeftRunningIsKeptOnANewStartAndOnQuit()
    {
        const QDir downloads(m_downloads);
        const QStringList before = downloads.entryList({"Korvel Audio *.m4a"}, QDir::Files);
        openFromThePopover("audioRow", KorvelMode::audioSetup);
        pressStart();
        QTRY_COMPARE(controller().mode(), KorvelMode::recordingAudio);
        QTest::qWait(1000);
        // Goes to the audio setup while the first recording is still running; the next start then
        // meets that recording.
        xdotool({"key", "ctrl+r"});
        QTRY_COMPARE(controller().mode(), KorvelMode::audioSetup);
        QTest::qWait(150);
        pressStart();
        QTRY_COMPARE(controller().mode(), KorvelMode::recordingAudio);
        QTest::qWait(1000);
        // Runs what is connected to quitting without ending the test's own process. Direct
        // connections finish before this returns, so the folder is listed once below without
        // polling: the recording must be complete by then.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));

        QStringList made = downloads.entryList({"Korvel Audio *.m4a"}, QDir::Files);
        for (const QString& old : before)
            made.removeOne(old);
        // One recording ended by the new start, the other by quitting.
        QCOMPARE(made.size(), 2);
        for (const QString& file : made) {
            const QJsonObject stream = Test::probe(downloads.filePath(file));
            QVERIFY2(stream["codec_name"].toString() == "aac", qPrintable(file));
            // Each ran for at least a second, so half a second allows for a slow start yet still
            // catches a file cut short.
            QVERIFY2(stream["format_duration"].toString().toDouble() >= 0.5, qPrintable(file));
        }
    }

    // The sound server crashes mid-recording and comes back: the recording ends at once with
    // the server's text, and the next one records again without a restart of Korvel.
    void soundServerRestartServesTheNextRecording()
    {
        const QString tone = m_home.filePath("tone.wav");
        openFromThePopover("audioRow", KorvelMode::audioSetup);
        pressStart();
        QTRY_COMPARE(controller().mode(), KorvelMode::recordingAudio);
        QVERIFY(Test::desktopPart("kill-part", "pulseaudio"));
        QTRY_VERIFY_WITH_TIMEOUT(controller().errorMessage().has_value(), 15000);
        // Cleared so that an error seen further down can only come from the next recording.
        controller().clearErrorMessage();
        QVERIFY(Test::desktopPart("start-part", "pulseaudio"));

        const QDir downloads(m_downloads);
        // Listed after the crash, so whatever the broken recording left behind counts as old and
        // only the next one as new.
        const QStringList before = downloads.entryList({"Korvel Audio *.m4a"}, QDir::Files);
        openFromThePopover("audioRow", KorvelMode::audioSetup);
        pressStart();
        // Waits for either outcome, so a failed start ends the wait at once and the next
        // comparison prints its text instead of a bare timeout.
        QTRY_VERIFY(controller().mode() == KorvelMode::recordingAudio ||
                    controller().errorMessage());
        QCOMPARE(controller().errorMessage().value_or("no error"), "no error");
        QCOMPARE(controller().mode(), KorvelMode::recordingAudio);
        QCOMPARE(QProcess::execute("paplay", {tone}), 0);
        pressStop();
        QTRY_COMPARE(controller().mode(), KorvelMode::home);
        QVERIFY(!controller().errorMessage());
        QStringList made = downloads.entryList({"Korvel Audio *.m4a"}, QDir::Files);
        for (const QString& old : before)
            made.removeOne(old);
        QCOMPARE(made.size(), 1);
        const QString file = downloads.filePath(made.first());
        KORVEL_VERIFY_TONE(Test::audible(Test::decodeMono(file)), 440);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The popover and the window come and go while the tray icon stays; by default, closing the
    // last window would ask the application to quit in the middle of a test.
    app.setQuitOnLastWindowClosed(false);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_EndToEnd.moc"
