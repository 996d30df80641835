// Prepares a QML engine for Korvel's views and names the views it can load.
#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace Korvel {

// Adds Korvel's module path and symbol images to the engine and picks the controls style.
void prepareEngine(QQmlEngine& engine);

// The URL of one of the views of Korvel.UI, e.g. "KorvelRootView".
QUrl viewUrl(const QString& name);

} // namespace Korvel
