// The FFmpeg media writer on its own, driven by a synthetic tone: file formats, kill safety,
// faults.
#include "AudioCheck.h"
#include "LinuxPlatform.h"
#include "PlatformError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace Korvel;
using namespace Korvel::Test;

namespace {

// Sample rate and channel count keep the defaults of AudioOutputSettings; writesTheFormat expects
// 48000 Hz stereo files out of them. A file type other than wave gets AAC.
AudioOutputSettings settingsFor(FileType fileType)
{
    AudioOutputSettings settings;
    if (fileType == FileType::wave) {
        settings.encoding = AudioEncoding::linearPCM;
        settings.linearPCMBitDepth = 16;
        settings.linearPCMIsFloat = false;
    } else {
        settings.encoding = AudioEncoding::aac;
        settings.encoderBitRate = 192000;
    }
    return settings;
}

// Both halves of one recording. The test keeps its own hold on the input because it goes on
// appending to it after addInput has handed it to the writer.
struct Recording
{
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> input;
};

// Stops short of startWriting, so the status is still unknown and appendTone can open the session
// at its first buffer's time. Throws PlatformError when the writer cannot be made or the input is
// refused.
Recording startRecording(const QString& path, FileType fileType)
{
    auto service = makeLinuxRecorders();
    Recording recording{service->makeAssetWriter(path, fileType, FileAccess::usual),
                        service->makeAudioInput(settingsFor(fileType))};
    recording.input->setExpectsMediaDataInRealTime(true);
    if (!recording.writer->canAddInput(*recording.input))
        throw PlatformError("input refused");
    recording.writer->addInput(recording.input);
    return recording;
}

// Appends seconds of tone in 10 ms buffers, the first one starting the writer as the engine
// does; answers how many appends were accepted.
int appendTone(Recording& recording, double seconds, qint64 originFrame = 0)
{
    // 3.0 seconds make 300 buffers and 30.0 make 3000; a rest shorter than 10 ms is cut off. Tests
    // compare the returned count with these numbers.
    const int buffers = int(seconds * 100);
    int accepted = 0;
    for (int i = 0; i < buffers; ++i) {
        const AudioSampleBuffer buffer =
            tone(qint64(i) * framesPer10Ms, framesPer10Ms, 440, originFrame);
        // A writer that has already left the unknown status, such as one the test started by hand,
        // skips this block.
        if (i == 0 && recording.writer->status() == AssetWriter::Status::unknown) {
            if (!recording.writer->startWriting())
                return 0;
            // Opening the session at the first buffer's own time, not at zero, keeps a late time
            // line from adding to the file. With an origin of 5 seconds, 3 seconds of tone must
            // still give a 3-second file.
            recording.writer->startSession(buffer.presentationTimeStamp());
        }
        // A buffer that finds the input not ready, or is refused, is dropped and not tried again.
        // The loop goes on, so a count below the number of buffers shows loss, and a full disk
        // does not end it early.
        if (recording.input->isReadyForMoreMediaData() && recording.input->append(buffer))
            ++accepted;
    }
    return accepted;
}

// The input is closed before the writer, and the wait blocks until the writer is done. Status,
// error and file are meaningful to a test after this returns.
void finish(Recording& recording)
{
    recording.input->markAsFinished();
    recording.writer->finishWriting().waitForFinished();
}

// Child: a recording of some seconds, then waiting to be killed.
int childKilled(const QString& path, FileType fileType, double seconds)
{
    // This object stays in scope through the sleep, so no destructor gets to tidy up the file
    // before the kill arrives.
    Recording recording = startRecording(path, fileType);
    appendTone(recording, seconds);
    // Printed after the last append, so the parent's kill cannot land before the whole tone was
    // handed over. Standard output is a pipe here and therefore buffered, hence the flush.
    std::printf("ready\n");
    std::fflush(stdout);
    // Bounds the child's life if the parent dies or fails before killing it.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 1;
}

// Child, in a private mount namespace on a tiny file system: records until the disk is full.
int childDiskFull(const QString& path, FileType fileType)
{
    Recording recording = startRecording(path, fileType);
    // Far more than 64 KiB can hold: 16-bit stereo at 48 kHz takes 192000 bytes a second and fills
    // it in about a third of a second, AAC at 192 kbit/s in under three seconds at its nominal
    // rate.
    const int accepted = appendTone(recording, 30.0);
    // Must come before finish, or the refusal could be due to the finished input instead of the
    // full disk.
    const bool refusedLater = !recording.input->append(tone(0, framesPer10Ms));
    finish(recording);
    // The test's diskFull parses this line: "accepted=" has to come first and each value has to
    // end at a space. There is no newline yet, because the duration and the error follow on the
    // same line.
    std::printf("accepted=%d refusedLater=%d status=%d ", accepted, int(refusedLater),
                int(recording.writer->status()));
    // The file lives in this namespace only: what a player makes of it is asked here.
    std::fflush(stdout);
    // The duration is written straight to this process's standard output; tr removes its newline
    // so that the line stays whole.
    const QByteArray probe = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                             QFile::encodeName(path) + "' | tr -d '\\n'";
    std::printf("playable=");
    // The shell started by system writes past this process's own buffer. Without the flush, the
    // duration would land in front of its label.
    std::fflush(stdout);
    if (std::system(probe.constData()) != 0)
        std::printf("none");
    // The error goes last because the parent checks how the output ends.
    std::printf(" error=%s\n", recording.writer->error().value_or("none").toUtf8().constData());
    return 0;
}

// Child, copied away from the encoder module Korvel installs beside its executables.
int childWithoutModule(const QString& path)
{
    // Both outcomes exit with 0, so the parent judges by the printed text alone.
    try {
        makeLinuxRecorders()->makeAssetWriter(path, FileType::m4a, FileAccess::usual);
        std::printf("made a writer\n");
    } catch (const PlatformError& error) {
        std::printf("%s\n", error.description().toUtf8().constData());
    }
    return 0;
}

// The first two strike while the writer is being made, so no writer exists to ask for a status;
// the others strike once there is one.
enum class Fault { folderMissing, fileExists, diskFull, cancel, finishBeforeBuffer };

} // namespace

