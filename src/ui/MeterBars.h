// Draws the audio level meter: 22 bars lit from the left up to the level.
#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Korvel {

class MeterBars : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)

public:
    static constexpr qreal barWidth = 10.0;
    static constexpr qreal barSpacing = 5.0;
    static constexpr qreal barRadius = 3.0;

    explicit MeterBars(QQuickItem* parent = nullptr);

    double level() const { return m_level; }
    void setLevel(double level);
    // The level as screen readers read it, kept within 0 to 1.
    double value() const;
    static constexpr double minimumValue() { return 0.0; }
    static constexpr double maximumValue() { return 1.0; }

    // Bar i's rectangle, bottom-aligned in the meter.
    static QRectF barRect(int index);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void levelChanged();

private:
    double m_level = 0.0;
};

} // namespace Korvel
