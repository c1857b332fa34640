/*
 * Turns key combinations into passive grabs on the root window and reports their presses through
 * onPress. A request goes from KeyModifier bits to an X mask, is sent once per lock state under an
 * error trap, and enters m_grabbed only when no variant failed. Events from the connection take
 * the way back: the X state becomes KeyModifier bits again and is looked up in that same set, so
 * both translations must agree. m_down holds the keycodes between press and release, which makes a
 * held key fire once.
 */
#include "platform/x11/X11HotKeys.h"

#include "platform/KeyModifiers.h"
#include "platform/x11/X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
// The keycode fills the high 32 bits and the modifiers the low ones, so keycode 54 with modifiers
// 5 becomes 54 * 2^32 + 5. The destructor splits the value again with a shift and a truncating
// cast.
quint64 grabKey(quint32 keycode, quint32 modifiers)
{
    return (quint64(keycode) << 32) | modifiers;
}

// X_GrabKey from Xproto.h, which clashes with Qt's headers.
constexpr unsigned char grabKeyRequest = 33;
} // namespace

X11HotKeys::X11HotKeys(X11Connection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    // Held keys then repeat as presses without releases, which tells repeats apart.
    XkbSetDetectableAutoRepeat(connection.display(), True, nullptr);
    // The handler captures this, so it must be removed before the object goes away.
    m_handler = m_connection.addHandler([this](void *e) { handle(e); });
}

X11HotKeys::~X11HotKeys()
{
    m_connection.removeHandler(m_handler);
    // ungrab() removes entries from m_grabbed, so the loop walks a copy instead of the set that
    // changes under it.
    const QSet<quint64> grabbed = m_grabbed;
    for (quint64 key : grabbed)
        ungrab(quint32(key >> 32), quint32(key));
}

// Looks the key up in the server's modifier map, which has eight rows of max_keypermod keycodes.
// With four per row, a code at index 17 lies in row 4 and gives 1 << 4, which is Mod2Mask. The
// result is 0 when the keysym has no key or its key is no modifier.
unsigned int X11HotKeys::maskOf(unsigned long keysym) const
{
    Display *display = m_connection.display();
    const KeyCode code = XKeysymToKeycode(display, keysym);
    // Unused slots of the map hold 0, so searching for code 0 would match one of them.
    if (code == 0)
        return 0;
    XModifierKeymap *map = XGetModifierMapping(display);
    unsigned int mask = 0;
    for (int mod = 0; mod < 8 && !mask; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[mod * map->max_keypermod + i] == code) {
                mask = 1u << mod;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

unsigned int X11HotKeys::xMask(quint32 modifiers) const
{
    unsigned int mask = 0;
    if (modifiers & KeyModifier::Shift)
        mask |= ShiftMask;
    if (modifiers & KeyModifier::Control)
        mask |= ControlMask;
    if (modifiers & KeyModifier::Alt)
        mask |= maskOf(XK_Alt_L) ? maskOf(XK_Alt_L) : Mod1Mask;
    if (modifiers & KeyModifier::Super)
        mask |= maskOf(XK_Super_L) ? maskOf(XK_Super_L) : Mod4Mask;
    return mask;
}

quint32 X11HotKeys::fromXMask(unsigned int state) const
{
    quint32 modifiers = 0;
    if (state & ShiftMask)
        modifiers |= KeyModifier::Shift;
    if (state & ControlMask)
        modifiers |= KeyModifier::Control;
    // The fallbacks must be the same as in xMask(), or a grabbed combination would come back with
    // other bits and miss its entry in m_grabbed. Lock bits are not translated, so all lock
    // variants lead to one entry.
    if (state & (maskOf(XK_Alt_L) ? maskOf(XK_Alt_L) : Mod1Mask))
        modifiers |= KeyModifier::Alt;
    if (state & (maskOf(XK_Super_L) ? maskOf(XK_Super_L) : Mod4Mask))
        modifiers |= KeyModifier::Super;
    return modifiers;
}

std::array<unsigned int, 4> X11HotKeys::lockVariants() const
{
    const unsigned int numLock = maskOf(XK_Num_Lock);
    // Without a NumLock modifier numLock is 0 and the list becomes 0, 2, 0, 2. The repeats do no
    // harm, as a client may grab its own combination again.
    return {0u, unsigned(LockMask), numLock, LockMask | numLock};
}

void X11HotKeys::ungrabVariants(quint32 keycode, unsigned int mask)
{
    for (unsigned int extra : lockVariants())
        XUngrabKey(m_connection.display(), int(keycode), mask | extra, m_connection.root());
}

X11HotKeys::Result X11HotKeys::grab(quint32 keycode, quint32 modifiers)
{
    // X keycodes lie between 8 and 255; 0 would even mean any key to XGrabKey.
    if (keycode < 8 || keycode > 255)
        return Result::Invalid;
    Display *display = m_connection.display();
    const unsigned int mask = xMask(modifiers);
    m_connection.beginTrap();
    // XGrabKey has no reply, so a refusal is known only from the errors collected when the trap
    // ends.
    for (unsigned int extra : lockVariants())
        XGrabKey(display, int(keycode), mask | extra, m_connection.root(), False, GrabModeAsync,
                 GrabModeAsync);
    const QList<X11Connection::Error> errors = m_connection.endTrap();
    bool taken = false;
    bool failed = false;
    for (const X11Connection::Error &error : errors) {
        if (error.requestCode != grabKeyRequest)
            continue;
        (error.errorCode == BadAccess ? taken : failed) = true;
    }
    if (taken || failed) {
        // Drop the variants that did succeed; a grab of someone else's is not touched (ungrab
        // only releases our own).
        ungrabVariants(keycode, mask);
        XFlush(display);
        return taken ? Result::Taken : Result::Invalid;
    }
    m_grabbed.insert(grabKey(keycode, modifiers));
    return Result::Grabbed;
}

void X11HotKeys::ungrab(quint32 keycode, quint32 modifiers)
{
    if (!m_grabbed.remove(grabKey(keycode, modifiers)))
        return;
    m_connection.beginTrap();
    ungrabVariants(keycode, xMask(modifiers));
    m_connection.endTrap();
}

void X11HotKeys::handle(void *rawEvent)
{
    auto *event = static_cast<XEvent *>(rawEvent);
    if (event->type != KeyPress && event->type != KeyRelease)
        return;
    if (event->xkey.window != m_connection.root())
        return;
    const quint32 keycode = event->xkey.keycode;
    // A release clears the keycode whatever the modifiers are by then, so letting go of Ctrl
    // before the letter does not leave the key marked as down.
    if (event->type == KeyRelease) {
        m_down.remove(keycode);
        return;
    }
    if (m_down.contains(keycode))
        return; // a repeat
    m_down.insert(keycode);
    const quint32 modifiers = fromXMask(event->xkey.state);
    if (m_grabbed.contains(grabKey(keycode, modifiers)) && onPress)
        onPress(keycode, modifiers);
}
