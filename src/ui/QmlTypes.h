// Makes the controller and Korvel's enumerations known to the views.
#pragma once

#include "CaptureModel.h"
#include "KorvelController.h"

#include <QtQml/qqmlregistration.h>

namespace Korvel {

struct KorvelControllerForeign
{
    Q_GADGET
    QML_FOREIGN(Korvel::KorvelController)
    QML_NAMED_ELEMENT(KorvelController)
    QML_UNCREATABLE("The application creates the one controller.")
};

// Korvel.home, Korvel.m4a, Korvel.png ... in QML.
namespace KorvelForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Korvel)
QML_NAMED_ELEMENT(Korvel)
} // namespace KorvelForeign

} // namespace Korvel
