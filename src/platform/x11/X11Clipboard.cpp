/*
 * Reads and serves X11 selections through one unmapped window, with the answers arriving as X
 * events that handle() sorts. To read, convert() registers a pending request and suspends;
 * selectionNotified() and pieceArrived() fill in the result, whole or in pieces (INCR), and wake
 * it. To serve, answer() writes the contents held in m_served onto the requestor's property, and
 * sendPiece() goes on each time the requestor deletes it. Timers end transfers that stall, and
 * serial numbers keep an old timer off a newer transfer. handOver() offers the contents to the
 * clipboard manager at quit or destruction, while the window and the event handler still exist.
 */
#include "platform/x11/X11Clipboard.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FrontWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>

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
// The list of formats; the cap counts their data only.
constexpr qsizetype targetsCap = 1024 * 1024;
// A requestor that asks for no further piece in this time has given up.
constexpr std::chrono::seconds pieceTimeout{5};

// Xlib hands format-16 and format-32 items over as shorts and longs.
qsizetype bytesPerItem(int itemSize)
{
    // On 64-bit Linux a format-32 item fills 8 bytes in memory but 4 in the request; sizes here
    // are memory sizes.
    return itemSize == 32 ? qsizetype(sizeof(long)) : itemSize == 16 ? qsizetype(sizeof(short)) : 1;
}
} // namespace

X11Clipboard::X11Clipboard(X11Connection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    Display *display = connection.display();
    m_clipboard = connection.atom("CLIPBOARD");
    m_manager = connection.atom("CLIPBOARD_MANAGER");
    // Both calls count in units of 4 bytes, and zero means the server has no extended requests. A
    // limit of 65535 units leaves 262140 - 1024 = 261116 bytes, rounded down to 261112, a multiple
    // of eight.
    long maxRequest = XExtendedMaxRequestSize(display);
    if (maxRequest == 0)
        maxRequest = XMaxRequestSize(display);
    // Room for the request's own fields; whole items of every size.
    m_maxPiece = (qsizetype(maxRequest) * 4 - 1024) & ~qsizetype(7);
    // A window of our own: destroying it tells a clipboard manager that we are gone.
    XSetWindowAttributes attributes{};
    // serverTime() and pieceArrived() both depend on the PropertyNotify events this mask asks for.
    attributes.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(display, connection.root(), -10, -10, 1, 1, 0, CopyFromParent,
                             InputOnly, CopyFromParent, CWEventMask, &attributes);
    XFlush(display);
    m_handler = connection.addHandler([this](void *e) { handle(e); });
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { handOver(); });
}

X11Clipboard::~X11Clipboard()
{
    // First, while the window and the event handler that serve the manager still exist.
    handOver();
    Display *display = m_connection.display();
    m_connection.beginTrap();
    for (const Outgoing &outgoing : std::as_const(m_outgoing))
        XSelectInput(display, outgoing.requestor, NoEventMask);
    m_connection.endTrap();
    m_connection.removeHandler(m_handler);
    XDestroyWindow(display, m_window);
    XFlush(display);
}

// Gives a time stamp from the server itself, with which own() claims the clipboard. It blocks
// until the event arrives; XIfEvent takes only that event from the queue and leaves the others for
// handle().
unsigned long X11Clipboard::serverTime()
{
    // A zero-length append makes the server send a PropertyNotify that carries its time.
    Display *display = m_connection.display();
    const Atom property = m_connection.atom("_VEL_TIMESTAMP");
    XChangeProperty(display, m_window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    struct Match
    {
        Window window;
        Atom property;
    } match{m_window, property};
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
    // The server is asked too, because a SelectionClear that tells of the loss may still be
    // waiting in the queue.
    return m_served.has_value() &&
           XGetSelectionOwner(m_connection.display(), m_clipboard) == m_window;
}

// The contents are in place before the server names us as owner, so the first request finds them.
// Clearing m_handedOver lets handOver() run for the new contents, and m_ownedSince is what a
// TIMESTAMP request gets.
void X11Clipboard::own(const ClipboardContents &contents)
{
    m_served = contents;
    m_handedOver = false;
    m_ownedSince = serverTime();
    XSetSelectionOwner(m_connection.display(), m_clipboard, m_window, m_ownedSince);
    XFlush(m_connection.display());
}

void X11Clipboard::setText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    ClipboardContents contents;
    contents.owned = true;
    // STRING means Latin-1 by convention, so it gets its own encoding and loses other characters;
    // the other three targets carry UTF-8 typed as UTF8_STRING.
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}) {
        const QByteArray type = qstrcmp(target, "STRING") == 0 ? "STRING" : "UTF8_STRING";
        const QByteArray data = type == "STRING" ? text.toLatin1() : utf8;
        contents.formats.append({target, data, type, 8});
    }
    own(contents);
}

