// The MP3 step of an audio recording: the bundled encoder run on the temporary WAV file.
#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureEngineTestAccess.h"
#include "EngineFolders.h"
#include "Patience.h"
#include "ScriptedPlatform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

using namespace Korvel;

// Runs an audio recording through scripted capture and writing, then lets the engine start a real
// encoder process when the recording stops. Each test records into a scripted writer, calls stop,
// and checks three things: how the stop ended, what lies at the destination, and what is left in
// the runtime folder. Small shell scripts installed as "lame" act out good and bad encoders, while
// some cases run the real lame from the build. The encoder has to be in place before stop, because
// the conversion happens there. A failed conversion must keep the sound as a WAV, and a failed
// writer must start no conversion.
Q_DECLARE_METATYPE(Ending::Kind)

namespace {

// Chooses what conversion() puts in the resource folder before it records. The value missing
// installs nothing, and debianLame switches the engine to the build's own resource folder instead
// of the test's.
enum class Encoder {
    recordsArguments,
    failsAfterWriting,
    writesNothing,
    killedBySignal,
    hangs,
    notExecutable,
    missing,
    debianLame
};

// The scripts count on the engine's argument order: --silent, -b, 192, WAV, MP3. So $4 is the
// temporary WAV and $5 the MP3 to write. Arguments are appended one per line, so a second run
// would show up as extra lines. The WAV's mode is noted while the encoder runs, as the file is
// gone after the stop.
const char* const recordingEncoder = R"(#!/bin/sh
here=$(dirname "$0")
for argument in "$@"; do printf '%s\n' "$argument" >> "$here/arguments.txt"; done
stat -c %a "$4" > "$here/mode.txt"
printf 'not really mp3' > "$5"
)";

// Leaves output behind and still fails, so a test can tell that the exit status counts and not the
// mere presence of a file.
const char* const failingEncoder = R"(#!/bin/sh
printf 'partial' > "$5"
exit 1
)";

// Status 0 without any output must still count as a failure. The same script, installed without
// its execute bit, serves the notExecutable case.
const char* const idleEncoder = "#!/bin/sh\nexit 0\n";

// $$ is the shell's own process ID, so the encoder itself ends by a signal and not with an exit
// status.
const char* const crashingEncoder = R"(#!/bin/sh
printf 'partial' > "$5"
kill -SEGV $$
)";

// Hangs, with a helper process of its own, after writing part of the file.
const char* const hangingEncoder = R"(#!/bin/sh
here=$(dirname "$0")
sleep 600 &
echo $! > "$here/helper.pid"
echo $$ > "$here/encoder.pid"
printf 'partial' > "$5"
wait
)";

// Takes its time, as lame does with a long take on a slow machine.
const char* const slowEncoder = R"(#!/bin/sh
sleep 1
printf 'slow mp3' > "$5"
)";

// A process that has ended, even if no one has collected it yet.
bool isRunning(const QString& pidFile)
{
    QFile file(pidFile);
    // No pid file counts as not running. Only the hanging script writes one, so for the other
    // encoders the checks built on this pass at once.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QFile stat("/proc/" + file.readAll().trimmed() + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the process name, which stands in parentheses and may itself hold
    // spaces or parentheses, hence the search for the last one. In "123 (sh) S 1" the last ')' is
    // at 7, so the letter is read at 9: "S". A "Z" is a process that has ended but has not been
    // collected.
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

bool isWave(const QString& path)
{
    QFile file(path);
    // A plain PCM WAV header takes 44 bytes, so a file with a header and no sound does not pass.
    return file.open(QIODevice::ReadOnly) && file.read(4) == "RIFF" && file.size() > 44;
}

} // namespace

class tst_CaptureEngineMP3 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void conversion_data();
    void conversion();
    void otherFormatsNeverRunTheEncoder_data();
    void otherFormatsNeverRunTheEncoder();
    void keptWAVTakesAFreeName();
    void linkAtTheMP3NameIsNeverWrittenThrough();
    void diskFillsWhileTheEncoderRuns();
    void stoppedBeforeAnyAudio();
    void stopDuringTheConversionWaitsForIt();
    void writerFailureLeavesTheWAVForNoConversion();

private:
    void makeEngine(const QString& resourceFolder);
    // A failed check in here leaves only this helper; the calling test is marked as failed but
    // runs on.
    void installEncoder(const char* script, QFile::Permissions permissions);
    // Records half a second of audio; returns the temporary WAV's path, or empty.
    QString recordHalfASecond(AudioExportFormat format);
    QString resources() const { return m_folders.resources(); }
    QString argumentsFile() const { return QDir(resources()).filePath("arguments.txt"); }

    Test::EngineFolders m_folders;
    // Shared with the engine, so that a test can script the writer's outcome beforehand and ask
    // afterwards which file was written.
    std::shared_ptr<ScriptedRecorders> m_writers;
    std::unique_ptr<CaptureEngine> m_engine;
};

