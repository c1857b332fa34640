/*
 * Names the setting behind an engine's switch and hashes a catalogue row field by field.
 */
#include "engines/EngineInfo.h"

QString EngineInfo::enabledKey() const
{
    // Two ids have key names of their own; any other, such as "openai-custom", gives
    // "eng.openai-custom.enabled".
    if (id == QLatin1String("ollama"))
        return QStringLiteral("ollamaEnabled");
    if (id == QLatin1String("deepl"))
        return QStringLiteral("deeplEnabled");
    return QStringLiteral("eng.") + id + QStringLiteral(".enabled");
}

size_t qHash(const EngineInfo &info, size_t seed) noexcept
{
    // has_value() is hashed as well, because == tells an absent default from an empty one.
    return qHashMulti(seed, info.id, info.name, int(info.style), info.needsKey, info.keyOptional,
                      info.defaultURL.value_or(QString()), info.defaultURL.has_value(),
                      info.defaultModel.value_or(QString()), info.defaultModel.has_value(),
                      info.hasRegion, info.note, info.signup);
}
