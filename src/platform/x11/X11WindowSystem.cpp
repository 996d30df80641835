/*
 * Answers for the desktop over two kinds of connection. Asking about the compositing manager or
 * blur support opens a connection that closes again on return, while the round trip and the blur
 * request go over Qt's own, because they concern requests and windows made there. A display that
 * cannot be opened counts as a no, and without Qt's connection the other two do nothing.
 */
#include "X11WindowSystem.h"

#include "PlatformError.h"
#include "XcbSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace Korvel {

namespace {

constexpr const char* blurBehindRegion = "_KDE_NET_WM_BLUR_BEHIND_REGION";

xcb_connection_t* qtConnection()
{
    // Null without an application object or on a platform other than xcb. The connection found
    // here stays Qt's, so callers must not close it.
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    return connection;
}

} // namespace

bool X11WindowSystem::compositingManagerRunning()
{
    try {
        int screenNumber = 0;
        const X11::Connection connection = X11::connectToDisplay({}, &screenNumber);
        return X11::compositingManagerRunning(connection.get(), screenNumber);
    } catch (const PlatformError&) {
        return false;
    }
}

void X11WindowSystem::sync()
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return;
    // Any request with a reply is a round trip: the server answers it after every earlier one.
    X11::Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

QPixmap X11WindowSystem::screenPicture(QScreen* screen)
{
    // Window 0 stands for the whole desktop, so this application's own windows are in the picture
    // if they are already mapped.
    return screen->grabWindow(0);
}

bool X11WindowSystem::blurBehindAvailable()
{
    try {
        int screenNumber = 0;
        const X11::Connection connection = X11::connectToDisplay({}, &screenNumber);
        if (!X11::compositingManagerRunning(connection.get(), screenNumber))
            return false;
        // Looks the atom up without creating it: a name no client has interned cannot be on the
        // root window, so the property request is then skipped.
        const xcb_atom_t atom = X11::internAtom(connection.get(), blurBehindRegion, true);
        const xcb_screen_t* screen = X11::screenOf(connection.get(), screenNumber);
        return atom != XCB_ATOM_NONE && screen &&
               X11::hasProperty(connection.get(), screen->root, atom);
    } catch (const PlatformError&) {
        return false;
    }
}

void X11WindowSystem::blurBehind(QWindow& window)
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return;
    // No rectangles: the whole window.
    const xcb_atom_t atom = X11::internAtom(connection, blurBehindRegion);
    // winId() creates the native window when there is none yet, so the property can be set before
    // the window is shown.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), atom, XCB_ATOM_CARDINAL, 32, 0,
                        nullptr);
    xcb_flush(connection);
}

} // namespace Korvel
