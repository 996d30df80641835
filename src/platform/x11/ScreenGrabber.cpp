#include "ScreenGrabber.h"

#include "PlatformError.h"
#include "XcbSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

namespace Korvel {

using namespace X11;

namespace {

struct ShmSegment
{
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t seg = 0;
    void* address = nullptr;
    size_t size = 0;

    // Gives up the server's side and hands over our mapping (shmdt it when done).
    void* releaseMapping()
    {
        if (seg && !xcb_connection_has_error(connection))
            xcb_shm_detach(connection, seg);
        seg = 0;
        return std::exchange(address, nullptr);
    }

    ShmSegment() = default;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    ~ShmSegment()
    {
        if (seg && !xcb_connection_has_error(connection))
            xcb_shm_detach(connection, seg);
        if (address)
            shmdt(address);
    }
};

// Attaches a private segment both sides can reach; null where shared memory is unavailable.
std::unique_ptr<ShmSegment> attachShm(xcb_connection_t* connection, size_t size)
{
    if (!extensionPresent(connection, &xcb_shm_id) || size == 0)
        return nullptr;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    auto segment = std::make_unique<ShmSegment>();
    segment->connection = connection;
    segment->size = size;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    segment->address = address;
    const xcb_shm_seg_t seg = xcb_generate_id(connection);
    Reply<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_shm_attach_checked(connection, seg, static_cast<uint32_t>(id), 0)));
    // Both sides hold it now; the segment goes away with the last detach.
    shmctl(id, IPC_RMID, nullptr);
    if (error)
        return nullptr;
    segment->seg = seg;
    return segment;
}

// Parts of `piece` that `hole` does not cover, appended to `out`.
void subtract(const QRect& piece, const QRect& hole, std::vector<QRect>& out)
{
    if (!piece.intersects(hole)) {
        out.push_back(piece);
        return;
    }
    const QRect cut = piece.intersected(hole);
    if (cut.top() > piece.top())
        out.emplace_back(piece.left(), piece.top(), piece.width(), cut.top() - piece.top());
    if (cut.bottom() < piece.bottom())
        out.emplace_back(piece.left(), cut.bottom() + 1, piece.width(),
                         piece.bottom() - cut.bottom());
    if (cut.left() > piece.left())
        out.emplace_back(piece.left(), cut.top(), cut.left() - piece.left(), cut.height());
    if (cut.right() < piece.right())
        out.emplace_back(cut.right() + 1, cut.top(), piece.right() - cut.right(), cut.height());
}

int16_t i16(int v)
{
    return static_cast<int16_t>(v);
}
uint16_t u16(int v)
{
    return static_cast<uint16_t>(v);
}

struct PictFormats
{
    xcb_render_pictformat_t argb32 = 0;
    std::unordered_map<xcb_visualid_t, xcb_render_pictformat_t> byVisual;
    std::unordered_map<uint8_t, xcb_render_pictformat_t> byDepth;
};

} // namespace

struct ScreenGrabber::Private
{
    struct Window
    {
        xcb_window_t id = 0;
        QRect rect;
        bool translucent = false;
        Picture picture;
        // Whether it shows an excluded application; none until looked up.
        std::optional<bool> excluded;
    };

    ScreenGrabberSettings settings;
    Connection connection;
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t wmState = 0;
    xcb_atom_t netWmPid = 0;
    xcb_atom_t rootPixmapID = 0;

    QRect sourcePixels;  // root coordinates, may reach past the display
    QRect visiblePixels; // the part of sourcePixels on the root window
    // The parts of visiblePixels that no monitor shows (a gap between monitors of different
    // sizes), in sourcePixels' coordinates: black, as what lies past the screen is.
    std::vector<xcb_rectangle_t> offMonitors;
    QSize output;
    QString exclusionUnavailable;
    bool composing = false;
    bool cursorAvailable = false;

    PictFormats formats;
    xcb_pixmap_t composePixmap = 0;
    Picture composePicture;
    xcb_pixmap_t outputPixmap = 0; // only when the output is scaled
    Picture outputPicture;
    Picture backgroundPicture;
    bool backgroundDirty = true;
    // The root window as the screen shows it: its own pixels where no window lies over it.
    Picture rootPicture;

    // Bottom to top, as the server stacks them; they live in `known`, cached across refreshes.
    std::vector<Window*> windows;
    std::unordered_map<xcb_window_t, Window> known;
    bool windowsDirty = true;

