#include "X11WindowSystem.h"

#include "PlatformError.h"
#include "XcbSupport.h"

#include <QGuiApplication>
#include <QScreen>

namespace Korvel {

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
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return;
    // Any request with a reply is a round trip: the server answers it after every earlier one.
    X11::Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

QPixmap X11WindowSystem::screenPicture(QScreen* screen)
{
    return screen->grabWindow(0);
}

} // namespace Korvel
