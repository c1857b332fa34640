#pragma once

#include "platform/SystemVoice.h"

#include <QThreadPool>

#include <memory>

class QTimer;
class SndfileAudioPlayer;
struct EspeakUtterance;

// The system voice on espeak-ng: synthesis on a worker thread, samples streamed into the audio
// player as they are made, and each word reported when playback reaches its audio position.
class EspeakSystemVoice final : public SystemVoice
{
    Q_OBJECT

public:
    explicit EspeakSystemVoice(QObject *parent = nullptr);
    ~EspeakSystemVoice() override;

    // espeak-ng's voice list (identifier "roa/it", name "Italian", its languages).
    static QList<SystemVoiceInfo> installedVoices();
    // Words per minute for a speed multiplier: the normal rate times it, within espeak's range.
    static int wordsPerMinute(double rate);

    QList<SystemVoiceInfo> voices() const override { return installedVoices(); }
    void speak(const QString &text, const QString &voiceId, const QString &language, double rate,
               quint64 tag) override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool isSpeaking() const override;
    bool isPaused() const override { return m_paused; }

    // Converts espeak's word position (1-based code points) to a UTF-16 range of the text.
    static std::pair<int, int> utf16Range(const QList<int> &codePointStarts, int position,
                                          int length);

    struct Word
    {
        int audioMs;
        int location; // UTF-16 range in the text
        int length;
    };
    // Synthesizes the text at once, without playing it, and gives its word events.
    static QList<Word> synthesizeWords(const QString &text, const QString &language);

Q_SIGNALS:
    // The first samples of the utterance went to the sound output.
    void audioStarted(quint64 tag);

private:
    void deliverWords();
    void end();

    QThreadPool m_pool; // one thread: espeak-ng is not reentrant
    std::shared_ptr<EspeakUtterance> m_current;
    std::unique_ptr<SndfileAudioPlayer> m_player;
    QTimer *m_wordTimer = nullptr;
    bool m_paused = false;
};
