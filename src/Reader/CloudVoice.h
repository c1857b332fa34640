#pragma once

#include "Reader/CloudVoiceInfo.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// The cloud speech services: their catalogue, the accessors of their stored settings,
// synthesis and voice lists. Settings are read afresh at every call, from any thread.
class CloudVoice
{
public:
    // One voice a service offers: `id` is sent and stored, `label` is shown.
    struct VoiceOption
    {
        QString id;
        QString label;

        friend bool operator==(const VoiceOption &, const VoiceOption &) = default;
    };

    static const QList<CloudVoiceInfo> &all();
    static std::optional<CloudVoiceInfo> byID(const QString &id);

    // The service's own key, else the key of the translation engine it shares, trimmed.
    static QString key(const CloudVoiceInfo &service);
    static QString region(const CloudVoiceInfo &service);
    // Whether the settings are complete enough to try the service.
    static bool usable(const CloudVoiceInfo &service);
    // The voice for a text of the base language `lang`; empty lets the service choose.
    static QString voiceFor(const CloudVoiceInfo &service, const QString &lang);
    static const QStringList &openAIVoices();

    // The audio (MP3) of `text`. Throws EngineError.
    static QCoro::Task<QByteArray> synth(CloudVoiceInfo service, QString text, QString lang);
    // The voices the service offers for the base language `lang`. Throws EngineError.
    static QCoro::Task<QList<VoiceOption>> listVoices(CloudVoiceInfo service, QString lang);

    // The Italian reason of a failed HTTP status.
    static QString message(int status);

private:
    static std::optional<QString> ud(const CloudVoiceInfo &service, const QString &name);
    static const QHash<QString, QString> &googleLocale();
    static const QHash<QString, QString> &azureLocale();
    static const QHash<QString, QString> &azureVoice();
};
