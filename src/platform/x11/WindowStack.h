// The top-level windows of an X screen, bottom to top, kept current from the server's events,
// and which of them show applications the capture leaves out.
#pragma once

#include "XcbSupport.h"

#include <QRect>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvel::X11 {

class WindowStack
{
public:
    struct Window
    {
        xcb_window_t id = 0;
        QRect rect; // root pixels, inside the border
        bool translucent = false;
        Picture picture;
        // Whether it shows an excluded application; none until looked up.
        std::optional<bool> excluded;
    };

    // Selects the root window's events. A window whose visual has no format in `formats` is
    // left out of the stack; `formats` must outlive the stack.
    WindowStack(xcb_connection_t* connection, xcb_window_t root, const PictFormats& formats,
                std::vector<qint64> excludedProcessIDs);
    WindowStack(const WindowStack&) = delete;
    WindowStack& operator=(const WindowStack&) = delete;

    // Leaves these applications' windows out from now on.
    void leaveOut(std::vector<qint64> processIDs);
    // Takes in the changes the server reported since the last call.
    void drainEvents();
    // Bottom to top, as the server stacks them; read again after a change.
    const std::vector<Window*>& windows();
    // Whether the window shows an application left out; looked up again after a change to it.
    bool excluded(Window& window);
    // Whether a window to leave out shows in `area` (root pixels).
    bool excludedWindowShows(const QRect& area);
    // Whether the root's background pixmap changed since the last call; true on the first.
    bool takeBackgroundChange() { return std::exchange(m_backgroundChanged, false); }
    // The background pixmap a wallpaper tool set on the root (_XROOTPMAP_ID); 0 when none.
    xcb_pixmap_t backgroundPixmap();

private:
    void refresh();
    bool showsExcludedApplication(xcb_window_t window);
    void forgetExclusions();

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    const PictFormats& m_formats;
    std::vector<qint64> m_excludedProcessIDs;
    xcb_atom_t m_wmState = 0;
    xcb_atom_t m_netWmPid = 0;
    xcb_atom_t m_rootPixmapID = 0;
    // The stack points into `m_known`, which caches windows across refreshes.
    std::vector<Window*> m_stack;
    std::unordered_map<xcb_window_t, Window> m_known;
    bool m_dirty = true;
    bool m_backgroundChanged = true;
};

} // namespace Korvel::X11
