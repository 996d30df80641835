/*
 * Answers questions about an X display and takes pictures of it. The query functions open a
 * connection, read what they need and drop it on return. Captures turn a ScreenArea into
 * ScreenGrabberSettings and leave the pixels to ScreenGrabber. Two pieces of state outlive a call,
 * each behind its own mutex: the connection that keeps windows redirected, and one prepared
 * grabber. Redirection has to come before a grab that leaves windows out, so captureImage and
 * makeGrabber see to it first; the next captureImage takes the prepared grabber out, whether it
 * fits or not.
 */
#include "X11CaptureSource.h"

#include "PlatformError.h"
#include "Session.h"
#include "XcbSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <xcb/composite.h>

namespace Korvel {

using namespace X11;

namespace {

struct Desktop
{
    Connection connection;
    // Points into setup data that the connection owns: not to be freed, and invalid once the
    // connection is gone.
    xcb_screen_t* screen = nullptr;
    std::vector<Monitor> monitors;
};

// Throws PlatformError when the display cannot be opened, lacks the screen or drops the connection
// on the way.
Desktop openDesktop(const QByteArray& displayName)
{
    Desktop desktop;
    int screenNumber = 0;
    desktop.connection = connectToDisplay(displayName, &screenNumber);
    desktop.screen = screenOf(desktop.connection.get(), screenNumber);
    desktop.monitors = X11::monitors(desktop.connection.get(), desktop.screen);
    return desktop;
}

// Qt's screens describe the X display Qt itself is connected to, and no other.
const QScreen* qtScreenNamed(const QByteArray& displayName, const QByteArray& name)
{
    // The names are compared as text: with DISPLAY set to ":0", a displayName of ":0.0" counts as
    // another display and the caller falls back to pixel geometry.
    if (windowPlatform() != WindowPlatform::x11 ||
        (!displayName.isEmpty() && displayName != qgetenv("DISPLAY")))
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto it = std::find_if(screens.begin(), screens.end(), [&](const QScreen* s) {
        return s->name() == QString::fromUtf8(name);
    });
    return it == screens.end() ? nullptr : *it;
}

// Frame and scale belong together: a 3840x2160 monitor that Qt shows at ratio 2 gets a 1920x1080
// frame and scale 2, while without a matching Qt screen it gets the full 3840x2160 and scale 1.
Display displayFor(const QByteArray& displayName, const Monitor& monitor)
{
    Display display;
    display.displayID = monitor.name;
    if (const QScreen* screen = qtScreenNamed(displayName, monitor.nameText)) {
        display.frame = QRectF(screen->geometry());
        display.scale = screen->devicePixelRatio();
    } else {
        display.frame = QRectF(monitor.pixelRect);
        display.scale = 1.0;
    }
    return display;
}

// Candidates for application windows: the clients the window manager lists (else those carrying
// WM_STATE), and every mapped top-level, which covers override-redirect menus and popovers and
// windows on a display without a window manager.
std::vector<xcb_window_t> clientWindows(xcb_connection_t* c, xcb_window_t root)
{
    std::vector<xcb_window_t> result;
    const xcb_atom_t clientList = internAtom(c, "_NET_CLIENT_LIST", true);
    if (clientList != XCB_ATOM_NONE) {
        for (quint32 w : cardinalListProperty(c, root, clientList, XCB_ATOM_WINDOW))
            result.push_back(w);
    }
    // Also true when the property exists but is empty, so the WM_STATE search below covers that
    // case too.
    const bool searchClients = result.empty();
    const xcb_atom_t wmState = internAtom(c, "WM_STATE");
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return result;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // All requests go out before the first reply is read, which costs about one round trip instead
    // of one per window.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, cookies[static_cast<size_t>(i)], nullptr));
        // A window destroyed since the tree was read has no reply and is skipped like an unmapped
        // one.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        // Under a reparenting window manager this is the frame, not the client, so the result can
        // hold both windows of one application; content() merges them by process.
        result.push_back(children[i]);
        if (!searchClients || attributes->override_redirect)
            continue;
        // A managed client sits inside its frame, so one level further down is searched;
        // override-redirect windows have no frame and were passed over above.
        Reply<xcb_query_tree_reply_t> frame(
            xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr));
        if (!frame)
            continue;
        const xcb_window_t* inner = xcb_query_tree_children(frame.get());
        for (int k = 0; k < xcb_query_tree_children_length(frame.get()); ++k) {
            if (hasProperty(c, inner[k], wmState))
                result.push_back(inner[k]);
        }
    }
    return result;
}

} // namespace

