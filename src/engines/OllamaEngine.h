#pragma once

#include "engines/CancelToken.h"
#include "engines/Target.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The client of a local model server speaking Ollama's streamed chat protocol.
class OllamaEngine
{
public:
    using ChunkHandler = std::function<void(const QString &textSoFar)>;

    // The whole translation, trimmed. While the answer streams, onChunk receives the text so
    // far (untrimmed) on the main thread, once per piece, in arrival order and always before
    // this returns; never after a cancellation. Failures: EngineError with the user's message,
    // or TransportError when the server cannot be reached or the stream breaks.
    static QCoro::Task<QString> translate(QString text, Target to, QString model,
                                          std::optional<QString> from, ChunkHandler onChunk,
                                          CancelToken *cancel = nullptr);
};
