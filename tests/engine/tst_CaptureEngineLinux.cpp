// The engine on the real Linux services: PulseAudio, the X server, FFmpeg and Debian's lame. Its
// audio cases run on PipeWire's pulse server too, on the headless GNOME desktop.
#include "AudioCheck.h"
#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureTestSupport.h"
#include "DesktopParts.h"
#include "LinuxPlatform.h"
#include "Patience.h"
#include "PlatformError.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdio>

using namespace Korvel;

namespace {

// A window of the test's own process: Korvel's own windows never appear in a capture.
class OwnWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::green);
    }
};

QJsonObject probeFormat(const QString& path)
{
    return QJsonDocument::fromJson(
               Test::run("ffprobe", {"-v", "error", "-show_format", "-of", "json", path}))
        .object()["format"]
        .toObject();
}

bool sameColour(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class TestCaptureEngineLinux : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{QDir::tempPath() + "/korvel engine test XXXXXX"};
    QString m_tone;
    std::shared_ptr<ScreenSource> m_service = makeLinuxScreenSource();
    CaptureEngine m_engine{m_service, makeLinuxAudioSource(), makeLinuxRecorders(),
                           CaptureEngine::resourceFolderBesideExecutable()};

    QString path(const QString& name) const { return m_dir.filePath(name); }

    quint32 displayOf(QScreen* screen)
    {
        const auto id = m_service->displayID(screen);
        return id.value_or(0);
    }

    // A monitor started while a high-latency player runs hears it only once the sink's buffer
    // has drained, so the recording starts first.
    void recordTone(const QString& file, AudioExportFormat format)
    {
        m_engine.startAudio(QUrl::fromLocalFile(file), format).waitForFinished();
        playOnDefaultSink(m_tone);
        m_engine.stop().waitForFinished();
    }

    static void playOnDefaultSink(const QString& tone)
    {
        QProcess player;
        player.start("paplay", {tone});
        QVERIFY(player.waitForFinished(20000));
        QCOMPARE(player.exitCode(), 0);
    }

    // The source Korvel's one recording stream reads, as the sound server lists it.
    static QString recordedSource()
    {
        const QString sources = QString::fromUtf8(Test::run("pactl", {"list", "short", "sources"}));
        const QStringList outputs =
            QString::fromUtf8(Test::run("pactl", {"list", "short", "source-outputs"}))
                .split('\n', Qt::SkipEmptyParts);
        if (outputs.size() != 1)
            return {};
        const QString index = outputs.front().split('\t').value(1);
        for (const QString& line : sources.split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split('\t');
            if (fields.value(0) == index)
                return fields.value(1);
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_tone = path("tone.wav");
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", m_tone,
                                           "synth", "1.5", "sine", "440", "vol", "0.5"}),
                 0);
    }

    void audioRecording_data()
    {
        QTest::addColumn<AudioExportFormat>("format");
        QTest::addColumn<QString>("codec");
        // AAC's bit rate follows the content (a bare tone takes far less than 192 kbit/s); the
        // writer's own tests check it on music-like content.
        QTest::addColumn<int>("bitRate"); // 0: not checked
        QTest::addColumn<int>("bitsPerSample");
        QTest::addRow("M4A") << AudioExportFormat::m4a << "aac" << 0 << 0;
        QTest::addRow("WAV") << AudioExportFormat::wav << "pcm_s16le" << 0 << 16;
        QTest::addRow("MP3 through lame") << AudioExportFormat::mp3 << "mp3" << 192000 << 0;
    }

    void audioRecording()
    {
        QFETCH(AudioExportFormat, format);
        QFETCH(QString, codec);
        QFETCH(int, bitRate);
        QFETCH(int, bitsPerSample);

        const QString file = path("Korvel Audio 2026-12-18 at 10.00.00." + fileExtension(format));
        recordTone(file, format);

        const QJsonObject stream = Test::probe(file);
        QCOMPARE(stream["codec_name"].toString(), codec);
        QCOMPARE(stream["sample_rate"].toString(), "48000");
        QCOMPARE(stream["channels"].toInt(), 2);
        if (codec == "aac")
            QCOMPARE(stream["profile"].toString(), "LC");
        if (bitRate != 0)
            QVERIFY2(std::abs(stream["bit_rate"].toString().toInt() - bitRate) < bitRate / 10,
                     qPrintable(stream["bit_rate"].toString()));
        if (bitsPerSample != 0)
            QCOMPARE(stream["bits_per_sample"].toInt(), bitsPerSample);
        KORVEL_VERIFY_TONE(Test::audible(Test::decodeMono(file)), 440);
        // The temporary WAV of an MP3 recording is gone.
        QVERIFY(QDir(QDir::tempPath()).entryList({"Korvel-*.wav"}).isEmpty());
    }

    // Which output is heard is the audio source's affair, the same for every file format: one
    // format (Korvel's default) shows it.
    void audioFollowsTheDefaultSink_data()
    {
        QTest::addColumn<AudioExportFormat>("format");
        QTest::addColumn<bool>("duringTheRecording");
        QTest::addRow("M4A, changed between recordings") << AudioExportFormat::m4a << false;
        QTest::addRow("M4A, changed during the recording") << AudioExportFormat::m4a << true;
    }

    // Another output becomes the default, before a recording or while one runs: what plays on it
    // is what the file holds, 660 Hz there against 440 Hz on the first one.
    void audioFollowsTheDefaultSink()
    {
        QFETCH(AudioExportFormat, format);
        QFETCH(bool, duringTheRecording);
        const QString highTone = path("high tone.wav");
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", highTone,
                                           "synth", "1.5", "sine", "660", "vol", "0.5"}),
                 0);
        const QString module =
            QString::fromUtf8(
                Test::run("pactl", {"load-module", "module-null-sink", "sink_name=korvel_second",
                                    "rate=48000", "channels=2"}))
                .trimmed();
        QVERIFY(!module.isEmpty());
        const auto restore = qScopeGuard([&] {
            QProcess::execute("pactl", {"set-default-sink", "korvel_null"});
            QProcess::execute("pactl", {"unload-module", module});
        });
        const QString file =
            path(QString("follows %1.%2").arg(QTest::currentDataTag()).arg(fileExtension(format)));
        if (!duringTheRecording)
            QCOMPARE(QProcess::execute("pactl", {"set-default-sink", "korvel_second"}), 0);
        m_engine.startAudio(QUrl::fromLocalFile(file), format).waitForFinished();
        if (duringTheRecording) {
            QTRY_COMPARE(recordedSource(), "korvel_null.monitor");
            playOnDefaultSink(m_tone);
            QCOMPARE(QProcess::execute("pactl", {"set-default-sink", "korvel_second"}), 0);
        }
        QTRY_COMPARE(recordedSource(), "korvel_second.monitor");
        playOnDefaultSink(highTone);
        m_engine.stop().waitForFinished();

        // A second from each end of what was heard: the last tone, and the first one.
        std::vector<double> first = Test::audible(Test::decodeMono(file));
        std::vector<double> last = Test::audible({first.rbegin(), first.rend()});
        first.resize(std::min(first.size(), size_t(Test::sampleRate)));
        last.resize(std::min(last.size(), size_t(Test::sampleRate)));
        KORVEL_VERIFY_TONE(last, 660);
        if (duringTheRecording)
            KORVEL_VERIFY_TONE(first, 440);
    }

    void recordingStoppedBeforeAnyAudio()
    {
        // A suspended sink's monitor delivers nothing at all.
        QCOMPARE(QProcess::execute("pactl", {"suspend-sink", "korvel_null", "1"}), 0);
        const QString file = path("silent.m4a");
        m_engine.startAudio(QUrl::fromLocalFile(file), AudioExportFormat::m4a).waitForFinished();
        m_engine.stop().waitForFinished();
        QProcess::execute("pactl", {"suspend-sink", "korvel_null", "0"});
        QVERIFY(!QFile::exists(file));
    }

    void videoOfAnArea()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect geometry = screen->geometry();
        auto red = KorvelTest::startColourWindow({"red", "100", "100", "300", "200"});
        auto blue = KorvelTest::startColourWindow({"blue", "400", "100", "300", "200"});
        QVERIFY(red && blue);

        const QString file = path("Korvel Video 2026-12-18 at 10.00.01.mp4");
        const QRectF region(150, 120, 500, 150);
        m_engine
            .startVideo(QUrl::fromLocalFile(file), region, displayOf(screen), geometry,
                        screen->devicePixelRatio())
            .waitForFinished();
        QTest::qWait(2000);
        m_engine.stop().waitForFinished();
        KorvelTest::stop(red.get());
        KorvelTest::stop(blue.get());

        const QJsonObject stream = Test::probe(file);
        const qreal scale = screen->devicePixelRatio();
        QCOMPARE(stream["codec_name"].toString(), "h264");
        QCOMPARE(stream["width"].toInt(), int(500 * scale) / 2 * 2);
        QCOMPARE(stream["height"].toInt(), int(150 * scale) / 2 * 2);
        QCOMPARE(stream["pix_fmt"].toString(), "yuv420p");
        const double duration = probeFormat(file)["duration"].toString().toDouble();
        QVERIFY2(duration > 1.5 && duration < 3.0, qPrintable(QString::number(duration)));
        QCOMPARE(Test::run("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                       "stream=index", "-of", "csv=p=0", file})
                     .trimmed(),
                 QByteArray());

        const QImage frame = KorvelTest::videoFrameAt(file, 1.0);
        QVERIFY(!frame.isNull());
        // The region starts 50 points into the red window and ends 250 into the blue one.
        QVERIFY(sameColour(frame.pixel(int(100 * scale), frame.height() / 2), qRgb(255, 0, 0)));
        QVERIFY(sameColour(frame.pixel(int(400 * scale), frame.height() / 2), qRgb(0, 0, 255)));
    }

    void snapshotOfTheMainScreenWithoutKorvelsWindows()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        auto red = KorvelTest::startColourWindow({"red", "200", "200", "400", "300"});
        QVERIFY(red);
        OwnWindow own;
        own.setFlag(Qt::WindowStaysOnTopHint);
        own.setGeometry(250, 250, 200, 150);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own, 30000));
        QTest::qWait(300);

        const qreal scale = screen->devicePixelRatio();
        const QImage image =
            m_engine.snapshot(displayOf(screen), screen->geometry().size(), scale).result();
        KorvelTest::stop(red.get());

        QCOMPARE(image.size(), (QSizeF(screen->geometry().size()) * scale).toSize());
        const QPoint underOwnWindow = (QPointF(350, 325) * scale).toPoint();
        QVERIFY2(sameColour(image.pixel(underOwnWindow), qRgb(255, 0, 0)),
                 qPrintable(QColor(image.pixel(underOwnWindow)).name()));
    }

    // The disk fills while the recording runs: the engine says so at once, without a stop.
    void diskFillingEndsTheRecordingAtOnce()
    {
        QTemporaryDir mountPoint;
        QProcess child;
        child.start("unshare",
                    {"-m", "--propagation", "private", "sh", "-c",
                     "mount -t tmpfs -o size=64k tmpfs \"$1\" && exec \"$2\" --child-disk-full "
                     "\"$1/full.wav\" \"$3\"",
                     "sh", mountPoint.path(), QCoreApplication::applicationFilePath(), m_tone});
        QVERIFY(child.waitForFinished(90000));
        const QByteArray output = child.readAllStandardOutput();
        if (child.exitCode() != 0 && output.isEmpty())
            QSKIP(qPrintable("no private tmpfs here: " + child.readAllStandardError()));
        QVERIFY2(output.startsWith("reports=1\n"), output.constData());
        QVERIFY2(output.contains("stop=The capture could not be saved: ") &&
                     output.contains("No space left on device"),
                 output.constData());
        // What reached the disk before it filled is a readable WAV file.
        QVERIFY2(output.contains("codec=pcm_s16le"), output.constData());
    }

    // Last: it takes the sound server away from the rest of this desktop, then brings it back.
    void soundServerGoingAwayEndsTheRecordingWithItsText()
    {
        const QString file = path("broken off.wav");
        std::atomic<int> reports = 0;
        m_engine.onRecordingFailure([&] { ++reports; });
        m_engine.startAudio(QUrl::fromLocalFile(file), AudioExportFormat::wav).waitForFinished();
        QProcess player;
        player.start("paplay", {m_tone});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 48000, 10000);
        QVERIFY(Test::desktopPart("kill-part", "pulseaudio"));
        player.waitForFinished(5000);
        // Reported when it happens, before anyone asks for a stop.
        QTRY_COMPARE_WITH_TIMEOUT(reports.load(), 1, 15000);

        QString failure;
        try {
            m_engine.stop().waitForFinished();
        } catch (const PlatformError& error) {
            failure = error.description();
        }
        // What ended, where, and the sound server's own reason.
        QVERIFY2(failure.startsWith("Korvel lost the session's sound server while recording (") &&
                     failure.endsWith("); the recording keeps the sound that came before."),
                 qPrintable(failure));
        // What was recorded before is kept.
        QCOMPARE(Test::probe(file)["codec_name"].toString(), "pcm_s16le");

        // A sound server that comes back serves the next recording.
        QVERIFY(Test::desktopPart("start-part", "pulseaudio"));
        const QString next = path("after the restart.m4a");
        recordTone(next, AudioExportFormat::m4a);
        KORVEL_VERIFY_TONE(Test::audible(Test::decodeMono(next)), 440);

        // Also when the next one starts over the broken-off one, before anyone stopped that: the
        // broken-off one was reported already, and the new one does not fail with its fault.
        const QString over = path("broken off again.wav");
        m_engine.startAudio(QUrl::fromLocalFile(over), AudioExportFormat::wav).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(over).size() > 48000, 10000);
        QVERIFY(Test::desktopPart("kill-part", "pulseaudio"));
        QTRY_COMPARE_WITH_TIMEOUT(reports.load(), 2, 15000);
        QVERIFY(Test::desktopPart("start-part", "pulseaudio"));
        const QString afterOver = path("after the second restart.m4a");
        recordTone(afterOver, AudioExportFormat::m4a);
        KORVEL_VERIFY_TONE(Test::audible(Test::decodeMono(afterOver)), 440);
        QCOMPARE(Test::probe(over)["codec_name"].toString(), "pcm_s16le");
    }
};