    std::unique_ptr<ShmSegment> shm;
    // The server renders straight into shared memory (the final picture is backed by `shm`).
    bool sharedPixmaps = false;
    bool serverSharesPixmaps = false;
    bool scaled = false;
    // The persistent targets of grab() are made on its first call; screenshots need none.
    bool framesPrepared = false;
    void prepareFrames();
    xcb_render_picture_t finalPicture() const
    {
        return scaled ? outputPicture.get() : composePicture.get();
    }
    QImage plainScratch; // the source rectangle, for the plain read only
    QImage lentFrame;    // lendFrame()'s, where it cannot lend the segment itself
    bool plainReadsPrepared = false;
    void preparePlainReads();
    // A snapshot's segment, attached and touched on both sides ahead of the snapshot.
    std::unique_ptr<ShmSegment> imageSegment;
    // The display as set up, to tell whether a grabber made earlier still matches it.
    QRect monitorPixels;
    QSize rootSize;

    // Per-frame scratch, reused so that frames allocate nothing once warmed up.
    std::vector<QRect> covered, pieces, nextPieces, visible, bare;
    std::vector<std::pair<size_t, size_t>> visibleRanges; // per window, into `visible`
    std::vector<xcb_rectangle_t> xRects;

    ~Private()
    {
        // The pictures go before the pixmaps they show and the segment behind those.
        windows.clear();
        known.clear();
        composePicture.reset();
        outputPicture.reset();
        backgroundPicture.reset();
        rootPicture.reset();
        if (!c || xcb_connection_has_error(c))
            return;
        for (xcb_pixmap_t p : {composePixmap, outputPixmap}) {
            if (p)
                xcb_free_pixmap(c, p);
        }
        shm.reset();
        imageSegment.reset();
        xcb_flush(c);
    }

    void setUp();
    bool setUpComposition();
    void queryFormats();
    void drainEvents();
    void refreshWindows();
    bool isExcluded(xcb_window_t window);
    void refreshBackground();
    // Composes the frame into `into`: the final picture, or one of output size backed by a
    // fresh segment.
    void compose(xcb_render_picture_t into);
    void composeRootBackground(xcb_render_picture_t canvas, size_t first, size_t last);
    void makeTarget(QSize size, xcb_pixmap_t& pixmap, Picture& picture, const ShmSegment* backing);
    // Into `frame`, or straight into `segment` when `frame` already wraps its memory.
    void readComposed(QImage& frame, ShmSegment* segment = nullptr);
    void readPlain(QImage& frame);
    // Whether a window to leave out shows in the captured area: else the screen as it shows is
    // the frame, read at less cost than composing every window.
    bool excludedWindowShows();
    // Readies this frame's read; true when the screen as it shows is the frame (nothing to
    // compose).
    bool prepareFrame();
    void grabInto(QImage& frame, bool plain);
    // The screen read straight into the segment, which the image then owns.
    QImage readScreenInto(std::unique_ptr<ShmSegment> segment);
    const uchar* readPixels(xcb_drawable_t drawable, QRect rect, ShmSegment* segment,
                            Reply<xcb_get_image_reply_t>& plain,
                            xcb_xfixes_get_cursor_image_cookie_t& cursorCookie);
    void drawCursor(QImage& frame, xcb_xfixes_get_cursor_image_cookie_t cookie);
};

void ScreenGrabber::Private::setUp()
{
    int screenNumber = 0;
    connection = connectToDisplay(settings.x11DisplayName, &screenNumber);
    c = connection.get();
    screen = screenOf(c, screenNumber);
    root = screen->root;

    const std::vector<Monitor> all = monitors(c, screen);
    const auto monitor = std::find_if(all.begin(), all.end(), [&](const Monitor& m) {
        return m.name == settings.display.displayID;
    });
    if (monitor == all.end())
        throw PlatformError(QCoreApplication::translate("Korvel::ScreenGrabber",
                                                        "The display is no longer connected."));

    const qreal scale = settings.display.scale > 0 ? settings.display.scale : 1.0;
    monitorPixels = monitor->pixelRect;
    rootSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
    if (settings.sourceRect) {
        const QRectF r = *settings.sourceRect;
        const int x = int(std::floor(r.x() * scale));
        const int y = int(std::floor(r.y() * scale));
        const int w = std::max(1, int(std::lround(r.width() * scale)));
        const int h = std::max(1, int(std::lround(r.height() * scale)));
        sourcePixels = QRect(monitorPixels.x() + x, monitorPixels.y() + y, w, h);
    } else {
        sourcePixels = monitorPixels;
    }
    // On X11 the monitors are parts of one root window: an area dragged across into another
    // monitor shows that one's pixels there.
    visiblePixels =
        sourcePixels.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    QRegion shown;
    for (const Monitor& m : all)
        shown += m.pixelRect;
    for (const QRect& r : QRegion(visiblePixels).subtracted(shown))
        offMonitors.push_back({i16(r.x() - sourcePixels.x()), i16(r.y() - sourcePixels.y()),
                               u16(r.width()), u16(r.height())});
    output = settings.outputSize.isEmpty() ? sourcePixels.size() : settings.outputSize;
    scaled = output != sourcePixels.size();

    wmState = internAtom(c, "WM_STATE");
    netWmPid = internAtom(c, "_NET_WM_PID");
    rootPixmapID = internAtom(c, "_XROOTPMAP_ID");

    cursorAvailable = false;
    if (settings.showsCursor && extensionPresent(c, &xcb_xfixes_id)) {
        Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        cursorAvailable = version && version->major_version >= 1;
    }

    composing = settings.composesWindows && setUpComposition();
    checkConnection(c);
}

