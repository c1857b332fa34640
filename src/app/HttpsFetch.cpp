#include "app/HttpsFetch.h"

#include "platform/Network.h"

#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {
constexpr int kMaxRedirects = 5;

struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};
} // namespace

bool HttpsFetch::isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

QNetworkRequest HttpsFetch::request(const QUrl &url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(timeout.count()));
    return request;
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

QCoro::Task<HttpsFetch::Result> HttpsFetch::get(QUrl url, std::chrono::milliseconds timeout,
                                                qint64 maxBytes)
{
    if (!isHttps(url))
        co_return Result{Outcome::Insecure, std::nullopt, {}};

    struct Flags
    {
        bool insecure = false;
        bool tooLarge = false;
    };
    const auto flags = std::make_shared<Flags>();
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        Network::send(request(url, timeout), "GET"));
    QNetworkReply *raw = reply.get();
    guardRedirects(raw, [flags] { flags->insecure = true; });
    // Stop as soon as the announced or the received size passes the cap.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, flags, maxBytes] {
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maxBytes) ||
            raw->bytesAvailable() > maxBytes) {
            flags->tooLarge = true;
            raw->abort();
        }
    });

    co_await raw;

    if (flags->insecure || !isHttps(raw->url()))
        co_return Result{Outcome::Insecure, std::nullopt, {}};
    if (flags->tooLarge || raw->bytesAvailable() > maxBytes)
        co_return Result{Outcome::TooLarge, std::nullopt, {}};
    // Only the status attribute tells an HTTP error status from a transport failure.
    const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        co_return Result{Outcome::Transport, std::nullopt, {}};
    const int status = code.toInt();
    if (status >= 200 && status <= 299 && raw->error() != QNetworkReply::NoError)
        co_return Result{Outcome::Transport, status, {}};
    co_return Result{Outcome::Ok, status, raw->readAll()};
}