// The child half of diskFillingEndsTheRecordingAtOnce, on a full disk of its own: records the
// tone into file until the engine reports the failure, stops, and tells what it saw.
int childDiskFull(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[2]);
    CaptureEngine engine(makeLinuxScreenSource(), makeLinuxAudioSource(), makeLinuxRecorders(),
                         CaptureEngine::resourceFolderBesideExecutable());
    std::atomic<int> reports = 0;
    engine.onRecordingFailure([&] { ++reports; });
    engine.startAudio(QUrl::fromLocalFile(file), AudioExportFormat::wav).waitForFinished();
    for (int played = 0; played < 5 && reports == 0; ++played)
        QProcess::execute("paplay", {QString::fromLocal8Bit(argv[3])});
    (void)QTest::qWaitFor([&] { return reports > 0; }, 10000);
    std::printf("reports=%d\n", reports.load());
    try {
        engine.stop().waitForFinished();
        std::printf("stop=completed\n");
    } catch (const CaptureEngineError& error) {
        std::printf("stop=%s\n", qPrintable(error.errorDescription()));
    }
    std::printf("codec=%s\n", qPrintable(Test::probe(file)["codec_name"].toString()));
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--child-disk-full") == 0)
        return childDiskFull(argc, argv);
    QGuiApplication app(argc, argv);
    TestCaptureEngineLinux test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CaptureEngineLinux.moc"
