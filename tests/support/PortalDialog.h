// GNOME 43's Screen Share dialog as a user sees it on a 1920x1080 monitor, watched through a
// screen cast that the run was already granted: whether the dialog is up, whether it offers
// Share, and where its parts are.
#pragma once

#include "portal/PortalCaptureSource.h"

#include <QCoreApplication>
#include <QImage>
#include <QPoint>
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
        ContentFilter filter;
        filter.display = watcher.shareableContent().displays.front();
        StreamConfiguration configuration;
        configuration.showsCursor = false;
        m_screen = offGuiThread([&] { return watcher.makeFrameSource(filter, configuration); });
    }

    bool isUp()
    {
        return shows(monitorRow, qRgb(0xff, 0xff, 0xff)) && shows(body, qRgb(0xfa, 0xfa, 0xfa));
    }
    bool offersShare() { return shows(shareButton, qRgb(0x35, 0x84, 0xe4)); }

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
