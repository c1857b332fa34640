/*
 * Declares one awaitable call per kind of engine, each ending in an EngineOutcome. Texts, target
 * and options come by value, so they live in the coroutine for as long as the call lasts, while
 * the cancel token is a plain pointer that stays with the caller.
 */
#pragma once

#include "panel/EngineClients.h"

// The chain's clients over the real network engines: exceptions become outcomes.
class NetworkEngineClients : public EngineClients
{
public:
    QCoro::Task<EngineOutcome> ollama(QString text, Target target, QString model,
                                      std::optional<QString> sourceName,
                                      std::function<void(const QString &)> onChunk,
                                      CancelToken *cancel) override;
    QCoro::Task<EngineOutcome> deepl(QString text, Target target, QString key,
                                     std::optional<QString> source, CancelToken *cancel) override;
    QCoro::Task<EngineOutcome> generic(EngineInfo info, QString text, Target target,
                                       std::optional<QString> sourceBase,
                                       std::optional<QString> sourceName,
                                       CancelToken *cancel) override;
};
