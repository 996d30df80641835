#include "WindowStack.h"

#include <algorithm>
#include <utility>

namespace Korvel::X11 {

WindowStack::WindowStack(xcb_connection_t* connection, xcb_window_t root,
                         const PictFormats& formats, std::vector<qint64> excludedProcessIDs)
    : m_connection(connection), m_root(root), m_formats(formats),
      m_excludedProcessIDs(std::move(excludedProcessIDs))
{
    m_wmState = internAtom(connection, "WM_STATE");
    m_netWmPid = internAtom(connection, "_NET_WM_PID");
    m_rootPixmapID = internAtom(connection, "_XROOTPMAP_ID");
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootMask);
}

void WindowStack::leaveOut(std::vector<qint64> processIDs)
{
    m_excludedProcessIDs = std::move(processIDs);
    forgetExclusions();
}

void WindowStack::forgetExclusions()
{
    for (auto& [id, window] : m_known)
        window.excluded.reset();
}

void WindowStack::drainEvents()
{
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
        const uint8_t type = event->response_type & 0x7f;
        switch (type) {
        case 0: // an error about a window that went away meanwhile
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (e->window == m_root) {
                if (e->atom == m_rootPixmapID)
                    m_backgroundChanged = true;
            } else if (e->atom == m_netWmPid || e->atom == m_wmState) {
                forgetExclusions();
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get());
            // The stack points into `m_known`; it is read again before the next frame.
            m_stack.clear();
            m_known.erase(e->window);
            m_dirty = true;
            break;
        }
        case XCB_CREATE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
        case XCB_CIRCULATE_NOTIFY: {
            // These share the layout of their first fields: the window the event was selected on.
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (e->event == m_root) {
                m_dirty = true;
            } else {
                // Something changed inside a top-level (a WM frame taking its client, say).
                const auto it = m_known.find(e->event);
                if (it != m_known.end())
                    it->second.excluded.reset();
            }
            break;
        }
        default:
            break;
        }
    }
}

const std::vector<WindowStack::Window*>& WindowStack::windows()
{
    if (m_dirty)
        refresh();
    return m_stack;
}

void WindowStack::refresh()
{
    xcb_connection_t* const c = m_connection;
    m_dirty = false;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_root), nullptr));
    checkConnection(c);
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(static_cast<size_t>(count));
    std::vector<xcb_get_geometry_cookie_t> geometryCookies(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        attributeCookies[size_t(i)] = xcb_get_window_attributes(c, children[i]);
        geometryCookies[size_t(i)] = xcb_get_geometry(c, children[i]);
    }
    m_stack.clear();
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, attributeCookies[size_t(i)], nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, geometryCookies[size_t(i)], nullptr));
        if (!attributes || !geometry || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto format = m_formats.byVisual.find(attributes->visual);
        if (format == m_formats.byVisual.end())
            continue;
        const xcb_window_t id = children[i];
        auto [it, isNew] = m_known.try_emplace(id);
        Window& window = it->second;
        if (isNew) {
            window.id = id;
            // Selected before anything is read, so no later change goes unnoticed.
            const uint32_t mask =
                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
            const uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
            window.picture = createPicture(c, id, format->second, XCB_RENDER_CP_SUBWINDOW_MODE,
                                           &includeInferiors);
        }
        window.translucent = geometry->depth == 32;
        window.rect =
            QRect(geometry->x + geometry->border_width, geometry->y + geometry->border_width,
                  geometry->width, geometry->height);
        m_stack.push_back(&window);
    }
    // Forget windows that left the top level or were unmapped; they are looked up again if
    // they come back.
    for (auto it = m_known.begin(); it != m_known.end();) {
        const bool listed = std::any_of(m_stack.begin(), m_stack.end(),
                                        [&](const Window* w) { return w->id == it->first; });
        if (listed) {
            ++it;
            continue;
        }
        it = m_known.erase(it);
    }
    checkConnection(c);
}

bool WindowStack::excluded(Window& window)
{
    if (!window.excluded)
        window.excluded = showsExcludedApplication(window.id);
    return *window.excluded;
}

bool WindowStack::excludedWindowShows(const QRect& area)
{
    for (Window* window : windows()) {
        if (window->rect.intersects(area) && excluded(*window))
            return true;
    }
    return false;
}

bool WindowStack::showsExcludedApplication(xcb_window_t window)
{
    if (m_excludedProcessIDs.empty())
        return false;
    xcb_connection_t* const c = m_connection;
    auto matches = [&](xcb_window_t w) {
        const std::optional<quint32> pid = cardinalProperty(c, w, m_netWmPid, XCB_ATOM_CARDINAL);
        return pid && std::find(m_excludedProcessIDs.begin(), m_excludedProcessIDs.end(),
                                qint64(*pid)) != m_excludedProcessIDs.end();
    };
    if (matches(window))
        return true;
    // A window manager's frame: the client is the descendant carrying WM_STATE.
    std::vector<xcb_window_t> level{window};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (xcb_window_t w : level) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
            if (!tree)
                continue;
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            next.insert(next.end(), kids, kids + xcb_query_tree_children_length(tree.get()));
        }
        for (xcb_window_t w : next) {
            if (hasProperty(c, w, m_wmState)) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
                return matches(w);
            }
        }
        level = std::move(next);
    }
    return false;
}

xcb_pixmap_t WindowStack::backgroundPixmap()
{
    const std::optional<quint32> pixmap =
        cardinalProperty(m_connection, m_root, m_rootPixmapID, XCB_ATOM_PIXMAP);
    return pixmap ? xcb_pixmap_t(*pixmap) : xcb_pixmap_t(0);
}

} // namespace Korvel::X11
