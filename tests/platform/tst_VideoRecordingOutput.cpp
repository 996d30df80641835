// The video recording output against the real FFmpeg encoders, driven by a synthetic moving test
// pattern; files are checked with ffprobe and ffmpeg.
#include "PlatformError.h"
#include "media/FirstFrameReader.h"
#include "media/VideoRecordingOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sched.h>

using namespace Korvel;
using namespace std::chrono_literals;

namespace {

// Each pair of these differs by at least 170 in two channels, far beyond the tolerance of 8 in
// near(), so swapped or shifted quadrants can't pass for one another.
const QColor topLeftColor(220, 30, 30);
const QColor topRightColor(30, 30, 220);
const QColor bottomColor(30, 200, 30);

// Quadrant colours that stay put, and a white bar that moves along the bottom eighth.
void paintPattern(QImage& frame, int frameIndex)
{
    // In a 322x240 frame the quadrants are 161x120, and the bar is 32 wide, covers rows 210 to 239
    // and moves 8 pixels a frame. Subtracting w / 2 and h / 2 instead of halving again keeps an
    // odd last column or row painted.
    const int w = frame.width(), h = frame.height();
    QPainter painter(&frame);
    painter.fillRect(0, 0, w / 2, h / 2, topLeftColor);
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, topRightColor);
    painter.fillRect(0, h / 2, w, h - h / 2, bottomColor);
    painter.fillRect((frameIndex * 8) % w, h - h / 8, w / 10, h / 8, Qt::white);
}

FrameSource patternSource(std::shared_ptr<std::atomic<int>> calls = nullptr)
{
    // Shared, so that copies of the returned callable go on with one frame count instead of each
    // starting again at zero.
    auto index = std::make_shared<int>(0);
    return [index, calls](QImage& frame) {
        paintPattern(frame, (*index)++);
        // Counted after painting: a source that wraps this one and reads the counter first sees
        // how many frames are already complete.
        if (calls)
            ++*calls;
    };
}

// Records every callback, and whether each came in the allowed order.
class OutcomeLog : public VideoRecorderDelegate
{
public:
    // Both callbacks change the log under the mutex and then wake the waiter, so waitForOutcome()
    // can sleep on one thread while the recorder reports from another.
    void videoRecorderDidFinish(VideoRecorder&) override
    {
        std::lock_guard lock(m_mutex);
        ++finished;
        m_changed.notify_all();
    }
    void videoRecorderDidFail(VideoRecorder&, std::exception_ptr error) override
    {
        std::lock_guard lock(m_mutex);
        failures.append(errorDescription(error));
        m_changed.notify_all();
    }
    // Returns at once if an outcome came before the call, because the predicate is checked before
    // sleeping. False means that the timeout passed with no callback.
    bool waitForOutcome(std::chrono::seconds timeout = 20s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return outcomes() > 0; });
    }
    // Takes no lock itself: the wait calls it with the mutex held, and startFailures() calls it
    // once the output is destroyed. Repeated callbacks push the sum above one, which is how a
    // double report shows.
    int outcomes() const { return finished + int(failures.size()); }

    int finished = 0;
    QStringList failures;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Without a codec the choice is left to the output; the first row of recordsPlayableFile() expects
// H.264 from that.
VideoRecorderSettings configurationFor(const QString& path,
                                       std::optional<VideoCodec> codec = std::nullopt)
{
    return {path, codec};
}

const MediaTime thirtyPerSecond{1, 30};

// The defaults stay when ffprobe can't read the file, so a broken recording shows as an empty
// codec and zero frames and fails the comparisons.
struct Probe
{
    QString codec;
    QString pixelFormat;
    int width = 0;
    int height = 0;
    int frames = 0;
    int audioStreams = 0;
    double durationS = 0;
};

