/*
 * Wraps the xcb requests that the X11 code shares, turning replies into plain values. Most
 * functions send a request, wait for its reply and report a missing one as an empty value, which
 * can mean a protocol error, a vanished window or a lost connection. checkConnection tells the
 * last case apart by throwing PlatformError; internAtom and monitors call it themselves, while
 * after the others it is up to the caller. connectToDisplay comes first, since the rest work on an
 * open connection.
 */
#include "XcbSupport.h"

#include "PlatformError.h"

#include <QCoreApplication>

#include <algorithm>
#include <xcb/randr.h>

namespace Korvel::X11 {

// The screen number is the one in the display name, so ":0.1" stores 1; a null screenNumber means
// the caller does not need it.
Connection connectToDisplay(const QByteArray& displayName, int* screenNumber)
{
    int screen = 0;
    // A null name makes xcb read DISPLAY. xcb_connect returns an object even on failure, so the
    // error has to be asked for, and the object still has to be disconnected.
    Connection connection(
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screen));
    if (xcb_connection_has_error(connection.get())) {
        const QString name = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY")
                                                   : QString::fromLocal8Bit(displayName);
        throw PlatformError(
            name.isEmpty() ? QCoreApplication::translate("Korvel::XcbSupport",
                                                         "No X display is set (DISPLAY is empty).")
                           : QCoreApplication::translate("Korvel::XcbSupport",
                                                         "Cannot open the X display “%1”.")
                                 .arg(name));
    }
    if (screenNumber)
        *screenNumber = screen;
    return connection;
}

// The screen returned is part of the connection's setup data and must not be used after the
// connection closes.
xcb_screen_t* screenOf(xcb_connection_t* connection, int screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == screenNumber)
            return it.data;
    }
    throw PlatformError(
        QCoreApplication::translate("Korvel::XcbSupport", "The X display has no screen %1.")
            .arg(screenNumber));
}

void checkConnection(xcb_connection_t* connection)
{
    if (xcb_connection_has_error(connection))
        throw PlatformError(QCoreApplication::translate(
            "Korvel::XcbSupport", "The connection to the X server was lost."));
}

// The connection is checked before the reply is judged, so XCB_ATOM_NONE means the server gave no
// atom, as when onlyIfExists is set and nobody has interned the name, and not that the server has
// gone.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, onlyIfExists ? 1 : 0,
                                              static_cast<uint16_t>(strlen(name)), name),
                              nullptr));
    checkConnection(connection);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The client picks the id, so nothing is waited for. The request is unchecked: an error shows up
// later among the connection's events, not here.
Picture createPicture(xcb_connection_t* connection, xcb_drawable_t drawable,
                      xcb_render_pictformat_t format, uint32_t valueMask, const void* valueList)
{
    const xcb_render_picture_t id = xcb_generate_id(connection);
    xcb_render_create_picture(connection, id, drawable, format, valueMask, valueList);
    return Picture(connection, id);
}

// Without a reply the formats come back as default-constructed, so callers have to expect missing
// entries.
PictFormats queryPictFormats(xcb_connection_t* connection)
{
    PictFormats formats;
    Reply<xcb_render_query_pict_formats_reply_t> reply(xcb_render_query_pict_formats_reply(
        connection, xcb_render_query_pict_formats(connection), nullptr));
    if (!reply)
        return formats;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t* f = it.data;
        // Accepts the layout with alpha in the top byte, then red, green and blue: in 0x80ff0000
        // alpha is 0x80 and red is 0xff. This is how QImage's 32-bit ARGB formats lay out a pixel.
        if (f->type == XCB_RENDER_PICT_TYPE_DIRECT && f->depth == 32 &&
            f->direct.alpha_mask == 0xff && f->direct.alpha_shift == 24 &&
            f->direct.red_shift == 16 && f->direct.green_shift == 8 && f->direct.blue_shift == 0)
            formats.argb32 = f->id;
    }
    // Walks the screens, their depths and the visuals of each depth. Windows have a visual to look
    // up, but pixmaps have just a depth, hence the two tables.
    for (auto s = xcb_render_query_pict_formats_screens_iterator(reply.get()); s.rem > 0;
         xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem > 0;
             xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem > 0;
                 xcb_render_pictvisual_next(&v)) {
                formats.byVisual[v.data->visual] = v.data->format;
                formats.byDepth.emplace(d.data->depth, v.data->format);
            }
        }
    }
    return formats;
}