void tst_CaptureEngineMP3::init()
{
    // Comes first: the writers and the engine are taken from the platform that belongs to these
    // folders.
    m_folders.make();
    m_writers = m_folders.platform.recorders;
    makeEngine(resources());
}

void tst_CaptureEngineMP3::cleanup()
{
    // The engine goes before the writers and folders it works with.
    m_engine.reset();
    m_writers.reset();
    m_folders = {};
}

// May be called again inside a test to change the resource folder. The new engine gets the same
// audio source and writers, so lastCapture() and lastWriter() still lead to its recording.
void tst_CaptureEngineMP3::makeEngine(const QString& resourceFolder)
{
    m_engine = std::make_unique<CaptureEngine>(m_folders.platform.screens, m_folders.platform.audio,
                                               m_writers, resourceFolder);
}

void tst_CaptureEngineMP3::installEncoder(const char* script, QFile::Permissions permissions)
{
    QFile encoder(QDir(resources()).filePath("lame"));
    QVERIFY(encoder.open(QIODevice::WriteOnly));
    QVERIFY(encoder.write(script) > 0);
    // Closing flushes QFile's buffer, so the script is complete on disk before anything runs it.
    encoder.close();
    QVERIFY(encoder.setPermissions(permissions));
}

// The recording is still running on return; the caller stops it, and may first change what the
// conversion will meet. The path is the one the writer was given: a temporary WAV for MP3, the
// destination itself for the other formats.
QString tst_CaptureEngineMP3::recordHalfASecond(AudioExportFormat format)
{
    const QUrl to = QUrl::fromLocalFile(m_folders.destination);
    if (endingOf(m_engine->startAudio(to, format)).kind != Ending::Kind::completed)
        return {};
    const auto capture = m_folders.platform.audio->lastCapture();
    // 25 buffers of 960 frames make 24000 frames, half a second at 48 kHz. Each starts where the
    // one before ended: 48000, 48960, up to 71040.
    for (int i = 0; i < 25; ++i)
        capture->deliver(audioBuffer(48000 + i * 960, 960));
    CaptureEngineTestAccess::drainWriting(*m_engine);
    return m_writers->lastWriter()->url.toLocalFile();
}

void tst_CaptureEngineMP3::conversion_data()
{
    QTest::addColumn<Encoder>("encoder");
    // Empty: the MP3 is made; else why not, after the path of the WAV that was kept.
    QTest::addColumn<QString>("cause");
    QTest::addRow("encoder succeeds") << Encoder::recordsArguments << QString();
    QTest::addRow("encoder writes the file, then exits 1")
        << Encoder::failsAfterWriting << "The MP3 encoder exited with status 1.";
    QTest::addRow("encoder exits 0 without writing")
        << Encoder::writesNothing << "The MP3 encoder wrote nothing.";
    QTest::addRow("encoder crashes")
        << Encoder::killedBySignal << "The MP3 encoder was ended by a signal.";
    // The script waits for a helper that sleeps 600 seconds, so this row ends in time only if the
    // engine stops the encoder.
    QTest::addRow("encoder hangs")
        << Encoder::hangs << "The MP3 encoder did not finish within 5 seconds and was stopped.";
    QTest::addRow("encoder not executable")
        << Encoder::notExecutable << "The MP3 encoder could not be started: Permission denied.";
    QTest::addRow("encoder missing") << Encoder::missing << "The bundled MP3 encoder is missing.";
    QTest::addRow("Debian's lame from the build's resources") << Encoder::debianLame << QString();
}