// Only frames need them; a snapshot reads into a segment of its own.
void ScreenGrabber::Private::preparePlainReads()
{
    if (plainReadsPrepared)
        return;
    plainReadsPrepared = true;
    plainScratch = QImage(sourcePixels.size(), QImage::Format_RGB32);
    plainScratch.fill(Qt::black);
    shm = attachShm(c, size_t(visiblePixels.width()) * size_t(visiblePixels.height()) * 4);
}

bool ScreenGrabber::Private::setUpComposition()
{
    const bool hasComposite = extensionPresent(c, &xcb_composite_id);
    const bool hasRender = extensionPresent(c, &xcb_render_id);
    if (!hasComposite || !hasRender) {
        exclusionUnavailable =
            QCoreApplication::translate(
                "Korvel::ScreenGrabber",
                "The X server lacks the %1 extension, so other windows cannot be left "
                "out of the capture.")
                .arg(!hasComposite ? QStringLiteral("Composite") : QStringLiteral("RENDER"));
        return false;
    }
    Reply<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    Reply<xcb_render_query_version_reply_t> render(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    if (!composite || !render || (composite->major_version == 0 && composite->minor_version < 2)) {
        exclusionUnavailable = QCoreApplication::translate(
            "Korvel::ScreenGrabber",
            "The X server's Composite extension is too old to leave windows out.");
        return false;
    }
    queryFormats();
    if (!formats.argb32) {
        exclusionUnavailable = QCoreApplication::translate(
            "Korvel::ScreenGrabber", "The X server offers no 32-bit RENDER format.");
        return false;
    }
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_composite_redirect_subwindows_checked(c, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (error) {
        exclusionUnavailable =
            QCoreApplication::translate("Korvel::ScreenGrabber",
                                        "The X server refused to redirect windows (error %1).")
                .arg(error->error_code);
        return false;
    }
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    if (const auto rootFormat = formats.byVisual.find(screen->root_visual);
        rootFormat != formats.byVisual.end()) {
        const uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        rootPicture = createPicture(c, root, rootFormat->second, XCB_RENDER_CP_SUBWINDOW_MODE,
                                    &includeInferiors);
    }

    if (extensionPresent(c, &xcb_shm_id)) {
        Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
        serverSharesPixmaps = version && version->shared_pixmaps &&
                              version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    }
    if (scaled) {
        // Windows are composed at their own size here, then scaled into the output.
        makeTarget(sourcePixels.size(), composePixmap, composePicture, nullptr);
        // Maps output pixels to source pixels.
        const double sx = double(sourcePixels.width()) / output.width();
        const double sy = double(sourcePixels.height()) / output.height();
        const xcb_render_transform_t transform{xcb_render_fixed_t(std::lround(sx * 65536)),
                                               0,
                                               0,
                                               0,
                                               xcb_render_fixed_t(std::lround(sy * 65536)),
                                               0,
                                               0,
                                               0,
                                               1 << 16};
        xcb_render_set_picture_transform(c, composePicture.get(), transform);
        // Edge pixels are filtered against their own neighbours, not against transparent black.
        const uint32_t pad = XCB_RENDER_REPEAT_PAD;
        xcb_render_change_picture(c, composePicture.get(), XCB_RENDER_CP_REPEAT, &pad);
        static const char filter[] = "bilinear";
        xcb_render_set_picture_filter(c, composePicture.get(), sizeof filter - 1, filter, 0,
                                      nullptr);
    }
    return true;
}

void ScreenGrabber::Private::prepareFrames()
{
    if (framesPrepared)
        return;
    framesPrepared = true;
    shm = attachShm(c, size_t(output.width()) * size_t(output.height()) * 4);
    sharedPixmaps = shm && serverSharesPixmaps;
    const ShmSegment* backing = sharedPixmaps ? shm.get() : nullptr;
    if (scaled)
        makeTarget(output, outputPixmap, outputPicture, backing);
    else
        makeTarget(output, composePixmap, composePicture, backing);
}

void ScreenGrabber::Private::makeTarget(QSize size, xcb_pixmap_t& pixmap, Picture& picture,
                                        const ShmSegment* backing)
{
    // 32 bits deep, so that every pixel reads back opaque (0xffRRGGBB).
    pixmap = xcb_generate_id(c);
    if (backing)
        xcb_shm_create_pixmap(c, pixmap, root, u16(size.width()), u16(size.height()), 32,
                              backing->seg, 0);
    else
        xcb_create_pixmap(c, 32, pixmap, root, u16(size.width()), u16(size.height()));
    picture = createPicture(c, pixmap, formats.argb32);
    const xcb_render_color_t black{0, 0, 0, 0xffff};
    const xcb_rectangle_t all{0, 0, u16(size.width()), u16(size.height())};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, picture.get(), black, 1, &all);
}

void ScreenGrabber::Private::queryFormats()
{
    Reply<xcb_render_query_pict_formats_reply_t> reply(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!reply)
        return;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t* f = it.data;
        if (f->type == XCB_RENDER_PICT_TYPE_DIRECT && f->depth == 32 &&
            f->direct.alpha_mask == 0xff && f->direct.alpha_shift == 24 &&
            f->direct.red_shift == 16 && f->direct.green_shift == 8 && f->direct.blue_shift == 0)
            formats.argb32 = f->id;
    }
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
}

