// The pointer drawn into captured frames, from the XFixes image of it.
#pragma once

#include "CaptureArea.h"

#include <QImage>
#include <optional>
#include <xcb/xfixes.h>

namespace Korvel::X11 {

class PointerBlender
{
public:
    // Draws nothing.
    PointerBlender() = default;
    // Draws nothing unless `wanted` and the server offers XFixes.
    PointerBlender(xcb_connection_t* connection, bool wanted, const CaptureArea& area);

    bool available() const { return m_available; }
    // Asks for the pointer as it is now; blendInto() reads the answer, so that it travels in
    // the same round trip as the frame's read sent before it.
    void request();
    // Draws the pointer last asked for over the frame; nothing when none was asked for.
    void blendInto(QImage& frame);

private:
    xcb_connection_t* m_connection = nullptr;
    QRect m_sourcePixels;
    QSize m_output;
    bool m_available = false;
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> m_pending;
};

} // namespace Korvel::X11
