/*
 * Reads and sets the hints by which windows talk to the window manager and compositor, over the
 * shared X11Connection and not Qt's own; window ids hold across connections to the same server.
 * Each call first asks connection() for it and, without xcb or a display, returns false or 0 or
 * does nothing. The setters write a property, some also send the window manager a message, and
 * they flush at the end so that the requests leave at once. No trap is opened here, so refused
 * requests go to the connection's error handler.
 */
#include "platform/x11/X11Desktop.h"

#include "platform/x11/X11Connection.h"

#include <QGuiApplication>
#include <QList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>

namespace {

// Qt's own connection on xcb; offscreen or Wayland windows have no X window to talk about.
X11Connection *connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return X11Connection::shared();
}

} // namespace

bool X11Desktop::compositorRunning()
{
    X11Connection *x = connection();
    if (!x)
        return false;
    // A compositor holds one selection per screen while it runs; for screen 0 the name is
    // _NET_WM_CM_S0, and no owner means no compositor.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(x->display()));
    return XGetSelectionOwner(x->display(), x->atom(name.constData())) != None;
}

namespace {
constexpr const char *blurBehindName = "_KDE_NET_WM_BLUR_BEHIND_REGION";
}

bool X11Desktop::blurBehindAvailable()
{
    X11Connection *x = connection();
    if (!x)
        return false;
    // True looks the atom up without creating it. If nobody has named it yet, it cannot be on the
    // root either. Its existence proves nothing, since setBlurBehind() creates it too, so the
    // root's property list decides.
    const Atom blur = XInternAtom(x->display(), blurBehindName, True);
    if (blur == None)
        return false;
    int count = 0;
    Atom *properties = XListProperties(x->display(), x->root(), &count);
    const bool announced =
        properties && std::find(properties, properties + count, blur) != properties + count;
    if (properties)
        XFree(properties);
    return announced;
}

void X11Desktop::setBlurBehind(quintptr window, const QRegion &region)
{
    X11Connection *x = connection();
    if (!x || !window)
        return;
    const Atom blur = x->atom(blurBehindName);
    // An empty region takes the hint off the window instead of writing a list without rectangles.
    if (region.isEmpty()) {
        XDeleteProperty(x->display(), window, blur);
    } else {
        // x, y, width, height per rectangle.
        QList<long> values;
        // A rectangle at 10, 20 of size 300 by 40 adds 10, 20, 300, 40. The values are longs
        // because Xlib expects format 32 data in that type whatever its width; the count passed
        // below is of values, so two rectangles make 8.
        for (const QRect &r : region)
            values << r.x() << r.y() << r.width() << r.height();
        XChangeProperty(x->display(), window, blur, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(values.constData()),
                        int(values.size()));
    }
    XFlush(x->display());
}

namespace {

// Adds up to two _NET_WM_STATE atoms: to the property while the window is unmapped (the window
// manager reads it when it maps the window), and by a request to the window manager after.
void addStates(X11Connection &x, Window window, const QList<Atom> &states)
{
    Display *d = x.display();
    const Atom state = x.atom("_NET_WM_STATE");
    // Before the window is mapped the property is ours to set; add only what is missing.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QList<Atom> missing = states;
    if (XGetWindowProperty(d, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const auto *atoms = reinterpret_cast<const Atom *>(data);
            // Dropping the atoms already there keeps repeated calls from growing the property with
            // duplicates.
            for (unsigned long i = 0; i < count; ++i)
                missing.removeAll(atoms[i]);
        }
        XFree(data);
    }
    // Appending leaves states set by others, such as Qt, in place.
    if (!missing.isEmpty())
        XChangeProperty(d, window, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char *>(missing.constData()),
                        int(missing.size()));
    // Sent whether or not the window is mapped, as this function does not check: a window manager
    // that already manages the window acts on the message, not on our edit of the property.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = long(states.value(0));
    // value() gives 0 when only one state was passed, as joinAllDesktops() does, and 0 here means
    // no second state.
    event.xclient.data.l[2] = long(states.value(1));
    event.xclient.data.l[3] = 1; // normal application
    XSendEvent(d, x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace

void X11Desktop::keepOutOfTaskbar(quintptr window)
{
    X11Connection *x = connection();
    if (!x || !window)
        return;
    addStates(*x, window,
              {x->atom("_NET_WM_STATE_SKIP_TASKBAR"), x->atom("_NET_WM_STATE_SKIP_PAGER")});
    XFlush(x->display());
}

void X11Desktop::joinAllDesktops(quintptr window)
{
    X11Connection *x = connection();
    if (!x || !window)
        return;
    Display *d = x->display();
    const Atom desktop = x->atom("_NET_WM_DESKTOP");
    // The value that stands for all desktops in _NET_WM_DESKTOP. Only the low 32 bits of the long
    // are sent, so its width does not matter.
    const long everyDesktop = 0xFFFFFFFF;
    XChangeProperty(d, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&everyDesktop), 1);
    // The property serves a window that is yet to be mapped; one already managed is moved by this
    // request.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = desktop;
    event.xclient.format = 32;
    event.xclient.data.l[0] = everyDesktop;
    event.xclient.data.l[1] = 1; // normal application
    XSendEvent(d, x->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    addStates(*x, window, {x->atom("_NET_WM_STATE_STICKY")});
    XFlush(d);
}

quintptr X11Desktop::focusWindow()
{
    X11Connection *x = connection();
    if (!x)
        return 0;
    Window focus = None;
    int revert = 0;
    // The answer is passed on as it comes, so it can be None or PointerRoot, which
    // X11Connection::activeWindow() turns into 0.
    XGetInputFocus(x->display(), &focus, &revert);
    return focus;
}
