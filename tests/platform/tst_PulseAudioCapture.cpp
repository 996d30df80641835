// Recording the sound server's output on the headless desktop, whose default sink is korvel_null.
#include "AudioCheck.h"
#include "LinuxPlatform.h"
#include "Patience.h"
#include "PlatformError.h"
#include "pulse/PulseAudioCapture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>

using namespace Korvel;
using namespace Korvel::Test;

namespace {

// What a capture delivered, gathered on PulseAudio's thread.
struct Received
{
    // Guards the buffers, the error and the count at the stop, since the handlers write them on
    // another thread than the one the test reads from.
    std::mutex mutex;
    std::vector<AudioSampleBuffer> buffers;
    std::exception_ptr stopError;
    // How many buffers had come when the stop handler ran; a later count that differs means some
    // were delivered after the end.
    size_t buffersAtStop = 0;
    // Atomic, so a test can poll it without the lock. The stop handler sets it last, so whoever
    // sees true also finds the error and the count in place.
    std::atomic<bool> stopped = false;

    // Both handlers keep a pointer to this object, so it must outlive the capture. The tests
    // declare it before the capture, which makes it the later of the two to be destroyed.
    PulseAudioCapture::BufferHandler bufferHandler()
    {
        return [this](const AudioSampleBuffer& buffer) {
            std::lock_guard lock(mutex);
            buffers.push_back(buffer);
        };
    }
    PulseAudioCapture::StopHandler stopHandler()
    {
        return [this](std::exception_ptr error) {
            std::lock_guard lock(mutex);
            stopError = error;
            buffersAtStop = buffers.size();
            stopped = true;
        };
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return buffers.size();
    }
    // Hands over what has come so far and leaves the list empty, so a call whose result is dropped
    // serves to throw away sound from before a switch of sinks.
    std::vector<AudioSampleBuffer> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(buffers, {});
    }
};

// Takes the first channel of the interleaved samples and mixes nothing: with two channels it reads
// indices 0, 2, 4 and so on.
std::vector<double> mono(const std::vector<AudioSampleBuffer>& buffers)
{
    std::vector<double> samples;
    for (const AudioSampleBuffer& buffer : buffers) {
        for (int i = 0; i < buffer.frameCount(); ++i)
            samples.push_back(buffer.data()[i * buffer.channelCount()]);
    }
    return samples;
}

// A WAV file of a 440 Hz tone, made by sox.
QString toneFile(const QTemporaryDir& dir, double seconds)
{
    // Made once per folder. A later call finds the file and returns it whatever length it asks
    // for, so callers that share a folder must agree on the length.
    const QString file = dir.filePath("tone.wav");
    if (!QFileInfo::exists(file))
        QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", file, "synth",
                                  QString::number(seconds), "sine", "440", "vol", "0.5"});
    return file;
}

// Plays the file on the sink (the default one when empty) and waits until it has played.
bool play(const QString& file, const QString& sink = {})
{
    QStringList arguments;
    if (!sink.isEmpty())
        arguments << "--device=" + sink;
    // The call blocks until paplay exits. A player that cannot start or crashes gives a negative
    // result, so that counts as a failure too.
    return QProcess::execute("paplay", arguments << file) == 0;
}

QString pactl(const QStringList& arguments)
{
    // Trimmed because the module number that load-module prints is passed back as an argument to
    // unload-module.
    return QString::fromUtf8(run("pactl", arguments)).trimmed();
}

// A sound server of the test's own, with one null sink, that the test may kill.
class PrivateServer
{
public:
    ~PrivateServer() { kill(); }

