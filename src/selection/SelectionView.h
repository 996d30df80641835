// The overlay window of one screen: dims it and lets the user drag out a rectangle.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRasterWindow>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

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
    // Called whenever the pointer moves over this overlay or, during a drag that started here,
    // anywhere, with its global position.
    std::function<void(QPointF global)> onPointer;

    // Draws a rectangle dragged on another overlay (in this one's coordinates) whose whole size is
    // `sizePx` physical pixels.
    void showRect(const QRectF& rect, QSize sizePx);
    // Whether the pointer is over this overlay's screen: only there are the hint and the size of
    // the rectangle shown.
    void setPointerHere(bool here);

    // The rectangle two points span, whatever the direction; nothing is clamped.
    static QRectF selectionRect(QPointF a, QPointF b);
    // What a rectangle of that many points measures on this overlay's screen.
    QSize physicalSize(QSizeF points) const;

    // The guides as drawn now, in this overlay's coordinates; null rectangles when not shown.
    QString hintText() const;
    QRectF hintPlate() const;
    QString sizeText() const;
    QRectF sizePlate() const;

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
    QRegion guides() const;
    void moveCurrent(QPointF start, QPointF current);
    void setDrawnRect(const QRectF& rect, QSize sizePx);
    void paintPlate(QPainter& painter, const QRectF& plate, const QString& text) const;
    void tryKeyboardGrab();

    QPixmap m_background;
    std::optional<QPointF> m_start;
    // The rectangle drawn: this overlay's own drag, or another's part on it.
    std::optional<QRectF> m_drawn;
    QSize m_drawnSizePx;
    bool m_pointerHere = false;
    bool m_wantsKeyboard = false;
    bool m_keyboardGrabbed = false;
    int m_keyboardGrabAttempts = 0;
};

} // namespace Korvel
