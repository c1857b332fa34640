/*
 * Exercises MockHttpServer over real loopback connections, mostly with QNetworkAccessManager and,
 * where exact bytes or the socket state matter, with a bare QTcpSocket. A typical test scripts the
 * answers through the queue, the default reply or a handler, sends a request, and waits in the
 * event loop. It then checks both ends: what the client received and what the server recorded. The
 * fixture has no fields, so each test builds its own servers and clients and none depends on
 * another having run. A slot whose name ends in _data supplies the rows for the slot named without
 * that ending.
 */
#include "MockHttpServer.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using Reply = MockHttpServer::Reply;
using Request = MockHttpServer::Request;

// Lets QTest carry a Reply in a data column and QFETCH take it out again. It has to stand at
// global scope, ahead of the first use in addColumn().
Q_DECLARE_METATYPE(MockHttpServer::Reply)

namespace {

QUrl urlOn(const MockHttpServer &server, const QString &pathAndQuery)
{
    return QUrl(server.baseUrl().toString() + pathAndQuery);
}

// Returns as soon as the reply finishes instead of polling like QTRY_*.
bool finishes(QNetworkReply *reply)
{
    // A reply that is already done, such as an aborted one, will not emit finished() again, so a
    // spy made now would wait out its whole timeout and report a failure.
    if (reply->isFinished())
        return true;
    // The signal cannot slip in between the check above and this spy, because no events are
    // processed in between. wait() gives up after five seconds and returns false.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait();
}

// Folds a request into one comparable line, "method|path|body". The query is left out: "GET
// /a?x=1" without a body becomes "GET|/a|".
QByteArray summary(const Request &request)
{
    return request.method + '|' + request.path.toUtf8() + '|' + request.body;
}

} // namespace

class tst_MockHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsPost_data();
    void recordsPost();
    void scriptedReply_data();
    void scriptedReply();
    void queueThenDefaultOnOneConnection();
    void handlerTakesPrecedence();
    void streamedPiecesArriveInOrder_data();
    void streamedPiecesArriveInOrder();
    void heldStreamFollowsPushes();
    void closeWithoutReplyIsTransportError();
    void silentReplyStaysOpen_data();
    void silentReplyStaysOpen();
    void redirect_data();
    void redirect();
    void rawRequests_data();
    void rawRequests();
    void malformedRequestGetsBadRequest();
    void destructorClosesConnections();
    void tlsServesTrustingClientsOnly_data();
    void tlsServesTrustingClientsOnly();
    void tlsTrustSurvivesRedirect();

private:
    void fetch(QNetworkAccessManager &nam, const QUrl &url, int &status, QByteArray &body);
};

// Results come back through references because QVERIFY needs a function returning void. A failure
// in here returns from fetch() only, leaving the caller running with its old values, so a caller
// that loops has to check currentTestFailed().
void tst_MockHttpServer::fetch(QNetworkAccessManager &nam, const QUrl &url, int &status,
                               QByteArray &body)
{
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(url)));
    QVERIFY(finishes(reply.get()));
    // Without an HTTP answer the attribute is invalid and the status becomes 0.
    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    body = reply->readAll();
}

void tst_MockHttpServer::recordsPost_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("json") << QByteArray(R"({"text":"h\u00e9llo","to":"de"})");
    // Large enough to arrive in many TCP segments.
    QTest::newRow("large") << QByteArray(3 * 1024 * 1024, 'x');
}

