/*
 * Builds the About message box from the version, licence link and icon that KorvelController
 * supplies, and hands it to the caller, who owns and runs it.
 */
#include "AboutBox.h"

#include "KorvelController.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>

namespace Korvel {

std::unique_ptr<QMessageBox> makeAboutBox()
{
    auto box = std::make_unique<QMessageBox>();
    // This is a free function without a tr() of its own, so the translation context is spelled out
    // in each call.
    box->setWindowTitle(QCoreApplication::translate("Korvel::KorvelController", "About Korvel"));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<p style=\"font-size:large\"><b>Korvel</b></p><p>%1</p>")
                     .arg(QCoreApplication::translate("Korvel::KorvelController", "Version %1")
                              .arg(KorvelController::version())));
    // The link is put into the licence sentence first; the outer arg() then fills both paragraphs
    // in one pass, so a percent sign in the link is not taken for a placeholder.
    box->setInformativeText(
        QStringLiteral("<p>%1</p><p>%2</p>")
            .arg(QCoreApplication::translate(
                     "Korvel::KorvelController",
                     "Snapshots of the screen, recordings of a screen area and of the computer's "
                     "sound."),
                 QCoreApplication::translate(
                     "Korvel::KorvelController",
                     "Free software under the <a href=\"%1\">GNU General Public License, version 3 "
                     "or later</a>.")
                     .arg(KorvelController::licenceUrl().toString())));
    // 64x64 is the size on screen: at a device pixel ratio of 2 the pixmap can have 128x128
    // pixels.
    box->setIconPixmap(KorvelController::icon().pixmap(QSize(64, 64), box->devicePixelRatioF()));
    box->setStandardButtons(QMessageBox::NoButton);
    box->addButton(QCoreApplication::translate("Korvel::KorvelController", "OK"),
                   QMessageBox::AcceptRole);
    // The texts would otherwise wrap into a column narrower than the icon is tall.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(
            new QSpacerItem(aboutTextWidthPx, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

} // namespace Korvel
