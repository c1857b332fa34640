#include "engines/EngineHttp.h"

#include "engines/TransportError.h"
#include "platform/Network.h"

#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

#include <coroutine>

namespace {
// Wakes the coroutine on the reply's next head, bytes or end.
struct ActivityAwaiter
{
    QNetworkReply *reply;
    std::shared_ptr<QList<QMetaObject::Connection>> connections =
        std::make_shared<QList<QMetaObject::Connection>>();

    bool await_ready() const { return reply->isFinished() || reply->bytesAvailable() > 0; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // Disconnecting destroys this very lambda: copy what it needs first.
        auto wake = [connections = connections, handle]() {
            const auto pending = connections;
            const std::coroutine_handle<> waiting = handle;
            if (pending->isEmpty())
                return;
            const QList<QMetaObject::Connection> all = std::exchange(*pending, {});
            for (const auto &c : all)
                QObject::disconnect(c);
            waiting.resume();
        };
        connections->append(QObject::connect(reply, &QNetworkReply::metaDataChanged, wake));
        connections->append(QObject::connect(reply, &QNetworkReply::readyRead, wake));
        connections->append(QObject::connect(reply, &QNetworkReply::finished, wake));
    }

    void await_resume() const {}
};
} // namespace

std::optional<QUrl> EngineHttp::parse(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (!scheme.isEmpty() && scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

EngineHttp::Request EngineHttp::request(const QUrl &url, std::chrono::milliseconds timeout)
{
    Request out;
    out.request.setUrl(url);
    out.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
    out.request.setTransferTimeout(int(timeout.count()));
    return out;
}

EngineHttp::Request EngineHttp::jsonPost(const QUrl &url, std::chrono::milliseconds timeout,
                                         const QByteArray &json)
{
    Request out = request(url, timeout);
    out.verb = "POST";
    out.request.setRawHeader("Content-Type", "application/json");
    out.body = json;
    return out;
}

bool EngineHttp::setHeader(Request &request, const QByteArray &name, const QString &value)
{
    if (value.contains(u'\r') || value.contains(u'\n'))
        return false;
    QByteArray bytes = value.toUtf8();
    if (bytes.isNull())
        bytes = QByteArray("", 0); // a null value would remove the field; an empty one is sent
    request.request.setRawHeader(name, bytes);
    return true;
}

void EngineHttp::LaterDeleter::operator()(QObject *object) const
{
    object->deleteLater();
}

EngineHttp::Reply EngineHttp::start(const Request &request, CancelToken *cancel)
{
    Reply reply(Network::send(request.request, request.verb, request.body));
    if (cancel) {
        QObject::connect(cancel, &CancelToken::cancelled, reply.get(), &QNetworkReply::abort);
        QObject::connect(cancel, &QObject::destroyed, reply.get(), &QNetworkReply::abort);
    }
    return reply;
}

QCoro::Task<> EngineHttp::activity(QNetworkReply *reply)
{
    // A named awaiter: GCC 12 mishandles temporaries that live across a co_await.
    ActivityAwaiter awaiter{reply};
    co_await awaiter;
}

std::optional<int> EngineHttp::status(const QNetworkReply *reply)
{
    // An HTTP error status also sets reply->error(), so only the attribute tells the two apart.
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return std::nullopt;
    return code.toInt();
}

QCoro::Task<EngineHttp::Response> EngineHttp::fetch(Request request, CancelToken *cancel)
{
    const CancelToken::Watch watch(cancel);
    watch.check();
    const Reply reply = start(request, cancel);
    co_await reply.get();
    watch.check();
    const std::optional<int> code = status(reply.get());
    if (!code)
        throw TransportError(TransportError::Kind::failed);
    // A success status with an error means the body was cut short (lost connection, time-out).
    if (*code >= 200 && *code <= 299 && reply->error() != QNetworkReply::NoError)
        throw TransportError(TransportError::Kind::failed);
    co_return Response{*code, reply->readAll()};
}

QString EngineHttp::trimmed(const QString &text, QStringView characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text.at(begin)))
        ++begin;
    while (end > begin && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
