#include "CaptureEngine.h"

#include "CaptureEngineError.h"
#include "FutureHandOver.h"
#include "PlatformError.h"
#include "PoolTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace Korvel {

namespace {

// While a pool thread sleeps in a wait, it lends its place to the pool, so that work the awaited
// future depends on can still run however small the pool is.
class LentPoolThread
{
public:
    LentPoolThread() { QThreadPool::globalInstance()->releaseThread(); }
    ~LentPoolThread() { QThreadPool::globalInstance()->reserveThread(); }
    LentPoolThread(const LentPoolThread&) = delete;
    LentPoolThread& operator=(const LentPoolThread&) = delete;
};

PlatformError abandonedOperation()
{
    return PlatformError(QCoreApplication::translate(
        "Korvel::CaptureEngine", "The operation was abandoned before it finished."));
}

// Blocks until the future finishes; rethrows its exception. A future given up without a result
// fails instead of passing for success.
template <typename T> T await(QFuture<T> future)
{
    if (!future.isFinished()) {
        LentPoolThread lent;
        future.waitForFinished();
    }
    noteHandOver();
    future.waitForFinished(); // rethrows a stored exception
    if (future.isCanceled())
        throw abandonedOperation();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

void resume(const std::shared_ptr<QPromise<void>>& continuation, std::exception_ptr outcome)
{
    if (outcome)
        continuation->setException(outcome);
    announceHandOver();
    continuation->finish();
}

int evenPixelLength(qreal points, qreal scale)
{
    const auto pixels = static_cast<qint64>(points * scale) / 2 * 2;
    return static_cast<int>(std::max<qint64>(pixels, 2));
}

int truncatedPixelLength(qreal points, qreal scale)
{
    return static_cast<int>(static_cast<qint64>(points * scale));
}

const Display* findDisplay(const ShareableContent& content, quint32 displayID)
{
    const auto found = std::find_if(content.displays.begin(), content.displays.end(),
                                    [&](const Display& d) { return d.displayID == displayID; });
    return found == content.displays.end() ? nullptr : &*found;
}

StreamConfiguration audioStreamConfiguration()
{
    StreamConfiguration configuration;
    configuration.width = 2;
    configuration.height = 2;
    configuration.minimumFrameInterval = MediaTime{1, 1};
    configuration.capturesAudio = true;
    configuration.excludesCurrentProcessAudio = true;
    configuration.sampleRate = 48000;
    configuration.channelCount = 2;
    return configuration;
}

AudioOutputSettings audioOutputSettings(AudioExportFormat writerFormat)
{
    AudioOutputSettings settings;
    settings.sampleRate = 48000;
    settings.numberOfChannels = 2;
    if (writerFormat == AudioExportFormat::m4a) {
        settings.formatID = AudioFormatID::mpeg4AAC;
        settings.encoderBitRate = 192000;
    } else {
        settings.formatID = AudioFormatID::linearPCM;
        settings.linearPCMBitDepth = 16;
        settings.linearPCMIsFloat = false;
    }
    return settings;
}

// The per-user temporary folder: the session's runtime folder (owned by the user, mode 0700) when
// there is one, so the recording is never readable by others, else the usual temporary folder.
QString userTemporaryFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QUrl temporaryWAVFile()
{
    const QString name = QStringLiteral("Korvel-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".wav");
    return QUrl::fromLocalFile(QDir(userTemporaryFolder()).filePath(name));
}

// Spawn attributes: a process group of the child's own, so that a Ctrl+C meant for Korvel does
// not end the child half-way, and no signal blocked.
class SpawnAttributes
{
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setpgroup(&m_attributes, 0);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// Waits until the child ends or the time is up; false when the time is up. Without pidfd
// (before Linux 5.3) it waits without a limit.
bool awaitExit(pid_t child, std::chrono::milliseconds limit)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd < 0)
        return true;
    const auto closePidfd = qScopeGuard([pidfd] { ::close(pidfd); });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd exited{pidfd, POLLIN, 0};
        const int ready = ::poll(&exited, 1, int(std::max<qint64>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true;
    }
}

// Runs the program with exactly these arguments (no shell, nothing quoted) and the caller's
// environment and standard streams; returns its exit status, -1 when a signal ended it, nullopt
// when it ran past the limit and was ended (with everything it started).
std::optional<int> runToEnd(const QString& program, const QStringList& arguments,
                            std::chrono::milliseconds limit)
{
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const SpawnAttributes attributes;
    const int spawnError =
        posix_spawn(&child, argv.front(), nullptr, attributes.get(), argv.data(), environ);
    if (spawnError != 0)
        throw PlatformError(QString::fromLocal8Bit(std::strerror(spawnError)));

    LentPoolThread lent;
    const bool exited = awaitExit(child, limit);
    if (!exited)
        ::kill(-child, SIGKILL); // its process group, whose ID is its PID
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw PlatformError(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!exited)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// lame runs at more than 30 times real time; a tenth of the recording's length, on top of a few
// seconds, leaves room for a slow machine and still ends an encoder that hangs.
std::chrono::milliseconds encoderTimeLimit(const QString& wav)
{
    constexpr qint64 bytesPerSecond = 48000 * 2 * 2;
    const qint64 recordedMs = QFileInfo(wav).size() * 1000 / bytesPerSecond;
    return std::chrono::milliseconds(5000 + recordedMs / 10);
}

// Whether a writer holds the file (every writer locks the file it makes for as long as it lives).
bool isInUse(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true; // not a file to take
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

enum class Move { moved, nameTaken, failed };

// Copies onto a new file at target, which counts only once complete: a partial copy is removed.
Move copyOnto(const QString& source, const QByteArray& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Move::failed;
    const int fd =
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? Move::nameTaken : Move::failed;
    QFile out;
    bool complete = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    while (complete && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        complete = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    complete = complete && out.flush();
    out.close();
    if (!complete || out.error() != QFileDevice::NoError) {
        ::unlink(target.constData());
        return Move::failed;
    }
    in.close();
    QFile::remove(source);
    return Move::moved;
}

// Never replaces a file at target.
Move moveFile(const QString& source, const QString& target)
{
    const QByteArray encodedTarget = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                    encodedTarget.constData(), RENAME_NOREPLACE) == 0)
        return Move::moved;
    if (errno == EEXIST)
        return Move::nameTaken;
    // EXDEV: another file system; EINVAL: one that cannot rename without replacing.
    if (errno != EXDEV && errno != EINVAL)
        return Move::failed;
    return copyOnto(source, encodedTarget);
}

// Moves the WAV next to where the MP3 would have been, under the MP3's name with ".wav" (or a
// numbered one when that is taken); returns where the WAV now is, its old place if it could not
// move.
QString keepWAV(const QString& wav, const QString& mp3)
{
    QString base = mp3;
    if (base.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive))
        base.chop(4);
    for (int number = 1; number < 100; ++number) {
        const QString name = base + (number == 1 ? QString() : QStringLiteral(" %1").arg(number)) +
                             QStringLiteral(".wav");
        switch (moveFile(wav, name)) {
        case Move::moved:
            return name;
        case Move::nameTaken:
            continue;
        case Move::failed:
            return wav;
        }
    }
    return wav;
}

} // namespace

CaptureEngine::CaptureEngine(std::shared_ptr<ScreenCaptureService> service,
                             std::shared_ptr<MediaWriterService> writers, QString resourceFolder)
    : m_service(std::move(service)), m_writers(std::move(writers)),
      m_resourceFolder(std::move(resourceFolder)),
      m_writingQueue(QStringLiteral("Korvel.capture.writer")),
      m_preparationQueue(QStringLiteral("Korvel.snapshot.preparation"))
{}

CaptureEngine::~CaptureEngine()
{
    // The stream goes first so that it queues no more buffers while the queue drains.
    auto stream = withLock([this] { return std::exchange(m_stream, nullptr); });
    stream.reset();
}

QString CaptureEngine::resourceFolderBesideExecutable()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/") +
                           QStringLiteral(KORVEL_RESOURCE_RELATIVE_PATH));
}

