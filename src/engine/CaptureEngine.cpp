/*
 * Runs starts, stops, snapshots and recoveries as tasks on the pool and keeps one current
 * recording in m_recording. A start finishes a recording that is still capturing, checks the
 * display, sets up the new recording and makes it current only once it has started. A stop reads
 * that pointer, finishes the recording without holding the lock, and clears the pointer only if it
 * is still the same one. Snapshot preparations go through a queue of their own and share
 * snapshotArea with the real snapshot, so that both describe the screen alike.
 */
#include "CaptureEngine.h"

#include "AudioRecording.h"
#include "Await.h"
#include "CaptureEngineError.h"
#include "PlatformError.h"
#include "PoolTask.h"
#include "VideoRecording.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>

namespace Korvel {

namespace {

constexpr int recordedSampleRate = 48000;
constexpr int recordedChannelCount = 2;

// Video encoders commonly want even sides. The cast truncates and the integer division drops an
// odd pixel: 101 points at scale 1.5 are 151.5, then 151, then 150. An empty region still gives 2,
// never 0.
int evenPixelLength(qreal points, qreal scale)
{
    const auto pixels = static_cast<qint64>(points * scale) / 2 * 2;
    return static_cast<int>(std::max<qint64>(pixels, 2));
}

// Snapshots keep odd lengths and have no minimum: 101 points at scale 1.5 give 151, where
// evenPixelLength gives 150.
int truncatedPixelLength(qreal points, qreal scale)
{
    return static_cast<int>(static_cast<qint64>(points * scale));
}

// The result points into content and is valid only as long as content is; null when no display has
// that ID.
const Display* findDisplay(const ScreenContent& content, quint32 displayID)
{
    const auto found = std::find_if(content.displays.begin(), content.displays.end(),
                                    [&](const Display& d) { return d.displayID == displayID; });
    return found == content.displays.end() ? nullptr : &*found;
}

// Any format but m4a gets 16-bit PCM. An MP3 recording arrives here as wav, because it is
// converted only after it is complete.
AudioOutputSettings audioOutputSettings(AudioExportFormat writerFormat)
{
    AudioOutputSettings settings;
    settings.sampleRate = recordedSampleRate;
    settings.numberOfChannels = recordedChannelCount;
    if (writerFormat == AudioExportFormat::m4a) {
        settings.encoding = AudioEncoding::aac;
        settings.encoderBitRate = 192000;
    } else {
        settings.encoding = AudioEncoding::linearPCM;
        settings.linearPCMBitDepth = 16;
        settings.linearPCMIsFloat = false;
    }
    return settings;
}

AudioRecording::Writer makeAudioWriter(Recorders& recorders, const QUrl& url,
                                       AudioExportFormat format, FileAccess access)
{
    const FileType fileType = format == AudioExportFormat::m4a ? FileType::m4a : FileType::wave;
    std::shared_ptr<AssetWriter> writer;
    try {
        writer = recorders.makeAssetWriter(url.toLocalFile(), fileType, access);
    } catch (const PlatformError& error) {
        // The platform's text is kept as the detail of an engine error, so callers see one kind of
        // failure for a writer that cannot be made.
        throw CaptureEngineError::cannotCreateWriter(error.description());
    }
    auto input = recorders.makeAudioInput(audioOutputSettings(format));
    input->setExpectsMediaDataInRealTime(true);
    // The writer already exists here, so it is cancelled before the throw rather than left open.
    if (!writer->canAddInput(*input)) {
        writer->cancelWriting();
        throw CaptureEngineError::cannotCreateWriter(
            CaptureEngineError::encoderUnavailableDetail(format));
    }
    writer->addInput(input);
    return {std::move(writer), std::move(input)};
}

} // namespace

// The MP3 maker takes m_resourceFolder, not the parameter, which has been moved from by then. This
// relies on m_resourceFolder being declared before m_mp3Maker.
CaptureEngine::CaptureEngine(std::shared_ptr<ScreenSource> screens,
                             std::shared_ptr<AudioSource> audio,
                             std::shared_ptr<Recorders> recorders, QString resourceFolder)
    : m_screens(std::move(screens)), m_audio(std::move(audio)), m_recorders(std::move(recorders)),
      m_resourceFolder(std::move(resourceFolder)), m_mp3Maker(m_resourceFolder),
      m_writingQueue(QStringLiteral("Korvel.capture.writer")),
      m_preparationQueue(QStringLiteral("Korvel.snapshot.preparation"))
{}

// The recording is taken out under the lock but abandoned after the lock is released, so stopping
// the source never happens with m_lock held.
CaptureEngine::~CaptureEngine()
{
    // The source goes quiet first, so that it queues no more buffers while the queue drains.
    if (const auto recording = withLock([this] { return std::exchange(m_recording, nullptr); }))
        recording->abandon();
}

QString CaptureEngine::resourceFolderBesideExecutable()
{
    // An executable in /opt/korvel/bin gives /opt/korvel/share/korvel once cleanPath has resolved
    // the "..". The application object must exist before this is called.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/") +
                           QStringLiteral(KORVEL_RESOURCE_RELATIVE_PATH));
}

