// The capture kinds' keys (Print, Ctrl+Print, Shift+Print) grabbed on the root window, on an X
// connection of Korvel's own, whatever lock keys are on; released when the object goes.
#pragma once

#include "GlobalShortcuts.h"

#include <QHash>
#include <memory>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace Korvel {

class X11GlobalShortcuts : public GlobalShortcuts
{
    Q_OBJECT

public:
    // Grabs what it can; the keys another client holds are reported (shortcutsUnavailable, after
    // the constructor returns). Throws PlatformError when the display cannot be opened.
    explicit X11GlobalShortcuts(QObject* parent = nullptr);
    // The keys of those kinds only.
    explicit X11GlobalShortcuts(std::vector<CaptureKind> kinds, QObject* parent = nullptr);
    ~X11GlobalShortcuts() override;

private:
    struct Grab
    {
        quint8 keycode = 0;
        quint16 modifiers = 0;
    };

    void grabAll();
    void readEvents();
    void keyEvent(bool pressed, quint8 keycode, quint16 state, quint32 time);

    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> m_connection;
    quint32 m_root = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Grab> m_grabs;
    // A kind's key as held: every keycode of its key symbol, with its modifiers.
    struct HeldKey
    {
        CaptureKind kind;
        std::vector<quint8> keycodes;
        quint16 modifiers = 0;
    };
    std::vector<HeldKey> m_held;
    // The lock keys' modifiers, which a press may carry without changing the shortcut.
    quint16 m_lockModifiers = 0;
    // When each key was last released: a press at the same time is the key repeating.
    QHash<quint8, quint32> m_releasedAt;
};

} // namespace Korvel
