/*
 * Holds one process-wide set of service addresses, which starts as the production set and is
 * swapped whole by setCurrent().
 */
#include "engines/EngineEndpoints.h"

namespace {
EngineEndpoints &active()
{
    // current() hands out a reference to this one object, so a reference kept across setCurrent()
    // shows the new addresses.
    static EngineEndpoints endpoints = EngineEndpoints::production();
    return endpoints;
}
} // namespace

const EngineEndpoints &EngineEndpoints::current()
{
    return active();
}

EngineEndpoints EngineEndpoints::production()
{
    return {
        QStringLiteral("https://api-free.deepl.com"),
        QStringLiteral("https://api.deepl.com"),
        QStringLiteral("https://translate.googleapis.com"),
        QStringLiteral("https://api.mymemory.translated.net"),
        QStringLiteral("https://translation.googleapis.com"),
        QStringLiteral("https://api.cognitive.microsofttranslator.com"),
        QStringLiteral("https://api.anthropic.com"),
        QStringLiteral("https://generativelanguage.googleapis.com"),
        QStringLiteral("https://api.elevenlabs.io"),
        QStringLiteral("https://api.openai.com"),
        QStringLiteral("https://texttospeech.googleapis.com"),
        QStringLiteral("https://{region}.tts.speech.microsoft.com"),
    };
}

EngineEndpoints EngineEndpoints::allAt(const QUrl &base)
{
    // Clients append paths that begin with "/", so a trailing slash in the base would double it.
    const QString b = base.toString(QUrl::StripTrailingSlash);
    return {b, b, b, b, b, b, b, b, b, b, b, b};
}

void EngineEndpoints::setCurrent(const EngineEndpoints &endpoints)
{
    active() = endpoints;
}
