/*
 * Passes requests from outside the window to the controller and brings each outcome back to the
 * callbacks of whoever asked. The controller answers by signals that carry a file, so a request is
 * kept until a signal for its file arrives: snapshots and stops in lists, a recording's start
 * alone in m_starting. Once a recording runs, its file is held in m_recording until saved() or
 * captureFailed() ends it. Signals may arrive while a controller call is still running, which
 * m_inStartCall marks.
 */
#include "CaptureCommands.h"

#include "CaptureEngineError.h"
#include "CaptureKinds.h"
#include "RegionSelector.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace Korvel {

namespace {

// Areas checked here and areas dragged out in the overlay share one lower limit; changing only one
// of the two constants stops the build.
static_assert(minimumAreaSidePx == int(RegionSelector::minimumSide));

CaptureOptions captureOptions(const CaptureRequest& request)
{
    CaptureOptions options;
    options.snapshotFormat = request.snapshotFormat;
    options.audioFormat = request.audioFormat;
    if (request.folder)
        options.folder = QUrl::fromLocalFile(*request.folder);
    // Whoever asked from outside the window gets the path, and a notification, not a file
    // manager window.
    options.revealsFile = false;
    return options;
}

QString notRecordingText()
{
    return QCoreApplication::translate("Korvel::CaptureCommands", "Korvel is not recording.");
}

} // namespace

CaptureCommands::CaptureCommands(KorvelController& controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
    // With sender and receiver on one thread the handlers run at once, inside whatever controller
    // call emits the signal.
    connect(&m_controller, &KorvelController::captureSaved, this, &CaptureCommands::saved);
    connect(&m_controller, &KorvelController::captureFailed, this, &CaptureCommands::captureFailed);
    // A recording's file is set once its mode is, so the file tells that it runs.
    connect(&m_controller, &KorvelController::lastSavedURLChanged, this,
            &CaptureCommands::recordingBegan);
}

QString CaptureCommands::areaNotChosenText()
{
    return QCoreApplication::translate("Korvel::CaptureCommands", "The video area was not chosen.");
}

bool CaptureCommands::isRecording() const
{
    return isRecordingMode(m_controller.mode());
}

void CaptureCommands::capture(CaptureKind kind, const CaptureRequest& request, Succeeded succeeded,
                              Failed failed)
{
    // Only this entry asks whether the desktop offers the kind; snapshot(), recordAudio() and
    // recordVideo() called directly do not.
    if (const std::optional<QString> reason = m_controller.unavailableReason(kind))
        throw CaptureEngineError::refused(*reason);
    switch (kind) {
    case CaptureKind::snapshot:
        snapshot(request, std::move(succeeded), std::move(failed));
        return;
    case CaptureKind::audio:
        recordAudio(request, std::move(succeeded), std::move(failed));
        return;
    case CaptureKind::video:
        recordVideo(request, std::move(succeeded), std::move(failed));
        return;
    }
    throw CaptureEngineError::refused(QCoreApplication::translate(
        "Korvel::CaptureCommands", "This Korvel cannot take that kind of capture."));
}

void CaptureCommands::snapshot(const CaptureRequest& request, Succeeded saved, Failed failed)
{
    // A snapshot ends in the home screen, which would leave the recording with no way to stop it.
    refuseWhileRecording();
    // A failure kept from an earlier call must not be taken for this one's. The flag makes
    // captureFailed() store a failure that has no file, as there is no entry yet to match it with.
    m_immediateFailure.reset();
    m_inStartCall = true;
    const QUrl to = m_controller.takeSnapshot(captureOptions(request));
    m_inStartCall = false;
    // No file means that nothing was started: the caller gets the stored reason, or the missing
    // display when the controller gave none.
    if (to.isEmpty()) {
        const QString message =
            m_immediateFailure.value_or(CaptureEngineError::noDisplay().errorDescription());
        notifyFailure(message);
        failed(message);
        return;
    }
    m_snapshots.push_back({to, std::move(saved), std::move(failed)});
}

void CaptureCommands::refuseWhileRecording() const
{
    // m_starting covers the time before the mode changes, such as while the user still drags out
    // the area.
    if (isRecording() || m_starting)
        throw CaptureEngineError::refused(QCoreApplication::translate(
            "Korvel::CaptureCommands",
            "Korvel is recording already; \"korvel stop\" ends that recording."));
}

void CaptureCommands::recordAudio(const CaptureRequest& request, Succeeded started, Failed failed)
{
    refuseWhileRecording();
    const CaptureOptions options = captureOptions(request);
    startRecording([this, options] { return m_controller.startAudio(options); }, std::move(started),
                   std::move(failed));
}

