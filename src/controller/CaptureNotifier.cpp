#include "CaptureNotifier.h"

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

QString CaptureNotifier::savedSummary(Capture capture)
{
    switch (capture) {
    case Capture::snapshot:
        return tr("Snapshot saved");
    case Capture::audio:
        return tr("Audio recording saved");
    case Capture::video:
        break;
    }
    return tr("Video saved");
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

void CaptureNotifier::saved(Capture capture, const QUrl& file, const QImage& image)
{
    if (!m_notifications)
        return;
    if (capture != Capture::video || !m_videoFrames) {
        notifySaved(capture, file, image);
        return;
    }
    // Decoding takes a few milliseconds, off the main thread; a video that cannot be read back
    // is still told of, without its picture.
    ++m_reading;
    QFuture<QImage> frame = runOnPool(
        [reader = m_videoFrames, file] { return reader->firstFrame(file, pictureBound); });
    frame.onFailed([] { return QImage(); }).then(this, [this, file](const QImage& picture) {
        notifySaved(Capture::video, file, picture);
        if (--m_reading == 0)
            Q_EMIT framesRead();
    });
}

void CaptureNotifier::notifySaved(Capture capture, const QUrl& file, const QImage& image)
{
    Notification notification{
        savedSummary(capture), QFileInfo(file.toLocalFile()).fileName(), image, {}};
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
    if (m_reading > 0) {
        QEventLoop loop;
        connect(this, &CaptureNotifier::framesRead, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    m_notifications->waitForDelivery(int(deadline.remainingTime()));
}

} // namespace Korvel
