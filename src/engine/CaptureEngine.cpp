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
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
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
    return PlatformError(QStringLiteral("The operation was abandoned before it finished."));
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

// Runs the program with exactly these arguments (no shell, nothing quoted) and the caller's
// environment and standard streams; returns its exit status, -1 when a signal ended it.
int runToEnd(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawnError =
        posix_spawn(&child, argv.front(), nullptr, nullptr, argv.data(), environ);
    if (spawnError != 0)
        throw PlatformError(QString::fromLocal8Bit(std::strerror(spawnError)));

    LentPoolThread lent;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw PlatformError(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

CaptureEngine::CaptureEngine(std::shared_ptr<ScreenCaptureService> service,
                             std::shared_ptr<MediaWriterService> writers, QString resourceFolder)
    : m_service(std::move(service)), m_writers(std::move(writers)),
      m_resourceFolder(std::move(resourceFolder)),
      m_writingQueue(QStringLiteral("Korvel.capture.writer"))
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

    prepare(makeAudioWriter(file, writerFormat));

    const auto stream = m_service->makeStream(target.filter, configuration, this);
    stream->addStreamOutput(this, StreamOutputType::audio, &m_writingQueue);
    withLock([&] {
        m_stream = stream;
        m_streamStopError = nullptr;
    });
    await(stream->startCapture());
    withLock([&] { m_capturing = m_stream == stream; });
}

CaptureEngine::AudioWriter CaptureEngine::makeAudioWriter(const QUrl& url, AudioExportFormat format)
{
    const FileType fileType =
        format == AudioExportFormat::m4a ? FileType::appleM4A : FileType::wave;
    std::shared_ptr<AssetWriter> writer;
    try {
        writer = m_writers->makeAssetWriter(url, fileType);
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
    });
}

void CaptureEngine::streamDidOutputSampleBuffer(Stream&, const AudioSampleBuffer& buffer,
                                                StreamOutputType)
{
    if (!buffer.isValid() || !buffer.dataIsReady())
        return;
    std::lock_guard guard(m_lock);
    if (!m_writer || !m_writerInput)
        return;
    const MediaTime presentationTime = buffer.presentationTimeStamp();
    if (!m_writerStarted) {
        if (!m_writer->startWriting())
            return;
        m_writerStarted = true;
        // The MP3 recording's temporary WAV is the user's audio: readable by the user alone.
        if (m_pendingMP3Conversion)
            ::chmod(QFile::encodeName(m_pendingMP3Conversion->source.toLocalFile()).constData(),
                    S_IRUSR | S_IWUSR);
    }
    if (!m_sessionStarted) {
        m_writer->startSession(presentationTime);
        m_sessionStarted = true;
    }
    if (m_writerInput->isReadyForMoreMediaData())
        m_writerInput->append(buffer);
}

void CaptureEngine::finishWriting()
{
    auto [writer, input, sessionStarted] = withLock([this] {
        auto taken = std::tuple(std::exchange(m_writer, nullptr),
                                std::exchange(m_writerInput, nullptr), m_sessionStarted);
        m_writerStarted = false;
        m_sessionStarted = false;
        return taken;
    });
    if (!writer)
        return;
    if (input)
        input->markAsFinished();
    if (!sessionStarted) {
        // No audio ever came: there is no file to finish or convert.
        writer->cancelWriting();
        return;
    }
    await(writer->finishWriting());
    if (writer->status() != AssetWriter::Status::completed)
        throw CaptureEngineError::cannotEncode(
            writer->error().value_or(CaptureEngineError::unknownEncodingErrorDetail()));
    convertPendingMP3();
}

void CaptureEngine::convertPendingMP3()
{
    const auto pending = withLock([this] { return std::exchange(m_pendingMP3Conversion, {}); });
    if (!pending)
        return;
    const QString source = pending->source.toLocalFile();
    const QString destination = pending->destination.toLocalFile();
    const auto removeSource = qScopeGuard([&] { QFile::remove(source); });

    const QString encoder = QDir(m_resourceFolder).filePath(QStringLiteral("lame"));
    if (!QFileInfo::exists(encoder))
        throw CaptureEngineError::cannotEncode(CaptureEngineError::mp3EncoderMissingDetail());

    const int exitStatus = runToEnd(encoder, {QStringLiteral("--silent"), QStringLiteral("-b"),
                                              QStringLiteral("192"), source, destination});
    if (exitStatus != 0 || !QFileInfo::exists(destination))
        throw CaptureEngineError::cannotEncode(CaptureEngineError::mp3ConversionFailedDetail());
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

void CaptureEngine::recordingOutputDidFail(RecordingOutput&, std::exception_ptr error)
{
    completeNativeRecording(error ? error : std::make_exception_ptr(abandonedOperation()));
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

QImage CaptureEngine::runSnapshot(quint32 screenID, const QSizeF& size, qreal scale)
{
    const ContentFilter filter = filterForDisplay(screenID);
    StreamConfiguration configuration;
    configuration.width = truncatedPixelLength(size.width(), scale);
    configuration.height = truncatedPixelLength(size.height(), scale);
    configuration.showsCursor = false;
    return await(m_service->captureImage(filter, configuration));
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
// capture that had already broken off (its sound server gone) is that recording's fault: the new
// one connects afresh and must not fail with it.
void CaptureEngine::finishRunningRecording()
{
    if (withLock([this] { return m_capturing; }))
        stopRecording();
}

void CaptureEngine::streamDidStopWithError(Stream& stream, std::exception_ptr error)
{
    // A video's recording output reports the same failure itself; only audio needs this.
    withLock([&] {
        if (m_stream.get() == &stream)
            m_streamStopError = error;
    });
}

} // namespace Korvel
