/*
 * Speaks text through espeak-ng and reports each word when it is heard. An utterance is shared
 * between the main thread and the pool's worker: the worker fills its sample queue and word list,
 * while a timer on the main thread compares the playback time with the words' audio positions.
 * Calls into espeak run under one mutex, because the library keeps global state. Both a new
 * utterance and the end of playback go through stop, which cancels the queue and lets go of the
 * player.
 */
#include "platform/EspeakSystemVoice.h"

#include "platform/PcmQueue.h"
#include "platform/SndfileAudioPlayer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int wordPollMs = 15;
// Short buffers make the first audio arrive sooner.
constexpr int synthBufferMs = 20;

QMutex &espeakMutex()
{
    static QMutex mutex;
    return mutex;
}

// -1 until the first try, then the rate, or 0 after a failed start. Atomic, so that sampleRate can
// read a known value without waiting for a synthesis that holds espeakMutex.
std::atomic<int> s_sampleRate{-1};

// Sample rate, or 0 when espeak-ng cannot start. Call with espeakMutex held.
int initializeLocked()
{
    if (s_sampleRate.load() < 0) {
        // Synchronous output hands the samples to the callback from inside espeak_Synth. Without
        // the last flag espeak would end the process when its data is missing.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, synthBufferMs, nullptr,
                                           espeakINITIALIZE_DONT_EXIT);
        // A negative result becomes 0, so a failed start counts as known and is not tried again.
        s_sampleRate.store(std::max(rate, 0));
    }
    return s_sampleRate.load();
}

int sampleRate()
{
    const int known = s_sampleRate.load();
    if (known >= 0)
        return known;
    const QMutexLocker lock(&espeakMutex());
    return initializeLocked();
}

struct WordEvent
{
    int audioMs;
    int location;
    int length;
};

} // namespace

// Held by shared_ptr on both threads, so it outlives a stop while the worker still reads it. The
// fields down to the queue pointer are set before the worker starts and stay as they are; `mutex`
// guards `words`.
struct EspeakUtterance
{
    quint64 tag = 0;
    QString text;
    QByteArray utf8;
    QList<int> codePointStarts; // UTF-16 index of each code point, plus the end
    QByteArray voiceId;
    QByteArray language;
    int wordsPerMinute = espeakRATE_NORMAL;
    std::shared_ptr<PcmQueue> queue;

    QMutex mutex;
    std::vector<WordEvent> words; // filled by the worker
    size_t delivered = 0;         // read on the main thread only
};

namespace {

// The utterance being synthesized; set and read with espeakMutex held.
EspeakUtterance *s_synthesizing = nullptr;

// Runs inside espeak_Synth, on the synthesizing thread. Words are listed before the samples of the
// same call are queued, so that playback does not get ahead of them.
int synthCallback(short *samples, int count, espeak_EVENT *events)
{
    EspeakUtterance *utterance = s_synthesizing;
    for (espeak_EVENT *e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_WORD)
            continue;
        const auto [location, length] =
            EspeakSystemVoice::utf16Range(utterance->codePointStarts, e->text_position, e->length);
        // Words espeak adds while spelling out a symbol point at the blank after it.
        if (QStringView(utterance->text).mid(location, length).trimmed().isEmpty())
            continue;
        const QMutexLocker lock(&utterance->mutex);
        utterance->words.push_back({e->audio_position, location, length});
    }
    if (samples && count > 0)
        utterance->queue->append(samples, count);
    // Nonzero makes espeak give up the rest of the text: this is how a stop on the main thread
    // reaches a running synthesis.
    return utterance->queue->isCancelled() ? 1 : 0;
}