// The connection has to stay open because the server ends a redirection when the client that asked
// for it disconnects. The mutex guards both other fields.
struct X11CaptureSource::Redirection
{
    std::mutex mutex;
    Connection connection;
    std::chrono::steady_clock::time_point trustedFrom;
};

// One readied grabber with the settings it was made from; the settings mean something only while
// grabber is set.
struct X11CaptureSource::PreparedImage
{
    std::mutex mutex;
    ScreenGrabberSettings settings;
    std::unique_ptr<ScreenGrabber> grabber;
};

namespace {

// What is left out may differ: Korvel's own window, open while the snapshot was prepared, has
// usually closed by the press.
bool samePicture(const ScreenGrabberSettings& a, const ScreenGrabberSettings& b)
{
    // The display's frame is not compared here: captureImage asks the grabber itself whether the
    // display has changed.
    return a.display.displayID == b.display.displayID && a.display.scale == b.display.scale &&
           a.sourceRect == b.sourceRect && a.outputSize == b.outputSize &&
           a.showsCursor == b.showsCursor && a.x11DisplayName == b.x11DisplayName;
}

} // namespace

X11CaptureSource::X11CaptureSource(QByteArray x11DisplayName, WindowPictures pictures)
    : m_displayName(std::move(x11DisplayName)), m_redirection(std::make_shared<Redirection>()),
      m_prepared(std::make_shared<PreparedImage>())
{
    if (pictures == WindowPictures::keptFromFirstNeed)
        return;
    try {
        // Does not wait, so construction is not held up by the repainting; the first capture
        // sleeps for whatever time is then left.
        keepWindowsRedirected(false);
    } catch (const PlatformError&) {
        // Captures report it when they need the display.
    }
}

X11CaptureSource::~X11CaptureSource() = default;

