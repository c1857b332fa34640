#include "MockHttpServer.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

struct MockHttpServer::Pending
{
    Reply reply;
    bool headOnly = false;
    bool closeAfter = false;
};

struct MockHttpServer::Connection
{
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    QList<Pending> pending; // parsed requests whose replies wait for the current one
    Pending current;
    bool busy = false;
    bool held = false;
    bool closing = false; // nothing more is read or answered
};

namespace {

// A client that never ends its header section must not grow the buffer forever.
constexpr qsizetype kMaxHeadSize = 1024 * 1024;

enum class ParseResult { Incomplete, Complete, Malformed };

bool takeLine(const QByteArray &data, qsizetype &pos, QByteArray &line)
{
    const qsizetype end = data.indexOf('\n', pos);
    if (end < 0)
        return false;
    line = data.mid(pos, end - pos);
    if (line.endsWith('\r'))
        line.chop(1);
    pos = end + 1;
    return true;
}

bool containsToken(const QByteArray &value, const QByteArray &token)
{
    return value.toLower().contains(token);
}

void splitTarget(QByteArray target, MockHttpServer::Request &request)
{
    // Absolute-form targets (as sent to proxies) carry scheme and authority first.
    if (const qsizetype scheme = target.indexOf("://"); scheme > 0 && !target.startsWith('/')) {
        const qsizetype pathStart = target.indexOf('/', scheme + 3);
        const qsizetype queryStart = target.indexOf('?', scheme + 3);
        qsizetype cut = pathStart;
        if (cut < 0 || (queryStart >= 0 && queryStart < cut))
            cut = queryStart;
        target = cut < 0 ? QByteArray("/") : target.mid(cut);
        if (target.startsWith('?'))
            target.prepend('/');
    }
    if (const qsizetype hash = target.indexOf('#'); hash >= 0)
        target.truncate(hash);
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    if (question >= 0) {
        request.rawQuery = target.mid(question + 1);
        request.query = QUrlQuery(QString::fromUtf8(request.rawQuery));
    }
}

ParseResult parseChunkedBody(const QByteArray &data, qsizetype &pos, QByteArray &body)
{
    QByteArray line;
    for (;;) {
        if (!takeLine(data, pos, line))
            return ParseResult::Incomplete;
        const qsizetype extension = line.indexOf(';');
        bool ok = false;
        const qlonglong size =
            (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return ParseResult::Malformed;
        if (size == 0) {
            do {
                if (!takeLine(data, pos, line))
                    return ParseResult::Incomplete;
            } while (!line.isEmpty()); // trailer fields are ignored
            return ParseResult::Complete;
        }
        if (data.size() - pos < size + 2)
            return ParseResult::Incomplete;
        body += data.mid(pos, size);
        pos += size;
        if (data.mid(pos, 2) == "\r\n")
            pos += 2;
        else if (data.at(pos) == '\n')
            pos += 1;
        else
            return ParseResult::Malformed;
    }
}

// Parses one request from the front of buffer and removes it there once complete.
ParseResult parseRequest(QByteArray &buffer, MockHttpServer::Request &request, bool &keepAlive)
{
    qsizetype pos = 0;
    QByteArray line;
    do { // stray empty lines before a request are allowed
        if (!takeLine(buffer, pos, line))
            return buffer.size() > kMaxHeadSize ? ParseResult::Malformed : ParseResult::Incomplete;
    } while (line.isEmpty());

    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1."))
        return ParseResult::Malformed;
    request.method = parts.at(0);
    splitTarget(parts.at(1), request);

    for (;;) {
        if (!takeLine(buffer, pos, line))
            return pos > kMaxHeadSize || buffer.size() > kMaxHeadSize ? ParseResult::Malformed
                                                                      : ParseResult::Incomplete;
        if (line.isEmpty())
            break;
        if ((line.startsWith(' ') || line.startsWith('\t')) && !request.headers.isEmpty()) {
            request.headers.last().second += ' ' + line.trimmed(); // obsolete line folding
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return ParseResult::Malformed;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    if (containsToken(request.header("transfer-encoding"), "chunked")) {
        const ParseResult result = parseChunkedBody(buffer, pos, request.body);
        if (result != ParseResult::Complete)
            return result;
    } else if (const QByteArray length = request.header("content-length"); !length.isEmpty()) {
        bool ok = false;
        const qlonglong size = length.toLongLong(&ok);
        if (!ok || size < 0)
            return ParseResult::Malformed;
        if (buffer.size() - pos < size)
            return ParseResult::Incomplete;
        request.body = buffer.mid(pos, size);
        pos += size;
    }

    const QByteArray connection = request.header("connection");
    keepAlive = parts.at(2) == "HTTP/1.0" ? containsToken(connection, "keep-alive")
                                          : !containsToken(connection, "close");
    buffer.remove(0, pos);
    return ParseResult::Complete;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool statusForbidsBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

bool isFramingHeader(const QByteArray &name)
{
    return name.compare("content-length", Qt::CaseInsensitive) == 0 ||
           name.compare("transfer-encoding", Qt::CaseInsensitive) == 0;
}

// Framing headers are always the server's own so that a reply can never desynchronise the
// connection; a scripted Connection header wins and may ask for a close.
QByteArray responseHead(const MockHttpServer::Reply &reply, const QByteArray &framing,
                        bool &closeAfter)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                      (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason) + "\r\n";
    bool scriptedConnection = false;
    for (const auto &[name, value] : reply.headers) {
        if (isFramingHeader(name))
            continue;
        if (name.compare("connection", Qt::CaseInsensitive) == 0) {
            scriptedConnection = true;
            closeAfter = closeAfter || containsToken(value, "close");
        }
        head += name + ": " + value + "\r\n";
    }
    if (reply.mode == MockHttpServer::Reply::Mode::Redirect)
        head += "Location: " + reply.location.toEncoded() + "\r\n";
    if (!framing.isEmpty())
        head += framing + "\r\n";
    if (!scriptedConnection)
        head += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    return head + "\r\n";
}

QByteArray chunk(const QByteArray &piece)
{
    return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
}

const QByteArray kLastChunk = "0\r\n\r\n";

// Made once for these tests only (P-256, self-signed for 127.0.0.1 and localhost, valid
// 2000-2125); the key guards nothing.
const char kTestCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBaTCCAQ6gAwIBAgICEAAwCgYIKoZIzj0EAwIwFDESMBAGA1UEAwwJMTI3LjAu
MC4xMCAXDTAwMDEwMTAwMDAwMFoYDzIxMjUwMTAxMDAwMDAwWjAUMRIwEAYDVQQD
DAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQxnCO84D4Y96Br
Rlg3mW7YFlrYUUBHjW9g0hzQ6X/vYMb4NsJuvZYn1rxKaPNEEnfsK4dYr2THnuDV
01OJ1dtso04wTDAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwDwYDVR0TAQH/
BAUwAwEB/zAdBgNVHQ4EFgQULOhUsjjjOwNkNkTN6fdeNmYHqOEwCgYIKoZIzj0E
AwIDSQAwRgIhALRNz7OlI6d3iE+ZNYABFVa3X+cvXcnxgzXzFBHFFKcAAiEA0r+q
ZGHoYnVJ0HRyz/xfAxNW9e+tWXPyvqQWcDtRHmY=
-----END CERTIFICATE-----
)";

const char kTestKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgyCH4PAZxOSmuXgcv
tdATGOYsQHyxuerwlR7zSr5x89+hRANCAAQxnCO84D4Y96BrRlg3mW7YFlrYUUBH
jW9g0hzQ6X/vYMb4NsJuvZYn1rxKaPNEEnfsK4dYr2THnuDV01OJ1dts
-----END PRIVATE KEY-----
)";

// Hands out sockets that start the server side of the TLS handshake at once; the rest of the
// server reads and writes them as plain sockets (reads see decrypted bytes).
class TlsServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(MockHttpServer::certificate());
        socket->setPrivateKey(QSslKey(QByteArray(kTestKey), QSsl::Ec));
        socket->setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};

} // namespace

