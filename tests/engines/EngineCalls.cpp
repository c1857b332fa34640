/*
 * Turns an engine call, which ends in a value or an exception, into one string a test can compare.
 * settle() does the mapping; outcome() blocks on it and outcomeInto() awaits it, so both report a
 * given ending alike. SentRequests watches the other side through the network hook, which stays in
 * place until the object is destroyed.
 */
#include "EngineCalls.h"

#include "engines/DeepLEngine.h"
#include "engines/EngineCatalog.h"
#include "engines/EngineError.h"
#include "engines/Engines.h"
#include "engines/GenericEngine.h"
#include "engines/TransportError.h"
#include "platform/Network.h"

namespace {
// The call is awaited inside the try block, so a failure raised while it runs comes back as text
// and does not leave this coroutine.
QCoro::Task<QString> settle(QCoro::Task<QString> call)
{
    try {
        co_return co_await std::move(call);
    } catch (const EngineError &error) {
        co_return error.message();
    } catch (const TransportError &) {
        co_return QStringLiteral("<transport>");
    } catch (...) {
        co_return QStringLiteral("<other>");
    }
}
} // namespace

QString outcome(QCoro::Task<QString> call)
{
    return QCoro::waitFor(settle(std::move(call)));
}

QCoro::Task<> outcomeInto(QCoro::Task<QString> call, std::shared_ptr<std::optional<QString>> out)
{
    auto settled = settle(std::move(call));
    *out = co_await std::move(settled);
}

QCoro::Task<QString> callEngine(const QString &id, const QString &text, const Target &to,
                                std::optional<QString> sourceBase,
                                std::optional<QString> sourceName, CancelToken *cancel,
                                OllamaEngine::ChunkHandler onChunk)
{
    const EngineInfo info = EngineCatalog::byID().value(id);
    if (id == u"ollama")
        return OllamaEngine::translate(text, to, QStringLiteral("llama"), sourceName,
                                       std::move(onChunk), cancel);
    if (id == u"deepl")
        return DeepLEngine::translate(text, to, Engines::key(info), sourceBase, cancel);
    return GenericEngine::translate(info, text, to, sourceBase, sourceName, cancel);
}

SentRequests::SentRequests()
{
    // The hook keeps `this`, so the object must stay where it is until its destructor takes the
    // hook away.
    Network::setRequestHook([this](QNetworkRequest &request) {
        all.append(request);
        if (shortenTo)
            request.setTransferTimeout(*shortenTo);
    });
}

SentRequests::~SentRequests()
{
    Network::setRequestHook({});
}
