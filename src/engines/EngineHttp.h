#pragma once

#include "engines/CancelToken.h"

#include <QByteArray>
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
    struct Request
    {
        QNetworkRequest request;
        QByteArray verb = "GET";
        QByteArray body;
    };

    struct LaterDeleter
    {
        void operator()(QObject *object) const;
    };
    // Replies are deleted later: a reply may be the sender whose signal resumed the coroutine.
    using Reply = std::unique_ptr<QNetworkReply, LaterDeleter>;

    struct Response
    {
        int status = 0;
        QByteArray body;
    };

    // The address as a URL; none when it does not parse or names a scheme other than http and
    // https. A relative address passes and fails when sent.
    static std::optional<QUrl> parse(const QString &address);

    // A request that never follows a redirect to another origin (no key is re-sent elsewhere).
    static Request request(const QUrl &url, std::chrono::milliseconds timeout);
    static Request jsonPost(const QUrl &url, std::chrono::milliseconds timeout,
                            const QByteArray &json);

    // Sets a header field; false, and nothing set, when the value holds CR or LF.
    static bool setHeader(Request &request, const QByteArray &name, const QString &value);

    // Sends the request and waits for the whole reply. Throws TransportError when no HTTP
    // status came back, the body was cut short or the call was cancelled.
    static QCoro::Task<Response> fetch(Request request, CancelToken *cancel);

    // Starts the request; the reply is aborted when the token is cancelled or deleted.
    static Reply start(const Request &request, CancelToken *cancel);
    // Resumes once the reply has news: its head, more bytes, or its end.
    static QCoro::Task<> activity(QNetworkReply *reply);
    // The HTTP status, or none when the reply has no HTTP head (yet).
    static std::optional<int> status(const QNetworkReply *reply);

    // The text without the given characters at either end.
    static QString trimmed(const QString &text, QStringView characters);
    static QString withoutBlanksAndTabs(const QString &text) { return trimmed(text, u" \t"); }
    static QString withoutSlashesAndBlanks(const QString &text) { return trimmed(text, u"/ "); }
};
