/*
 * Listens to raw XInput2 events on the root window and keeps the set of modifier keys held in
 * m_down. Key events update that set and publish() turns it into flags, while other keys and
 * clicks become signals at once. XKB state notifications serve as a correction, emptying the set
 * when releases were missed. start() must succeed before anything is reported; it also sets the
 * event codes that handle() compares against.
 */
#include "platform/x11/X11RawInput.h"

#include "platform/KeyModifiers.h"
#include "platform/x11/X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

X11RawInput::X11RawInput(X11Connection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
}

X11RawInput::~X11RawInput()
{
    if (m_handler)
        m_connection.removeHandler(m_handler);
}

bool X11RawInput::start()
{
    // A handler id that is not 0 marks a started object, so a second call neither selects events
    // nor adds a handler again.
    if (m_handler)
        return true;
    Display *display = m_connection.display();
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &m_opcode, &event, &error))
        return false;
    int major = 2, minor = 0;
    if (XIQueryVersion(display, &major, &minor) != Success)
        return false;

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(display, m_connection.root(), &mask, 1);
    // Raw events stop while any client holds a keyboard grab, as a hot key does from its key's
    // press to its release: a modifier let go in between is never seen. The keyboard's own
    // modifier state reaches every client, so it tells when the keys we think held are all up.
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    // Without XKB the event code becomes -1, which turns off the correction in handle(); the raw
    // events work on their own.
    if (XkbQueryExtension(display, &xkbOpcode, &m_xkbEvent, &xkbError, &xkbMajor, &xkbMinor))
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierBaseMask,
                              XkbModifierBaseMask);
    else
        m_xkbEvent = -1;
    XFlush(display);
    m_handler = m_connection.addHandler([this](void *e) { handle(e); });
    return true;
}

quint32 X11RawInput::modifierClass(unsigned int keycode) const
{
    // Reads group 0, level 0, so the answer does not depend on the modifiers or layout group
    // active now. Left and right keys share a flag: with both Shift keys held, releasing one
    // leaves the other in m_down and the flag set.
    switch (XkbKeycodeToKeysym(m_connection.display(), KeyCode(keycode), 0, 0)) {
    case XK_Shift_L:
    case XK_Shift_R:
        return ModifierFlag::Shift;
    case XK_Control_L:
    case XK_Control_R:
        return ModifierFlag::Control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return ModifierFlag::Alt;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return ModifierFlag::Super;
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
        return ModifierFlag::Level3;
    case XK_Caps_Lock:
        return ModifierFlag::CapsLock;
    default:
        return 0;
    }
}

bool X11RawInput::capsLocked() const
{
    XkbStateRec state{};
    if (XkbGetState(m_connection.display(), XkbUseCoreKbd, &state) != Success)
        return false;
    return state.locked_mods & LockMask;
}

bool X11RawInput::focusIsOurs()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_connection.display(), &focus, &revert);
    // None (0) and PointerRoot (1) are special focus values and not windows, hence the comparison.
    return focus > PointerRoot && m_connection.isOwnWindow(focus);
}

bool X11RawInput::pointerIsOverOurs()
{
    Display *display = m_connection.display();
    Window window = m_connection.root();
    // Each step asks for the child under the pointer and goes down into it, because a window
    // manager may wrap our window in frames of its own. The walk ends at the first window of ours,
    // where no child is left, or after 16 levels.
    for (int depth = 0; depth < 16; ++depth) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, window, &root, &child, &rx, &ry, &x, &y, &mask) || !child)
            return false;
        if (m_connection.isOwnWindow(child))
            return true;
        window = child;
    }
    return false;
}

void X11RawInput::handle(void *rawEvent)
{
    auto *event = static_cast<XEvent *>(rawEvent);
    if (m_xkbEvent >= 0 && event->type == m_xkbEvent) {
        // If Alt goes up during a grab, its raw release never comes and m_down still holds it. The
        // notification with base_mods 0 then empties the set, and publish() reports the change.
        const auto *xkb = reinterpret_cast<const XkbEvent *>(event);
        // The state follows the raw event of the same key: no modifier set means none is down.
        if (xkb->any.xkb_type == XkbStateNotify && xkb->state.base_mods == 0 && !m_down.isEmpty()) {
            m_down.clear();
            publish(quint32(xkb->state.time));
        }
        return;
    }
    // Extensions share GenericEvent, so the opcode tells whether this one is XInput's. The cookie
    // has data only once it has been fetched.
    if (event->type != GenericEvent || event->xcookie.extension != m_opcode || !event->xcookie.data)
        return;
    const auto *raw = static_cast<XIRawEvent *>(event->xcookie.data);
    switch (raw->evtype) {
    case XI_RawButtonPress:
        // Left and right clicks only: the wheel (buttons 4 to 7) and the middle button are not.
        if (raw->detail != 1 && raw->detail != 3)
            return;
        if (!pointerIsOverOurs()) {
            Q_EMIT keyOrButtonPressed();
            Q_EMIT clickedOutside();
        }
        return;
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        const bool press = raw->evtype == XI_RawKeyPress;
        const quint32 cls = modifierClass(raw->detail);
        // Only the press of an ordinary key counts, and its release is dropped. Modifiers go on to
        // m_down even while our window has the focus, so that the set stays complete.
        if (cls == 0) {
            if (press && !focusIsOurs())
                Q_EMIT keyOrButtonPressed();
            return;
        }
        if (press)
            m_down.insert(raw->detail);
        else
            m_down.remove(raw->detail);
        publish(quint32(raw->time));
        return;
    }
    default:
        return;
    }
}

void X11RawInput::publish(quint32 serverTime)
{
    quint32 flags = capsLocked() ? ModifierFlag::CapsLock : 0;
    // The CapsLock flag stands for the lock state and not for the key being held, so the key's own
    // class is masked out here.
    for (unsigned int keycode : std::as_const(m_down))
        flags |= modifierClass(keycode) & ~ModifierFlag::CapsLock;
    // Only real changes count: xdotool, for one, releases a modifier twice.
    if (flags == m_flags)
        return;
    // Stored before the focus check, so changes made in our own window are remembered without a
    // signal. If Shift goes down there and up after the focus has moved elsewhere, the release
    // still counts as a change and is emitted.
    m_flags = flags;
    if (!focusIsOurs())
        Q_EMIT modifiersChanged(flags, serverTime);
}
