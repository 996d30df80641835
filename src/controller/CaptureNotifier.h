// The desktop notification Korvel gives after each capture, and after a failure that no window
// of Korvel's shows. Main thread only.
#pragma once

#include "CaptureModel.h"

#include <QImage>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

namespace Korvel {

class Notifications;
class VideoFrameReader;

class CaptureNotifier : public QObject
{
    Q_OBJECT

public:
    // Larger than any desktop shows a notification's picture.
    static constexpr QSize pictureBound{256, 256};
    // What the notifications' buttons do with the capture's file; a process that leaves once
    // its capture is saved offers none, as no one would be left to press them.
    struct Buttons
    {
        std::function<void(const QUrl&)> showInFiles;
        std::function<void(const QUrl&)> open;
    };

    // Either may be null: then nothing is notified, or a video's notification has no picture.
    CaptureNotifier(std::shared_ptr<Notifications> notifications,
                    std::shared_ptr<VideoFrameReader> videoFrames, QObject* parent = nullptr);
    ~CaptureNotifier() override;

    void setButtons(Buttons buttons) { m_buttons = std::move(buttons); }

    // image: the snapshot's own; a video's first frame is read from its file.
    void saved(CaptureKind kind, const QUrl& file, const QImage& image = {});
    void failed(const QString& message);
    // Something the user should know that is no capture's outcome, such as a key Korvel lacks.
    void told(const QString& message);
    // See Notifications::waitForDelivery; waits also for a video's picture being read.
    void waitForDelivery(int timeoutMs);

    static QString savedSummary(CaptureKind kind);
    static QString failedSummary();
    static QString showInFilesTitle();
    static QString openTitle();

Q_SIGNALS:
    void framesRead();

private:
    void notifySaved(CaptureKind kind, const QUrl& file, const QImage& image);

    std::shared_ptr<Notifications> m_notifications;
    std::shared_ptr<VideoFrameReader> m_videoFrames;
    Buttons m_buttons;
    int m_reading = 0;
};

} // namespace Korvel
