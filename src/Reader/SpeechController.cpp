/*
 * Reads a text aloud and publishes the sentence and word being spoken. start() splits the text and
 * picks a backend: Backend::kokoro fetches audio per sentence, from the local server or a cloud
 * service, and plays it through m_player; Backend::system hands the rest of the text to the system
 * voice as one utterance. go() and speakSystem() begin a sentence on each. Two counters cancel
 * late work: m_epoch outdates audio requests, m_generation outdates whatever waits to play. Plain
 * progress raises only the second, so audio fetched ahead survives.
 */
#include "Reader/SpeechController.h"

#include "Reader/KokoroServer.h"
#include "Reader/SpeechText.h"
#include "Reader/VoiceSettings.h"
#include "Reader/Voices.h"
#include "engines/EngineError.h"
#include "panel/HistoryStore.h"
#include "platform/EspeakSystemVoice.h"
#include "platform/SndfileAudioPlayer.h"
#include "platform/SystemVoice.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>
#include <qcorotimer.h>

#include <algorithm>

namespace {

const QString rateKey = QStringLiteral("voiceRate");

float storedRate()
{
    const double stored = UserDefaults::standard().doubleValue(rateKey).value_or(0);
    // A missing, zero or negative value means normal speed; others are pulled into range, so 3.0
    // becomes 2.0 and 0.1 becomes 0.5.
    return stored > 0 ? float(std::clamp(stored, 0.5, 2.0)) : 1.0f;
}

} // namespace

const QString SpeechController::noOutputNote = QStringLiteral(
    "Nessuna uscita audio: avvia il server audio (PulseAudio o PipeWire) e riprova.");

SpeechController::SpeechController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_rate(storedRate())
{
    // Dependencies left empty get the real implementation here. The system voice has no such
    // fallback and must be supplied, as it is used below without a check.
    if (!m_deps.sleep)
        m_deps.sleep = [](std::chrono::milliseconds ms) { return QCoro::sleepFor(ms); };
    if (!m_deps.cloudByID)
        m_deps.cloudByID = &CloudVoice::byID;
    if (!m_deps.cloudUsable)
        m_deps.cloudUsable = &CloudVoice::usable;
    if (!m_deps.cloudSynth)
        m_deps.cloudSynth = &CloudVoice::synth;
    m_wordTimer = new QTimer(this);
    m_wordTimer->setInterval(wordTick);
    connect(m_wordTimer, &QTimer::timeout, this, &SpeechController::wordTimerTick);
    connect(m_deps.systemVoice, &SystemVoice::wordStarted, this, &SpeechController::systemWord);
    connect(m_deps.systemVoice, &SystemVoice::finished, this, &SpeechController::systemFinished);
}

SpeechController::~SpeechController()
{
    // Disconnected first, so that stopping the voice cannot call back into a controller that is
    // being destroyed.
    m_deps.systemVoice->disconnect(this);
    m_deps.systemVoice->stop();
    if (m_player)
        m_player->stop();
}

namespace {
QPointer<SpeechController> &sharedOverride()
{
    // A guarded pointer, so a test's controller that has been deleted reads as null and shared()
    // goes back to its own instance.
    static QPointer<SpeechController> controller;
    return controller;
}
} // namespace

void SpeechController::overrideSharedForTesting(SpeechController *controller)
{
    sharedOverride() = controller;
}

SpeechController &SpeechController::shared()
{
    if (SpeechController *controller = sharedOverride())
        return *controller;
    static QPointer<SpeechController> instance;
    if (!instance) {
        auto *voice = new EspeakSystemVoice;
        Dependencies deps;
        deps.makePlayer = &SndfileAudioPlayer::open;
        deps.outputAvailable = &SndfileAudioPlayer::outputAvailable;
        deps.systemVoice = voice;
        deps.server = &KokoroServer::shared();
        instance = new SpeechController(std::move(deps), QCoreApplication::instance());
        // Owned by the controller, so it outlives the controller's own clean-up.
        voice->setParent(instance);
    }
    return *instance;
}

QString SpeechController::reflow(const QString &text)
{
    return SpeechText::reflow(text);
}