void tst_MockHttpServer::recordsPost()
{
    QFETCH(QByteArray, body);
    MockHttpServer server;
    QVERIFY(server.isListening());
    // Pins the exact form of the base URL, without a trailing slash, which urlOn() builds on.
    QCOMPARE(server.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port())));
    // The spy has to exist before the request goes out, or the signal would be missed.
    QSignalSpy received(&server, &MockHttpServer::requestReceived);
    server.enqueue(Reply::json(200, "{}"));

    QNetworkAccessManager nam;
    // Each part of this URL tests one decoding rule: an encoded space in the path, an encoded
    // space and an encoded plus in values, and a key with no value.
    QNetworkRequest request(
        urlOn(server, QStringLiteral("/v1/tr%20anslate?q=a%20b&plus=%2B&flag")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("X-Api-Key", "secret");
    std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
    QVERIFY(finishes(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    QCOMPARE(received.count(), 1);
    // The signal's first argument is 0 for the first request.
    QCOMPARE(received.at(0).at(0).toInt(), 0);
    QCOMPARE(server.requestCount(), 1);
    const Request recorded = server.lastRequest();
    QCOMPARE(recorded.method, QByteArray("POST"));
    // The path is recorded decoded, while rawQuery below keeps the bytes as they were sent.
    QCOMPARE(recorded.path, QStringLiteral("/v1/tr anslate"));
    QCOMPARE(recorded.rawQuery, QByteArray("q=a%20b&plus=%2B&flag"));
    QCOMPARE(recorded.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
             QStringLiteral("a b"));
    QCOMPARE(recorded.query.queryItemValue(QStringLiteral("plus"), QUrl::FullyDecoded),
             QStringLiteral("+"));
    QVERIFY(recorded.query.hasQueryItem(QStringLiteral("flag")));
    // Sent as X-Api-Key and looked up in lower case: header names match regardless of case, as the
    // next line shows with capitals.
    QCOMPARE(recorded.header("x-api-key"), QByteArray("secret"));
    QCOMPARE(recorded.header("CONTENT-TYPE"), QByteArray("application/json"));
    QCOMPARE(recorded.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    QVERIFY(recorded.header("X-Absent").isEmpty());
    // Comparing sizes first makes a truncated upload show up as two numbers, for example against
    // the 3145728 bytes of the large row.
    QCOMPARE(recorded.body.size(), body.size());
    QCOMPARE(recorded.body, body);
}

void tst_MockHttpServer::scriptedReply_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<QByteArray>("headerValue");

    // No reason phrase is scripted here; the server derives "OK" from the status 200.
    QTest::newRow("json") << Reply::json(200, R"({"ok":true})") << 200 << QByteArray("OK")
                          << QByteArray(R"({"ok":true})") << QByteArray("Content-Type")
                          << QByteArray("application/json");
    QTest::newRow("text with extra header")
        << Reply::text(503, "busy").withHeader("Retry-After", "7") << 503
        << QByteArray("Service Unavailable") << QByteArray("busy") << QByteArray("Retry-After")
        << QByteArray("7");
    // A reason set on the reply replaces the standard phrase for its status.
    Reply customReason = Reply::json(429, "{}");
    customReason.reason = "Slow Down";
    QTest::newRow("custom reason")
        << customReason << 429 << QByteArray("Slow Down") << QByteArray("{}")
        << QByteArray("Content-Type") << QByteArray("application/json");
    // A 204 answer has no body and must not carry a Content-Length. rawHeader() returns an empty
    // array for a header that is not there, hence the empty expected value.
    Reply noContent;
    noContent.status = 204;
    QTest::newRow("no content") << noContent << 204 << QByteArray("No Content") << QByteArray()
                                << QByteArray("Content-Length") << QByteArray();
    // A scripted length that lies would leave the client waiting for bytes that never come.
    QTest::newRow("scripted framing is replaced")
        << Reply::text(200, "abc").withHeader("Content-Length", "999") << 200 << QByteArray("OK")
        << QByteArray("abc") << QByteArray("Content-Length") << QByteArray("3");
}

void tst_MockHttpServer::scriptedReply()
{
    QFETCH(Reply, reply);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, headerName);
    QFETCH(QByteArray, headerValue);

    MockHttpServer server;
    server.enqueue(reply);
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> answer(nam.get(QNetworkRequest(urlOn(server, "/x"))));
    QVERIFY(finishes(answer.get()));

    QCOMPARE(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(answer->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), reason);
    QCOMPARE(answer->readAll(), body);
    QCOMPARE(answer->rawHeader(headerName), headerValue);
}

void tst_MockHttpServer::queueThenDefaultOnOneConnection()
{
    MockHttpServer server;
    server.enqueue(Reply::text(200, "first"));
    server.enqueue(Reply::json(201, "second"));
    QNetworkAccessManager nam;
    const QUrl url = urlOn(server, "/q");

    // The two queued replies are used up in order. After that comes the built-in default, an empty
    // 404, which is listed twice because it can be served repeatedly.
    const QList<QPair<int, QByteArray>> expected = {
        {200, "first"}, {201, "second"}, {404, ""}, {404, ""}};
    for (const auto &[expectedStatus, expectedBody] : expected) {
        int status = 0;
        QByteArray body;
        fetch(nam, url, status, body);
        // A failed check inside fetch() does not stop this function, so without this test the loop
        // would go on and report misleading follow-up errors.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(status, expectedStatus);
        QCOMPARE(body, expectedBody);
    }

    // The queue is empty by now, so the next request gets the new default at once.
    server.setDefaultReply(Reply::text(500, "fallback"));
    int status = 0;
    QByteArray body;
    fetch(nam, url, status, body);
    QCOMPARE(status, 500);
    QCOMPARE(body, QByteArray("fallback"));

    // Four requests from the loop and one for the fallback.
    QCOMPARE(server.requestCount(), 5);
    // Sequential requests must reuse the kept-alive connection.
    QCOMPARE(server.connectionCount(), 1);
}

void tst_MockHttpServer::handlerTakesPrecedence()
{
    MockHttpServer server;
    server.enqueue(Reply::text(200, "queued"));
    // While a handler is set it answers and the queue is left untouched; the second half of the
    // test still finds "queued" there.
    server.setHandler([](const Request &request) {
        return Reply::text(202, "handled " + request.path.toUtf8());
    });
    QNetworkAccessManager nam;

    int status = 0;
    QByteArray body;
    fetch(nam, urlOn(server, "/by-handler"), status, body);
    QCOMPARE(status, 202);
    QCOMPARE(body, QByteArray("handled /by-handler"));

    // An empty handler removes the current one and hands control back to the queue.
    server.setHandler({});
    fetch(nam, urlOn(server, "/by-queue"), status, body);
    QCOMPARE(status, 200);
    QCOMPARE(body, QByteArray("queued"));
}

void tst_MockHttpServer::streamedPiecesArriveInOrder_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("delayMs");
    // The lines as the client should read them, whatever the piece boundaries were.
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("one line per piece")
        << QByteArrayList{"{\"n\":1}\n", "{\"n\":2}\n", "{\"n\":3}\n"} << 2
        << QByteArrayList{"{\"n\":1}\n", "{\"n\":2}\n", "{\"n\":3}\n"};
    // The pieces join to "partial\nnext\nlast\n": the first line spans two pieces, and the middle
    // piece holds the end of one line, a whole line and the start of another.
    QTest::newRow("lines across pieces") << QByteArrayList{"par", "tial\nnext\nla", "st\n"} << 0
                                         << QByteArrayList{"partial\n", "next\n", "last\n"};
    // In chunked coding a chunk of length zero marks the end of the body. If the empty piece were
    // sent as a chunk, the client would stop after "a" and never see "b".
    QTest::newRow("empty piece does not end the body")
        << QByteArrayList{"a\n", "", "b\n"} << 1 << QByteArrayList{"a\n", "b\n"};
    // A stream with nothing in it must still be ended properly, or the reply would never finish.
    QTest::newRow("no pieces") << QByteArrayList{} << 0 << QByteArrayList{};
}

void tst_MockHttpServer::streamedPiecesArriveInOrder()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, delayMs);
    QFETCH(QByteArrayList, lines);

    MockHttpServer server;
    server.enqueue(Reply::stream(pieces, delayMs));
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(urlOn(server, "/stream"))));
    QByteArrayList received;
    // One readyRead may bring several lines or only part of one. The loop takes whole lines and
    // leaves the rest buffered for the next signal.
    connect(reply.get(), &QIODevice::readyRead, this, [&] {
        while (reply->canReadLine())
            received.append(reply->readLine());
    });
    QVERIFY(finishes(reply.get()));

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->rawHeader("Transfer-Encoding"), QByteArray("chunked"));
    QCOMPARE(received, lines);
    // Nothing may be left over, which would mean a last line without its line feed.
    QVERIFY(reply->readAll().isEmpty());
}