QByteArray MockHttpServer::Request::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

MockHttpServer::Reply &MockHttpServer::Reply::withHeader(const QByteArray &name,
                                                         const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

MockHttpServer::Reply MockHttpServer::Reply::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json");
}

MockHttpServer::Reply MockHttpServer::Reply::text(int status, const QByteArray &body,
                                                  const QByteArray &contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

MockHttpServer::Reply MockHttpServer::Reply::stream(const QList<QByteArray> &pieces, int delayMs,
                                                    int status)
{
    Reply reply;
    reply.mode = Mode::Stream;
    reply.status = status;
    reply.pieces = pieces;
    reply.delayMs = delayMs;
    return reply;
}

MockHttpServer::Reply MockHttpServer::Reply::held(int status)
{
    Reply reply;
    reply.mode = Mode::Held;
    reply.status = status;
    return reply;
}

MockHttpServer::Reply MockHttpServer::Reply::redirect(const QUrl &location, int status)
{
    Reply reply;
    reply.mode = Mode::Redirect;
    reply.status = status;
    reply.location = location;
    return reply;
}

MockHttpServer::Reply MockHttpServer::Reply::closeWithoutReply()
{
    Reply reply;
    reply.mode = Mode::CloseWithoutReply;
    return reply;
}

MockHttpServer::Reply MockHttpServer::Reply::silent()
{
    Reply reply;
    reply.mode = Mode::Silent;
    return reply;
}

MockHttpServer::MockHttpServer(QObject *parent)
    : MockHttpServer(Transport::Plain, parent)
{
}

MockHttpServer::MockHttpServer(Transport transport, QObject *parent)
    : QObject(parent)
    , m_transport(transport)
    , m_server(transport == Transport::Tls ? new TlsServer(this) : new QTcpServer(this))
{
    m_defaultReply.status = 404;
    connect(m_server, &QTcpServer::newConnection, this, &MockHttpServer::acceptConnections);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning("MockHttpServer: cannot listen: %s", qPrintable(m_server->errorString()));
}

MockHttpServer::~MockHttpServer()
{
    m_server->close();
    m_connections.clear();
    // Dropped sockets still awaiting deleteLater are children of the server as well.
    // Direct children only: a TLS socket owns a plain socket of its own.
    const auto sockets = m_server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool MockHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 MockHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl MockHttpServer::baseUrl() const
{
    const QString scheme = m_transport == Transport::Tls ? QStringLiteral("https")
                                                          : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port()));
}