void ScreenGrabber::Private::drainEvents()
{
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        const uint8_t type = event->response_type & 0x7f;
        switch (type) {
        case 0: // an error about a window that went away meanwhile
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (e->window == root) {
                if (e->atom == rootPixmapID)
                    backgroundDirty = true;
            } else if (e->atom == netWmPid || e->atom == wmState) {
                for (auto& [id, window] : known)
                    window.excluded.reset();
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get());
            // The stacking list points into `known`; it is read again before the next frame.
            windows.clear();
            known.erase(e->window);
            windowsDirty = true;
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
            if (e->event == root) {
                windowsDirty = true;
            } else {
                // Something changed inside a top-level (a WM frame taking its client, say).
                const auto it = known.find(e->event);
                if (it != known.end())
                    it->second.excluded.reset();
            }
            break;
        }
        default:
            break;
        }
    }
}

void ScreenGrabber::Private::refreshWindows()
{
    windowsDirty = false;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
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
    windows.clear();
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, attributeCookies[size_t(i)], nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, geometryCookies[size_t(i)], nullptr));
        if (!attributes || !geometry || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto format = formats.byVisual.find(attributes->visual);
        if (format == formats.byVisual.end())
            continue;
        const xcb_window_t id = children[i];
        auto [it, isNew] = known.try_emplace(id);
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
        windows.push_back(&window);
    }
    // Forget windows that left the top level or were unmapped; they are looked up again if
    // they come back.
    for (auto it = known.begin(); it != known.end();) {
        const bool listed = std::any_of(windows.begin(), windows.end(),
                                        [&](const Window* w) { return w->id == it->first; });
        if (listed) {
            ++it;
            continue;
        }
        it = known.erase(it);
    }
    checkConnection(c);
}

bool ScreenGrabber::Private::isExcluded(xcb_window_t window)
{
    if (settings.excludedProcessIDs.empty())
        return false;
    auto matches = [&](xcb_window_t w) {
        const std::optional<quint32> pid = cardinalProperty(c, w, netWmPid, XCB_ATOM_CARDINAL);
        return pid &&
               std::find(settings.excludedProcessIDs.begin(), settings.excludedProcessIDs.end(),
                         qint64(*pid)) != settings.excludedProcessIDs.end();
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
            if (hasProperty(c, w, wmState)) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
                return matches(w);
            }
        }
        level = std::move(next);
    }
    return false;
}

