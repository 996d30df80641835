// Internal XCB helpers of the X11 capture code: owned replies and connections, atoms, RandR
// monitors. Only src/platform/x11 includes this header.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>
#include <xcb/render.h>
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

// A resource the X server holds for us (a pixmap, a picture, a graphics context, a shared
// memory segment), freed with its owner; nothing is sent on a broken connection.
template <typename Id, xcb_void_cookie_t (*Free)(xcb_connection_t*, Id)> class ServerResource
{
public:
    ServerResource() = default;
    ServerResource(xcb_connection_t* connection, Id id) : m_connection(connection), m_id(id) {}
    ServerResource(ServerResource&& other) noexcept
        : m_connection(other.m_connection), m_id(std::exchange(other.m_id, 0))
    {}
    ServerResource& operator=(ServerResource&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_connection = other.m_connection;
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ServerResource(const ServerResource&) = delete;
    ServerResource& operator=(const ServerResource&) = delete;
    ~ServerResource() { reset(); }

    Id get() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }
    void reset()
    {
        if (m_id && !xcb_connection_has_error(m_connection))
            Free(m_connection, m_id);
        m_id = 0;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    Id m_id = 0;
};

using Picture = ServerResource<xcb_render_picture_t, xcb_render_free_picture>;
using Pixmap = ServerResource<xcb_pixmap_t, xcb_free_pixmap>;

// A new picture of the drawable, with xcb_render_create_picture's value mask and list.
Picture createPicture(xcb_connection_t* connection, xcb_drawable_t drawable,
                      xcb_render_pictformat_t format, uint32_t valueMask = 0,
                      const void* valueList = nullptr);

// What RENDER offers: the 32-bit ARGB format and the formats of the screen's visuals and depths.
struct PictFormats
{
    xcb_render_pictformat_t argb32 = 0;
    std::unordered_map<xcb_visualid_t, xcb_render_pictformat_t> byVisual;
    std::unordered_map<uint8_t, xcb_render_pictformat_t> byDepth;
};
// Empty when the server does not answer.
PictFormats queryPictFormats(xcb_connection_t* connection);

// X11's 16-bit coordinates and sizes.
inline int16_t i16(int v)
{
    return static_cast<int16_t>(v);
}
inline uint16_t u16(int v)
{
    return static_cast<uint16_t>(v);
}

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