void CaptureCommands::recordVideo(const CaptureRequest& request, Succeeded started, Failed failed)
{
    refuseWhileRecording();
    const CaptureOptions options = captureOptions(request);
    if (!request.area) {
        startRecording(
            [this, options] {
                // Taking the request out of m_starting before calling back settles it once: a
                // second dismissal or a late signal finds nothing to answer. Unlike other
                // failures, a dismissed overlay is not notified on the desktop.
                m_controller.beginVideoSelection(options, [this] {
                    if (const std::optional<Waiting> waiting =
                            std::exchange(m_starting, std::nullopt))
                        waiting->failed(areaNotChosenText());
                });
                // The file is named once the user has dragged out the area.
                return QUrl();
            },
            std::move(started), std::move(failed));
        return;
    }
    // frames keeps the order of screens, so an index found in one holds for the other. With two
    // 1920x1080 screens side by side, the area 800x600+2000+100 gives index 1. An area on no
    // single screen throws here, before m_starting is set.
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> frames;
    for (const QScreen* screen : screens)
        frames << screen->geometry();
    QScreen* screen = screens.value(screenHolding(*request.area, frames));
    const QRectF area(*request.area);
    startRecording(
        [this, area, screen, options] { return m_controller.startVideo(area, screen, options); },
        std::move(started), std::move(failed));
}

void CaptureCommands::startRecording(const std::function<QUrl()>& start, Succeeded started,
                                     Failed failed)
{
    m_immediateFailure.reset();
    // Set before the call, since recordingBegan() may answer the request while start() still runs;
    // m_starting is then empty again afterwards.
    m_starting = Waiting{QUrl(), std::move(started), std::move(failed)};
    m_inStartCall = true;
    const QUrl to = start();
    m_inStartCall = false;
    if (!m_starting)
        return;
    if (m_immediateFailure) {
        const Waiting waiting = *std::exchange(m_starting, std::nullopt);
        notifyFailure(*m_immediateFailure);
        waiting.failed(*m_immediateFailure);
        return;
    }
    // With a file named, captureFailed() can tell this start's failure from others; in the
    // overlay's turn it stays empty and takes any failure that is not a waiting snapshot's.
    m_starting->url = to;
}

void CaptureCommands::cancelStart()
{
    // No file named yet: the overlay's turn.
    if (m_starting && m_starting->url.isEmpty() && !m_inStartCall)
        m_controller.cancelVideoSelection();
}

void CaptureCommands::stop(Succeeded finished, Failed failed)
{
    if (!isRecording()) {
        failed(notRecordingText());
        return;
    }
    // Queued before the controller is asked, so an answer within that call finds it. Only the
    // first stop asks the controller; later ones join the list and get the same file.
    m_stops.push_back({m_recording, std::move(finished), std::move(failed)});
    if (m_stops.size() == 1)
        m_controller.stopCapture();
}

void CaptureCommands::recordingBegan()
{
    if (!isRecordingMode(m_controller.mode()))
        return;
    // Also a recording begun in the window or the tray menu: a stop asked for here waits for it.
    m_recording = m_controller.lastSavedURL().value_or(QUrl());
    if (!m_starting)
        return;
    // Emptied first, so that a callback asking for something new finds no start pending.
    const Waiting waiting = *std::exchange(m_starting, std::nullopt);
    waiting.succeeded(m_recording.toLocalFile());
}

void CaptureCommands::notifyFailure(const QString& message) const
{
    if (!m_windowShown || !m_windowShown())
        m_controller.notifier().failed(message);
}

void CaptureCommands::saved(const QUrl& url)
{
    const auto snapshot = std::find_if(m_snapshots.begin(), m_snapshots.end(),
                                       [&](const Waiting& w) { return w.url == url; });
    if (snapshot != m_snapshots.end()) {
        // Copied and erased before the callback runs, because a callback that asks for another
        // snapshot changes m_snapshots and would invalidate the iterator.
        const Waiting waiting = *snapshot;
        m_snapshots.erase(snapshot);
        waiting.succeeded(url.toLocalFile());
        return;
    }
    if (url != m_recording)
        return;
    m_recording.clear();
    // The list is emptied first, so a stop asked for by a callback goes into a new one.
    const std::vector<Waiting> stops = std::exchange(m_stops, {});
    for (const Waiting& waiting : stops)
        waiting.succeeded(url.toLocalFile());
    Q_EMIT recordingFinished(url.toLocalFile());
}

void CaptureCommands::captureFailed(const QUrl& url, const QString& message)
{
    // Kept for snapshot() or startRecording() to read when the call returns; both notify and
    // answer then, so doing it here as well would report twice.
    if (url.isEmpty() && m_inStartCall) {
        m_immediateFailure = message;
        return;
    }
    const auto snapshot = std::find_if(m_snapshots.begin(), m_snapshots.end(),
                                       [&](const Waiting& w) { return w.url == url; });
    if (snapshot != m_snapshots.end()) {
        const Waiting waiting = *snapshot;
        m_snapshots.erase(snapshot);
        notifyFailure(message);
        waiting.failed(message);
        return;
    }
    // A start that fails after its call returned, or a recording begun in the overlay's turn.
    if (m_starting && (m_starting->url.isEmpty() || m_starting->url == url)) {
        const Waiting waiting = *std::exchange(m_starting, std::nullopt);
        notifyFailure(message);
        waiting.failed(message);
        return;
    }
    // An empty url equals an empty m_recording, so without the first test a failure without a file
    // would count as a recording's.
    if (m_recording.isEmpty() || url != m_recording)
        return;
    m_recording.clear();
    notifyFailure(message);
    const std::vector<Waiting> stops = std::exchange(m_stops, {});
    for (const Waiting& waiting : stops)
        waiting.failed(message);
    Q_EMIT recordingFailed(url.toLocalFile(), message);
}

} // namespace Korvel