bool SpeechController::highlightsWords()
{
    return UserDefaults::standard()
               .stringValue(QStringLiteral("voiceHighlight"))
               .value_or(u"word"_qs) == u"word";
}

// Published state.

void SpeechController::setOwnerID(const std::optional<QString> &owner)
{
    // This setter and the ones below signal real changes only, so callers can set the same state
    // repeatedly without making the views redraw.
    if (m_ownerID == owner)
        return;
    m_ownerID = owner;
    Q_EMIT ownerIDChanged();
}

void SpeechController::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged();
}

void SpeechController::setPaused(bool paused)
{
    if (m_isPaused == paused)
        return;
    m_isPaused = paused;
    Q_EMIT isPausedChanged();
}

void SpeechController::setSentenceRange(const std::optional<TextRange> &range)
{
    if (m_sentenceRange == range)
        return;
    m_sentenceRange = range;
    Q_EMIT sentenceRangeChanged();
}

void SpeechController::setWordRange(const std::optional<TextRange> &range)
{
    if (m_wordRange == range)
        return;
    m_wordRange = range;
    Q_EMIT wordRangeChanged();
}

void SpeechController::setNote(const QString &note)
{
    if (m_note == note)
        return;
    m_note = note;
    Q_EMIT noteChanged();
}

void SpeechController::setRate(float rate)
{
    m_rate = rate;
    UserDefaults::standard().setValue(rateKey, double(rate));
    Q_EMIT rateChanged();
    applyRate();
}

void SpeechController::applyRate()
{
    // Speed is applied at playback, so audio already held stays usable at the new rate.
    if (m_player)
        m_player->setRate(m_rate);
    // The system voice takes its rate when an utterance begins, so the current sentence is spoken
    // again from its start.
    if (m_backend == Backend::system && m_ownerID && m_deps.systemVoice->isSpeaking())
        speakSystem(m_idx);
}

// Commands.

void SpeechController::start(const QString &owner, const QString &text, const QString &language,
                             int from)
{
    stop();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // The published ranges count characters in this trimmed text, not in the text the caller
    // passed.
    m_text = trimmed;
    m_lang = Voices::base(language);
    m_sentences = SpeechText::sentences(m_text);
    if (m_sentences.isEmpty())
        return;
    // Asked afresh each time: a sound server started since the last try is found now.
    if (m_deps.outputAvailable && !m_deps.outputAvailable()) {
        // The stop() above has already cleared the old state, so the note appears with no owner
        // and nothing playing.
        setNote(noOutputNote);
        return;
    }
    // Only readings from the very beginning enter the history; starting again from a clicked word
    // adds nothing.
    if (from == 0)
        HistoryStore::shared().addReading(trimmed, language);
    setOwnerID(owner);
    setPlaying(true);
    setPaused(false);
    ++m_generation;

    const bool installed = KokoroServer::isInstalled();
    const QString engine = UserDefaults::standard()
                               .stringValue(QStringLiteral("voiceEngine"))
                               .value_or(installed ? u"kokoro"_qs : u"system"_qs);
    // Done before a backend is started, because splitting can insert a sentence and shift the
    // indices.
    const int first = from < 1 ? 0 : splitSentence(from);

    if (const auto service = m_deps.cloudByID(engine); service && m_deps.cloudUsable(*service)) {
        m_cloud = service;
        // Here the backend value stands for audio files played sentence by sentence; m_cloud being
        // set is what sends fetch() to the service instead of the local server.
        m_backend = Backend::kokoro;
        m_voice = service->id;
        go(first);
        return;
    }
    // A service left from an earlier reading would otherwise still be chosen by fetch().
    m_cloud.reset();

    // If a voice, the language, the installation or the server object is missing, control falls
    // through to the system voice.
    const std::optional<QString> localVoice = VoiceSettings::kokoroVoice(m_lang);
    if (engine == u"kokoro" && localVoice && Voices::kokoroLanguages().contains(m_lang) &&
        installed && m_deps.server) {
        m_backend = Backend::kokoro;
        m_voice = *localVoice;
        // Stays up until playAudio() clears it when the first sentence sounds.
        if (m_deps.server->status().kind != KokoroServer::Status::Kind::ready)
            setNote(QStringLiteral("Avvio del motore vocale…"));
        // Runs alongside the first fetch, whose own retries cover the time the server needs to
        // start.
        warmUpServer();
        go(first);
        return;
    }

    m_backend = Backend::system;
    speakSystem(first);
}

