// Where the popover's home screen reports the row the user chose, as a typed signal for the shell.
#pragma once

#include "CaptureModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Korvel {

class HomeSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell hands its own to the popover.")

public:
    using QObject::QObject;

    Q_INVOKABLE void choose(int mode) { Q_EMIT chosen(static_cast<KorvelMode>(mode)); }

Q_SIGNALS:
    void chosen(Korvel::KorvelMode mode);
};

} // namespace Korvel
