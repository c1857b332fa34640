#pragma once

#include "engines/EngineInfo.h"
#include "engines/Target.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CancelToken;

// What one engine call of the translation chain gives back.
struct EngineOutcome
{
    std::optional<QString> text; // present on success
    bool engineError = false;    // the failure carries a message for the user
    QString message;             // the user-facing message of an engine error

    static EngineOutcome success(const QString &text) { return {text, false, {}}; }
    static EngineOutcome failure(const QString &message) { return {std::nullopt, true, message}; }
    static EngineOutcome otherFailure() { return {std::nullopt, false, {}}; }
};

// The translation clients as the chain sees them. Calls never throw. Cancelling or deleting
// `cancel` aborts the call's request; what it returns afterwards is ignored.
class EngineClients
{
public:
    virtual ~EngineClients() = default;

    virtual QCoro::Task<EngineOutcome> ollama(QString text, Target target, QString model,
                                              std::optional<QString> sourceName,
                                              std::function<void(const QString &)> onChunk,
                                              CancelToken *cancel) = 0;
    virtual QCoro::Task<EngineOutcome> deepl(QString text, Target target, QString key,
                                             std::optional<QString> source,
                                             CancelToken *cancel) = 0;
    virtual QCoro::Task<EngineOutcome> generic(EngineInfo info, QString text, Target target,
                                               std::optional<QString> sourceBase,
                                               std::optional<QString> sourceName,
                                               CancelToken *cancel) = 0;

    // The real network clients of the process.
    static EngineClients &network();
};