void tst_MockHttpServer::heldStreamFollowsPushes()
{
    MockHttpServer server;
    // With no held reply open there is nobody to send to, and the call says so by returning false.
    QVERIFY(!server.pushPiece("nobody listens"));
    // One held reply for each of the two requests below.
    server.enqueue(Reply::held());
    server.enqueue(Reply::held());
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(urlOn(server, "/held"))));
    QByteArray received;
    connect(reply.get(), &QIODevice::readyRead, this, [&] { received += reply->readAll(); });
    // Pushing makes sense only once the server has taken the request, so wait for that first.
    QTRY_COMPARE(server.requestCount(), 1);

    QVERIFY(server.pushPiece("one\n"));
    QTRY_COMPARE(received, QByteArray("one\n"));
    // The body stays open between pushes; only finishHeld() completes the reply.
    QVERIFY(!reply->isFinished());
    QVERIFY(server.pushPiece("two\n"));
    QTRY_COMPARE(received, QByteArray("one\ntwo\n"));
    QVERIFY(!reply->isFinished());
    QVERIFY(server.finishHeld());
    QVERIFY(finishes(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(received, QByteArray("one\ntwo\n"));
    // The first call used up the held reply, so a second one finds none.
    QVERIFY(!server.finishHeld());

    // A held reply whose client gave up is no target any more.
    std::unique_ptr<QNetworkReply> abandoned(nam.get(QNetworkRequest(urlOn(server, "/held"))));
    QTRY_COMPARE(server.requestCount(), 2);
    abandoned->abort();
    // The server learns of the abort only when the disconnect reaches it, and pushes may still
    // succeed until then. The macro therefore repeats the push until it is refused.
    QTRY_VERIFY(!server.pushPiece("late\n"));
    QVERIFY(!server.finishHeld());
}

void tst_MockHttpServer::closeWithoutReplyIsTransportError()
{
    MockHttpServer server;
    // QNetworkAccessManager resends once the connection drops, so every attempt must be dropped.
    server.setDefaultReply(Reply::closeWithoutReply());
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(urlOn(server, "/drop"))));
    QVERIFY(finishes(reply.get()));

    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    // The connection ended before any status line, so there is no status at all.
    QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    // The number of resends is up to the client, so only a lower bound can be checked.
    QVERIFY(server.requestCount() >= 1);
    QCOMPARE(server.lastRequest().path, QStringLiteral("/drop"));
}