void X11CaptureSource::keepWindowsRedirected(bool wait) const
{
    using namespace std::chrono;
    steady_clock::time_point trustedFrom;
    {
        const std::lock_guard lock(m_redirection->mutex);
        Connection& connection = m_redirection->connection;
        // A connection that broke, say because the server restarted, took its redirection with it,
        // so everything is set up anew, including the waiting time.
        if (!connection || xcb_connection_has_error(connection.get())) {
            connection.reset();
            int screenNumber = 0;
            Connection fresh = connectToDisplay(m_displayName, &screenNumber);
            xcb_connection_t* c = fresh.get();
            const xcb_window_t root = screenOf(c, screenNumber)->root;
            // Returning here leaves the stored connection empty: nothing is waited for, and the
            // next call tries again from the start.
            if (!extensionPresent(c, &xcb_composite_id))
                return;
            // Composite expects a client to negotiate the version before it sends other requests
            // of the extension.
            Reply<xcb_composite_query_version_reply_t> version(xcb_composite_query_version_reply(
                c, xcb_composite_query_version(c, 0, 4), nullptr));
            // Automatic mode lets the server go on painting the windows to the screen itself, and
            // it can coexist with a compositing manager, whereas manual redirection is granted to
            // one client at a time.
            Reply<xcb_generic_error_t> error(
                xcb_request_check(c, xcb_composite_redirect_subwindows_checked(
                                         c, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
            if (!version || error)
                return;
            // Under a compositing manager windows were redirected all along; otherwise they
            // repaint the parts that other windows covered before their pictures hold them.
            const bool composited = compositingManagerRunning(c, screenNumber);
            // Without a compositing manager, a capture 100 ms after this point sleeps another 150
            // ms, and one after 300 ms goes straight on.
            m_redirection->trustedFrom = steady_clock::now() + (composited ? 0ms : 250ms);
            // Stored last, so that a connection found here by a later call means the redirection
            // succeeded.
            connection = std::move(fresh);
        }
        trustedFrom = m_redirection->trustedFrom;
    }
    // Sleeps after the lock is released, so that other threads can read the same deadline and wait
    // for it side by side.
    if (wait)
        std::this_thread::sleep_until(trustedFrom);
}

QString X11CaptureSource::exclusionUnavailableTextKey()
{
    return QStringLiteral("Korvel.ExclusionUnavailable");
}

ScreenContent X11CaptureSource::content()
{
    const Desktop desktop = openDesktop(m_displayName);
    xcb_connection_t* c = desktop.connection.get();
    ScreenContent content;
    for (const Monitor& monitor : desktop.monitors)
        content.displays.push_back(displayFor(m_displayName, monitor));

    const xcb_atom_t netWmPid = internAtom(c, "_NET_WM_PID");
    const std::vector<xcb_window_t> windows = clientWindows(c, desktop.screen->root);
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    // Asks for a single 32-bit unit per window, again sending all requests before reading replies.
    for (xcb_window_t w : windows)
        cookies.push_back(xcb_get_property(c, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1));
    for (const auto& cookie : cookies) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
        // A window without the property answers with format 0, and one that has gone gives no
        // reply; both are passed over.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            continue;
        const qint64 pid = *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
        // Frame, client and menu windows of one process collapse here: three windows with process
        // 4242 give one application.
        const bool listed =
            std::any_of(content.applications.begin(), content.applications.end(),
                        [&](const RunningApplication& a) { return a.processID == pid; });
        if (!listed)
            content.applications.push_back(RunningApplication{pid});
    }
    // A lost connection also shows up as missing replies above, so without this check a shortened
    // list would pass for a complete one.
    checkConnection(c);
    return content;
}

quint32 X11CaptureSource::mainDisplayID()
{
    const Desktop desktop = openDesktop(m_displayName);
    const std::vector<Monitor>& all = desktop.monitors;
    auto it = std::find_if(all.begin(), all.end(), [](const Monitor& m) { return m.primary; });
    if (it == all.end())
        it = std::find_if(all.begin(), all.end(),
                          [](const Monitor& m) { return m.pixelRect.topLeft() == QPoint(0, 0); });
    // X11::monitors() returns at least a whole-screen entry, so there is a first element to fall
    // back on.
    if (it == all.end())
        it = all.begin();
    return it->name;
}

std::optional<quint32> X11CaptureSource::displayID(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    try {
        const Desktop desktop = openDesktop(m_displayName);
        // Converts to UTF-8, the encoding qtScreenNamed assumes for monitor names, so both
        // directions match the same pairs.
        const QByteArray name = screen->name().toUtf8();
        for (const Monitor& monitor : desktop.monitors) {
            if (monitor.nameText == name)
                return monitor.name;
        }
    } catch (const PlatformError&) {
    }
    return std::nullopt;
}

bool X11CaptureSource::preflight()
{
    try {
        int screenNumber = 0;
        const Connection connection = connectToDisplay(m_displayName, &screenNumber);
        xcb_connection_t* c = connection.get();
        const xcb_screen_t* screen = screenOf(c, screenNumber);
        // An open display does not prove that its contents can be read, so one pixel is fetched
        // with all planes; a refusal arrives as a null reply.
        Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u),
            nullptr));
        return image != nullptr;
    } catch (const PlatformError&) {
        return false;
    }
}

