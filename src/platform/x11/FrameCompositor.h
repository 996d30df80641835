// Composes frames from the windows' own pictures (Composite and RENDER), so that the windows of
// applications left out do not show.
#pragma once

#include "CaptureArea.h"
#include "ShmSegment.h"
#include "WindowStack.h"

#include <QString>
#include <memory>
#include <vector>

namespace Korvel::X11 {

class FrameCompositor
{
public:
    // A picture to compose into, over a pixmap 32 bits deep so that every pixel reads back
    // opaque (0xffRRGGBB).
    struct Target
    {
        // Declared first, so that the picture goes before the pixmap it shows.
        Pixmap pixmap;
        Picture picture;
    };

    // Redirects the screen's windows into pictures of their own; null, with the reason in
    // `whyNot`, when the server cannot. Throws PlatformError when the X server is gone.
    static std::unique_ptr<FrameCompositor>
    create(xcb_connection_t* connection, const xcb_screen_t* screen, const CaptureArea& area,
           std::vector<qint64> excludedProcessIDs, QString& whyNot);
    FrameCompositor(const FrameCompositor&) = delete;
    FrameCompositor& operator=(const FrameCompositor&) = delete;

    WindowStack& windows() { return m_windows; }
    bool serverSharesPixmaps() const { return m_serverSharesPixmaps; }

    // Makes the target that frames are composed into, once; over `backing` when given, where
    // the server then renders straight into our memory.
    void prepareTarget(const ShmSegment* backing);
    const Target& target() const { return m_target; }
    // A target of the output's size, black, over `backing` when given.
    Target makeTarget(QSize sizePx, const ShmSegment* backing) const;

    // Composes the current frame into `into`, a picture of the output's size.
    void compose(xcb_render_picture_t into);

private:
    FrameCompositor(xcb_connection_t* connection, const xcb_screen_t* screen,
                    const CaptureArea& area, PictFormats formats,
                    std::vector<qint64> excludedProcessIDs);
    void refreshBackground();
    void composeRootBackground(xcb_render_picture_t canvas, size_t first, size_t last);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    const CaptureArea m_area;
    const PictFormats m_formats;
    WindowStack m_windows;
    bool m_serverSharesPixmaps = false;
    // The root window as the screen shows it: its own pixels where no window lies over it.
    Picture m_rootPicture;
    Picture m_background;
    // Only when the output is scaled: the source at its own size, then scaled into the output.
    Target m_sourceCanvas;
    Target m_target;

    // Per-frame scratch, reused so that frames allocate nothing once warmed up.
    std::vector<QRect> m_covered, m_pieces, m_nextPieces, m_visible, m_bare;
    std::vector<std::pair<size_t, size_t>> m_visibleRanges; // per window, into `m_visible`
    std::vector<xcb_rectangle_t> m_xRects;
};

} // namespace Korvel::X11
