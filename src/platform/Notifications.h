// Desktop notifications: a short message among the desktop's others, with a picture and buttons.
// Main thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>

namespace Korvel {

struct NotificationAction
{
    QString label;
    // Called on the main thread when the user picks the button, at most once.
    std::function<void()> invoked;
};

struct Notification
{
    QString summary;
    // Plain text, never markup.
    QString body;
    // Shown beside the text, scaled down to a thumbnail; null: none.
    QImage image;
    // Shown only where the desktop's notifications have buttons.
    QList<NotificationAction> actions;
};

class Notifications
{
public:
    virtual ~Notifications() = default;
    // Hands the notification to the desktop without waiting for it. Where no notification server
    // runs nothing happens, and nothing is said.
    virtual void notify(Notification notification) = 0;
    // Returns once every notification handed over so far has reached the desktop or failed to,
    // or after timeoutMs: for a process about to leave, whose unsent messages would be lost.
    virtual void waitForDelivery(int timeoutMs) = 0;
};

} // namespace Korvel