QCoro::Task<> SpeechController::warmUpServer()
{
    auto running = m_deps.server->ensureRunning();
    co_await std::move(running);
}

void SpeechController::stop()
{
    // Raising both counters makes pending fetches, waiting playback, slow-voice notes and previews
    // give up when they resume.
    ++m_epoch;
    ++m_generation;
    dropPlayer();
    stopWordTimer();
    if (m_deps.systemVoice->isSpeaking())
        m_deps.systemVoice->stop();
    clearAudio();
    setOwnerID(std::nullopt);
    setPlaying(false);
    setPaused(false);
    setSentenceRange(std::nullopt);
    setWordRange(std::nullopt);
    // The note is cleared too, so a caller that wants to explain why the reading ended has to set
    // its note after stop().
    setNote(QString());
}

void SpeechController::pauseResume()
{
    if (!m_ownerID)
        return;
    if (m_backend == Backend::system) {
        SystemVoice *voice = m_deps.systemVoice;
        if (voice->isPaused()) {
            voice->resume();
            setPaused(false);
            setPlaying(true);
        } else if (voice->isSpeaking()) {
            voice->pause();
            setPaused(true);
            setPlaying(false);
        }
        return;
    }
    // While the sentence's audio is still being fetched there is no player, and the command has no
    // effect.
    if (!m_player)
        return;
    const bool wasPlaying = m_player->isPlaying();
    if (wasPlaying)
        m_player->pause();
    else
        m_player->play();
    setPaused(wasPlaying);
    setPlaying(!wasPlaying);
}

void SpeechController::seek(int character)
{
    // Answers still on their way are now stale and will be dropped, so their in-flight marks must
    // go too; otherwise fetch() would refuse to ask for those sentences again. Audio already in
    // the cache is kept.
    ++m_epoch;
    m_inFlight.clear();
    if (!m_ownerID || m_sentences.isEmpty())
        return;
    setPaused(false);
    setPlaying(true);
    playFrom(splitSentence(character));
}

void SpeechController::next()
{
    ++m_epoch;
    m_inFlight.clear();
    // From the last sentence this passes the sentence count itself, which go() and speakSystem()
    // take as the end of the reading.
    playFrom(std::min(m_idx + 1, int(m_sentences.size())));
}

void SpeechController::previous()
{
    ++m_epoch;
    m_inFlight.clear();
    playFrom(std::max(m_idx - 1, 0));
}

void SpeechController::playFrom(int i)
{
    if (m_backend == Backend::system)
        speakSystem(i);
    else
        go(i);
}

bool SpeechController::isReading(const QString &owner) const
{
    return m_ownerID == owner && (m_isPlaying || m_isPaused);
}

// Makes a sentence start at the given character and returns its index. A sentence at 10 with
// length 20, split at 18, becomes {10, 8} and {18, 12}, and the second one's index is returned.
// Callers raise m_epoch beforehand, or audio under way for the old numbering would be stored under
// a wrong index.
int SpeechController::splitSentence(int character)
{
    const SpeechText::SplitPoint point = SpeechText::splitPoint(m_sentences, m_text, character);
    TextRange &sentence = m_sentences[point.sentence];
    if (point.start == sentence.location)
        return point.sentence;
    // The end is read and the first half shortened before the insert, which may move the list's
    // storage and leave the reference dangling.
    const int end = sentence.end();
    sentence.length = point.start - sentence.location;
    m_sentences.insert(point.sentence + 1, TextRange{point.start, end - point.start});
    // The indices after the split have moved.
    clearAudio();
    return point.sentence + 1;
}

void SpeechController::clearAudio()
{
    m_cache.clear();
    m_inFlight.clear();
    m_waiters.clear();
}

