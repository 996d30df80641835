/*
 * Paints a row of rounded bars standing on a common baseline and reports the level to assistive
 * technology. Heights depend on the bar's index alone; a new level only recolours them.
 */
#include "MeterBars.h"

#include "MeterBarsAccessible.h"
#include "Views.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

namespace Korvel {

namespace {

constexpr qreal tallestBar = 32.0;

} // namespace

MeterBars::MeterBars(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // The static initialiser installs the accessibility factory once, with the first instance; the
    // comma expression merely yields a value to store.
    static const bool accessible =
        (QAccessible::installFactory(&MeterBarsAccessible::factory), true);
    Q_UNUSED(accessible);
    setAntialiasing(true);
    setImplicitSize(Views::meterBars * barWidth + (Views::meterBars - 1) * barSpacing, tallestBar);
}

void MeterBars::setLevel(double level)
{
    // The comparison is relative, so against a level of 0 only an exact 0 counts as equal.
    if (qFuzzyCompare(m_level, level))
        return;
    m_level = level;
    update();
    Q_EMIT levelChanged();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value());
        QAccessible::updateAccessibility(&event);
    }
}

double MeterBars::value() const
{
    return std::clamp(m_level, minimumValue(), maximumValue());
}

QRectF MeterBars::barRect(int index)
{
    const qreal height = Views::meterBarHeight(index);
    // A bar 20 high starts at y 12, so its foot rests at 32.
    return {index * (barWidth + barSpacing), tallestBar - height, barWidth, height};
}

void MeterBars::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // Keeps the bars at the item's bottom: a height of 40 shifts them down by 8.
    const qreal bottomOffset = height() - tallestBar;
    for (int index = 0; index < Views::meterBars; ++index) {
        painter->setBrush(Views::meterBarColor(index, m_level));
        painter->drawRoundedRect(barRect(index).translated(0, bottomOffset), barRadius, barRadius);
    }
}

} // namespace Korvel