void tst_MockHttpServer::silentReplyStaysOpen_data()
{
    QTest::addColumn<int>("transferTimeoutMs"); // 0: the test aborts the reply itself
    QTest::newRow("aborted") << 0;
    QTest::newRow("transfer timeout") << 5;
}

void tst_MockHttpServer::silentReplyStaysOpen()
{
    QFETCH(int, transferTimeoutMs);

    MockHttpServer server;
    // A handler ties the answer to the path. With a queue it would depend on which request arrived
    // first.
    server.setHandler([](const Request &request) {
        return request.path == QLatin1String("/silent") ? Reply::silent() : Reply::text(200, "ok");
    });
    QNetworkAccessManager nam;
    QNetworkRequest request(urlOn(server, "/silent"));
    // Zero switches the transfer timeout off, so in the "aborted" row nothing but the abort below
    // ends the request.
    request.setTransferTimeout(transferTimeoutMs);
    std::unique_ptr<QNetworkReply> silent(nam.get(request));

    if (transferTimeoutMs == 0) {
        QTRY_COMPARE(server.requestCount(), 1);
        // Another request completes meanwhile, yet the silent one is still waiting.
        int status = 0;
        QByteArray body;
        // The silent request keeps its own connection busy, so this one travels over another.
        fetch(nam, urlOn(server, "/other"), status, body);
        QCOMPARE(body, QByteArray("ok"));
        QVERIFY(!silent->isFinished());
        silent->abort();
    }
    QVERIFY(finishes(silent.get()));
    // Both ways of ending, abort() and an expired transfer timeout, report the same error.
    QCOMPARE(silent->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(!silent->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
}

void tst_MockHttpServer::redirect_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("follow");

    QTest::newRow("301 followed") << 301 << true;
    QTest::newRow("302 followed") << 302 << true;
    QTest::newRow("307 followed") << 307 << true;
    QTest::newRow("308 followed") << 308 << true;
    QTest::newRow("302 under manual policy") << 302 << false;
}

// GET only: Qt 6.4's QNetworkAccessManager at times sends the original request a second time
// while following a redirect, which can fail a redirected POST on the client side.
void tst_MockHttpServer::redirect()
{
    QFETCH(int, status);
    QFETCH(bool, follow);

    MockHttpServer origin;
    MockHttpServer target;
    const QUrl location = urlOn(target, "/target?x=1");
    // Default replies rather than queued ones, so that such a repeat is answered alike.
    origin.setDefaultReply(Reply::redirect(location, status));
    target.setDefaultReply(Reply::text(200, "landed"));

    QNetworkAccessManager nam;
    QNetworkRequest request(urlOn(origin, "/start"));
    // The policy is set explicitly in both cases. NoLessSafe follows http to http but would refuse
    // to go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         follow ? QNetworkRequest::NoLessSafeRedirectPolicy
                                : QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QVERIFY(finishes(reply.get()));
    QVERIFY(origin.requestCount() >= 1);
    QCOMPARE(origin.lastRequest().path, QStringLiteral("/start"));

    // Under the manual policy the redirect itself is the final answer: the client exposes the
    // location and never contacts the target.
    if (!follow) {
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(), location);
        QCOMPARE(target.requestCount(), 0);
        return;
    }
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // After a followed redirect url() names the final address, not the one first requested.
    QCOMPARE(reply->url(), location);
    QCOMPARE(reply->readAll(), QByteArray("landed"));
    QVERIFY(target.requestCount() >= 1);
    const Request landed = target.lastRequest();
    QCOMPARE(landed.method, QByteArray("GET"));
    QCOMPARE(landed.path, QStringLiteral("/target"));
    QCOMPARE(landed.rawQuery, QByteArray("x=1"));
}

