// The overlay window of one screen: dims it and lets the user drag out a rectangle.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRasterWindow>
#include <QRectF>
#include <QRegion>
#include <functional>
#include <optional>

namespace Korvel {

// Reports in its own coordinates (points, origin top-left, y down) and applies no minimum size;
// the region selector converts and decides. Main thread only.
class SelectionView : public QRasterWindow
{
    Q_OBJECT

public:
    // `background` is the screen as it looked before the overlay opened, drawn under the dimming
    // where windows cannot be translucent; without one the window needs an alpha channel.
    explicit SelectionView(QPixmap background = {});

    // Called on release with the normalised rectangle spanned by the press and release points.
    std::function<void(const QRectF& rect)> onSelection;
    // Called when Escape is pressed.
    std::function<void()> onCancel;
    // Called whenever a drag that started here moves, with the rectangle it spans now.
    std::function<void(const QRectF& rect)> onDrag;

    // Draws a rectangle dragged on another overlay (in this one's coordinates), or none.
    void showRect(const std::optional<QRectF>& rect);

    // The rectangle two points span, whatever the direction; nothing is clamped.
    static QRectF selectionRect(QPointF a, QPointF b);

    // Sends every key to this window from the moment it is shown, whichever window had focus.
    void takeKeyboard();

protected:
    void exposeEvent(QExposeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRegion outline(const std::optional<QRectF>& rect) const;
    void moveCurrent(QPointF start, QPointF current);
    void setDrawnRect(const std::optional<QRectF>& rect);
    void tryKeyboardGrab();

    QPixmap m_background;
    std::optional<QPointF> m_start;
    // The rectangle drawn: this overlay's own drag, or another's part on it.
    std::optional<QRectF> m_drawn;
    bool m_wantsKeyboard = false;
    bool m_keyboardGrabbed = false;
    int m_keyboardGrabAttempts = 0;
};

} // namespace Korvel