void ScreenGrabber::Private::refreshBackground()
{
    backgroundDirty = false;
    backgroundPicture.reset();
    const std::optional<quint32> pixmap = cardinalProperty(c, root, rootPixmapID, XCB_ATOM_PIXMAP);
    if (!pixmap || *pixmap == 0)
        return;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, *pixmap), nullptr));
    if (!geometry)
        return;
    const auto format = formats.byDepth.find(geometry->depth);
    if (format == formats.byDepth.end())
        return;
    const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
    backgroundPicture = createPicture(c, *pixmap, format->second, XCB_RENDER_CP_REPEAT, &repeat);
}

void ScreenGrabber::Private::compose(xcb_render_picture_t into)
{
    const xcb_render_picture_t canvas = scaled ? composePicture.get() : into;
    if (windowsDirty)
        refreshWindows();
    if (backgroundDirty)
        refreshBackground();

    // From the top down, what of each window shows; excluded windows hide nothing.
    covered.clear();
    visible.clear();
    visibleRanges.assign(windows.size() + 1, {0, 0});
    auto collect = [&](const QRect& rect) {
        pieces.clear();
        const QRect start = rect.intersected(visiblePixels);
        if (!start.isEmpty())
            pieces.push_back(start);
        for (const QRect& hole : covered) {
            if (pieces.empty())
                break;
            nextPieces.clear();
            for (const QRect& piece : pieces)
                subtract(piece, hole, nextPieces);
            std::swap(pieces, nextPieces);
        }
        const size_t first = visible.size();
        visible.insert(visible.end(), pieces.begin(), pieces.end());
        return std::pair<size_t, size_t>{first, visible.size()};
    };
    for (size_t i = windows.size(); i-- > 0;) {
        Window& window = *windows[i];
        if (!window.rect.intersects(visiblePixels))
            continue;
        if (!window.excluded)
            window.excluded = isExcluded(window.id);
        if (*window.excluded)
            continue;
        visibleRanges[i + 1] = collect(window.rect);
        if (!window.translucent)
            covered.push_back(window.rect.intersected(visiblePixels));
    }
    visibleRanges[0] = collect(visiblePixels); // the background

    const QPoint origin = sourcePixels.topLeft();
    const auto [bgFirst, bgLast] = visibleRanges[0];
    if (backgroundPicture) {
        for (size_t k = bgFirst; k < bgLast; ++k) {
            const QRect& r = visible[k];
            xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, backgroundPicture.get(), XCB_NONE,
                                 canvas, i16(r.x()), i16(r.y()), 0, 0, i16(r.x() - origin.x()),
                                 i16(r.y() - origin.y()), u16(r.width()), u16(r.height()));
        }
    } else if (bgLast > bgFirst) {
        composeRootBackground(canvas, bgFirst, bgLast);
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        const Window& window = *windows[i];
        const auto [first, last] = visibleRanges[i + 1];
        const uint8_t op = window.translucent ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC;
        for (size_t k = first; k < last; ++k) {
            const QRect& r = visible[k];
            xcb_render_composite(c, op, window.picture.get(), XCB_NONE, canvas,
                                 i16(r.x() - window.rect.x()), i16(r.y() - window.rect.y()), 0, 0,
                                 i16(r.x() - origin.x()), i16(r.y() - origin.y()), u16(r.width()),
                                 u16(r.height()));
        }
    }
    if (!offMonitors.empty()) {
        const xcb_render_color_t black{0, 0, 0, 0xffff};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvas, black,
                                   uint32_t(offMonitors.size()), offMonitors.data());
    }
    if (scaled) {
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, composePicture.get(), XCB_NONE, into, 0, 0,
                             0, 0, 0, 0, u16(output.width()), u16(output.height()));
    }
}

// Without a background pixmap (xsetroot, `display -window root`), the background is the root
// window's own pixels, which the screen shows only where no window lies over them: an excluded
// or translucent window hides what is beneath it, so its part stays black.
void ScreenGrabber::Private::composeRootBackground(xcb_render_picture_t canvas, size_t first,
                                                   size_t last)
{
    const QPoint origin = sourcePixels.topLeft();
    xRects.clear();
    for (size_t k = first; k < last; ++k) {
        const QRect& r = visible[k];
        xRects.push_back(
            {i16(r.x() - origin.x()), i16(r.y() - origin.y()), u16(r.width()), u16(r.height())});
    }
    const xcb_render_color_t black{0, 0, 0, 0xffff};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvas, black, uint32_t(xRects.size()),
                               xRects.data());
    if (!rootPicture)
        return;
    bare.assign(visible.begin() + ptrdiff_t(first), visible.begin() + ptrdiff_t(last));
    for (const Window* window : windows) {
        if (bare.empty())
            return;
        nextPieces.clear();
        for (const QRect& piece : bare)
            subtract(piece, window->rect, nextPieces);
        std::swap(bare, nextPieces);
    }
    for (const QRect& r : bare)
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, rootPicture.get(), XCB_NONE, canvas,
                             i16(r.x()), i16(r.y()), 0, 0, i16(r.x() - origin.x()),
                             i16(r.y() - origin.y()), u16(r.width()), u16(r.height()));
}

