/*
 * Issues plain Xlib requests over a display connection of its own, so the server treats it as a
 * separate program. Methods that change server state call XSync before they return, so other
 * connections already see the change when the test goes on.
 */
#include "X11TestClient.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// Used when there is no earlier handler to restore; the return value is ignored by Xlib.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}
} // namespace

X11TestClient::X11TestClient()
    : m_display(XOpenDisplay(nullptr))
{
}

X11TestClient::~X11TestClient()
{
    if (m_display)
        XCloseDisplay(m_display);
}

quint32 X11TestClient::keycode(const char *keysymName) const
{
    return XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
}

bool X11TestClient::grabControlAlt(quint32 keycode)
{
    // Static because an Xlib error handler is a plain function without captures; cleared again for
    // each grab.
    static bool failed = false;
    failed = false;
    auto previous = XSetErrorHandler([](Display *, XErrorEvent *) {
        failed = true;
        return 0;
    });
    XGrabKey(m_display, int(keycode), ControlMask | Mod1Mask, DefaultRootWindow(m_display), False,
             GrabModeAsync, GrabModeAsync);
    // A refused grab comes back as an asynchronous error, so this round trip must finish before
    // the old handler is restored.
    XSync(m_display, False);
    XSetErrorHandler(previous ? previous : ignoreErrors);
    return !failed;
}

unsigned long X11TestClient::selectionOwner(const char *selection) const
{
    return XGetSelectionOwner(m_display, XInternAtom(m_display, selection, False));
}

void X11TestClient::setActiveWindow(unsigned long window)
{
    const Atom property = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    if (window == 0) {
        XDeleteProperty(m_display, DefaultRootWindow(m_display), property);
    } else {
        const Window value = window;
        // Xlib takes format 32 data as an array of longs, which Window matches even where long has
        // 64 bits.
        XChangeProperty(m_display, DefaultRootWindow(m_display), property, XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&value), 1);
    }
    XSync(m_display, False);
}

unsigned long X11TestClient::createWindow()
{
    const Window window =
        XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
    XSync(m_display, False);
    return window;
}

bool X11TestClient::numLockOn() const
{
    unsigned int state = 0;
    XkbGetIndicatorState(m_display, XkbUseCoreKbd, &state);
    return state & 0x2; // NumLock's indicator
}

void X11TestClient::ownClipboard()
{
    XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), createWindow(),
                       CurrentTime);
    XSync(m_display, False);
}