// Shared by every capture.

ScreenContent CaptureEngine::queryContent()
{
    return m_screens->content();
}

ScreenArea CaptureEngine::areaOf(const Display& display, const ScreenContent& content) const
{
    ScreenArea area;
    area.display = display;
    // Korvel's own windows are left out only where they are on screen: a picture with nothing
    // to leave out is read as it shows, which is faster.
    const qint64 ownProcessID = QCoreApplication::applicationPid();
    const auto own =
        std::find_if(content.applications.begin(), content.applications.end(),
                     [&](const RunningApplication& app) { return app.processID == ownProcessID; });
    if (own != content.applications.end())
        area.excludingApplications.push_back(*own);
    return area;
}

ScreenArea CaptureEngine::displayArea(quint32 displayID)
{
    const ScreenContent content = queryContent();
    const Display* display = findDisplay(content, displayID);
    if (!display)
        throw CaptureEngineError::noDisplay(); // no fallback to another display
    // areaOf copies the display into the area, so the result outlives the local content that
    // display points into.
    return areaOf(*display, content);
}

std::shared_ptr<Recorders> CaptureEngine::recorders() const
{
    // Both starts ask for the recorders before they create anything, so a snapshot-only engine
    // fails without leaving a file.
    if (!m_recorders)
        throw PlatformError(QCoreApplication::translate(
            "Korvel::CaptureEngine", "This Korvel takes snapshots only, and records nothing."));
    return m_recorders;
}

void CaptureEngine::begin(const std::shared_ptr<Recording>& recording)
{
    withLock([&] { m_recording = recording; });
}

void CaptureEngine::reportFailure()
{
    // Read without m_lock, which holds only while the handler is set when no recording runs.
    if (m_failureHandler)
        m_failureHandler();
}

// Audio recording.

QFuture<void> CaptureEngine::startAudio(const QUrl& to, AudioExportFormat format)
{
    // The arguments are copied into the task, since it may run after the caller's references are
    // gone.
    return runOnPool([this, to, format] { runStartAudio(to, format); });
}

void CaptureEngine::runStartAudio(const QUrl& to, AudioExportFormat format)
{
    finishRunningRecording();
    const std::shared_ptr<Recorders> writers = recorders();
    // A display to take the sound of: the screen must be there, as for every capture.
    if (queryContent().displays.empty())
        throw CaptureEngineError::noDisplay();

    // The writer is made only after the display check, so a missing display creates no file. For
    // MP3 the writer gets the temporary WAV, and the address the user asked for is kept as the
    // conversion's destination.
    std::optional<AudioRecording::Mp3Conversion> conversion;
    if (format == AudioExportFormat::mp3)
        conversion = AudioRecording::Mp3Conversion{Mp3Maker::temporaryWAVFile(), to};
    // The MP3 recording's temporary WAV is the user's audio: readable by the user alone.
    AudioRecording::Writer writer =
        conversion ? makeAudioWriter(*writers, conversion->source, AudioExportFormat::wav,
                                     FileAccess::ownerOnly)
                   : makeAudioWriter(*writers, to, format, FileAccess::usual);

    const auto recording = std::make_shared<AudioRecording>(
        std::move(writer), conversion, m_mp3Maker, m_writingQueue, [this] { reportFailure(); });
    // If start throws, begin is not reached: the failed recording never becomes current, and start
    // has already cancelled its writer.
    recording->start(*m_audio, recordedSampleRate, recordedChannelCount);
    begin(recording);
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
    const std::shared_ptr<Recorders> writers = recorders();
    ScreenArea area = displayArea(screenID);
    // Moves the region from virtual-desktop coordinates to the screen's own: with a screen at left
    // 1920, a region at left 2000 starts at 80. The rectangle stays in logical units; only sizePx
    // is scaled.
    area.sourceRect = QRectF(region.left() - screenFrame.left(), region.top() - screenFrame.top(),
                             region.width(), region.height());
    area.sizePx =
        QSize(evenPixelLength(region.width(), scale), evenPixelLength(region.height(), scale));
    area.showsCursor = true;

    VideoRecorderSettings settings;
    settings.path = to.toLocalFile();
    // Without H.264 among the available codecs, settings keeps the codec it was constructed with.
    const std::vector<VideoCodec> codecs = writers->availableVideoCodecs();
    if (std::find(codecs.begin(), codecs.end(), VideoCodec::h264) != codecs.end())
        settings.codec = VideoCodec::h264;

    const auto recording = std::make_shared<VideoRecording>([this] { reportFailure(); });
    recording->start(*m_screens, area, *writers, settings,
                     VideoRecording::Pace{MediaTime{1, 30}, 6});
    begin(recording);
}