// Test data columns look their types up in Qt's meta-type system. The macro has to stand at global
// scope, which is why these follow the unnamed namespace.
Q_DECLARE_METATYPE(FileType)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(AudioOutputSettings)

class TestLinuxMediaWriter : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the run and removed with the test object. Making a writer fails on a
    // name that exists, so each test and data row needs a file name of its own.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void writesTheFormat_data()
    {
        QTest::addColumn<FileType>("fileType");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("bitRate");
        QTest::addRow("M4A") << FileType::m4a << "aac"
                             << "LC" << 192000;
        // PCM is not compressed, so its rate follows from the format: 48000 frames × 2 channels ×
        // 16 bits = 1536000 bits a second.
        QTest::addRow("WAV") << FileType::wave << "pcm_s16le"
                             << "" << 48000 * 2 * 16;
    }

    void writesTheFormat()
    {
        QFETCH(FileType, fileType);
        QFETCH(QString, codec);
        QFETCH(QString, profile);
        QFETCH(int, bitRate);
        // The row's tag doubles as the file extension: "WAV" gives tone.wav. Renaming a row
        // renames its file too.
        const QString file = path("tone." + QString(QTest::currentDataTag()).toLower());
        Recording recording = startRecording(file, fileType);
        // A time line that starts far from zero: the file must start at the first buffer.
        QCOMPARE(appendTone(recording, 3.0, 5 * sampleRate), 300);
        finish(recording);
        QCOMPARE(recording.writer->status(), AssetWriter::Status::completed);
        QVERIFY(!recording.writer->error());

        const QJsonObject stream = probe(file);
        QCOMPARE(stream["codec_name"].toString(), codec);
        // When the probe reports no profile, the empty default matches the WAV row.
        QCOMPARE(stream["profile"].toString(""), profile);
        QCOMPARE(stream["sample_rate"].toString(), "48000");
        QCOMPARE(stream["channels"].toInt(), 2);
        QCOMPARE(stream["channel_layout"].toString(), "stereo");
        // The encoder may miss its target by up to a tenth: for 192000 that is between 172800 and
        // 211200.
        QVERIFY2(std::abs(stream["bit_rate"].toString().toDouble() / bitRate - 1) < 0.1,
                 qPrintable(stream["bit_rate"].toString()));
        // AAC is coded in whole frames of 1024 samples, about 21 ms at 48 kHz, so its length
        // cannot be held to exactly 3 seconds.
        QVERIFY2(std::abs(stream["format_duration"].toString().toDouble() - 3.0) < 0.05,
                 qPrintable(stream["format_duration"].toString()));
        KORVEL_VERIFY_TONE(decodeMono(file), 440);
        if (fileType == FileType::wave) {
            // MP3 recordings hand this WAV to lame.
            const QString mp3 = file + ".mp3";
            // A missing lame fails the row instead of skipping it, since execute then returns a
            // negative code.
            QCOMPARE(QProcess::execute("lame", {"--silent", "-b", "192", file, mp3}), 0);
            KORVEL_VERIFY_TONE(decodeMono(mp3), 440);
        }
    }

    void fillsLostAudioWithSilence()
    {
        const QString file = path("gap.wav");
        Recording recording = startRecording(file, FileType::wave);
        QVERIFY(recording.writer->startWriting());
        // The session is opened by hand at zero because the buffers here are appended directly,
        // each a full second long, and not through appendTone.
        recording.writer->startSession(MediaTime{0, sampleRate});
        QVERIFY(recording.input->append(tone(0, sampleRate)));
        // One second of buffers never arrived.
        QVERIFY(recording.input->append(tone(2 * sampleRate, sampleRate)));
        finish(recording);
        QCOMPARE(recording.writer->status(), AssetWriter::Status::completed);
        // The buffers cover seconds 0 to 1 and 2 to 3. Without the filled hole the file would last
        // 2 seconds. PCM has no coding frames to round to, so no tolerance is needed.
        QCOMPARE(probe(file)["format_duration"].toString().toDouble(), 3.0);
    }

    void refusesInputsThatDoNotFit_data()
    {
        QTest::addColumn<FileType>("fileType");
        QTest::addColumn<AudioOutputSettings>("settings");
        QTest::addColumn<bool>("fits");
        // The two accepted settings are the base, and each odd copy changes a single field, so a
        // refusal can have no other cause.
        AudioOutputSettings aac = settingsFor(FileType::m4a);
        AudioOutputSettings pcm = settingsFor(FileType::wave);
        AudioOutputSettings oddRate = aac;
        oddRate.sampleRate = 12345;
        AudioOutputSettings pcm12 = pcm;
        pcm12.linearPCMBitDepth = 12;
        AudioOutputSettings noChannels = pcm;
        noChannels.numberOfChannels = 0;
        QTest::addRow("AAC in M4A") << FileType::m4a << aac << true;
        QTest::addRow("PCM in WAV") << FileType::wave << pcm << true;
        QTest::addRow("AAC in WAV") << FileType::wave << aac << false;
        QTest::addRow("PCM in M4A") << FileType::m4a << pcm << false;
        QTest::addRow("AAC at a rate it lacks") << FileType::m4a << oddRate << false;
        QTest::addRow("12-bit PCM") << FileType::wave << pcm12 << false;
        QTest::addRow("no channels") << FileType::wave << noChannels << false;
    }

    void refusesInputsThatDoNotFit()
    {
        QFETCH(FileType, fileType);
        QFETCH(AudioOutputSettings, settings);
        QFETCH(bool, fits);
        auto service = makeLinuxRecorders();
        // Making the writer already creates its file, although nothing is ever written here, so
        // the name carries the row's tag.
        auto writer =
            service->makeAssetWriter(path(QStringLiteral("fit %1").arg(QTest::currentDataTag())),
                                     fileType, FileAccess::usual);
        QCOMPARE(writer->canAddInput(*service->makeAudioInput(settings)), fits);
    }

    void killedWriterLeavesReadableFile_data()
    {
        QTest::addColumn<FileType>("fileType");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<double>("seconds");
        // The least length that must survive, with 0.1 seconds to spare: 1.0 − 0.25 = 0.75 gives
        // 0.65 for WAV, and 3.0 − 1.0 = 2.0 gives 1.9 for M4A.
        QTest::addColumn<double>("leastKept");
        // The sizes trail the audio by a quarter of a second at most, plus one PCM frame.
        QTest::addRow("WAV") << FileType::wave << "pcm_s16le" << 1.0 << 0.65;
        // Fragments of a second: the one being filled is lost.
        QTest::addRow("M4A") << FileType::m4a << "aac" << 3.0 << 1.9;
    }

    void killedWriterLeavesReadableFile()
    {
        QFETCH(FileType, fileType);
        QFETCH(QString, codec);
        QFETCH(double, seconds);
        QFETCH(double, leastKept);
        const QString file = path("killed." + QString(QTest::currentDataTag()).toLower());
        QProcess child;
        // Runs this same executable again; main turns the flag into a call of childKilled. The
        // file type travels as its enum number.
        child.start(
            QCoreApplication::applicationFilePath(),
            {"--child-killed", file, QString::number(int(fileType)), QString::number(seconds)});
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readLine().trimmed(), "ready");
        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the child runs no clean-up. What is probed below is just
        // what the writer had put in the file while recording.
        QVERIFY(child.waitForFinished(5000));

        const QJsonObject stream = probe(file);
        QCOMPARE(stream["codec_name"].toString(), codec);
        QVERIFY2(stream["format_duration"].toString().toDouble() >= leastKept,
                 qPrintable(stream["format_duration"].toString()));
        KORVEL_VERIFY_TONE(decodeMono(file), 440);
    }

    // A temporary recording in a shared folder is the user's alone from its first byte, and is
    // written through the file that was created, whatever is put at its name afterwards.
    void privateFileFromItsFirstByte()
    {
        const QString file = path("private.wav");
        auto service = makeLinuxRecorders();
        // Built by hand because startRecording asks for the usual file access.
        Recording recording{service->makeAssetWriter(file, FileType::wave, FileAccess::ownerOnly),
                            service->makeAudioInput(settingsFor(FileType::wave))};
        // Checked before anything is recorded. Qt reports the owner's rights a second time as
        // those of the current user, so these four flags mean mode 0600: nothing for group or
        // others.
        QCOMPARE(QFileInfo(file).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        recording.writer->addInput(recording.input);
        const QString moved = path("private moved.wav");
        // Renaming leaves an open file attached to its descriptor, so the recording should follow
        // the moved file while a stranger takes over the old name.
        QVERIFY(QFile::rename(file, moved));
        QFile planted(file);
        QVERIFY(planted.open(QIODevice::WriteOnly) && planted.write("planted") == 7);
        planted.close();
        // The writer is started in here, after the swap, so the file's header has to go through
        // the original descriptor as well.
        QCOMPARE(appendTone(recording, 1.0), 100);
        finish(recording);
        QCOMPARE(recording.writer->status(), AssetWriter::Status::completed);
        // Still the 7 bytes of "planted": none of the recording went by name.
        QCOMPARE(QFileInfo(file).size(), 7);
        QCOMPARE(probe(moved)["format_duration"].toString().toDouble(), 1.0);
    }

    void refusesToWriteThroughALink_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::addRow("dangling link") << true;
        QTest::addRow("link to a file") << false;
    }

    void refusesToWriteThroughALink()
    {
        QFETCH(bool, dangling);
        const QString target = path(QStringLiteral("target %1").arg(QTest::currentDataTag()));
        const QString link = path(QStringLiteral("link %1.wav").arg(QTest::currentDataTag()));
        if (!dangling)
            QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        // A symbolic link can be made whether or not its target exists, which gives the dangling
        // row.
        QVERIFY(QFile::link(target, link));
        QVERIFY_THROWS_EXCEPTION(PlatformError, makeLinuxRecorders()->makeAssetWriter(
                                                    link, FileType::wave, FileAccess::usual));
        // A writer that followed the link would create the missing target or change the existing
        // one. The size below is 0 for a missing file too, so that check holds for both rows.
        QCOMPARE(QFileInfo::exists(target), !dangling);
        QCOMPARE(QFileInfo(target).size(), 0);
    }

    // A Korvel whose encoder module is missing says so at the first recording, and writes nothing.
    void missingEncoderModule()
    {
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath("bin/writer");
        // Copying does not create folders, so bin has to be there first.
        QVERIFY(QDir().mkpath(elsewhere.filePath("bin")));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        const QString file = path("without module.m4a");
        QProcess child;
        child.start(copy, {"--child-without-module", file});
        QVERIFY(child.waitForFinished(20000));
        const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        // The message has to name a place under the copy's folder, which shows that the module is
        // looked for relative to the running executable and not at a fixed path.
        QVERIFY2(said.startsWith("Korvel's audio and video encoders could not be loaded: ") &&
                     said.contains(elsewhere.path()) && said.contains("korvel_media.so"),
                 qPrintable(said));
        // The failure must not leave an empty recording behind.
        QVERIFY(!QFileInfo::exists(file));
    }

    void faults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<FileType>("fileType");
        // Not checked for the first two faults, which have no writer to ask, nor read by the
        // disk-full rows, where diskFull expects failed by itself.
        QTest::addColumn<AssetWriter::Status>("status");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("fileLeft");
        using S = AssetWriter::Status;
        QTest::addRow("folder missing") << Fault::folderMissing << FileType::m4a << S::unknown
                                        << "No such file or directory" << false;
        QTest::addRow("file exists")
            << Fault::fileExists << FileType::wave << S::unknown << "File exists" << true;
        QTest::addRow("disk full, WAV")
            << Fault::diskFull << FileType::wave << S::failed << "No space left on device" << false;
        QTest::addRow("disk full, M4A")
            << Fault::diskFull << FileType::m4a << S::failed << "No space left on device" << false;
        QTest::addRow("cancel removes the partial file")
            << Fault::cancel << FileType::m4a << S::cancelled << "" << false;
        QTest::addRow("finish before any buffer")
            << Fault::finishBeforeBuffer << FileType::m4a << S::completed << "" << true;
    }

    void faults()
    {
        QFETCH(Fault, fault);
        QFETCH(FileType, fileType);
        QFETCH(AssetWriter::Status, status);
        QFETCH(QString, errorText);
        QFETCH(bool, fileLeft);
        QString file = path(QStringLiteral("fault %1").arg(QTest::currentDataTag()));
        switch (fault) {
        case Fault::folderMissing:
        // The existing file is made 5 bytes long so that a later look at its size can tell whether
        // it was touched.
        case Fault::fileExists: {
            if (fault == Fault::folderMissing)
                file = path("missing/recording.m4a");
            else
                QVERIFY(QFile(file).open(QIODevice::WriteOnly) && QFile(file).resize(5));
            try {
                makeLinuxRecorders()->makeAssetWriter(file, fileType, FileAccess::usual);
                QFAIL("made a writer");
            } catch (const PlatformError& e) {
                // Compares just the end, because the description may put its own words before the
                // system's error text.
                QVERIFY2(e.description().endsWith(errorText), qPrintable(e.description()));
            }
            if (fileLeft)
                QCOMPARE(QFileInfo(file).size(), 5); // not overwritten
            break;
        }
        case Fault::diskFull:
            // The child's file lies in a mount of its own and under another name, so nothing
            // appears at this test's path. A failed check or a skip inside diskFull returns from
            // that helper alone, and the check after the switch still runs.
            diskFull(fileType, errorText);
            break;
        case Fault::cancel:
        case Fault::finishBeforeBuffer: {
            Recording recording = startRecording(file, fileType);
            // Started by hand because the finish case appends no buffer that could start the
            // writer.
            QVERIFY(recording.writer->startWriting());
            if (fault == Fault::cancel) {
                appendTone(recording, 1.0);
                recording.writer->cancelWriting();
                // After cancelling, the input must refuse further buffers.
                QVERIFY(!recording.input->append(tone(0, framesPer10Ms)));
            } else {
                finish(recording);
            }
            QCOMPARE(recording.writer->status(), status);
            QCOMPARE(recording.writer->error().value_or(""), errorText);
            if (fileLeft) // a complete, empty file
                QCOMPARE(QProcess::execute("ffprobe", {"-v", "error", file}), 0);
            break;
        }
        }
        QCOMPARE(QFileInfo::exists(file), fileLeft);
    }

