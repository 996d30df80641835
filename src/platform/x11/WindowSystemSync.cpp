#include "x11/WindowSystemSync.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace Korvel {

void syncWithWindowSystem()
{
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return;
    // Any request with a reply is a round trip: the server answers it after every earlier one.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace Korvel
