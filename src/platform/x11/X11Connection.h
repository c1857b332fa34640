#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct _XDisplay;
class QSocketNotifier;

// The program's own Xlib connection, read through a QSocketNotifier on the main thread. Errors
// go to our handler (Xlib's default one exits the process) and are collected per request so
// that callers can tell a refused request, such as a key grab, apart.
class X11Connection : public QObject
{
    Q_OBJECT

public:
    using Window = unsigned long;
    using Atom = unsigned long;
    // Gets an XEvent*; the cookie data of generic events is already fetched.
    using EventHandler = std::function<void(void *event)>;

    struct Error
    {
        unsigned char errorCode = 0;
        unsigned char requestCode = 0;
        unsigned long serial = 0;
    };

    // Null when no X display can be opened (a Wayland-only session, or no DISPLAY).
    static std::unique_ptr<X11Connection> open(QObject *parent = nullptr);
    // One connection for the process, opened on first use; null without a display.
    static X11Connection *shared();
    ~X11Connection() override;

    _XDisplay *display() const { return m_display; }
    Window root() const { return m_root; }
    Atom atom(const char *name);
    QByteArray atomName(Atom atom);

    int addHandler(EventHandler handler);
    void removeHandler(int id);

    // Collects the errors of requests made between the two calls; endTrap() waits for the
    // server to answer them.
    void beginTrap();
    QList<Error> endTrap();
    // Reads whatever is queued now; the notifier does this on its own.
    void processEvents();

    // The window the window manager calls active (_NET_ACTIVE_WINDOW), else the focus window.
    Window activeWindow();
    // The class part of WM_CLASS, looked for on the window and its ancestors below the root.
    QString windowClass(Window window);
    // _NET_WM_PID of the window or its nearest ancestor that has one; 0 when unknown.
    qint64 windowPid(Window window);
    // Whether the window was made by this process (its Qt windows or this connection).
    bool isOwnWindow(Window window);
    // Asks the window manager to activate the window (or sets the focus without one).
    void activateWindow(Window window);
    // An unmapped window of this connection, for selections and properties.
    Window helperWindow();
    // Windows share their client's resource-id base.
    unsigned long clientBase(Window window) const;
    // A property holding one 32-bit value of the given type; none when it is missing or shaped
    // otherwise. Neither this nor parentOf() traps errors: the caller does.
    std::optional<unsigned long> cardinalProperty(Window window, Atom property, Atom type) const;
    // The window's parent; 0 at the top (a child of the root) or when it cannot be asked.
    Window parentOf(Window window) const;

private:
    explicit X11Connection(_XDisplay *display, QObject *parent);
    void dispatch(void *event);

    _XDisplay *m_display = nullptr;
    Window m_root = 0;
    Window m_helper = 0;
    QSocketNotifier *m_notifier = nullptr;
    struct Handler
    {
        int id;
        EventHandler handler;
    };
    QList<Handler> m_handlers;
    int m_nextHandler = 1;
    bool m_trapping = false;
    unsigned long m_trapSerial = 0;
    QList<Error> m_errors;

    friend int velX11ErrorHandler(_XDisplay *, void *);
};
