/*
 * Drives the settings section of each cloud voice service against a local mock server and faked
 * speech parts, then checks the controls, the stored settings and the secrets store. open() builds
 * and shows the section, which asks for the voice list; settle() waits until the requests sent are
 * over. The test button goes through SpeechController into fakeSynth(), which stops on a
 * ManualSleep until the test fires it. Keys, stored values and replies that the first list depends
 * on must be set before open(). The section uses the controller, and the controller uses the
 * fakes, so cleanup() takes them down in that order.
 */
#include "FakeAudioPlayer.h"
#include "FakeSystemVoice.h"
#include "ManualSleep.h"
#include "MockHttpServer.h"
#include "NetworkCounter.h"
#include "Reader/CloudVoice.h"
#include "Reader/SpeechController.h"
#include "SettingsTestKit.h"
#include "TestEnvironment.h"
#include "engines/EngineEndpoints.h"
#include "engines/EngineError.h"
#include "engines/Keychain.h"
#include "platform/Network.h"
#include "platform/UserDefaults.h"
#include "settings/CloudVoiceConfig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Reply = MockHttpServer::Reply;

// Lets a QVariant carry a Reply, which the "reply" column of voiceList_data() needs.
Q_DECLARE_METATYPE(MockHttpServer::Reply)

using SettingsTestKit::itemTexts;
using SettingsTestKit::pick;

namespace {

// The wait of the fake cloud synthesis; the test ends it.
constexpr std::chrono::milliseconds synthWait{7};

// What typing does to a field: its text changes and the edit is announced.
void type(QLineEdit *field, const QString &text)
{
    // setText() does not emit textEdited, so the signal is raised by hand, after the text is in
    // place for a slot that reads the field.
    field->setText(text);
    Q_EMIT field->textEdited(text);
}

// The Standard voice comes first here and the Neural2 one second. The expected rows have them the
// other way round, so a list shown in the server's order fails.
const QByteArray googleItalian = R"({"voices":[{"name":"it-IT-Standard-B","ssmlGender":"MALE"},)"
                                 R"({"name":"it-IT-Neural2-A","ssmlGender":"FEMALE"}]})";
// One voice against the two Italian ones, so the count in the note tells which list is shown.
const QByteArray googleEnglish = R"({"voices":[{"name":"en-US-Chirp-X","ssmlGender":"MALE"}]})";

} // namespace

