// Korvel's palette and the desktop's named colours the views draw with.
#pragma once

#include "CaptureModel.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Korvel {

class KorvelColor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor audio READ audio CONSTANT)
    Q_PROPERTY(QColor video READ video CONSTANT)
    Q_PROPERTY(QColor snapshot READ snapshot CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor indigo READ indigo CONSTANT)
    Q_PROPERTY(QColor sparkles READ sparkles CONSTANT)
    Q_PROPERTY(QColor focusRing READ focusRing CONSTANT)
    Q_PROPERTY(QColor windowMaterial READ windowMaterial CONSTANT)
    Q_PROPERTY(QColor popoverMaterial READ popoverMaterial CONSTANT)

public:
    explicit KorvelColor(QObject* parent = nullptr) : QObject(parent) {}

    // A kind's tint, from its row of the capture kinds.
    static QColor tint(CaptureKind kind);
    static QColor audio();
    static QColor video();
    static QColor snapshot();
    static QColor green();

    // The theme's text colour, and the same dimmed for secondary text.
    static QColor primary();
    static QColor secondary();
    static QColor blue();
    static QColor red();
    static QColor indigo();
    // The gold of the sparkles beside Korvel's name.
    static QColor sparkles();
    // The ring around the control that has the keyboard focus: the accent, half see-through.
    static QColor focusRing();

    // The window's backdrop: the theme's window colour, see-through where a compositing manager
    // runs. Set once before the first window is built.
    static QColor windowMaterial();
    // The popover's fill: always the opaque window colour, so that it reads over anything.
    static QColor popoverMaterial();

    // The colour at a fraction of its own opacity.
    Q_INVOKABLE static QColor faded(const QColor& color, double opacity);
    static void setTranslucentMaterial(bool translucent);
};

} // namespace Korvel
