#include "FakeEngineClients.h"

#include <qcoro/qcorosignal.h>

QCoro::Task<EngineOutcome> FakeEngineClients::answer(QString id)
{
    if (held.contains(id))
        co_await qCoro(this, &FakeEngineClients::released);
    ++answered;
    const EngineOutcome fallback = EngineOutcome::failure(id + QStringLiteral(": no"));
    co_return replies.value(id, fallback);
}

QCoro::Task<EngineOutcome> FakeEngineClients::ollama(QString text, Target target, QString model,
                                                     std::optional<QString> sourceName,
                                                     std::function<void(const QString &)> onChunk,
                                                     CancelToken *)
{
    calls.append({QStringLiteral("ollama"), text, target.code, sourceName, sourceName, model});
    QString soFar;
    for (const QString &piece : chunks.value(QStringLiteral("ollama"))) {
        soFar += piece;
        onChunk(soFar);
    }
    const QString id = QStringLiteral("ollama");
    auto reply = answer(id);
    co_return co_await std::move(reply);
}

QCoro::Task<EngineOutcome> FakeEngineClients::deepl(QString text, Target target, QString key,
                                                    std::optional<QString> source, CancelToken *)
{
    const QString id = QStringLiteral("deepl");
    calls.append({id, text, target.code, source, std::nullopt, key});
    auto reply = answer(id);
    co_return co_await std::move(reply);
}

QCoro::Task<EngineOutcome> FakeEngineClients::generic(EngineInfo info, QString text, Target target,
                                                      std::optional<QString> sourceBase,
                                                      std::optional<QString> sourceName,
                                                      CancelToken *)
{
    calls.append({info.id, text, target.code, sourceBase, sourceName, QString()});
    auto reply = answer(info.id);
    co_return co_await std::move(reply);
}
