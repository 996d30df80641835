// Korvel's symbols: the desktop's icon theme where it has a fitting icon, Korvel's own otherwise.
#pragma once

#include <QColor>
#include <QIcon>
#include <QQuickImageProvider>
#include <QString>

namespace Korvel {

// Symbols: mic, viewfinder, camera, gear, close, sparkles, folder, chevron, checkmark, video,
// stop. An unknown name gives a null icon.
QIcon symbolIcon(const QString& name);

// The symbol drawn in one colour (its shape kept, every pixel tinted).
QPixmap tintedSymbol(const QString& name, const QColor& color, QSize size);

// The image URL through which QML draws a tinted symbol.
QString symbolSource(const QString& name, const QColor& color);

// Serves "image://korvel/<name>/<argb hex>".
class SymbolImageProvider : public QQuickImageProvider
{
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace Korvel