// With -count_frames ffprobe decodes the stream to count, so frames is what can really be read
// back, not what a header claims.
Probe probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                              "stream=codec_type,codec_name,pix_fmt,width,height,nb_read_frames:"
                              "format=duration",
                              "-of", "json", path});
    ffprobe.waitForFinished(30000);
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    Probe result;
    // ffprobe writes the duration and the frame count as JSON strings but width and height as
    // numbers, hence the detour through toString() for these two.
    result.durationS = root["format"]["duration"].toString().toDouble();
    for (const QJsonValue& value : root["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        // Audio streams are only counted. Without the continue, an audio stream listed after the
        // video would overwrite the codec and size.
        if (stream["codec_type"].toString() == "audio") {
            ++result.audioStreams;
            continue;
        }
        result.codec = stream["codec_name"].toString();
        result.pixelFormat = stream["pix_fmt"].toString();
        result.width = stream["width"].toInt();
        result.height = stream["height"].toInt();
        result.frames = stream["nb_read_frames"].toString().toInt();
    }
    return result;
}

// Seeks to atS seconds and writes a single frame as PNG. If ffmpeg produces none, the returned
// image is null and the caller's size check fails.
QImage decodedFrame(const QString& video, double atS, const QString& png)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-ss", QString::number(atS), "-i", video,
                            "-frames:v", "1", png});
    ffmpeg.waitForFinished(30000);
    return QImage(png);
}

// Compares channel by channel, so an expected 220 accepts 212 to 228 and a large error in one
// channel can't be averaged away by the others.
bool near(QColor actual, QColor expected)
{
    // Tight enough that a stream whose colour matrix tag differs from its conversion fails.
    const int tolerance = 8;
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The child halves of the tests that kill a recording or fill its disk: records into the file
// named in the environment until killed, or until the recording fails, then reports on stdout.
// Exits with childFailed when it cannot record at all.
constexpr int childFailed = 3;

// Returns 0 even when the recording fails midway, because that is the outcome the full disk test
// wants to read. Only an exception, such as one from start(), gives childFailed.
int runChildRecording(const QString& path, const QString& copyTo)
{
    OutcomeLog log;
    try {
        VideoRecordingOutput output(configurationFor(path), &log);
        // A patch of fresh noise in every frame fills a small disk within seconds.
        FrameSource pattern = patternSource();
        // The noise is 20 rows of 20 pixels, 1600 bytes a frame or about 48 kB a second at 30
        // frames, and it hardly compresses, while the plain pattern beneath would take very little
        // space.
        FrameSource source = [pattern](QImage& frame) {
            pattern(frame);
            for (int y = 0; y < 20; ++y)
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(frame.scanLine(y)),
                                                      20);
        };
        output.start(source, QSize(640, 480), thirtyPerSecond, 6);
        // Ends early only when the recording fails. In the kill test SIGKILL arrives long before
        // the 60 seconds are over.
        log.waitForOutcome(60s);
        // After a failure this must add no second outcome; the parent checks that through the
        // counts in the report.
        output.stop();
    } catch (const PlatformError& error) {
        QTextStream(stderr) << error.description() << Qt::endl;
        return childFailed;
    }
    // Has to happen before this process exits: the small disk exists only in its mount namespace
    // and goes away with it. The output is already destroyed here, so nothing more is written to
    // the file.
    if (!copyTo.isEmpty())
        QFile::copy(path, copyTo);
    // One line with both counts, since the parent compares the whole text. A second failure would
    // show up behind a '|'.
    QTextStream(stdout) << "finished=" << log.finished << " failures=" << log.failures.join('|')
                        << Qt::endl;
    return 0;
}

} // namespace

// Most tests follow one path: start an output on a synthetic source, let real time pass, stop or
// destroy it, then compare the callbacks in OutcomeLog with what ffprobe finds in the file. Two
// tests instead run this same executable as a child process, which main() sends to
// runChildRecording().
class VideoRecordingOutputTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recordsPlayableFile_data();
    void recordsPlayableFile();
    void firstFrameOfWhatIsNoVideo_data();
    void firstFrameOfWhatIsNoVideo();
    void killedRecordingStaysReadable();
    void startFailures_data();
    void startFailures();
    void failingFrameSourceEndsRecordingOnce();
    void fullDiskEndsRecordingOnce();
    void lifecycle_data();
    void lifecycle();
    void slowEncoderDropsFramesWithoutBlockingCapture();

private:
    // Shared by the whole run, so each case must choose a file name of its own.
    QTemporaryDir m_dir;
};

