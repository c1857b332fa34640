#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;

// GET requests of the update machinery: https only, also after redirects; never from a cache;
// with a transfer time-out (silence), an overall deadline (a server that trickles would
// otherwise hold the request for ever) and a cap on the body.
class HttpsFetch
{
public:
    enum class Outcome {
        Ok,        // an HTTP reply came back whole (any status)
        Transport, // no HTTP status, the body was cut short, or the deadline passed
        TooLarge,  // the body would exceed the cap; the transfer was stopped
        Insecure,  // not https, or redirected to an address that is not
    };

    struct Result
    {
        Outcome outcome = Outcome::Transport;
        std::optional<int> status;
        QByteArray body;
    };

    // The deadline travels in the request, so tests can read and shorten it where they see
    // every request leave (Network's request hook).
    static constexpr auto kDeadlineAttribute =
        QNetworkRequest::Attribute(QNetworkRequest::User + 1);

    // An absolute https address with a host.
    static bool isHttps(const QUrl &url);

    static QNetworkRequest request(const QUrl &url, std::chrono::milliseconds silence,
                                   std::chrono::milliseconds deadline);
    // Once the deadline the reply's request carries has passed from now, calls expired and
    // aborts the reply (redirects included). The request must come from request().
    static void keepDeadline(QNetworkReply *reply, std::function<void()> expired);
    // Lets the reply follow a redirect only to an https address; otherwise calls refused and
    // aborts the reply. The request must come from request().
    static void guardRedirects(QNetworkReply *reply, std::function<void()> refused);

    static QCoro::Task<Result> get(QUrl url, std::chrono::milliseconds silence,
                                   std::chrono::milliseconds deadline, qint64 maxBytes);
};
