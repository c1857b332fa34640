#include "platform/x11/X11Clipboard.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FrontWindow.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// Targets that describe the selection instead of holding its content.
bool isMetaTarget(const QByteArray &name)
{
    static const QList<QByteArray> meta = {"TARGETS",         "TIMESTAMP", "MULTIPLE",
                                           "SAVE_TARGETS",    "DELETE",    "INSERT_SELECTION",
                                           "INSERT_PROPERTY", "INCR",      "_QT_SELECTION"};
    return name.isEmpty() || meta.contains(name);
}

constexpr int propertyCount = 64;

// Xlib hands format-16 and format-32 items over as shorts and longs.
qsizetype bytesPerItem(int itemSize)
{
    return itemSize == 32 ? qsizetype(sizeof(long)) : itemSize == 16 ? qsizetype(sizeof(short)) : 1;
}
constexpr qsizetype maxCap = 8 * 1024 * 1024;
} // namespace

X11Clipboard::X11Clipboard(X11Connection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    m_clipboard = connection.atom("CLIPBOARD");
    Display *display = connection.display();
    long maxRequest = XExtendedMaxRequestSize(display);
    if (maxRequest == 0)
        maxRequest = XMaxRequestSize(display);
    // Served in one piece, so a format must fit in one request.
    m_sizeCap = qMin(maxCap, qsizetype(maxRequest) * 4 - 4096);
    m_connection.helperWindow();
    m_handler = connection.addHandler([this](void *e) { handle(e); });
}

X11Clipboard::~X11Clipboard()
{
    m_connection.removeHandler(m_handler);
}

unsigned long X11Clipboard::serverTime()
{
    // A zero-length append makes the server send a PropertyNotify that carries its time.
    Display *display = m_connection.display();
    const Window helper = m_connection.helperWindow();
    const Atom property = m_connection.atom("_VEL_TIMESTAMP");
    XChangeProperty(display, helper, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    struct Match
    {
        Window window;
        Atom property;
    } match{helper, property};
    XIfEvent(
        display, &event,
        [](Display *, XEvent *e, XPointer arg) -> Bool {
            const auto *m = reinterpret_cast<Match *>(arg);
            return e->type == PropertyNotify && e->xproperty.window == m->window &&
                   e->xproperty.atom == m->property;
        },
        reinterpret_cast<XPointer>(&match));
    return event.xproperty.time;
}

bool X11Clipboard::ownsClipboard() const
{
    return m_served.has_value() &&
           XGetSelectionOwner(m_connection.display(), m_clipboard) == m_connection.helperWindow();
}

void X11Clipboard::own(const ClipboardContents &contents)
{
    m_served = contents;
    m_ownedSince = serverTime();
    XSetSelectionOwner(m_connection.display(), m_clipboard, m_connection.helperWindow(),
                       m_ownedSince);
    XFlush(m_connection.display());
}

void X11Clipboard::setText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    ClipboardContents contents;
    contents.owned = true;
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}) {
        const QByteArray type = qstrcmp(target, "STRING") == 0 ? "STRING" : "UTF8_STRING";
        const QByteArray data = type == "STRING" ? text.toLatin1() : utf8;
        contents.formats.append({target, data, type, 8});
    }
    own(contents);
}

void X11Clipboard::restore(const ClipboardContents &contents)
{
    if (contents.owned) {
        own(contents);
        return;
    }
    m_served.reset();
    XSetSelectionOwner(m_connection.display(), m_clipboard, None, serverTime());
    XFlush(m_connection.display());
}

QCoro::Task<ClipboardContents> X11Clipboard::save()
{
    if (ownsClipboard())
        co_return *m_served;
    ClipboardContents contents;
    if (XGetSelectionOwner(m_connection.display(), m_clipboard) == None)
        co_return contents;
    contents.owned = true;
    QPointer<X11Clipboard> self(this);
    const std::optional<Reply> targets =
        co_await convert(m_clipboard, m_connection.atom("TARGETS"));
    if (!self || !targets || targets->itemSize != 32)
        co_return contents;
    // Format-32 items arrive as longs.
    const auto *atoms = reinterpret_cast<const unsigned long *>(targets->data.constData());
    const qsizetype count = targets->data.size() / qsizetype(sizeof(unsigned long));
    QList<QByteArray> names;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = m_connection.atomName(atoms[i]);
        if (!isMetaTarget(name) && !names.contains(name))
            names.append(name);
    }
    QElapsedTimer total;
    total.start();
    for (const QByteArray &name : std::as_const(names)) {
        // A slow owner gets one budget for all its formats, not one per format.
        if (total.elapsed() > 4 * m_readTimeout.count())
            break;
        const std::optional<Reply> reply =
            co_await convert(m_clipboard, m_connection.atom(name.constData()));
        if (!self)
            co_return contents;
        if (reply && reply->data.size() <= m_sizeCap)
            contents.formats.append({name, reply->data, reply->type, reply->itemSize});
    }
    co_return contents;
}

