/*
 * Answers engine calls from tables instead of a network. Each engine method records its arguments
 * in calls and then goes through answer(), which looks the reply up by engine id. While an id is
 * in held, its call stays suspended until released() fires or its token is cancelled or destroyed.
 * A stopped token outranks the scripted reply.
 */
#include "FakeEngineClients.h"

#include "engines/CancelToken.h"
#include "engines/SignalWake.h"

#include <coroutine>
#include <memory>

namespace {
// Wakes a held call on release(), or at once when its token is cancelled or deleted: the real
// clients abort their reply there, and the reply finishes inside cancel().
struct ReleaseOrCancel
{
    FakeEngineClients *clients;
    CancelToken *token;

    // Suspends without looking at the token: a signal sent earlier would not wake it, so answer()
    // checks for a stop first.
    bool await_ready() const { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        SignalWake wake(handle);
        wake.on(clients, &FakeEngineClients::released);
        if (token) {
            wake.on(token, &CancelToken::cancelled);
            wake.on(token, &QObject::destroyed);
        }
    }

    void await_resume() const {}
};
} // namespace

QCoro::Task<EngineOutcome> FakeEngineClients::answer(QString id, CancelToken *cancel)
{
    // The token may be deleted during the wait, so afterwards only the watch is asked, not the
    // pointer.
    const CancelToken::Watch watch(cancel);
    if (held.contains(id) && !watch.stopped()) {
        ReleaseOrCancel wait{this, cancel};
        co_await wait;
    }
    // Counts each call that gets past the hold, cancelled ones included.
    ++answered;
    if (watch.stopped())
        co_return EngineOutcome::otherFailure();
    // An id without a scripted reply fails with its own name, such as "deepl: no".
    const EngineOutcome fallback = EngineOutcome::failure(id + QStringLiteral(": no"));
    co_return replies.value(id, fallback);
}

QCoro::Task<EngineOutcome> FakeEngineClients::ollama(QString text, Target target, QString model,
                                                     std::optional<QString> sourceName,
                                                     std::function<void(const QString &)> onChunk,
                                                     CancelToken *cancel)
{
    calls.append({QStringLiteral("ollama"), text, target.code, sourceName, sourceName, model});
    QString soFar;
    // Each chunk call carries the whole text so far: pieces "Hel" and "lo" arrive as "Hel", then
    // "Hello". This runs before answer(), so a held call has already streamed.
    for (const QString &piece : chunks.value(QStringLiteral("ollama"))) {
        soFar += piece;
        onChunk(soFar);
    }
    const QString id = QStringLiteral("ollama");
    auto reply = answer(id, cancel);
    co_return co_await std::move(reply);
}

QCoro::Task<EngineOutcome> FakeEngineClients::deepl(QString text, Target target, QString key,
                                                    std::optional<QString> source,
                                                    CancelToken *cancel)
{
    const QString id = QStringLiteral("deepl");
    calls.append({id, text, target.code, source, std::nullopt, key});
    auto reply = answer(id, cancel);
    co_return co_await std::move(reply);
}

QCoro::Task<EngineOutcome> FakeEngineClients::generic(EngineInfo info, QString text, Target target,
                                                      std::optional<QString> sourceBase,
                                                      std::optional<QString> sourceName,
                                                      CancelToken *cancel)
{
    calls.append({info.id, text, target.code, sourceBase, sourceName, QString()});
    auto reply = answer(info.id, cancel);
    co_return co_await std::move(reply);
}
