#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// One installed voice of the speech synthesizer.
struct SystemVoiceInfo
{
    enum class Quality { standard = 1, enhanced = 2, premium = 3 };

    QString identifier;
    QString name;
    QStringList languages; // as the synthesizer lists them, e.g. "en-gb", "pt_BR"
    Quality quality = Quality::standard;
};

// The platform's speech synthesizer: speaks one utterance at a time and reports each word
// when playback reaches it. Utterances carry a caller's tag so that a late event of a replaced
// utterance can be recognised; events arrive on the object's thread (the main one).
class SystemVoice : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QList<SystemVoiceInfo> voices() const = 0;

    // Replaces any utterance in progress. `voiceId` may be empty or unknown: the voice for
    // `language` speaks then, else the synthesizer's default one. `rate` multiplies the
    // normal speed and is bounded by the synthesizer's range.
    virtual void speak(const QString &text, const QString &voiceId, const QString &language,
                       double rate, quint64 tag) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends the utterance at once; no finished() follows.
    virtual void stop() = 0;

    // An utterance is in progress (paused or not).
    virtual bool isSpeaking() const = 0;
    virtual bool isPaused() const = 0;

Q_SIGNALS:
    // UTF-16 range in the utterance text of the word playback has reached.
    void wordStarted(quint64 tag, int location, int length);
    // The utterance was spoken to its end.
    void finished(quint64 tag);
};
