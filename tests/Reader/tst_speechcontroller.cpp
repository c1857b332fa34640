/*
 * Reads short Italian texts through a SpeechController whose audio players, system voice and clock
 * are fakes and whose HTTP traffic goes to a mock server in the same process. init() builds the
 * fakes, a test stores its settings and installs its answers, and makeController() then ties them
 * together, so what the controller reads at creation must be stored before that call. From there
 * the test plays the outside world by hand: it reports words and ends of utterances, finishes
 * players, fires delays and releases held replies. What the system voice does shows as soon as
 * start() returns, while anything that crosses the mock server needs the event loop and is waited
 * for.
 */
#include "FakeAudioPlayer.h"
#include "FakeSystemVoice.h"
#include "KokoroProof.h"
#include "ManualSleep.h"
#include "MockHttpServer.h"
#include "NetworkCounter.h"
#include "Reader/KokoroServer.h"
#include "Reader/SpeechController.h"
#include "Reader/Voices.h"
#include "TestEnvironment.h"
#include "engines/EngineEndpoints.h"
#include "engines/EngineError.h"
#include "engines/Keychain.h"
#include "panel/HistoryStore.h"
#include "platform/Network.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The sentences start at 0, 17 and 36 and the text is 52 characters long; the offsets written as
// numbers in the tests (17, 20, 27) count on this.
const QString threeSentences = u"Prima frase qui. Seconda frase qui. Terza frase qui."_qs;

QString rangeText(const QString &text, const std::optional<TextRange> &range)
{
    return range ? text.mid(range->location, range->length) : u"<none>"_qs;
}

// The co_return after the throw is what makes this a coroutine. Without it the exception would
// leave the call itself instead of being kept in the task and thrown where the task is awaited.
QCoro::Task<QByteArray> failingCloud(int *calls)
{
    ++*calls;
    throw EngineError(u"ElevenLabs: voce non impostata"_qs);
    co_return {};
}

// Fails with something other than an EngineError, so there is no message fit for the user and the
// note has to fall back on a generic one.
QCoro::Task<QByteArray> brokenCloud(int *calls)
{
    ++*calls;
    throw std::runtime_error("socket");
    co_return {};
}

// Twelve words, so numbered() and numberedText() take indexes 0 to 11 and counts up to 12. With
// the full stop that numbered() adds, no sentence is contained in another, which lets the tests
// look for one with contains() and indexOf().
const QStringList numbers = {u"uno"_qs,    u"due"_qs,   u"tre"_qs,    u"quattro"_qs,
                             u"cinque"_qs, u"sei"_qs,   u"sette"_qs,  u"otto"_qs,
                             u"nove"_qs,   u"dieci"_qs, u"undici"_qs, u"dodici"_qs};

// "Frase uno." … the k-th sentence of numberedText().
QString numbered(int k)
{
    return u"Frase "_qs + numbers.at(k) + u"."_qs;
}

// Joins the sentences with one space, so the place of numbered(k) in the result is the start of
// sentence k and can be given to seek().
QString numberedText(int count)
{
    QStringList sentences;
    for (int k = 0; k < count; ++k)
        sentences.append(numbered(k));
    return sentences.join(u' ');
}

} // namespace

