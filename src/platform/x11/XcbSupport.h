// Internal XCB helpers of the X11 capture code: owned replies and connections, atoms, RandR
// monitors. Only src/platform/x11 includes this header.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace Korvel::X11 {

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter
{
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Opens the display (null or empty: $DISPLAY); throws PlatformError when it cannot be opened.
Connection connectToDisplay(const QByteArray& displayName, int* screenNumber = nullptr);
xcb_screen_t* screenOf(xcb_connection_t* connection, int screenNumber);
// Throws PlatformError when the connection is broken (the X server went away).
void checkConnection(xcb_connection_t* connection);

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false);
QByteArray atomName(xcb_connection_t* connection, xcb_atom_t atom);

// A 32-bit CARDINAL or WINDOW property's first value.
std::optional<quint32> cardinalProperty(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t property, xcb_atom_t type);
std::vector<quint32> cardinalListProperty(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_atom_t property, xcb_atom_t type);
bool hasProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);

// Whether some client owns the screen's _NET_WM_CM_S<screen> selection; false without an answer.
bool compositingManagerRunning(xcb_connection_t* connection, int screenNumber);

struct Monitor
{
    xcb_atom_t name = XCB_ATOM_NONE;
    QByteArray nameText;
    // In root-window pixels.
    QRect pixelRect;
    bool primary = false;
};

// Active RandR monitors in the server's order; the one holding the primary output counts as
// primary even when its own flag is off. Without RandR 1.5, the whole screen as one monitor.
std::vector<Monitor> monitors(xcb_connection_t* connection, xcb_screen_t* screen);

bool extensionPresent(xcb_connection_t* connection, xcb_extension_t* extension);

} // namespace Korvel::X11