// MIT-SHM where there is a segment, GetImage otherwise; the pointer image is asked for in the
// same round trip.
const uchar* ScreenGrabber::Private::readPixels(xcb_drawable_t drawable, QRect rect,
                                                ShmSegment* segment,
                                                Reply<xcb_get_image_reply_t>& plain,
                                                xcb_xfixes_get_cursor_image_cookie_t& cursorCookie)
{
    const size_t bytes = size_t(rect.width()) * size_t(rect.height()) * 4;
    if (segment) {
        const auto cookie =
            xcb_shm_get_image(c, drawable, i16(rect.x()), i16(rect.y()), u16(rect.width()),
                              u16(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg, 0);
        if (cursorAvailable)
            cursorCookie = xcb_xfixes_get_cursor_image(c);
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
        checkConnection(c);
        if (!reply)
            throw PlatformError(QCoreApplication::translate(
                "Korvel::ScreenGrabber", "The X server could not read the screen."));
        return static_cast<const uchar*>(segment->address);
    }
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, i16(rect.x()),
                                      i16(rect.y()), u16(rect.width()), u16(rect.height()), ~0u);
    if (cursorAvailable)
        cursorCookie = xcb_xfixes_get_cursor_image(c);
    plain.reset(xcb_get_image_reply(c, cookie, nullptr));
    checkConnection(c);
    if (!plain || size_t(xcb_get_image_data_length(plain.get())) < bytes)
        throw PlatformError(QCoreApplication::translate("Korvel::ScreenGrabber",
                                                        "The X server could not read the screen."));
    return xcb_get_image_data(plain.get());
}

void ScreenGrabber::Private::readComposed(QImage& frame, ShmSegment* segment)
{
    ShmSegment* target = segment ? segment : shm.get();
    const xcb_drawable_t drawable = scaled ? outputPixmap : composePixmap;
    const size_t bytes = size_t(output.width()) * size_t(output.height()) * 4;
    xcb_xfixes_get_cursor_image_cookie_t cursorCookie{0};
    if (segment ? serverSharesPixmaps : sharedPixmaps) {
        // The frame is in shared memory once the server has answered a later request.
        const auto cookie = xcb_get_input_focus(c);
        if (cursorAvailable)
            cursorCookie = xcb_xfixes_get_cursor_image(c);
        Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, cookie, nullptr));
        checkConnection(c);
        if (!segment)
            std::memcpy(frame.bits(), target->address, bytes);
    } else {
        Reply<xcb_get_image_reply_t> plain;
        const uchar* pixels =
            readPixels(drawable, QRect(QPoint(0, 0), output), target, plain, cursorCookie);
        // A frame that wraps the segment already holds the pixels.
        if (!segment)
            std::memcpy(frame.bits(), pixels, bytes);
    }
    if (cursorAvailable)
        drawCursor(frame, cursorCookie);
}

bool ScreenGrabber::Private::excludedWindowShows()
{
    if (windowsDirty)
        refreshWindows();
    for (Window* window : windows) {
        if (!window->rect.intersects(visiblePixels))
            continue;
        if (!window->excluded)
            window->excluded = isExcluded(window->id);
        if (*window->excluded)
            return true;
    }
    return false;
}

void ScreenGrabber::Private::readPlain(QImage& frame)
{
    // Straight into a frame of the source's size that lies wholly on the screen; otherwise
    // through the scratch image, whose parts past the screen stay black.
    const bool direct = frame.size() == sourcePixels.size() && visiblePixels == sourcePixels;
    QImage& target = direct ? frame : plainScratch;
    xcb_xfixes_get_cursor_image_cookie_t cursorCookie{0};
    if (!visiblePixels.isEmpty()) {
        const int w = visiblePixels.width();
        const int h = visiblePixels.height();
        Reply<xcb_get_image_reply_t> plainReply;
        const uchar* pixels = readPixels(root, visiblePixels, shm.get(), plainReply, cursorCookie);
        const QPoint offset = visiblePixels.topLeft() - sourcePixels.topLeft();
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<quint32*>(target.scanLine(offset.y() + y)) + offset.x();
            const auto* in = reinterpret_cast<const quint32*>(pixels + size_t(y) * size_t(w) * 4);
            for (int x = 0; x < w; ++x)
                line[x] = in[x] | 0xff000000u;
        }
        for (const xcb_rectangle_t& r : offMonitors)
            for (int y = r.y; y < r.y + r.height; ++y)
                std::fill_n(reinterpret_cast<quint32*>(target.scanLine(y)) + r.x, r.width,
                            0xff000000u);
    } else if (cursorAvailable) {
        cursorCookie = xcb_xfixes_get_cursor_image(c);
    }
    if (!direct && plainScratch.size() == frame.size()) {
        std::memcpy(frame.bits(), plainScratch.constBits(), size_t(frame.sizeInBytes()));
    } else if (!direct) {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), frame.size()), plainScratch);
    }
    if (cursorAvailable)
        drawCursor(frame, cursorCookie);
}