// Shared by every capture.

ShareableContent CaptureEngine::queryContent()
{
    return await(m_service->shareableContent(false, true));
}

ContentFilter CaptureEngine::filterFor(const Display& display,
                                       const ShareableContent& content) const
{
    ContentFilter filter;
    filter.display = display;
    const qint64 ownProcessID = QCoreApplication::applicationPid();
    const auto own =
        std::find_if(content.applications.begin(), content.applications.end(),
                     [&](const RunningApplication& app) { return app.processID == ownProcessID; });
    if (own != content.applications.end())
        filter.excludingApplications.push_back(*own);
    return filter;
}

CaptureEngine::CaptureTarget CaptureEngine::captureTarget(const ShareableContent& content)
{
    if (content.displays.empty())
        throw CaptureEngineError::noDisplay();
    const Display* main = findDisplay(content, m_service->mainDisplayID());
    const Display& display = main ? *main : content.displays.front();
    return {display, filterFor(display, content)};
}

ContentFilter CaptureEngine::filterForDisplay(quint32 displayID)
{
    const ShareableContent content = queryContent();
    const Display* display = findDisplay(content, displayID);
    if (!display)
        throw CaptureEngineError::noDisplay(); // no fallback to another display
    return filterFor(*display, content);
}

// Audio recording.