void VideoRecordingOutputTest::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the remaining tests, so a missing folder or
    // encoder is reported once here and not in every test.
    QVERIFY(m_dir.isValid());
    const std::vector<VideoCodec> codecs = availableVideoCodecs();
    QVERIFY(!codecs.empty());
    QCOMPARE(codecs.front(), VideoCodec::h264); // Debian's libavcodec has libx264
}

void VideoRecordingOutputTest::recordsPlayableFile_data()
{
    QTest::addColumn<std::optional<VideoCodec>>("codec");
    QTest::addColumn<MediaTime>("interval");
    QTest::addColumn<QString>("codecName");
    QTest::addRow("default codec at the default pace")
        << std::optional<VideoCodec>() << MediaTime() << "h264";
    // Asks for more than the output delivers: the limit of 31 frames a second in
    // recordsPlayableFile() applies to this row too.
    QTest::addRow("h264 asked for 60 frames a second")
        << std::optional<VideoCodec>(VideoCodec::h264) << MediaTime{1, 60} << "h264";
    QTest::addRow("mpeg4 at 30 frames a second")
        << std::optional<VideoCodec>(VideoCodec::mpeg4) << thirtyPerSecond << "mpeg4";
}

void VideoRecordingOutputTest::recordsPlayableFile()
{
    QFETCH(std::optional<VideoCodec>, codec);
    QFETCH(MediaTime, interval);
    QFETCH(QString, codecName);
    // Codec and timescale together name the file, for example mpeg430.mp4 for MPEG-4 at 1/30, so
    // that rows don't overwrite each other.
    const QString path = m_dir.filePath(codecName + QString::number(interval.timescale) + ".mp4");
    // Even on both sides, as the encoder needs, but 322 is 20 blocks of 16 and 2 pixels over, so a
    // wrong crop or row length would show in the size or the colours.
    const QSize size(322, 240);

    OutcomeLog log;
    auto output = std::make_unique<VideoRecordingOutput>(configurationFor(path, codec), &log);
    output->start(patternSource(), size, interval, 6);
    QThread::sleep(2);
    output->stop();
    QVERIFY(log.waitForOutcome());
    // Destroyed before the counts are read, so a second report from the destructor would be
    // noticed as well.
    output.reset();
    QCOMPARE(log.finished, 1);
    QCOMPARE(log.failures, QStringList());

    const Probe file = probe(path);
    QCOMPARE(file.codec, codecName);
    QCOMPARE(file.width, size.width());
    QCOMPARE(file.height, size.height());
    QCOMPARE(file.pixelFormat, QString("yuv420p"));
    QCOMPARE(file.audioStreams, 0);
    QVERIFY2(file.durationS > 1.8 && file.durationS < 2.3,
             qPrintable(QString::number(file.durationS)));
    // For a file of exactly 2 seconds this allows 30 to 62 frames. The lower limit leaves room for
    // a busy machine that misses half of the ticks.
    QVERIFY2(file.frames <= 31 * file.durationS && file.frames >= 15 * file.durationS,
             qPrintable(QString::number(file.frames)));

    const QImage frame = decodedFrame(path, 1.0, path + ".png");
    QCOMPARE(frame.size(), size);
    QVERIFY(near(frame.pixelColor(size.width() / 4, size.height() / 4), topLeftColor));
    QVERIFY(near(frame.pixelColor(3 * size.width() / 4, size.height() / 4), topRightColor));
    // Row 150 of 240 lies below the middle at 120 and above the moving bar at 210, so the bar
    // can't disturb the sample whatever frame was decoded.
    QVERIFY(near(frame.pixelColor(size.width() / 2, 5 * size.height() / 8), bottomColor));

    // Read back for a thumbnail, within a bound and as it is.
    for (const QSize bound : {QSize(256, 256), size}) {
        const QImage first = FirstFrameReader().firstFrame(QUrl::fromLocalFile(path), bound);
        // Fitting 322x240 into 256x256 gives 256x190, with the height rounded down. With the
        // video's own size as the bound, nothing is scaled.
        const QSize expected = size.scaled(bound, Qt::KeepAspectRatio);
        QCOMPARE(first.size(), expected);
        QVERIFY(near(first.pixelColor(expected.width() / 4, expected.height() / 4), topLeftColor));
        QVERIFY(
            near(first.pixelColor(3 * expected.width() / 4, expected.height() / 4), topRightColor));
        QVERIFY(
            near(first.pixelColor(expected.width() / 2, 5 * expected.height() / 8), bottomColor));
    }
}