bool compositingManagerRunning(xcb_connection_t* connection, int screenNumber)
{
    // The selection is per screen: screen 0 asks for _NET_WM_CM_S0. A compositing manager owns it
    // for as long as it runs.
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    const xcb_atom_t atom = internAtom(connection, selection.constData());
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

QByteArray atomName(xcb_connection_t* connection, xcb_atom_t atom)
{
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length is passed; the bytes are
    // copied, since the reply is freed on return.
    return QByteArray(xcb_get_atom_name_name(reply.get()),
                      xcb_get_atom_name_name_length(reply.get()));
}

// Returns an empty list for a missing property, a wrong type or format and a vanished window
// alike.
std::vector<quint32> cardinalListProperty(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_atom_t property, xcb_atom_t type)
{
    // The length counts 32-bit units, so up to 65536 values are read and a longer list is cut
    // there.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 3 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<quint32>(values, values + count);
}

std::optional<quint32> cardinalProperty(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t property, xcb_atom_t type)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr));
    // A property can have the right type and format and still hold nothing, so the length is
    // checked before the value is read.
    if (!reply || reply->format != 32 || reply->type != type ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

bool hasProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    // Asks for zero units of data: the type in the reply alone tells whether the property exists.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

bool extensionPresent(xcb_connection_t* connection, xcb_extension_t* extension)
{
    // xcb caches this answer and owns it, so it must not be freed and is not put in a Reply. The
    // first call for an extension may wait for the server.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

// Returns at least one monitor or throws. Without RandR 1.5, which introduced the monitor
// requests, or with no active monitor, the whole X screen stands in as one.
std::vector<Monitor> monitors(xcb_connection_t* connection, xcb_screen_t* screen)
{
    std::vector<Monitor> result;
    if (extensionPresent(connection, &xcb_randr_id)) {
        Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
            connection, xcb_randr_query_version(connection, 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            // Both requests are sent before either reply is awaited. The final 1 limits the answer
            // to active monitors.
            const auto monitorsCookie = xcb_randr_get_monitors(connection, screen->root, 1);
            const auto primaryCookie = xcb_randr_get_output_primary(connection, screen->root);
            Reply<xcb_randr_get_monitors_reply_t> reply(
                xcb_randr_get_monitors_reply(connection, monitorsCookie, nullptr));
            Reply<xcb_randr_get_output_primary_reply_t> primary(
                xcb_randr_get_output_primary_reply(connection, primaryCookie, nullptr));
            const xcb_randr_output_t primaryOutput = primary ? primary->output : XCB_NONE;
            if (reply) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t* info = it.data;
                    Monitor monitor;
                    // The name is an atom, a number the server keeps for its lifetime, which is
                    // why it can serve as a display ID.
                    monitor.name = info->name;
                    monitor.pixelRect = QRect(info->x, info->y, info->width, info->height);
                    monitor.primary = info->primary != 0;
                    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(info);
                    const int outputCount = xcb_randr_monitor_info_outputs_length(info);
                    // A monitor counts as primary by its own flag or because it contains the
                    // primary output, so one spanning two outputs qualifies through either.
                    if (primaryOutput != XCB_NONE &&
                        std::find(outputs, outputs + outputCount, primaryOutput) !=
                            outputs + outputCount)
                        monitor.primary = true;
                    result.push_back(monitor);
                }
                for (Monitor& monitor : result)
                    monitor.nameText = atomName(connection, monitor.name);
            }
        }
    }
    // A connection lost on the way would leave monitors with empty names, which looks like a
    // normal answer.
    checkConnection(connection);
    if (result.empty()) {
        Monitor whole;
        whole.name = internAtom(connection, "KORVEL_WHOLE_SCREEN");
        whole.nameText = QByteArrayLiteral("KORVEL_WHOLE_SCREEN");
        whole.pixelRect = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        whole.primary = true;
        result.push_back(whole);
    }
    return result;
}

} // namespace Korvel::X11
