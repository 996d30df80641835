// The desktop portal's bus names, and the tokens and request paths every portal call uses.
#pragma once

#include <QString>

namespace Korvel::Portal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// A token for a request or session handle, unique in this process.
QString newToken();
// The object path of the Request that a call with this handle token answers on.
QString requestPath(const QString& token);
// A numeric property of one of the portal's interfaces; 0 where the portal or the property is
// missing. May start the portal; asks the user nothing. With busError, why the portal did not
// answer at all, when it did not.
quint32 property(const QString& interface, const QString& name, QString* busError = nullptr);
// The version of one of the portal's interfaces; 0 where it offers none.
quint32 interfaceVersion(const QString& interface);

} // namespace Korvel::Portal
