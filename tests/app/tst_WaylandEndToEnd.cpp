// Korvel as a user drives it on the headless GNOME Wayland desktop, where no tray exists: the
// window it shows at launch, its keys, GNOME's Screen Share dialog at the run's first capture
// (cancelled, then shared), snapshots in each format, a dragged area recorded and stopped, and a
// played tone; every capture lands in Downloads and is shown in the file manager. Last, the
// `korvel snapshot` command with no Korvel running.
#include "AppDelegate.h"
#include "AudioCheck.h"
#include "CaptureTestSupport.h"
#include "DownloadsHome.h"
#include "Patience.h"
#include "PortalDialog.h"
#include "RecordingFileManager.h"
#include "RemoteInput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>

using namespace Korvel;
using Korvel::Test::PortalDialog;
using Korvel::Test::RemoteInput;
namespace keysym = Korvel::Test::keysym;

namespace {

const QRgb otherColour = qRgb(0x20, 0x80, 0xc0);

bool isOther(QRgb seen)
{
    return std::abs(qRed(seen) - qRed(otherColour)) <= 8 &&
           std::abs(qGreen(seen) - qGreen(otherColour)) <= 8 &&
           std::abs(qBlue(seen) - qBlue(otherColour)) <= 8;
}

// The share of pixels near the other application's colour, over a grid of samples.
double shareOfOther(const QImage& image)
{
    int hits = 0;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7, ++samples)
            hits += isOther(image.pixel(x, y));
    }
    return samples ? double(hits) / samples : 0.0;
}

// For a failure: where the samples that are not the other application's lie, their commonest
// colour, and a copy of the picture that outlives the test's folders.
QString whatCoversTheOther(const QImage& image, const QString& file)
{
    QRect box;
    std::map<QRgb, int> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            const QRgb seen = image.pixel(x, y);
            if (!isOther(seen)) {
                box |= QRect(x, y, 1, 1);
                ++colours[seen];
            }
        }
    }
    const auto commonest = std::max_element(colours.begin(), colours.end(),
                                            [](auto a, auto b) { return a.second < b.second; });
    const QString kept = "/tmp/" + QFileInfo(file).completeBaseName() + " (failed).png";
    return QString("%1: %2 of the picture is the other application's; the rest lies in "
                   "%3x%4 at (%5, %6), mostly %7; the picture is kept as %8")
        .arg(file)
        .arg(shareOfOther(image))
        .arg(box.width())
        .arg(box.height())
        .arg(box.x())
        .arg(box.y())
        .arg(commonest == colours.end() ? QString("none") : QColor(commonest->first).name())
        .arg(image.save(kept) ? kept : QString("(could not be saved)"));
}

} // namespace

class TestWaylandEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_downloads;
    std::unique_ptr<QProcess> m_other;
    std::unique_ptr<PortalCaptureSource> m_watcher;
    std::unique_ptr<FileManagerOnTheBus> m_fileManager;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<RemoteInput> m_input;

    KorvelController& controller() { return m_delegate->controller(); }
    QQuickView* window() { return m_delegate->window(); }

    // An alert of the window: a popup, which is no item.
    QObject* alert(const char* objectName)
    {
        return window()->rootObject()->findChild<QObject*>(objectName);
    }
    static bool shown(const QObject* popup) { return popup->property("visible").toBool(); }

    // The shortcut in Korvel's window, which has the keyboard.
    void open(quint32 key, KorvelMode expected)
    {
        QTRY_VERIFY(window()->isActive());
        // The compositor drops keys of a remote-desktop session that has only just started, so
        // the shortcut is pressed again until it has taken.
        for (int tries = 0; tries < 30 && controller().mode() != expected; ++tries) {
            m_input->type(key, keysym::control);
            if (QTest::qWaitFor([&] { return controller().mode() == expected; }, 1000))
                break;
        }
        QCOMPARE(controller().mode(), expected);
    }

    // Tab until the control has the keyboard, then Return, as a keyboard user presses it.
    void press(const char* objectName)
    {
        QTRY_VERIFY(window()->isActive());
        for (int tabs = 0; tabs < 12; ++tabs) {
            const QQuickItem* focused = window()->activeFocusItem();
            if (focused && focused->objectName() == objectName)
                break;
            m_input->type(keysym::tab);
            QTRY_VERIFY_WITH_TIMEOUT(window()->activeFocusItem() != focused, 5000);
        }
        const QQuickItem* focused = window()->activeFocusItem();
        QVERIFY2(focused && focused->objectName() == objectName, objectName);
        m_input->type(keysym::returnKey);
    }

    // From the home screen, the capture kind's shortcut, then its start button.
    bool start(quint32 key, KorvelMode setup)
    {
        if (controller().mode() != KorvelMode::home)
            controller().show(KorvelMode::home);
        open(key, setup);
        if (!QTest::currentTestFailed())
            press("startButton");
        return !QTest::currentTestFailed();
    }

    static bool overlayShown()
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.begin(), windows.end(), [](QWindow* w) {
            return w->inherits("Korvel::SelectionView") && w->isExposed();
        });
    }

    // The one new capture in Downloads, once the file manager was asked to show it.
    QString revealedCapture(const QString& pattern, qsizetype callsBefore)
    {
        [&] { QTRY_COMPARE_WITH_TIMEOUT(m_fileManager->calls().size(), callsBefore + 1, 60000); }();
        const QStringList files = QDir(m_downloads).entryList({pattern}, QDir::Files);
        return files.size() == 1 ? QDir(m_downloads).filePath(files.first()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("wayland"));
        m_downloads = Test::makeHomeWithDownloads(m_home);
        QVERIFY(!m_downloads.isEmpty());

        // The test watches the screen with the spare grant; Korvel has none, so its first
        // capture asks.
        qputenv("KORVEL_TEST_SCREENCAST_RESTORE_TOKEN",
                qgetenv("KORVEL_TEST_SCREENCAST_SPARE_TOKEN"));
        m_watcher = std::make_unique<PortalCaptureSource>();
        qunsetenv("KORVEL_TEST_SCREENCAST_RESTORE_TOKEN");

        m_other = KorvelTest::startColourWindow({QColor(otherColour).name(), "fullscreen"});
        QVERIFY2(m_other, "the other application's window did not show");
        m_fileManager = std::make_unique<FileManagerOnTheBus>();
        QVERIFY(m_fileManager->isRegistered());
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        // No tray on GNOME: the window shows at launch, and takes the keyboard.
        QTRY_VERIFY(window()->isExposed());
        QTRY_VERIFY(window()->isActive());
        QCOMPARE(controller().mode(), KorvelMode::home);
        m_input = std::make_unique<RemoteInput>();
        QVERIFY(m_input->isValid());
    }

    void cleanupTestCase()
    {
        m_delegate.reset();
        m_input.reset();
        m_fileManager.reset();
        m_watcher.reset();
        KorvelTest::stop(m_other.get());
    }

    // Escape in the dialog of the run's first capture: Korvel's permission alert, no file.
    void cancelledDialogShowsThePermissionAlert()
    {
        if (!start(keysym::s, KorvelMode::snapshotSetup))
            return;
        const QObject* permission = alert("permissionAlert");
        QVERIFY(permission);
        const QString cancelled = PortalDialog(*m_watcher).cancel(*m_input);
        QVERIFY2(cancelled.isEmpty(), qPrintable(cancelled));
        QTRY_VERIFY(shown(permission));
        QVERIFY(controller().screenCapturePermissionRequired());
        QCOMPARE(QDir(m_downloads).entryList(QDir::Files), QStringList());
        QTRY_VERIFY(window()->isActive());
        m_input->type(keysym::escape);
        QTRY_VERIFY(!shown(permission));
    }

    // Shared in the dialog, the first snapshot shows the other application and none of Korvel's
    // windows; the snapshots after it ask nothing.
    void snapshotsInEachFormat()
    {
        const struct
        {
            SnapshotExportFormat format;
            const char* pattern;
        } rows[] = {{SnapshotExportFormat::png, "Korvel Snapshot *.png"},
                    {SnapshotExportFormat::jpeg, "Korvel Snapshot *.jpg"},
                    {SnapshotExportFormat::pdf, "Korvel Snapshot *.pdf"}};
        bool asked = false;
        for (const auto& row : rows) {
            controller().setSnapshotFormat(row.format);
            const qsizetype calls = m_fileManager->calls().size();
            if (!start(keysym::s, KorvelMode::snapshotSetup))
                return;
            if (!std::exchange(asked, true)) {
                const QString shared = PortalDialog(*m_watcher).share(*m_input);
                QVERIFY2(shared.isEmpty(), qPrintable(shared));
            }
            const QString file = revealedCapture(row.pattern, calls);
            QVERIFY2(!file.isEmpty(), row.pattern);
            QImage image;
            if (row.format == SnapshotExportFormat::pdf) {
                QTemporaryDir extracted;
                QCOMPARE(QProcess::execute("pdfimages", {"-png", file, extracted.filePath("i")}),
                         0);
                image.load(extracted.filePath("i-000.png"));
            } else {
                image.load(file);
            }
            QCOMPARE(image.size(), QSize(1920, 1080));
            // The other application fills the screen, so neither Korvel's window nor the dialog
            // leaves a trace.
            if (shareOfOther(image) <= 0.99)
                QFAIL(qPrintable(whatCoversTheOther(image, file)));
        }
    }

    // A dragged area, recorded while Korvel's window is minimised, brought back by Alt+Tab and
    // stopped: H.264 of the area's pixels, as long as the recording ran.
    void areaVideoOfADraggedArea()
    {
        const qsizetype calls = m_fileManager->calls().size();
        if (!start(keysym::v, KorvelMode::videoSetup))
            return;
        QTRY_VERIFY(overlayShown());
        QTest::qWait(300);
        m_input->drag({100, 100}, {420, 340});
        QTRY_COMPARE(controller().mode(), KorvelMode::recordingVideo);
        QElapsedTimer recording;
        recording.start();
        QTest::qWait(2000);
        m_input->type(keysym::tab, keysym::alt);
        QTRY_VERIFY(window()->isActive());
        press("stopButton");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(controller().mode() != KorvelMode::recordingVideo);
        const double wallSeconds = recording.elapsed() / 1000.0;

        const QString file = revealedCapture("Korvel Video *.mp4", calls);
        QVERIFY(!file.isEmpty());
        const QJsonObject stream = Test::probe(file);
        QCOMPARE(stream["codec_name"].toString(), "h264");
        QCOMPARE(stream["width"].toInt(), 320);
        QCOMPARE(stream["height"].toInt(), 240);
        const double seconds = stream["duration"].toString().toDouble();
        QVERIFY2(std::abs(seconds - wallSeconds) < 0.75,
                 qPrintable(QString("%1 s recorded in %2 s").arg(seconds).arg(wallSeconds)));
        QVERIFY(shareOfOther(KorvelTest::videoFrameAt(file, 1.0)) > 0.9);
    }

    void audioOfAPlayedTone()
    {
        const qsizetype calls = m_fileManager->calls().size();
        const QString tone = m_home.filePath("tone.wav");
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone,
                                           "synth", "2", "sine", "440", "vol", "0.5"}),
                 0);
        if (!start(keysym::r, KorvelMode::audioSetup))
            return;
        QTRY_COMPARE(controller().mode(), KorvelMode::recordingAudio);
        QCOMPARE(QProcess::execute("paplay", {tone}), 0);
        press("stopButton");
        if (QTest::currentTestFailed())
            return;

        const QString file = revealedCapture("Korvel Audio *.m4a", calls);
        QVERIFY(!file.isEmpty());
        QCOMPARE(Test::probe(file)["codec_name"].toString(), "aac");
        KORVEL_VERIFY_TONE(Test::audible(Test::decodeMono(file)), 440);
    }

    // `korvel snapshot` from a desktop shortcut while no Korvel runs: its own process asks the
    // portal, as the running Korvel does, and saves the screen.
    void oneShotSnapshotWithNoKorvelRunning()
    {
        window()->hide();
        QTemporaryDir folder;
        QProcess command;
        command.start(KORVEL_EXECUTABLE, {"snapshot", "--folder", folder.path()});
        QVERIFY(command.waitForStarted());
        const QString shared = PortalDialog(*m_watcher).share(*m_input);
        QVERIFY2(shared.isEmpty(), qPrintable(shared));
        QVERIFY(command.waitForFinished(60000));
        QVERIFY2(command.exitCode() == 0, command.readAllStandardError().constData());
        const QString printed = QString::fromLocal8Bit(command.readAllStandardOutput()).trimmed();
        QCOMPARE(QFileInfo(printed).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        const QImage image(printed);
        QCOMPARE(image.size(), QSize(1920, 1080));
        QVERIFY2(shareOfOther(image) > 0.99, qPrintable(QString::number(shareOfOther(image))));
    }
};

QTEST_MAIN(TestWaylandEndToEnd)
#include "tst_WaylandEndToEnd.moc"