QCoro::Task<std::optional<QString>> X11Clipboard::readText(unsigned long selection)
{
    QPointer<X11Clipboard> self(this);
    std::optional<Reply> reply = co_await convert(selection, m_connection.atom("UTF8_STRING"));
    if (!self)
        co_return std::nullopt;
    if (reply && reply->itemSize == 8)
        co_return QString::fromUtf8(reply->data);
    reply = co_await convert(selection, XA_STRING);
    if (self && reply && reply->itemSize == 8)
        co_return QString::fromLatin1(reply->data);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> X11Clipboard::text()
{
    if (ownsClipboard()) {
        for (const ClipboardContents::Format &format : std::as_const(m_served->formats)) {
            if (format.target == "UTF8_STRING")
                co_return QString::fromUtf8(format.data);
        }
        co_return std::nullopt;
    }
    if (XGetSelectionOwner(m_connection.display(), m_clipboard) == None)
        co_return std::nullopt;
    co_return co_await readText(m_clipboard);
}

QCoro::Task<std::optional<QString>> X11Clipboard::activeClientSelection()
{
    const Window owner = XGetSelectionOwner(m_connection.display(), XA_PRIMARY);
    const Window active = m_connection.activeWindow();
    if (owner == None || active == 0 || m_connection.isOwnWindow(owner) ||
        m_connection.clientBase(owner) != m_connection.clientBase(active))
        co_return std::nullopt;
    co_return co_await readText(XA_PRIMARY);
}

QString X11Clipboard::frontAppClass()
{
    const unsigned long active = m_connection.activeWindow();
    return active ? m_connection.windowClass(active) : QString();
}

FrontWindow X11Clipboard::frontWindow()
{
    return X11FrontWindow::read(m_connection);
}

// Suspends convert() until its request has news or the time is up.
struct X11Clipboard::Wait
{
    X11Clipboard *clipboard;
    unsigned long property;
    std::chrono::milliseconds timeout;

    bool await_ready() const
    {
        const auto it = clipboard->m_pending.constFind(property);
        return it == clipboard->m_pending.constEnd() || it->done;
    }
    void await_suspend(std::coroutine_handle<> handle)
    {
        const auto it = clipboard->m_pending.find(property);
        it->waiter = handle;
        QTimer::singleShot(timeout, clipboard, [c = clipboard, p = property, serial = it->serial] {
            c->wake(p, serial);
        });
    }
    void await_resume() const {}
};

void X11Clipboard::wake(unsigned long property, quint64 serial)
{
    const auto it = m_pending.find(property);
    if (it == m_pending.end() || it->serial != serial || !it->waiter)
        return;
    std::exchange(it->waiter, {}).resume();
}

void X11Clipboard::wakeLater(unsigned long property)
{
    const quint64 serial = m_pending.value(property).serial;
    QMetaObject::invokeMethod(
        this, [this, property, serial] { wake(property, serial); }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<X11Clipboard::Reply>> X11Clipboard::convert(unsigned long selection,
                                                                      unsigned long target)
{
    const QByteArray name = "_VEL_SELECTION_" + QByteArray::number(m_nextProperty);
    m_nextProperty = (m_nextProperty + 1) % propertyCount;
    const Atom property = m_connection.atom(name.constData());
    Pending pending;
    pending.selection = selection;
    pending.target = target;
    pending.serial = ++m_serial;
    m_pending.insert(property, pending);
    XConvertSelection(m_connection.display(), selection, target, property,
                      m_connection.helperWindow(), CurrentTime);
    XFlush(m_connection.display());

    // Only this object resumes us, so it is alive whenever we run again.
    QElapsedTimer waited;
    waited.start();
    int pieces = 0;
    while (!m_pending.value(property).done) {
        // A transfer in pieces gets a new deadline with each piece.
        if (m_pending.value(property).pieces != pieces) {
            pieces = m_pending.value(property).pieces;
            waited.restart();
        }
        const auto left = m_readTimeout - std::chrono::milliseconds(waited.elapsed());
        if (left.count() <= 0)
            break;
        co_await Wait{this, property, left};
    }
    co_return m_pending.take(property).reply;
}

std::optional<X11Clipboard::Reply> X11Clipboard::takeProperty(unsigned long property)
{
    Display *display = m_connection.display();
    Atom type = None;
    int itemSize = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, m_connection.helperWindow(), property, 0,
                                          long(m_sizeCap / 4) + 1, True, AnyPropertyType, &type,
                                          &itemSize, &count, &remaining, &data);
    std::optional<Reply> reply;
    if (status == Success && type != None && remaining == 0) {
        reply = Reply{QByteArray(reinterpret_cast<const char *>(data),
                                 qsizetype(count) * bytesPerItem(itemSize)),
                      m_connection.atomName(type), itemSize};
    }
    if (data)
        XFree(data);
    if (remaining > 0)
        XDeleteProperty(display, m_connection.helperWindow(), property);
    return reply;
}

void X11Clipboard::selectionNotified(void *rawEvent)
{
    const XSelectionEvent &notify = static_cast<XEvent *>(rawEvent)->xselection;
    // A refusal names no property; its request is found by selection and target.
    auto it = m_pending.end();
    for (auto p = m_pending.begin(); p != m_pending.end(); ++p) {
        const bool match = notify.property != None
                               ? p.key() == notify.property
                               : p->selection == notify.selection && p->target == notify.target;
        if (!p->done && !p->incremental && match) {
            it = p;
            break;
        }
    }
    const std::optional<Reply> reply =
        notify.property != None ? takeProperty(notify.property) : std::nullopt;
    if (it == m_pending.end())
        return;
    if (reply && reply->type == "INCR") {
        // Deleting the property (done above) asks the owner for the first piece.
        it->incremental = true;
        return;
    }
    it->done = true;
    it->reply = reply;
    wakeLater(it.key());
}

void X11Clipboard::pieceArrived(void *rawEvent)
{
    const XPropertyEvent &change = static_cast<XEvent *>(rawEvent)->xproperty;
    const auto it = m_pending.find(change.atom);
    if (it == m_pending.end() || !it->incremental || it->done || change.state != PropertyNewValue)
        return;
    const std::optional<Reply> piece = takeProperty(change.atom);
    ++it->pieces;
    if (!piece || it->partial.data.size() + piece->data.size() > m_sizeCap) {
        it->done = true;
    } else if (piece->data.isEmpty()) {
        // The empty piece ends the transfer.
        it->done = true;
        it->reply = it->partial;
    } else {
        it->partial.data += piece->data;
        it->partial.type = piece->type;
        it->partial.itemSize = piece->itemSize;
    }
    wakeLater(change.atom);
}

void X11Clipboard::handle(void *rawEvent)
{
    auto *event = static_cast<XEvent *>(rawEvent);
    switch (event->type) {
    case SelectionNotify:
        if (event->xselection.requestor == m_connection.helperWindow())
            selectionNotified(event);
        return;
    case PropertyNotify:
        if (event->xproperty.window == m_connection.helperWindow())
            pieceArrived(event);
        return;
    case SelectionRequest:
        answer(event);
        return;
    case SelectionClear:
        if (event->xselectionclear.selection == m_clipboard &&
            event->xselectionclear.window == m_connection.helperWindow())
            m_served.reset();
        return;
    default:
        return;
    }
}

void X11Clipboard::answer(void *rawEvent)
{
    const XSelectionRequestEvent &request = static_cast<XEvent *>(rawEvent)->xselectionrequest;
    Display *display = m_connection.display();
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    const Atom property = request.property != None ? request.property : request.target;

    if (request.selection == m_clipboard && m_served) {
        const QByteArray target = m_connection.atomName(request.target);
        m_connection.beginTrap();
        if (target == "TARGETS") {
            QList<unsigned long> atoms = {m_connection.atom("TARGETS"),
                                          m_connection.atom("TIMESTAMP")};
            for (const ClipboardContents::Format &format : std::as_const(m_served->formats))
                atoms.append(m_connection.atom(format.target.constData()));
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(atoms.constData()),
                            int(atoms.size()));
            reply.xselection.property = property;
        } else if (target == "TIMESTAMP") {
            const unsigned long time = m_ownedSince;
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&time), 1);
            reply.xselection.property = property;
        } else {
            for (const ClipboardContents::Format &format : std::as_const(m_served->formats)) {
                if (format.target != target)
                    continue;
                const qsizetype unit = bytesPerItem(format.itemSize);
                XChangeProperty(display, request.requestor, property,
                                m_connection.atom(format.type.constData()), format.itemSize,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char *>(format.data.constData()),
                                int(format.data.size() / unit));
                reply.xselection.property = property;
                break;
            }
        }
        // The requestor may be gone already; that is its business.
        m_connection.endTrap();
    }
    m_connection.beginTrap();
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    m_connection.endTrap();
}
