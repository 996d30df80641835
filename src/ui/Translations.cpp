#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Korvel {

void installTranslations(QCoreApplication& application)
{
    const QLocale locale;
    // Qt's own first, so that Korvel's texts win where both translate the same words.
    auto* qt = new QTranslator(&application);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    auto* korvel = new QTranslator(&application);
    if (korvel->load(locale, QStringLiteral("korvel"), QStringLiteral("_"),
                     QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(korvel);
}

} // namespace Korvel
