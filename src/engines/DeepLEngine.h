#pragma once

#include "engines/CancelToken.h"
#include "engines/Target.h"

#include <QString>

class Clock;

#include <qcoro/qcorotask.h>

#include <optional>

// DeepL's translation API. A key ending in ":fx" (free plan) goes to the free host, any other
// to the pro host.
class DeepLEngine
{
public:
    // The translation as DeepL sent it. Failures: EngineError with the user's message, or a
    // TransportError / std::runtime_error (reply not JSON) for the chain to word.
    static QCoro::Task<QString> translate(QString text, Target to, QString key,
                                          std::optional<QString> source,
                                          CancelToken *cancel = nullptr);

    // Opens the connection ahead of a likely translation: at most one cheap request per 8 s,
    // only with a key and DeepL switched on. Main thread only; never reports anything.
    static void prewarm();

    // The monotonic clock the warm-up throttle reads; tests pass their own, nullptr restores
    // the steady clock. Setting it forgets the last warm-up.
    static void setClock(const Clock *clock);
};