QList<int> SpeechController::heldAudio() const
{
    QList<int> held = m_cache.keys();
    std::sort(held.begin(), held.end());
    return held;
}

void SpeechController::trimAudio()
{
    // Two limits apply: first a window of sentences around the current one, then the byte cap
    // within that window.
    const int first = m_idx - heldBehind;
    const int last = m_idx + fetchedAhead;
    m_cache.removeIf([&](const auto &entry) { return entry.key() < first || entry.key() > last; });
    qsizetype bytes = 0;
    for (const QByteArray &audio : std::as_const(m_cache))
        bytes += audio.size();
    // The farthest behind go first, then the farthest ahead; the current one stays.
    QList<int> order;
    // If heldBehind and fetchedAhead were both 2 and the current sentence 5, audio would be given
    // up in the order 3, 4, 7, 6.
    for (int j = first; j < m_idx; ++j)
        order.append(j);
    for (int j = last; j > m_idx; --j)
        order.append(j);
    for (int j : std::as_const(order)) {
        if (bytes <= m_deps.heldAudioCap)
            break;
        // An index without audio yields an empty array and takes nothing off the sum.
        bytes -= m_cache.take(j).size();
    }
}

void SpeechController::dropPlayer()
{
    if (!m_player)
        return;
    m_player->disconnect(this);
    m_player->stop();
    // The player may be the sender of the signal being handled.
    m_player.release()->deleteLater();
}

void SpeechController::stopWordTimer()
{
    m_wordTimer->stop();
    m_words.clear();
    m_weights.clear();
    m_totalWeight = 0;
}

// Sentence audio.

void SpeechController::go(int i)
{
    if (i >= m_sentences.size()) {
        stop();
        return;
    }
    // Each start of a sentence gets its own number, which outdates callbacks left by the one
    // before. m_epoch stays, so fetches made ahead remain valid.
    const int g = ++m_generation;
    dropPlayer();
    stopWordTimer();
    i = std::max(i, 0);
    // Must precede trimAudio(), whose window is centred on m_idx.
    m_idx = i;
    trimAudio();
    setSentenceRange(m_sentences[i]);
    setWordRange(std::nullopt);
    setPlaying(true);
    setPaused(false);

    QPointer<SpeechController> self(this);
    auto play = [self, g, i] {
        if (self && self->m_generation == g && self->m_cache.contains(i))
            self->playAudio(self->m_cache.value(i));
    };
    if (m_cache.contains(i)) {
        play();
    } else {
        // The waiter is registered before the fetch, so that audio delivered without delay still
        // finds someone to play it.
        m_waiters[i].append(play);
        fetch(i);
        noteIfSlow(g, i);
    }
    // Sentences already held or requested are skipped inside fetch(), so asking again at each step
    // costs nothing.
    for (int ahead = 1; ahead <= fetchedAhead; ++ahead)
        fetch(i + ahead);
}

QCoro::Task<> SpeechController::noteIfSlow(int generation, int i)
{
    QPointer<SpeechController> self(this);
    auto wait = m_deps.sleep(slowVoiceNoteDelay);
    co_await std::move(wait);
    // After the wait the note is wanted only if the same sentence is still current, still lacks
    // audio and the reading is not paused.
    if (self && m_generation == generation && !m_cache.contains(i) && m_isPlaying)
        setNote(QStringLiteral("Preparo la voce…"));
}

void SpeechController::fetch(int i)
{
    if (i >= m_sentences.size() || i < 0 || m_cache.contains(i) || m_inFlight.contains(i))
        return;
    // Marked before the request starts, so a second call for the same sentence does not send it
    // twice.
    m_inFlight.insert(i);
    const TextRange range = m_sentences[i];
    const QString speech =
        SpeechText::cleanForSpeech(m_text.mid(range.location, range.length)).text;
    if (m_cloud)
        fetchCloud(i, speech, *m_cloud, m_lang, m_epoch);
    else
        fetchLocal(i, speech, m_voice, m_epoch);
}

