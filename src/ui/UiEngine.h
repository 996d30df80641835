// Prepares a QML engine for Korvel's views and names the views it can load.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;

namespace Korvel {

class HomeSelection;
class KorvelController;

// What a view is built with: the controller, and for the popover's home screen its compact form
// and where it reports the chosen row.
struct ViewProperties
{
    KorvelController* controller = nullptr;
    bool compact = false;
    HomeSelection* selection = nullptr;
};

// The view's initial properties; those left at their defaults are not set.
QVariantMap initialProperties(const ViewProperties& properties);

// Adds Korvel's module path and symbol images to the engine and picks the controls style.
void prepareEngine(QQmlEngine& engine);

// The URL of one of the views of Korvel.UI, e.g. "KorvelRootView".
QUrl viewUrl(const QString& name);

} // namespace Korvel