void tst_CaptureEngineMP3::conversion()
{
    QFETCH(Encoder, encoder);
    QFETCH(QString, cause);
    const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    switch (encoder) {
    case Encoder::recordsArguments:
        installEncoder(recordingEncoder, executable);
        break;
    case Encoder::failsAfterWriting:
        installEncoder(failingEncoder, executable);
        break;
    case Encoder::writesNothing:
        installEncoder(idleEncoder, executable);
        break;
    case Encoder::killedBySignal:
        installEncoder(crashingEncoder, executable);
        break;
    case Encoder::hangs:
        installEncoder(hangingEncoder, executable);
        break;
    case Encoder::notExecutable:
        // Same script as writesNothing but without the execute bit, so the permission is the only
        // difference between the two cases.
        installEncoder(idleEncoder, QFile::ReadOwner | QFile::WriteOwner);
        break;
    case Encoder::missing:
        break;
    case Encoder::debianLame:
        QVERIFY2(QFileInfo(QDir(CaptureEngine::resourceFolderBesideExecutable()).filePath("lame"))
                     .isExecutable(),
                 "the build copies lame into share/korvel");
        // Replaces the engine made by init(), which looks for lame in the test's folder. This has
        // to happen before the recording starts.
        makeEngine(CaptureEngine::resourceFolderBesideExecutable());
        break;
    }

    const QString wav = recordHalfASecond(AudioExportFormat::mp3);
    QVERIFY(!wav.isEmpty());
    QVERIFY(QFile::exists(wav));
    // Until the stop, nothing may appear under the name the user chose.
    QVERIFY(!QFile::exists(m_folders.destination));
    const Ending ending = endingOf(m_engine->stop());
    QVERIFY2(!QFile::exists(wav), "the temporary WAV is never left behind");
    QVERIFY(!CaptureEngineTestAccess::pendingMP3Conversion(*m_engine));
    // Works on a copy, since replace() changes the string it is called on and the destination is
    // still needed.
    const QString keptWAV = QString(m_folders.destination).replace(".mp3", ".wav");
    if (cause.isEmpty()) {
        QCOMPARE(ending.kind, Ending::Kind::completed);
        QVERIFY(QFile::exists(m_folders.destination));
        QVERIFY(!QFile::exists(keptWAV));
    } else {
        QCOMPARE(ending.kind, Ending::Kind::engineError);
        QCOMPARE(ending.engineCase, CaptureEngineError::Case::keptAsWAV);
        // The whole text is compared, so the user learns both where the WAV is and why there is no
        // MP3.
        QCOMPARE(ending.text, "Korvel could not convert the recording to MP3. The recording was "
                              "kept as WAV: " +
                                  keptWAV + ". " + cause);
        QVERIFY2(!QFile::exists(m_folders.destination), "no partial MP3 passes for the recording");
        QVERIFY(isWave(keptWAV));
        QVERIFY2(!isRunning(QDir(resources()).filePath("encoder.pid")), "the encoder was ended");
        // Killed with the encoder's group, but the kernel ends it a moment later: no one waits
        // for it, as it is not Korvel's child.
        QTRY_VERIFY2(!isRunning(QDir(resources()).filePath("helper.pid")),
                     "what the encoder started was ended with it");
    }

    if (encoder == Encoder::recordsArguments) {
        QFile arguments(argumentsFile());
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(arguments.readAll()).split('\n');
        // The last, empty entry comes from the newline after the final argument: splitting "a\n"
        // gives "a" and "".
        QCOMPARE(lines, (QStringList{"--silent", "-b", "192", wav, m_folders.destination, ""}));
        QFile mode(QDir(resources()).filePath("mode.txt"));
        QVERIFY(mode.open(QIODevice::ReadOnly));
        // Mode 600 lets only the owner read or write the temporary WAV while it is being
        // converted.
        QCOMPARE(mode.readAll().trimmed(), "600");
    }
    if (encoder == Encoder::debianLame) {
        QFile mp3(m_folders.destination);
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        const QByteArray head = mp3.read(3);
        // An MP3 starts with an ID3 tag or directly with a frame, whose first eleven bits are set:
        // 0xff, then the top three bits of the next byte. For 0xfb, 0xfb & 0xe0 gives 0xe0, which
        // passes.
        const bool frameSync =
            head.size() == 3 && quint8(head[0]) == 0xff && (quint8(head[1]) & 0xe0) == 0xe0;
        QVERIFY2(head == "ID3" || frameSync, head.toHex().constData());
        // 192000 / 8 * 0.5 is 12000 bytes, so 5000 leaves room and still catches a file cut short.
        QVERIFY(mp3.size() > 5000); // half a second at 192 kbit/s
    }
}

