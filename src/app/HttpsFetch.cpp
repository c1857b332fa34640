/*
 * Fetches one https address under a size cap and two time limits. The guards for redirects,
 * deadline and size are attached before the coroutine suspends; one that fires sets a flag and
 * aborts the reply, which also ends the wait. The flags are then read before the status and error,
 * because an abort by itself would look like a plain transport failure.
 */
#include "app/HttpsFetch.h"

#include "platform/Network.h"

#include <QNetworkReply>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {
constexpr int kMaxRedirects = 5;

// The coroutine can resume from within the reply's own finished signal, where deleting the reply
// outright would pull it from under the running emission.
struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};
} // namespace

bool HttpsFetch::isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

QNetworkRequest HttpsFetch::request(const QUrl &url, std::chrono::milliseconds silence,
                                    std::chrono::milliseconds deadline)
{
    QNetworkRequest request(url);
    // With this policy Qt holds each redirect until redirectAllowed is emitted, so a request needs
    // guardRedirects to follow one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // This timeout starts over whenever data moves, so a slow trickle could go on without end; the
    // deadline attribute, read by keepDeadline, limits the whole transfer.
    request.setTransferTimeout(int(silence.count()));
    request.setAttribute(kDeadlineAttribute, qlonglong(deadline.count()));
    return request;
}

void HttpsFetch::keepDeadline(QNetworkReply *reply, std::function<void()> expired)
{
    bool ok = false;
    const qint64 ms = reply->request().attribute(kDeadlineAttribute).toLongLong(&ok);
    // A request without the attribute, or with zero or less, gets no deadline.
    if (!ok || ms <= 0)
        return;
    auto *timer = new QTimer(reply); // gone with the reply
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, expired = std::move(expired)] {
        if (reply->isFinished())
            return;
        // The callback comes before abort, since abort can finish the reply at once and the
        // waiting code must find the flag already set.
        if (expired)
            expired();
        reply->abort();
    });
    timer->start(std::chrono::milliseconds(ms));
}

void HttpsFetch::guardRedirects(QNetworkReply *reply, std::function<void()> refused)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, refused = std::move(refused)](const QUrl &target) {
                         if (isHttps(target)) {
                             Q_EMIT reply->redirectAllowed();
                             return;
                         }
                         if (refused)
                             refused();
                         reply->abort();
                     });
}

QCoro::Task<HttpsFetch::Result> HttpsFetch::get(QUrl url, std::chrono::milliseconds silence,
                                                std::chrono::milliseconds deadline, qint64 maxBytes)
{
    if (!isHttps(url))
        co_return Result{Outcome::Insecure, std::nullopt, {}};

    struct Flags
    {
        bool insecure = false;
        bool tooLarge = false;
        bool late = false;
    };
    // Each handler shares ownership of the flags, so they stay valid until the reply is gone, even
    // after the coroutine has ended.
    const auto flags = std::make_shared<Flags>();
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        Network::send(request(url, silence, deadline), "GET"));
    QNetworkReply *raw = reply.get();
    guardRedirects(raw, [flags] { flags->insecure = true; });
    keepDeadline(raw, [flags] { flags->late = true; });
    // Stop as soon as the announced or the received size passes the cap.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, flags, maxBytes] {
        // A response may announce no length, so the received bytes count too. Nothing is read
        // before the end, which makes bytesAvailable the full amount so far; exactly maxBytes is
        // still allowed.
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maxBytes) ||
            raw->bytesAvailable() > maxBytes) {
            flags->tooLarge = true;
            raw->abort();
        }
    });

    co_await raw;

    // After redirects this is the final address, not the one asked for.
    if (flags->insecure || !isHttps(raw->url()))
        co_return Result{Outcome::Insecure, std::nullopt, {}};
    if (flags->tooLarge || raw->bytesAvailable() > maxBytes)
        co_return Result{Outcome::TooLarge, std::nullopt, {}};
    if (flags->late)
        co_return Result{Outcome::Transport, std::nullopt, {}};
    // Only the status attribute tells an HTTP error status from a transport failure.
    const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        co_return Result{Outcome::Transport, std::nullopt, {}};
    const int status = code.toInt();
    // A success status with an error means the body broke off. Qt also sets an error for statuses
    // such as 404, but those go back as Ok with their status, for the caller to judge.
    if (status >= 200 && status <= 299 && raw->error() != QNetworkReply::NoError)
        co_return Result{Outcome::Transport, status, {}};
    co_return Result{Outcome::Ok, status, raw->readAll()};
}
