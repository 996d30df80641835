// The level meter as screen readers read it: a level indicator whose value is the level, 0 to 1.
#pragma once

#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QPointer>

namespace Korvel {

class MeterBars;

// Qt Quick gives its value interface only to the roles a user adjusts; the meter is read only.
class MeterBarsAccessible : public QAccessibleObject, public QAccessibleValueInterface
{
public:
    explicit MeterBarsAccessible(MeterBars* meter);

    // Answers for MeterBars. Installed after Qt Quick's own factory, which answers for every item:
    // the factory installed last is asked first.
    static QAccessibleInterface* factory(const QString& className, QObject* object);

    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QWindow* window() const override;
    QRect rect() const override;
    QString text(QAccessible::Text type) const override;
    QAccessible::Role role() const override { return QAccessible::ProgressBar; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 0.0; }

private:
    MeterBars* meter() const;
};

} // namespace Korvel