QImage ScreenGrabber::Private::readScreenInto(std::unique_ptr<ShmSegment> segment)
{
    Reply<xcb_get_image_reply_t> plainReply;
    xcb_xfixes_get_cursor_image_cookie_t noCursor{0};
    readPixels(root, visiblePixels, segment.get(), plainReply, noCursor);
    // The server leaves the pad byte of a 24-bit screen at zero; RGB32 wants it opaque.
    auto* pixel = static_cast<quint32*>(segment->address);
    const size_t count = size_t(output.width()) * size_t(output.height());
    for (size_t i = 0; i < count; ++i)
        pixel[i] |= 0xff000000u;
    void* mapping = segment->releaseMapping();
    return QImage(
        static_cast<uchar*>(mapping), output.width(), output.height(), output.width() * 4,
        QImage::Format_RGB32, [](void* p) { shmdt(p); }, mapping);
}

void ScreenGrabber::Private::drawCursor(QImage& frame, xcb_xfixes_get_cursor_image_cookie_t cookie)
{
    Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(
        xcb_xfixes_get_cursor_image_reply(c, cookie, nullptr));
    if (!cursor)
        return;
    const double sx = double(output.width()) / sourcePixels.width();
    const double sy = double(output.height()) / sourcePixels.height();
    const int left = int(std::lround((cursor->x - cursor->xhot - sourcePixels.x()) * sx));
    const int top = int(std::lround((cursor->y - cursor->yhot - sourcePixels.y()) * sy));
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
                return std::min<quint32>(255, s + (d * inverse + 127) / 255) << shift;
            };
            line[fx] = 0xff000000u | channel(16) | channel(8) | channel(0);
        }
    }
}

ScreenGrabber::ScreenGrabber(const ScreenGrabberSettings& settings) : d(std::make_unique<Private>())
{
    d->settings = settings;
    d->setUp();
}

ScreenGrabber::~ScreenGrabber() = default;

QSize ScreenGrabber::outputSize() const
{
    return d->output;
}

QString ScreenGrabber::exclusionUnavailableReason() const
{
    return d->exclusionUnavailable;
}

QImage ScreenGrabber::grabImage()
{
    checkConnection(d->c);
    const size_t bytes = size_t(d->output.width()) * size_t(d->output.height()) * 4;
    std::unique_ptr<ShmSegment> segment =
        d->imageSegment ? std::move(d->imageSegment) : attachShm(d->c, bytes);
    // While nothing left out is on screen (Korvel's own windows have closed before a snapshot),
    // the screen as it shows is exact and far cheaper than composing every window.
    if (segment && !d->scaled && d->visiblePixels == d->sourcePixels && !d->cursorAvailable &&
        (!d->composing || !d->excludedWindowShows()))
        return d->readScreenInto(std::move(segment));
    if (!segment || !d->composing) {
        QImage image;
        grab(image);
        return image;
    }
    // The image is the shared segment itself: no copy, and its pages are touched only once.
    QImage image(static_cast<uchar*>(segment->address), d->output.width(), d->output.height(),
                 d->output.width() * 4, QImage::Format_RGB32);
    d->drainEvents();
    if (d->serverSharesPixmaps) {
        xcb_pixmap_t pixmap = 0;
        Picture picture;
        d->makeTarget(d->output, pixmap, picture, segment.get());
        d->compose(picture.get());
        d->readComposed(image, segment.get());
        picture.reset();
        xcb_free_pixmap(d->c, pixmap);
    } else {
        d->prepareFrames();
        d->compose(d->finalPicture());
        d->readComposed(image, segment.get());
    }
    checkConnection(d->c);
    void* mapping = segment->releaseMapping();
    return QImage(
        static_cast<uchar*>(mapping), d->output.width(), d->output.height(), d->output.width() * 4,
        QImage::Format_RGB32, [](void* p) { shmdt(p); }, mapping);
}