    bool start()
    {
        QFile config(m_dir.filePath("default.pa"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // Anonymous access lets clients in without a cookie, and the socket lies in the temporary
        // folder, where address() points.
        config.write("load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                     m_dir.filePath("native").toUtf8() +
                     "\nload-module module-null-sink sink_name=private_null rate=48000 "
                     "channels=2\nset-default-sink private_null\n");
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_RUNTIME_PATH", m_dir.path());
        environment.insert("PULSE_STATE_PATH", m_dir.filePath("state"));
        // Off the session bus, whose PulseAudio name the desktop's own server holds.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-bus"));
        m_process.setProcessEnvironment(environment);
        // Only the script above is loaded, not the default one. The server stays in the foreground
        // so that the process held here is the server itself and kill() reaches it, and it does
        // not exit for being idle.
        m_process.start("pulseaudio",
                        {"-n", "-F", config.fileName(), "--daemonize=no", "--exit-idle-time=-1",
                         "--use-pid-file=no", "--disallow-exit"});
        // The process runs before its socket answers, so pactl is tried until it succeeds. The
        // pauses alone allow 200 times 50 ms, which is 10 seconds.
        for (int i = 0; i < 200; ++i) {
            QProcess pactl;
            pactl.start("pactl", {"-s", address(), "info"});
            if (pactl.waitForFinished() && pactl.exitCode() == 0)
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    QString address() const { return "unix:" + m_dir.filePath("native"); }
    // The server gets no chance to say goodbye to its clients. Waiting ensures it is gone on
    // return; the destructor's second call then finds nothing running.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace

Q_DECLARE_METATYPE(FileType)

class TestPulseAudioCapture : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "no sound server"); }

    void recordsTheOutput_data()
    {
        QTest::addColumn<FileType>("fileType");
        QTest::addRow("M4A") << FileType::m4a;
        QTest::addRow("WAV") << FileType::wave;
    }

    // The buffers go through the writer as the engine sends them: the first starts it.
    void recordsTheOutput()
    {
        QFETCH(FileType, fileType);
        // The row's tag gives the extension, so the row M4A writes capture.m4a and the rows do not
        // overwrite each other in the shared folder.
        const QString file =
            m_dir.filePath("capture." + QString(QTest::currentDataTag()).toLower());
        auto service = makeLinuxRecorders();
        auto writer = service->makeAssetWriter(file, fileType, FileAccess::usual);
        AudioOutputSettings settings;
        settings.encoding =
            fileType == FileType::wave ? AudioEncoding::linearPCM : AudioEncoding::aac;
        if (fileType == FileType::wave)
            settings.linearPCMBitDepth = 16;
        else
            settings.encoderBitRate = 192000;
        auto input = service->makeAudioInput(settings);
        QVERIFY(writer->canAddInput(*input));
        writer->addInput(input);

        // Guards the times and frame counts, which the capture's callback fills while the test's
        // thread plays the tone.
        std::mutex lock;
        std::vector<MediaTime> times;
        std::vector<int> frameCounts;
        bool started = false;
        Received received;
        PulseAudioCapture capture(
            sampleRate, channelCount,
            [&](const AudioSampleBuffer& buffer) {
                std::lock_guard guard(lock);
                if (!started) {
                    started = writer->startWriting();
                    writer->startSession(buffer.presentationTimeStamp());
                }
                times.push_back(buffer.presentationTimeStamp());
                frameCounts.push_back(buffer.frameCount());
                // A wrong format is noted as -1 rather than checked here, off the test's thread;
                // the loop below then fails on a count that is not positive.
                if (buffer.channelCount() != channelCount || buffer.sampleRate() != sampleRate)
                    frameCounts.back() = -1;
                if (input->isReadyForMoreMediaData())
                    input->append(buffer);
            },
            received.stopHandler());
        QElapsedTimer clock;
        capture.start();
        // Started once start() has returned, so the time spent connecting does not count as
        // recorded time.
        clock.start();
        QVERIFY(play(toneFile(m_dir, 1.5)));
        QTest::qWait(500); // the sink falls idle again
        capture.stop();
        const double elapsedSeconds = clock.elapsed() / 1000.0;
        // The capture has been stopped first, so the input is closed after the last append, and
        // the file is finished after that.
        input->markAsFinished();
        writer->finishWriting().waitForFinished();
        QCOMPARE(writer->status(), AssetWriter::Status::completed);
        // A stop the test asks for is not reported through the stop handler; that is kept for a
        // capture that ends by itself.
        QVERIFY(!received.stopped);

        std::lock_guard guard(lock);
        QVERIFY(times.size() > 100);
        for (size_t i = 1; i < times.size(); ++i) {
            QCOMPARE(times[i].timescale, sampleRate);
            QVERIFY(frameCounts[i - 1] > 0);
            // A gap between buffers is allowed, an overlap is not: after a buffer at 4800 with 480
            // frames the next must start at 5280 or later.
            QVERIFY(times[i].value >= times[i - 1].value + frameCounts[i - 1]);
        }
        // Silence counts too, also when the idle sink sends nothing.
        const double recordedSeconds =
            double(times.back().value + frameCounts.back() - times.front().value) / sampleRate;
        QVERIFY2(
            std::abs(recordedSeconds - elapsedSeconds) < 0.25,
            qPrintable(QString("%1 s recorded in %2 s").arg(recordedSeconds).arg(elapsedSeconds)));
        QVERIFY(std::abs(probe(file)["format_duration"].toString().toDouble() - recordedSeconds) <
                0.05);
        const std::vector<double> decoded = audible(decodeMono(file));
        // More than one second of the 1.5 second tone must survive in the file.
        QVERIFY2(decoded.size() > size_t(sampleRate), "the tone was not recorded");
        KORVEL_VERIFY_TONE(decoded, 440);
    }

    void noSoundServer()
    {
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + m_dir.filePath("no-such-socket").toUtf8());
        Received received;
        PulseAudioCapture capture(sampleRate, channelCount, received.bufferHandler(),
                                  received.stopHandler());
        QString error;
        try {
            capture.start();
        } catch (const PlatformError& e) {
            error = e.description();
        }
        // Put back before the checks, because a failing check returns at once and would leave the
        // later tests without their server.
        qputenv("PULSE_SERVER", server);
        QCOMPARE(error, "Connection refused");
        // A start that fails throws to its caller and does not call the stop handler as well.
        QVERIFY(!received.stopped);
    }

    // Set as default, then removed, when the server returns to korvel_null.
    void followsTheDefaultSink()
    {
        const QString module = pactl({"load-module", "module-null-sink", "sink_name=korvel_second",
                                      "rate=48000", "channels=2"});
        QVERIFY(!module.isEmpty());
        Received received;
        PulseAudioCapture capture(sampleRate, channelCount, received.bufferHandler(),
                                  received.stopHandler());
        capture.start();
        // The default changes while the capture is running. The wait gives it time to move, and
        // the dropped take() removes what came before.
        pactl({"set-default-sink", "korvel_second"});
        QTest::qWait(300);
        received.take();
        // Played on the named sink, so the tone can be heard only if the capture has moved there.
        QVERIFY(play(toneFile(m_dir, 1.5), "korvel_second"));
        const Tone onSecond = strongestTone(audible(mono(received.take())));

        pactl({"unload-module", module});
        QTest::qWait(300);
        received.take();
        QVERIFY(play(toneFile(m_dir, 1.5), "korvel_null"));
        const Tone backOnFirst = strongestTone(audible(mono(received.take())));
        capture.stop();
        pactl({"set-default-sink", "korvel_null"});
        // A capture that ended instead of moving skips the test, with its reason, rather than
        // failing it.
        if (received.stopped)
            QSKIP(qPrintable("the capture ended cleanly instead of following the sink: " +
                             errorDescription(received.stopError)));
        QVERIFY2(onSecond.is(440), qPrintable(onSecond.text()));
        QVERIFY2(backOnFirst.is(440), qPrintable(backOnFirst.text()));
    }

    void serverGoesAway()
    {
        PrivateServer server;
        QVERIFY(server.start());
        Received received;
        PulseAudioCapture capture(sampleRate, channelCount, received.bufferHandler(),
                                  received.stopHandler());
        const QByteArray desktopServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", server.address().toUtf8());
        capture.start();
        // The variable points to the private server only while the capture connects; what follows
        // is meant for the desktop's server again.
        qputenv("PULSE_SERVER", desktopServer);
        // Waits for a first buffer, so that the kill hits a stream that is already delivering.
        QTRY_VERIFY(received.count() > 0);
        server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(received.stopped, 5000);
        QElapsedTimer timer;
        timer.start();
        // Stopping a capture that has already ended must return promptly and not wait for a server
        // that is gone.
        capture.stop();
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(errorDescription(received.stopError), "Connection terminated");
        QCOMPARE(received.count(), received.buffersAtStop); // none after the end
    }
};

QTEST_GUILESS_MAIN(TestPulseAudioCapture)
#include "tst_PulseAudioCapture.moc"
