// The icon button of Korvel's title rows that highlights itself while the pointer is over it.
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
    // The colours the button is drawn with in its present state.
    QColor symbolColor() const;
    QColor backgroundColor() const;

    void paint(QPainter* painter) override;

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

private:
    void setHovered(bool hovered);

    QString m_symbol;
    int m_symbolSizePx;
    bool m_hovered = false;
};

} // namespace Korvel