class TestCloudVoiceConfig : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<NetworkCounter> m_network;
    std::unique_ptr<MockHttpServer> m_mock;
    std::unique_ptr<FakeSystemVoice> m_voice;
    std::unique_ptr<FakeAudioPlayers> m_players;
    std::unique_ptr<ManualSleep> m_sleep;
    std::unique_ptr<SpeechController> m_speech;
    std::unique_ptr<CloudVoiceConfig> m_config;
    // The language of each synthesis asked for, in order of the calls.
    QStringList m_synthLanguages;
    // What the fake synthesis fails with; empty means that it succeeds. It is read when the wait
    // ends, not when synthesis starts.
    QString m_synthFailure;

    // A static coroutine given the test as a parameter: parameters are kept in the coroutine's own
    // frame, so nothing depends on the calling lambda still existing when it resumes. The language
    // is taken by value for the same reason.
    static QCoro::Task<QByteArray> fakeSynth(TestCloudVoiceConfig *test, QString lang)
    {
        // Recorded before the first suspension, so a test can check it right after the click.
        test->m_synthLanguages.append(lang);
        auto wait = test->m_sleep->function()(synthWait);
        co_await std::move(wait);
        // Thrown only after the wait, so a failing test also passes through the running state.
        if (!test->m_synthFailure.isEmpty())
            throw EngineError(test->m_synthFailure);
        co_return QByteArray("mp3");
    }

    // Builds the section for a service and shows it (showing loads the voice list).
    void open(const QString &id)
    {
        // The id must name a known service, as the result is dereferenced unchecked. Calling this
        // again replaces the section of an earlier call.
        m_config = std::make_unique<CloudVoiceConfig>(*CloudVoice::byID(id), *m_speech);
        m_config->resize(600, 600);
        m_config->show();
    }

    // The list request under way has been answered and its result taken (or dropped).
    void settle()
    {
        // Equal counts mean that no request is under way. That is also true when none was sent, so
        // a test that expects one checks requestCount() as well.
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        // One more turn of the event loop lets code waiting on the finished reply run before the
        // caller looks at the controls.
        QTest::qWait(0);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_mock = std::make_unique<MockHttpServer>();
        // Comes before the section exists, so its first request already goes to the mock, whose
        // address is known only once it has been created.
        EngineEndpoints::setCurrent(EngineEndpoints::allAt(m_mock->baseUrl()));
        m_network = std::make_unique<NetworkCounter>();
        m_voice = std::make_unique<FakeSystemVoice>();
        m_players = std::make_unique<FakeAudioPlayers>();
        m_sleep = std::make_unique<ManualSleep>();
        // Qt Test runs all functions on one object, so these two would otherwise carry over from
        // the test before.
        m_synthLanguages.clear();
        m_synthFailure.clear();
        SpeechController::Dependencies deps;
        deps.makePlayer = m_players->factory();
        // A plain pointer: m_voice keeps ownership and has to outlive m_speech.
        deps.systemVoice = m_voice.get();
        deps.sleep = m_sleep->function();
        // The voice and the text are ignored; the tests look only at the language and the outcome.
        deps.cloudSynth = [this](CloudVoiceInfo, QString, QString lang) {
            return fakeSynth(this, lang);
        };
        m_speech = std::make_unique<SpeechController>(std::move(deps));
    }

    void cleanup()
    {
        // The section goes first, since it was built on a reference to m_speech.
        m_config.reset();
        // A test that stopped half way may leave a reply held open; ending it lets its request
        // finish.
        m_mock->finishHeld();
        m_speech.reset();
        m_mock.reset();
        // Waits for the last requests while the counter still exists to see them finish.
        QTRY_COMPARE(m_network->finished(), m_network->sent());
        m_network.reset();
        Network::setRequestHook({});
        // The endpoints are shared by the whole process and would otherwise still point at a
        // server that is gone.
        EngineEndpoints::setCurrent(EngineEndpoints::production());
        // The fakes go after the controller, which was given their functions and a plain pointer
        // to the voice.
        m_sleep.reset();
        m_players.reset();
        m_voice.reset();
        m_env.reset();
    }

    // Which fields each service has, and the key field's placeholder.
    void fieldsPerService_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("keyPlaceholder");
        QTest::addColumn<QString>("fields"); // l=language u=url v=voice m=model r=region s=signup
        QTest::addColumn<QString>("firstVoiceRow");

        // For the services whose key may also come from the translation settings; the other two
        // rows have a placeholder of their own.
        const QString shared = u"vuota = quella già inserita per la traduzione, se c'è"_qs;
        QTest::newRow("elevenlabs")
            << u"elevenlabs"_qs << u"obbligatoria"_qs << u"vms"_qs << u"Quella scritta sotto"_qs;
        QTest::newRow("openai") << u"openai"_qs << shared << u"vms"_qs
                                << u"Quella scritta sotto"_qs;
        QTest::newRow("google") << u"google"_qs << shared << u"ls"_qs
                                << u"Predefinita del servizio"_qs;
        QTest::newRow("azure") << u"azure"_qs << shared << u"lrs"_qs
                               << u"Predefinita del servizio"_qs;
        // The one service here with an address field, and the one without a signup link.
        QTest::newRow("custom") << u"custom"_qs << u"facoltativa"_qs << u"luvm"_qs
                                << u"Quella scritta sotto"_qs;
    }

    void fieldsPerService()
    {
        QFETCH(QString, id);
        QFETCH(QString, keyPlaceholder);
        QFETCH(QString, fields);
        QFETCH(QString, firstVoiceRow);
        open(id);
        QCOMPARE(m_config->title(), CloudVoice::byID(id)->name);
        QCOMPARE(m_config->keyField()->placeholderText(), keyPlaceholder);
        QCOMPARE(m_config->keyField()->echoMode(), QLineEdit::Password);
        // A control the service lacks is a null pointer. Letters are added in the fixed order l,
        // u, v, m, r, s, and the table must spell them that way: Azure, with language, region and
        // signup, gives "lrs".
        QString present;
        present += m_config->languagePicker() ? u"l"_qs : QString();
        present += m_config->urlField() ? u"u"_qs : QString();
        present += m_config->voiceField() ? u"v"_qs : QString();
        present += m_config->modelField() ? u"m"_qs : QString();
        present += m_config->regionField() ? u"r"_qs : QString();
        present += m_config->signupLink() ? u"s"_qs : QString();
        QCOMPARE(present, fields);
        QCOMPARE(m_config->voicePicker()->itemText(0), firstVoiceRow);
        if (m_config->languagePicker()) {
            QCOMPARE(m_config->languagePicker()->count(), 18);
            // Nothing is stored in this test, so the picker shows its starting language.
            QCOMPARE(m_config->languagePicker()->currentData().toString(), u"it"_qs);
        }
        settle();
    }

    // The key goes to the secrets store only, trimmed of blanks and tabs; emptying the field
    // removes it. The field shows the service's own key, never the translation engine's.
    void keyInTheSecretsStoreOnly()
    {
        // The same provider's key for translation, under the prefix "eng." instead of "tts."; it
        // must neither show in the field nor change.
        Keychain::set(u"eng.openai"_qs, u"engine-key"_qs);
        QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);
        open(u"openai"_qs);
        QCOMPARE(m_config->keyField()->text(), QString());

        type(m_config->keyField(), u" \tsk-1 \t"_qs);
        QCOMPARE(Keychain::get(u"tts.openai"_qs), std::optional<QString>(u"sk-1"_qs));
        type(m_config->keyField(), QString());
        // nullopt, not an empty string: the entry itself is gone.
        QCOMPARE(Keychain::get(u"tts.openai"_qs), std::nullopt);
        QCOMPARE(Keychain::get(u"eng.openai"_qs), std::optional<QString>(u"engine-key"_qs));
        // The spy was set up before the section opened, so this covers opening, typing and
        // emptying: none of them wrote to the plain settings.
        QCOMPARE(writes.size(), 0);
        settle();
    }

    // Bound text fields show the default while absent and write exactly their key.
    void boundFields()
    {
        // Stored before the spy exists, so it is not counted; the Azure section at the end of the
        // test reads it.
        UserDefaults::standard().setValue(u"tts.azure.region"_qs, u"westeurope"_qs);
        QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);
        open(u"custom"_qs);
        const CloudVoiceInfo info = *CloudVoice::byID(u"custom"_qs);
        QCOMPARE(m_config->urlField()->text(), info.defaultURL);
        QCOMPARE(m_config->modelField()->text(), info.defaultModel);
        // Showing a default must not store it; otherwise a default changed later would not reach
        // users who never edited the field.
        QCOMPARE(writes.size(), 0);

        type(m_config->urlField(), u"http://127.0.0.1:8880/v1"_qs);
        // One edit gives one change, so no other key was written along with it.
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().first().toString(), u"tts.custom.url"_qs);
        QCOMPARE(UserDefaults::standard().value(u"tts.custom.url"_qs),
                 QJsonValue(u"http://127.0.0.1:8880/v1"_qs));
        settle();

        // Constructed but not shown, so no list is requested; the fields must be filled by then.
        m_config = std::make_unique<CloudVoiceConfig>(*CloudVoice::byID(u"azure"_qs), *m_speech);
        QCOMPARE(m_config->regionField()->text(), u"westeurope"_qs);
        QCOMPARE(m_config->regionField()->placeholderText(), u"es. westeurope"_qs);
    }

    // The list from the service's reply: its note, its rows, a stored voice it lacks.
    void voiceList_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("stored"); // tts.google.voice.it; empty: absent
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("selected");

        const QString first = u"Predefinita del servizio"_qs;
        QTest::newRow("two voices, best kind first")
            << Reply::json(200, googleItalian) << QString() << u"2 voci."_qs
            << QStringList{first, u"it-IT-Neural2-A · donna"_qs, u"it-IT-Standard-B · uomo"_qs}
            << first;
        QTest::newRow("stored voice listed")
            << Reply::json(200, googleItalian) << u"it-IT-Standard-B"_qs << u"2 voci."_qs
            << QStringList{first, u"it-IT-Neural2-A · donna"_qs, u"it-IT-Standard-B · uomo"_qs}
            << u"it-IT-Standard-B · uomo"_qs;
        // The stored voice is added as the last row under its bare name and stays selected, so
        // opening the section does not lose the user's choice.
        QTest::newRow("stored voice missing from the list")
            << Reply::json(200, googleItalian) << u"it-IT-Old"_qs << u"2 voci."_qs
            << QStringList{first, u"it-IT-Neural2-A · donna"_qs, u"it-IT-Standard-B · uomo"_qs,
                           u"it-IT-Old"_qs}
            << u"it-IT-Old"_qs;
        // A valid reply without voices has a note of its own, distinct from the error texts in the
        // rows below.
        QTest::newRow("empty list")
            << Reply::json(200, R"({"voices":[]})") << QString()
            << u"Nessuna voce per questa lingua."_qs << QStringList{first} << first;
        // A failed load still leaves a usable picker, with the default row and the stored voice.
        QTest::newRow("refused key, stored voice kept")
            << Reply::json(403, "{}") << u"it-IT-Old"_qs
            << u"Google Cloud: chiave non valida o non autorizzata"_qs
            << QStringList{first, u"it-IT-Old"_qs} << u"it-IT-Old"_qs;
        QTest::newRow("not JSON") << Reply::text(200, "voices") << QString()
                                  << u"Google Cloud: risposta non valida"_qs << QStringList{first}
                                  << first;
    }

    void voiceList()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, stored);
        QFETCH(QString, note);
        QFETCH(QStringList, rows);
        QFETCH(QString, selected);
        Keychain::set(u"tts.google"_qs, u"g-key"_qs);
        if (!stored.isEmpty())
            UserDefaults::standard().setValue(u"tts.google.voice.it"_qs, stored);
        // Queued before open(), because showing the section sends the request.
        m_mock->enqueue(reply);
        open(u"google"_qs);
        // The spy can be set up after open(): the reply is handled only once the event loop runs,
        // and that first happens in done.wait().
        QSignalSpy done(m_config.get(), &CloudVoiceConfig::listLoaded);
        // No event has been handled yet, so the busy state must be set by showing the section, not
        // by a later step.
        QCOMPARE(m_config->refreshButton()->text(), u"Carico…"_qs);
        QVERIFY(!m_config->refreshButton()->isEnabled());
        QVERIFY(done.wait(10000));

        // Opening the section must load the list once, not once for showing and again for filling
        // in the language.
        QCOMPARE(m_mock->requestCount(), 1);
        QCOMPARE(m_mock->lastRequest().path, u"/v1/voices"_qs);
        // The picker's "it" goes out as the full code it-IT.
        QCOMPARE(m_mock->lastRequest().rawQuery, QByteArray("languageCode=it-IT"));
        QCOMPARE(m_mock->lastRequest().header("X-Goog-Api-Key"), QByteArray("g-key"));
        QCOMPARE(m_config->listNote()->text(), note);
        QCOMPARE(itemTexts(m_config->voicePicker()), rows);
        QCOMPARE(m_config->voicePicker()->currentText(), selected);
        QCOMPARE(m_config->refreshButton()->text(), u"Aggiorna l'elenco delle voci"_qs);
        QVERIFY(m_config->refreshButton()->isEnabled());
    }

    // Picking a row stores it for the current language (the first row as an empty string);
    // the language picker lists and stores per language.
    void googleVoicePerLanguage()
    {
        Keychain::set(u"tts.google"_qs, u"g-key"_qs);
        // Stored ahead for English, so that the switch of language below has a voice to select.
        UserDefaults::standard().setValue(u"tts.google.voice.en"_qs, u"en-US-Chirp-X"_qs);
        // Answers by the language asked for, so each list can be told apart however many requests
        // come.
        m_mock->setHandler([](const MockHttpServer::Request &request) {
            return Reply::json(200,
                               request.rawQuery.contains("it-IT") ? googleItalian : googleEnglish);
        });
        open(u"google"_qs);
        settle();
        pick(m_config->voicePicker(), u"it-IT-Neural2-A"_qs);
        QCOMPARE(UserDefaults::standard().value(u"tts.google.voice.it"_qs),
                 QJsonValue(u"it-IT-Neural2-A"_qs));
        pick(m_config->voicePicker(), QString());
        QCOMPARE(UserDefaults::standard().value(u"tts.google.voice.it"_qs), QJsonValue(u""_qs));

        // A new language brings a new request and another settings key: the choice just made for
        // Italian does not touch the English one.
        pick(m_config->languagePicker(), u"en"_qs);
        settle();
        QCOMPARE(m_mock->lastRequest().rawQuery, QByteArray("languageCode=en-US"));
        QCOMPARE(itemTexts(m_config->voicePicker()),
                 (QStringList{u"Predefinita del servizio"_qs, u"en-US-Chirp-X · uomo"_qs}));
        QCOMPARE(m_config->voicePicker()->currentText(), u"en-US-Chirp-X · uomo"_qs);
        QCOMPARE(m_config->listNote()->text(), u"1 voci."_qs);
    }

    // ElevenLabs: no language picker; a picked voice is the service's one voice, and the text
    // field below shows it.
    void elevenLabsVoice()
    {
        Keychain::set(u"tts.elevenlabs"_qs, u"el-key"_qs);
        m_mock->enqueue(Reply::json(
            200, R"({"voices":[{"voice_id":"v1","name":"Anna","category":"premade"}]})"));
        open(u"elevenlabs"_qs);
        settle();
        QCOMPARE(m_mock->lastRequest().header("xi-api-key"), QByteArray("el-key"));
        // With nothing stored, the service's default counts as the current voice, both in the
        // picker and in the text field.
        const QString defaultVoice = CloudVoice::byID(u"elevenlabs"_qs)->defaultVoice;
        // The default voice is not in the account's list: it shows as the last row.
        QCOMPARE(itemTexts(m_config->voicePicker()),
                 (QStringList{u"Quella scritta sotto"_qs, u"Anna"_qs, defaultVoice}));
        QCOMPARE(m_config->voiceField()->text(), defaultVoice);

        pick(m_config->voicePicker(), u"v1"_qs);
        QCOMPARE(UserDefaults::standard().value(u"tts.elevenlabs.voice"_qs), QJsonValue(u"v1"_qs));
        QCOMPARE(m_config->voiceField()->text(), u"v1"_qs);
        type(m_config->voiceField(), u"typed"_qs);
        QCOMPARE(UserDefaults::standard().value(u"tts.elevenlabs.voice"_qs),
                 QJsonValue(u"typed"_qs));
        // The picker does not follow the typing: it stays on Anna although "typed" is now the
        // stored voice.
        QCOMPARE(m_config->voicePicker()->currentText(), u"Anna"_qs);
    }

    // A list that arrives after the language changed is dropped; so is one that arrives after
    // the section was hidden; showing it again loads anew.
    void lateListsDropped()
    {
        Keychain::set(u"tts.google"_qs, u"g-key"_qs);
        // Italian requests stay open until the test ends them, while English ones are answered at
        // once, so the older request is the one to finish last.
        m_mock->setHandler([](const MockHttpServer::Request &request) {
            return request.rawQuery.contains("it-IT") ? Reply::held()
                                                      : Reply::json(200, googleEnglish);
        });
        open(u"google"_qs);
        // The Italian request must have reached the server before the language changes, or there
        // would be no late reply to drop.
        QTRY_COMPARE(m_mock->requestCount(), 1);
        pick(m_config->languagePicker(), u"en"_qs);
        QTRY_COMPARE(m_config->listNote()->text(), u"1 voci."_qs);
        // Sends the body on the held connection; finishHeld() then completes the reply.
        QVERIFY(m_mock->pushPiece(googleItalian));
        QVERIFY(m_mock->finishHeld());
        settle();
        // Had the late list been taken, the note would say "2 voci." and the picker would have
        // three rows: the first row and two Italian voices. It keeps two, the first row and the
        // English voice.
        QCOMPARE(m_config->listNote()->text(), u"1 voci."_qs);
        QCOMPARE(m_config->voicePicker()->count(), 2);
        QVERIFY(m_config->refreshButton()->isEnabled());

        pick(m_config->languagePicker(), u"it"_qs);
        // The third request, after Italian and English; it is held again, which keeps the button
        // disabled.
        QTRY_COMPARE(m_mock->requestCount(), 3);
        QVERIFY(!m_config->refreshButton()->isEnabled());
        m_config->hide();
        // Hiding gives the button back at once, without waiting for the reply.
        QVERIFY(m_config->refreshButton()->isEnabled());
        QVERIFY(m_mock->pushPiece(googleItalian));
        QVERIFY(m_mock->finishHeld());
        settle();
        QCOMPARE(m_config->voicePicker()->count(), 2); // still the English list

        m_config->show();
        QTRY_COMPARE(m_mock->requestCount(), 4);
        QVERIFY(m_mock->pushPiece(googleItalian));
        QVERIFY(m_mock->finishHeld());
        // The same kind of reply is accepted while the section is visible, so the one before was
        // dropped because of the hiding and not for its content.
        QTRY_COMPARE(m_config->listNote()->text(), u"2 voci."_qs);
    }

    // The refresh button loads again; a change of key does not.
    void refreshButtonReloads()
    {
        Keychain::set(u"tts.google"_qs, u"g-key"_qs);
        // A default reply rather than a queued one, since two loads are expected.
        m_mock->setDefaultReply(Reply::json(200, googleItalian));
        open(u"google"_qs);
        settle();
        QCOMPARE(m_mock->requestCount(), 1);
        type(m_config->keyField(), u"other"_qs);
        // Gives a request wrongly started by the typing time to show up before the count is
        // checked.
        settle();
        QCOMPARE(m_mock->requestCount(), 1);
        m_config->refreshButton()->click();
        settle();
        QCOMPARE(m_mock->requestCount(), 2);
        // The key is read when a load starts, so the next one carries what was typed.
        QCOMPARE(m_mock->lastRequest().header("X-Goog-Api-Key"), QByteArray("other"));
    }

    // The test sentence: "Provo…" while it runs, then "Ok" or the failure's message.
    void voiceTest_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("check");
        QTest::newRow("heard") << QString() << u"Ok"_qs;
        // The failure's message must reach the label unchanged.
        QTest::newRow("failed") << u"OpenAI: credito esaurito"_qs << u"OpenAI: credito esaurito"_qs;
    }

    void voiceTest()
    {
        QFETCH(QString, failure);
        QFETCH(QString, check);
        m_synthFailure = failure;
        open(u"openai"_qs);
        settle();
        m_config->testButton()->click();
        QCOMPARE(m_config->testButton()->text(), u"Provo…"_qs);
        QVERIFY(!m_config->testButton()->isEnabled());
        // Nothing has run the event loop since the click, so the click itself must have started
        // the synthesis.
        QCOMPARE(m_synthLanguages, QStringList{u"it"_qs});

        QSignalSpy finished(m_config.get(), &CloudVoiceConfig::testFinished);
        // Ends the wait in fakeSynth(), which then returns its audio or throws.
        m_sleep->fire(synthWait);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(m_config->checkLabel()->text(), check);
        QCOMPARE(m_config->testButton()->text(), u"Prova la voce"_qs);
        QVERIFY(m_config->testButton()->isEnabled());
        // A player is made only when there is audio to play: one when the sentence was heard, none
        // after a failure.
        QCOMPARE(m_players->count(), failure.isEmpty() ? 1 : 0);
    }

    // A test that ends after the language changed, or after the section closed, is neither
    // shown nor heard.
    void lateTestDropped_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("language changed") << false;
        QTest::newRow("section closed") << true;
    }

    void lateTestDropped()
    {
        QFETCH(bool, hide);
        Keychain::set(u"tts.azure"_qs, u"k"_qs);
        UserDefaults::standard().setValue(u"tts.azure.region"_qs, u"eu"_qs);
        // Answers each list request with an empty array, including the one that the change of
        // language sends.
        m_mock->setDefaultReply(Reply::json(200, "[]"));
        open(u"azure"_qs);
        settle();
        m_config->testButton()->click();
        QSignalSpy finished(m_config.get(), &CloudVoiceConfig::testFinished);
        if (hide)
            m_config->hide();
        else
            pick(m_config->languagePicker(), u"fr"_qs);
        // The button is free again before the synthesis has ended; the section does not wait for a
        // result it will drop.
        QVERIFY(m_config->testButton()->isEnabled());
        // Only now is the abandoned synthesis let go, which makes its result late.
        m_sleep->fire(synthWait);
        // No signal is expected, so there is none to wait for. Two turns of the event loop give
        // the resumed synthesis and the code awaiting it a chance to act before the checks below.
        QTest::qWait(0);
        QTest::qWait(0);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(m_config->checkLabel()->text(), QString());
        QCOMPARE(m_players->count(), 0);
        // In the first row the new language has sent another list request, which should be over
        // before cleanup.
        settle();
    }
};

// The section is made of widgets, so this needs the full application object that QTEST_MAIN
// creates.
QTEST_MAIN(TestCloudVoiceConfig)
#include "tst_cloudvoiceconfig.moc"
