/*
 * Rebuilds the screen's picture from separate windows with server-side RENDER requests. create()
 * checks the extensions and redirects the windows before it constructs anything. Each compose()
 * first walks the window stack from the top to find the rectangles that show, then paints the
 * background and the windows from the bottom up. Rectangles stay in root coordinates until they
 * are drawn, when the source's corner is taken off. A scaled capture is painted at source size on
 * a canvas of its own, then resampled into the caller's picture.
 */
#include "FrameCompositor.h"

#include <QCoreApplication>
#include <cmath>
#include <xcb/composite.h>

namespace Korvel::X11 {

namespace {

// Parts of `piece` that `hole` does not cover, appended to `out`.
void subtract(const QRect& piece, const QRect& hole, std::vector<QRect>& out)
{
    // A piece the hole misses passes through whole, so the output remains a full list of what is
    // left.
    if (!piece.intersects(hole)) {
        out.push_back(piece);
        return;
    }
    // Full-width strips above and below the cut, then the sides at its height, so the parts never
    // overlap. A 100×100 piece at 0,0 with a 40×50 hole at 20,30 leaves 100×30, 100×20, 20×50 and
    // 40×50: 8000 pixels, which is 10000 less the hole's 2000.
    const QRect cut = piece.intersected(hole);
    if (cut.top() > piece.top())
        out.emplace_back(piece.left(), piece.top(), piece.width(), cut.top() - piece.top());
    // QRect's bottom() and right() are the last row and column inside it, hence the + 1 for where
    // the next strip starts and none in its size.
    if (cut.bottom() < piece.bottom())
        out.emplace_back(piece.left(), cut.bottom() + 1, piece.width(),
                         piece.bottom() - cut.bottom());
    if (cut.left() > piece.left())
        out.emplace_back(piece.left(), cut.top(), cut.left() - piece.left(), cut.height());
    if (cut.right() < piece.right())
        out.emplace_back(cut.right() + 1, cut.top(), piece.right() - cut.right(), cut.height());
}

QString tr(const char* text)
{
    // The texts are looked up under ScreenGrabber's context, so their translations have to be
    // filed there.
    return QCoreApplication::translate("Korvel::ScreenGrabber", text);
}

} // namespace

std::unique_ptr<FrameCompositor>
FrameCompositor::create(xcb_connection_t* c, const xcb_screen_t* screen, const CaptureArea& area,
                        std::vector<qint64> excludedProcessIDs, QString& whyNot)
{
    const bool hasComposite = extensionPresent(c, &xcb_composite_id);
    const bool hasRender = extensionPresent(c, &xcb_render_id);
    if (!hasComposite || !hasRender) {
        whyNot = tr("The X server lacks the %1 extension, so other windows cannot be left "
                    "out of the capture.")
                     .arg(!hasComposite ? QStringLiteral("Composite") : QStringLiteral("RENDER"));
        return nullptr;
    }
    Reply<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    Reply<xcb_render_query_version_reply_t> render(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    // Composite 0.2 brought the request that names a window's off-screen pixmap.
    if (!composite || !render || (composite->major_version == 0 && composite->minor_version < 2)) {
        whyNot = tr("The X server's Composite extension is too old to leave windows out.");
        return nullptr;
    }
    PictFormats formats = queryPictFormats(c);
    if (!formats.argb32) {
        whyNot = tr("The X server offers no 32-bit RENDER format.");
        return nullptr;
    }
    // Checked, so that a refusal is known here, before a compositor exists. Automatic redirection
    // leaves the server painting the windows to the screen itself, and several clients may ask for
    // it at once.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_redirect_subwindows_checked(
                                 c, screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (error) {
        whyNot = tr("The X server refused to redirect windows (error %1).").arg(error->error_code);
        return nullptr;
    }
    return std::unique_ptr<FrameCompositor>(
        new FrameCompositor(c, screen, area, std::move(formats), std::move(excludedProcessIDs)));
}

// m_windows is built from the member m_formats, as the parameter has been moved from by then; this
// relies on m_formats being declared first.
FrameCompositor::FrameCompositor(xcb_connection_t* c, const xcb_screen_t* screen,
                                 const CaptureArea& area, PictFormats formats,
                                 std::vector<qint64> excludedProcessIDs)
    : m_connection(c), m_root(screen->root), m_area(area), m_formats(std::move(formats)),
      m_windows(c, screen->root, m_formats, std::move(excludedProcessIDs))
{
    // A root visual without a known format leaves m_rootPicture empty, and composeRootBackground()
    // then stops at black.
    if (const auto rootFormat = m_formats.byVisual.find(screen->root_visual);
        rootFormat != m_formats.byVisual.end()) {
        // Reads of the root then take in the windows drawn over it, which is why
        // composeRootBackground() cuts their rectangles out itself.
        const uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        m_rootPicture = createPicture(c, m_root, rootFormat->second, XCB_RENDER_CP_SUBWINDOW_MODE,
                                      &includeInferiors);
    }
    m_serverSharesPixmaps = ShmSegment::serverSharesPixmaps(c);
    if (!area.scaled)
        return;
    m_sourceCanvas = makeTarget(area.sourcePixels.size(), nullptr);
    const xcb_render_picture_t canvas = m_sourceCanvas.picture.get();
    // Maps output pixels to source pixels.
    const double sx = double(area.sourcePixels.width()) / area.output.width();
    const double sy = double(area.sourcePixels.height()) / area.output.height();
    // RENDER transforms run from destination to source in 16.16 fixed point: a 3840 pixel source
    // shown 1920 wide gives a factor of 2, stored as 131072.
    const xcb_render_transform_t transform{xcb_render_fixed_t(std::lround(sx * 65536)),
                                           0,
                                           0,
                                           0,
                                           xcb_render_fixed_t(std::lround(sy * 65536)),
                                           0,
                                           0,
                                           0,
                                           1 << 16};
    xcb_render_set_picture_transform(c, canvas, transform);
    // Edge pixels are filtered against their own neighbours, not against transparent black.
    const uint32_t pad = XCB_RENDER_REPEAT_PAD;
    xcb_render_change_picture(c, canvas, XCB_RENDER_CP_REPEAT, &pad);
    static const char filter[] = "bilinear";
    // The length leaves out the string's closing zero.
    xcb_render_set_picture_filter(c, canvas, sizeof filter - 1, filter, 0, nullptr);
}

void FrameCompositor::prepareTarget(const ShmSegment* backing)
{
    // Later calls change nothing, whatever backing they pass.
    if (!m_target.picture)
        m_target = makeTarget(m_area.output, backing);
}

FrameCompositor::Target FrameCompositor::makeTarget(QSize sizePx, const ShmSegment* backing) const
{
    xcb_connection_t* const c = m_connection;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The pixmap starts at the segment's first byte, so the segment needs width × height × 4
    // bytes: 8294400 for 1920×1080.
    if (backing)
        xcb_shm_create_pixmap(c, pixmap, m_root, u16(sizePx.width()), u16(sizePx.height()), 32,
                              backing->id(), 0);
    else
        xcb_create_pixmap(c, 32, pixmap, m_root, u16(sizePx.width()), u16(sizePx.height()));
    Target target{Pixmap(c, pixmap), createPicture(c, pixmap, m_formats.argb32)};
    const xcb_render_color_t black{0, 0, 0, 0xffff};
    const xcb_rectangle_t all{0, 0, u16(sizePx.width()), u16(sizePx.height())};
    // A new pixmap's contents are undefined. compose() paints inside visiblePixels, so what lies
    // past the screen keeps this opaque black from frame to frame.
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, target.picture.get(), black, 1, &all);
    return target;
}

void FrameCompositor::refreshBackground()
{
    xcb_connection_t* const c = m_connection;
    // Dropped first, so that each early return below leaves no background and compose() falls back
    // to the root window's pixels.
    m_background.reset();
    const xcb_pixmap_t pixmap = m_windows.backgroundPixmap();
    if (!pixmap)
        return;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    if (!geometry)
        return;
    const auto format = m_formats.byDepth.find(geometry->depth);
    if (format == m_formats.byDepth.end())
        return;
    // A pixmap smaller than the screen tiles from the root's corner, because compose() passes root
    // coordinates as the source position: with one 256 wide, column 300 shows its column 44.
    const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
    m_background = createPicture(c, pixmap, format->second, XCB_RENDER_CP_REPEAT, &repeat);
}

void FrameCompositor::compose(xcb_render_picture_t into)
{
    xcb_connection_t* const c = m_connection;
    const QRect& visiblePixels = m_area.visiblePixels;
    // Both canvases use source coordinates; without scaling the source and output sizes are equal,
    // so the caller's picture serves directly.
    const xcb_render_picture_t canvas = m_area.scaled ? m_sourceCanvas.picture.get() : into;
    const std::vector<WindowStack::Window*>& windows = m_windows.windows();
    if (m_windows.takeBackgroundChange())
        refreshBackground();

    // From the top down, what of each window shows; excluded windows hide nothing.
    m_covered.clear();
    m_visible.clear();
    // Slot 0 is the background and slot i + 1 is window i. A window skipped below keeps the empty
    // range {0, 0} and draws nothing.
    m_visibleRanges.assign(windows.size() + 1, {0, 0});
    auto collect = [&](const QRect& rect) {
        m_pieces.clear();
        const QRect start = rect.intersected(visiblePixels);
        if (!start.isEmpty())
            m_pieces.push_back(start);
        // Each hole is cut from the pieces the earlier holes left; swapping the two lists keeps
        // their memory for the next round.
        for (const QRect& hole : m_covered) {
            if (m_pieces.empty())
                break;
            m_nextPieces.clear();
            for (const QRect& piece : m_pieces)
                subtract(piece, hole, m_nextPieces);
            std::swap(m_pieces, m_nextPieces);
        }
        const size_t first = m_visible.size();
        m_visible.insert(m_visible.end(), m_pieces.begin(), m_pieces.end());
        return std::pair<size_t, size_t>{first, m_visible.size()};
    };
    // The test comes before the decrement, so index 0 is handled and the unsigned counter does not
    // wrap inside the loop.
    for (size_t i = windows.size(); i-- > 0;) {
        WindowStack::Window& window = *windows[i];
        if (!window.rect.intersects(visiblePixels) || m_windows.excluded(window))
            continue;
        m_visibleRanges[i + 1] = collect(window.rect);
        // A translucent window is not added, so that what lies beneath it is still painted for it
        // to blend with.
        if (!window.translucent)
            m_covered.push_back(window.rect.intersected(visiblePixels));
    }
    // Collected last, when m_covered holds each opaque window that counts.
    m_visibleRanges[0] = collect(visiblePixels); // the background

    // With the source at 1920,0, a rectangle at 2000,50 is drawn at 80,50 on the canvas.
    const QPoint origin = m_area.sourcePixels.topLeft();
    const auto [bgFirst, bgLast] = m_visibleRanges[0];
    if (m_background) {
        for (size_t k = bgFirst; k < bgLast; ++k) {
            const QRect& r = m_visible[k];
            xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, m_background.get(), XCB_NONE, canvas,
                                 i16(r.x()), i16(r.y()), 0, 0, i16(r.x() - origin.x()),
                                 i16(r.y() - origin.y()), u16(r.width()), u16(r.height()));
        }
    } else if (bgLast > bgFirst) {
        composeRootBackground(canvas, bgFirst, bgLast);
    }
    // Bottom up, because OVER blends with what is already on the canvas; a translucent window
    // painted too early would be overwritten by those under it.
    for (size_t i = 0; i < windows.size(); ++i) {
        const WindowStack::Window& window = *windows[i];
        const auto [first, last] = m_visibleRanges[i + 1];
        const uint8_t op = window.translucent ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC;
        for (size_t k = first; k < last; ++k) {
            const QRect& r = m_visible[k];
            // The source position is relative to the window's own corner, as its picture starts
            // there.
            xcb_render_composite(c, op, window.picture.get(), XCB_NONE, canvas,
                                 i16(r.x() - window.rect.x()), i16(r.y() - window.rect.y()), 0, 0,
                                 i16(r.x() - origin.x()), i16(r.y() - origin.y()), u16(r.width()),
                                 u16(r.height()));
        }
    }
    // After the windows, to cover those that reach into a gap, and before scaling, as these
    // rectangles are in source coordinates.
    if (!m_area.offMonitors.empty()) {
        const xcb_render_color_t black{0, 0, 0, 0xffff};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvas, black,
                                   uint32_t(m_area.offMonitors.size()), m_area.offMonitors.data());
    }
    if (m_area.scaled) {
        // The canvas's transform does the scaling here: the size given is the output's, and each
        // of its pixels is sampled from the matching source position.
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, canvas, XCB_NONE, into, 0, 0, 0, 0, 0, 0,
                             u16(m_area.output.width()), u16(m_area.output.height()));
    }
}

