// GNOME 43's Screen Share dialog as a user sees it on a 1920x1080 monitor, watched through a
// screen cast that the run was already granted: whether the dialog is up, whether it offers
// Share, and where its parts are.
#pragma once

#include "RemoteInput.h"
#include "portal/PortalCaptureSource.h"

#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QTest>
#include <cstdlib>
#include <future>
#include <memory>

namespace Korvel::Test {

// Runs `work` on a thread of its own while the GUI thread goes on with its events (the portal's
// sessions hide and show windows through it).
template <typename Work> auto offGuiThread(Work work)
{
    auto future = std::async(std::launch::async, work);
    while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return future.get();
}

class PortalDialog
{
public:
    // Where each part is, away from its text.
    static constexpr QPoint monitorRow{958, 600};
    static constexpr QPoint body{958, 660};
    static constexpr QPoint shareButton{1140, 420};

    explicit PortalDialog(PortalCaptureSource& watcher)
    {
        ScreenArea screen;
        screen.display = watcher.content().displays.front();
        m_screen = offGuiThread([&] { return watcher.makeFrameSource(screen); });
    }

    bool isUp()
    {
        return shows(monitorRow, qRgb(0xff, 0xff, 0xff)) && shows(body, qRgb(0xfa, 0xfa, 0xfa));
    }
    bool offersShare() { return shows(shareButton, qRgb(0x35, 0x84, 0xe4)); }

    // Each answers as a user does, only once the dialog is up: a key or click that reaches
    // another window first makes the compositor deny the dialog the focus, and a full-screen
    // window then covers it. Empty when the answer was given, else what went wrong.

    // The monitor, then Share once the dialog offers it.
    QString share(RemoteInput& input)
    {
        if (!QTest::qWaitFor([&] { return isUp(); }, 60000))
            return QStringLiteral("the dialog did not show");
        input.click(monitorRow);
        if (!QTest::qWaitFor([&] { return offersShare(); }, 30000))
            return QStringLiteral("choosing the monitor offered no Share");
        input.click(shareButton);
        return {};
    }

    // Escape until the dialog has gone. It may show before it has the keyboard; a click on it
    // gives it that.
    QString cancel(RemoteInput& input)
    {
        if (!QTest::qWaitFor([&] { return isUp(); }, 60000))
            return QStringLiteral("the dialog did not show");
        for (int tries = 0; tries < 20 && isUp(); ++tries) {
            input.type(keysym::escape);
            if (!QTest::qWaitFor([&] { return !isUp(); }, 1000))
                input.click(body);
        }
        return isUp() ? QStringLiteral("the dialog did not close") : QString();
    }

private:
    bool shows(QPoint at, QRgb colour)
    {
        m_screen->grab(m_frame);
        const QRgb seen = m_frame.pixel(at);
        return std::abs(qRed(seen) - qRed(colour)) <= 6 &&
               std::abs(qGreen(seen) - qGreen(colour)) <= 6 &&
               std::abs(qBlue(seen) - qBlue(colour)) <= 6;
    }

    std::unique_ptr<PortalFrameSource> m_screen;
    QImage m_frame;
};

} // namespace Korvel::Test