// Tries until audio comes, the epoch changes or maxLocalFailures attempts have failed. The first
// failure also asks the server to start; later ones just wait and try again. With a limit of 3,
// the third failure ends the reading after its wait.
QCoro::Task<> SpeechController::fetchLocal(int i, QString text, QString voice, int epoch)
{
    QPointer<SpeechController> self(this);
    // With an empty voice name, the server picks the voice of the reading's language.
    const QString language = m_lang;
    for (int failures = 0;; ++failures) {
        if (m_epoch != epoch)
            co_return;
        std::optional<QByteArray> audio;
        try {
            auto request = KokoroServer::synth(text, voice, epoch, language);
            audio = co_await std::move(request);
        } catch (const std::exception &) {
        }
        // The guarded pointer is tested first, since m_epoch is gone with the controller. A stale
        // fetch leaves m_inFlight alone: the mark for i may belong to a newer request.
        if (!self || m_epoch != epoch)
            co_return;
        if (audio) {
            delivered(i, *audio);
            co_return;
        }
        if (failures == 0 && m_deps.server) {
            auto started = m_deps.server->ensureRunning();
            co_await std::move(started);
            if (!self)
                co_return;
        }
        auto wait = m_deps.sleep(localRetryDelay);
        co_await std::move(wait);
        if (!self)
            co_return;
        if (failures == maxLocalFailures - 1) {
            if (m_epoch == epoch) {
                m_inFlight.remove(i);
                // stop() clears the note, so the message is set afterwards.
                stop();
                setNote(QStringLiteral("Il motore vocale non risponde"));
            }
            co_return;
        }
    }
}

// Makes two attempts, then moves the whole reading to the system voice. A sentence fetched ahead
// can trigger this as well as the current one.
QCoro::Task<> SpeechController::fetchCloud(int i, QString text, CloudVoiceInfo service,
                                           QString lang, int epoch)
{
    QPointer<SpeechController> self(this);
    QString message;
    for (int attempt = 0;; ++attempt) {
        if (m_epoch != epoch)
            co_return;
        std::optional<QByteArray> audio;
        try {
            auto request = m_deps.cloudSynth(service, text, lang);
            audio = co_await std::move(request);
        } catch (const EngineError &error) {
            // The service's own message is kept for the note below; other failures get a general
            // one with the service's name.
            message = error.message();
        } catch (const std::exception &) {
            message = service.name + QStringLiteral(": errore");
        }
        if (!self || m_epoch != epoch)
            co_return;
        if (audio) {
            delivered(i, *audio);
            co_return;
        }
        if (attempt == 0) {
            auto wait = m_deps.sleep(cloudRetryDelay);
            co_await std::move(wait);
            if (!self)
                co_return;
            continue;
        }
        m_inFlight.remove(i);
        // The reading already went on with the system voice: once is enough.
        if (!m_cloud || m_backend == Backend::system)
            co_return;
        // The reading continues from the current sentence, which need not be the one whose fetch
        // failed.
        const int j = m_idx;
        m_cloud.reset();
        m_backend = Backend::system;
        clearAudio();
        speakSystem(j);
        // Set after speakSystem(), which clears the note.
        setNote(message + QStringLiteral(" — uso la voce di sistema."));
        co_return;
    }
}

void SpeechController::delivered(int i, const QByteArray &audio)
{
    m_inFlight.remove(i);
    m_cache.insert(i, audio);
    // The reading may have moved on without a new epoch, in which case audio now outside the
    // window is dropped again at once.
    trimAudio();
    // Taken out of the map before they run, because playing can lead back into go(), which adds
    // waiters of its own.
    const QList<std::function<void()>> actions = m_waiters.take(i);
    for (const auto &action : actions)
        action();
}

void SpeechController::playAudio(const QByteArray &data)
{
    // Audio that gives no player is skipped, and the reading goes on with the next sentence.
    if (!startPlayer(data)) {
        go(m_idx + 1);
        return;
    }
    setNote(QString());
    startWordTimer();
}

void SpeechController::playerFinished(AudioPlayer *player)
{
    // The signal arrives queued, so another player may have taken over meanwhile; only the end of
    // the current one moves the reading on.
    if (m_ownerID && m_player && m_player.get() == player)
        go(m_idx + 1);
}

