// The region selector on a two-screen X desktop, driven by real pointer and key events.
#include "LinuxPlatform.h"
#include "OverlayTestSupport.h"
#include "Patience.h"
#include "RegionSelector.h"
#include "SelectionView.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

using Korvel::RegionSelector;
using Korvel::SelectionView;
using KorvelTest::run;
using KorvelTest::visibleOverlays;
using KorvelTest::xdotool;

namespace {

// xcb hands out replies allocated with malloc, so they must be released with free and not delete.
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
// Holds null when the request failed, for example for a window that no longer exists, so test it
// before reading a field.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// One call of the completion: its arguments, and what was still on screen at that moment.
struct Completed
{
    // In desktop coordinates, not the overlay's own: on the second screen x starts at 960.
    QRectF rect;
    QScreen* screen = nullptr;
    QString overlaysLeft; // empty once all are gone
};

// Stands for Korvel's own main window: managed, focused, painted in a colour the checks know.
class Backdrop : public QRasterWindow
{
public:
    static inline const QColor colour{200, 160, 40};
    // Changed by the test that looks for the desktop showing through the overlay, which sets it
    // back before its check.
    QColor painted = colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), painted);
    }
};

// Keeps 173/255 of each channel, as a black layer of alpha 82 would. The backdrop's (200, 160, 40)
// becomes (136, 109, 27).
QColor dimmed(const QColor& c)
{
    const double keep = 1.0 - 82.0 / 255.0;
    return QColor(qRound(c.red() * keep), qRound(c.green() * keep), qRound(c.blue() * keep));
}

// Allows two steps per channel for rounding in blending; alpha is not compared.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

// The tests keep an X connection separate from Qt's, so the server treats its requests as another
// client's. That is what makes the keyboard grab checks meaningful. Each test or data row gets a
// new selector in init() and may end with a selection still open, since cleanup() closes it. The
// backdrop stays up throughout.
class TestRegionSelector : public QObject
{
    Q_OBJECT

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    Backdrop m_backdrop;
    std::unique_ptr<RegionSelector> m_selector;
    QList<Completed> m_completed;
    // The X ids from the latest open(), kept apart from the views because a view may be gone by
    // the time the server is asked about its window.
    QList<xcb_window_t> m_overlayIds;
    // An upper limit, not a delay: the waits end as soon as the state is reached.
    static constexpr int stateLimitMs = 30000;

    // Looks for remaining overlays inside the callback itself. Looking after the callback would
    // miss a selector that reports first and closes its overlays later.
    RegionSelector::Completion recorder()
    {
        return [this](const QRectF& rect, QScreen* screen) {
            m_completed.append({rect, screen, overlaysLeft()});
        };
    }