void VideoRecordingOutputTest::firstFrameOfWhatIsNoVideo_data()
{
    QTest::addColumn<QByteArray>("content");
    // A null array, as opposed to an empty one, tells the test not to create the file at all.
    QTest::addRow("missing file") << QByteArray();
    QTest::addRow("text") << QByteArray("not a video\n");
    // The length is given because the leading zero bytes would otherwise end the string at once.
    // The literal is split so that the 'f' isn't read as another digit of the hex escape.
    QTest::addRow("truncated MP4 header") << QByteArray("\0\0\0\x20"
                                                        "ftypisom",
                                                        12);
}

void VideoRecordingOutputTest::firstFrameOfWhatIsNoVideo()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(QTest::currentDataTag());
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The QFile above has gone out of scope by now, so its content is written out before the
    // reader opens the path.
    QVERIFY_THROWS_EXCEPTION(
        PlatformError, FirstFrameReader().firstFrame(QUrl::fromLocalFile(path), QSize(256, 256)));
}

void VideoRecordingOutputTest::killedRecordingStaysReadable()
{
    const QString path = m_dir.filePath("killed.mp4");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable is what makes main() record instead of running the tests.
    environment.insert("KORVEL_TEST_RECORD_TO", path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // About 105 frames at 30 a second, less the child's start-up time. Losing the last second
    // still leaves well over the 30 asked for below.
    QTest::qWait(3500);
    child.kill(); // SIGKILL: no trailer, no flush at exit
    // Waits until the process is really gone, so the file no longer changes while it is probed.
    QVERIFY(child.waitForFinished());

    const Probe file = probe(path);
    QCOMPARE(file.codec, QString("h264"));
    // Fragments are cut at every keyframe, once a second: at most the last second is lost.
    QVERIFY2(file.frames >= 30, qPrintable(QString::number(file.frames)));
}

void VideoRecordingOutputTest::startFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // The exact message expected, or empty where any non-empty message will do. The system's own
    // texts come from strerror(), so they match in whatever language the test runs.
    QTest::addColumn<QString>("error");
    const QString file = "recording.mp4";
    QTest::addRow("output folder missing")
        << "missing/" + file << QSize(320, 240) << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::addRow("output path is a folder")
        << "." << QSize(320, 240) << QString::fromLocal8Bit(std::strerror(EISDIR));
    // ELOOP is what open() returns for a symbolic link under O_NOFOLLOW: the output has to refuse
    // the link instead of writing to its target.
    QTest::addRow("a link at the output name")
        << "link.mp4" << QSize(320, 240) << QString::fromLocal8Bit(std::strerror(ELOOP));
    QTest::addRow("zero size") << file << QSize(0, 0) << QString();
    QTest::addRow("odd size") << file << QSize(321, 241) << QString();
    QTest::addRow("size past the encoder's limit") << file << QSize(100000, 100000) << QString();
}

void VideoRecordingOutputTest::startFailures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString filePath = QDir(dir.path()).filePath(path);
    // Never created by the test, so if it exists at the end, something wrote through the link.
    const QString linkTarget = QDir(dir.path()).filePath("target.mp4");
    if (path == "link.mp4")
        QVERIFY(QFile::link(linkTarget, filePath));

    OutcomeLog log;
    {
        VideoRecordingOutput output(configurationFor(filePath), &log);
        try {
            output.start(patternSource(), size, thirtyPerSecond, 6);
            QFAIL("the recording started");
        } catch (const PlatformError& failure) {
            QVERIFY(!failure.description().isEmpty());
            if (!error.isEmpty())
                QCOMPARE(failure.description(), error);
        }
        // Stopping after a failed start must stay silent. The caller has already had the
        // exception, so the log has to remain empty.
        output.stop();
    }
    QCOMPARE(log.outcomes(), 0);
    // Only the three rows with a refused size use exactly this path; the row with the missing
    // folder has "missing/" in front.
    if (path == "recording.mp4")
        QVERIFY2(!QFile::exists(filePath), "a refused size left a file behind");
    QVERIFY2(!QFile::exists(linkTarget), "written through a link");
}

