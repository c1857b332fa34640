/*
 * Turns the stored update feeds into API base addresses, wraps the message and a description of
 * the system in one JSON body, and posts it to the bases one after the other. post() decides
 * whether the loop in sendFeedback() goes on: nothing from it means the next base, an Answer ends
 * the sending. The status of that Answer then picks the result: nothing for success, the server's
 * own words shortened for the form, or a fixed text.
 */
#include "settings/FeedbackClient.h"

#include "engines/EngineHttp.h"
#include "engines/TransportError.h"
#include "platform/UserDefaults.h"
#include "settings/SystemDescription.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTextBoundaryFinder>

namespace {

// An HTTP reply to one base; none when the base could not be reached.
struct Answer
{
    int status = 0;
    QByteArray body;
    bool complete = false; // the whole body arrived, within the cap
};

// Collects the body chunk by chunk until the reply is finished. A TransportError only marks the
// body as incomplete; whether this counts as an answer is decided afterwards by the status alone.
QCoro::Task<std::optional<Answer>> post(QUrl url, QByteArray json)
{
    EngineHttp::Request request = EngineHttp::jsonPost(url, FeedbackClient::kTimeout, json);
    request.maxBody = FeedbackClient::kMaxReply;
    EngineHttp::Reply reply = EngineHttp::start(request, nullptr);
    Answer answer;
    try {
        do {
            auto next = EngineHttp::received(reply);
            answer.body += co_await std::move(next);
        } while (!reply->isFinished());
        // Qt reports a 4xx or 5xx status as an error too, so an error alone does not mean a cut
        // body. A 422 still counts as complete and its message can be shown; an error with status
        // 200, or with none, does not.
        answer.complete = reply->error() == QNetworkReply::NoError ||
                          EngineHttp::status(reply.get()).value_or(200) >= 300;
    } catch (const TransportError &) {
        answer.complete = false;
    }
    // A status, even on a reply cut short afterwards, means the server got the message; a
    // redirect that was not followed (elsewhere, or too many) is no answer at all.
    const std::optional<int> status = EngineHttp::status(reply.get());
    // The target attribute is set only when the reply names a place to go. A 302 with a target
    // yields nothing and the next base is tried; a 304 without one stays an answer.
    const bool redirect = status && *status >= 300 && *status <= 399 &&
                          reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
    if (!status || redirect)
        co_return std::nullopt;
    answer.status = *status;
    co_return answer;
}

// The reply's "message" when the body is a JSON object holding one as a non-empty string.
std::optional<QString> replyMessage(const Answer &answer)
{
    if (!answer.complete)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue message = doc.object().value(u"message");
    if (!message.isString() || message.toString().trimmed().isEmpty())
        return std::nullopt;
    return message.toString();
}

// Plain http only to this machine: the message and the e-mail address go in clear.
bool isLoopback(const QUrl &url)
{
    return url.host().compare(u"localhost", Qt::CaseInsensitive) == 0 ||
           QHostAddress(url.host()).isLoopback();
}

// Trailing slashes go first, so the last path segment is what gets replaced: "/x/y/" becomes
// "/x/y", then "/x/", then "/x/api". An empty path or a bare "/" ends as "/api". Query and
// fragment are dropped, or they would travel on into the request address.
std::optional<QUrl> baseOf(const QString &feed)
{
    const QUrl url(feed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"https" && !(url.scheme() == u"http" && isLoopback(url))))
        return std::nullopt;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    path.truncate(path.lastIndexOf(u'/') + 1);
    if (path.isEmpty())
        path = QStringLiteral("/");
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    base.setPath(path + QStringLiteral("api"));
    return base;
}

} // namespace

QString FeedbackClient::edition()
{
    // QStringLiteral works at compile time, so the macro has to expand to a string literal.
    return QStringLiteral(VELMORANTH_EDITION);
}

QList<QUrl> FeedbackClient::bases(const Shell &shell)
{
    QStringList feeds = UserDefaults::standard().stringList(kFeedList).value_or(QStringList());
    // The shell's functions may be left empty, and calling an empty std::function throws, so each
    // is tested first.
    const std::optional<QString> baked = shell.bakedFeed ? shell.bakedFeed() : std::nullopt;
    if (baked && !feeds.contains(*baked))
        feeds.append(*baked);
    const std::optional<QString> active = shell.activeFeed ? shell.activeFeed(baked) : std::nullopt;
    if (active) {
        // With stored feeds A and B, built-in C and B active, the order becomes B, A, C. An index
        // of 0 needs no move, and -1 means the active feed is not in the list, which then stays as
        // it is.
        if (const qsizetype at = feeds.indexOf(*active); at > 0)
            feeds.move(at, 0);
    }
    QList<QUrl> out;
    for (const QString &feed : std::as_const(feeds)) {
        if (const std::optional<QUrl> base = baseOf(feed))
            out.append(*base);
    }
    return out;
}

QJsonObject FeedbackClient::body(const Shell &shell, const QString &type, const QString &message,
                                 const QString &email)
{
    QJsonObject object;
    object.insert(u"type", type);
    object.insert(u"message", message);
    object.insert(u"email", email);
    object.insert(u"version", shell.versionText ? shell.versionText() : QStringLiteral("? (?)"));
    object.insert(u"system", SystemDescription::current());
    object.insert(u"edition", edition());
    return object;
}

QCoro::Task<std::optional<QString>> FeedbackClient::sendFeedback(Shell shell, QString type,
                                                                 QString message, QString email)
{
    // The body is built once, so each base tried gets the same bytes. With no usable base the loop
    // is skipped and the result is kUnreachable.
    const QList<QUrl> targets = bases(shell);
    const QByteArray json =
        QJsonDocument(body(shell, type, message, email)).toJson(QJsonDocument::Compact);
    for (const QUrl &base : targets) {
        QUrl url = base;
        url.setPath(base.path() + QStringLiteral("/feedback"));
        auto call = post(url, json);
        const std::optional<Answer> answer = co_await std::move(call);
        if (!answer)
            continue;
        if (answer->status >= 200 && answer->status <= 299)
            co_return std::nullopt;
        // A refusal such as 500 ends the sending here as well; the next base is not asked.
        if (const std::optional<QString> text = replyMessage(*answer))
            co_return shownMessage(*text);
        co_return kFailed;
    }
    co_return kUnreachable;
}

QString FeedbackClient::shownMessage(const QString &message)
{
    const QString line = message.simplified();
    // Counting graphemes keeps the cut from splitting an emoji or a letter with a combining
    // accent.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == kMaxMessage)
            break;
    }
    // The count is tested first because the finder's position is -1 once it has run off the end. A
    // line of exactly 200 graphemes also stops the loop, but with the position at its end, so it
    // is returned whole.
    if (count < kMaxMessage || graphemes.position() >= line.size())
        return line;
    return line.left(graphemes.position()).trimmed() + u'…';
}
