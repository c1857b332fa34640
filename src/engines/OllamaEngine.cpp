/*
 * Sends one chat request to a local model server and rebuilds the translation from the reply,
 * which arrives as one JSON object per line. Bytes go into a buffer, complete lines are cut from
 * it, and the text each one carries is added to the answer, which the handler sees as it grows.
 * Cancellation is checked before sending, after each wait and before each handler call. The
 * trimmed answer is returned only once the reply has finished without an error.
 */
#include "engines/OllamaEngine.h"

#include "engines/EngineError.h"
#include "engines/EngineHttp.h"
#include "engines/GenericEngine.h"
#include "engines/TransportError.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include <chrono>

namespace {
std::chrono::milliseconds timeout()
{
    // A missing, zero or negative setting gives 10 seconds; a stored 2.5 gives 2500 ms.
    const double seconds =
        UserDefaults::standard().doubleValue(QStringLiteral("ollamaTimeout")).value_or(0);
    return std::chrono::milliseconds(qint64((seconds > 0 ? seconds : 10) * 1000));
}

// The piece of the answer one line of the stream carries, if any.
std::optional<QString> piece(const QByteArray &line)
{
    // A line that is not valid JSON, or lacks message.content, falls through as an undefined value
    // and yields nothing instead of failing the stream.
    const QJsonValue content = QJsonDocument::fromJson(line)
                                   .object()
                                   .value(QStringLiteral("message"))
                                   .toObject()
                                   .value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}
} // namespace

QCoro::Task<QString> OllamaEngine::translate(QString text, Target to, QString model,
                                             std::optional<QString> from, ChunkHandler onChunk,
                                             CancelToken *cancel)
{
    const CancelToken::Watch watch(cancel);
    const QString base = EngineHttp::withoutSlashesAndBlanks(
        UserDefaults::standard()
            .stringValue(QStringLiteral("ollamaURL"))
            .value_or(QStringLiteral("http://127.0.0.1:11434")));
    // The base has already lost its trailing slashes, so joining the path does not double them.
    const QString address = base + QStringLiteral("/api/chat");
    const std::optional<QUrl> url = EngineHttp::parse(address);
    if (!url)
        throw EngineError(QStringLiteral("Ollama: ") + EngineHttp::invalidAddress(address));

    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("stream"), true},
        {QStringLiteral("keep_alive"), QStringLiteral("10m")},
        {QStringLiteral("options"), QJsonObject{{QStringLiteral("temperature"), 0.2}}},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), GenericEngine::systemPrompt(to, from)}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), text}}}},
    };
    watch.check();
    EngineHttp::Request request =
        EngineHttp::jsonPost(*url, timeout(), QJsonDocument(body).toJson(QJsonDocument::Compact));
    request.keyed = false; // the local model server takes no key
    EngineHttp::Reply reply = EngineHttp::start(request, cancel);

    // Bytes are drained into our own buffer, so a partial line (or a UTF-8 sequence split
    // between reads) waits here for the rest instead of being read twice.
    QByteArray buffer;
    QString answer;
    // Handles one line. The check sits between growing the answer and calling the handler, so a
    // cancelled call reports no further text.
    const auto take = [&](const QByteArray &line) {
        if (const std::optional<QString> next = piece(line)) {
            answer += *next;
            watch.check();
            if (onChunk)
                onChunk(answer);
        }
    };
    for (;;) {
        // The stream's total counts against the request's cap, its time from the start.
        auto next = EngineHttp::received(reply);
        const QByteArray bytes = co_await std::move(next);
        watch.check();
        const std::optional<int> status = EngineHttp::status(reply.get());
        // Without a status the headers have not arrived: wait again, unless the reply is already
        // over, which means the server never answered.
        if (!status) {
            if (reply->isFinished())
                throw TransportError(TransportError::Kind::failed);
            continue;
        }
        if (*status != 200) {
            // The body of a refused request is not needed, so the transfer is stopped before the
            // error is raised.
            reply->abort();
            throw EngineError(QStringLiteral("Ollama: modello ") + model +
                              QStringLiteral(" non disponibile"));
        }
        buffer += bytes;
        qsizetype end;
        // One read may hold several lines or only part of one. With "A\nB\nC" buffered, A and B
        // are taken and C stays until its line feed or the end of the stream.
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            take(line);
        }
        if (reply->isFinished()) {
            // A stream that breaks midway is a failure, even though the handler may already have
            // shown part of the answer.
            if (reply->error() != QNetworkReply::NoError)
                throw TransportError(TransportError::Kind::failed);
            take(buffer); // a last line without a line feed
            break;
        }
    }
    // Trimmed only now, since blanks at the end of a piece may separate it from the next one. An
    // answer of blanks alone counts as empty.
    answer = answer.trimmed();
    if (answer.isEmpty())
        throw EngineError(QStringLiteral("Ollama: risposta vuota"));
    co_return answer;
}
