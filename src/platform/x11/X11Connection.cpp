/*
 * Opens a separate Xlib display and feeds its events into the Qt loop: the socket notifier starts
 * processEvents(), which passes each event through dispatch() to the registered handlers in the
 * order they were added. Errors take another path: Xlib's process-wide handler finds the
 * connection by its display pointer and either keeps the error for the open trap or logs it. The
 * window queries run inside a trap because another program's window can vanish between two
 * requests. Traps share one error list and one flag, so they must not be nested.
 */
#include "platform/x11/X11Connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcX11, "velmoranth.x11")

int velX11ErrorHandler(_XDisplay *display, void *rawEvent);

namespace {
QHash<Display *, X11Connection *> &connections()
{
    // Finishes construction inside open(), before the static in shared() does, so at exit it
    // outlives that connection and the destructor can still remove its entry.
    static QHash<Display *, X11Connection *> all;
    return all;
}

// Xlib calls this for every error of every Xlib display in the process.
int errorHandler(Display *display, XErrorEvent *event)
{
    return velX11ErrorHandler(display, event);
}
} // namespace

int velX11ErrorHandler(_XDisplay *display, void *rawEvent)
{
    const auto *event = static_cast<XErrorEvent *>(rawEvent);
    X11Connection *connection = connections().value(display);
    if (!connection) {
        qCDebug(lcX11) << "X error on another connection" << event->error_code;
        return 0;
    }
    // Serials number the requests of a display. With a trap opened at serial 120, an error for
    // request 118 is only logged, while one for 120 or later is collected.
    if (connection->m_trapping && event->serial >= connection->m_trapSerial) {
        connection->m_errors.append({event->error_code, event->request_code, event->serial});
        return 0;
    }
    qCDebug(lcX11) << "X error" << event->error_code << "request" << event->request_code;
    return 0;
}

std::unique_ptr<X11Connection> X11Connection::open(QObject *parent)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<X11Connection>(new X11Connection(display, parent));
}

X11Connection *X11Connection::shared()
{
    // Initialised once, so a failed open is remembered too: the result stays null for the rest of
    // the process.
    static std::unique_ptr<X11Connection> connection = open();
    return connection.get();
}

X11Connection::X11Connection(_XDisplay *display, QObject *parent)
    : QObject(parent)
    , m_display(display)
    , m_root(DefaultRootWindow(display))
{
    XSetErrorHandler(errorHandler);
    connections().insert(display, this);

    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Connection::processEvents);
    // Xlib may read events into its queue while answering a request; those would wait for
    // the next byte on the socket, so drain the queue before the loop sleeps.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread())) {
        // A queued call makes the loop run another turn instead of sleeping. QueuedAlready only
        // counts what Xlib has in memory and does not read the socket. The flush sends requests
        // still sitting in Xlib's output buffer, which could otherwise wait there while the loop
        // sleeps.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            XFlush(m_display);
            if (XEventsQueued(m_display, QueuedAlready) > 0)
                QMetaObject::invokeMethod(this, &X11Connection::processEvents,
                                          Qt::QueuedConnection);
        });
    }
}

X11Connection::~X11Connection()
{
    // From here on the error handler no longer finds this object, so late errors are logged and
    // never touch its members.
    connections().remove(m_display);
    // The notifier watches the display's socket, so it must go before XCloseDisplay() closes that
    // descriptor.
    delete m_notifier;
    if (m_helper)
        XDestroyWindow(m_display, m_helper);
    XCloseDisplay(m_display);
}

X11Connection::Atom X11Connection::atom(const char *name)
{
    return XInternAtom(m_display, name, False);
}

QByteArray X11Connection::atomName(Atom atom)
{
    if (atom == None)
        return {};
    // An unknown atom makes the server answer with an error and the call return null; the trap
    // keeps that error out of the log.
    beginTrap();
    char *name = XGetAtomName(m_display, atom);
    endTrap();
    if (!name)
        return {};
    QByteArray result(name);
    XFree(name);
    return result;
}

int X11Connection::addHandler(EventHandler handler)
{
    // Ids start at 1 and count up, which leaves 0 for callers to mean no handler.
    const int id = m_nextHandler++;
    m_handlers.append({id, std::move(handler)});
    return id;
}

void X11Connection::removeHandler(int id)
{
    m_handlers.removeIf([id](const Handler &h) { return h.id == id; });
}

void X11Connection::beginTrap()
{
    // Delivers the errors of earlier requests before the list is cleared. False keeps queued
    // events for processEvents().
    XSync(m_display, False);
    // Xlib has one handler per process; another library may have put its own in since.
    XSetErrorHandler(errorHandler);
    m_errors.clear();
    m_trapping = true;
    m_trapSerial = NextRequest(m_display);
}

