#include "Reader/CloudVoice.h"

#include "engines/EngineError.h"

const QList<CloudVoiceInfo> &CloudVoice::all()
{
    static const QList<CloudVoiceInfo> services{
        {u"elevenlabs"_qs, u"ElevenLabs"_qs},
        {u"openai"_qs, u"OpenAI"_qs},
        {u"google"_qs, u"Google Cloud"_qs},
        {u"azure"_qs, u"Microsoft Azure"_qs},
        {u"custom"_qs, u"Server vocale tuo (compatibile OpenAI)"_qs},
    };
    return services;
}

std::optional<CloudVoiceInfo> CloudVoice::byID(const QString &id)
{
    for (const CloudVoiceInfo &service : all()) {
        if (service.id == id)
            return service;
    }
    return std::nullopt;
}

bool CloudVoice::usable(const CloudVoiceInfo &)
{
    return false;
}

QCoro::Task<QByteArray> CloudVoice::synth(CloudVoiceInfo service, QString, QString)
{
    throw EngineError(service.name + QStringLiteral(": non disponibile"));
    co_return {};
}