// Contents without an owner mean that the clipboard was empty, so it is emptied again. `complete`
// is not consulted: a caller that must not lose formats checks it first.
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

// Fetches the list of targets, then each target in turn. An early return after an owner was found
// leaves `complete` false, with the formats read so far; only a full pass under one unchanged
// owner sets it.
QCoro::Task<ClipboardContents> X11Clipboard::save()
{
    if (ownsClipboard()) {
        // A named copy: GCC 12 may move from a member named in co_return.
        const ClipboardContents served = *m_served;
        co_return served;
    }
    ClipboardContents contents;
    const Window owner = XGetSelectionOwner(m_connection.display(), m_clipboard);
    if (owner == None)
        co_return contents;
    contents.owned = true;
    // Until every format is in.
    contents.complete = false;
    QPointer<X11Clipboard> self(this);
    const unsigned long targetsAtom = m_connection.atom("TARGETS");
    const std::optional<Reply> targets =
        co_await convert(m_clipboard, targetsAtom, targetsCap, m_readTimeout);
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
    qsizetype total = 0;
    for (const QByteArray &name : std::as_const(names)) {
        const unsigned long target = m_connection.atom(name.constData());
        const qsizetype budget = m_sizeCap - total;
        const std::optional<Reply> reply =
            co_await convert(m_clipboard, target, budget, m_formatTimeout);
        // Refused, too slow, cut off or over the cap: putting this back would lose a part.
        if (!self || !reply)
            co_return contents;
        total += reply->data.size();
        contents.formats.append({name, reply->data, reply->type, reply->itemSize});
    }
    // Another program took the clipboard meanwhile: these formats are not one clipboard.
    contents.complete = XGetSelectionOwner(m_connection.display(), m_clipboard) == owner;
    co_return contents;
}