QFuture<void> CaptureEngine::startAudio(const QUrl& to, AudioExportFormat format)
{
    return runOnPool([this, to, format] { runStartAudio(to, format); });
}

void CaptureEngine::runStartAudio(const QUrl& to, AudioExportFormat format)
{
    finishRunningRecording();
    const ShareableContent content = queryContent();
    const CaptureTarget target = captureTarget(content);
    const StreamConfiguration configuration = audioStreamConfiguration();

    QUrl file = to;
    AudioExportFormat writerFormat = format;
    if (format == AudioExportFormat::mp3) {
        file = temporaryWAVFile();
        writerFormat = AudioExportFormat::wav;
        withLock([&] { m_pendingMP3Conversion = MP3Conversion{file, to}; });
    } else {
        withLock([&] { m_pendingMP3Conversion.reset(); });
    }

    // The MP3 recording's temporary WAV is the user's audio: readable by the user alone.
    prepare(makeAudioWriter(file, writerFormat,
                            format == AudioExportFormat::mp3 ? FileAccess::ownerOnly
                                                             : FileAccess::usual));

    const auto stream = m_service->makeStream(target.filter, configuration, this);
    try {
        stream->addStreamOutput(this, StreamOutputType::audio, &m_writingQueue);
        withLock([&] {
            m_stream = stream;
            m_streamStopError = nullptr;
        });
        await(stream->startCapture());
    } catch (...) {
        // A recording that never started leaves no file behind.
        withLock([&] {
            if (m_stream == stream)
                m_stream = nullptr;
        });
        discardWriter();
        throw;
    }
    withLock([&] { m_capturing = m_stream == stream; });
}

void CaptureEngine::discardWriter()
{
    const auto writer = withLock([this] {
        m_writerInput = nullptr;
        m_pendingMP3Conversion.reset();
        return std::exchange(m_writer, nullptr);
    });
    if (writer)
        writer->cancelWriting();
}

CaptureEngine::AudioWriter CaptureEngine::makeAudioWriter(const QUrl& url, AudioExportFormat format,
                                                          FileAccess access)
{
    const FileType fileType = format == AudioExportFormat::m4a ? FileType::m4a : FileType::wave;
    std::shared_ptr<AssetWriter> writer;
    try {
        writer = m_writers->makeAssetWriter(url, fileType, access);
    } catch (const PlatformError& error) {
        throw CaptureEngineError::cannotCreateWriter(error.description());
    }
    auto input = m_writers->makeAudioInput(audioOutputSettings(format));
    input->setExpectsMediaDataInRealTime(true);
    if (!writer->canAddInput(*input))
        throw CaptureEngineError::cannotCreateWriter(
            CaptureEngineError::encoderUnavailableDetail(format));
    writer->addInput(input);
    return {std::move(writer), std::move(input)};
}

void CaptureEngine::prepare(const AudioWriter& audioWriter)
{
    withLock([&] {
        m_writer = audioWriter.writer;
        m_writerInput = audioWriter.input;
        m_writerStarted = false;
        m_sessionStarted = false;
        m_writerFailed = false;
    });
}