// One fresh set of fakes per test function and per data row. The controller is not built by
// init(), because many tests must first store a setting or fill in a dependency.
class TestSpeechController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Its two counts being equal is how the tests tell that the network has gone quiet; a check
    // that something was not played or not requested means little before that.
    std::unique_ptr<NetworkCounter> m_network;
    std::unique_ptr<MockHttpServer> m_mock;
    // Shared by the server object and the controller: a delay ends when a test fires it, or at
    // once after setAutoFire(true), so no test sits through a real retry pause.
    std::unique_ptr<ManualSleep> m_sleep;
    std::unique_ptr<KokoroServer> m_server;
    // The controller gets this and m_server as plain pointers, so both must outlive m_speech;
    // cleanup() resets them in that order.
    std::unique_ptr<FakeSystemVoice> m_voice;
    std::unique_ptr<FakeAudioPlayers> m_players;
    std::unique_ptr<SpeechController> m_speech;
    // How the mock local server answers "synth": audio naming the epoch and the text.
    std::function<MockHttpServer::Reply(const QJsonObject &)> m_synth;
    // How the mock answers the cloud services' requests.
    std::function<MockHttpServer::Reply(const MockHttpServer::Request &)> m_cloudReply;
    // Requests the program sent and replies it has handled: equal when no answer is still on
    // its way (a request the mock has seen may not be answered on the program's side yet).

    void makeController(SpeechController::Dependencies extra = {})
    {
        // These four fields are overwritten whatever the caller passed. The others, such as
        // outputAvailable, heldAudioCap or cloudSynth, reach the controller as the test set them.
        extra.makePlayer = m_players->factory();
        extra.systemVoice = m_voice.get();
        extra.server = m_server.get();
        extra.sleep = m_sleep->function();
        m_speech = std::make_unique<SpeechController>(std::move(extra));
    }

    // Makes the local engine look installed by creating three empty files; nothing in them is run
    // or read here, since the mock server gives the answers. Without this call a reading goes to
    // the system voice when no engine is stored. A failed QVERIFY returns from this helper and not
    // from the test that called it.
    void installLocalEngine()
    {
        const QString dir = KokoroServer::engineDir();
        QDir().mkpath(dir + u"/venv/bin"_qs);
        for (const char *marker : {"/venv/bin/python", "/kokoro-v1.0.onnx", "/voices-v1.0.bin"}) {
            QFile file(dir + QLatin1String(marker));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // The bodies of the synthesis requests in the order the mock received them. That is not the
    // order of the sentences when several are fetched at once, so first() and last() speak of
    // arrival.
    QList<QJsonObject> synthRequests() const
    {
        QList<QJsonObject> out;
        for (const auto &request : m_mock->requests()) {
            if (request.path == u"/synth")
                out.append(QJsonDocument::fromJson(request.body).object());
        }
        return out;
    }

    // The audio of the newest player, empty once that player has been dropped.
    QByteArray lastData() const
    {
        const FakeAudioPlayer *player = m_players->last();
        return player ? player->data() : QByteArray();
    }

    // Trimmed because a sentence is sent with the space that follows it: "Prima frase qui. " is
    // requested, "Prima frase qui." is compared.
    QStringList requestedTexts() const
    {
        QStringList out;
        for (const auto &body : synthRequests())
            out.append(body.value(u"text"_qs).toString().trimmed());
        return out;
    }

    // Stores the choice of voice engine. Tests that skip this call leave it unset, which selects
    // the local engine if installLocalEngine() was called.
    void setEngine(const QString &engine)
    {
        UserDefaults::standard().setValue(u"voiceEngine"_qs, engine);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // A lister that finds no voices keeps the tests independent of the machine's own. It
        // differs from the empty function that cleanup() passes, which takes the replacement away.
        Voices::setInstalledVoices([] { return QList<SystemVoiceInfo>{}; });
        m_mock = std::make_unique<MockHttpServer>();
        // A request of epoch 3 for "Prima frase qui. " gets "audio:3:Prima frase qui. ", so a
        // player's data tells which sentence it holds. A body without an epoch gives 0.
        m_synth = [](const QJsonObject &body) {
            return MockHttpServer::Reply::text(
                200,
                "audio:" + QByteArray::number(body.value(u"epoch"_qs).toInt()) + ":" +
                    body.value(u"text"_qs).toString().toUtf8(),
                "audio/wav");
        };
        // m_synth and m_cloudReply are looked up at each request, not copied here, so a test can
        // replace them after init() and the new answer holds from the next request on.
        m_mock->setHandler([this](const MockHttpServer::Request &request) {
            if (request.path == u"/version")
                return KokoroProof::versionReply(request);
            if (request.path == u"/voices")
                return MockHttpServer::Reply::json(200, "[]");
            if (request.path == u"/synth")
                return m_synth(QJsonDocument::fromJson(request.body).object());
            // Paths other than the three of the local server count as cloud requests. Unless a
            // test has installed an answer for them they get a 404.
            if (m_cloudReply)
                return m_cloudReply(request);
            return MockHttpServer::Reply::text(404, "");
        });
        // Both the local server and the cloud services are pointed at the mock, so a reading
        // through either stays on this machine.
        KokoroServer::setBaseUrl(m_mock->baseUrl());
        EngineEndpoints::setCurrent(EngineEndpoints::allAt(m_mock->baseUrl()));
        // The previous test's function may hold references to variables of that test, which are
        // gone by now; it has to be cleared before a request can reach it.
        m_cloudReply = {};
        m_sleep = std::make_unique<ManualSleep>();
        m_server = std::make_unique<KokoroServer>();
        // With the same clock as the controller, the server object's own waits are also under the
        // test's control.
        m_server->setSleep(m_sleep->function());
        m_voice = std::make_unique<FakeSystemVoice>();
        m_players = std::make_unique<FakeAudioPlayers>();
        m_network = std::make_unique<NetworkCounter>();
    }

    // Takes things down from the user to the used: the controller goes first because it holds
    // plain pointers to the voice and the server. The wait for the network comes after the mock is
    // gone, since some tests (pauseWhileWaitingDoesNothing, for one) end with replies held that no
    // test code releases.
    void cleanup()
    {
        m_speech.reset();
        m_voice.reset();
        m_server.reset();
        m_sleep.reset();
        m_mock.reset();
        // A reply still on its way would be counted by the next test.
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        m_network.reset();
        Network::setRequestHook({});
        m_players.reset();
        // Endpoints and installed voices are static settings that outlive this test's objects;
        // they are put back so that the next one does not start from them.
        EngineEndpoints::setCurrent(EngineEndpoints::production());
        Voices::setInstalledVoices({});
        m_env.reset();
    }

    // No sound output: the reading says so in its note rather than ending in silence, and the
    // next reading looks for an output again.
    void noSoundOutputSaysSo_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("system voice") << u"system"_qs;
        QTest::newRow("local voice") << u"kokoro"_qs;
    }
    // For both engines a start without an output must leave no owner, no speech, no player and no
    // request, just the note. The second half turns the output on and starts the same text again
    // on the same controller.
    void noSoundOutputSaysSo()
    {
        QFETCH(QString, engine);
        if (engine == u"kokoro")
            installLocalEngine();
        setEngine(engine);
        // The lambda refers to this variable, so setting it to true further down changes what the
        // controller is told on its next question.
        bool available = false;
        SpeechController::Dependencies deps;
        deps.outputAvailable = [&available] { return available; };
        makeController(std::move(deps));

        m_speech->start(u"reader"_qs, threeSentences, u"it-IT"_qs, 0);
        QCOMPARE(m_speech->note(), SpeechController::noOutputNote);
        QVERIFY(!m_speech->ownerID());
        QVERIFY(!m_speech->isPlaying());
        QVERIFY(m_voice->spoken().isEmpty());
        QCOMPARE(m_players->count(), 0);
        // Requests leave from the event loop, so the loop must run a little before "none were
        // sent" says anything. The note is checked again after it to see that nothing cleared it.
        QTest::qWait(5);
        QCOMPARE(synthRequests().size(), 0);
        QCOMPARE(m_speech->note(), SpeechController::noOutputNote);

        available = true;
        m_speech->start(u"reader"_qs, threeSentences, u"it-IT"_qs, 0);
        QCOMPARE(m_speech->ownerID(), u"reader"_qs);
        QVERIFY(m_speech->note() != SpeechController::noOutputNote);
        if (engine == u"system")
            QCOMPARE(m_voice->spoken().size(), 1);
        else
            QTRY_VERIFY(!synthRequests().isEmpty());
    }

    // System voice.

    void systemVoiceReadsTheRestAsOneUtterance()
    {
        // Follows one utterance from start to finish. The blanks around the text are cut before
        // reading, and positions count from the cut text, which is why ranges are compared against
        // threeSentences itself.
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, u"  "_qs + threeSentences + u"\n"_qs, u"it-IT"_qs, 0);
        QCOMPARE(m_voice->spoken().size(), 1);
        QCOMPARE(m_voice->last().text, threeSentences);
        // The region is dropped from the language: "it-IT" reaches the voice as "it".
        QCOMPARE(m_voice->last().language, u"it"_qs);
        QCOMPARE(m_speech->ownerID(), std::optional<QString>(u"reader"_qs));
        QVERIFY(m_speech->isReading(u"reader"_qs));
        // A sentence's range includes the space after it, so the ranges of neighbouring sentences
        // leave no gap.
        QCOMPARE(rangeText(threeSentences, m_speech->sentenceRange()), u"Prima frase qui. "_qs);
        QCOMPARE(HistoryStore::shared().entries().size(), 1);

        // A word of the second sentence moves the sentence and word highlight.
        const int second = int(threeSentences.indexOf(u"Seconda"));
        // Reports the word at 17, 7 characters long. The utterance began at 0, so its positions
        // and those of the text agree here.
        m_voice->word(second, 7);
        QCOMPARE(m_speech->sentenceIndex(), 1);
        QCOMPARE(rangeText(threeSentences, m_speech->sentenceRange()), u"Seconda frase qui. "_qs);
        QCOMPARE(rangeText(threeSentences, m_speech->wordRange()), u"Seconda"_qs);

        // A late word of an utterance that was replaced changes nothing.
        const quint64 oldTag = m_voice->last().tag;
        // Goes from sentence 1 to 2, which starts a new utterance with a new tag; the tag taken
        // just before now belongs to a replaced one.
        m_speech->next();
        QCOMPARE(m_voice->spoken().size(), 2);
        QVERIFY(m_voice->last().text.startsWith(u"Terza"));
        // Range 0 to 5 would fit the new utterance too, where it covers "Terza", so it is the tag
        // that has to turn this report away.
        m_voice->wordOf(oldTag, 0, 5);
        QCOMPARE(m_speech->sentenceIndex(), 2);
        // The highlight on "Seconda" went with the jump, and no word of the new utterance has been
        // reported yet.
        QCOMPARE(m_speech->wordRange(), std::nullopt);

        m_voice->finish();
        QCOMPARE(m_speech->ownerID(), std::nullopt);
        QVERIFY(!m_speech->isPlaying());
        QCOMPARE(m_speech->sentenceRange(), std::nullopt);
    }

    // The voice is given the word without its hyphen and line break, so positions in the utterance
    // and in the text differ from there on and must be mapped back.
    void hyphenatedWordHighlightedWhole()
    {
        setEngine(u"system"_qs);
        makeController();
        const QString text = u"Una parola spez-\nzata qui."_qs;
        m_speech->start(u"reader"_qs, text, u"it"_qs, 0);
        QCOMPARE(m_voice->last().text, u"Una parola spezzata qui."_qs);
        m_voice->word(11, 8); // "spezzata" in what the voice was given
        // Eight spoken characters from 11 map to ten in the text, 11 to 21, because the hyphen and
        // the line break inside the word belong to the highlight.
        QCOMPARE(rangeText(text, m_speech->wordRange()), u"spez-\nzata"_qs);

        // Positions past the utterance never yield a range outside the text.
        m_voice->word(200, 5);
        // The utterance has 24 characters and the text 26; a report at 200 still has to give a
        // range that ends within the text.
        QVERIFY(m_speech->wordRange()->end() <= text.size());
    }

    // The setting decides about the word range alone. With "sentence" and "none" the sentence
    // index must still move on as words are reported.
    void highlightSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("words");
        QTest::newRow("word") << u"word"_qs << true;
        QTest::newRow("sentence") << u"sentence"_qs << false;
        QTest::newRow("none") << u"none"_qs << false;
    }

    void highlightSetting()
    {
        QFETCH(QString, setting);
        QFETCH(bool, words);
        UserDefaults::standard().setValue(u"voiceHighlight"_qs, setting);
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        // Position 17 is the start of "Seconda", so the index goes to 1 whatever the setting says.
        m_voice->word(17, 7);
        QCOMPARE(m_speech->sentenceIndex(), 1);
        QCOMPARE(m_speech->wordRange().has_value(), words);
    }

    // There is one reading at a time: a start by another owner takes over the voice, and the first
    // owner is no longer reading although it did not call stop().
    void ownerChangeEndsTheOtherReading()
    {
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        m_speech->start(u"panel.result"_qs, u"Altro testo."_qs, u"en"_qs, 0);
        QVERIFY(!m_speech->isReading(u"reader"_qs));
        QVERIFY(m_speech->isReading(u"panel.result"_qs));
        QCOMPARE(m_voice->last().text, u"Altro testo."_qs);
    }

    // A start with blank text ends the reading in progress, even another owner's, and begins none.
    // The single history entry is the one of the first start; the blank text adds nothing.
    void blankTextOnlyStops()
    {
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        m_speech->start(u"panel.source"_qs, u"  \n "_qs, u"it"_qs, 0);
        QCOMPARE(m_speech->ownerID(), std::nullopt);
        QVERIFY(!m_voice->isSpeaking());
        QCOMPARE(HistoryStore::shared().entries().size(), 1);
    }

    // Offset 27 falls inside "frase" of the second sentence, which spans 25 to 30, so reading
    // starts from 25. The negative offset reads from the beginning like 0 does, but only the start
    // at exactly 0 adds a history entry.
    void startOffset_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("utterance");
        QTest::addColumn<int>("history");
        QTest::newRow("start") << 0 << threeSentences << 1;
        QTest::newRow("middle of a word of the second sentence")
            << 27 << u"frase qui. Terza frase qui."_qs << 0;
        QTest::newRow("negative") << -4 << threeSentences << 0;
    }

    void startOffset()
    {
        QFETCH(int, from);
        QFETCH(QString, utterance);
        QFETCH(int, history);
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, from);
        QCOMPARE(m_voice->last().text, utterance);
        QCOMPARE(HistoryStore::shared().entries().size(), history);
    }

    // Walks one system reading through its controls. Pausing and resuming keep the utterance,
    // while a seek or a jump replaces it with a new one that runs from the new place to the end of
    // the text.
    void systemPauseResumeSeekAndJumps()
    {
        setEngine(u"system"_qs);
        makeController();
        m_speech->seek(5); // idle: nothing plays
        QCOMPARE(m_voice->spoken().size(), 0);

        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        m_speech->pauseResume();
        QVERIFY(m_voice->isPaused());
        QVERIFY(m_speech->isPaused() && !m_speech->isPlaying());
        m_speech->pauseResume();
        QVERIFY(!m_voice->isPaused());
        QVERIFY(m_speech->isPlaying());
        QCOMPARE(m_voice->spoken().size(), 1); // the same utterance goes on

        // Position 38 is inside "Terza"; reading starts from 36, where both the word and its
        // sentence begin.
        m_speech->seek(int(threeSentences.indexOf(u"Terza")) + 2);
        QCOMPARE(m_voice->last().text, u"Terza frase qui."_qs);

        // Sentence index through the two calls below: 2 to 1, then 1 to 0, and the last previous()
        // stays at 0 and reads the whole text again.
        m_speech->previous();
        QVERIFY(m_voice->last().text.startsWith(u"Seconda"));
        m_speech->previous();
        m_speech->previous(); // on the first sentence: the first again
        QCOMPARE(m_voice->last().text, threeSentences);
        // From sentence 0 these go to 1, to 2, and past the end. The third call finds no sentence
        // and ends the reading, owner included.
        m_speech->next();
        m_speech->next();
        m_speech->next(); // past the last: the reading ends
        QCOMPARE(m_speech->ownerID(), std::nullopt);
        QVERIFY(!m_speech->isPlaying());
    }

    // stop() takes away the owner but leaves the text and the position, so previous() goes from
    // sentence 4 to 3 and speaks from there. As no start() came before it, that speech belongs to
    // no owner.
    void previousAfterStopPlaysWithoutOwner()
    {
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, u"Uno. Due. Tre. Quattro. Cinque."_qs, u"it"_qs, 0);
        for (int i = 0; i < 4; ++i)
            m_speech->next();
        QCOMPARE(m_speech->sentenceIndex(), 4);
        m_speech->stop();
        m_speech->previous();
        QCOMPARE(m_voice->last().text, u"Quattro. Cinque."_qs);
        QCOMPARE(m_speech->ownerID(), std::nullopt);
        QVERIFY(m_speech->isPlaying());
        m_voice->finish(); // its end resets nothing
        QVERIFY(m_speech->isPlaying());
    }

    // Stored rates are held between 0.5 and 2: 3.0 becomes 2 and 0.2 becomes 0.5. Zero counts as
    // not set and gives 1, rather than being raised to 0.5.
    void rateAtCreation_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<float>("rate");
        QTest::newRow("above the range") << QJsonValue(3.0) << 2.0f;
        QTest::newRow("below the range") << QJsonValue(0.2) << 0.5f;
        QTest::newRow("zero") << QJsonValue(0) << 1.0f;
        QTest::newRow("absent") << QJsonValue() << 1.0f;
        QTest::newRow("in range") << QJsonValue(1.25) << 1.25f;
    }

    void rateAtCreation()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(float, rate);
        // Must come before makeController(), since the rate is taken from the settings when the
        // controller is created.
        UserDefaults::standard().setValue(u"voiceRate"_qs, stored);
        makeController();
        QCOMPARE(m_speech->rate(), rate);
    }

    // A new rate takes effect on the system voice by speaking again from the start of the current
    // sentence, not from the word reached, and is stored for later readings.
    void rateChangeRestartsTheSystemSentence()
    {
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        // Position 20 lies inside "Seconda", so the current sentence is the second; the restarted
        // utterance therefore begins at 17 and leaves the first sentence out.
        m_voice->word(20, 5);
        m_speech->setRate(1.5f);
        QCOMPARE(UserDefaults::standard().doubleValue(u"voiceRate"_qs), std::optional<double>(1.5));
        QCOMPARE(m_voice->spoken().size(), 2);
        QCOMPARE(m_voice->last().text, u"Seconda frase qui. Terza frase qui."_qs);
        QCOMPARE(m_voice->last().rate, 1.5);
    }

    // Local neural voice.

    void localReadingPrefetchesTwo()
    {
        // Follows a local reading to its end. Four sentences are used so that one lies beyond the
        // first fetch: the current sentence and the two after it are asked for at once, the fourth
        // when the second begins.
        installLocalEngine();
        makeController();
        m_speech->start(u"reader"_qs, threeSentences + u" Quarta frase qui."_qs, u"it"_qs, 0);
        QCOMPARE(m_voice->spoken().size(), 0);
        QTRY_COMPARE(m_players->count(), 1);
        // Requests travel on parallel connections: their order of arrival is not fixed.
        QTRY_COMPARE(requestedTexts().size(), 3);
        QStringList texts = requestedTexts();
        texts.sort();
        QCOMPARE(texts, (QStringList{u"Prima frase qui."_qs, u"Seconda frase qui."_qs,
                                     u"Terza frase qui."_qs}));
        const int epoch = synthRequests().last().value(u"epoch"_qs).toInt();
        QCOMPARE(synthRequests().first().value(u"voice"_qs).toString(), u"if_sara"_qs);
        // The fake answer ends with the text it was asked for, so this tells that sentence 0 is
        // playing, even if another answer came in first.
        QVERIFY(m_players->last()->data().endsWith("Prima frase qui. "));
        QVERIFY(m_players->last()->isPlaying());
        QCOMPARE(m_speech->note(), QString());

        // The end of a sentence plays the next one from the cache and asks for one more.
        m_players->last()->finish();
        QTRY_COMPARE(m_players->count(), 2);
        QVERIFY(m_players->last()->data().endsWith("Seconda frase qui. "));
        QCOMPARE(m_speech->sentenceIndex(), 1);
        QTRY_COMPARE(requestedTexts().size(), 4);
        // Moving on at the natural end of a sentence keeps the epoch, so answers already on their
        // way stay valid. A jump raises it, as staleFetchIsDropped shows.
        QCOMPARE(synthRequests().last().value(u"epoch"_qs).toInt(), epoch);

        // Pause and resume act on the player.
        m_speech->pauseResume();
        QVERIFY(!m_players->last()->isPlaying());
        QVERIFY(m_speech->isPaused());
        m_speech->pauseResume();
        QVERIFY(m_players->last()->isPlaying());

        // The rate goes to the player at once.
        m_speech->setRate(1.25f);
        // Unlike the system voice, an audio player changes speed in place, so the sentence is not
        // started again.
        QCOMPARE(m_players->last()->rate(), 1.25);

        // The end of the last sentence ends the reading. A jump drops the answers still on
        // their way and asks again, and the player of the sentence left is gone meanwhile.
        m_speech->next();
        // The two calls go from sentence 1 to 3, the last. The wait uses lastData() because there
        // may be no player at all until the new answer arrives.
        m_speech->next();
        QTRY_VERIFY(lastData().endsWith("Quarta frase qui."));
        m_players->last()->finish();
        QTRY_COMPARE(m_speech->ownerID(), std::nullopt);
        QVERIFY(!m_speech->isPlaying());
        QCOMPARE(m_speech->sentenceRange(), std::nullopt);
    }

    // An empty stored voice name goes with the language, so the server reads it with that
    // language's own voice.
    void emptyVoiceNameGoesWithTheLanguage()
    {
        // Tells an empty voice name apart from an absent one. The empty string is sent on as it
        // is, with the short language beside it, so "en-US" travels as "en" and "fr-FR" as "fr".
        installLocalEngine();
        UserDefaults::standard().setValue(u"voice.k.en"_qs, QString());
        makeController();
        m_speech->start(u"reader"_qs, u"One sentence here."_qs, u"en-US"_qs, 0);
        QTRY_COMPARE(synthRequests().size(), 1);
        QCOMPARE(synthRequests().first().value(u"voice"_qs), QJsonValue(QString()));
        QCOMPARE(synthRequests().first().value(u"lang"_qs), QJsonValue(u"en"_qs));

        // QString() is a voice that is present and empty, so the preview goes ahead; std::nullopt
        // in its place would do nothing, as localPreviewWithoutVoiceChangesNothing checks.
        m_speech->preview(u"fr-FR"_qs, QString(), false, std::nullopt);
        QTRY_COMPARE(synthRequests().size(), 2);
        QCOMPARE(synthRequests().last().value(u"lang"_qs), QJsonValue(u"fr"_qs));
    }

    // Jumps to a sentence whose audio is still on its way. The answer to the first request must
    // not be played when it finally comes, as the jump has already asked again and is playing the
    // newer one.
    void staleFetchIsDropped()
    {
        installLocalEngine();
        int second = 0;
        m_synth = [&second](const QJsonObject &body) {
            const QString text = body.value(u"text"_qs).toString();
            // The first request for the second sentence is answered only when the test says.
            if (text.startsWith(u"Seconda") && second++ == 0)
                return MockHttpServer::Reply::held();
            return MockHttpServer::Reply::text(200, "new:" + text.toUtf8());
        };
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        QTRY_COMPARE(m_players->count(), 1);
        // All three requests must have reached the mock before the jump, so that the held reply is
        // the one for the old epoch.
        QTRY_COMPARE(requestedTexts().size(), 3);
        // Requests arrive in no fixed order, so the highest epoch among them is taken rather than
        // that of the last one.
        int firstEpoch = -1;
        for (const auto &body : synthRequests())
            firstEpoch = std::max(firstEpoch, body.value(u"epoch"_qs).toInt());

        // next() while the second sentence is still on its way asks for it again.
        m_speech->next();
        QTRY_COMPARE(requestedTexts().count(u"Seconda frase qui."_qs), 2);
        QVERIFY(synthRequests().last().value(u"epoch"_qs).toInt() > firstEpoch);
        QTRY_COMPARE(m_players->count(), 2);
        QVERIFY(m_players->last()->data().startsWith("new:Seconda"));

        // The old reply arrives late: nothing plays it.
        QVERIFY(m_mock->pushPiece("old"));
        QVERIFY(m_mock->finishHeld());
        // Once the late reply has been handled by the program, an unchanged player count shows
        // that it was dropped and not just slow.
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        QCOMPARE(m_players->count(), 2);
        QVERIFY(m_players->last()->isPlaying());
    }

    // Through a long reading, audio is held for the current sentence, the two fetched ahead
    // and two behind, and within the cap (the farthest behind dropped first, then the farthest
    // ahead, never the current one). Every answer is 1000 bytes.
    void audioHeldAroundTheCurrentSentence_data()
    {
        // With 1000 bytes an answer, 4500 has room for four of the five in the window, so k-2
        // goes. 2500 has room for two: k-2, k-1 and then k+2 go, which leaves k and k+1. At 900
        // even one answer is too much, but the current one is kept.
        QTest::addColumn<qsizetype>("cap");
        QTest::addColumn<int>("behind");
        QTest::addColumn<int>("ahead");
        QTest::newRow("default cap") << SpeechController::defaultHeldAudioCap << 2 << 2;
        QTest::newRow("room for four") << qsizetype(4500) << 1 << 2;
        QTest::newRow("room for two") << qsizetype(2500) << 0 << 1;
        QTest::newRow("one answer over the cap") << qsizetype(900) << 0 << 0;
    }

    void audioHeldAroundTheCurrentSentence()
    {
        QFETCH(qsizetype, cap);
        QFETCH(int, behind);
        QFETCH(int, ahead);
        installLocalEngine();
        m_synth = [](const QJsonObject &body) {
            const QByteArray text = body.value(u"text"_qs).toString().toUtf8();
            // Pads each answer to exactly 1000 bytes and keeps the text at its end, so that the
            // cap can be worked out in whole answers and the player's sentence still recognised.
            return MockHttpServer::Reply::text(200, QByteArray(1000 - text.size(), 'a') + text,
                                               "audio/wav");
        };
        SpeechController::Dependencies deps;
        deps.heldAudioCap = cap;
        makeController(std::move(deps));
        const int count = int(numbers.size());
        m_speech->start(u"reader"_qs, numberedText(count), u"it"_qs, 0);
        for (int k = 0; k < count; ++k) {
            // With a small cap the next sentence may not be held when the current one ends, and
            // then it is fetched again; so the new player is waited for, not expected at once.
            QTRY_VERIFY(lastData().contains(numbered(k).toUtf8()));
            QCOMPARE(m_speech->sentenceIndex(), k);
            // What is held changes with each answer that arrives, so it is looked at once none is
            // on its way.
            QTRY_COMPARE(m_network->finished(), m_network->sent());
            const QList<int> held = m_speech->heldAudio();
            QVERIFY2(held.contains(k) && held.first() >= k - 2 && held.last() <= k + 2,
                     qPrintable(u"sentence %1"_qs.arg(k)));
            // Away from the ends of the text the window is whole.
            if (k >= 2 && k + 2 < count) {
                // With twelve sentences this applies for k from 2 to 9. For k = 5 the default cap
                // gives 3 to 7, and room for four gives 4 to 7.
                QList<int> expected;
                for (int j = k - behind; j <= k + ahead; ++j)
                    expected.append(j);
                QCOMPARE(held, expected);
            }
            m_players->last()->finish();
        }
        QTRY_COMPARE(m_speech->ownerID(), std::nullopt);
        QCOMPARE(m_speech->heldAudio(), QList<int>());
    }

    // Going back one sentence plays held audio; going back further asks for the dropped audio
    // again and plays it. An answer for a jump that was superseded is dropped, even for a
    // sentence inside the window.
    void seekBackFetchesDroppedAudioAgain()
    {
        // Moves back and forth over nine sentences and tells held audio from dropped audio by the
        // number of requests and by whether a player exists as soon as the call returns.
        installLocalEngine();
        bool holdFirst = false;
        m_synth = [&holdFirst](const QJsonObject &body) {
            const QString text = body.value(u"text"_qs).toString();
            if (holdFirst && text.startsWith(numbered(0)))
                return MockHttpServer::Reply::held();
            return MockHttpServer::Reply::text(200, "audio:" + text.toUtf8(), "audio/wav");
        };
        makeController();
        const QString text = numberedText(9);
        m_speech->start(u"reader"_qs, text, u"it"_qs, 0);
        // Finishes sentences 0 to 4, which leaves sentence 5 current and 3 to 7 held.
        for (int k = 0; k < 5; ++k) {
            QTRY_VERIFY(lastData().contains(numbered(k).toUtf8()));
            m_players->last()->finish();
        }
        QTRY_VERIFY(lastData().contains(numbered(5).toUtf8()));
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        QCOMPARE(m_speech->heldAudio(), (QList<int>{3, 4, 5, 6, 7}));

        const int requests = m_mock->requestCount();
        m_speech->previous();
        // Checked without waiting: sentence 4 is still held, so its player is made within
        // previous().
        QVERIFY(lastData().contains(numbered(4).toUtf8()));
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        // Sentence 4 wants 5 and 6 ahead of it, and both are held already. Sentence 2, two behind,
        // was dropped and is not fetched again, because fetching goes forward only.
        QCOMPARE(m_mock->requestCount(), requests);

        m_speech->seek(0);
        QTRY_VERIFY(lastData().contains(numbered(0).toUtf8()));
        QCOMPARE(m_speech->sentenceIndex(), 0);
        // The first request came at the start of the reading; the second is this one, as the audio
        // for sentence 0 was dropped long before.
        QCOMPARE(requestedTexts().count(numbered(0)), 2);
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        QCOMPARE(m_speech->heldAudio(), (QList<int>{0, 1, 2}));

        // Far ahead, then back to the first (its answer held back), then on to the second
        // before that answer comes.
        m_speech->seek(int(text.indexOf(numbered(7))));
        QTRY_VERIFY(lastData().contains(numbered(7).toUtf8()));
        // Set only now, so that the answers to the first two requests for sentence 0 were not
        // affected; the third is held.
        holdFirst = true;
        m_speech->seek(0);
        QTRY_COMPARE(requestedTexts().count(numbered(0)), 3);
        // The two sentences ahead have arrived while the current one is still awaited, so the
        // window has a hole at 0 and nothing new is playing.
        QTRY_COMPARE(m_speech->heldAudio(), (QList<int>{1, 2}));
        const int players = m_players->count();
        m_speech->seek(int(text.indexOf(numbered(1))));
        // Sentence 1 is held from the fetch ahead, so its player appears before any answer comes.
        QCOMPARE(m_players->count(), players + 1);
        QVERIFY(lastData().contains(numbered(1).toUtf8()));
        QVERIFY(m_mock->pushPiece("audio:" + numbered(0).toUtf8()));
        QVERIFY(m_mock->finishHeld());
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        QCOMPARE(m_players->count(), players + 1);
        QVERIFY(m_players->last()->isPlaying());
        // Sentence 0 is just one behind and would fit the window, yet it is missing: its answer
        // belonged to the jump that was replaced, so it was neither played nor kept.
        QCOMPARE(m_speech->heldAudio(), (QList<int>{1, 2, 3}));
    }

    // While the first answer is awaited there is no player to pause. pauseResume() then leaves the
    // state alone, so the reading still counts as playing and starts when the audio comes.
    void pauseWhileWaitingDoesNothing()
    {
        installLocalEngine();
        m_synth = [](const QJsonObject &) { return MockHttpServer::Reply::held(); };
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        QTRY_COMPARE(requestedTexts().size(), 3);
        m_speech->pauseResume();
        QVERIFY(m_speech->isPlaying());
        QVERIFY(!m_speech->isPaused());
    }

    void slowVoiceNote_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::newRow("audio after 1.2 s") << true;
        QTest::newRow("audio before 1.2 s") << false;
    }

    // The same steps in two orders: the delay fires before the audio and the note appears until
    // the audio comes, or it fires after the audio and must not put up a note over a sentence that
    // is playing.
    void slowVoiceNote()
    {
        QFETCH(bool, slow);
        installLocalEngine();
        m_synth = [](const QJsonObject &body) {
            // Just the first sentence is held, so that one release is enough and the fetches ahead
            // do not stand in the way.
            if (body.value(u"text"_qs).toString().startsWith(u"Prima"))
                return MockHttpServer::Reply::held();
            return MockHttpServer::Reply::text(200, "audio");
        };
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        QTRY_COMPARE(m_sleep->pending(SpeechController::slowVoiceNoteDelay), 1);
        QTRY_COMPARE(requestedTexts().size(), 3);
        // Releases the first sentence and waits for its player. A check that fails in here leaves
        // the lambda, not the test.
        const auto deliver = [&] {
            QVERIFY(m_mock->pushPiece("audio:Prima"));
            m_mock->finishHeld();
            QTRY_COMPARE(m_players->count(), 1);
        };
        if (slow) {
            m_sleep->fire(SpeechController::slowVoiceNoteDelay);
            QTRY_COMPARE(m_speech->note(), u"Preparo la voce…"_qs);
            deliver();
            QCOMPARE(m_speech->note(), QString());
        } else {
            deliver();
            m_sleep->fire(SpeechController::slowVoiceNoteDelay);
            // Gives whatever follows the fired delay a chance to run before the note is found
            // empty.
            QTest::qWait(10);
            QCOMPARE(m_speech->note(), QString());
        }
    }

    // Checked right after start() without running the event loop: the server object has had no
    // answer from the mock yet, so the reading is still at the stage of starting it.
    void startingNoteWhileTheServerStarts()
    {
        installLocalEngine();
        m_synth = [](const QJsonObject &) { return MockHttpServer::Reply::held(); };
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        QCOMPARE(m_speech->note(), u"Avvio del motore vocale…"_qs);
    }

    // The answers differ by their prefix alone: the data that begins with "bad:" gives no usable
    // player. The reading then moves on to the second sentence instead of stopping, and the player
    // count is still 1.
    void undecodableAudioIsSkipped()
    {
        installLocalEngine();
        m_synth = [](const QJsonObject &body) {
            const QString text = body.value(u"text"_qs).toString();
            return MockHttpServer::Reply::text(200, (text.startsWith(u"Prima") ? "bad:" : "ok:") +
                                                        text.toUtf8());
        };
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        QTRY_COMPARE(m_players->count(), 1);
        QVERIFY(m_players->last()->data().endsWith("Seconda frase qui. "));
        QCOMPARE(m_speech->sentenceIndex(), 1);
    }

    // With the delays firing by themselves, the retries follow each other at once. The text is a
    // single sentence, so no fetch ahead adds requests and their number equals the failures
    // allowed before the reading gives up, with its owner gone and a note left.
    void serverThatNeverAnswersStopsAfterSixtyFailures()
    {
        installLocalEngine();
        m_synth = [](const QJsonObject &) { return MockHttpServer::Reply::text(500, ""); };
        m_sleep->setAutoFire(true);
        makeController();
        m_speech->start(u"reader"_qs, u"Una sola frase."_qs, u"it"_qs, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_speech->ownerID(), std::nullopt, 20000);
        QCOMPARE(m_speech->note(), u"Il motore vocale non risponde"_qs);
        QCOMPARE(requestedTexts().size(), SpeechController::maxLocalFailures);
    }

    // The rows with the engine installed show that the cause lies elsewhere: a language it has no
    // voice for, a cloud service without a key, or an engine name that is not known. In each of
    // these the system voice reads.
    void localLanguageMissingUsesTheSystemVoice_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("system");
        QTest::newRow("absent engine, installed") << QString() << u"it"_qs << true << false;
        QTest::newRow("absent engine, not installed") << QString() << u"it"_qs << false << true;
        QTest::newRow("language without local voice") << u"kokoro"_qs << u"de"_qs << true << true;
        QTest::newRow("unusable cloud service") << u"openai"_qs << u"it"_qs << true << true;
        QTest::newRow("unknown engine") << u"nessuno"_qs << u"it"_qs << true << true;
    }

    void localLanguageMissingUsesTheSystemVoice()
    {
        QFETCH(QString, engine);
        QFETCH(QString, language);
        QFETCH(bool, installed);
        QFETCH(bool, system);
        if (installed)
            installLocalEngine();
        // The rows with a null name leave the setting absent, which is not the same as storing an
        // empty one.
        if (!engine.isNull())
            setEngine(engine);
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, language, 0);
        QCOMPARE(m_voice->spoken().size(), system ? 1 : 0);
    }

    // Cloud.

    void cloudFailureFallsBackOnce_data()
    {
        // The message of an EngineError goes into the note word for word, even where it names
        // another service than the chosen one. For other exceptions the note is made from the
        // service's name, here "OpenAI".
        QTest::addColumn<bool>("engineError");
        QTest::addColumn<QString>("note");
        QTest::newRow("service message")
            << true << u"ElevenLabs: voce non impostata — uso la voce di sistema."_qs;
        QTest::newRow("other failure") << false << u"OpenAI: errore — uso la voce di sistema."_qs;
    }

    void cloudFailureFallsBackOnce()
    {
        QFETCH(bool, engineError);
        QFETCH(QString, note);
        setEngine(u"openai"_qs);
        m_sleep->setAutoFire(true);
        SpeechController::Dependencies deps;
        // Answers for whatever id it is asked, and the next dependency calls the service usable,
        // so the reading gets as far as the synthesis without a stored key.
        deps.cloudByID = [](const QString &id) -> std::optional<CloudVoiceInfo> {
            CloudVoiceInfo info;
            info.id = id;
            info.name = u"OpenAI"_qs;
            return info;
        };
        deps.cloudUsable = [](const CloudVoiceInfo &) { return true; };
        // The lambda keeps its own share of the counter, so the pointer given to the coroutines
        // stays good for as long as the controller can call it.
        const auto calls = std::make_shared<int>(0);
        deps.cloudSynth = [calls, engineError](CloudVoiceInfo, QString, QString) {
            return engineError ? failingCloud(calls.get()) : brokenCloud(calls.get());
        };
        makeController(std::move(deps));
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        QTRY_COMPARE(m_voice->spoken().size(), 1);
        QCOMPARE(m_voice->last().text, threeSentences);
        QCOMPARE(m_speech->note(), note);
        // The prefetches of the same reading fail too (two tries for each of the three
        // sentences), but the fallback happened already.
        QTRY_COMPARE(*calls, 6);
        // Six failed calls and still one utterance: the failures of the sentences fetched ahead
        // must not start the system voice again over the one already speaking.
        QCOMPARE(m_voice->spoken().size(), 1);
        QCOMPARE(m_speech->ownerID(), std::optional<QString>(u"reader"_qs));
    }

    // A reading through each cloud service, and the switch to the system voice when the
    // service refuses.
    void readingThroughEachCloudService_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("refused");
        for (const CloudVoiceInfo &info : CloudVoice::all()) {
            QTest::addRow("%s", qPrintable(info.id)) << info.id << false;
            QTest::addRow("%s refused", qPrintable(info.id)) << info.id << true;
        }
    }

    void readingThroughEachCloudService()
    {
        QFETCH(QString, id);
        QFETCH(bool, refused);
        setEngine(id);
        // Key, region and address are stored for every service alike; which of them a service
        // needs differs, and without them it would not be usable and the system voice would read
        // instead.
        Keychain::set(u"tts."_qs + id, u"k"_qs);
        UserDefaults::standard().setValue(u"tts.azure.region"_qs, u"eu"_qs);
        UserDefaults::standard().setValue(u"tts.custom.url"_qs, m_mock->baseUrl().toString());
        m_sleep->setAutoFire(true);
        // Refers to this test's variables, so it must not outlive the test as a live answer;
        // init() clears it for the next one.
        m_cloudReply = [&](const MockHttpServer::Request &request) {
            if (refused)
                return MockHttpServer::Reply::json(401, "{}");
            // Here the audio comes as base64 inside JSON, while the other services answer with the
            // audio bytes themselves.
            if (id == u"google")
                return MockHttpServer::Reply::json(200, "{\"audioContent\":\"Y2xvdWQ=\"}");
            return MockHttpServer::Reply::text(200, "cloud:" + request.body, "audio/mpeg");
        };
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        if (refused) {
            QTRY_COMPARE(m_voice->spoken().size(), 1);
            QCOMPARE(m_speech->note(), CloudVoice::byID(id)->name +
                                           u": chiave non valida o non autorizzata — uso la "
                                           "voce di sistema."_qs);
            // A refused key gives no audio for any of the three sentences, so no player is made,
            // and the fallback again speaks just once.
            QCOMPARE(m_players->count(), 0);
        } else {
            QTRY_COMPARE(m_players->count(), 1);
            QVERIFY(m_players->last()->data().startsWith("cloud"));
            QCOMPARE(m_voice->spoken().size(), 0);
            QCOMPARE(m_speech->note(), QString());
        }
        QCOMPARE(m_speech->ownerID(), std::optional<QString>(u"reader"_qs));
    }

    // Word estimate on audio.

    void wordEstimateFollowsThePlayer()
    {
        // Audio brings no word reports, so the word is worked out from the player's time and
        // length: 0 of 2 seconds gives the first word, 1.99 the last. The highlight follows the
        // player by itself some time later, hence the waits.
        installLocalEngine();
        makeController();
        m_speech->start(u"reader"_qs, u"Uno due tre."_qs, u"it"_qs, 0);
        QTRY_COMPARE(m_players->count(), 1);
        FakeAudioPlayer *player = m_players->last();
        player->setDuration(2.0);
        player->setCurrentTime(0.0);
        QTRY_COMPARE(rangeText(m_speech->text(), m_speech->wordRange()), u"Uno"_qs);
        player->setCurrentTime(1.99);
        QTRY_COMPARE(rangeText(m_speech->text(), m_speech->wordRange()), u"tre"_qs);
    }

    // Voice previews.

    void systemPreviewEndsTheReading()
    {
        // A sample spoken by the system voice ends the reading, and its own reports must not be
        // taken for words of the text that was being read.
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        m_speech->setRate(1.5f);
        // Counted after setRate(), which has itself started the sentence again and so added an
        // utterance.
        const qsizetype before = m_voice->spoken().size();
        m_speech->preview(u"xx"_qs, std::nullopt, true, u"voice-1"_qs);
        QCOMPARE(m_voice->spoken().size(), before + 1);
        // There is no sample for "xx", so the English one is spoken.
        QCOMPARE(m_voice->last().text, Voices::samples().value(u"en"_qs));
        QCOMPARE(m_voice->last().voiceId, u"voice-1"_qs);
        QCOMPARE(m_voice->last().rate, 1.5);
        QCOMPARE(m_speech->ownerID(), std::nullopt);
        QVERIFY(!m_speech->isPlaying());
        // The sample's words and end touch nothing.
        m_voice->word(0, 5);
        QCOMPARE(m_speech->wordRange(), std::nullopt);
        m_voice->finish();
        QCOMPARE(m_voice->spoken().size(), before + 1);
        QCOMPARE(m_speech->note(), QString());
    }

    void localPreviewWithoutVoiceChangesNothing()
    {
        // With neither a system voice nor a local one given there is nothing to play, and the
        // preview must return before it stops the reading.
        setEngine(u"system"_qs);
        makeController();
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        m_speech->preview(u"it"_qs, std::nullopt, false, std::nullopt);
        QVERIFY(m_speech->isReading(u"reader"_qs));
        QCOMPARE(m_voice->spoken().size(), 1);
    }

    // Two quick previews: the first one's audio, arriving late, is not played; the end of the
    // second does not resume the reading it stopped.
    void newerLocalPreviewWins()
    {
        installLocalEngine();
        makeController();
        // The reading's player is the first one counted. The second preview makes the other, so a
        // total of 2 means that the first preview made none.
        m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        QTRY_COMPARE(m_players->count(), 1);
        m_speech->preview(u"it"_qs, u"im_nicola"_qs, false, std::nullopt);
        QCOMPARE(m_speech->ownerID(), std::nullopt);
        QCOMPARE(m_speech->note(), u"Anteprima…"_qs);
        m_speech->preview(u"en"_qs, u"af_heart"_qs, false, std::nullopt);
        QTRY_COMPARE(m_players->count(), 2);
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        QCOMPARE(m_speech->note(), QString());
        QCOMPARE(m_players->count(), 2);
        const QString sample = Voices::samples().value(u"en"_qs);
        QVERIFY(m_players->last()->data().endsWith(sample.toUtf8()));
        QVERIFY(m_players->last()->isPlaying());
        // Requests on parallel connections reach the mock in any order: find the sample's.
        const QList<QJsonObject> requests = synthRequests();
        const auto request = std::find_if(requests.cbegin(), requests.cend(), [&](const auto &r) {
            return r.value(u"text"_qs).toString() == sample;
        });
        QVERIFY(request != requests.cend());
        QCOMPARE(request->value(u"voice"_qs).toString(), u"af_heart"_qs);
        // Previews stand outside the epochs of a reading, so their requests carry none.
        QVERIFY(!request->contains(u"epoch"_qs));

        m_players->last()->finish();
        // Were the reading to resume, it would do so from the event loop, so the loop is given
        // time before the count is checked.
        QTest::qWait(20);
        QCOMPARE(m_players->count(), 2);
        QCOMPARE(m_speech->ownerID(), std::nullopt);
        QCOMPARE(m_speech->sentenceRange(), std::nullopt);
    }

    // No engine files exist here, so the preview has no server to ask. It must end by itself,
    // taking its note away and making no player.
    void localPreviewWithoutServer()
    {
        makeController();
        m_speech->preview(u"it"_qs, u"if_sara"_qs, false, std::nullopt);
        QTRY_COMPARE(m_speech->note(), QString());
        QCOMPARE(m_players->count(), 0);
    }

    // Without a stored key the message is handed to the caller, here the settings' side of the
    // program or whoever asked, and not put in the note. The service is not contacted at all.
    void cloudPreviewReturnsTheMessage()
    {
        makeController();
        const auto got =
            QCoro::waitFor(m_speech->previewCloud(*CloudVoice::byID(u"openai"_qs), u"it"_qs));
        QCOMPARE(got, std::optional<QString>(u"OpenAI: chiave non impostata"_qs));
        QCOMPARE(m_speech->note(), QString());
        QCOMPARE(m_mock->requestCount(), 0);
    }

    // A cloud preview plays its audio unless a newer preview or reading came first.
    void cloudPreviewPlaysUnlessSuperseded_data()
    {
        QTest::addColumn<bool>("superseded");
        QTest::newRow("alone") << false;
        QTest::newRow("reading started meanwhile") << true;
    }

    // The synthesis is stopped halfway by a delay, which leaves room to start a reading in
    // between. That reading uses the system voice, so a player count of 0 can only mean that the
    // preview's audio was dropped.
    void cloudPreviewPlaysUnlessSuperseded()
    {
        QFETCH(bool, superseded);
        setEngine(u"system"_qs);
        SpeechController::Dependencies deps;
        // The text is taken by value so that it lives in the coroutine and is still there after
        // the wait.
        deps.cloudSynth = [this](CloudVoiceInfo, QString text, QString) -> QCoro::Task<QByteArray> {
            auto wait = m_sleep->function()(5s);
            co_await std::move(wait);
            co_return "cloud:" + text.toUtf8();
        };
        makeController(std::move(deps));
        auto preview = m_speech->previewCloud(*CloudVoice::byID(u"openai"_qs), u"it"_qs);
        // The preview runs up to its first wait before the task is returned, so the note is there
        // without the event loop.
        QCOMPARE(m_speech->note(), u"Anteprima…"_qs);
        if (superseded)
            m_speech->start(u"reader"_qs, threeSentences, u"it"_qs, 0);
        m_sleep->fire(5s);
        // Being overtaken by a reading is not an error: no message comes back in either row.
        QCOMPARE(QCoro::waitFor(std::move(preview)), std::nullopt);
        QCOMPARE(m_players->count(), superseded ? 0 : 1);
        QCOMPARE(m_speech->isReading(u"reader"_qs), superseded);
        if (!superseded) {
            QCOMPARE(m_players->last()->data(),
                     "cloud:" + Voices::samples().value(u"it"_qs).toUtf8());
            QCOMPARE(m_speech->note(), QString());
        }
    }
};

// No window is needed, so a plain core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestSpeechController)
#include "tst_speechcontroller.moc"
