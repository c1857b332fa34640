#pragma once

#include "platform/SystemVoice.h"

#include <QList>

// A synthesizer that records what it is asked to say; the test sends its word and end events.
class FakeSystemVoice final : public SystemVoice
{
    Q_OBJECT

public:
    struct Utterance
    {
        QString text;
        QString voiceId;
        QString language;
        double rate = 1.0;
        quint64 tag = 0;
    };

    QList<SystemVoiceInfo> voices() const override { return m_voices; }
    void setVoices(QList<SystemVoiceInfo> voices) { m_voices = std::move(voices); }

    void speak(const QString &text, const QString &voiceId, const QString &language, double rate,
               quint64 tag) override
    {
        m_spoken.append({text, voiceId, language, rate, tag});
        m_speaking = true;
        m_paused = false;
    }
    void pause() override { m_paused = true; }
    void resume() override { m_paused = false; }
    void stop() override
    {
        m_speaking = false;
        m_paused = false;
    }
    bool isSpeaking() const override { return m_speaking; }
    bool isPaused() const override { return m_paused; }

    QList<Utterance> spoken() const { return m_spoken; }
    Utterance last() const { return m_spoken.value(m_spoken.size() - 1); }

    // A word of the newest utterance (or of an older one, by its tag).
    void word(int location, int length) { Q_EMIT wordStarted(last().tag, location, length); }
    void wordOf(quint64 tag, int location, int length)
    {
        Q_EMIT wordStarted(tag, location, length);
    }
    void finish()
    {
        m_speaking = false;
        Q_EMIT finished(last().tag);
    }

private:
    QList<SystemVoiceInfo> m_voices;
    QList<Utterance> m_spoken;
    bool m_speaking = false;
    bool m_paused = false;
};