void tst_MockHttpServer::rawRequests_data()
{
    // Each element is written to the socket separately, to place the breaks at chosen points in
    // the request.
    QTest::addColumn<QByteArrayList>("segments");
    QTest::addColumn<QByteArrayList>("expected"); // method|path|body per request, in order

    QTest::newRow("head split inside a header")
        << QByteArrayList{"GET /a?x=1 HTTP/1.1\r\nHo", "st: 127.0.0.1\r\n\r\n"}
        << QByteArrayList{"GET|/a|"};
    // The length 11 covers "hello" (5) and " world" (6), so the request is complete only after the
    // second segment.
    QTest::newRow("body split")
        << QByteArrayList{"POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\nhello",
                          " world"}
        << QByteArrayList{"POST|/b|hello world"};
    // The first chunk is cut after "hel". The second has an extension after its size, which must
    // be skipped: "6;ext=1" still means six bytes, " world".
    QTest::newRow("chunked body")
        << QByteArrayList{"POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
                          "chunked\r\n\r\n5\r\nhel",
                          "lo\r\n6;ext=1\r\n world\r\n0\r\n\r\n"}
        << QByteArrayList{"POST|/c|hello world"};
    // Bytes after a complete request belong to the next one. The two bytes "ok" must go to the
    // POST and not to the start of the following GET.
    QTest::newRow("pipelined in one segment")
        << QByteArrayList{"GET /1 HTTP/1.1\r\nHost: h\r\n\r\n"
                          "POST /2 HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nok"
                          "GET /3 HTTP/1.1\r\nHost: h\r\n\r\n"}
        << QByteArrayList{"GET|/1|", "POST|/2|ok", "GET|/3|"};
    QTest::newRow("bare line feeds")
        << QByteArrayList{"GET /lf HTTP/1.1\nHost: h\n\n"} << QByteArrayList{"GET|/lf|"};
    // A target in absolute form is reduced to its path, so scheme, host and query do not appear in
    // the expected summary.
    QTest::newRow("absolute target")
        << QByteArrayList{"GET http://h:1/abs?y HTTP/1.1\r\n\r\n"} << QByteArrayList{"GET|/abs|"};

    // One segment per byte puts a break at every position, including between carriage return and
    // line feed.
    QByteArrayList bytes;
    for (char byte : QByteArray("PUT /bytes HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz"))
        bytes.append(QByteArray(1, byte));
    QTest::newRow("byte by byte") << bytes << QByteArrayList{"PUT|/bytes|xyz"};
}

