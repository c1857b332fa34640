#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// One cloud speech service.
struct CloudVoiceInfo
{
    QString id;
    QString name;

    friend bool operator==(const CloudVoiceInfo &, const CloudVoiceInfo &) = default;
};

// The cloud speech services. Their settings and requests are not built yet: every service
// answers "not usable", and synthesis fails with an EngineError.
class CloudVoice
{
public:
    static const QList<CloudVoiceInfo> &all();
    static std::optional<CloudVoiceInfo> byID(const QString &id);
    static bool usable(const CloudVoiceInfo &service);
    // The audio (MP3) of one sentence. Throws EngineError.
    static QCoro::Task<QByteArray> synth(CloudVoiceInfo service, QString text, QString lang);
};
