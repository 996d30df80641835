/*
 * Finds a symbol's icon, tints it and hands it to QML. symbolSource writes the name and colour
 * into an image URL; when QML loads it, requestPixmap takes the two apart again and has
 * tintedSymbol draw the icon that symbolIcon finds. Writer and reader must agree on the form:
 * name, slash, hexadecimal colour.
 */
#include "Symbols.h"

#include <QHash>
#include <QPainter>

namespace Korvel {

namespace {

// Freedesktop icon names of the symbols; symbolic icons are one colour and take a tint.
const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("viewfinder"), QStringLiteral("view-fullscreen-symbolic")},
        {QStringLiteral("camera"), QStringLiteral("camera-photo-symbolic")},
        {QStringLiteral("gear"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("close"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("sparkles"), QString()},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("chevron"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("video"), QStringLiteral("camera-video-symbolic")},
        {QStringLiteral("stop"), QStringLiteral("media-playback-stop-symbolic")},
    };
    return names;
}

} // namespace

QIcon symbolIcon(const QString& name)
{
    const auto found = themeNames().constFind(name);
    if (found == themeNames().constEnd())
        return {};
    const QIcon own(QStringLiteral(":/korvel/icons/%1.svg").arg(name));
    // A symbol listed without a theme name comes from Korvel's own file; for the others that file
    // is the fallback when the theme lacks the icon.
    if (found->isEmpty())
        return own;
    return QIcon::fromTheme(*found, own);
}

QPixmap tintedSymbol(const QString& name, const QColor& color, QSize size)
{
    // Exactly `size` device pixels: the callers ask for the pixels they draw, already scaled.
    QPixmap pixmap = symbolIcon(name).pixmap(size, 1.0);
    // A painter can't draw on a null pixmap, which is what an unknown name gives.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn takes the colour from the fill and multiplies its alpha by the icon's, so soft
    // edges stay soft and empty pixels stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QString symbolSource(const QString& name, const QColor& color)
{
    // number() drops leading zeros: transparent red would give ff0000, padded here to 00ff0000.
    return QStringLiteral("image://korvel/%1/%2")
        .arg(name, QString::number(color.rgba(), 16).rightJustified(8, QLatin1Char('0')));
}

QPixmap SymbolImageProvider::requestPixmap(const QString& id, QSize* size,
                                           const QSize& requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    // Without a slash, left(-1) is the whole id, so a bare name is drawn in black, as is a name
    // whose colour can't be read.
    const QString name = id.left(slash);
    bool valid = false;
    const QRgb rgba = slash < 0 ? qRgba(0, 0, 0, 255) : id.mid(slash + 1).toUInt(&valid, 16);
    const QColor color = valid || slash < 0 ? QColor::fromRgba(rgba) : QColor(Qt::black);
    // A request with a side of zero, such as 32 by 0, falls back to 24 by 24 as a whole.
    const QSize wanted =
        requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    QPixmap pixmap = tintedSymbol(name, color, wanted);
    if (size)
        *size = pixmap.size();
    return pixmap;
}

} // namespace Korvel