void CaptureEngine::streamDidOutputSampleBuffer(Stream&, const AudioSampleBuffer& buffer,
                                                StreamOutputType)
{
    if (!buffer.isValid() || !buffer.dataIsReady())
        return;
    std::unique_lock guard(m_lock);
    if (!m_writer || !m_writerInput || m_writerFailed)
        return;
    const MediaTime presentationTime = buffer.presentationTimeStamp();
    // A writer that failed takes nothing more: the disk is full, say.
    const auto failed = [&] {
        if (m_writer->status() != AssetWriter::Status::failed)
            return false;
        m_writerFailed = true;
        guard.unlock();
        reportFailure();
        return true;
    };
    if (!m_writerStarted) {
        if (!m_writer->startWriting()) {
            failed();
            return;
        }
        m_writerStarted = true;
    }
    if (!m_sessionStarted) {
        m_writer->startSession(presentationTime);
        m_sessionStarted = true;
    }
    if (m_writerInput->isReadyForMoreMediaData() && !m_writerInput->append(buffer))
        failed();
}

void CaptureEngine::reportFailure()
{
    if (m_failureHandler)
        m_failureHandler();
}

void CaptureEngine::finishWriting()
{
    auto [writer, input, sessionStarted, writerFailed] = withLock([this] {
        auto taken =
            std::tuple(std::exchange(m_writer, nullptr), std::exchange(m_writerInput, nullptr),
                       m_sessionStarted, std::exchange(m_writerFailed, false));
        m_writerStarted = false;
        m_sessionStarted = false;
        return taken;
    });
    if (!writer)
        return;
    if (input)
        input->markAsFinished();
    const auto failure = [&writer] {
        return CaptureEngineError::cannotEncode(
            writer->error().value_or(CaptureEngineError::unknownEncodingErrorDetail()));
    };
    if (!sessionStarted) {
        // No audio reached a file: there is nothing to finish or convert. A writer that could not
        // even open its file is a failure, not an empty success.
        const std::optional<CaptureEngineError> failed =
            writerFailed ? std::optional(failure()) : std::nullopt;
        writer->cancelWriting();
        if (failed)
            throw *failed;
        return;
    }
    await(writer->finishWriting());
    if (writer->status() != AssetWriter::Status::completed)
        throw failure();
    convertPendingMP3();
}

void CaptureEngine::convertPendingMP3()
{
    const auto pending = withLock([this] { return std::exchange(m_pendingMP3Conversion, {}); });
    if (!pending)
        return;
    const MP3Outcome outcome =
        makeMP3(pending->source.toLocalFile(), pending->destination.toLocalFile());
    if (outcome.failure)
        throw CaptureEngineError::keptAsWAV(outcome.path, *outcome.failure);
}

CaptureEngine::MP3Outcome CaptureEngine::makeMP3(const QString& source, const QString& destination)
{
    // lame writes by name: the file is made here first, exclusively and never through a link, so
    // that lame writes into a file of Korvel's own; a name taken meanwhile is left as it is.
    const int made = ::open(QFile::encodeName(destination).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (made < 0) {
        const QString cause = QString::fromLocal8Bit(std::strerror(errno));
        return {keepWAV(source, destination),
                CaptureEngineError::mp3EncoderNotStartedDetail(cause)};
    }
    ::close(made);
    const std::optional<QString> failure = encodeMP3(source, destination);
    if (!failure) {
        QFile::remove(source);
        return {destination, std::nullopt};
    }
    // Whatever a failed encoder left is not the recording; the WAV is.
    QFile::remove(destination);
    return {keepWAV(source, destination), failure};
}

QStringList CaptureEngine::interruptedRecordings()
{
    QStringList found;
    const QDir folder(userTemporaryFolder());
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("Korvel-*.wav")},
                                                      QDir::Files | QDir::Hidden, QDir::Time)) {
        // A shared temporary folder holds other users' files, and no link is followed.
        if (file.isSymLink() || file.ownerId() != ::getuid())
            continue;
        if (!isInUse(file.filePath()))
            found.push_back(file.filePath());
    }
    return found;
}

QFuture<QString> CaptureEngine::recoverRecording(const QString& wav, const QUrl& destination)
{
    return runOnPool([this, wav, destination] {
        const MP3Outcome outcome = makeMP3(wav, destination.toLocalFile());
        // A WAV beside the destination is the recording recovered all the same.
        if (outcome.failure && outcome.path == wav)
            throw CaptureEngineError::keptAsWAV(wav, *outcome.failure);
        return outcome.path;
    });
}

