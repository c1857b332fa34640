/*
 * Looks up the voice of a language in the user defaults under a prefixed key, and falls back to
 * the default table or the installed voices that Voices provides.
 */
#include "Reader/VoiceSettings.h"

#include "Reader/Voices.h"
#include "engines/Settings.h"
#include "platform/UserDefaults.h"

bool VoiceSettings::voiceKeepReady()
{
    return Settings::flag(QStringLiteral("voiceKeepReady"), true);
}

std::optional<QString> VoiceSettings::kokoroVoice(const QString &code)
{
    const QJsonValue stored = UserDefaults::standard().value(QStringLiteral("voice.k.") + code);
    // Any stored string wins, even an empty one, without a check that such a voice exists.
    if (stored.isString())
        return stored.toString();
    const auto it = Voices::kokoroDefaults().constFind(code);
    if (it != Voices::kokoroDefaults().constEnd())
        return *it;
    return std::nullopt;
}

std::optional<QString> VoiceSettings::systemVoiceID(const QString &code)
{
    const QJsonValue stored = UserDefaults::standard().value(QStringLiteral("voice.s.") + code);
    if (stored.isString())
        return stored.toString();
    if (const auto best = Voices::bestSystemVoice(code))
        return best->identifier;
    return std::nullopt;
}
