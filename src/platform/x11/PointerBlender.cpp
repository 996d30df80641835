/*
 * Draws the pointer over a frame on the client's side, in two steps. request() sends the question
 * and keeps its cookie; blendInto() waits for the answer and mixes the cursor into the frame,
 * whose pixels must be 32 bits wide.
 */
#include "PointerBlender.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Korvel::X11 {

PointerBlender::PointerBlender(xcb_connection_t* connection, bool wanted, const CaptureArea& area)
    : m_connection(connection), m_sourcePixels(area.sourcePixels), m_output(area.output)
{
    if (wanted && extensionPresent(connection, &xcb_xfixes_id)) {
        // XFixes expects a client to state its version before other requests, and cursor images
        // are there from version 1.
        Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
        m_available = version && version->major_version >= 1;
    }
}

void PointerBlender::request()
{
    if (!m_available)
        return;
    // An answer that a failed read left unread.
    if (m_pending)
        xcb_discard_reply(m_connection, m_pending->sequence);
    m_pending = xcb_xfixes_get_cursor_image(m_connection);
}

void PointerBlender::blendInto(QImage& frame)
{
    if (!m_pending)
        return;
    // The cookie is taken out before the wait, so an answer is read once and a second call without
    // a new request() draws nothing.
    Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(xcb_xfixes_get_cursor_image_reply(
        m_connection, *std::exchange(m_pending, std::nullopt), nullptr));
    if (!cursor)
        return;
    const double sx = double(m_output.width()) / m_sourcePixels.width();
    const double sy = double(m_output.height()) / m_sourcePixels.height();
    // The hotspot's offset gives the image's corner, and only that position is scaled: x 2000,
    // hotspot 4, source at 1920 and half size give 38. The image keeps its own pixel size.
    const int left = int(std::lround((cursor->x - cursor->xhot - m_sourcePixels.x()) * sx));
    const int top = int(std::lround((cursor->y - cursor->yhot - m_sourcePixels.y()) * sy));
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    for (int y = 0; y < cursor->height; ++y) {
        const int fy = top + y;
        if (fy < 0 || fy >= frame.height())
            continue;
        auto* line = reinterpret_cast<quint32*>(frame.scanLine(fy));
        for (int x = 0; x < cursor->width; ++x) {
            const int fx = left + x;
            if (fx < 0 || fx >= frame.width())
                continue;
            // Premultiplied ARGB: out = src + dst × (1 − alpha).
            const quint32 src = image[y * cursor->width + x];
            const quint32 inverse = 255 - (src >> 24);
            const quint32 dst = line[fx];
            auto channel = [&](int shift) {
                const quint32 s = (src >> shift) & 0xff;
                const quint32 d = (dst >> shift) & 0xff;
                // Adding 127 rounds the division to nearest: source 128 at alpha 128 over 200
                // gives 128 + 100 = 228. The cap keeps a sum above 255 from spilling into the next
                // channel.
                return std::min<quint32>(255, s + (d * inverse + 127) / 255) << shift;
            };
            line[fx] = 0xff000000u | channel(16) | channel(8) | channel(0);
        }
    }
}

} // namespace Korvel::X11
