#pragma once

#include "engines/CancelToken.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;

// The HTTP plumbing every engine client shares.
class EngineHttp
{
public:
    // The longest reply bodies taken: a translation or a voice list, and audio.
    static constexpr qint64 textCap = qint64(4) << 20;
    static constexpr qint64 audioCap = qint64(64) << 20;
    static constexpr int maxRedirects = 5;

    struct Request
    {
        QNetworkRequest request;
        QByteArray verb = "GET";
        QByteArray body;
        // A request carrying a key follows redirects on its own origin only, so the key goes
        // nowhere else; one without follows any redirect that is no less safe (never https to
        // http). Both at most maxRedirects.
        bool keyed = true;
        // A longer reply body fails the request as soon as it passes this.
        qint64 maxBody = textCap;
    };

    // Replies are deleted later: a reply may be the sender whose signal resumed the coroutine.
    struct LaterDeleter
    {
        void operator()(QObject *object) const;
    };

    class Reply;

    struct Response
    {
        int status = 0;
        QByteArray body;
    };

    // The address as a URL; none when it is not an http or https address with a host.
    static std::optional<QUrl> parse(const QString &address);
    // Why parse() refuses an address, in the user's words: "indirizzo non valido" and, where it
    // can be told, what is wrong ("indirizzo non valido (manca http:// o https://)").
    static QString invalidAddress(const QString &address);

    // A keyed request whose time-out counts from its start as well as from its last byte.
    static Request request(const QUrl &url, std::chrono::milliseconds timeout);
    static Request jsonPost(const QUrl &url, std::chrono::milliseconds timeout,
                            const QByteArray &json);

    // Sets a header field; false, and nothing set, when the value holds CR or LF.
    static bool setHeader(Request &request, const QByteArray &name, const QString &value);

    // Sends the request and waits for the whole reply. Throws TransportError when no HTTP
    // status came back, a redirect was refused, the body was cut short or too long, the
    // time-out passed or the call was cancelled.
    static QCoro::Task<Response> fetch(Request request, CancelToken *cancel);

    // Starts the request. Its reply is aborted when the token is cancelled or deleted, and once
    // the request's time-out has passed since the start, however the bytes trickle.
    static Reply start(const Request &request, CancelToken *cancel);
    // Resumes once the reply has news (its head, more bytes, or its end) and hands over the
    // body bytes that came since the last call; a redirect is followed meanwhile. Throws
    // TransportError, the reply aborted, on a redirect the request may not follow and once the
    // body (or the length its head announces) passes the request's cap.
    static QCoro::Task<QByteArray> received(Reply &reply);
    // The HTTP status, or none when the reply has no HTTP head (yet).
    static std::optional<int> status(const QNetworkReply *reply);

    // The text without the given characters at either end.
    static QString trimmed(const QString &text, QStringView characters);
    static QString withoutBlanksAndTabs(const QString &text) { return trimmed(text, u" \t"); }
    static QString withoutSlashesAndBlanks(const QString &text) { return trimmed(text, u"/ "); }
};

// A request in flight: its current reply and what carries over the redirects it follows.
// Redirects are followed here, not by Qt: Qt 6.4 sends a request with a body a second time
// while following a 307 or 308 and then fails it.
class EngineHttp::Reply
{
public:
    Reply(Reply &&) noexcept = default;
    Reply &operator=(Reply &&) noexcept = default;

    QNetworkReply *get() const { return m_reply.get(); }
    QNetworkReply *operator->() const { return m_reply.get(); }
    // Hands the current reply over: it still ends at the deadline, but follows no redirect.
    QNetworkReply *release();

private:
    friend class EngineHttp;

    Reply(const Request &request, CancelToken *cancel);

    void send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body);
    // Follows the current reply's redirect once that reply has ended (its body dropped), or
    // throws TransportError, the reply aborted, when it may not.
    void follow(const QUrl &target);

    Request m_request;
    CancelToken::Watch m_watch;
    std::optional<QDeadlineTimer> m_deadline;
    int m_redirects = 0;
    qint64 m_received = 0;
    std::unique_ptr<QNetworkReply, LaterDeleter> m_reply;
};