// Snapshot.

QFuture<QImage> CaptureEngine::snapshot(quint32 screenID, const QSizeF& size, qreal scale)
{
    return runOnPool([this, screenID, size, scale] {
        // The area is worked out inside the task, so the displays and Korvel's own windows are
        // those present when the snapshot is taken.
        return m_screens->captureImage(snapshotArea(screenID, size, scale));
    });
}

ScreenArea CaptureEngine::snapshotArea(quint32 screenID, const QSizeF& size, qreal scale)
{
    ScreenArea area = displayArea(screenID);
    area.sizePx = QSize(truncatedPixelLength(size.width(), scale),
                        truncatedPixelLength(size.height(), scale));
    area.showsCursor = false;
    return area;
}

void CaptureEngine::prepareSnapshot(quint32 screenID, const QSizeF& size, qreal scale)
{
    if (!m_screens)
        return;
    // Queued rather than run here, so the caller does not wait for the content query. The catch
    // keeps a failure inside the task.
    m_preparationQueue.async([this, screenID, size, scale] {
        try {
            m_screens->prepareImageCapture(snapshotArea(screenID, size, scale));
        } catch (...) {
            // Only a shortcut is lost; the snapshot itself meets the same fault and reports it.
        }
    });
}

void CaptureEngine::forgetSnapshotPreparation()
{
    if (m_screens)
        m_preparationQueue.async([this] { m_screens->forgetPreparedImageCapture(); });
}

QFuture<QString> CaptureEngine::recoverRecording(const QString& wav, const QUrl& destination)
{
    return runOnPool([this, wav, destination] {
        // Three outcomes: no failure answers the MP3's path; a failure with a new path means the
        // WAV was moved, and that path is the answer; a failure with the path still equal to wav
        // means nothing moved, and only that one throws.
        const Mp3Maker::Outcome outcome = m_mp3Maker.make(wav, destination.toLocalFile());
        // A WAV beside the destination is the recording recovered all the same.
        if (outcome.failure && outcome.path == wav)
            throw CaptureEngineError::keptAsWAV(wav, *outcome.failure);
        return outcome.path;
    });
}

// Stopping.

QFuture<void> CaptureEngine::stop()
{
    return runOnPool([this] { runStop(); });
}

void CaptureEngine::runStop()
{
    // Only the pointer is read under the lock. Stopping an audio recording drains the writing
    // queue and may convert to MP3, far too long to hold m_lock.
    const auto recording = withLock([this] { return m_recording; });
    if (!recording)
        return;
    std::exception_ptr brokenOff;
    try {
        // A capture that broke off comes back as a returned exception, with the file finished; a
        // file that could not be finished is thrown. Both paths clear m_recording, so a later stop
        // does not finish the same recording twice.
        brokenOff = recording->stop();
    } catch (...) {
        withLock([&] {
            if (m_recording == recording)
                m_recording = nullptr;
        });
        throw;
    }
    // A start on another pool thread may have made a newer recording current meanwhile; the
    // comparison keeps that one in place.
    withLock([&] {
        if (m_recording == recording)
            m_recording = nullptr;
    });
    // The file is complete with what came before the capture broke off; the user must still
    // learn that it broke off, rather than find a recording that ends early.
    if (brokenOff)
        std::rethrow_exception(brokenOff);
}

// A capture that had already broken off (its sound server gone) was reported when it broke off;
// the new one connects afresh and must not fail with it.
void CaptureEngine::finishRunningRecording()
{
    const auto recording = withLock([this] { return m_recording; });
    if (!recording || !recording->isCapturing())
        return;
    // The cause that stop may return is dropped here. An exception it throws passes on, and the
    // calling start then fails before it creates its own file.
    recording->stop();
    withLock([&] {
        if (m_recording == recording)
            m_recording = nullptr;
    });
}

} // namespace Korvel
