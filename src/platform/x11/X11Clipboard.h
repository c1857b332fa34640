#pragma once

#include "platform/ClipboardAccess.h"

#include <QHash>
#include <QObject>

#include <chrono>
#include <coroutine>

class X11Connection;

// CLIPBOARD and PRIMARY through our own X connection, without Qt's clipboard: Qt's reads wait
// up to 5 s on the main thread when an owner hangs, ours are asynchronous with a short deadline.
// What we write (the copy marker, a restored clipboard) is served from this connection.
class X11Clipboard : public QObject, public ClipboardAccess
{
    Q_OBJECT

public:
    explicit X11Clipboard(X11Connection &connection, QObject *parent = nullptr);
    ~X11Clipboard() override;

    QCoro::Task<ClipboardContents> save() override;
    void restore(const ClipboardContents &contents) override;
    void setText(const QString &text) override;
    QCoro::Task<std::optional<QString>> text() override;
    QCoro::Task<std::optional<QString>> activeClientSelection() override;
    QString frontAppClass() override;
    FrontWindow frontWindow() override;

    // Whether this connection owns CLIPBOARD now (our own write).
    bool ownsClipboard() const;
    // Largest format kept by save(); bigger ones are left out.
    qsizetype sizeCap() const { return m_sizeCap; }
    // Deadline of each read from another program.
    void setReadTimeout(std::chrono::milliseconds timeout) { m_readTimeout = timeout; }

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
        // The convert() waiting for this request.
        std::coroutine_handle<> waiter;
        std::optional<Reply> reply;
        // A transfer in pieces (INCR) in progress, and the pieces so far.
        bool incremental = false;
        int pieces = 0;
        Reply partial;
    };
    struct Wait;
    QCoro::Task<std::optional<Reply>> convert(unsigned long selection, unsigned long target);
    // Resumes the convert() of this request, if it still waits.
    void wake(unsigned long property, quint64 serial);
    // Wakes it on a later turn of the loop, outside the event handler.
    void wakeLater(unsigned long property);
    QCoro::Task<std::optional<QString>> readText(unsigned long selection);
    void own(const ClipboardContents &contents);
    void handle(void *event);
    void selectionNotified(void *event);
    void pieceArrived(void *event);
    // Reads and deletes a property of our helper window; nothing when it is too big.
    std::optional<Reply> takeProperty(unsigned long property);
    void answer(void *request);
    unsigned long serverTime();

    X11Connection &m_connection;
    int m_handler = 0;
    unsigned long m_clipboard = 0;
    std::optional<ClipboardContents> m_served;
    unsigned long m_ownedSince = 0;
    QHash<unsigned long, Pending> m_pending;
    int m_nextProperty = 0;
    quint64 m_serial = 0;
    qsizetype m_sizeCap = 0;
    std::chrono::milliseconds m_readTimeout{300};
};
