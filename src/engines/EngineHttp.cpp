#include "engines/EngineHttp.h"

#include "engines/SignalWake.h"
#include "engines/TransportError.h"
#include "platform/Network.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <coroutine>

namespace {
// Wakes the coroutine on the reply's next head, bytes or end.
struct ActivityAwaiter
{
    QNetworkReply *reply;

    bool await_ready() const { return reply->isFinished() || reply->bytesAvailable() > 0; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        SignalWake wake(handle);
        wake.on(reply, &QNetworkReply::metaDataChanged);
        wake.on(reply, &QNetworkReply::readyRead);
        wake.on(reply, &QNetworkReply::finished);
    }

    void await_resume() const {}
};

[[noreturn]] void failed(QNetworkReply *reply)
{
    reply->abort();
    throw TransportError(TransportError::Kind::failed);
}

// Where the reply's head sends the request, if it is a redirect.
std::optional<QUrl> redirectTarget(const QNetworkReply *reply)
{
    const std::optional<int> code = EngineHttp::status(reply);
    if (!code || (*code != 301 && *code != 302 && *code != 303 && *code != 307 && *code != 308))
        return std::nullopt;
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!target.isValid())
        return std::nullopt;
    return reply->url().resolved(target.toUrl());
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &url) { return url.port(url.scheme() == u"https" ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           port(a) == port(b);
}
} // namespace

std::optional<QUrl> EngineHttp::parse(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

QString EngineHttp::invalidAddress(const QString &address)
{
    const auto withReason = [](const char *reason) {
        return QStringLiteral("indirizzo non valido (%1)").arg(QLatin1String(reason));
    };
    if (std::any_of(address.begin(), address.end(), [](QChar c) { return c.isSpace(); }))
        return withReason("contiene spazi");
    // "127.0.0.1:11434" and "localhost:11434" are the usual slips: the scheme left out.
    if (!address.contains(u"://"))
        return withReason("manca http:// o https://");
    const QString scheme = QUrl(address).scheme();
    if (scheme != u"http" && scheme != u"https")
        return withReason("solo http:// o https://");
    return QStringLiteral("indirizzo non valido");
}

EngineHttp::Request EngineHttp::request(const QUrl &url, std::chrono::milliseconds timeout)
{
    Request out;
    out.request.setUrl(url);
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

EngineHttp::Reply::Reply(const Request &request, CancelToken *cancel)
    : m_request(request)
    , m_watch(cancel)
{
    send(request.request, request.verb, request.body);
}

QNetworkReply *EngineHttp::Reply::release()
{
    return m_reply.release();
}

void EngineHttp::Reply::send(QNetworkRequest request, const QByteArray &verb,
                             const QByteArray &body)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    m_reply.reset(Network::send(request, verb, body));
    QNetworkReply *raw = m_reply.get();
    if (CancelToken *token = m_watch.token()) {
        QObject::connect(token, &CancelToken::cancelled, raw, &QNetworkReply::abort);
        QObject::connect(token, &QObject::destroyed, raw, &QNetworkReply::abort);
    }
    // The transfer time-out counts only silence, so a server that trickles would never be given
    // up: the same time-out also counts from the start, over every redirect. Read from the
    // request as it left, so a shortened one (tests) shortens both.
    if (!m_deadline) {
        if (const int timeout = raw->request().transferTimeout(); timeout > 0)
            m_deadline = QDeadlineTimer(timeout);
    }
    if (m_deadline) {
        auto *timer = new QTimer(raw);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, &QNetworkReply::abort);
        timer->start(std::chrono::milliseconds(std::max<qint64>(m_deadline->remainingTime(), 0)));
    }
}

void EngineHttp::Reply::follow(const QUrl &target)
{
    QNetworkReply *current = m_reply.get();
    m_watch.check();
    const QUrl from = current->url();
    const bool web = target.scheme() == u"http" || target.scheme() == u"https";
    const bool allowed = m_request.keyed
                             ? sameOrigin(from, target)
                             : web && !(from.scheme() == u"https" && target.scheme() != u"https");
    if (!allowed || m_redirects >= maxRedirects)
        failed(current);
    if (!current->isFinished()) {
        // The redirect's own body is dropped, but it counts against the cap all the same.
        m_received += current->isOpen() ? current->readAll().size() : 0;
        if (m_received > m_request.maxBody)
            failed(current);
        return;
    }
    if (current->error() != QNetworkReply::NoError || (m_deadline && m_deadline->hasExpired()))
        failed(current);
    ++m_redirects;

    // As browsers do: 303 asks for the target with GET, and so do 301 and 302 for a POST.
    const int code = *status(current);
    QByteArray verb = m_request.verb;
    QByteArray body = m_request.body;
    QNetworkRequest next = m_request.request; // as built: Qt adds fields for a body it sends
    if ((code == 303 && verb != "HEAD") || ((code == 301 || code == 302) && verb == "POST")) {
        verb = "GET";
        body.clear();
        next.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    }
    next.setUrl(target);
    m_received = 0;
    send(next, verb, body);
}

EngineHttp::Reply EngineHttp::start(const Request &request, CancelToken *cancel)
{
    return Reply(request, cancel);
}

QCoro::Task<QByteArray> EngineHttp::received(Reply &reply)
{
    for (;;) {
        // A named awaiter: GCC 12 mishandles temporaries that live across a co_await.
        ActivityAwaiter awaiter{reply.get()};
        co_await awaiter;
        QNetworkReply *current = reply.get();
        if (reply.m_watch.stopped())
            co_return QByteArray(); // the caller's check says so
        if (const std::optional<QUrl> target = redirectTarget(current)) {
            // Followed once the redirect's own reply has ended, so its connection stays usable.
            reply.follow(*target);
            continue;
        }
        const QVariant announced = current->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > reply.m_request.maxBody)
            failed(current);
        // Taken as it comes, so a body past the cap is never buffered whole.
        const QByteArray bytes = current->isOpen() ? current->readAll() : QByteArray();
        reply.m_received += bytes.size();
        if (reply.m_received > reply.m_request.maxBody)
            failed(current);
        co_return bytes;
    }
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
    Reply reply = start(request, cancel);
    QByteArray body;
    do {
        auto next = received(reply);
        body += co_await std::move(next);
        watch.check();
    } while (!reply->isFinished());
    const std::optional<int> code = status(reply.get());
    if (!code)
        throw TransportError(TransportError::Kind::failed);
    // A success status with an error means the body was cut short (lost connection, time-out).
    if (*code >= 200 && *code <= 299 && reply->error() != QNetworkReply::NoError)
        throw TransportError(TransportError::Kind::failed);
    co_return Response{*code, body};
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