// Tries UTF-8 first and Latin-1 second, each with its own timeout, so an owner that stays silent
// costs both.
QCoro::Task<std::optional<QString>> X11Clipboard::readText(unsigned long selection)
{
    QPointer<X11Clipboard> self(this);
    const unsigned long utf8 = m_connection.atom("UTF8_STRING");
    std::optional<Reply> reply = co_await convert(selection, utf8, m_sizeCap, m_readTimeout);
    if (!self)
        co_return std::nullopt;
    if (reply && reply->itemSize == 8)
        co_return QString::fromUtf8(reply->data);
    reply = co_await convert(selection, XA_STRING, m_sizeCap, m_readTimeout);
    if (self && reply && reply->itemSize == 8)
        co_return QString::fromLatin1(reply->data);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> X11Clipboard::text()
{
    // Our own contents are answered from memory, without a request to ourselves. Only UTF8_STRING
    // is looked for, so contents restored without it give nullopt.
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

// The primary selection can belong to a program other than the active one. Owner and active window
// are compared by client, since the owner is often a helper window with another id.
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

// Asks the clipboard manager to copy the contents, then pumps the X events itself while the
// manager fetches them through answer(). It runs at quit and again from the destructor;
// m_handedOver makes the second call return at once.
void X11Clipboard::handOver()
{
    Display *display = m_connection.display();
    if (m_handedOver || !ownsClipboard() || XGetSelectionOwner(display, m_manager) == None)
        return;
    m_handedOver = true;
    m_handOverAnswered = false;
    // No list of targets on the property: the manager takes every format we offer.
    const Atom property = m_connection.atom("_VEL_SAVE_TARGETS");
    XDeleteProperty(display, m_window, property);
    XConvertSelection(display, m_manager, m_connection.atom("SAVE_TARGETS"), property, m_window,
                      serverTime());
    XFlush(display);

    // The event loop may be gone already: serve the manager's requests here, until it answers,
    // takes the clipboard, or stays silent too long.
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer total;
    total.start();
    quint64 progress = m_progress;
    while (!m_handOverAnswered && m_served) {
        if (m_progress != progress) {
            progress = m_progress;
            quiet.restart();
        }
        // With a timeout of 1000 ms, 300 ms of silence and 9900 ms in all, min(700, 100) leaves
        // 100 ms. Each answer or piece restarts the silence; the total of ten timeouts does not
        // restart.
        const qint64 left = qMin(m_handOverTimeout.count() - quiet.elapsed(),
                                 10 * m_handOverTimeout.count() - total.elapsed());
        if (left <= 0)
            break;
        // Events that Xlib has already read would not wake poll(), so it waits only on an empty
        // queue.
        if (XEventsQueued(display, QueuedAfterFlush) == 0) {
            pollfd socket{ConnectionNumber(display), POLLIN, 0};
            ::poll(&socket, 1, int(left));
        }
        m_connection.processEvents();
    }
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
        // The timer is not cancelled by news. Firing late, it finds another serial or no entry and
        // does nothing, or it wakes the same request early, after which convert() works out the
        // time left and waits again.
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
    // The handle is taken out first: the resumed coroutine may store a new one or remove the
    // entry, so `it` is not used afterwards.
    std::exchange(it->waiter, {}).resume();
}

// Resumes on a later turn of the event loop, so that convert() and its callers do not run inside
// the X event handler or change m_pending while it holds an iterator.
void X11Clipboard::wakeLater(unsigned long property)
{
    const quint64 serial = m_pending.value(property).serial;
    QMetaObject::invokeMethod(
        this, [this, property, serial] { wake(property, serial); }, Qt::QueuedConnection);
}

// Has one target delivered to a property of our window and returns its data, or nullopt on
// refusal, timeout, a broken transfer or more than `budget` bytes. The coroutine only waits:
// selectionNotified() and pieceArrived() fill in the m_pending entry and have it woken.
QCoro::Task<std::optional<X11Clipboard::Reply>>
X11Clipboard::convert(unsigned long selection, unsigned long target, qsizetype budget,
                      std::chrono::milliseconds timeout)
{
    // A property still drained from a transfer we gave up is not used again yet.
    QByteArray name;
    Atom property = None;
    for (int tries = 0; tries < propertyCount; ++tries) {
        name = "_VEL_SELECTION_" + QByteArray::number(m_nextProperty);
        m_nextProperty = (m_nextProperty + 1) % propertyCount;
        property = m_connection.atom(name.constData());
        if (!m_draining.contains(property) && !m_pending.contains(property))
            break;
    }
    Pending pending;
    pending.selection = selection;
    pending.target = target;
    pending.serial = ++m_serial;
    pending.budget = budget;
    m_pending.insert(property, pending);
    XConvertSelection(m_connection.display(), selection, target, property, m_window, CurrentTime);
    XFlush(m_connection.display());

    // Only this object resumes us, so it is alive whenever we run again.
    QElapsedTimer waited;
    waited.start();
    int pieces = 0;
    while (!m_pending.value(property).done) {
        // A transfer in pieces gets a new deadline with each piece.
        if (m_pending.value(property).pieces != pieces) {
            // With a timeout of 500 ms, pieces at 400 ms and 800 ms keep the transfer going until
            // 1300 ms.
            pieces = m_pending.value(property).pieces;
            waited.restart();
        }
        const auto left = timeout - std::chrono::milliseconds(waited.elapsed());
        if (left.count() <= 0)
            break;
        // A named awaiter: GCC 12 mishandles temporaries that live across a co_await.
        Wait wait{this, property, left};
        co_await wait;
    }
    const Pending ended = m_pending.take(property);
    // Too slow: the owner must still see the transfer end.
    if (ended.incremental && !ended.done)
        drain(property);
    co_return ended.reply;
}

// Sees a given-up transfer through by throwing its pieces away, because the owner waits for each
// deletion before it sends more. While the property is in m_draining, convert() looks for another,
// or leftover pieces could mix with a new answer.
void X11Clipboard::drain(unsigned long property)
{
    const quint64 serial = ++m_serial;
    m_draining.insert(property, {serial, 0});
    // A piece may be there already.
    XDeleteProperty(m_connection.display(), m_window, property);
    XFlush(m_connection.display());
    watchDrain(property, serial, 0);
}

// Checks once per pieceTimeout whether pieces still come. If the count was 3 at the start and is 7
// after five seconds, it goes on with 7; if it is still 7 at ten seconds, the property is free
// again.
void X11Clipboard::watchDrain(unsigned long property, quint64 serial, int pieces)
{
    QTimer::singleShot(pieceTimeout, this, [this, property, serial, pieces] {
        const auto it = m_draining.constFind(property);
        if (it == m_draining.constEnd() || it->serial != serial)
            return;
        if (it->pieces != pieces)
            watchDrain(property, serial, it->pieces);
        else
            m_draining.remove(property);
    });
}

bool X11Clipboard::drainPiece(void *rawEvent)
{
    const XPropertyEvent &change = static_cast<XEvent *>(rawEvent)->xproperty;
    const auto it = m_draining.find(change.atom);
    if (it == m_draining.end())
        return false;
    if (change.state != PropertyNewValue)
        return true;
    Display *display = m_connection.display();
    Atom type = None;
    int itemSize = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    // A read of length 0 copies nothing and reports the full size in `remaining`, enough to tell
    // the empty piece from the others.
    const int status =
        XGetWindowProperty(display, m_window, change.atom, 0, 0, False, AnyPropertyType, &type,
                           &itemSize, &count, &remaining, &data);
    if (data)
        XFree(data);
    // Deleted already (a piece we dropped at once).
    if (status != Success || type == None)
        return true;
    ++it->pieces;
    // The empty piece ends the transfer.
    if (remaining == 0)
        m_draining.erase(it);
    XDeleteProperty(display, m_window, change.atom);
    return true;
}

// Reads a property whole and deletes it, which for a transfer in pieces also asks for the next
// one. Nullopt stands for a missing property or one over `maxBytes`.
std::optional<X11Clipboard::Reply> X11Clipboard::takeProperty(unsigned long property,
                                                              qsizetype maxBytes)
{
    Display *display = m_connection.display();
    Atom type = None;
    int itemSize = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    // The length counts units of 4 bytes and reaches past the limit: for 10 bytes it is 3 units,
    // so 12 bytes could arrive, and the size test below refuses them.
    const long length = long(qMax<qsizetype>(maxBytes, 0) / 4) + 1;
    const int status =
        XGetWindowProperty(display, m_window, property, 0, length, True, AnyPropertyType, &type,
                           &itemSize, &count, &remaining, &data);
    std::optional<Reply> reply;
    const qsizetype size = qsizetype(count) * bytesPerItem(itemSize);
    if (status == Success && type != None && remaining == 0 && size <= maxBytes) {
        reply = Reply{QByteArray(reinterpret_cast<const char *>(data), size),
                      m_connection.atomName(type), itemSize};
    }
    if (data)
        XFree(data);
    // XGetWindowProperty deletes only what it has read to the end, so a property over the limit is
    // deleted here.
    if (remaining > 0)
        XDeleteProperty(display, m_window, property);
    return reply;
}

// Ends or starts a pending conversion: plain data completes it, an INCR header turns it into a
// transfer that pieceArrived() carries on. The property is read even when no request matches, so
// that it does not stay behind on the window.
void X11Clipboard::selectionNotified(void *rawEvent)
{
    const XSelectionEvent &notify = static_cast<XEvent *>(rawEvent)->xselection;
    if (notify.selection == m_manager) {
        m_handOverAnswered = true;
        return;
    }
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
    // Room for the header of a transfer in pieces, whatever the budget.
    const qsizetype budget = it != m_pending.end() ? it->budget : m_sizeCap;
    std::optional<Reply> reply = notify.property != None
                                     ? takeProperty(notify.property, qMax(budget, qsizetype(64)))
                                     : std::nullopt;
    if (it == m_pending.end())
        return;
    if (reply && reply->type == "INCR") {
        // The owner's lower bound of the size: no need to wait for a transfer over the cap.
        const qsizetype announced =
            reply->data.size() >= qsizetype(sizeof(long))
                ? qsizetype(*reinterpret_cast<const long *>(reply->data.constData()))
                : 0;
        if (announced <= it->budget) {
            // Deleting the property (done above) asks the owner for the first piece.
            it->incremental = true;
            return;
        }
        // That deletion asked for the first piece all the same.
        it->done = true;
        drain(it.key());
        wakeLater(it.key());
        return;
    }
    // The floor of 64 bytes may have let through too much: with a budget of 10, a reply of 40
    // bytes is dropped here.
    if (reply && reply->data.size() > budget)
        reply.reset();
    it->done = true;
    it->reply = reply;
    wakeLater(it.key());
}

// Adds one piece of an INCR transfer to the request that waits for it. The PropertyNotify of a
// first reply also comes here, ahead of its SelectionNotify, and is ignored because the entry is
// not incremental yet.
void X11Clipboard::pieceArrived(void *rawEvent)
{
    const XPropertyEvent &change = static_cast<XEvent *>(rawEvent)->xproperty;
    if (drainPiece(rawEvent))
        return;
    const auto it = m_pending.find(change.atom);
    if (it == m_pending.end() || !it->incremental || it->done || change.state != PropertyNewValue)
        return;
    // The budget covers the whole transfer: with 100 bytes allowed and 70 in, a piece of 40 fails.
    // Taking a piece deletes it, which asks the owner for the next.
    const std::optional<Reply> piece =
        takeProperty(change.atom, it->budget - it->partial.data.size());
    ++it->pieces;
    if (!piece) {
        // Over the cap, or the owner broke off.
        it->done = true;
        // `done` is set already, so convert() does not drain the property a second time.
        drain(change.atom);
    } else if (piece->data.isEmpty()) {
        // The empty piece ends the transfer.
        it->done = true;
        it->reply = it->partial;
    } else {
        it->partial.data += piece->data;
        it->partial.type = piece->type;
        it->partial.itemSize = piece->itemSize;
    }
    // Woken for each piece, not just the last, so that convert() can renew its deadline.
    wakeLater(change.atom);
}

void X11Clipboard::handle(void *rawEvent)
{
    auto *event = static_cast<XEvent *>(rawEvent);
    switch (event->type) {
    case SelectionNotify:
        if (event->xselection.requestor == m_window)
            selectionNotified(event);
        return;
    case PropertyNotify:
        // Both directions of a transfer in pieces use this event: a new value on our window may be
        // a piece for us, a deletion on another window asks for our next one.
        if (event->xproperty.window == m_window)
            pieceArrived(event);
        else if (event->xproperty.state == PropertyDelete)
            sendPiece(event);
        return;
    case SelectionRequest:
        if (event->xselectionrequest.owner == m_window)
            answer(event);
        return;
    case SelectionClear:
        // Transfers under way go on after the loss, since each entry in m_outgoing holds its own
        // data.
        if (event->xselectionclear.selection == m_clipboard &&
            event->xselectionclear.window == m_window)
            m_served.reset();
        return;
    default:
        return;
    }
}

// Answers a request even when it cannot serve it: property None then tells the requestor of the
// refusal, where silence would leave it waiting.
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
    // Clients older than ICCCM 2 name no property.
    const Atom property = request.property != None ? request.property : request.target;
    const Atom multiple = m_connection.atom("MULTIPLE");

    // The requestor may be gone already; that is its business.
    bool fetched = false;
    m_connection.beginTrap();
    if (request.selection == m_clipboard && m_served) {
        const bool served =
            request.target == multiple
                ? request.property != None && serveMultiple(request.requestor, request.property)
                : serve(request.requestor, request.target, property);
        if (served)
            reply.xselection.property = property;
        // A list of formats or a time stamp is not the content yet.
        fetched = served && request.target != m_connection.atom("TARGETS") &&
                  request.target != m_connection.atom("TIMESTAMP");
    }
    // Sent after the data is on the property, since the requestor may read it as soon as this
    // event comes.
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    m_connection.endTrap();
    ++m_progress;
    // Told on a later turn of the loop: the listener may touch the clipboard again, which must
    // not happen inside our event handler.
    const unsigned long requestor = request.requestor;
    if (request.selection == m_clipboard)
        tellServed(requestor);
    // For data in pieces this fires when the transfer has begun, not when it has ended.
    if (fetched && onFetched) {
        QMetaObject::invokeMethod(
            this,
            [this, requestor] {
                if (onFetched)
                    onFetched(requestor);
            },
            Qt::QueuedConnection);
    }
}

void X11Clipboard::tellServed(unsigned long requestor)
{
    if (!onServed)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, requestor] {
            if (onServed)
                onServed(requestor);
        },
        Qt::QueuedConnection);
}

