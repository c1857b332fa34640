#pragma once

#include "engines/CancelToken.h"
#include "engines/OllamaEngine.h"
#include "engines/Target.h"

#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Helpers shared by the engine client tests.

// Drives a call to its end on a nested event loop and says how it ended: the translation, an
// EngineError's message, "<transport>" for a TransportError or "<other>" for anything else.
QString outcome(QCoro::Task<QString> call);
// The same, left to run on the test's event loop: `out` is set once the call has ended.
QCoro::Task<> outcomeInto(QCoro::Task<QString> call, std::shared_ptr<std::optional<QString>> out);

// Calls the client the engine chain uses for a catalogue id: its own for "ollama" (model
// "llama") and "deepl" (the stored key), the generic one for the others.
QCoro::Task<QString> callEngine(const QString &id, const QString &text, const Target &to,
                                std::optional<QString> sourceBase = std::nullopt,
                                std::optional<QString> sourceName = std::nullopt,
                                CancelToken *cancel = nullptr,
                                OllamaEngine::ChunkHandler onChunk = {});

// The requests as they left the client (after the time-out a test may have set).
class SentRequests
{
public:
    SentRequests();
    ~SentRequests();

    QList<QNetworkRequest> all;
    std::optional<int> shortenTo; // ms
};