// Without a background pixmap (xsetroot, `display -window root`), the background is the root
// window's own pixels, which the screen shows only where no window lies over them: an excluded
// or translucent window hides what is beneath it, so its part stays black.
void FrameCompositor::composeRootBackground(xcb_render_picture_t canvas, size_t first, size_t last)
{
    xcb_connection_t* const c = m_connection;
    const QPoint origin = m_area.sourcePixels.topLeft();
    m_xRects.clear();
    for (size_t k = first; k < last; ++k) {
        const QRect& r = m_visible[k];
        m_xRects.push_back(
            {i16(r.x() - origin.x()), i16(r.y() - origin.y()), u16(r.width()), u16(r.height())});
    }
    const xcb_render_color_t black{0, 0, 0, 0xffff};
    // Black goes under the whole background first; the bare parts are then copied over it.
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvas, black, uint32_t(m_xRects.size()),
                               m_xRects.data());
    if (!m_rootPicture)
        return;
    // A copy, since m_visible still holds the windows' rectangles that compose() draws after this
    // returns.
    m_bare.assign(m_visible.begin() + ptrdiff_t(first), m_visible.begin() + ptrdiff_t(last));
    // Unlike m_covered, this cuts out excluded and translucent windows too.
    for (const WindowStack::Window* window : m_windows.windows()) {
        if (m_bare.empty())
            return;
        m_nextPieces.clear();
        for (const QRect& piece : m_bare)
            subtract(piece, window->rect, m_nextPieces);
        std::swap(m_bare, m_nextPieces);
    }
    for (const QRect& r : m_bare)
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, m_rootPicture.get(), XCB_NONE, canvas,
                             i16(r.x()), i16(r.y()), 0, 0, i16(r.x() - origin.x()),
                             i16(r.y() - origin.y()), u16(r.width()), u16(r.height()));
}

} // namespace Korvel::X11