// Writes one target onto the requestor's property, or starts a transfer in pieces; false leaves
// the property untouched. It needs m_served to be set and an error trap to be open, both of which
// answer() sees to.
bool X11Clipboard::serve(unsigned long requestor, unsigned long target, unsigned long property)
{
    Display *display = m_connection.display();
    if (target == m_connection.atom("TARGETS")) {
        QList<unsigned long> atoms = {m_connection.atom("TARGETS"), m_connection.atom("TIMESTAMP"),
                                      m_connection.atom("MULTIPLE")};
        for (const ClipboardContents::Format &format : std::as_const(m_served->formats))
            atoms.append(m_connection.atom(format.target.constData()));
        XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(atoms.constData()),
                        int(atoms.size()));
        return true;
    }
    if (target == m_connection.atom("TIMESTAMP")) {
        const unsigned long time = m_ownedSince;
        XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&time), 1);
        return true;
    }
    for (const ClipboardContents::Format &format : std::as_const(m_served->formats)) {
        if (m_connection.atom(format.target.constData()) != target)
            continue;
        const Atom type = m_connection.atom(format.type.constData());
        const qsizetype items = format.data.size() / bytesPerItem(format.itemSize);
        // The limit is in request bytes, of which a format-32 item takes 4: with m_maxPiece at
        // 261112 up to 65278 items go at once, and 100000 items (800000 bytes in memory on 64-bit)
        // go in pieces.
        if (items <= m_maxPiece / (format.itemSize / 8)) {
            XChangeProperty(display, requestor, property, type, format.itemSize, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(format.data.constData()),
                            int(items));
            return true;
        }
        // Too large for one request: in pieces, each asked for by deleting the last (INCR).
        m_outgoing.removeIf(
            [&](const Outgoing &o) { return o.requestor == requestor && o.property == property; });
        // Selected before the INCR header is written, or the deletion that asks for the first
        // piece could be missed.
        if (requestor != m_window)
            XSelectInput(display, requestor, PropertyChangeMask);
        const long size = long(items * (format.itemSize / 8));
        XChangeProperty(display, requestor, property, m_connection.atom("INCR"), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&size), 1);
        const quint64 serial = ++m_serial;
        m_outgoing.append({requestor, property, type, format.itemSize, format.data, 0, serial, 0});
        watchOutgoing(serial, 0);
        return true;
    }
    return false;
}

