#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QSslCertificate;
class QNetworkRequest;
class QTcpServer;
class QTcpSocket;

// In-process HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients. It runs on the event loop
// of the thread that creates it, so tests drive it with QTRY_* or signal spies.
//
// With Transport::Tls it speaks HTTPS with a throwaway self-signed certificate made for the
// tests only; no client trusts it until the test says so (trust()).
class MockHttpServer : public QObject
{
    Q_OBJECT

public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method;
        QString path;        // percent-decoded
        QByteArray rawQuery; // exact bytes after '?', undecoded
        QUrlQuery query;
        HeaderList headers; // in arrival order, names as sent
        QByteArray body;    // chunked request bodies arrive here decoded

        // First value of the header, matched case-insensitively; empty if absent.
        QByteArray header(QByteArrayView name) const;
    };

    struct Reply
    {
        enum class Mode {
            Normal,            // status, headers, body with Content-Length
            Stream,            // pieces as chunks, each after delayMs
            Held,              // chunked headers only; pushPiece()/finishHeld() send the rest
            CloseWithoutReply, // drop the connection once the request is read
            Silent,            // never answer, keep the connection open
            Redirect,          // status with a Location header
        };

        int status = 200;
        QByteArray reason; // empty: the standard phrase for the status
        HeaderList headers;
        QByteArray body;
        Mode mode = Mode::Normal;
        QList<QByteArray> pieces;
        int delayMs = 0;
        QUrl location;

        Reply &withHeader(const QByteArray &name, const QByteArray &value);

        static Reply json(int status, const QByteArray &body);
        static Reply text(int status, const QByteArray &body,
                          const QByteArray &contentType = "text/plain; charset=utf-8");
        static Reply stream(const QList<QByteArray> &pieces, int delayMs = 0, int status = 200);
        static Reply held(int status = 200);
        // Qt 6.4's QNetworkAccessManager at times sends the original request twice while
        // following a redirect, so a default reply suits the redirecting side better than a
        // queued one.
        static Reply redirect(const QUrl &location, int status = 302);
        // The client's QNetworkAccessManager silently resends a request whose connection drops
        // before any reply byte, so make this the default reply (or a handler's answer) when
        // the client is to see the error.
        static Reply closeWithoutReply();
        static Reply silent();
    };

    using Handler = std::function<Reply(const Request &)>;

    enum class Transport { Plain, Tls };

    explicit MockHttpServer(QObject *parent = nullptr);
    explicit MockHttpServer(Transport transport, QObject *parent = nullptr);
    ~MockHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>, or https:// with Transport::Tls

    // The test certificate of Transport::Tls servers, and a request configured to trust it
    // (and only it) as a certificate authority besides the system's.
    static QSslCertificate certificate();
    static void trust(QNetworkRequest &request);

    QList<Request> requests() const { return m_requests; }
    Request lastRequest() const;
    int requestCount() const { return int(m_requests.size()); }
    int connectionCount() const { return m_connectionCount; } // accepted since construction

    // Reply choice per request: the handler if set, else the queue (FIFO), else the default.
    void enqueue(const Reply &reply);
    void setDefaultReply(const Reply &reply); // initially 404 with an empty body
    void setHandler(Handler handler);         // an empty function removes it

    // Act on the most recently started held reply that is still open; false if there is none.
    bool pushPiece(const QByteArray &piece);
    bool finishHeld();

Q_SIGNALS:
    // Emitted once the request is recorded and its reply started (held replies accept pushPiece).
    void requestReceived(int index);

private:
    struct Connection;
    struct Pending;

    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void dropConnection(QTcpSocket *socket);
    Reply chooseReply(const Request &request);
    void startNext(const std::shared_ptr<Connection> &connection);
    void sendStreamPiece(QTcpSocket *socket, int index);
    void completeResponse(const std::shared_ptr<Connection> &connection);
    std::shared_ptr<Connection> openHeld();

    const Transport m_transport = Transport::Plain;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    QList<QPointer<QTcpSocket>> m_held; // most recent last
    QList<Request> m_requests;
    QList<Reply> m_queue;
    Reply m_defaultReply;
    Handler m_handler;
    int m_connectionCount = 0;
};
