/*
 * Works out the session and Qt's window platform afresh on each call, from environment variables
 * and Qt's platform name.
 */
#include "Session.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace Korvel {

namespace {

QString qtPlatformName()
{
    // Without a QGuiApplication the name is empty and matches no platform, so sessionKind() falls
    // back on the environment.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::platformName()
               : QString();
}

} // namespace

SessionKind sessionKind()
{
    // An unset or unrecognised value falls through to detection.
    const QByteArray forced = qgetenv("KORVEL_SESSION");
    if (forced == "x11")
        return SessionKind::x11;
    if (forced == "wayland")
        return SessionKind::wayland;
    if (forced == "none")
        return SessionKind::none;
    const QString qt = qtPlatformName();
    // Tested before X11: with Qt on xcb and both WAYLAND_DISPLAY and DISPLAY set, the answer is
    // wayland, while windowPlatform() says x11.
    if (qt == QStringLiteral("wayland") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return SessionKind::wayland;
    if (qt == QStringLiteral("xcb") || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return SessionKind::x11;
    return SessionKind::none;
}

WindowPlatform windowPlatform()
{
    const QString qt = qtPlatformName();
    if (qt == QStringLiteral("xcb"))
        return WindowPlatform::x11;
    if (qt == QStringLiteral("wayland"))
        return WindowPlatform::wayland;
    return WindowPlatform::other;
}

QString noSessionReason()
{
    return QCoreApplication::translate("Korvel::Session",
                                       "Korvel cannot read the screen: it runs on neither an X "
                                       "display nor a Wayland session.");
}

} // namespace Korvel