// Serves each pair by itself and writes the list back with the refused ones marked. (STRING, A)
// and (an unknown target, B) return as (STRING, A) and (that target, None); the request as a whole
// still succeeds.
bool X11Clipboard::serveMultiple(unsigned long requestor, unsigned long property)
{
    // A list of (target, property) pairs; a pair we cannot serve gets None as its property.
    Display *display = m_connection.display();
    Atom type = None;
    int itemSize = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, requestor, property, 0, 65536, False, AnyPropertyType, &type,
                           &itemSize, &count, &remaining, &data) != Success) {
        return false;
    }
    QList<unsigned long> pairs;
    if (data && itemSize == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        pairs = QList<unsigned long>(items, items + count);
    }
    if (data)
        XFree(data);
    if (pairs.size() < 2)
        return false;
    const Atom multiple = m_connection.atom("MULTIPLE");
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i + 1] == None || pairs[i] == multiple ||
            !serve(requestor, pairs[i], pairs[i + 1]))
            pairs[i + 1] = None;
    }
    XChangeProperty(display, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(pairs.constData()), int(pairs.size()));
    return true;
}

// Runs when a requestor deletes the property, the sign that it has read the last piece. 100000
// format-32 items with a limit of 65278 go as 65278, then 34722, then 0 items.
void X11Clipboard::sendPiece(void *rawEvent)
{
    const XPropertyEvent &change = static_cast<XEvent *>(rawEvent)->xproperty;
    const auto it = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const Outgoing &o) {
        return o.requestor == change.window && o.property == change.atom;
    });
    if (it == m_outgoing.end())
        return;
    const qsizetype unit = bytesPerItem(it->itemSize);
    const qsizetype items =
        qMin((it->data.size() - it->sent) / unit, m_maxPiece / (it->itemSize / 8));
    m_connection.beginTrap();
    XChangeProperty(m_connection.display(), it->requestor, it->property, it->type, it->itemSize,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char *>(it->data.constData() + it->sent),
                    int(items));
    const bool failed = !m_connection.endTrap().isEmpty();
    it->sent += items * unit;
    ++it->pieces;
    ++m_progress;
    tellServed(it->requestor);
    // The empty piece ends the transfer.
    if (items == 0 || failed)
        endOutgoing(it->serial);
}