// Sentence audio carries no word times here, so they are estimated: each word weighs its length
// plus 0.8 for the gap after it, unless it ends the sentence. "Ciao a tutti" gives 4.8, 1.8 and
// 5.0, in total 11.6.
void SpeechController::startWordTimer()
{
    stopWordTimer();
    if (!highlightsWords()) {
        setWordRange(std::nullopt);
        return;
    }
    const TextRange sentence = m_sentences[m_idx];
    m_words = SpeechText::words(m_text, sentence);
    for (const TextRange &word : std::as_const(m_words)) {
        const int a = word.location - sentence.location;
        const int b = word.length;
        const double weight = std::max(b, 1) + (a + b < sentence.length ? 0.8 : 0.0);
        m_weights.append(weight);
        m_totalWeight += weight;
    }
    if (!m_words.isEmpty() && m_totalWeight > 0)
        m_wordTimer->start();
}

void SpeechController::wordTimerTick()
{
    // A duration of zero or less would make the division below meaningless.
    if (!m_player || m_player->duration() <= 0)
        return;
    // Elapsed time becomes a point on the weight scale, and the first word whose running sum
    // reaches it is lit. Halfway through the example above the point is 5.8; the sums are 4.8 and
    // then 6.6, so "a" is chosen. The cap at 0.999 keeps the point below the total at the very
    // end.
    const double position =
        std::min(m_player->currentTime() / m_player->duration(), 0.999) * m_totalWeight;
    double sum = 0;
    for (qsizetype w = 0; w < m_words.size(); ++w) {
        sum += m_weights[w];
        if (sum >= position) {
            setWordRange(m_words[w]);
            return;
        }
    }
}

// System voice.

void SpeechController::speakSystem(int i)
{
    if (i >= m_sentences.size()) {
        stop();
        return;
    }
    ++m_generation;
    SystemVoice *voice = m_deps.systemVoice;
    if (voice->isSpeaking())
        voice->stop();
    i = std::max(i, 0);
    m_idx = i;
    m_systemOffset = m_sentences[i].location;
    setSentenceRange(m_sentences[i]);
    setWordRange(std::nullopt);
    setPlaying(true);
    setPaused(false);
    setNote(QString());
    SpeechText::Cleaned cleaned = SpeechText::cleanForSpeech(m_text.mid(m_systemOffset));
    // Links each character of the cleaned text to its place in the uncleaned remainder, so
    // reported words can be found in m_text.
    m_systemMap = std::move(cleaned.map);
    // Stored before speak(), so events from the new utterance match from the first one.
    m_systemTag = quint64(m_generation);
    voice->speak(cleaned.text, VoiceSettings::systemVoiceID(m_lang).value_or(QString()), m_lang,
                 m_rate, m_systemTag);
}

void SpeechController::systemWord(quint64 tag, int location, int length)
{
    // Events of a replaced utterance would be mapped against the wrong text.
    if (tag != m_systemTag || !m_ownerID || m_backend != Backend::system)
        return;
    const int entries = int(m_systemMap.size());
    int wordLocation = m_systemOffset + location;
    int wordLength = length;
    // With offset 100 and a map of 0, 1, 4, 5, a word at 2 of length 2 runs from 4 to 5 and
    // becomes {104, 2}. A location outside the map is used as it is, added to the offset.
    if (location >= 0 && location < entries) {
        const int first = m_systemMap[location];
        const int last =
            m_systemMap[std::min(std::max(location, location + length - 1), entries - 1)];
        wordLocation = m_systemOffset + first;
        wordLength = std::max(last - first + 1, 1);
    }
    // The views are never handed a range outside the text.
    wordLocation = std::clamp(wordLocation, 0, int(m_text.size()));
    wordLength = std::clamp(wordLength, 0, int(m_text.size()) - wordLocation);
    // Picks the last sentence starting at or before the word. Keeping m_idx current lets next(),
    // previous() and a rate change work from the sentence being heard.
    int k = 0;
    for (int s = 0; s < m_sentences.size() && m_sentences[s].location <= wordLocation; ++s)
        k = s;
    m_idx = k;
    setSentenceRange(m_sentences[k]);
    setWordRange(highlightsWords() ? std::optional<TextRange>(TextRange{wordLocation, wordLength})
                                   : std::nullopt);
}

