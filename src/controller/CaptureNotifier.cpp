/*
 * Turns the outcome of a capture into a desktop notification. A video first goes to a pool thread
 * for its first frame, and the result returns to this object's thread before it is notified; other
 * captures are notified at once. m_reading counts the frames still being read, and framesRead is
 * emitted when it falls to zero, which lets waitForDelivery hold back a process that is about to
 * leave. Without a notifications service nothing is told and nothing is waited for.
 */
#include "CaptureNotifier.h"

#include "CaptureKinds.h"
#include "Notifications.h"
#include "PoolTask.h"
#include "VideoFrameReader.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace Korvel {

CaptureNotifier::CaptureNotifier(std::shared_ptr<Notifications> notifications,
                                 std::shared_ptr<VideoFrameReader> videoFrames, QObject* parent)
    : QObject(parent), m_notifications(std::move(notifications)),
      m_videoFrames(std::move(videoFrames))
{}

CaptureNotifier::~CaptureNotifier() = default;

QString CaptureNotifier::savedSummary(CaptureKind kind)
{
    return kindText(captureKindInfo(kind).savedText);
}

QString CaptureNotifier::failedSummary()
{
    return tr("Capture failed");
}

QString CaptureNotifier::showInFilesTitle()
{
    return tr("Show in Files");
}

QString CaptureNotifier::openTitle()
{
    return tr("Open");
}

void CaptureNotifier::saved(CaptureKind kind, const QUrl& file, const QImage& image)
{
    if (!m_notifications)
        return;
    // A video's picture is its first frame.
    if (captureKindInfo(kind).formats != CaptureFormats::mp4 || !m_videoFrames) {
        notifySaved(kind, file, image);
        return;
    }
    // Decoding takes a few milliseconds, off the main thread; a video that cannot be read back
    // is still told of, without its picture.
    ++m_reading;
    // The task holds its own share of the reader, which therefore lives until the decoding has
    // ended even if this object goes first.
    QFuture<QImage> frame = runOnPool(
        [reader = m_videoFrames, file] { return reader->firstFrame(file, pictureBound); });
    // A failed read becomes a null image, so the continuation still runs and lowers m_reading;
    // otherwise waitForDelivery would sit out its whole timeout.
    frame.onFailed([] { return QImage(); }).then(this, [this, kind, file](const QImage& picture) {
        notifySaved(kind, file, picture);
        if (--m_reading == 0)
            Q_EMIT framesRead();
    });
}

void CaptureNotifier::notifySaved(CaptureKind kind, const QUrl& file, const QImage& image)
{
    Notification notification{
        savedSummary(kind), QFileInfo(file.toLocalFile()).fileName(), image, {}};
    if (m_buttons.showInFiles)
        notification.actions.push_back(
            {showInFilesTitle(), [reveal = m_buttons.showInFiles, file] { reveal(file); }});
    if (m_buttons.open)
        notification.actions.push_back(
            {openTitle(), [open = m_buttons.open, file] { open(file); }});
    m_notifications->notify(std::move(notification));
}

void CaptureNotifier::failed(const QString& message)
{
    if (m_notifications)
        m_notifications->notify({failedSummary(), message, QImage(), {}});
}

void CaptureNotifier::told(const QString& message)
{
    if (m_notifications)
        m_notifications->notify({QStringLiteral("Korvel"), message, QImage(), {}});
}

void CaptureNotifier::waitForDelivery(int timeoutMs)
{
    if (!m_notifications)
        return;
    const QDeadlineTimer deadline(timeoutMs);
    // One time budget covers both steps: of 1000 ms, 300 spent on frames leave 700 for delivery.
    // The loop is needed because the frames' continuations run as events on this thread.
    if (m_reading > 0) {
        QEventLoop loop;
        connect(this, &CaptureNotifier::framesRead, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    m_notifications->waitForDelivery(int(deadline.remainingTime()));
}

} // namespace Korvel