    // Gone for the X server too, not only hidden in Qt; otherwise says what is left.
    QString overlaysLeft()
    {
        if (const qsizetype visible = visibleOverlays().size())
            return QString("%1 overlays visible in Qt").arg(visible);
        for (xcb_window_t id : m_overlayIds) {
            Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, id), nullptr));
            // No reply means the window has been destroyed, which counts as gone just like an
            // unmapped one.
            if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                return QString("overlay 0x%1 mapped on the server").arg(id, 0, 16);
        }
        return {};
    }

    // Opens a selection and waits until its overlays are up and the last one has the keys; the
    // limits are generous, for a machine loaded with other tests under a sanitizer.
    bool open(RegionSelector::Completion completion)
    {
        m_selector->begin(std::move(completion));
        const QList<SelectionView*> overlays = visibleOverlays();
        // There is no wait before this count, so begin() has to have shown one overlay per screen
        // by the time it returns.
        if (overlays.size() != QGuiApplication::screens().size())
            return false;
        // Ids of an earlier selection must not be reported as leftovers of this one.
        m_overlayIds.clear();
        for (SelectionView* overlay : overlays) {
            if (!QTest::qWaitForWindowExposed(overlay, stateLimitMs))
                return false;
            m_overlayIds.append(xcb_window_t(overlay->winId()));
        }
        // The overlays are sorted by screen, so the one on the last screen is expected to hold the
        // focus.
        return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == overlays.last(); },
                               stateLimitMs);
    }

    // What another client gets when it asks for the keyboard.
    uint8_t keyboardGrabStatus()
    {
        Reply<xcb_grab_keyboard_reply_t> reply(
            xcb_grab_keyboard_reply(m_connection,
                                    xcb_grab_keyboard(m_connection, 0, m_root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        if (!reply)
            return 0xff;
        if (reply->status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        // Ungrabbing has no reply to wait for, so without a flush the request could stay in xcb's
        // buffer and the keyboard would remain held.
        xcb_flush(m_connection);
        return reply->status;
    }

    // The pixels of the cursor the pointer shows now.
    QByteArray cursorImage()
    {
        // The server accepts this request only from a client that has announced its XFixes
        // version, which initTestCase() does on this connection.
        Reply<xcb_xfixes_get_cursor_image_reply_t> reply(xcb_xfixes_get_cursor_image_reply(
            m_connection, xcb_xfixes_get_cursor_image(m_connection), nullptr));
        if (!reply)
            return {};
        const auto* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
        // This QByteArray constructor copies the pixels, which is needed because the reply is
        // freed on return. Each pixel takes four bytes, so a cursor of 24 by 24 gives 2304.
        return QByteArray(reinterpret_cast<const char*>(pixels),
                          int(sizeof(uint32_t)) * reply->width * reply->height);
    }

    // QueryTree lists the root's children from the bottom of the stack to the top, and the order
    // is kept. Windows that aren't viewable are dropped, as they cover nothing.
    QList<xcb_window_t> stackingBottomToTop()
    {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        QList<xcb_window_t> mapped;
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                mapped.append(children[i]);
        }
        return mapped;
    }

    // Delivers the event straight to the window, without the X server, and returns once it has
    // been handled, so callers can check the result without polling. The position is local to the
    // window. The buttons are those down after the event: the left one for a press, none for a
    // release. A move names no button as its cause.
    void sendMouse(QWindow* window, QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, position, position, window->mapToGlobal(position),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Keeps Qt's standard locations for settings and data apart from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        m_connection = xcb_connect(nullptr, nullptr);
        // xcb_connect() returns an object even when it fails, so a null check would not notice.
        QVERIFY(!xcb_connection_has_error(m_connection));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Announces the version as well as asking for it. XFixes requires this before its other
        // requests, so cursorImage() depends on it.
        Reply<xcb_xfixes_query_version_reply_t> xfixes(xcb_xfixes_query_version_reply(
            m_connection, xcb_xfixes_query_version(m_connection, 4, 0), nullptr));
        QVERIFY(xfixes);

        // Reaches into the second screen, so that both screens' pictures are checked.
        m_backdrop.setGeometry(30, 100, 1200, 900);
        m_backdrop.show();
        m_backdrop.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_backdrop, stateLimitMs));
    }

    void cleanupTestCase() { xcb_disconnect(m_connection); }

    void init()
    {
        // Emptied before each test, since the tests count completions from zero.
        m_completed.clear();
        m_selector = std::make_unique<RegionSelector>(Korvel::makeLinuxWindowSystem());
    }

    void cleanup()
    {
        // Must also close a selection that the test left open, for example after a rejected drag;
        // the next two lines check that it did.
        m_selector.reset();
        QTRY_VERIFY(visibleOverlays().isEmpty());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // Runs pending deleteLater() calls now, so that they don't fall into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Puts the pointer back over the backdrop on the first screen, so that a test reading the
        // normal cursor doesn't depend on where the last drag ended.
        xdotool({"mousemove", "600", "600"});
        m_backdrop.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_backdrop, stateLimitMs));
    }

    void compositingManagerIsDetected()
    {
        // KORVEL_TEST_COMPOSITOR is set by the build and tells which kind of desktop the tests run
        // on. It also selects the expected alpha and colours further down.
        QCOMPARE(Korvel::makeLinuxWindowSystem()->compositingManagerRunning(),
                 bool(KORVEL_TEST_COMPOSITOR));
    }

    void overlaysCoverEveryScreenAboveAllWindows()
    {
        QVERIFY(open(recorder()));
        const QList<SelectionView*> overlays = visibleOverlays();
        const QList<QScreen*> screens = QGuiApplication::screens();
        QList<xcb_window_t> ids;
        // Comparing by index works because visibleOverlays() sorts by screen.
        for (int i = 0; i < screens.size(); ++i) {
            QCOMPARE(overlays[i]->screen(), screens[i]);
            QCOMPARE(overlays[i]->geometry(), screens[i]->geometry());
            QCOMPARE(overlays[i]->cursor().shape(), Qt::CrossCursor);
            QCOMPARE(overlays[i]->format().hasAlpha(), bool(KORVEL_TEST_COMPOSITOR));
            ids.append(xcb_window_t(overlays[i]->winId()));
        }
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);

        // Nothing, not even the panel, is stacked above an overlay.
        const QList<xcb_window_t> stacking = stackingBottomToTop();
        QVERIFY(stacking.size() >= ids.size());
        // The last two entries are the topmost windows. Both lists are sorted before the
        // comparison because the order among the overlays doesn't matter. The ids can match only
        // if the overlays are direct children of the root, so a window manager's frame around one
        // would fail here too.
        QList<xcb_window_t> top = stacking.mid(stacking.size() - ids.size());
        std::sort(top.begin(), top.end());
        std::sort(ids.begin(), ids.end());
        QCOMPARE(top, ids);

        // Asked from the tests' own connection, so this answer means that another client holds the
        // keyboard.
        QCOMPARE(keyboardGrabStatus(), uint8_t(XCB_GRAB_STATUS_ALREADY_GRABBED));
    }

    // Points and rectangles are in desktop pixels, with the screens meeting at x = 960. The
    // expected screen is the one where the button went down, even when the drag ends on the other.
    void dragWithThePointer_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("screen");
        QTest::addRow("drag on the first screen")
            << QPoint(100, 200) << QPoint(400, 500) << QRectF(100, 200, 300, 300) << 0;
        QTest::addRow("drag on the second screen")
            << QPoint(1060, 100) << QPoint(1360, 400) << QRectF(1060, 100, 300, 300) << 1;
        QTest::addRow("drag up and to the left")
            << QPoint(1400, 600) << QPoint(1100, 300) << QRectF(1100, 300, 300, 300) << 1;
        QTest::addRow("smallest accepted square")
            << QPoint(500, 500) << QPoint(520, 520) << QRectF(500, 500, 20, 20) << 0;
        // The rectangle runs from x 800 to 1200, across the edge at 960, and is expected whole
        // instead of cut at the screen it began on.
        QTest::addRow("past the first screen's right edge")
            << QPoint(800, 500) << QPoint(1200, 700) << QRectF(800, 500, 400, 200) << 0;
        QTest::addRow("past the second screen's left edge")
            << QPoint(1000, 100) << QPoint(700, 400) << QRectF(700, 100, 300, 300) << 1;
    }
    void dragWithThePointer()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRectF, rect);
        QFETCH(int, screen);
        QVERIFY(open(recorder()));
        // Stopping halfway puts a motion between the press and the end point: from (100, 200) to
        // (400, 500) it is (250, 350).
        const QPoint middle = (from + to) / 2;
        QVERIFY(xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()),
                         "mousedown", "1", "mousemove", QString::number(middle.x()),
                         QString::number(middle.y()), "mousemove", QString::number(to.x()),
                         QString::number(to.y()), "mouseup", "1"}));
        // xdotool's events reach Qt through the server some time later, so the result has to be
        // polled for.
        QTRY_COMPARE(m_completed.size(), 1);
        QCOMPARE(m_completed[0].rect, rect);
        QCOMPARE(m_completed[0].screen, QGuiApplication::screens().at(screen));
        QCOMPARE(m_completed[0].overlaysLeft, QString());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // Leaves time for a second, unwanted callback before counting again.
        QTest::qWait(200);
        QCOMPARE(m_completed.size(), 1);
    }

    // Real pointers move in whole pixels, so fractional sizes are fed to the overlay directly.
    void minimumSize_data()
    {
        QTest::addColumn<int>("overlay");
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("release");
        QTest::addColumn<std::optional<QRectF>>("accepted");
        // The height is 300, so this shows that one side below 20 is enough for a refusal.
        QTest::addRow("19.9 wide")
            << 0 << QPointF(10, 10) << QPointF(29.9, 310) << std::optional<QRectF>();
        QTest::addRow("19.9 high")
            << 1 << QPointF(310, 310) << QPointF(10, 290.1) << std::optional<QRectF>();
        QTest::addRow("plain click")
            << 0 << QPointF(300, 300) << QPointF(300, 300) << std::optional<QRectF>();
        // These fractions are exact in binary, so 30.5 - 10.5 is exactly 20 and sits right on the
        // limit. The overlay is the second screen's, which moves x from 10.5 to 970.5 in the
        // result.
        QTest::addRow("20 by 20 at fractional points")
            << 1 << QPointF(30.5, 30.25) << QPointF(10.5, 10.25)
            << std::optional<QRectF>(QRectF(970.5, 10.25, 20, 20));
    }
    void minimumSize()
    {
        QFETCH(int, overlay);
        QFETCH(QPointF, press);
        QFETCH(QPointF, release);
        QFETCH(std::optional<QRectF>, accepted);
        QVERIFY(open(recorder()));
        SelectionView* view = visibleOverlays().at(overlay);
        sendMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton);
        sendMouse(view, QEvent::MouseMove, release, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, release, Qt::NoButton);
        if (accepted) {
            QCOMPARE(m_completed.size(), 1);
            QCOMPARE(m_completed[0].rect, *accepted);
            QCOMPARE(m_completed[0].screen, view->screen());
            QCOMPARE(m_completed[0].overlaysLeft, QString());
        } else {
            // A refused drag leaves the selection open: both overlays stay, and so does the cross
            // cursor.
            QVERIFY(m_completed.isEmpty());
            QCOMPARE(visibleOverlays().size(), 2);
            QVERIFY(QGuiApplication::overrideCursor());
        }
    }

    void plainClickIsIgnoredAndTheUserCanDragAgain()
    {
        QVERIFY(open(recorder()));
        QVERIFY(xdotool({"mousemove", "300", "300", "click", "1"}));
        // Gives a wrong callback time to arrive, as there is no event to wait for when nothing
        // should happen.
        QTest::qWait(300);
        QVERIFY(m_completed.isEmpty());
        QCOMPARE(visibleOverlays().size(), 2);
        // The press comes without a move, so the drag starts where the click left the pointer.
        // From (300, 300) to (340, 350) gives 40 by 50.
        QVERIFY(xdotool({"mousedown", "1", "mousemove", "340", "350", "mouseup", "1"}));
        QTRY_COMPARE(m_completed.size(), 1);
        QCOMPARE(m_completed[0].rect, QRectF(300, 300, 40, 50));
    }

    void escapeCancelsWithoutCallingBack()
    {
        // Taken before the overlays open, as the reference for both the change and the return of
        // the cursor.
        const QByteArray normalCursor = cursorImage();
        QVERIFY(!normalCursor.isEmpty());
        QVERIFY(open(recorder()));
        // The override cursor in Qt is only half of it: this waits until the server really shows
        // another image.
        QTRY_VERIFY(cursorImage() != normalCursor);

        // Other keys, with or without modifiers, do nothing.
        QVERIFY(xdotool({"key", "a", "ctrl+r", "Return", "shift+space"}));
        QTest::qWait(300);
        QCOMPARE(visibleOverlays().size(), 2);

        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(visibleOverlays().isEmpty());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QTRY_COMPARE(cursorImage(), normalCursor);

        // Another client can take the keyboard again, which shows that cancelling released the
        // grab and didn't just hide the overlays.
        QCOMPARE(keyboardGrabStatus(), uint8_t(XCB_GRAB_STATUS_SUCCESS));
        QTest::qWait(200);
        QVERIFY(m_completed.isEmpty());
    }

    void keyboardIsTakenOnceAnotherClientLetsGo()
    {
        // The tests' connection takes the keyboard first, so the selector's own grab can't succeed
        // when it opens.
        Reply<xcb_grab_keyboard_reply_t> held(
            xcb_grab_keyboard_reply(m_connection,
                                    xcb_grab_keyboard(m_connection, 0, m_root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        QVERIFY(held);
        QCOMPARE(held->status, uint8_t(XCB_GRAB_STATUS_SUCCESS));
        QVERIFY(open(recorder()));
        // Holds the keyboard for a while after the overlays are up, so a selector that tried just
        // once while opening would end up without it.
        QTest::qWait(300);
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        // Each poll that gets the keyboard gives it straight back, leaving the selector room to
        // take it. The wait ends when the selector has it and the tests' connection is refused.
        QTRY_COMPARE(keyboardGrabStatus(), uint8_t(XCB_GRAB_STATUS_ALREADY_GRABBED));
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(visibleOverlays().isEmpty());
        QVERIFY(m_completed.isEmpty());
    }

    void beginWhileOpenDropsTheEarlierSelection()
    {
        int earlier = 0;
        QVERIFY(open([&](const QRectF&, QScreen*) { ++earlier; }));
        // Guarded pointers, because the second begin() may delete the first overlays or just hide
        // them. Both are accepted below.
        QList<QPointer<SelectionView>> first;
        for (SelectionView* overlay : visibleOverlays())
            first.append(overlay);
        QVERIFY(open(recorder()));
        QCOMPARE(visibleOverlays().size(), 2);
        for (const QPointer<SelectionView>& overlay : first)
            QVERIFY(!overlay || !overlay->isVisible());
        QVERIFY(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "200", "200",
                         "mouseup", "1"}));
        QTRY_COMPARE(m_completed.size(), 1);
        QCOMPARE(earlier, 0);
        // Qt stacks override cursors, so a selector that pushed one per begin() and popped one per
        // completion would still have one set here.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void newSelectionFromInsideTheCompletion()
    {
        int first = 0;
        bool reopened = false;
        QVERIFY(open([&](const QRectF&, QScreen*) {
            ++first;
            // Starts a selection while the previous one is still calling back, so the selector
            // must be done with its old state before it runs the completion.
            m_selector->begin(recorder());
            // Recorded here and checked outside, because a failing QVERIFY in the lambda would
            // leave only the lambda.
            reopened = visibleOverlays().size() == 2;
        }));
        QVERIFY(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "200", "200",
                         "mouseup", "1"}));
        QTRY_COMPARE(first, 1);
        QVERIFY(reopened);
        // The reopened overlays take the pointer and the keys like the first ones.
        const QList<SelectionView*> overlays = visibleOverlays();
        QCOMPARE(overlays.size(), 2);
        // This selection was started without open(), so its waits for exposure and focus are
        // repeated here. Dragging sooner could lose the press.
        for (SelectionView* overlay : overlays)
            QVERIFY(QTest::qWaitForWindowExposed(overlay, stateLimitMs));
        QTRY_COMPARE(QGuiApplication::focusWindow(), overlays.last());
        QVERIFY(xdotool({"mousemove", "1200", "300", "mousedown", "1", "mousemove", "1300", "400",
                         "mouseup", "1"}));
        QTRY_COMPARE(m_completed.size(), 1);
        QCOMPARE(m_completed[0].rect, QRectF(1200, 300, 100, 100));
        // The second selection must go to its own completion and not run the first one again.
        QCOMPARE(first, 1);
    }

    // What the user sees while dragging: dimming, a clear rectangle, a blue border.
    void overlayAsSeenOnScreen()
    {
        QVERIFY(open(recorder()));
        // Out past the end point and back, so that a stale border of a larger rectangle shows;
        // painted between the moves, as Qt folds motion that arrives at once into one.
        QVERIFY(xdotool({"mousemove", "200", "300", "mousedown", "1", "mousemove", "700", "750"}));
        QTest::qWait(300);
        QVERIFY(xdotool({"mousemove", "500", "550"}));
        QTest::qWait(300);
        QTemporaryDir dir;
        const QString shot = dir.filePath("overlay.png");
        // Captures the whole root window while the button is still down, since releasing it would
        // close the overlays.
        QVERIFY(run("import", {"-window", "root", shot}));
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_COMPARE(m_completed.size(), 1);
        QCOMPARE(m_completed[0].rect, QRectF(200, 300, 300, 250));
        if (const QString keep = qEnvironmentVariable("KORVEL_SHOT_DIR"); !keep.isEmpty()) {
            const QString kept =
                keep + QStringLiteral("/overlay-%1.png").arg(KORVEL_TEST_COMPOSITOR);
            // QFile::copy() refuses to overwrite, so a picture from an earlier run has to go
            // first.
            QFile::remove(kept);
            QFile::copy(shot, kept);
        }

        const QImage image(shot);
        QVERIFY(!image.isNull());
        const QColor blue(0, 122, 255);
        // The rectangle spans x 200 to 500 and y 300 to 550, with the border centred on its edges.
        // On the left, 199 and 200 are blue while 197 is already dimmed and 202 clear, so the line
        // is at most four pixels wide. The first move went to (700, 750), which is why (699, 650)
        // and (600, 600) must be dimmed again.
        const struct
        {
            QPoint at;
            QColor expected;
            const char* what;
        } checks[] = {
            {{150, 400}, dimmed(Backdrop::colour), "outside the rectangle"},
            {{197, 400}, dimmed(Backdrop::colour), "just outside the border"},
            {{199, 400}, blue, "outer half of the left border"},
            {{200, 400}, blue, "inner half of the left border"},
            {{202, 400}, Backdrop::colour, "just inside the border"},
            {{350, 425}, Backdrop::colour, "inside the rectangle"},
            {{350, 299}, blue, "top border"},
            {{499, 425}, blue, "right border"},
            {{350, 550}, blue, "bottom border"},
            {{350, 553}, dimmed(Backdrop::colour), "below the rectangle"},
            {{699, 650}, dimmed(Backdrop::colour), "where a larger rectangle's border was"},
            {{600, 600}, dimmed(Backdrop::colour), "where a larger rectangle was"},
            {{1100, 400}, dimmed(Backdrop::colour), "on the second screen"},
        };
        for (const auto& check : checks) {
            // The root's picture starts at the desktop's origin, so the points index it directly.
            const QColor seen = image.pixelColor(check.at);
            QVERIFY2(near(seen, check.expected),
                     qPrintable(QStringLiteral("%1 at (%2, %3): %4, expected %5")
                                    .arg(check.what)
                                    .arg(check.at.x())
                                    .arg(check.at.y())
                                    .arg(seen.name(), check.expected.name())));
        }
    }

    // A drag across the shared edge draws its rectangle on both screens' overlays. The pressed
    // overlay keeps the pointer (X's implicit grab), so it gets the moves past its own edge.
    void dragAcrossScreensShowsOnBoth()
    {
        QVERIFY(open(recorder()));
        // The first screen starts at (0, 0), so this overlay's local positions equal desktop ones.
        // The last two moves have x beyond its width of 960, so the overlay has to pass the
        // rectangle on to the other screen's.
        SelectionView* first = visibleOverlays().at(0);
        sendMouse(first, QEvent::MouseButtonPress, QPointF(800, 300), Qt::LeftButton);
        sendMouse(first, QEvent::MouseMove, QPointF(1000, 450), Qt::LeftButton);
        sendMouse(first, QEvent::MouseMove, QPointF(1200, 600), Qt::LeftButton);
        const QColor blue(0, 122, 255);
        const struct
        {
            QPoint at;
            QColor expected;
        } checks[] = {
            {{800, 450}, blue},                      // left border, first screen
            {{900, 450}, Backdrop::colour},          // inside, first screen
            {{1100, 450}, Backdrop::colour},         // inside, second screen
            {{1100, 300}, blue},                     // top border, second screen
            {{1199, 450}, blue},                     // right border, second screen
            {{1100, 700}, dimmed(Backdrop::colour)}, // below it, second screen
        };
        // Filled in by each failed poll, so a timeout reports the last wrong pixel and its colour.
        QString mismatch;
        // Polled: the overlays paint in their own time.
        auto shown = [&] {
            for (const auto& check : checks) {
                QScreen* screen = QGuiApplication::screenAt(check.at);
                // The grabbed picture begins at the screen's own corner, so the offset is taken
                // off: desktop x 1100 on the second screen is column 140.
                const QColor seen = screen->grabWindow(0).toImage().pixelColor(
                    check.at - screen->geometry().topLeft());
                if (!near(seen, check.expected)) {
                    mismatch = QStringLiteral("(%1, %2): %3, expected %4")
                                   .arg(check.at.x())
                                   .arg(check.at.y())
                                   .arg(seen.name(), check.expected.name());
                    return false;
                }
            }
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(shown(), qPrintable(mismatch), stateLimitMs);
        // Released only after the picture was right, because the release closes the overlays being
        // looked at.
        sendMouse(first, QEvent::MouseButtonRelease, QPointF(1200, 600), Qt::NoButton);
        QCOMPARE(m_completed.size(), 1);
        QCOMPARE(m_completed[0].rect, QRectF(800, 300, 400, 300));
        QCOMPARE(m_completed[0].screen, QGuiApplication::screens().at(0));
    }

    // With a compositing manager what changes under the overlay shows through it; without one
    // the overlay shows the screen as it was when it opened.
    void translucentOnlyWithACompositingManager()
    {
        QVERIFY(open(recorder()));
        const QColor changed(40, 200, 120);
        // Repaints the backdrop while the overlay already covers it, so the old and the new colour
        // tell a live view from a stored picture.
        m_backdrop.painted = changed;
        m_backdrop.update();
        QTest::qWait(500);
        QTemporaryDir dir;
        const QString shot = dir.filePath("changed.png");
        QVERIFY(run("import", {"-window", "root", shot}));
        // The screenshot is already on disk, so the colour can be put back before the check, which
        // on failure would return and leave it changed for later tests.
        m_backdrop.painted = Backdrop::colour;
        m_backdrop.update();
        const QColor seen = QImage(shot).pixelColor(400, 400);
        // No drag has begun, so the whole overlay is dimmed. With a compositing manager the new
        // colour gives (27, 136, 81); without one the old colour gives (136, 109, 27).
        const QColor expected = dimmed(KORVEL_TEST_COMPOSITOR ? changed : Backdrop::colour);
        QVERIFY2(near(seen, expected), qPrintable(seen.name() + " instead of " + expected.name()));
    }

    // The view alone, in its own coordinates.
    void viewReportsPressToRelease_data()
    {
        QTest::addColumn<QList<QPointF>>("drag"); // press, moves…, release
        QTest::addColumn<std::optional<QRectF>>("reported");
        QTest::addRow("top-left to bottom-right")
            << QList<QPointF>{{10, 20}, {50, 80}, {110, 220}}
            << std::optional<QRectF>(QRectF(10, 20, 100, 200));
        QTest::addRow("bottom-right to top-left")
            << QList<QPointF>{{110, 220}, {50, 80}, {10, 20}}
            << std::optional<QRectF>(QRectF(10, 20, 100, 200));
        // The view reports even an empty rectangle. Ignoring plain clicks is left to the selector,
        // as minimumSize() shows.
        QTest::addRow("press and release at one point")
            << QList<QPointF>{{40.5, 60.5}, {40.5, 60.5}}
            << std::optional<QRectF>(QRectF(40.5, 60.5, 0, 0));
        // The release point decides the far corner: (60, 70) gives 50 by 60, although the last
        // move was at (300, 300).
        QTest::addRow("release away from the last drag position")
            << QList<QPointF>{{10, 10}, {300, 300}, {60, 70}}
            << std::optional<QRectF>(QRectF(10, 10, 50, 60));
        QTest::addRow("outside the view, unclamped")
            << QList<QPointF>{{100, 100}, {-50, 2000}}
            << std::optional<QRectF>(QRectF(-50, 100, 150, 1900));
        // A single point stands for a release alone, as the test sends a press only for two points
        // or more.
        QTest::addRow("release without a press")
            << QList<QPointF>{{10, 10}} << std::optional<QRectF>();
    }
    void viewReportsPressToRelease()
    {
        QFETCH(QList<QPointF>, drag);
        QFETCH(std::optional<QRectF>, reported);
        // The view is neither shown nor given to a selector, so nothing but its own mouse handling
        // and its callback is involved.
        SelectionView view;
        view.resize(960, 1080);
        QList<QRectF> seen;
        view.onSelection = [&](const QRectF& rect) { seen.append(rect); };
        if (drag.size() > 1)
            sendMouse(&view, QEvent::MouseButtonPress, drag.first(), Qt::LeftButton);
        // Sends the points between the first and the last as moves. With two points there are
        // none, so the release follows the press directly.
        for (qsizetype i = 1; i + 1 < drag.size(); ++i)
            sendMouse(&view, QEvent::MouseMove, drag[i], Qt::LeftButton);
        sendMouse(&view, QEvent::MouseButtonRelease, drag.last(), Qt::NoButton);
        QCOMPARE(seen.size(), reported ? 1 : 0);
        if (reported)
            QCOMPARE(seen.first(), *reported);
    }
};

// Creates the application before the test object, which the backdrop needs because it is a window
// held as a member.
QTEST_MAIN(TestRegionSelector)
#include "tst_RegionSelector.moc"