QList<X11Connection::Error> X11Connection::endTrap()
{
    // The round trip is needed because errors arrive asynchronously; when it returns, those of all
    // requests made in the trap have reached the handler.
    XSync(m_display, False);
    m_trapping = false;
    return std::exchange(m_errors, {});
}

void X11Connection::processEvents()
{
    // XPending() also flushes our requests and reads the socket, so events that arrive while
    // handlers run are taken in the same loop.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        dispatch(&event);
    }
}

void X11Connection::dispatch(void *rawEvent)
{
    auto *event = static_cast<XEvent *>(rawEvent);
    // The extra data of a generic event is freed after the last handler, so a handler must copy
    // what it wants to keep.
    const bool cookie = event->type == GenericEvent && XGetEventData(m_display, &event->xcookie);
    // Handlers may remove themselves while running.
    const QList<Handler> handlers = m_handlers;
    // Runs over the copy: a handler added or removed meanwhile changes the list only for the next
    // dispatch.
    for (const Handler &h : handlers)
        h.handler(event);
    if (cookie)
        XFreeEventData(m_display, &event->xcookie);
}

std::optional<unsigned long> X11Connection::cardinalProperty(Window window, Atom property,
                                                             Atom type) const
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(m_display, window, property, 0, 1, False, type, &actualType, &format,
                           &count, &remaining, &data) != Success)
        return {};
    std::optional<unsigned long> value;
    // Success alone does not mean there is a value: a missing property or another type also
    // returns it. Xlib hands out format 32 items as longs, even where a long has 64 bits, hence
    // the cast.
    if (data && actualType == type && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return value;
}

X11Connection::Window X11Connection::parentOf(Window window) const
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    // Reporting the root as 0 ends the climbs in windowClass() and windowPid() before they ask the
    // root itself.
    return parent == root ? 0 : parent;
}

X11Connection::Window X11Connection::activeWindow()
{
    beginTrap();
    Window window = cardinalProperty(m_root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW).value_or(0);
    if (window == 0) {
        int revert = 0;
        XGetInputFocus(m_display, &window, &revert);
        // With no window focused the server reports None, which is already 0, or PointerRoot; both
        // come out as 0, as does the root.
        if (window == PointerRoot || window == m_root)
            window = 0;
    }
    endTrap();
    return window;
}

QString X11Connection::windowClass(Window window)
{
    beginTrap();
    QString result;
    // The given window may be an inner one without a class. If only its grandparent has one,
    // depths 0 and 1 find nothing and depth 2 ends the loop. At most eight windows are asked.
    for (int depth = 0; window != 0 && depth < 8 && result.isEmpty(); ++depth) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(m_display, window, &hint)) {
            if (hint.res_class)
                result = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (result.isEmpty())
            window = parentOf(window);
    }
    endTrap();
    return result;
}

qint64 X11Connection::windowPid(Window window)
{
    beginTrap();
    qint64 pid = 0;
    const Atom property = atom("_NET_WM_PID");
    // Climbs as windowClass() does, with 0 standing for a window without the property.
    for (int depth = 0; window != 0 && depth < 8 && pid == 0; ++depth) {
        pid = qint64(cardinalProperty(window, property, XA_CARDINAL).value_or(0));
        if (pid == 0)
            window = parentOf(window);
    }
    endTrap();
    return pid;
}

unsigned long X11Connection::clientBase(Window window) const
{
    // The mask covers the bits a client uses to number its own resources. With a mask of 0x1fffff,
    // window 0x3a00007 has the base 0x3a00000.
    return window & ~m_display->resource_mask;
}

bool X11Connection::isOwnWindow(Window window)
{
    if (window == 0)
        return false;
    const unsigned long base = clientBase(window);
    // Qt's windows belong to a different connection and so have another base, which is why both
    // are compared. helperWindow() creates the window if needed, so there is always an id to
    // compare with.
    if (base == clientBase(helperWindow()))
        return true;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QWindowList windows = QGuiApplication::allWindows();
        for (QWindow *w : windows) {
            // handle() is tested first because winId() would create a native window for a QWindow
            // that has none yet.
            if (w->handle() && clientBase(w->winId()) == base)
                return true;
        }
    }
    return false;
}

void X11Connection::activateWindow(Window window)
{
    if (window == 0)
        return;
    beginTrap();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager-like tool: the user asked for it
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with these masks because that is where a window manager listens for such
    // requests.
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Without a window manager nobody answers that message.
    const Window manager =
        cardinalProperty(m_root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).value_or(0);
    if (manager == 0) {
        XRaiseWindow(m_display, window);
        // The server refuses focus for a window that is not viewable; the trap absorbs that error.
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    }
    endTrap();
}

X11Connection::Window X11Connection::helperWindow()
{
    if (m_helper == 0) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        // Property changes are selected at creation, so handlers get PropertyNotify events for
        // this window from the start.
        m_helper = XCreateWindow(m_display, m_root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, CWEventMask, &attributes);
        XFlush(m_display);
    }
    return m_helper;
}
