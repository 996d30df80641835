#include "MeterBars.h"

#include "Views.h"

#include <QPainter>

namespace Korvel {

namespace {

constexpr qreal tallestBar = 32.0;

} // namespace

MeterBars::MeterBars(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(Views::meterBars * barWidth + (Views::meterBars - 1) * barSpacing, tallestBar);
}

void MeterBars::setLevel(double level)
{
    if (qFuzzyCompare(m_level, level))
        return;
    m_level = level;
    update();
    Q_EMIT levelChanged();
}

QRectF MeterBars::barRect(int index)
{
    const qreal height = Views::meterBarHeight(index);
    return {index * (barWidth + barSpacing), tallestBar - height, barWidth, height};
}

void MeterBars::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const qreal bottomOffset = height() - tallestBar;
    for (int index = 0; index < Views::meterBars; ++index) {
        painter->setBrush(Views::meterBarColor(index, m_level));
        painter->drawRoundedRect(barRect(index).translated(0, bottomOffset), barRadius, barRadius);
    }
}

} // namespace Korvel
