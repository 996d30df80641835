/*
 * Paints a tinted symbol with an optional highlight and focus ring, and funnels mouse and keyboard
 * presses into the subclass's activate(). Event handlers change only the hover and focus flags and
 * request a repaint; paint() then derives the whole look from those flags. Hover and focus are
 * independent, so both decorations can show at once.
 */
#include "HoverButton.h"

#include "KorvelColor.h"
#include "Symbols.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace Korvel {

HoverButton::HoverButton(QString symbol, int symbolSizePx, QQuickItem* parent)
    : QQuickPaintedItem(parent), m_symbol(std::move(symbol)), m_symbolSizePx(symbolSizePx)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setActiveFocusOnTab(true);
    setImplicitSize(44, 44);
    setAntialiasing(true);
}

QColor HoverButton::symbolColor() const
{
    return m_hovered ? KorvelColor::primary() : KorvelColor::secondary();
}

QColor HoverButton::backgroundColor() const
{
    if (!m_hovered)
        return Qt::transparent;
    QColor color = KorvelColor::primary();
    color.setAlphaF(static_cast<float>(highlightAlpha));
    return color;
}

void HoverButton::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = boundingRect();
    if (m_hovered) {
        QPainterPath background;
        background.addRoundedRect(bounds, cornerRadius, cornerRadius);
        painter->fillPath(background, backgroundColor());
    }
    if (m_focusRing) {
        // Inside the bounds, which clip the painting, along the highlight's rounded corners.
        constexpr qreal ringWidth = 3.0;
        // The pen is centred on its path, so moving the path in by half the width, 1.5, keeps the
        // ring's outer edge on the bounds; the radius shrinks from 10 to 8.5 to stay concentric.
        const qreal inset = ringWidth / 2;
        painter->setPen(QPen(KorvelColor::focusRing(), ringWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset),
                                 cornerRadius - inset, cornerRadius - inset);
    }
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The symbol is rendered in device pixels to stay sharp: size 20 at ratio 1.5 gives a 30 pixel
    // image, which divided by the ratio again covers 20 logical units. An item without a window
    // uses ratio 1.
    const int sizePx = qRound(m_symbolSizePx * ratio);
    QPixmap symbol = tintedSymbol(m_symbol, symbolColor(), QSize(sizePx, sizePx));
    symbol.setDevicePixelRatio(ratio);
    const QSizeF logical(symbol.width() / ratio, symbol.height() / ratio);
    const QRectF target(bounds.center() - QPointF(logical.width() / 2, logical.height() / 2),
                        logical);
    painter->drawPixmap(target, symbol, QRectF(symbol.rect()));
}

void HoverButton::hoverEnterEvent(QHoverEvent* event)
{
    setHovered(true);
    event->accept();
}

void HoverButton::hoverLeaveEvent(QHoverEvent* event)
{
    setHovered(false);
    event->accept();
}

void HoverButton::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes this item the mouse grabber; otherwise the release would not
    // arrive here.
    event->accept();
}

void HoverButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Dragging off the button before letting go abandons the click.
    if (contains(event->position()))
        activate();
}

void HoverButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Keypad Enter carries the keypad modifier, so that one is masked out. Other combinations are
    // ignored, which lets them travel on to the parent item.
    if (!press || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        event->ignore();
        return;
    }
    event->accept();
    // A held key's repeats are swallowed, so one long press activates once.
    if (!event->isAutoRepeat())
        activate();
}

void HoverButton::focusInEvent(QFocusEvent* event)
{
    // As Qt Quick's controls do: only focus that came from the keyboard is shown.
    const Qt::FocusReason reason = event->reason();
    m_focusRing = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                  reason == Qt::ShortcutFocusReason;
    update();
    QQuickPaintedItem::focusInEvent(event);
}

void HoverButton::focusOutEvent(QFocusEvent* event)
{
    m_focusRing = false;
    update();
    QQuickPaintedItem::focusOutEvent(event);
}

void HoverButton::setHovered(bool hovered)
{
    // Without a change there is neither a repaint nor a signal.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
    Q_EMIT hoveredChanged();
}

} // namespace Korvel
