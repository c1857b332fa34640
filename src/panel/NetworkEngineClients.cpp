/*
 * Turns calls to the network engines into EngineOutcome values. Each client method starts its
 * engine's translate() and passes the resulting task through outcomeOf(), which awaits it and
 * catches what it throws. The caller therefore reads success or failure from the value and needs
 * no try block.
 */
#include "panel/NetworkEngineClients.h"

#include "engines/DeepLEngine.h"
#include "engines/EngineError.h"
#include "engines/GenericEngine.h"
#include "engines/OllamaEngine.h"

namespace {
// The call is made by the caller and only awaited here.
QCoro::Task<EngineOutcome> outcomeOf(QCoro::Task<QString> call)
{
    try {
        // An exception from the engine surfaces at this co_await, so the await has to sit inside
        // the try block.
        const QString text = co_await std::move(call);
        co_return EngineOutcome::success(text);
    } catch (const EngineError &error) {
        co_return EngineOutcome::failure(error.message());
    } catch (...) {
        // Only an EngineError carries a message worth showing; anything else becomes an outcome
        // without one, and the caller supplies the words.
        co_return EngineOutcome::otherFailure();
    }
}
} // namespace

EngineClients &EngineClients::network()
{
    // Created on first use and shared by every caller until the program exits.
    static NetworkEngineClients clients;
    return clients;
}

QCoro::Task<EngineOutcome>
NetworkEngineClients::ollama(QString text, Target target, QString model,
                             std::optional<QString> sourceName,
                             std::function<void(const QString &)> onChunk, CancelToken *cancel)
{
    auto call = OllamaEngine::translate(text, target, model, sourceName, onChunk, cancel);
    // A task can be moved but not copied, hence the moves.
    auto outcome = outcomeOf(std::move(call));
    co_return co_await std::move(outcome);
}

QCoro::Task<EngineOutcome> NetworkEngineClients::deepl(QString text, Target target, QString key,
                                                       std::optional<QString> source,
                                                       CancelToken *cancel)
{
    auto call = DeepLEngine::translate(text, target, key, source, cancel);
    auto outcome = outcomeOf(std::move(call));
    co_return co_await std::move(outcome);
}

QCoro::Task<EngineOutcome> NetworkEngineClients::generic(EngineInfo info, QString text,
                                                         Target target,
                                                         std::optional<QString> sourceBase,
                                                         std::optional<QString> sourceName,
                                                         CancelToken *cancel)
{
    auto call = GenericEngine::translate(info, text, target, sourceBase, sourceName, cancel);
    auto outcome = outcomeOf(std::move(call));
    co_return co_await std::move(outcome);
}
