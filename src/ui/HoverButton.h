// The icon button of Korvel's title rows that highlights itself while the pointer is over it,
// and takes the keyboard focus on Tab, ringed, pressed with Enter or Space.
#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Korvel {

class HoverButton : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A base of the header buttons.")
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)

public:
    static constexpr qreal cornerRadius = 10.0;
    static constexpr qreal highlightAlpha = 0.12;

    bool hovered() const { return m_hovered; }
    // Focus that came from the keyboard, which the ring shows; a click does not focus.
    bool showsFocusRing() const { return m_focusRing; }
    // The colours the button is drawn with in its present state.
    QColor symbolColor() const;
    QColor backgroundColor() const;

    void paint(QPainter* painter) override;

    // The press of the accessibility action interface, as a screen reader calls it.
    Q_INVOKABLE void accessiblePressAction() { activate(); }

Q_SIGNALS:
    void hoveredChanged();

protected:
    HoverButton(QString symbol, int symbolSizePx, QQuickItem* parent);
    // What a click does.
    virtual void activate() = 0;

    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHovered(bool hovered);

    QString m_symbol;
    int m_symbolSizePx;
    bool m_hovered = false;
    bool m_focusRing = false;
};

} // namespace Korvel
