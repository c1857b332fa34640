#pragma once

#include <QHash>
#include <QString>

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
};
