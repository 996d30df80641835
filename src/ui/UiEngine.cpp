#include "UiEngine.h"

#include "HomeSelection.h"
#include "KorvelController.h"
#include "Symbols.h"

#include <QQmlEngine>
#include <QQuickStyle>

// Written by the QML type registrar for Korvel.UI; calling it keeps the module's types linked in.
void qml_register_types_Korvel_UI();

namespace Korvel {

void prepareEngine(QQmlEngine& engine)
{
    static const bool registered = (qml_register_types_Korvel_UI(), true);
    Q_UNUSED(registered);
    // Fusion follows the desktop's palette, light or dark, and draws the same everywhere.
    if (QQuickStyle::name().isEmpty())
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("korvel"), new SymbolImageProvider);
}

QVariantMap initialProperties(const ViewProperties& properties)
{
    QVariantMap map{{QStringLiteral("controller"), QVariant::fromValue(properties.controller)}};
    if (properties.compact)
        map.insert(QStringLiteral("compact"), true);
    if (properties.selection) {
        map.insert(QStringLiteral("handlesSelection"), true);
        map.insert(QStringLiteral("selection"), QVariant::fromValue(properties.selection));
    }
    return map;
}

QUrl viewUrl(const QString& name)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/UI/%1.qml").arg(name));
}

} // namespace Korvel