// The save folder on a tiny file system of its own: the parent runs this same test in a child
// with a private mount namespace, where the child does the recording.
void tst_CaptureEngineMP3::diskFillsWhileTheEncoderRuns()
{
    // Set only for the child, so it tells the two roles of this function apart.
    const QByteArray full = qgetenv("KORVEL_TEST_FULL_FOLDER");
    if (full.isEmpty()) {
        QTemporaryDir mountPoint;
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // After sh -c and its script, $0 is the mount point, $1 this test program and $2 the name
        // of this function. Private propagation keeps the mount out of the rest of the system, and
        // exec makes the test's exit status the child's own.
        child.start("unshare", {"-m", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs -o size=64k tmpfs \"$0\" && "
                                "KORVEL_TEST_FULL_FOLDER=\"$0\" exec \"$1\" \"$2\"",
                                mountPoint.path(), QCoreApplication::applicationFilePath(),
                                QTest::currentTestFunction()});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        // QTest prints "Totals" at its end. A failure without it means the test never got to run,
        // for example because mounting is not permitted, and is skipped; with it, the failure is
        // real and is reported below.
        if (child.exitCode() != 0 && !output.contains("Totals"))
            QSKIP(qPrintable("no private tmpfs here: " + output));
        QVERIFY2(child.exitCode() == 0, output.constData());
        return;
    }
    makeEngine(CaptureEngine::resourceFolderBesideExecutable());
    // Only the destination moves to the tiny file system. The temporary WAV and the state folder
    // stay on the ordinary one.
    m_folders.destination = QDir(QFile::decodeName(full)).filePath("Korvel Audio.mp3");
    QVERIFY(endingOf(m_engine->startAudio(QUrl::fromLocalFile(m_folders.destination),
                                          AudioExportFormat::mp3))
                .kind == Ending::Kind::completed);
    const auto capture = m_folders.platform.audio->lastCapture();
    // 250 * 960 frames are 240000, five seconds at 48 kHz. At 192 kbit/s that makes about 120000
    // bytes of MP3, against the 65536 the folder has.
    for (int i = 0; i < 250; ++i) // five seconds: more MP3 than the folder holds
        capture->deliver(audioBuffer(48000 + i * 960, 960));
    CaptureEngineTestAccess::drainWriting(*m_engine);
    const QString wav = m_writers->lastWriter()->url.toLocalFile();
    const Ending ending = endingOf(m_engine->stop());
    QCOMPARE(ending.engineCase, CaptureEngineError::Case::keptAsWAV);
    // Not even the WAV fits beside where the MP3 was to go: it goes where it outlives the session
    // whose runtime folder a logout wipes.
    const QString kept = QDir(m_folders.dir->filePath("state/korvel")).filePath("Korvel Audio.wav");
    QCOMPARE(ending.text, "Korvel could not convert the recording to MP3. The recording was kept "
                          "as WAV: " +
                              kept + ". The MP3 encoder exited with status 1.");
    QVERIFY(isWave(kept));
    QVERIFY(!QFile::exists(wav));
    // In Qt's permission flags 0x0077 covers group and others, so the folder that holds the kept
    // WAV must be open to its owner alone.
    QCOMPARE(QFileInfo(QFileInfo(kept).path()).permissions() & 0x0077, QFile::Permissions());
    QVERIFY(!QFile::exists(m_folders.destination));
    QVERIFY2(QDir(QFile::decodeName(full)).isEmpty(),
             qPrintable(QDir(QFile::decodeName(full))
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                            .join(", ")));
}

// A WAV already at the kept name is left alone; the recording takes the next free one.
void tst_CaptureEngineMP3::keptWAVTakesAFreeName()
{
    const QString taken = QString(m_folders.destination).replace(".mp3", ".wav");
    QFile other(taken);
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("mine") == 4);
    other.close();
    // No encoder is installed here, so the conversion fails and the WAV has to be kept.
    recordHalfASecond(AudioExportFormat::mp3);
    const Ending ending = endingOf(m_engine->stop());
    const QString kept = QString(m_folders.destination).replace(".mp3", " 2.wav");
    QVERIFY2(ending.text.contains(kept), qPrintable(ending.text));
    QVERIFY(isWave(kept));
    // Still the four bytes of "mine", so the recording did not replace the other file.
    QCOMPARE(QFileInfo(taken).size(), 4);
}

// A link planted at the MP3's name while the recording runs: the encoder is not let write through
// it, and the recording is kept as WAV.
void tst_CaptureEngineMP3::linkAtTheMP3NameIsNeverWrittenThrough()
{
    makeEngine(CaptureEngine::resourceFolderBesideExecutable());
    recordHalfASecond(AudioExportFormat::mp3);
    const QString target = QFileInfo(m_folders.destination).dir().filePath("elsewhere.mp3");
    // Made between start and stop, so the name was free when the recording began. The target does
    // not exist, so anything written through the link would create it.
    QVERIFY(QFile::link(target, m_folders.destination));
    const Ending ending = endingOf(m_engine->stop());
    QCOMPARE(ending.engineCase, CaptureEngineError::Case::keptAsWAV);
    // EEXIST is what an exclusive create reports for a name already taken, even by a link that
    // leads nowhere.
    QVERIFY2(ending.text.endsWith("The MP3 encoder could not be started: " +
                                  QString::fromLocal8Bit(std::strerror(EEXIST)) + "."),
             qPrintable(ending.text));
    QVERIFY(!QFileInfo::exists(target));
    // The link is not the engine's file, so it is left where it was.
    QVERIFY(QFileInfo(m_folders.destination).isSymLink());
    QVERIFY(isWave(QString(m_folders.destination).replace(".mp3", ".wav")));
}

