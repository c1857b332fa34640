#pragma once

#include "engines/EngineInfo.h"

#include <QString>

// Each engine's stored settings. Read afresh on every call, from any thread, so a change made
// in the settings window applies from the next call on.
class Engines
{
public:
    static bool enabled(const EngineInfo &info);
    static QString key(const EngineInfo &info);
    static QString url(const EngineInfo &info);
    static QString model(const EngineInfo &info);
    static QString region(const EngineInfo &info);
    // Whether the engine chain may try this catalogue engine on its own accord.
    static bool usable(const QString &id);
};
