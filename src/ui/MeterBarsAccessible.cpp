/*
 * Answers a screen reader's questions about a MeterBars item. The factory wraps the item in an
 * interface object, which reads position, visibility, name and level from the item at the time of
 * each call and copies none of them. The value methods are reached through interface_cast.
 */
#include "MeterBarsAccessible.h"

#include "MeterBars.h"

#include <QQmlProperty>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace Korvel {

MeterBarsAccessible::MeterBarsAccessible(MeterBars* meter) : QAccessibleObject(meter) {}

QAccessibleInterface* MeterBarsAccessible::factory(const QString&, QObject* object)
{
    // By type rather than class name: QML's own subclass of the meter is asked for first.
    auto* meter = qobject_cast<MeterBars*>(object);
    // Null leaves any other object to the factories installed earlier.
    return meter ? new MeterBarsAccessible(meter) : nullptr;
}

MeterBars* MeterBarsAccessible::meter() const
{
    // The constructor accepts nothing but a MeterBars, so the cast needs no type check.
    return static_cast<MeterBars*>(object());
}

// The nearest ancestor Qt Quick exposes, else the window, as Qt Quick's own items answer.
QAccessibleInterface* MeterBarsAccessible::parent() const
{
    for (QQuickItem* item = meter()->parentItem(); item; item = item->parentItem()) {
        // An item without a parent is the root of the scene. It is left out, so that the window
        // answers in its place.
        if (!item->parentItem())
            break;
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item))
            return accessible;
    }
    return QAccessible::queryAccessibleInterface(meter()->window());
}

QWindow* MeterBarsAccessible::window() const
{
    return meter()->window();
}

QRect MeterBarsAccessible::rect() const
{
    const QQuickWindow* quickWindow = meter()->window();
    if (!quickWindow)
        return {};
    const QRectF scene = meter()->mapRectToScene(meter()->boundingRect());
    return QRect(quickWindow->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

// The name the view gives it through Accessible.name.
QString MeterBarsAccessible::text(QAccessible::Text type) const
{
    if (type != QAccessible::Name)
        return {};
    return QQmlProperty::read(meter(), QStringLiteral("Accessible.name"), qmlContext(meter()))
        .toString();
}

QAccessible::State MeterBarsAccessible::state() const
{
    QAccessible::State state;
    state.readOnly = true;
    // isVisible() is also false when an ancestor is hidden, so a meter on a hidden page counts as
    // invisible.
    if (!meter()->isVisible()) {
        state.invisible = true;
        state.offscreen = true;
    }
    return state;
}

void* MeterBarsAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must be made here: the value base lies at another address than the object's start,
    // and a void pointer can't be adjusted later.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
}

QVariant MeterBarsAccessible::currentValue() const
{
    return meter()->value();
}

QVariant MeterBarsAccessible::maximumValue() const
{
    return meter()->maximumValue();
}

QVariant MeterBarsAccessible::minimumValue() const
{
    return meter()->minimumValue();
}

} // namespace Korvel
