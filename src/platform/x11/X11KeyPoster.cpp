/*
 * Sends a synthetic key combination through XTest once the keyboard is idle. post() polls the key
 * state every 5 ms until nothing is held or the timeout passes, then queues the whole press and
 * release sequence without suspending again.
 */
#include "platform/x11/X11KeyPoster.h"

#include "platform/KeyModifiers.h"
#include "platform/x11/X11Connection.h"

#include <QElapsedTimer>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

X11KeyPoster::X11KeyPoster(X11Connection &connection)
    : m_connection(connection)
{
}

bool X11KeyPoster::anyKeyDown() const
{
    // One bit per keycode, 256 in all, so any byte that is not zero means a key is held.
    char keys[32] = {};
    XQueryKeymap(m_connection.display(), keys);
    for (char byte : keys) {
        if (byte)
            return true;
    }
    return false;
}

QCoro::Task<bool> X11KeyPoster::post(quint32 keysym, quint32 modifiers)
{
    // The connection may be destroyed while the coroutine sleeps. The reference cannot show that,
    // so this pointer is checked after each sleep, before m_connection is used again.
    QPointer<X11Connection> connection(&m_connection);
    QElapsedTimer waited;
    waited.start();
    while (anyKeyDown()) {
        if (waited.elapsed() > m_releaseTimeout.count())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (!connection)
            co_return false;
    }

    Display *display = m_connection.display();
    const KeyCode key = XKeysymToKeycode(display, keysym);
    if (key == 0)
        co_return false;
    QList<KeyCode> held;
    const std::pair<quint32, KeySym> order[] = {{KeyModifier::Control, XK_Control_L},
                                                {KeyModifier::Alt, XK_Alt_L},
                                                {KeyModifier::Shift, XK_Shift_L},
                                                {KeyModifier::Super, XK_Super_L}};
    for (const auto &[bit, sym] : order) {
        if (modifiers & bit) {
            if (const KeyCode code = XKeysymToKeycode(display, sym))
                held.append(code);
        }
    }
    for (KeyCode code : held)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    // Modifiers go up in reverse order, after the key: Ctrl+Shift+C ends with C, Shift, Control.
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    // Nothing waits for a reply, so true means the events were sent, not that a program acted on
    // them.
    XFlush(display);
    co_return true;
}