void synthesize(std::shared_ptr<EspeakUtterance> utterance)
{
    {
        const QMutexLocker lock(&espeakMutex());
        // An utterance stopped while it waited for its turn is skipped here.
        if (initializeLocked() > 0 && !utterance->queue->isCancelled()) {
            espeak_SetSynthCallback(synthCallback);
            // The voice asked for, then one for the language, then English. Espeak keeps its last
            // voice between calls, so without a final choice the previous utterance's voice would
            // speak.
            bool voiceSet = !utterance->voiceId.isEmpty() &&
                            espeak_SetVoiceByName(utterance->voiceId.constData()) == EE_OK;
            if (!voiceSet && !utterance->language.isEmpty()) {
                espeak_VOICE wanted{};
                wanted.languages = utterance->language.constData();
                voiceSet = espeak_SetVoiceByProperties(&wanted) == EE_OK;
            }
            if (!voiceSet)
                espeak_SetVoiceByName("en");
            espeak_SetParameter(espeakRATE, utterance->wordsPerMinute, 0);
            s_synthesizing = utterance.get();
            // The size includes the closing zero byte. The call returns when the synthesis is
            // over, so the raw pointer above stays valid throughout.
            espeak_Synth(utterance->utf8.constData(), size_t(utterance->utf8.size() + 1), 0,
                         POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
            s_synthesizing = nullptr;
        }
    }
    // Reached on every path, so the queue learns of its end even when espeak did not start or the
    // utterance was cancelled.
    utterance->queue->finish();
}

std::shared_ptr<EspeakUtterance> makeUtterance(const QString &text, const QString &voiceId,
                                               const QString &language, double rate, quint64 tag,
                                               int samplesPerSecond)
{
    auto utterance = std::make_shared<EspeakUtterance>();
    utterance->tag = tag;
    utterance->text = text;
    utterance->utf8 = text.toUtf8();
    utterance->codePointStarts.reserve(text.size() + 1);
    // A surrogate pair is one code point: "a", a character beyond U+FFFF and "b" give 0, 1, 3, and
    // then the end, 4.
    for (int i = 0; i < text.size(); ++i) {
        utterance->codePointStarts.append(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    utterance->codePointStarts.append(int(text.size()));
    utterance->voiceId = voiceId.toUtf8();
    utterance->language = language.toUtf8();
    utterance->wordsPerMinute = EspeakSystemVoice::wordsPerMinute(rate);
    utterance->queue =
        std::make_shared<PcmQueue>(samplesPerSecond > 0 ? samplesPerSecond : 22050, 1);
    return utterance;
}

} // namespace

EspeakSystemVoice::EspeakSystemVoice(QObject *parent)
    : SystemVoice(parent)
{
    m_pool.setMaxThreadCount(1);
    // The thread never expires, so it is kept between utterances.
    m_pool.setExpiryTimeout(-1);
    m_wordTimer = new QTimer(this);
    m_wordTimer->setInterval(wordPollMs);
    connect(m_wordTimer, &QTimer::timeout, this, &EspeakSystemVoice::deliverWords);
    // Load the voice data now, so the first utterance starts quickly.
    (void)QtConcurrent::run(&m_pool, [] {
        const QMutexLocker lock(&espeakMutex());
        initializeLocked();
    });
}

EspeakSystemVoice::~EspeakSystemVoice()
{
    // Cancelling first lets a running synthesis break off at its next callback, which shortens the
    // wait below.
    stop();
    m_pool.waitForDone();
}

QList<SystemVoiceInfo> EspeakSystemVoice::installedVoices()
{
    // Read once: the list does not change while the program runs, and the lock is held by
    // synthesis on the worker.
    static const QList<SystemVoiceInfo> voices = [] {
        const QMutexLocker lock(&espeakMutex());
        QList<SystemVoiceInfo> out;
        // An empty list is kept as well: a failed start is final.
        if (initializeLocked() <= 0)
            return out;
        for (const espeak_VOICE **v = espeak_ListVoices(nullptr); v && *v; ++v) {
            SystemVoiceInfo info;
            info.identifier = QString::fromUtf8((*v)->identifier);
            info.name = QString::fromUtf8((*v)->name);
            // Pairs of a priority byte and a language name, ended by a zero byte.
            for (const char *p = (*v)->languages; p && *p;) {
                const char *language = p + 1;
                info.languages.append(QString::fromUtf8(language));
                p = language + std::strlen(language) + 1;
            }
            out.append(info);
        }
        return out;
    }();
    return voices;
}

int EspeakSystemVoice::wordsPerMinute(double rate)
{
    // With the normal rate of 175, a multiplier of 1.5 gives 263, and 3 gives 525, cut to 450.
    const double wpm = std::round(espeakRATE_NORMAL * rate);
    return int(std::clamp(wpm, double(espeakRATE_MINIMUM), double(espeakRATE_MAXIMUM)));
}

std::pair<int, int> EspeakSystemVoice::utf16Range(const QList<int> &codePointStarts, int position,
                                                  int length)
{
    // The list must hold at least the end entry. With starts 0, 1, 3, 4, position 2 and length 1
    // pick entries 1 and 2, which is the range at 1 of length 2. A length of 0 counts as one code
    // point, and a position past the text gives an empty range at its end.
    const int points = int(codePointStarts.size()) - 1;
    const int first = std::clamp(position - 1, 0, points);
    const int last = std::clamp(position - 1 + std::max(length, 1), first, points);
    return {codePointStarts[first], codePointStarts[last] - codePointStarts[first]};
}

void EspeakSystemVoice::speak(const QString &text, const QString &voiceId, const QString &language,
                              double rate, quint64 tag)
{
    // The utterance before ends here without a finished signal.
    stop();
    const int samplesPerSecond = sampleRate();
    auto utterance = makeUtterance(text, voiceId, language, rate, tag, samplesPerSecond);
    m_player = samplesPerSecond > 0 ? SndfileAudioPlayer::openStream(utterance->queue) : nullptr;
    if (!m_player) {
        // No sound output: the utterance ends at once rather than hang the reading.
        QMetaObject::invokeMethod(
            this, [this, tag] { Q_EMIT finished(tag); }, Qt::QueuedConnection);
        return;
    }
    m_current = utterance;
    m_paused = false;
    connect(m_player.get(), &SndfileAudioPlayer::audioStarted, this,
            [this, tag] { Q_EMIT audioStarted(tag); });
    connect(m_player.get(), &AudioPlayer::finished, this, &EspeakSystemVoice::end);
    (void)QtConcurrent::run(&m_pool, synthesize, utterance);
    m_player->play();
    m_wordTimer->start();
}

void EspeakSystemVoice::pause()
{
    if (!m_player || m_paused)
        return;
    m_paused = true;
    m_player->pause();
    // Only playback and word reports halt; the worker is not told and may go on synthesizing.
    m_wordTimer->stop();
}

void EspeakSystemVoice::resume()
{
    if (!m_player || !m_paused)
        return;
    m_paused = false;
    m_player->play();
    m_wordTimer->start();
}

void EspeakSystemVoice::stop()
{
    m_wordTimer->stop();
    m_paused = false;
    // The worker holds its own reference, so dropping ours below does not free what it is using.
    if (m_current)
        m_current->queue->cancel();
    m_current.reset();
    if (m_player) {
        // Must come before the player's stop, so that no late signal of this player reaches us.
        m_player->disconnect(this);
        m_player->stop();
        // The player may be the sender of the signal being handled.
        m_player.release()->deleteLater();
    }
}

bool EspeakSystemVoice::isSpeaking() const
{
    return m_current != nullptr;
}

void EspeakSystemVoice::deliverWords()
{
    if (!m_current || !m_player)
        return;
    const auto heardMs = int(m_player->currentTime() * 1000.0);
    std::vector<WordEvent> due;
    {
        const QMutexLocker lock(&m_current->mutex);
        auto &words = m_current->words;
        // Words at 0, 310 and 620 ms with 400 ms heard: the first two are due, and the next poll
        // goes on from the third. They are copied out so that no receiver runs with the mutex
        // held.
        while (m_current->delivered < words.size() &&
               words[m_current->delivered].audioMs <= heardMs)
            due.push_back(words[m_current->delivered++]);
    }
    const quint64 tag = m_current->tag;
    // This reference also keeps the old address from being reused, which the comparison below
    // relies on.
    const std::shared_ptr<EspeakUtterance> current = m_current;
    for (const WordEvent &word : due) {
        if (m_current != current)
            return; // a receiver started another utterance
        Q_EMIT wordStarted(tag, word.location, word.length);
    }
}

void EspeakSystemVoice::end()
{
    // Words that came due since the last poll go out before the end. A receiver may call stop
    // meanwhile; then no finished signal follows.
    deliverWords();
    if (!m_current)
        return;
    const quint64 tag = m_current->tag;
    // Stopping clears m_current, hence the tag is read before. It comes ahead of the signal so
    // that a receiver can call speak at once without its new utterance being stopped here.
    stop();
    Q_EMIT finished(tag);
}

QList<EspeakSystemVoice::Word> EspeakSystemVoice::synthesizeWords(const QString &text,
                                                                  const QString &language)
{
    auto utterance = makeUtterance(text, QString(), language, 1.0, 0, sampleRate());
    // Runs on the caller's thread and blocks until espeak is free and done; after that nobody else
    // touches the words, so they are read without the lock.
    synthesize(utterance);
    QList<Word> words;
    for (const WordEvent &e : utterance->words)
        words.append({e.audioMs, e.location, e.length});
    return words;
}