void VideoRecordingOutputTest::failingFrameSourceEndsRecordingOnce()
{
    const QString path = m_dir.filePath("server-gone.mp4");
    auto grabs = std::make_shared<std::atomic<int>>(0);
    FrameSource pattern = patternSource(grabs);
    FrameSource source = [grabs, pattern](QImage& frame) {
        // The counter rises only after a frame is painted, so calls 1 to 45 succeed and the 46th
        // throws. From then on it stays at 45, and a further call would throw again.
        if (*grabs == 45)
            throw PlatformError("The X server went away.");
        pattern(frame);
    };

    OutcomeLog log;
    auto output = std::make_unique<VideoRecordingOutput>(configurationFor(path), &log);
    output->start(source, QSize(320, 240), thirtyPerSecond, 6);
    // The failure comes while recording, before anyone stops.
    QVERIFY(log.waitForOutcome());
    QCOMPARE(log.failures, QStringList{"The X server went away."});
    // Two stops and the destruction follow the failure, and none of them may add a callback.
    output->stop();
    output->stop();
    output.reset();
    QCOMPARE(log.finished, 0);
    QCOMPARE(log.failures.size(), 1);

    const Probe file = probe(path);
    QCOMPARE(file.codec, QString("h264"));
    QCOMPARE(file.frames, 45); // every grabbed frame is kept
}

