// Internal XCB helpers of the X11 capture code: owned replies and connections, atoms, RandR
// monitors. Only src/platform/x11 includes this header.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <memory>
#include <optional>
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

// An XRender picture, freed with its owner; nothing is sent on a broken connection.
class Picture
{
public:
    Picture() = default;
    Picture(xcb_connection_t* connection, xcb_render_picture_t id)
        : m_connection(connection), m_id(id)
    {}
    Picture(Picture&& other) noexcept
        : m_connection(other.m_connection), m_id(std::exchange(other.m_id, 0))
    {}
    Picture& operator=(Picture&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_connection = other.m_connection;
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~Picture() { reset(); }

    xcb_render_picture_t get() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }
    void reset()
    {
        if (m_id && !xcb_connection_has_error(m_connection))
            xcb_render_free_picture(m_connection, m_id);
        m_id = 0;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_render_picture_t m_id = 0;
};

// A new picture of the drawable, with xcb_render_create_picture's value mask and list.
Picture createPicture(xcb_connection_t* connection, xcb_drawable_t drawable,
                      xcb_render_pictformat_t format, uint32_t valueMask = 0,
                      const void* valueList = nullptr);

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
