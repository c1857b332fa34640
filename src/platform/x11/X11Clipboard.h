#pragma once

#include "platform/ClipboardAccess.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <chrono>
#include <coroutine>

class X11Connection;

// CLIPBOARD and PRIMARY through our own X connection, without Qt's clipboard: Qt's reads wait
// up to 5 s on the main thread when an owner hangs, ours are asynchronous with a deadline.
// What we write (the copy marker, a restored clipboard) is served from a window of our own;
// at quit, and when this object goes, what we still serve is handed to the clipboard manager.
class X11Clipboard : public QObject, public ClipboardAccess
{
    Q_OBJECT

public:
    explicit X11Clipboard(X11Connection &connection, QObject *parent = nullptr);
    ~X11Clipboard() override;

    // Every format in full, or a contents marked incomplete.
    QCoro::Task<ClipboardContents> save() override;
    void restore(const ClipboardContents &contents) override;
    void setText(const QString &text) override;
    QCoro::Task<std::optional<QString>> text() override;
    QCoro::Task<std::optional<QString>> activeClientSelection() override;
    QString frontAppClass() override;
    FrontWindow frontWindow() override;

    // Whether this object owns CLIPBOARD now (our own write).
    bool ownsClipboard() const;
    // The most save() keeps of all formats together; a larger clipboard is not saved.
    qsizetype sizeCap() const { return m_sizeCap; }
    void setSizeCap(qsizetype cap) { m_sizeCap = cap; }
    // Deadline of a quick read from another program: a text, the list of formats.
    void setReadTimeout(std::chrono::milliseconds timeout) { m_readTimeout = timeout; }
    // Deadline of each format of a save; a transfer in pieces gets it anew with each piece.
    void setFormatTimeout(std::chrono::milliseconds timeout) { m_formatTimeout = timeout; }
    // How long the clipboard manager may stay silent while it takes our clipboard.
    void setHandOverTimeout(std::chrono::milliseconds timeout) { m_handOverTimeout = timeout; }
    // Transfers in pieces we gave up whose owners have not sent their end yet.
    qsizetype transfersEnding() const { return m_draining.size(); }

private:
    struct Reply
    {
        QByteArray data;
        QByteArray type;
        int itemSize = 8;
    };
    struct Pending
    {
        unsigned long selection = 0;
        unsigned long target = 0;
        quint64 serial = 0;
        bool done = false;
        // The most this request may bring.
        qsizetype budget = 0;
        // The convert() waiting for this request.
        std::coroutine_handle<> waiter;
        std::optional<Reply> reply;
        // A transfer in pieces (INCR) in progress, and the pieces so far.
        bool incremental = false;
        int pieces = 0;
        Reply partial;
    };
    // A format we serve in pieces to a requestor that deletes each one to ask for the next.
    struct Outgoing
    {
        unsigned long requestor = 0;
        unsigned long property = 0;
        unsigned long type = 0;
        int itemSize = 8;
        QByteArray data;
        qsizetype sent = 0;
        quint64 serial = 0;
        int pieces = 0;
    };
    struct Wait;
    QCoro::Task<std::optional<Reply>> convert(unsigned long selection, unsigned long target,
                                              qsizetype budget, std::chrono::milliseconds timeout);
    // Resumes the convert() of this request, if it still waits.
    void wake(unsigned long property, quint64 serial);
    // Wakes it on a later turn of the loop, outside the event handler.
    void wakeLater(unsigned long property);
    QCoro::Task<std::optional<QString>> readText(unsigned long selection);
    void own(const ClipboardContents &contents);
    void handOver();
    void handle(void *event);
    void selectionNotified(void *event);
    void pieceArrived(void *event);
    // A transfer in pieces we gave up: its owner waits for each piece to be deleted and sees
    // the end only at the empty one, so every piece is deleted unread until then.
    void drain(unsigned long property);
    void watchDrain(unsigned long property, quint64 serial, int pieces);
    // Deletes a piece of a transfer we gave up; false when the property is not drained.
    bool drainPiece(void *event);
    // Reads and deletes a property of our window; nothing when it holds more than maxBytes.
    std::optional<Reply> takeProperty(unsigned long property, qsizetype maxBytes);
    void answer(void *request);
    bool serve(unsigned long requestor, unsigned long target, unsigned long property);
    bool serveMultiple(unsigned long requestor, unsigned long property);
    // The requestor deleted a piece: the next one, or the empty one that ends the transfer.
    void sendPiece(void *event);
    // Ends a transfer whose requestor asks for no piece in a while.
    void watchOutgoing(quint64 serial, int pieces);
    void endOutgoing(quint64 serial);
    // Tells onServed on a later turn of the loop.
    void tellServed(unsigned long requestor);
    unsigned long serverTime();

    X11Connection &m_connection;
    int m_handler = 0;
    unsigned long m_window = 0;
    unsigned long m_clipboard = 0;
    unsigned long m_manager = 0;
    std::optional<ClipboardContents> m_served;
    unsigned long m_ownedSince = 0;
    QHash<unsigned long, Pending> m_pending;
    int m_nextProperty = 0;
    quint64 m_serial = 0;
    QList<Outgoing> m_outgoing;
    struct Drain
    {
        quint64 serial = 0;
        int pieces = 0;
    };
    QHash<unsigned long, Drain> m_draining;
    // Largest piece of data that one request to the server can carry.
    qsizetype m_maxPiece = 0;
    qsizetype m_sizeCap = 64 * 1024 * 1024;
    std::chrono::milliseconds m_readTimeout{300};
    std::chrono::milliseconds m_formatTimeout{1000};
    std::chrono::milliseconds m_handOverTimeout{2000};
    // Set once what we serve now went to the clipboard manager (or it failed to take it).
    bool m_handedOver = false;
    bool m_handOverAnswered = false;
    // Raised by every request we answer and every piece we send.
    quint64 m_progress = 0;
};