QSslCertificate MockHttpServer::certificate()
{
    return QSslCertificate(QByteArray(kTestCertificate), QSsl::Pem);
}

void MockHttpServer::trust(QNetworkRequest &request)
{
    QSslConfiguration config = request.sslConfiguration();
    config.addCaCertificate(certificate());
    request.setSslConfiguration(config);
}

MockHttpServer::Request MockHttpServer::lastRequest() const
{
    return m_requests.isEmpty() ? Request{} : m_requests.last();
}

void MockHttpServer::enqueue(const Reply &reply)
{
    m_queue.append(reply);
}

void MockHttpServer::setDefaultReply(const Reply &reply)
{
    m_defaultReply = reply;
}

void MockHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool MockHttpServer::pushPiece(const QByteArray &piece)
{
    const auto connection = openHeld();
    if (!connection)
        return false;
    if (!piece.isEmpty()) // an empty chunk would end the body
        connection->socket->write(chunk(piece));
    return true;
}

bool MockHttpServer::finishHeld()
{
    const auto connection = openHeld();
    if (!connection)
        return false;
    m_held.removeLast();
    connection->held = false;
    connection->socket->write(kLastChunk);
    completeResponse(connection);
    return true;
}

std::shared_ptr<MockHttpServer::Connection> MockHttpServer::openHeld()
{
    while (!m_held.isEmpty()) {
        const QPointer<QTcpSocket> socket = m_held.last();
        if (socket) {
            const auto connection = m_connections.value(socket.data());
            if (connection && connection->held && !connection->closing)
                return connection;
        }
        m_held.removeLast(); // the client went away meanwhile
    }
    return nullptr;
}

void MockHttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { dropConnection(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void MockHttpServer::dropConnection(QTcpSocket *socket)
{
    if (const auto connection = m_connections.take(socket))
        connection->closing = true;
    socket->deleteLater();
}

MockHttpServer::Reply MockHttpServer::chooseReply(const Request &request)
{
    if (m_handler)
        return m_handler(request);
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    return m_defaultReply;
}

void MockHttpServer::readFrom(QTcpSocket *socket)
{
    const auto connection = m_connections.value(socket);
    if (!connection || connection->closing) {
        socket->readAll();
        return;
    }
    connection->buffer += socket->readAll();
    while (!connection->closing) {
        Request request;
        bool keepAlive = true;
        const ParseResult result = parseRequest(connection->buffer, request, keepAlive);
        if (result == ParseResult::Incomplete)
            return;
        if (result == ParseResult::Malformed) {
            connection->buffer.clear();
            connection->pending.append({Reply::text(400, "malformed request\n"), false, true});
            connection->closing = true;
            startNext(connection);
            return;
        }
        const int index = int(m_requests.size());
        m_requests.append(request);
        connection->pending.append({chooseReply(request), request.method == "HEAD", !keepAlive});
        if (!keepAlive)
            connection->closing = true;
        startNext(connection);
        Q_EMIT requestReceived(index);
    }
}

void MockHttpServer::startNext(const std::shared_ptr<Connection> &connection)
{
    // Replies go out in request order; a later request waits for the one before it.
    if (connection->busy || connection->pending.isEmpty() ||
        !m_connections.contains(connection->socket))
        return;
    connection->current = connection->pending.takeFirst();
    connection->busy = true;
    const Reply &reply = connection->current.reply;
    const bool headOnly = connection->current.headOnly;
    QTcpSocket *socket = connection->socket;

    switch (reply.mode) {
    case Reply::Mode::CloseWithoutReply:
        connection->closing = true;
        connection->pending.clear();
        socket->disconnectFromHost();
        return;
    case Reply::Mode::Silent:
        return; // busy for good: later requests on this connection stay unanswered too
    case Reply::Mode::Normal:
    case Reply::Mode::Redirect: {
        const bool noBody = statusForbidsBody(reply.status);
        const QByteArray framing =
            noBody ? QByteArray() : "Content-Length: " + QByteArray::number(reply.body.size());
        socket->write(responseHead(reply, framing, connection->current.closeAfter));
        if (!noBody && !headOnly)
            socket->write(reply.body);
        completeResponse(connection);
        return;
    }
    case Reply::Mode::Stream:
    case Reply::Mode::Held:
        socket->write(
            responseHead(reply, "Transfer-Encoding: chunked", connection->current.closeAfter));
        if (headOnly) {
            completeResponse(connection);
        } else if (reply.mode == Reply::Mode::Held) {
            connection->held = true;
            m_held.append(socket);
        } else {
            sendStreamPiece(socket, 0);
        }
        return;
    }
}

void MockHttpServer::sendStreamPiece(QTcpSocket *socket, int index)
{
    const auto connection = m_connections.value(socket);
    if (!connection)
        return;
    if (index >= connection->current.reply.pieces.size()) {
        socket->write(kLastChunk);
        completeResponse(connection);
        return;
    }
    // The socket as context cancels the timer when the client goes away.
    QTimer::singleShot(connection->current.reply.delayMs, socket, [this, socket, index] {
        const auto connection = m_connections.value(socket);
        if (!connection)
            return;
        const QByteArray &piece = connection->current.reply.pieces.at(index);
        if (!piece.isEmpty()) // an empty chunk would end the body
            socket->write(chunk(piece));
        sendStreamPiece(socket, index + 1);
    });
}

void MockHttpServer::completeResponse(const std::shared_ptr<Connection> &connection)
{
    connection->busy = false;
    if (connection->current.closeAfter) {
        connection->closing = true;
        connection->pending.clear();
        connection->socket->disconnectFromHost();
        return;
    }
    startNext(connection);
}