bool ScreenGrabber::Private::prepareFrame()
{
    if (!composing) {
        preparePlainReads();
        return true;
    }
    drainEvents();
    prepareFrames();
    // Decided frame by frame, as windows move in and out of the area.
    return !scaled && visiblePixels == sourcePixels && !excludedWindowShows();
}

void ScreenGrabber::Private::grabInto(QImage& frame, bool plain)
{
    if (frame.size() != output || frame.format() != QImage::Format_RGB32)
        frame = QImage(output, QImage::Format_RGB32);
    if (plain) {
        readPlain(frame);
    } else {
        compose(finalPicture());
        readComposed(frame);
    }
}

void ScreenGrabber::grab(QImage& frame)
{
    checkConnection(d->c);
    d->grabInto(frame, d->prepareFrame());
    checkConnection(d->c);
}

QImage ScreenGrabber::lendFrame()
{
    checkConnection(d->c);
    const int w = d->output.width();
    const int h = d->output.height();
    const bool plain = d->prepareFrame();
    if (d->shm && plain && !d->scaled && d->visiblePixels == d->sourcePixels) {
        // The server's pad byte stays as it is: nothing reads a frame's alpha.
        QImage frame(static_cast<uchar*>(d->shm->address), w, h, w * 4, QImage::Format_RGB32);
        Reply<xcb_get_image_reply_t> unused;
        xcb_xfixes_get_cursor_image_cookie_t cursorCookie{0};
        d->readPixels(d->root, d->visiblePixels, d->shm.get(), unused, cursorCookie);
        if (d->cursorAvailable)
            d->drawCursor(frame, cursorCookie);
        checkConnection(d->c);
        return frame;
    }
    if (!plain && d->sharedPixmaps) {
        QImage frame(static_cast<uchar*>(d->shm->address), w, h, w * 4, QImage::Format_RGB32);
        d->compose(d->finalPicture());
        d->readComposed(frame, d->shm.get());
        checkConnection(d->c);
        return frame;
    }
    d->grabInto(d->lentFrame, plain);
    checkConnection(d->c);
    return QImage(d->lentFrame.bits(), w, h, int(d->lentFrame.bytesPerLine()),
                  QImage::Format_RGB32);
}

void ScreenGrabber::prepareImage()
{
    checkConnection(d->c);
    if (d->imageSegment)
        return;
    const size_t bytes = size_t(d->output.width()) * size_t(d->output.height()) * 4;
    d->imageSegment = attachShm(d->c, bytes);
    if (!d->imageSegment)
        return;
    // Most of a snapshot's time goes into first touches of fresh pages, by the server and by
    // Korvel: one read of the screen into the segment pays them now.
    const QRect readable =
        QRect(QPoint(0, 0), d->output).intersected(QRect(QPoint(0, 0), d->rootSize));
    if (!readable.isEmpty()) {
        Reply<xcb_get_image_reply_t> plain;
        xcb_xfixes_get_cursor_image_cookie_t noCursor{0};
        const bool cursor = std::exchange(d->cursorAvailable, false);
        d->readPixels(d->root, readable, d->imageSegment.get(), plain, noCursor);
        d->cursorAvailable = cursor;
    }
    const auto* pages = static_cast<volatile const uchar*>(d->imageSegment->address);
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    uchar sum = 0;
    for (size_t at = 0; at < bytes; at += pageSize)
        sum = uchar(sum + pages[at]);
    Q_UNUSED(sum);
    checkConnection(d->c);
}

bool ScreenGrabber::leaveOut(const std::vector<qint64>& processIDs)
{
    if (!processIDs.empty() && !d->settings.composesWindows)
        return false;
    d->settings.excludedProcessIDs = processIDs;
    for (auto& entry : d->known)
        entry.second.excluded.reset();
    return true;
}

bool ScreenGrabber::displayUnchanged() const
{
    if (xcb_connection_has_error(d->c))
        return false;
    Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(d->c, xcb_get_geometry(d->c, d->root), nullptr));
    if (!root || QSize(root->width, root->height) != d->rootSize)
        return false;
    const std::vector<Monitor> all = monitors(d->c, d->screen);
    return std::any_of(all.begin(), all.end(), [&](const Monitor& m) {
        return m.name == d->settings.display.displayID && m.pixelRect == d->monitorPixels;
    });
}

} // namespace Korvel
