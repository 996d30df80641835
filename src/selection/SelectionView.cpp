#include "SelectionView.h"

#include <QFontMetricsF>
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

// The guides: light text on a dark rounded plate, legible over any screen content.
const QColor plateColour(24, 24, 26, 216);
const QColor plateText(245, 245, 247);
constexpr double plateFontPx = 15.0;
constexpr double platePaddingX = 12.0;
constexpr double platePaddingY = 7.0;
constexpr double plateRadius = 8.0;
// Between a plate and the rectangle or the screen's edge.
constexpr double plateGap = 10.0;
// The hint's place when the middle of the screen is taken: this far from the top or bottom.
constexpr double hintEdgeDistance = 48.0;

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

QFont plateFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(int(plateFontPx));
    font.setWeight(QFont::Medium);
    return font;
}

QSizeF plateSize(const QString& text)
{
    const QFontMetricsF metrics(plateFont());
    return {std::ceil(metrics.horizontalAdvance(text)) + 2 * platePaddingX,
            std::ceil(metrics.height()) + 2 * platePaddingY};
}

// The plate moved inside `bounds` along x, keeping plateGap from its edges where it can.
QRectF clampedAcross(QRectF plate, const QRectF& bounds)
{
    const double right = bounds.right() - plateGap - plate.width();
    plate.moveLeft(std::max(bounds.left() + plateGap, std::min(plate.left(), right)));
    return plate;
}

bool within(const QRectF& plate, const QRectF& bounds)
{
    return bounds.adjusted(plateGap, plateGap, -plateGap, -plateGap).contains(plate);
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

QSize SelectionView::physicalSize(QSizeF points) const
{
    const qreal ratio = devicePixelRatio();
    return {qRound(points.width() * ratio), qRound(points.height() * ratio)};
}

QString SelectionView::hintText() const
{
    return tr("Drag to choose the area to record \u2014 Esc to cancel");
}

QString SelectionView::sizeText() const
{
    return tr("%1 \u00d7 %2").arg(m_drawnSizePx.width()).arg(m_drawnSizePx.height());
}

// Beside the rectangle: below its right end, else above it, else inside its bottom-right corner
// when it leaves no room around it.
QRectF SelectionView::sizePlate() const
{
    if (!m_pointerHere || !m_drawn)
        return {};
    const QRectF bounds(QPointF(0, 0), size());
    const QRectF& r = *m_drawn;
    const QSizeF plate = plateSize(sizeText());
    const QRectF candidates[] = {
        QRectF(QPointF(r.right() - plate.width(), r.bottom() + plateGap), plate),
        QRectF(QPointF(r.right() - plate.width(), r.top() - plateGap - plate.height()), plate),
    };
    for (const QRectF& candidate : candidates) {
        const QRectF placed = clampedAcross(candidate, bounds);
        if (within(placed, bounds))
            return placed;
    }
    QRectF inside(r.bottomRight() - QPointF(plateGap, plateGap) -
                      QPointF(plate.width(), plate.height()),
                  plate);
    inside = clampedAcross(inside, bounds);
    inside.moveTop(
        std::max(plateGap, std::min(inside.top(), bounds.height() - plateGap - plate.height())));
    return inside;
}

// In the middle of the screen, else near its top or its bottom, wherever neither the rectangle
// nor its size is; nowhere when both are taken.
QRectF SelectionView::hintPlate() const
{
    if (!m_pointerHere)
        return {};
    const QSizeF plate = plateSize(hintText());
    const double left = (width() - plate.width()) / 2;
    const QRectF candidates[] = {
        QRectF(QPointF(left, (height() - plate.height()) / 2), plate),
        QRectF(QPointF(left, hintEdgeDistance), plate),
        QRectF(QPointF(left, height() - hintEdgeDistance - plate.height()), plate),
    };
    const QRectF taken =
        m_drawn ? m_drawn->adjusted(-plateGap, -plateGap, plateGap, plateGap) : QRectF();
    const QRectF label = sizePlate();
    for (const QRectF& candidate : candidates) {
        if (!(m_drawn && candidate.intersects(taken)) && !candidate.intersects(label))
            return candidate;
    }
    return {};
}

void SelectionView::setPointerHere(bool here)
{
    if (here == m_pointerHere)
        return;
    const QRegion before = guides();
    m_pointerHere = here;
    update(before + guides());
}

// Where the plates are drawn now, antialiased edges included.
QRegion SelectionView::guides() const
{
    QRegion region;
    for (const QRectF& plate : {hintPlate(), sizePlate()}) {
        if (!plate.isNull())
            region += plate.adjusted(-1, -1, 1, 1).toAlignedRect();
    }
    return region;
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
    if (const auto handler = onPointer)
        handler(event->globalPosition());
    if (event->button() != Qt::LeftButton)
        return;
    moveCurrent(event->position(), event->position());
}

void SelectionView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (const auto handler = onPointer)
        handler(event->globalPosition());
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
    setDrawnRect(rect, physicalSize(rect.size()));
    if (const auto handler = onDrag)
        handler(rect);
}

void SelectionView::showRect(const QRectF& rect, QSize sizePx)
{
    setDrawnRect(rect, sizePx);
}

void SelectionView::setDrawnRect(const QRectF& after, QSize sizePx)
{
    const std::optional<QRectF> before = m_drawn;
    const QRegion guidesBefore = guides();
    m_drawn = after;
    m_drawnSizePx = sizePx;
    // Only what changed is repainted: the area one rectangle covers and the other does not, both
    // borders and the guides where they were and are.
    auto covered = [](const std::optional<QRectF>& r) {
        return r ? QRegion(pixelsWithin(*r)) : QRegion();
    };
    update(covered(before).xored(covered(m_drawn)) + outline(before) + outline(m_drawn) +
           guidesBefore + guides());
}

void SelectionView::paintPlate(QPainter& painter, const QRectF& plate, const QString& text) const
{
    if (plate.isNull())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(plateColour);
    painter.drawRoundedRect(plate, plateRadius, plateRadius);
    painter.setPen(plateText);
    painter.setFont(plateFont());
    painter.drawText(plate, Qt::AlignCenter, text);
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
    painter.setRenderHint(QPainter::Antialiasing);
    paintPlate(painter, sizePlate(), sizeText());
    paintPlate(painter, hintPlate(), hintText());
}

} // namespace Korvel