private:
    void diskFull(FileType fileType, const QString& errorText)
    {
        QTemporaryDir mountPoint;
        QProcess child;
        // After the script, "sh" fills $0, the mount point $1, this executable $2 and the file
        // type $3. The mount is visible in the child's namespace alone and goes away with it.
        // Because of exec, the exit code is that of the recording child.
        child.start("unshare",
                    {"-m", "sh", "-c",
                     "mount -t tmpfs -o size=64k tmpfs \"$1\" && exec \"$2\" --child-disk-full "
                     "\"$1/full\" \"$3\"",
                     "sh", mountPoint.path(), QCoreApplication::applicationFilePath(),
                     QString::number(int(fileType))});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput();
        // A non-zero exit without a word of output is taken to mean that this system does not
        // allow the mount. Once the child has printed something, its result is judged.
        if (child.exitCode() != 0 && output.isEmpty())
            QSKIP(qPrintable("no private tmpfs here: " + child.readAllStandardError()));
        QVERIFY2(output.startsWith("accepted="), output.constData());
        // "accepted=" is 9 characters long. In "accepted=34 refusedLater=1" the first space is at
        // 11, so 2 characters are read and give 34.
        const int accepted = output.mid(9, output.indexOf(' ') - 9).toInt();
        QVERIFY2(accepted > 0 && accepted < 3000, output.constData()); // stopped by the full disk
        QVERIFY2(output.contains("refusedLater=1"), output.constData());
        QVERIFY2(output.contains(QByteArray("status=") +
                                 QByteArray::number(int(AssetWriter::Status::failed))),
                 output.constData());
        QVERIFY2(output.trimmed().endsWith(errorText.toUtf8()), output.constData());
        // What reached the disk before it filled still plays.
        const qsizetype playable = output.indexOf("playable=") + 9;
        // Reads up to the space before "error=". Text that is not a number, such as "none",
        // becomes 0 and fails the check below.
        const double kept =
            output.mid(playable, output.indexOf(' ', playable) - playable).toDouble();
        QVERIFY2(kept >= 0.2, output.constData());
    }
};

int main(int argc, char** argv)
{
    // Collected from argv directly, since the child modes are dealt with before an application
    // object exists.
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    // The count includes the program's name: flag, path, file type and seconds make five. A call
    // with another count falls through to the ordinary test run, so a new child argument needs a
    // new number here.
    if (arguments.size() == 5 && arguments[1] == "--child-killed")
        return childKilled(arguments[2], FileType(arguments[3].toInt()), arguments[4].toDouble());
    if (arguments.size() == 3 && arguments[1] == "--child-without-module")
        return childWithoutModule(arguments[2]);
    if (arguments.size() == 4 && arguments[1] == "--child-disk-full")
        return childDiskFull(arguments[2], FileType(arguments[3].toInt()));
    QCoreApplication app(argc, argv);
    TestLinuxMediaWriter test;
    // The arguments are passed on, so the usual Qt Test options and test names still work. The
    // result is 0 when every test passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LinuxMediaWriter.moc"