void tst_MockHttpServer::rawRequests()
{
    QFETCH(QByteArrayList, segments);
    QFETCH(QByteArrayList, expected);

    MockHttpServer server;
    // Echoing the summary back makes each reply show which request it answers.
    server.setHandler([](const Request &request) { return Reply::text(200, summary(request)); });
    QTcpSocket socket;
    QByteArray received;
    connect(&socket, &QIODevice::readyRead, this, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    // Bytes written before the connection is up would be buffered and could go out together,
    // undoing the split.
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
    for (const QByteArray &segment : segments) {
        socket.write(segment);
        socket.flush();
        QCoreApplication::processEvents(); // lets the server read this segment on its own
    }

    QTRY_COMPARE(server.requestCount(), int(expected.size()));
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(summary(server.requests().at(i)), expected.at(i));
    QTRY_VERIFY(received.endsWith(expected.last()));
    // Each search starts where the previous match was found, so replies in the wrong order fail.
    // The blank line in front ties the match to the start of a body.
    qsizetype pos = 0;
    for (const QByteArray &body : expected) {
        pos = received.indexOf(QByteArray("\r\n\r\n" + body), pos);
        QVERIFY2(pos >= 0, body.constData()); // replies come in request order
    }
    // Exactly one success reply per request, with no extras.
    QCOMPARE(received.count("HTTP/1.1 200 OK\r\n"), expected.size());
    // The connection must stay open after the last reply.
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

void tst_MockHttpServer::malformedRequestGetsBadRequest()
{
    MockHttpServer server;
    QTcpSocket socket;
    QByteArray received;
    connect(&socket, &QIODevice::readyRead, this, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    // The socket buffers this until it is connected, so no wait is needed here.
    socket.write("NONSENSE\r\n\r\n");
    // The test never closes the socket itself, so this state means the server hung up after
    // answering.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(received.startsWith("HTTP/1.1 400 "), received.constData());
    // A request that cannot be parsed is answered but not recorded.
    QCOMPARE(server.requestCount(), 0);
}

void tst_MockHttpServer::destructorClosesConnections()
{
    auto server = std::make_unique<MockHttpServer>();
    // An unanswered request keeps the connection in use when the server is destroyed.
    server->setDefaultReply(Reply::silent());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    socket.write("GET / HTTP/1.1\r\n\r\n");
    // Makes sure the server has accepted the connection and read the request before it goes away.
    QTRY_COMPARE(server->requestCount(), 1);
    server.reset();
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void tst_MockHttpServer::tlsServesTrustingClientsOnly_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted") << true;
    QTest::newRow("untrusted") << false;
}

void tst_MockHttpServer::tlsServesTrustingClientsOnly()
{
    QFETCH(bool, trusted);
    MockHttpServer server(MockHttpServer::Transport::Tls);
    QVERIFY(server.isListening());
    QCOMPARE(server.baseUrl().scheme(), u"https"_qs);
    server.setDefaultReply(Reply::text(200, "secure"));

    QNetworkAccessManager nam;
    QNetworkRequest request(urlOn(server, "/tls?x=1"));
    // Trust is attached to the single request, not to the manager, so the untrusted row simply
    // leaves it out.
    if (trusted)
        MockHttpServer::trust(request);
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QVERIFY(finishes(reply.get()));
    if (trusted) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("secure"));
        QCOMPARE(server.lastRequest().path, u"/tls"_qs);
    } else {
        // The client refuses the certificate during the handshake, before any HTTP is sent. Hence
        // there is no status here and no request on the server.
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        QCOMPARE(server.requestCount(), 0);
    }
}

void tst_MockHttpServer::tlsTrustSurvivesRedirect()
{
    MockHttpServer origin(MockHttpServer::Transport::Tls);
    MockHttpServer target(MockHttpServer::Transport::Tls);
    origin.setDefaultReply(Reply::redirect(urlOn(target, "/there")));
    target.setDefaultReply(Reply::text(200, "landed"));

    QNetworkAccessManager nam;
    QNetworkRequest request(urlOn(origin, "/start"));
    // Only the first request is marked as trusted. To reach the second TLS server, that trust has
    // to carry over when the manager follows the redirect.
    MockHttpServer::trust(request);
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QVERIFY(finishes(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("landed"));
}

// Runs with a QCoreApplication: networking needs an event loop but no display.
QTEST_GUILESS_MAIN(tst_MockHttpServer)
#include "tst_mockhttpserver.moc"