ScreenGrabberSettings X11CaptureSource::grabberSettings(const ScreenArea& area) const
{
    ScreenGrabberSettings settings;
    settings.display = area.display;
    settings.sourceRect = area.sourceRect;
    // An empty size leaves outputSize at its default.
    if (!area.sizePx.isEmpty())
        settings.outputSize = area.sizePx;
    settings.showsCursor = area.showsCursor;
    for (const RunningApplication& application : area.excludingApplications)
        settings.excludedProcessIDs.push_back(application.processID);
    settings.x11DisplayName = m_displayName;
    return settings;
}

ScreenGrabberSettings X11CaptureSource::imageSettings(const ScreenArea& area) const
{
    ScreenGrabberSettings settings = grabberSettings(area);
    // Overrides the area's wish: the pointer is for video grabbers, which take grabberSettings as
    // it is.
    settings.showsCursor = false;
    // With nothing to leave out the screen is read as it shows: no composition, and no wait
    // for windows just redirected to repaint.
    settings.composesWindows = !settings.excludedProcessIDs.empty();
    return settings;
}

// Uses the prepared grabber if it still fits, else builds a new one, so a missing or stale
// preparation costs time but does not change the result. Any wait for repainting comes before the
// lock is taken.
QImage X11CaptureSource::captureImage(const ScreenArea& area)
{
    const ScreenGrabberSettings settings = imageSettings(area);
    if (settings.composesWindows)
        keepWindowsRedirected(true);
    std::unique_ptr<ScreenGrabber> grabber;
    {
        const std::lock_guard lock(m_prepared->mutex);
        // Moving the grabber out gives it to one capture alone; a second thread finds none and
        // makes its own. One prepared for another output size is dropped by the reset below.
        if (m_prepared->grabber && samePicture(m_prepared->settings, settings))
            grabber = std::move(m_prepared->grabber);
        m_prepared->grabber.reset();
    }
    // Screens may have changed since it was prepared.
    if (grabber &&
        (!grabber->displayUnchanged() || !grabber->leaveOut(settings.excludedProcessIDs)))
        grabber.reset();
    if (!grabber)
        grabber = std::make_unique<ScreenGrabber>(settings);
    QImage image = grabber->grabImage();
    // The reason matters only when something was to be left out, so other images carry no text.
    if (!grabber->exclusionUnavailableReason().isEmpty() && !settings.excludedProcessIDs.empty())
        image.setText(exclusionUnavailableTextKey(), grabber->exclusionUnavailableReason());
    return image;
}

// The slow work is done before the lock is taken. If it throws, the earlier preparation is still
// in place.
void X11CaptureSource::prepareImageCapture(const ScreenArea& area)
{
    const ScreenGrabberSettings settings = imageSettings(area);
    auto grabber = std::make_unique<ScreenGrabber>(settings);
    grabber->prepareImage();
    const std::lock_guard lock(m_prepared->mutex);
    m_prepared->settings = settings;
    m_prepared->grabber = std::move(grabber);
}

void X11CaptureSource::forgetPreparedImageCapture()
{
    // Declared before the lock, hence destroyed after it: the mutex is already free when the
    // grabber is torn down.
    std::unique_ptr<ScreenGrabber> released;
    const std::lock_guard lock(m_prepared->mutex);
    released = std::move(m_prepared->grabber);
}

std::unique_ptr<ScreenGrabber> X11CaptureSource::makeGrabber(const ScreenArea& area) const
{
    // Waits even when the area excludes nothing, unlike captureImage.
    keepWindowsRedirected(true);
    return std::make_unique<ScreenGrabber>(grabberSettings(area));
}

VideoFrames X11CaptureSource::makeVideoFrames(const ScreenArea& area)
{
    // Shared so that the callback can be copied; the grabber lives as long as the last copy.
    std::shared_ptr<ScreenGrabber> grabber = makeGrabber(area);
    // The recorder converts each frame before it grabs the next: no copy of the screen needed.
    return {[grabber](QImage& frame) { frame = grabber->lendFrame(); }, grabber->outputSize()};
}

} // namespace Korvel
