#include "UiEngine.h"

#include "Symbols.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace Korvel {

void prepareEngine(QQmlEngine& engine)
{
    // Fusion follows the desktop's palette, light or dark, and draws the same everywhere.
    if (QQuickStyle::name().isEmpty())
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("korvel"), new SymbolImageProvider);
}

QUrl viewUrl(const QString& name)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/UI/%1.qml").arg(name));
}

} // namespace Korvel
