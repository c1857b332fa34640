/*
 * Sends one text per request to DeepL and unpacks the single translation from the reply, turning
 * refusals into messages for the user. Both calls pick the host and add the key through the same
 * two helpers, so a warm-up reaches the host that the translation will use. The warm-up clock and
 * last attempt are shared, unlocked state.
 */
#include "engines/DeepLEngine.h"

#include "engines/EngineCatalog.h"
#include "engines/EngineEndpoints.h"
#include "engines/EngineError.h"
#include "engines/EngineHttp.h"
#include "engines/Engines.h"
#include "engines/Settings.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
const Clock *s_clock = &Clock::steady();
std::optional<std::chrono::milliseconds> s_lastWarm;

QUrl address(const QString &key, const char *path)
{
    const EngineEndpoints &endpoints = EngineEndpoints::current();
    return QUrl((key.endsWith(u":fx") ? endpoints.deeplFree : endpoints.deeplPro) +
                QLatin1String(path));
}

// False when the key cannot go into a header.
bool authorize(EngineHttp::Request &request, const QString &key)
{
    return EngineHttp::setHeader(request, "Authorization", QStringLiteral("DeepL-Auth-Key ") + key);
}
} // namespace

// The strings come by value because the coroutine suspends on the network, and references to the
// caller's strings could dangle by then.
QCoro::Task<QString> DeepLEngine::translate(QString text, Target to, QString key,
                                            std::optional<QString> source, CancelToken *cancel)
{
    // Thrown inside the coroutine, so the caller meets it on awaiting the task, not on the call
    // itself.
    if (key.isEmpty())
        throw EngineError(QStringLiteral("DeepL: chiave non impostata"));
    QJsonObject body{
        {QStringLiteral("text"), QJsonArray{text}},
        {QStringLiteral("target_lang"), to.deepL},
    };
    if (source && !source->isEmpty())
        body.insert(QStringLiteral("source_lang"), source->toUpper());
    EngineHttp::Request request = EngineHttp::jsonPost(
        address(key, "/v2/translate"), 15s, QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!authorize(request, key))
        throw EngineError(QStringLiteral("DeepL: chiave non valida o non autorizzata"));

    const EngineHttp::Response response = co_await EngineHttp::fetch(request, cancel);
    if (response.status == 456)
        throw EngineError(QStringLiteral("DeepL: quota mensile esaurita"));
    if (response.status != 200)
        throw EngineError(QStringLiteral("DeepL: errore ") + QString::number(response.status));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("DeepL reply is not JSON");
    // No step needs its own test: a missing member, an empty array or a wrong type each gives an
    // empty or undefined value, and all of them end at the isString() check.
    const QJsonValue translated = doc.object()
                                      .value(QStringLiteral("translations"))
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value(QStringLiteral("text"));
    if (!translated.isString())
        throw EngineError(QStringLiteral("DeepL: risposta non valida"));
    co_return translated.toString();
}

void DeepLEngine::prewarm()
{
    const std::chrono::milliseconds time = s_clock->now();
    // The limit is inclusive: after an attempt at 10,000 ms, a call at 18,000 ms is still skipped
    // and one at 18,001 ms goes on.
    if (s_lastWarm && time - *s_lastWarm <= 8s)
        return;
    s_lastWarm = time; // an attempt that stops below counts as well
    const QString key = Engines::key(EngineCatalog::byID().value(QStringLiteral("deepl")));
    if (key.isEmpty() || !Settings::deeplEnabled())
        return;
    EngineHttp::Request request = EngineHttp::request(address(key, "/v2/usage"), 5s);
    if (!authorize(request, key))
        return;
    // Released from its owner, the reply must delete itself once finished; its content is ignored.
    QNetworkReply *reply = EngineHttp::start(request, nullptr).release();
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void DeepLEngine::setClock(const Clock *clock)
{
    s_clock = clock ? clock : &Clock::steady();
    // Times from two clocks cannot be compared: 50,000 ms left from the old one against 0 on the
    // new gives a negative gap, which would block warm-ups.
    s_lastWarm.reset();
}
