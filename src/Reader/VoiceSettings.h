#pragma once

#include <QString>

#include <optional>

// The stored voice choices of reading aloud, read anew at every call.
class VoiceSettings
{
public:
    // "voiceKeepReady": start the local speech server at launch (true unless a Boolean false).
    static bool voiceKeepReady();
    // "voice.k.<code>", else the language's default local voice, else none.
    static std::optional<QString> kokoroVoice(const QString &code);
    // "voice.s.<code>", else the best installed system voice for the language, else none.
    static std::optional<QString> systemVoiceID(const QString &code);
};
