// Korvel ended from outside while it records audio: by the signals of a logout, a shutdown or a
// Ctrl+C, and by its X server going away. The recording is finished before Korvel exits.
#include "AppDelegate.h"
#include "AudioCheck.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>

using namespace Korvel;
using namespace Korvel::Test;

Q_DECLARE_METATYPE(AudioExportFormat)

namespace {

// 0: the X server goes away.
constexpr int xServerGone = 0;

// Child: Korvel as main() runs it, recording audio from the start.
int childRecording(int argc, char** argv, AudioExportFormat format)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TerminationSignals signals;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.controller().setAudioFormat(format);
    delegate.controller().show(KorvelMode::audioSetup);
    delegate.controller().startAudio();
    QObject::connect(&delegate.controller(), &KorvelController::modeChanged, [&] {
        if (delegate.controller().mode() == KorvelMode::recordingAudio) {
            std::printf("recording\n");
            std::fflush(stdout);
        }
    });
    return signals.exitStatus(QApplication::exec());
}

// Child: Korvel starting, until it tells the user something.
int childStarting(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate delegate;
    QObject::connect(&delegate.controller(), &KorvelController::errorMessageChanged, [&] {
        std::printf("message=%s\n",
                    delegate.controller().errorMessage().value_or("").toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}

// Waits for a line starting with prefix on the process's output; answers the rest of it.
QByteArray awaitLine(QProcess& process, const QByteArray& prefix)
{
    QByteArray seen;
    for (int i = 0; i < 300; ++i) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
            seen += line + '\n';
        }
        process.waitForReadyRead(100);
    }
    qWarning("%s", seen.constData());
    return {};
}

} // namespace

