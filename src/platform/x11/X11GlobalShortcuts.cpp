#include "X11GlobalShortcuts.h"

#include "CaptureKinds.h"
#include "XcbSupport.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <xcb/xcb_keysyms.h>

namespace Korvel {

namespace {

constexpr xcb_keysym_t printKeysym = 0xff61;
constexpr xcb_keysym_t f1Keysym = 0xffbe;
constexpr xcb_keysym_t numLockKeysym = 0xff7f;
constexpr xcb_keysym_t scrollLockKeysym = 0xff14;
constexpr quint8 badAccess = 10;
// The modifiers that tell the shortcuts apart; the rest (locks, buttons) are ignored.
constexpr quint16 chordModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

struct KeySymbolsDeleter
{
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

quint16 modifiersOf(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.testFlag(Qt::ControlModifier))
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.testFlag(Qt::AltModifier))
        mask |= XCB_MOD_MASK_1;
    if (modifiers.testFlag(Qt::MetaModifier))
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The key symbol of the keys a kind may have: Print, F1 to F35 and the printable ASCII ones;
// none for others.
xcb_keysym_t keysymOf(Qt::Key key)
{
    if (key == Qt::Key_Print)
        return printKeysym;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return f1Keysym + xcb_keysym_t(key - Qt::Key_F1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return xcb_keysym_t(key - Qt::Key_A + 'a');
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return xcb_keysym_t(key);
    return 0;
}

std::vector<quint8> keycodesOf(xcb_key_symbols_t* symbols, xcb_keysym_t keysym)
{
    std::vector<quint8> keycodes;
    const X11::Reply<xcb_keycode_t> found(xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t* code = found.get(); code && *code != XCB_NO_SYMBOL; ++code)
        keycodes.push_back(*code);
    return keycodes;
}

// The modifier a key is mapped to (NumLock is usually Mod2), none when it is on no modifier.
quint16 modifierOfKey(xcb_connection_t* connection, xcb_key_symbols_t* symbols, xcb_keysym_t keysym)
{
    const std::vector<quint8> keycodes = keycodesOf(symbols, keysym);
    const X11::Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping)
        return 0;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (std::find(keycodes.begin(), keycodes.end(), map[modifier * perModifier + i]) !=
                keycodes.end())
                return quint16(1U << modifier);
    return 0;
}

// Every combination of the lock modifiers, none included.
std::vector<quint16> lockCombinations(quint16 locks)
{
    std::vector<quint16> combinations{0};
    for (quint16 bit = 1; bit != 0 && bit <= locks; bit = quint16(bit << 1)) {
        if (!(locks & bit))
            continue;
        const size_t count = combinations.size();
        for (size_t i = 0; i < count; ++i)
            combinations.push_back(quint16(combinations[i] | bit));
    }
    return combinations;
}

} // namespace

X11GlobalShortcuts::X11GlobalShortcuts(QObject* parent) : X11GlobalShortcuts(keyedKinds(), parent)
{}

X11GlobalShortcuts::X11GlobalShortcuts(std::vector<CaptureKind> kinds, QObject* parent)
    : GlobalShortcuts(std::move(kinds), parent), m_connection(nullptr, xcb_disconnect)
{
    int screenNumber = 0;
    m_connection.reset(X11::connectToDisplay({}, &screenNumber).release());
    xcb_connection_t* connection = m_connection.get();
    m_root = X11::screenOf(connection, screenNumber)->root;
    grabAll();
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection),
                                                   QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11GlobalShortcuts::readEvents);
    // Events that came in with the grabs' replies are queued already, unseen by the notifier.
    QTimer::singleShot(0, this, &X11GlobalShortcuts::readEvents);
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    xcb_connection_t* connection = m_connection.get();
    if (xcb_connection_has_error(connection))
        return;
    for (const Grab& grab : m_grabs)
        xcb_ungrab_key(connection, grab.keycode, m_root, grab.modifiers);
    // Released before the connection closes, so that no other client has to wait for it.
    X11::Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void X11GlobalShortcuts::grabAll()
{
    xcb_connection_t* connection = m_connection.get();
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(
        xcb_key_symbols_alloc(connection));
    m_lockModifiers =
        quint16(XCB_MOD_MASK_LOCK | modifierOfKey(connection, symbols.get(), numLockKeysym) |
                modifierOfKey(connection, symbols.get(), scrollLockKeysym));
    QStringList unavailable;
    for (const CaptureKind kind : kinds()) {
        const QKeyCombination key = captureKindInfo(kind).globalKey;
        const xcb_keysym_t keysym = keysymOf(key.key());
        HeldKey held{kind, keysym ? keycodesOf(symbols.get(), keysym) : std::vector<quint8>(),
                     modifiersOf(key.keyboardModifiers())};
        std::vector<Grab> grabs;
        std::vector<xcb_void_cookie_t> cookies;
        for (const quint8 keycode : held.keycodes)
            for (const quint16 locks : lockCombinations(m_lockModifiers)) {
                const Grab grab{keycode, quint16(held.modifiers | locks)};
                grabs.push_back(grab);
                cookies.push_back(xcb_grab_key_checked(connection, 1, m_root, grab.modifiers,
                                                       grab.keycode, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC));
            }
        bool grabbed = !grabs.empty();
        for (const xcb_void_cookie_t cookie : cookies) {
            const X11::Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
            if (error && error->error_code == badAccess)
                grabbed = false;
        }
        // Half a shortcut would work only with some lock keys on: it is all or nothing.
        if (grabbed) {
            m_grabs.insert(m_grabs.end(), grabs.begin(), grabs.end());
            m_held.push_back(std::move(held));
            continue;
        }
        for (const Grab& grab : grabs)
            xcb_ungrab_key(connection, grab.keycode, m_root, grab.modifiers);
        unavailable << keyText(kind);
    }
    xcb_flush(connection);
    // Told in the next turn, once whoever made this object has connected to the signal.
    if (!unavailable.isEmpty())
        QTimer::singleShot(0, this, [this, unavailable] { setUnavailable(unavailable); });
}

void X11GlobalShortcuts::readEvents()
{
    xcb_connection_t* connection = m_connection.get();
    while (const X11::Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            keyEvent(type == XCB_KEY_PRESS, key->detail, key->state, key->time);
        }
    }
    // The X server went away: nothing more will come.
    if (xcb_connection_has_error(connection))
        m_notifier->setEnabled(false);
}

void X11GlobalShortcuts::keyEvent(bool pressed, quint8 keycode, quint16 state, quint32 time)
{
    if (!pressed) {
        m_releasedAt.insert(keycode, time);
        return;
    }
    // A key held down repeats as a release and a press of one time; it acts once.
    if (m_releasedAt.contains(keycode) && m_releasedAt.value(keycode) == time)
        return;
    const quint16 chord = state & chordModifiers;
    for (const HeldKey& held : m_held)
        if (chord == held.modifiers &&
            std::find(held.keycodes.begin(), held.keycodes.end(), keycode) != held.keycodes.end()) {
            Q_EMIT activated(held.kind);
            return;
        }
}

} // namespace Korvel
