#include "SelectionView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

namespace Korvel {

namespace {

const QColor dimming(0, 0, 0, qRound(0.32 * 255));
const QColor systemBlue(0, 122, 255);
constexpr double borderWidth = 2.0;
// Half the border plus a pixel of antialiasing: how far a drawn rectangle reaches beyond r.
constexpr double paintMargin = borderWidth / 2 + 1;

constexpr int keyboardGrabRetryMs = 50;
constexpr int keyboardGrabMaxAttempts = 40;

// The pixels wholly inside r, so that a region built from it never reaches past r.
QRect pixelsWithin(const QRectF& r)
{
    const int left = int(std::ceil(r.left()));
    const int top = int(std::ceil(r.top()));
    const int right = int(std::floor(r.right()));
    const int bottom = int(std::floor(r.bottom()));
    return right > left && bottom > top ? QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
                                        : QRect();
}

} // namespace

SelectionView::SelectionView(QPixmap background) : m_background(std::move(background))
{
    if (m_background.isNull()) {
        QSurfaceFormat translucent = format();
        translucent.setAlphaBufferSize(8);
        setFormat(translucent);
    }
    setCursor(Qt::CrossCursor);
}

QRectF SelectionView::selectionRect(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
                  std::abs(a.y() - b.y()));
}

void SelectionView::takeKeyboard()
{
    m_wantsKeyboard = true;
    m_keyboardGrabAttempts = 0;
    tryKeyboardGrab();
}

void SelectionView::tryKeyboardGrab()
{
    // The server refuses a grab until the window is viewable, and while another client holds
    // one (an open menu, a key still held for a shortcut), so try again for a while.
    if (!m_wantsKeyboard || m_keyboardGrabbed || !isExposed())
        return;
    requestActivate();
    m_keyboardGrabbed = setKeyboardGrabEnabled(true);
    if (!m_keyboardGrabbed && ++m_keyboardGrabAttempts < keyboardGrabMaxAttempts)
        QTimer::singleShot(keyboardGrabRetryMs, this, &SelectionView::tryKeyboardGrab);
}

void SelectionView::exposeEvent(QExposeEvent* event)
{
    QRasterWindow::exposeEvent(event);
    tryKeyboardGrab();
}

void SelectionView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    moveCurrent(event->position(), event->position());
}

void SelectionView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_start || !(event->buttons() & Qt::LeftButton))
        return;
    moveCurrent(*m_start, event->position());
}

void SelectionView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !m_start)
        return;
    // The release point counts, not the last drag position. A copy, because the handler may
    // close this overlay and clear the handlers.
    if (const auto handler = onSelection)
        handler(selectionRect(*m_start, event->position()));
}

void SelectionView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (event->key() != Qt::Key_Escape)
        return;
    if (const auto handler = onCancel)
        handler();
}

// Where drawing the rectangle differs from plain dimming in more than its inside: the border.
QRegion SelectionView::outline(const std::optional<QRectF>& rect) const
{
    if (!rect)
        return {};
    const QRect outer =
        rect->adjusted(-paintMargin, -paintMargin, paintMargin, paintMargin).toAlignedRect();
    return QRegion(outer).subtracted(
        pixelsWithin(rect->adjusted(paintMargin, paintMargin, -paintMargin, -paintMargin)));
}

void SelectionView::moveCurrent(QPointF start, QPointF current)
{
    m_start = start;
    const QRectF rect = selectionRect(start, current);
    setDrawnRect(rect);
    if (const auto handler = onDrag)
        handler(rect);
}

void SelectionView::showRect(const std::optional<QRectF>& rect)
{
    setDrawnRect(rect);
}

void SelectionView::setDrawnRect(const std::optional<QRectF>& after)
{
    const std::optional<QRectF> before = m_drawn;
    m_drawn = after;
    // Only what changed is repainted: the area one rectangle covers and the other does not, and
    // both borders.
    auto covered = [](const std::optional<QRectF>& r) {
        return r ? QRegion(pixelsWithin(*r)) : QRegion();
    };
    update(covered(before).xored(covered(after)) + outline(before) + outline(after));
}

void SelectionView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_background.isNull())
        painter.fillRect(event->rect(), Qt::transparent);
    else
        painter.drawPixmap(QPointF(0, 0), m_background);

    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath dimmed;
    dimmed.addRect(QRectF(QPointF(0, 0), size()));
    const std::optional<QRectF>& rect = m_drawn;
    if (rect)
        dimmed.addRect(*rect); // the odd-even fill leaves the rectangle undimmed
    painter.fillPath(dimmed, dimming);

    if (rect) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(systemBlue, borderWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(*rect);
    }
}

} // namespace Korvel