void tst_CaptureEngineMP3::otherFormatsNeverRunTheEncoder_data()
{
    QTest::addColumn<AudioExportFormat>("format");
    QTest::addRow("M4A") << AudioExportFormat::m4a;
    QTest::addRow("WAV") << AudioExportFormat::wav;
}

void tst_CaptureEngineMP3::otherFormatsNeverRunTheEncoder()
{
    QFETCH(AudioExportFormat, format);
    installEncoder(recordingEncoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The writer gets the destination directly, with no temporary WAV between. The destination
    // still ends in .mp3 here, which shows that the format decides about the conversion and not
    // the file name.
    QCOMPARE(recordHalfASecond(format), m_folders.destination);
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    // The installed script would have written this file on any run, so its absence shows the
    // encoder never started.
    QVERIFY(!QFile::exists(argumentsFile()));
    QVERIFY(QFile::exists(m_folders.destination));
    QVERIFY(QDir(m_folders.dir->filePath("run time")).isEmpty());
}

// Quitting Korvel, as a logout does, stops the recording again while its first stop converts:
// that stop waits for the MP3 too, so that nothing ends half-way and no WAV is left behind.
void tst_CaptureEngineMP3::stopDuringTheConversionWaitsForIt()
{
    installEncoder(slowEncoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!recordHalfASecond(AudioExportFormat::mp3).isEmpty());
    QFuture<void> first = m_engine->stop();
    // Once the file is there the conversion has begun, and the script's one-second sleep keeps it
    // going while the second stop is called.
    QTRY_VERIFY(QFile::exists(m_folders.destination)); // made just before lame runs
    QFuture<void> second = m_engine->stop();
    // The second stop is awaited first on purpose: the MP3 must be complete as soon as that one
    // ends, without the test having waited for the first.
    const Ending quitting = endingOf(second);
    QCOMPARE(quitting.kind, Ending::Kind::completed);
    QFile mp3(m_folders.destination);
    QVERIFY(mp3.open(QIODevice::ReadOnly));
    QCOMPARE(mp3.readAll(), QByteArray("slow mp3"));
    QCOMPARE(endingOf(first).kind, Ending::Kind::completed);
    QVERIFY(QDir(m_folders.dir->filePath("run time")).isEmpty());
}

void tst_CaptureEngineMP3::stoppedBeforeAnyAudio()
{
    installEncoder(recordingEncoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Starts without delivering a buffer. The stop must then succeed quietly: no encoder run, no
    // empty MP3, no temporary file.
    QCOMPARE(endingOf(m_engine->startAudio(QUrl::fromLocalFile(m_folders.destination),
                                           AudioExportFormat::mp3))
                 .kind,
             Ending::Kind::completed);
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(!QFile::exists(argumentsFile()));
    QVERIFY(!QFile::exists(m_folders.destination));
    QVERIFY(QDir(m_folders.dir->filePath("run time")).isEmpty());
}

void tst_CaptureEngineMP3::writerFailureLeavesTheWAVForNoConversion()
{
    installEncoder(recordingEncoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Scripted before the recording starts, so the writer accepts the sound and reports the
    // failure only as its final status.
    m_writers->script.with([](auto& s) {
        s.finalStatus = AssetWriter::Status::failed;
        s.finalError = "No space left on device";
    });
    const QString wav = recordHalfASecond(AudioExportFormat::mp3);
    const Ending ending = endingOf(m_engine->stop());
    QCOMPARE(ending.kind, Ending::Kind::engineError);
    QCOMPARE(ending.text, "The capture could not be saved: No space left on device");
    QVERIFY(!QFile::exists(argumentsFile()));
    // Unlike after a failed conversion, the WAV stays under its temporary name and is not moved
    // beside the destination.
    QVERIFY(QFile::exists(wav));
    // Left where the next start recovers it from.
    QVERIFY(!CaptureEngineTestAccess::pendingMP3Conversion(*m_engine));
    QCOMPARE(CaptureEngine::interruptedRecordings(), QStringList{wav});
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_CaptureEngineMP3)
#include "tst_CaptureEngineMP3.moc"
