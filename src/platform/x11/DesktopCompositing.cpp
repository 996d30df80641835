/*
 * Asks the X server who owns the compositing selection of the connection's default screen and
 * reports whether there is an owner. It takes two round trips on a private connection, the atom
 * first because the owner request needs it; the deleters free the replies and close the connection
 * on a return and on a throw alike.
 */
#include "x11/DesktopCompositing.h"

#include "PlatformError.h"

#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace Korvel {

namespace {

struct ConnectionDeleter
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct ReplyDeleter
{
    void operator()(void* reply) const { std::free(reply); }
};

template <typename T> using Reply = std::unique_ptr<T, ReplyDeleter>;

} // namespace

bool isCompositingManagerRunning()
{
    int screen = 0;
    // xcb_connect never returns null; a failed connection is reported by has_error.
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(xcb_connect(nullptr, &screen));
    if (xcb_connection_has_error(connection.get()))
        throw PlatformError(QStringLiteral("Cannot connect to the X server."));

    // Screen 0 gives _NET_WM_CM_S0. The request passes 0 for only_if_exists, so the atom exists
    // even if no compositor ever named it.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection.get(),
        xcb_intern_atom(connection.get(), 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr));
    if (!atom)
        throw PlatformError(QStringLiteral("The X server did not answer an atom request."));

    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection.get(), xcb_get_selection_owner(connection.get(), atom->atom), nullptr));
    if (!owner)
        throw PlatformError(QStringLiteral("The X server did not answer a selection request."));
    return owner->owner != XCB_WINDOW_NONE;
}

} // namespace Korvel
