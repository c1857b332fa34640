#pragma once

#include "platform/SystemVoice.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Voice tables and language-code helpers shared by reading aloud, the panel and the history.
class Voices
{
public:
    // The base code of a language or locale code: split at "-", empty pieces dropped, first
    // piece (the whole code when none is left), lower-cased. "pt-BR" → "pt", "-en" → "en",
    // "en_US" → "en_us" (an underscore is no separator).
    static QString base(const QString &code);

    // Italian name of a language by base code (18 languages).
    static const QHash<QString, QString> &languageNames();

    // Base codes the local neural voices speak, in display order.
    static const QStringList &kokoroLanguages();
    // The default local voice of each of those languages.
    static const QHash<QString, QString> &kokoroDefaults();
    // The language of a local voice name, by its first letter.
    static const QHash<QChar, QString> &kokoroPrefix();
    // The 54 local voice names, used until the server sends its own list.
    static const QStringList &builtinKokoroVoices();
    // The sentence a voice preview speaks, by base code.
    static const QHash<QString, QString> &samples();

    // The names of `all` whose first letter belongs to the language, in the list's order.
    static QStringList kokoroVoices(const QString &code, const QStringList &all);

    // Installed system voices speaking the base code (any of a voice's languages, "_" read as
    // "-"; the code itself is not lower-cased), best quality first, then by name in code-point
    // order; ties keep the synthesizer's order.
    static QList<SystemVoiceInfo> systemVoices(const QString &code);
    static QList<SystemVoiceInfo> systemVoices(const QString &code,
                                               const QList<SystemVoiceInfo> &installed);
    // How a system voice of the language `code` is shown. espeak-ng names its voices after
    // their language in English ("German", "English (Great Britain)"): such a voice is shown
    // with the program's Italian name of the language and of the region of its tag ("Tedesco",
    // "Inglese (Regno Unito)"), followed by its own name where its tag says more than that
    // ("Inglese (Regno Unito) · English (Scotland)"). A voice with a name of its own keeps it.
    static QString systemVoiceLabel(const SystemVoiceInfo &voice, const QString &code);

    // The voice used when none is chosen: the first one that is not a plain built-in voice.
    static std::optional<SystemVoiceInfo> bestSystemVoice(const QString &code);

    // Where the installed voices come from (espeak-ng unless a test sets its own list).
    using VoiceList = std::function<QList<SystemVoiceInfo>()>;
    static void setInstalledVoices(VoiceList list);
};