std::optional<QString> CaptureEngine::encodeMP3(const QString& source, const QString& destination)
{
    const QString encoder = QDir(m_resourceFolder).filePath(QStringLiteral("lame"));
    if (!QFileInfo::exists(encoder))
        return CaptureEngineError::mp3EncoderMissingDetail();
    const auto limit = encoderTimeLimit(source);
    std::optional<int> exitStatus;
    try {
        exitStatus = runToEnd(encoder,
                              {QStringLiteral("--silent"), QStringLiteral("-b"),
                               QStringLiteral("192"), source, destination},
                              limit);
    } catch (const PlatformError& error) {
        return CaptureEngineError::mp3EncoderNotStartedDetail(error.description());
    }
    if (!exitStatus)
        return CaptureEngineError::mp3EncoderTimedOutDetail(
            int(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    if (*exitStatus != 0)
        return CaptureEngineError::mp3EncoderFailedDetail(*exitStatus);
    if (QFileInfo(destination).size() == 0)
        return CaptureEngineError::mp3EncoderWroteNothingDetail();
    return std::nullopt;
}

// Video recording.

QFuture<void> CaptureEngine::startVideo(const QUrl& to, const QRectF& region, quint32 screenID,
                                        const QRectF& screenFrame, qreal scale)
{
    return runOnPool([this, to, region, screenID, screenFrame, scale] {
        runStartVideo(to, region, screenID, screenFrame, scale);
    });
}

void CaptureEngine::runStartVideo(const QUrl& to, const QRectF& region, quint32 screenID,
                                  const QRectF& screenFrame, qreal scale)
{
    finishRunningRecording();
    const ContentFilter filter = filterForDisplay(screenID);

    StreamConfiguration configuration;
    configuration.sourceRect =
        QRectF(region.left() - screenFrame.left(), region.top() - screenFrame.top(), region.width(),
               region.height());
    configuration.width = evenPixelLength(region.width(), scale);
    configuration.height = evenPixelLength(region.height(), scale);
    configuration.minimumFrameInterval = MediaTime{1, 30};
    configuration.queueDepth = 6;
    configuration.showsCursor = true;
    const auto stream = m_service->makeStream(filter, configuration, this);

    RecordingOutputConfiguration outputConfiguration =
        m_service->makeRecordingOutputConfiguration();
    outputConfiguration.outputURL = to;
    outputConfiguration.outputFileType = FileType::mpeg4;
    const auto& codecs = outputConfiguration.availableVideoCodecTypes;
    if (std::find(codecs.begin(), codecs.end(), VideoCodec::h264) != codecs.end())
        outputConfiguration.videoCodecType = VideoCodec::h264;
    const auto output = m_service->makeRecordingOutput(outputConfiguration, this);
    stream->addRecordingOutput(output);

    // Waiters of an earlier recording are dropped here; their futures fail as abandoned.
    std::vector<Continuation> dropped;
    withLock([&] {
        m_stream = stream;
        m_streamStopError = nullptr;
        m_recordingOutput = output;
        m_recordingResult.reset();
        dropped = std::exchange(m_recordingContinuations, {});
    });
    dropped.clear();

    try {
        await(stream->startCapture());
    } catch (...) {
        withLock([this] {
            m_stream = nullptr;
            m_recordingOutput = nullptr;
        });
        throw;
    }
    withLock([&] { m_capturing = m_stream == stream; });
}

void CaptureEngine::recordingOutputDidStartRecording(RecordingOutput&) {}

void CaptureEngine::recordingOutputDidFinishRecording(RecordingOutput&)
{
    completeNativeRecording(nullptr);
}

void CaptureEngine::recordingOutputDidFail(RecordingOutput& output, std::exception_ptr error)
{
    const bool running =
        withLock([&] { return m_capturing && m_recordingOutput.get() == &output; });
    completeNativeRecording(error ? error : std::make_exception_ptr(abandonedOperation()));
    if (running)
        reportFailure();
}

void CaptureEngine::completeNativeRecording(RecordingOutcome outcome)
{
    const auto waiting = withLock([&] {
        if (m_recordingContinuations.empty())
            m_recordingResult = outcome;
        return std::exchange(m_recordingContinuations, {});
    });
    for (const auto& continuation : waiting)
        resume(continuation, outcome);
}

void CaptureEngine::awaitRecordingCompletion(const std::shared_ptr<RecordingOutput>& noted)
{
    auto continuation = std::make_shared<QPromise<void>>();
    continuation->start();
    QFuture<void> completion = continuation->future();
    const auto taken = withLock([&]() -> std::optional<RecordingOutcome> {
        if (m_recordingResult)
            return std::exchange(m_recordingResult, std::nullopt);
        // Another stop already received this recording's outcome: nothing is left to wait for.
        if (m_recordingOutput != noted)
            return RecordingOutcome{};
        m_recordingContinuations.push_back(continuation);
        return std::nullopt;
    });
    if (taken)
        resume(continuation, *taken);
    continuation.reset();
    await(completion);
}

void CaptureEngine::abandonRecordingOutput(std::exception_ptr error)
{
    const auto waiting = withLock([this] {
        m_recordingOutput = nullptr;
        m_recordingResult.reset();
        return std::exchange(m_recordingContinuations, {});
    });
    for (const auto& continuation : waiting)
        resume(continuation, error);
}

// Snapshot.

QFuture<QImage> CaptureEngine::snapshot(quint32 screenID, const QSizeF& size, qreal scale)
{
    return runOnPool([this, screenID, size, scale] { return runSnapshot(screenID, size, scale); });
}

StreamConfiguration CaptureEngine::snapshotConfiguration(const QSizeF& size, qreal scale) const
{
    StreamConfiguration configuration;
    configuration.width = truncatedPixelLength(size.width(), scale);
    configuration.height = truncatedPixelLength(size.height(), scale);
    configuration.showsCursor = false;
    return configuration;
}

QImage CaptureEngine::runSnapshot(quint32 screenID, const QSizeF& size, qreal scale)
{
    const ContentFilter filter = filterForDisplay(screenID);
    return await(m_service->captureImage(filter, snapshotConfiguration(size, scale)));
}

void CaptureEngine::prepareSnapshot(quint32 screenID, const QSizeF& size, qreal scale)
{
    if (!m_service)
        return;
    m_preparationQueue.async([this, screenID, size, scale] {
        try {
            m_service->prepareImageCapture(filterForDisplay(screenID),
                                           snapshotConfiguration(size, scale));
        } catch (...) {
            // Only a shortcut is lost; the snapshot itself meets the same fault and reports it.
        }
    });
}

void CaptureEngine::forgetSnapshotPreparation()
{
    if (m_service)
        m_preparationQueue.async([this] { m_service->forgetPreparedImageCapture(); });
}

// Stopping.

QFuture<void> CaptureEngine::stop()
{
    return runOnPool([this] { runStop(); });
}

void CaptureEngine::runStop()
{
    // The file is complete with what came before the capture broke off; the user must still
    // learn that it broke off, rather than find a recording that ends early.
    if (const std::exception_ptr brokenOff = stopRecording())
        std::rethrow_exception(brokenOff);
}

std::exception_ptr CaptureEngine::stopRecording()
{
    const auto stream = withLock([this] {
        m_capturing = false;
        return std::exchange(m_stream, nullptr);
    });
    const auto output = withLock([this] { return m_recordingOutput; });
    if (stream) {
        try {
            await(stream->stopCapture());
        } catch (...) {
            // The recording output reports only once its stream has stopped, which will not
            // happen now: no later stop may wait for it.
            if (output)
                abandonRecordingOutput(std::current_exception());
            throw;
        }
    }
    const auto stopError = withLock([this] { return std::exchange(m_streamStopError, nullptr); });
    if (!output) {
        finishWriting();
        return stopError;
    }
    const auto clearOutput =
        qScopeGuard([this] { withLock([this] { m_recordingOutput = nullptr; }); });
    awaitRecordingCompletion(output);
    return nullptr;
}

// The user can leave a recording's screen for another capture's setup while it goes on; a new
// start finishes that recording and keeps its file rather than dropping it half-written. A
// capture that had already broken off (its sound server gone) was reported when it broke off;
// the new one connects afresh and must not fail with it.
void CaptureEngine::finishRunningRecording()
{
    if (withLock([this] { return m_capturing; }))
        stopRecording();
}

void CaptureEngine::streamDidStopWithError(Stream& stream, std::exception_ptr error)
{
    // A video's recording output reports the same failure itself; only audio needs this.
    const bool current = withLock([&] {
        if (m_stream.get() != &stream)
            return false;
        m_streamStopError = error;
        return m_recordingOutput == nullptr;
    });
    if (current)
        reportFailure();
}

} // namespace Korvel