// Works like watchDrain(), with one check per pieceTimeout. It goes by serial because a new
// request may have replaced the transfer on the same window and property.
void X11Clipboard::watchOutgoing(quint64 serial, int pieces)
{
    QTimer::singleShot(pieceTimeout, this, [this, serial, pieces] {
        const auto it = std::find_if(m_outgoing.cbegin(), m_outgoing.cend(),
                                     [&](const Outgoing &o) { return o.serial == serial; });
        if (it == m_outgoing.cend())
            return;
        if (it->pieces != pieces)
            watchOutgoing(serial, it->pieces);
        else
            endOutgoing(serial);
    });
}

void X11Clipboard::endOutgoing(quint64 serial)
{
    const auto it = std::find_if(m_outgoing.cbegin(), m_outgoing.cend(),
                                 [&](const Outgoing &o) { return o.serial == serial; });
    if (it == m_outgoing.cend())
        return;
    const Window requestor = it->requestor;
    m_outgoing.erase(it);
    const bool more = std::any_of(m_outgoing.cbegin(), m_outgoing.cend(),
                                  [&](const Outgoing &o) { return o.requestor == requestor; });
    // Our own window keeps its mask, without which serverTime() would wait for ever.
    if (more || requestor == m_window)
        return;
    m_connection.beginTrap();
    XSelectInput(m_connection.display(), requestor, NoEventMask);
    m_connection.endTrap();
}
