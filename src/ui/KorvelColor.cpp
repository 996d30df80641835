/*
 * Supplies colours from three sources: the capture kinds' table, fixed values, and the
 * application's palette. The palette is looked up anew on each call, so a theme change shows in
 * the next value returned. One shared flag decides whether the window's backdrop is see-through;
 * no other colour depends on it.
 */
#include "KorvelColor.h"

#include "CaptureKinds.h"

#include <QGuiApplication>
#include <QPalette>
#include <atomic>

namespace Korvel {

namespace {

// Atomic, so that a read on one thread may overlap a write on another.
std::atomic_bool translucentMaterial = false;

QColor themeColor(QPalette::ColorRole role)
{
    // Asking for the Active group keeps the colours the same when the window loses focus.
    return QGuiApplication::palette().color(QPalette::Active, role);
}

} // namespace

QColor KorvelColor::tint(CaptureKind kind)
{
    const KindTint tint = captureKindInfo(kind).tint;
    return QColor::fromRgbF(tint.red, tint.green, tint.blue);
}

QColor KorvelColor::audio()
{
    return tint(CaptureKind::audio);
}

QColor KorvelColor::video()
{
    return tint(CaptureKind::video);
}

QColor KorvelColor::snapshot()
{
    return tint(CaptureKind::snapshot);
}

QColor KorvelColor::green()
{
    static const QColor color = QColor::fromRgbF(0.05f, 0.82f, 0.35f);
    return color;
}

QColor KorvelColor::primary()
{
    return themeColor(QPalette::WindowText);
}

QColor KorvelColor::secondary()
{
    QColor color = primary();
    color.setAlphaF(0.55f);
    return color;
}

// Mid-tone accents that keep their contrast on light and dark themes alike.
QColor KorvelColor::blue()
{
    return QColor(0x0a, 0x7a, 0xff);
}

QColor KorvelColor::red()
{
    return QColor(0xf0, 0x3a, 0x30);
}

QColor KorvelColor::indigo()
{
    return QColor(0x5e, 0x5c, 0xe6);
}

QColor KorvelColor::sparkles()
{
    return QColor(0xf5, 0xb3, 0x00);
}

QColor KorvelColor::focusRing()
{
    QColor color = blue();
    color.setAlphaF(0.6f);
    return color;
}

QColor KorvelColor::windowMaterial()
{
    QColor color = themeColor(QPalette::Window);
    if (translucentMaterial)
        color.setAlphaF(0.86f);
    return color;
}

QColor KorvelColor::popoverMaterial()
{
    return themeColor(QPalette::Window);
}

QColor KorvelColor::faded(const QColor& color, double opacity)
{
    QColor result = color;
    // Multiplies the alpha instead of replacing it: the focus ring's 0.6 at opacity 0.5 gives 0.3.
    result.setAlphaF(color.alphaF() * static_cast<float>(opacity));
    return result;
}

void KorvelColor::setTranslucentMaterial(bool translucent)
{
    // Only stores the flag and notifies nobody, so colours fetched earlier stay as they were.
    translucentMaterial = translucent;
}

} // namespace Korvel
