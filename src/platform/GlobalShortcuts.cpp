/*
 * Keeps which kinds' keys are wanted and which of them could not be had, and turns kinds into key
 * texts and portal identifiers through their table rows. It grabs no key itself: a subclass
 * reports failures through setUnavailable() or setOfferedByNone().
 */
#include "GlobalShortcuts.h"

#include "CaptureKinds.h"

#include <QKeySequence>

namespace Korvel {

GlobalShortcuts::GlobalShortcuts(QObject* parent) : GlobalShortcuts(keyedKinds(), parent) {}

GlobalShortcuts::GlobalShortcuts(std::vector<CaptureKind> kinds, QObject* parent)
    : QObject(parent), m_kinds(std::move(kinds))
{}

QString GlobalShortcuts::keyText(CaptureKind kind)
{
    return QKeySequence(captureKindInfo(kind).globalKey).toString(QKeySequence::NativeText);
}

QString GlobalShortcuts::identifier(CaptureKind kind)
{
    return QString::fromLatin1(captureKindInfo(kind).keyIdentifier);
}

std::optional<CaptureKind> GlobalShortcuts::kindIdentified(const QString& name)
{
    for (const CaptureKind kind : keyedKinds())
        if (identifier(kind) == name)
            return kind;
    return std::nullopt;
}

std::vector<CaptureKind> GlobalShortcuts::keyedKinds()
{
    std::vector<CaptureKind> kinds;
    // Qt::Key_unknown in a row means that the kind has no global key.
    for (const CaptureKindInfo& info : captureKinds())
        if (info.globalKey.key() != Qt::Key_unknown)
            kinds.push_back(info.kind);
    return kinds;
}

void GlobalShortcuts::setUnavailable(const QStringList& keys)
{
    // Stored before the signal, so that a slot calling unavailable() sees the new list.
    m_unavailable = keys;
    if (!keys.isEmpty())
        Q_EMIT shortcutsUnavailable(keys);
}

void GlobalShortcuts::setOfferedByNone()
{
    // Set before setUnavailable() emits, so that a slot can already tell the reason.
    m_desktopOffersNone = true;
    QStringList keys;
    for (const CaptureKind kind : m_kinds)
        keys << keyText(kind);
    setUnavailable(keys);
}

std::unique_ptr<GlobalShortcuts> makeNullGlobalShortcuts()
{
    return std::make_unique<GlobalShortcuts>();
}

std::unique_ptr<GlobalShortcuts> makeUnofferedGlobalShortcuts()
{
    class Unoffered : public GlobalShortcuts
    {
    public:
        // The signal goes out before anyone can connect, so the holder has to ask
        // desktopOffersNone() or unavailable().
        Unoffered() { setOfferedByNone(); }
    };
    return std::make_unique<Unoffered>();
}

} // namespace Korvel