void VideoRecordingOutputTest::fullDiskEndsRecordingOnce()
{
    // A tiny tmpfs in a mount namespace of the child's own; the child copies out what it wrote.
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath("full");
    QVERIFY(QDir().mkpath(mountPoint));
    const QString copy = dir.filePath("copy.mp4");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORVEL_TEST_RECORD_TO", mountPoint + "/full.mp4");
    environment.insert("KORVEL_TEST_COPY_TO", copy);
    child.setProcessEnvironment(environment);
    // The shell gets the folder as $0 and this program as $1, so neither path needs quoting inside
    // the script. With exec the recorder replaces the shell, and its exit code and output come
    // straight back here.
    child.start("unshare", {"-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$1\"", mountPoint,
                            QCoreApplication::applicationFilePath()});
    // Longer than the child's own limit of 60 seconds, so a recording that never fails still ends
    // with a report to compare.
    QVERIFY(child.waitForFinished(90000));
    // Checked before the skip: a child that reached the disk but couldn't record is a failure,
    // while another non-zero code means the mount wasn't possible here.
    QVERIFY2(child.exitCode() != childFailed, child.readAllStandardError().constData());
    if (child.exitCode() != 0)
        QSKIP(qPrintable("no private tmpfs here: " + child.readAllStandardError()));

    const QString report = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QCOMPARE(report, QString("finished=0 failures=Korvel can't save the video to %1: %2.")
                         .arg(mountPoint, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    const Probe file = probe(copy);
    QCOMPARE(file.codec, QString("h264"));
    QVERIFY2(file.frames >= 30, qPrintable(QString::number(file.frames)));
}

void VideoRecordingOutputTest::lifecycle_data()
{
    QTest::addColumn<bool>("starts");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("finished");
    // The last number is how often videoRecorderDidFinish() must come: not at all without a start,
    // once for two stops, and once when only the destructor ends the recording.
    QTest::addRow("stop before start") << false << 1 << 0;
    QTest::addRow("stop twice") << true << 2 << 1;
    QTest::addRow("destroyed while recording") << true << 0 << 1;
}

void VideoRecordingOutputTest::lifecycle()
{
    QFETCH(bool, starts);
    QFETCH(int, stops);
    QFETCH(int, finished);
    const QString path = m_dir.filePath(QTest::currentDataTag() + QString(".mp4"));

    OutcomeLog log;
    // What the source holds (a portal's share of the screen) is let go at the stop.
    auto held = std::make_shared<int>();
    // Taken before the pointer is moved into the source. After that only the source and its copies
    // own the value, so an expired pointer proves they are all destroyed.
    const std::weak_ptr<int> heldBySource = held;
    {
        VideoRecordingOutput output(configurationFor(path), &log);
        if (starts) {
            output.start([frames = patternSource(),
                          held = std::move(held)](QImage& frame) { frames(frame); },
                         QSize(320, 240), thirtyPerSecond, 6);
            QTest::qWait(1500);
        }
        for (int i = 0; i < stops; ++i)
            output.stop();
        // Checked while the output still exists, so the release must come from stop() and not from
        // the destructor.
        if (starts && stops > 0)
            QVERIFY2(heldBySource.expired(), "the frame source outlived the stop");
    }
    QCOMPARE(log.finished, finished);
    QCOMPARE(log.failures, QStringList());
    if (starts)
        QVERIFY(probe(path).frames >= 20);
}

void VideoRecordingOutputTest::slowEncoderDropsFramesWithoutBlockingCapture()
{
    // Noise that moves is costly to encode; on one core the encoder falls far behind 30 fps.
    // Noise at 4K is far more than one core encodes 30 times a second, whatever else runs.
    const QSize size(3840, 2160);
    const int strideRows = 64;
    // Has 64 rows more than a frame, so that a copy may begin at any of the offsets 0 to 63
    // without reading past the end.
    auto noise =
        std::make_shared<QImage>(size.width(), size.height() + strideRows, QImage::Format_RGB32);
    auto* pixels = reinterpret_cast<quint32*>(noise->bits());
    QRandomGenerator::global()->fillRange(pixels, noise->sizeInBytes() / 4);
    auto grabs = std::make_shared<std::atomic<int>>(0);
    FrameSource source = [noise, grabs, strideRows](QImage& frame) {
        // Offsets run 0, 7, 14 up to 63 and then 6. As 7 and 64 share no factor, all 64 are used
        // before one repeats, and successive frames differ everywhere.
        const int offset = (*grabs)++ * 7 % strideRows;
        std::memcpy(frame.bits(), noise->constScanLine(offset), frame.sizeInBytes());
    };

    cpu_set_t allCores, oneCore;
    QCOMPARE(sched_getaffinity(0, sizeof allCores, &allCores), 0);
    CPU_ZERO(&oneCore);
    // Takes the first core this process is allowed to use, which need not be core 0 in a
    // container.
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &allCores)) {
            CPU_SET(core, &oneCore);
            break;
        }
    }
    QCOMPARE(sched_setaffinity(0, sizeof oneCore, &oneCore), 0); // threads made now inherit it

    const QString path = m_dir.filePath("slow.mp4");
    OutcomeLog log;
    auto output = std::make_unique<VideoRecordingOutput>(configurationFor(path), &log);
    output->start(source, size, thirtyPerSecond, 2);
    // Gives all cores back to this thread only; threads started by the output keep the single core
    // they inherited.
    QCOMPARE(sched_setaffinity(0, sizeof allCores, &allCores), 0);
    const auto started = std::chrono::steady_clock::now();
    QThread::sleep(3);
    output->stop();
    const double elapsedS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int dropped = output->droppedFrameCount();
    output.reset();
    QCOMPARE(log.finished, 1);

    QVERIFY2(dropped > 0, "the encoder kept up");
    // Every tick either grabbed a frame or counted a dropped one, on time.
    const double ticks = elapsedS * 30;
    // For 3.0 seconds that is 90 ticks, so 81 to 101 are accepted. A capture blocked by the
    // encoder would fall below the range.
    QVERIFY2(*grabs + dropped >= 0.9 * ticks && *grabs + dropped <= 1.1 * ticks + 2,
             qPrintable(
                 QString("%1 grabbed, %2 dropped in %3 s").arg(*grabs).arg(dropped).arg(elapsedS)));
    // A dropped frame is never grabbed in the first place, so the file must hold exactly as many
    // frames as the source painted.
    QCOMPARE(probe(path).frames, grabs->load());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child branch comes before any test is set up. Without KORVEL_TEST_COPY_TO the second
    // argument is empty and nothing is copied.
    if (qEnvironmentVariableIsSet("KORVEL_TEST_RECORD_TO"))
        return runChildRecording(qEnvironmentVariable("KORVEL_TEST_RECORD_TO"),
                                 qEnvironmentVariable("KORVEL_TEST_COPY_TO"));
    VideoRecordingOutputTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_VideoRecordingOutput.moc"
