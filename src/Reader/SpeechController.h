#pragma once

#include "Reader/CloudVoice.h"
#include "Reader/TextRange.h"
#include "platform/AudioPlayer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class KokoroServer;
class QTimer;
class SystemVoice;

// The one read-aloud engine: reads a text for one owner (a surface) at a time, sentence by
// sentence through the local neural server or a cloud service, or as one utterance through
// the system voice, and publishes the sentence and word being read. Main thread only.
//
// Two counters keep late asynchronous results from acting on a superseded reading: the
// generation (each start, stop, sentence played or utterance spoken) and the epoch (each stop
// or jump; the automatic advance keeps it, so audio fetched ahead stays usable).
class SpeechController : public QObject
{
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    // Sentence audio is held for the current sentence, the ones fetched ahead and a few behind
    // (for previous()); older audio is dropped and fetched again when the reading goes back.
    static constexpr int fetchedAhead = 2;
    static constexpr int heldBehind = 2;
    static constexpr qsizetype defaultHeldAudioCap = 16 * 1024 * 1024;

    // What the controller talks to; tests pass fakes.
    struct Dependencies
    {
        AudioPlayer::Factory makePlayer;
        // Whether a sound output can be opened now; asked at the start of every reading.
        std::function<bool()> outputAvailable;
        SystemVoice *systemVoice = nullptr;
        KokoroServer *server = nullptr;
        Sleep sleep;
        std::function<std::optional<CloudVoiceInfo>(const QString &id)> cloudByID;
        std::function<bool(const CloudVoiceInfo &)> cloudUsable;
        std::function<QCoro::Task<QByteArray>(CloudVoiceInfo, QString text, QString lang)>
            cloudSynth;
        // Most bytes of sentence audio held at once; the current sentence's is always held.
        qsizetype heldAudioCap = defaultHeldAudioCap;
    };

    explicit SpeechController(Dependencies dependencies, QObject *parent = nullptr);
    ~SpeechController() override;

    static SpeechController &shared();
    // Puts a controller over fake voices in place of the program's own (tests of the wired
    // program, which have no sound device); null gives the program's own back.
    static void overrideSharedForTesting(SpeechController *controller);

    // Owner ids of the surfaces.
    static constexpr QStringView panelSource = u"panel.source";
    static constexpr QStringView panelResult = u"panel.result";
    static constexpr QStringView sessionSource = u"session.source";
    static constexpr QStringView sessionResult = u"session.result";
    static constexpr QStringView reader = u"reader";

    std::optional<QString> ownerID() const { return m_ownerID; }
    bool isPlaying() const { return m_isPlaying; }
    bool isPaused() const { return m_isPaused; }
    std::optional<TextRange> sentenceRange() const { return m_sentenceRange; }
    std::optional<TextRange> wordRange() const { return m_wordRange; }
    QString note() const { return m_note; }
    float rate() const { return m_rate; }
    // Stores the speed in "voiceRate" and applies it to the reading in progress; no clamping.
    void setRate(float rate);

    // The reading's trimmed text and its sentences (UTF-16 ranges of it).
    QString text() const { return m_text; }
    TextRanges sentences() const { return m_sentences; }
    int sentenceIndex() const { return m_idx; }
    // The sentences whose audio is held now, in order.
    QList<int> heldAudio() const;

    // Ends any reading, then reads `text` for `owner` from the UTF-16 offset `from`.
    void start(const QString &owner, const QString &text, const QString &language, int from);
    void stop();
    void pauseResume();
    void seek(int character);
    void next();
    void previous();
    bool isReading(const QString &owner) const;

    // Voice previews of the settings: no owner, nothing highlighted; a newer preview or
    // reading stops them. With `system`, speaks the sample with the system voice
    // `systemVoiceID` (else the language's); otherwise with the local voice `voiceName`.
    void preview(const QString &language, const std::optional<QString> &voiceName, bool system,
                 const std::optional<QString> &systemVoiceID);
    // Speaks the sample with a cloud service; none when the audio came, else the message.
    QCoro::Task<std::optional<QString>> previewCloud(CloudVoiceInfo info, QString language);

    static QString reflow(const QString &text);

    static constexpr std::chrono::milliseconds slowVoiceNoteDelay{1200};
    static constexpr std::chrono::milliseconds localRetryDelay{1000};
    static constexpr std::chrono::milliseconds cloudRetryDelay{700};
    static constexpr int maxLocalFailures = 60;
    static constexpr std::chrono::milliseconds wordTick{40};
    // The note of a reading that has no sound output to play on.
    static const QString noOutputNote;

Q_SIGNALS:
    void ownerIDChanged();
    void isPlayingChanged();
    void isPausedChanged();
    void sentenceRangeChanged();
    void wordRangeChanged();
    void noteChanged();
    void rateChanged();

private:
    enum class Backend { kokoro, system };

    int splitSentence(int character);
    // Plays from sentence i on the reading's backend.
    void playFrom(int i);
    void go(int i);
    void fetch(int i);
    QCoro::Task<> fetchLocal(int i, QString text, QString voice, int epoch);
    QCoro::Task<> fetchCloud(int i, QString text, CloudVoiceInfo service, QString lang, int epoch);
    QCoro::Task<> noteIfSlow(int generation, int i);
    QCoro::Task<> warmUpServer();
    QCoro::Task<> previewLocal(QString sample, QString voice, QString language, int generation);
    void delivered(int i, const QByteArray &audio);
    void playAudio(const QByteArray &data);
    // Plays the audio as the controller's player; false when it cannot be played.
    bool startPlayer(const QByteArray &data);
    void playerFinished(AudioPlayer *player);
    void startWordTimer();
    void wordTimerTick();
    void speakSystem(int i);
    void systemWord(quint64 tag, int location, int length);
    void systemFinished(quint64 tag);
    void dropPlayer();
    void stopWordTimer();
    void applyRate();
    void clearAudio();
    // Drops the audio outside the window around the current sentence, then the farthest
    // (behind first) while the rest is over the cap.
    void trimAudio();
    static bool highlightsWords();

    void setOwnerID(const std::optional<QString> &owner);
    void setPlaying(bool playing);
    void setPaused(bool paused);
    void setSentenceRange(const std::optional<TextRange> &range);
    void setWordRange(const std::optional<TextRange> &range);
    void setNote(const QString &note);

    Dependencies m_deps;

    std::optional<QString> m_ownerID;
    bool m_isPlaying = false;
    bool m_isPaused = false;
    std::optional<TextRange> m_sentenceRange;
    std::optional<TextRange> m_wordRange;
    QString m_note;
    float m_rate = 1.0f;

    QString m_text;
    TextRanges m_sentences;
    int m_idx = 0;
    QString m_lang = QStringLiteral("it");
    int m_generation = 0;
    Backend m_backend = Backend::kokoro;
    std::unique_ptr<AudioPlayer> m_player;
    int m_epoch = 0;
    QHash<int, QByteArray> m_cache;
    QSet<int> m_inFlight;
    QHash<int, QList<std::function<void()>>> m_waiters;
    QString m_voice = QStringLiteral("if_sara");
    std::optional<CloudVoiceInfo> m_cloud;
    int m_systemOffset = 0;
    QList<int> m_systemMap;
    quint64 m_systemTag = 0; // the utterance whose events count

    // The word estimate of the sentence playing.
    QTimer *m_wordTimer = nullptr;
    TextRanges m_words;
    QList<double> m_weights;
    double m_totalWeight = 0;
};