class TestAppSurvival : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tone;

    // A home of its own with Downloads and a private runtime folder, for one Korvel child.
    QProcessEnvironment homeFor(const QString& home)
    {
        QDir().mkpath(home + "/Downloads");
        QDir().mkpath(home + "/.config");
        QDir().mkpath(home + "/run");
        QFile(home + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile dirs(home + "/.config/user-dirs.dirs");
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_RUNTIME_DIR", home + "/run");
        environment.remove("XDG_CONFIG_HOME");
        return environment;
    }

    // Starts a Korvel child through a shell that reports its PID and, at its end, its status.
    static QByteArray startChild(QProcess& child, const QProcessEnvironment& environment,
                                 const QStringList& arguments)
    {
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start("sh", QStringList{"-c", "\"$0\" \"$@\" & echo pid=$!; wait $!; echo status=$?",
                                      QCoreApplication::applicationFilePath()} +
                              arguments);
        return awaitLine(child, "pid=");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_tone = m_dir.filePath("tone.wav");
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", m_tone,
                                           "synth", "1.5", "sine", "440", "vol", "0.5"}),
                 0);
    }

    void recordingFinishedOnTheWayOut_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<AudioExportFormat>("format");
        QTest::addColumn<int>("exitStatus");
        QTest::addRow("SIGTERM, M4A") << SIGTERM << AudioExportFormat::m4a << 128 + SIGTERM;
        QTest::addRow("SIGINT, MP3") << SIGINT << AudioExportFormat::mp3 << 128 + SIGINT;
        QTest::addRow("SIGHUP, WAV") << SIGHUP << AudioExportFormat::wav << 128 + SIGHUP;
        QTest::addRow("X server gone, M4A") << xServerGone << AudioExportFormat::m4a << 1;
        QTest::addRow("X server gone, MP3") << xServerGone << AudioExportFormat::mp3 << 1;
    }

    void recordingFinishedOnTheWayOut()
    {
        QFETCH(int, signalNumber);
        QFETCH(AudioExportFormat, format);
        QFETCH(int, exitStatus);
        const QString home = m_dir.filePath(QTest::currentDataTag());
        const QString downloads = home + "/Downloads";
        QProcessEnvironment environment = homeFor(home);
        QProcess xServer;
        if (signalNumber == xServerGone) {
            // An X server of the child's own, so that the test's desktop stays.
            xServer.start("Xvfb",
                          {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
            QVERIFY(xServer.waitForReadyRead(20000));
            environment.insert("DISPLAY", ":" + xServer.readLine().trimmed());
            // Qt leaves with exit() and every object still alive: no leak to look for.
            environment.insert("ASAN_OPTIONS",
                               environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
        }

        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The shell reports the child's exit status as the shell itself sees it.
        child.start("sh", {"-c",
                           "\"$0\" --child-recording \"$1\" & echo pid=$!; wait $!; "
                           "echo status=$?",
                           QCoreApplication::applicationFilePath(), QString::number(int(format))});
        const QByteArray pid = awaitLine(child, "pid=");
        QVERIFY(!pid.isEmpty());
        QVERIFY(awaitLine(child, "recording") == "");
        QCOMPARE(QProcess::execute("paplay", {m_tone}), 0);

        if (signalNumber == xServerGone)
            xServer.kill();
        else
            QCOMPARE(::kill(pid.toInt(), signalNumber), 0);
        const QByteArray status = awaitLine(child, "status=");
        QCOMPARE(status.toInt(), exitStatus);
        QVERIFY(child.waitForFinished(10000));
        xServer.waitForFinished(10000);

        const QString extension = rawValue(format).toLower();
        const QStringList made = QDir(downloads).entryList({"Korvel Audio *"}, QDir::Files);
        QCOMPARE(made.size(), 1);
        QVERIFY2(made.front().endsWith("." + extension), qPrintable(made.front()));
        const QString file = QDir(downloads).filePath(made.front());
        const QJsonObject stream = probe(file);
        QVERIFY2(stream["format_duration"].toString().toDouble() >= 1.4,
                 qPrintable(stream["format_duration"].toString()));
        KORVEL_VERIFY_TONE(audible(decodeMono(file)), 440);
        if (format == AudioExportFormat::m4a) {
            // A finished fragmented file ends with its fragment index.
            QFile m4a(file);
            QVERIFY(m4a.open(QIODevice::ReadOnly) && m4a.seek(m4a.size() - 12));
            QCOMPARE(m4a.read(4), "mfro");
        }
        QVERIFY2(QDir(home + "/run").entryList({"Korvel-*"}).isEmpty(),
                 "no temporary WAV is left behind");
    }

    // kill -9 leaves an MP3 recording as its temporary WAV; the next start converts it into
    // Downloads and says so, once.
    void crashedMP3RecordingIsSavedAtTheNextStart()
    {
        const QString home = m_dir.filePath("crashed");
        const QString downloads = home + "/Downloads";
        const QProcessEnvironment environment = homeFor(home);
        QProcess recording;
        const QByteArray pid =
            startChild(recording, environment,
                       {"--child-recording", QString::number(int(AudioExportFormat::mp3))});
        QVERIFY(awaitLine(recording, "recording") == "");
        QCOMPARE(QProcess::execute("paplay", {m_tone}), 0);
        QCOMPARE(::kill(pid.toInt(), SIGKILL), 0);
        QCOMPARE(awaitLine(recording, "status=").toInt(), 128 + SIGKILL);
        QCOMPARE(QDir(home + "/run").entryList({"Korvel-*.wav"}).size(), 1);
        // At most the recording's reserved name, still empty.
        const auto withContent = [&] {
            QStringList found;
            for (const QFileInfo& file : QDir(downloads).entryInfoList(QDir::Files)) {
                if (file.size() > 0)
                    found.push_back(file.fileName());
            }
            return found;
        };
        QVERIFY(withContent().isEmpty());

        QProcess starting;
        QVERIFY(!startChild(starting, environment, {"--child-starting"}).isEmpty());
        const QByteArray message = awaitLine(starting, "message=");
        QCOMPARE(awaitLine(starting, "status=").toInt(), 0);
        const QStringList made = withContent();
        QCOMPARE(made.size(), 1);
        QVERIFY2(made.front().endsWith(".mp3"), qPrintable(made.front()));
        const QString file = QDir(downloads).filePath(made.front());
        QCOMPARE(QString::fromUtf8(message),
                 "Korvel found a recording that was interrupted and saved it: " + file);
        QVERIFY(probe(file)["format_duration"].toString().toDouble() >= 1.2);
        KORVEL_VERIFY_TONE(audible(decodeMono(file)), 440);
        // Nothing is left to be found, and told, again.
        QVERIFY(QDir(home + "/run").entryList({"Korvel-*"}).isEmpty());
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--child-starting") == 0)
        return childStarting(1, argv);
    if (argc == 3 && qstrcmp(argv[1], "--child-recording") == 0)
        return childRecording(1, argv, AudioExportFormat(QByteArray(argv[2]).toInt()));
    QCoreApplication application(argc, argv);
    TestAppSurvival test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppSurvival.moc"
