// Korvel's texts in the user's language, where a translation exists.
#pragma once

class QCoreApplication;

namespace Korvel {

// Installs Korvel's and Qt's own translations for the system locale; English stays where none is.
void installTranslations(QCoreApplication& application);

} // namespace Korvel
