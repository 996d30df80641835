// Keys that reach Korvel whichever program has the focus: grabbed from the X server, or bound
// through the desktop portal on a Wayland session. Each is the key of a kind of capture, from its
// row of the capture kinds. Main thread only.
#pragma once

#include "CaptureModel.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace Korvel {

class GlobalShortcuts : public QObject
{
    Q_OBJECT

public:
    // Holds the keys of every kind that has one, or of those given.
    explicit GlobalShortcuts(QObject* parent = nullptr);
    explicit GlobalShortcuts(std::vector<CaptureKind> kinds, QObject* parent = nullptr);

    // The key of a kind as the user reads it ("Print", "Ctrl+Print", "Shift+Print").
    static QString keyText(CaptureKind kind);
    // The portal's identifier of a kind's key, and the kind of one; none for an unknown one.
    static QString identifier(CaptureKind kind);
    static std::optional<CaptureKind> kindIdentified(const QString& identifier);
    // The kinds that have a key, in the table's order.
    static std::vector<CaptureKind> keyedKinds();

    // The kinds whose keys this object holds, or tries to.
    const std::vector<CaptureKind>& kinds() const { return m_kinds; }
    // The keys that could not be had, as keyText gives them; empty while all are held.
    QStringList unavailable() const { return m_unavailable; }
    // Whether they could not be had because the desktop lends no global keys to programs at all
    // (its portal has no working GlobalShortcuts), rather than because another program holds them.
    bool desktopOffersNone() const { return m_desktopOffersNone; }

Q_SIGNALS:
    void activated(Korvel::CaptureKind kind);
    // Once, when some keys could not be had (another program holds them, or the desktop lends
    // none).
    void shortcutsUnavailable(const QStringList& keys);

protected:
    void setUnavailable(const QStringList& keys);
    // None of the keys: the desktop lends none.
    void setOfferedByNone();

private:
    std::vector<CaptureKind> m_kinds;
    QStringList m_unavailable;
    bool m_desktopOffersNone = false;
};

// For a platform without global keys: nothing is ever activated.
std::unique_ptr<GlobalShortcuts> makeNullGlobalShortcuts();
// For a desktop that lends programs no global keys (a Wayland session whose portal lacks
// GlobalShortcuts): none is held, and desktopOffersNone() says why from the start.
std::unique_ptr<GlobalShortcuts> makeUnofferedGlobalShortcuts();

} // namespace Korvel