void SpeechController::systemFinished(quint64 tag)
{
    // The utterance covered the rest of the text, so its end is the end of the reading.
    if (tag == m_systemTag && m_ownerID && m_backend == Backend::system &&
        !m_deps.systemVoice->isSpeaking())
        stop();
}

// Voice previews.

namespace {
QString sampleFor(const QString &language)
{
    // Languages without a sample of their own get the English one.
    return Voices::samples().value(language, Voices::samples().value(u"en"_qs));
}
} // namespace

void SpeechController::preview(const QString &language, const std::optional<QString> &voiceName,
                               bool system, const std::optional<QString> &systemVoiceID)
{
    if (system) {
        stop();
        m_backend = Backend::system;
        ++m_generation;
        // With no owner, the utterance's events change nothing.
        m_systemTag = quint64(m_generation);
        m_deps.systemVoice->speak(sampleFor(language), systemVoiceID.value_or(QString()), language,
                                  m_rate, m_systemTag);
        return;
    }
    if (!voiceName)
        return;
    stop();
    m_backend = Backend::kokoro;
    // Taken after stop(), which raises the counter itself; an earlier number would already be
    // outdated.
    const int g = ++m_generation;
    setNote(QStringLiteral("Anteprima…"));
    previewLocal(sampleFor(language), *voiceName, Voices::base(language), g);
}

QCoro::Task<> SpeechController::previewLocal(QString sample, QString voice, QString language,
                                             int generation)
{
    QPointer<SpeechController> self(this);
    bool running = false;
    if (m_deps.server) {
        auto started = m_deps.server->ensureRunning();
        running = co_await std::move(started);
    }
    if (!self)
        co_return;
    // Also reached when there is no server object, as running then stays false.
    if (!running) {
        setNote(QString());
        co_return;
    }
    std::optional<QByteArray> audio;
    try {
        auto request = KokoroServer::synth(sample, voice, std::nullopt, language);
        audio = co_await std::move(request);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    setNote(QString());
    // A reading or another preview started meanwhile has raised the counter, and this sample is
    // then not played.
    if (audio && m_generation == generation)
        startPlayer(*audio);
}

// Returns nothing on success and the message to show on failure. Audio that arrives after
// something else has started still counts as success but is not played.
QCoro::Task<std::optional<QString>> SpeechController::previewCloud(CloudVoiceInfo info,
                                                                   QString language)
{
    QPointer<SpeechController> self(this);
    stop();
    m_backend = Backend::kokoro;
    const int g = ++m_generation;
    setNote(QStringLiteral("Anteprima…"));
    std::optional<QByteArray> audio;
    QString message = QStringLiteral("Errore");
    try {
        auto request = m_deps.cloudSynth(info, sampleFor(language), language);
        audio = co_await std::move(request);
    } catch (const EngineError &error) {
        message = error.message();
    } catch (const std::exception &) {
    }
    // With the controller gone the caller still gets its result, without any member being touched.
    if (!self)
        co_return audio ? std::nullopt : std::optional<QString>(message);
    if (!audio) {
        setNote(QString());
        co_return message;
    }
    if (m_generation == g) {
        setNote(QString());
        startPlayer(*audio);
    }
    co_return std::nullopt;
}

bool SpeechController::startPlayer(const QByteArray &data)
{
    std::unique_ptr<AudioPlayer> player = m_deps.makePlayer ? m_deps.makePlayer(data) : nullptr;
    if (!player)
        return false;
    player->setRate(m_rate);
    AudioPlayer *raw = player.get();
    // Without an owner (a preview), its end advances nothing.
    connect(
        raw, &AudioPlayer::finished, this, [this, raw] { playerFinished(raw); },
        Qt::QueuedConnection);
    player->play();
    m_player = std::move(player);
    return true;
}
