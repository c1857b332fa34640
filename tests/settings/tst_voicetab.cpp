/*
 * Checks the voice settings tab against fakes: a system voice that records what it is asked to
 * speak, audio players that keep their data, a sleep fired by hand and, in some tests, a local
 * HTTP server in the speech engine's place. A test stores its settings first and then calls
 * open(), which builds the speech controller and the tab, since both read what is stored. After
 * that it works the controls and looks at the written settings, the fakes and the labels. The
 * voice source, server address and request hook are shared by the whole process, so they are set
 * back after use.
 */
#include "FakeAudioPlayer.h"
#include "FakeSystemVoice.h"
#include "KokoroProof.h"
#include "ManualSleep.h"
#include "MockHttpServer.h"
#include "NetworkCounter.h"
#include "Reader/CloudVoice.h"
#include "Reader/KokoroInstaller.h"
#include "Reader/KokoroServer.h"
#include "Reader/SpeechController.h"
#include "Reader/Voices.h"
#include "SettingsTestKit.h"
#include "TestEnvironment.h"
#include "engines/Keychain.h"
#include "platform/Network.h"
#include "platform/UserDefaults.h"
#include "settings/CloudVoiceConfig.h"
#include "settings/KokoroInstallRow.h"
#include "settings/SettingsLook.h"
#include "settings/VoiceRow.h"
#include "settings/VoiceTab.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace std::chrono_literals;

using SettingsTestKit::itemTexts;
using SettingsTestKit::pick;

namespace {

SystemVoiceInfo systemVoice(const QString &id, const QString &name, const QString &language,
                            SystemVoiceInfo::Quality quality = SystemVoiceInfo::Quality::standard)
{
    return {id, name, {language}, quality};
}

// Italian has one voice of each quality, English and German one each, Swedish none.
QList<SystemVoiceInfo> installedVoices()
{
    // Listed from plain to premium, the reverse of how the Italian row shows them, so the order
    // there comes from the quality and not from this list. The tags differ in form: it-IT and
    // en-gb must still reach the rows it and en.
    return {systemVoice(u"it-plain"_qs, u"Italiano"_qs, u"it"_qs),
            systemVoice(u"it-enh"_qs, u"Paola"_qs, u"it-IT"_qs, SystemVoiceInfo::Quality::enhanced),
            systemVoice(u"it-prem"_qs, u"Luca"_qs, u"it"_qs, SystemVoiceInfo::Quality::premium),
            systemVoice(u"en-1"_qs, u"English"_qs, u"en-gb"_qs),
            systemVoice(u"de-1"_qs, u"Deutsch"_qs, u"de"_qs)};
}

} // namespace

// The _data slots feed the slot of the same name, one run per row, and init() and cleanup() go
// around each row, so rows share no objects.
class TestVoiceTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // The controller gets the voice and the server as plain pointers, so these objects stay owned
    // here and must outlive it.
    std::unique_ptr<FakeSystemVoice> m_voice;
    std::unique_ptr<FakeAudioPlayers> m_players;
    std::unique_ptr<ManualSleep> m_sleep;
    std::unique_ptr<KokoroServer> m_server;
    std::unique_ptr<KokoroInstaller> m_installer;
    std::unique_ptr<SpeechController> m_speech;
    std::unique_ptr<VoiceTab> m_tab;

    // Stored values are JSON: {"key": value, ...}.
    void store(const QByteArray &json)
    {
        // JSON keeps the type of each value, so a row can store a bool where a string is expected.
        // Text that does not parse gives an empty object and stores nothing, with no failure.
        const QJsonObject values = QJsonDocument::fromJson(json).object();
        for (auto it = values.begin(); it != values.end(); ++it)
            UserDefaults::standard().setValue(it.key(), it.value());
    }

    // Builds the speech controller (it reads the stored speed) and the tab, and shows it.
    void open()
    {
        SpeechController::Dependencies deps;
        deps.makePlayer = m_players->factory();
        deps.systemVoice = m_voice.get();
        deps.server = m_server.get();
        deps.sleep = m_sleep->function();
        m_speech = std::make_unique<SpeechController>(std::move(deps));
        m_tab = std::make_unique<VoiceTab>(*m_speech, *m_server, *m_installer);
        // The tab waits with the same fake as the controller, so the pause of a restart ends only
        // when a test fires it.
        m_tab->setSleep(m_sleep->function());
        m_tab->resize(620, 640);
        m_tab->show();
    }

    VoiceRow *row(const QString &lang) const
    {
        // The language must match exactly. Null when no row has it; shown() and change() use the
        // result unchecked, so their callers have to name a language the tab lists.
        for (VoiceRow *row : m_tab->voiceRows()) {
            if (row->language() == lang)
                return row;
        }
        return nullptr;
    }

    QAbstractButton *engineButton(const QString &engine) const
    {
        for (QAbstractButton *button : m_tab->engineButtons()) {
            if (button->property("engine").toString() == engine)
                return button;
        }
        return nullptr;
    }

    QString checkedEngine() const
    {
        // No checked button is a real state, reached by storing an engine the tab does not know;
        // the marker makes it comparable with the expected text.
        for (QAbstractButton *button : m_tab->engineButtons()) {
            if (button->isChecked())
                return button->property("engine").toString();
        }
        return u"<none>"_qs;
    }

    // What one bound control shows, as text.
    QString shown(const QString &control) const
    {
        if (control == u"engine")
            return checkedEngine();
        if (control == u"highlight")
            return m_tab->highlightPicker()->currentData().toString();
        if (control == u"keepReady")
            return m_tab->keepReadyBox()->isChecked() ? u"true"_qs : u"false"_qs;
        // Position and caption are joined, so one text checks both: the slider counts thousandths,
        // and a speed of 1.5 shows as 1500 1.50×.
        if (control == u"rate")
            return QString::number(m_tab->rateSlider()->value()) + u' ' +
                   m_tab->rateLabel()->text();
        if (control.startsWith(u"row."))
            return row(control.mid(4))->picker()->currentText();
        return u"<unknown control>"_qs;
    }

    // The user sets one bound control to `value`.
    void change(const QString &control, const QString &value)
    {
        // Goes through the widgets, so the tab's own handlers do the writing. The keep-ready box
        // is toggled whatever the value says, so its rows must name the opposite of what is shown.
        // An unknown name changes nothing and is caught by the missing write.
        if (control == u"engine")
            engineButton(value)->click();
        else if (control == u"highlight")
            pick(m_tab->highlightPicker(), value);
        else if (control == u"keepReady")
            m_tab->keepReadyBox()->click();
        else if (control == u"rate")
            m_tab->rateSlider()->setValue(value.toInt());
        else if (control.startsWith(u"row."))
            pick(row(control.mid(4))->picker(), value);
    }

    void installEngine()
    {
        // Makes the engine count as installed with empty files: enough for the check of their
        // presence, not for running. A failed check here leaves only this helper; the calling test
        // is marked failed but goes on.
        const QString dir = KokoroServer::engineDir();
        QVERIFY(QDir().mkpath(dir + u"/venv/bin"_qs));
        for (const char *marker : {"/venv/bin/python", "/kokoro-v1.0.onnx", "/voices-v1.0.bin"}) {
            QFile file(dir + QLatin1String(marker));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // Takes the function itself, so the tab sees the fixed voices, not those of the machine;
        // needed before a tab is built.
        Voices::setInstalledVoices(installedVoices);
        m_voice = std::make_unique<FakeSystemVoice>();
        m_players = std::make_unique<FakeAudioPlayers>();
        m_sleep = std::make_unique<ManualSleep>();
        m_server = std::make_unique<KokoroServer>();
        // Nothing listens here: a probe is refused at once.
        KokoroServer::setBaseUrl(QUrl(u"http://127.0.0.1:9"_qs));
        m_installer = std::make_unique<KokoroInstaller>();
    }

    void cleanup()
    {
        // Users go before what they use: the tab works on the controller, the installer and the
        // server, and the controller was given pointers to the server and the voice.
        m_tab.reset();
        m_speech.reset();
        m_installer.reset();
        m_server.reset();
        m_sleep.reset();
        m_players.reset();
        m_voice.reset();
        // Not owned by any object above, so a value left here would carry over into the next test.
        Voices::setInstalledVoices({});
        KokoroServer::setBaseUrl(QUrl(u"http://127.0.0.1:9"_qs));
        m_env.reset();
    }

    // Every bound control shows the readers' default for an absent key and the stored value
    // otherwise, writes nothing on opening, and writes exactly its key with the JSON type the
    // readers take when the user changes it.
    void boundControls_data()
    {
        // Each row reads: what is stored, which control, what it shows on opening, what the user
        // sets, and the key and value that must then be found. The control names are those shown()
        // and change() understand.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expectShown");
        QTest::addColumn<QString>("newValue");
        QTest::addColumn<QString>("writtenKey");
        QTest::addColumn<QJsonValue>("written");

        QTest::newRow("engine absent")
            << QByteArray("{}") << u"engine"_qs << u"kokoro"_qs << u"system"_qs << u"voiceEngine"_qs
            << QJsonValue(u"system"_qs);
        QTest::newRow("engine stored")
            << QByteArray(R"({"voiceEngine":"system"})") << u"engine"_qs << u"system"_qs
            << u"openai"_qs << u"voiceEngine"_qs << QJsonValue(u"openai"_qs);
        // The unknown name is not replaced by the default, so no button is checked until the user
        // clicks one.
        QTest::newRow("engine unknown selects none")
            << QByteArray(R"({"voiceEngine":"other"})") << u"engine"_qs << u"<none>"_qs
            << u"kokoro"_qs << u"voiceEngine"_qs << QJsonValue(u"kokoro"_qs);
        // true is no string, so it counts as no value and the default engine shows, unlike an
        // unknown string in the row before.
        QTest::newRow("engine of the wrong type reads as absent")
            << QByteArray(R"({"voiceEngine":true})") << u"engine"_qs << u"kokoro"_qs
            << u"elevenlabs"_qs << u"voiceEngine"_qs << QJsonValue(u"elevenlabs"_qs);
        QTest::newRow("highlight absent")
            << QByteArray("{}") << u"highlight"_qs << u"word"_qs << u"none"_qs
            << u"voiceHighlight"_qs << QJsonValue(u"none"_qs);
        QTest::newRow("highlight stored")
            << QByteArray(R"({"voiceHighlight":"sentence"})") << u"highlight"_qs << u"sentence"_qs
            << u"word"_qs << u"voiceHighlight"_qs << QJsonValue(u"word"_qs);
        QTest::newRow("keep ready absent")
            << QByteArray("{}") << u"keepReady"_qs << u"true"_qs << u"false"_qs
            << u"voiceKeepReady"_qs << QJsonValue(false);
        QTest::newRow("keep ready stored off")
            << QByteArray(R"({"voiceKeepReady":false})") << u"keepReady"_qs << u"false"_qs
            << u"true"_qs << u"voiceKeepReady"_qs << QJsonValue(true);
        QTest::newRow("keep ready as a string reads as absent")
            << QByteArray(R"({"voiceKeepReady":"no"})") << u"keepReady"_qs << u"true"_qs
            << u"false"_qs << u"voiceKeepReady"_qs << QJsonValue(false);
        // The slider at 1130 means 1.13, written as the nearest step, 1.15. The expected number is
        // the float widened to double because that is what gets stored: 1.15 as a double differs
        // from it in the later digits and would not compare equal.
        QTest::newRow("speed absent") << QByteArray("{}") << u"rate"_qs << u"1000 1.00×"_qs
                                      << u"1130"_qs << u"voiceRate"_qs << QJsonValue(double(1.15f));
        QTest::newRow("speed stored")
            << QByteArray(R"({"voiceRate":1.5})") << u"rate"_qs << u"1500 1.50×"_qs << u"1125"_qs
            << u"voiceRate"_qs << QJsonValue(double(1.15f));
        QTest::newRow("speed at the low end") << QByteArray("{}") << u"rate"_qs << u"1000 1.00×"_qs
                                              << u"500"_qs << u"voiceRate"_qs << QJsonValue(0.5);
        QTest::newRow("speed at the high end") << QByteArray("{}") << u"rate"_qs << u"1000 1.00×"_qs
                                               << u"2000"_qs << u"voiceRate"_qs << QJsonValue(2.0);
        // Neural choices are kept under voice.k. and system ones under voice.s., so each kind
        // remembers its own voice per language.
        QTest::newRow("local voice absent")
            << QByteArray("{}") << u"row.it"_qs << u"Sara · donna"_qs << u"im_nicola"_qs
            << u"voice.k.it"_qs << QJsonValue(u"im_nicola"_qs);
        QTest::newRow("local voice stored")
            << QByteArray(R"({"voice.k.en":"am_michael"})") << u"row.en"_qs << u"Michael · uomo"_qs
            << u"af_heart"_qs << u"voice.k.en"_qs << QJsonValue(u"af_heart"_qs);
        QTest::newRow("system voice absent: the best one")
            << QByteArray(R"({"voiceEngine":"system"})") << u"row.it"_qs << u"Luca (Premium)"_qs
            << u"it-plain"_qs << u"voice.s.it"_qs << QJsonValue(u"it-plain"_qs);
        QTest::newRow("system voice stored")
            << QByteArray(R"({"voiceEngine":"system","voice.s.it":"it-enh"})") << u"row.it"_qs
            << u"Paola (Enhanced)"_qs << u"it-prem"_qs << u"voice.s.it"_qs
            << QJsonValue(u"it-prem"_qs);
        // The picker stays empty instead of showing another voice, and the stored id is left alone
        // until the user picks.
        QTest::newRow("voice no longer installed selects none")
            << QByteArray(R"({"voiceEngine":"system","voice.s.it":"gone"})") << u"row.it"_qs
            << QString() << u"it-enh"_qs << u"voice.s.it"_qs << QJsonValue(u"it-enh"_qs);
        // German has no neural voice, so even with the local engine the row offers system voices
        // and writes the system key. The pick is the voice already shown, and it must be written
        // all the same.
        QTest::newRow("language without local voices uses the system one")
            << QByteArray("{}") << u"row.de"_qs << u"Deutsch"_qs << u"de-1"_qs << u"voice.s.de"_qs
            << QJsonValue(u"de-1"_qs);
    }

    void boundControls()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, control);
        QFETCH(QString, expectShown);
        QFETCH(QString, newValue);
        QFETCH(QString, writtenKey);
        QFETCH(QJsonValue, written);
        store(stored);
        // The stored values reach the disk first; otherwise their own pending save would look like
        // one made by opening the tab.
        QVERIFY(UserDefaults::standard().flush());
        const QByteArray fileBefore = [] {
            QFile file(UserDefaults::standard().filePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // Made after store(), so the count holds only what the tab writes.
        QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);

        open();
        // Runs the queued events, so a write put off until after construction is counted too.
        QTest::qWait(0);

        QCOMPARE(shown(control), expectShown);
        // No signal, no save waiting, the same bytes on disk and no key file: four places where an
        // opening that writes would leave a trace.
        QCOMPARE(writes.size(), 0);
        QVERIFY(!UserDefaults::standard().hasPendingSave());
        QFile file(UserDefaults::standard().filePath());
        QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), fileBefore);
        QVERIFY(!QFileInfo::exists(Keychain::filePath()));
        if (writtenKey.isEmpty())
            return;

        change(control, newValue);

        // One user action is one write; a second one, for instance from a picker refilling itself,
        // would fail here.
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().first().toString(), writtenKey);
        const QJsonValue value = UserDefaults::standard().value(writtenKey);
        QCOMPARE(value.type(), written.type());
        QCOMPARE(value, written);
    }

    // The rows fit steps of 0.05: 1.13 is 22.6 steps and goes to 23, which is 1.15; 1.125 is 22.5
    // and goes up too; 1.12 is 22.4 and falls to 22, which is 1.10.
    void roundedRate_data()
    {
        QTest::addColumn<double>("moved");
        QTest::addColumn<float>("rate");
        QTest::newRow("1.13") << 1.13 << 1.15f;
        QTest::newRow("exactly half way goes up") << 1.125 << 1.15f;
        QTest::newRow("1.12") << 1.12 << 1.1f;
        QTest::newRow("low end") << 0.5 << 0.5f;
        QTest::newRow("high end") << 2.0 << 2.0f;
    }

    void roundedRate()
    {
        QFETCH(double, moved);
        QFETCH(float, rate);
        QCOMPARE(VoiceTab::roundedRate(moved), rate);
    }

    // The engine decides the caption and which of the cloud settings and the voice rows show.
    void engineSections_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("captionStart");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<bool>("voiceRows");

        QTest::newRow("absent") << QByteArray("{}") << u"Kokoro (in locale) parla"_qs << QString()
                                << true;
        QTest::newRow("system") << QByteArray(R"({"voiceEngine":"system"})")
                                << u"Usa le voci di espeak-ng"_qs << QString() << true;
        QTest::newRow("cloud service") << QByteArray(R"({"voiceEngine":"azure"})")
                                       << u"Le voci in cloud"_qs << u"azure"_qs << false;
        // An unknown engine gets the caption of the cloud services but no cloud section, as no
        // service matches it, and the voice rows stay.
        QTest::newRow("unknown value") << QByteArray(R"({"voiceEngine":"other"})")
                                       << u"Le voci in cloud"_qs << QString() << true;
    }

    void engineSections()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, captionStart);
        QFETCH(QString, cloud);
        QFETCH(bool, voiceRows);
        store(stored);
        open();

        QVERIFY2(m_tab->engineCaption()->text().startsWith(captionStart),
                 qPrintable(m_tab->engineCaption()->text()));
        // No section counts as an empty id, which is what the rows without a cloud service expect.
        QCOMPARE(m_tab->cloudConfig() ? m_tab->cloudConfig()->info().id : QString(), cloud);
        QCOMPARE(m_tab->voiceSection()->isVisible(), voiceRows);
        QVERIFY(m_tab->statusLabel()->isVisible()); // the server's section always shows
    }

    // Another service gets a section of its own (its key read again, its language back to
    // "it"); leaving the cloud services removes it.
    void cloudSectionFollowsTheService()
    {
        Keychain::set(u"tts.openai"_qs, u"sk-openai"_qs);
        Keychain::set(u"tts.google"_qs, u"g-key"_qs);
        store(R"({"voiceEngine":"google"})");
        open();
        // Turns null when the section is deleted, which is how the check after the click knows it
        // is gone and not just hidden.
        QPointer<CloudVoiceConfig> first = m_tab->cloudConfig();
        QVERIFY(first);
        QCOMPARE(first->keyField()->text(), u"g-key"_qs);
        pick(first->languagePicker(), u"fr"_qs);
        QCOMPARE(first->language(), u"fr"_qs);

        engineButton(u"openai"_qs)->click();
        // No waiting before this check: the old section must be gone by the time the click
        // returns.
        QVERIFY(!first);
        QCOMPARE(m_tab->cloudConfig()->info().id, u"openai"_qs);
        QCOMPARE(m_tab->cloudConfig()->keyField()->text(), u"sk-openai"_qs);
        QCOMPARE(m_tab->cloudConfig()->language(), u"it"_qs);
        QVERIFY(!m_tab->voiceSection()->isVisible());

        engineButton(u"system"_qs)->click();
        QVERIFY(!m_tab->cloudConfig());
        QVERIFY(m_tab->voiceSection()->isVisible());
        QCOMPARE(row(u"it"_qs)->kindLabel()->text(), u"Sistema"_qs);
    }

    // Per row: neural mode only for the local engine and its languages.
    void voiceRowModes_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("kind"); // "" when no picker shows
        QTest::addColumn<bool>("previewEnabled");

        QTest::newRow("local engine, Italian")
            << u"kokoro"_qs << u"it"_qs << QStringList{u"Sara · donna"_qs, u"Nicola · uomo"_qs}
            << u"Kokoro"_qs << true;
        QTest::newRow("system engine, Italian")
            << u"system"_qs << u"it"_qs
            << QStringList{u"Luca (Premium)"_qs, u"Paola (Enhanced)"_qs, u"Italiano"_qs}
            << u"Sistema"_qs << true;
        // The installed voice is named English and tagged en-gb; the picker shows the language and
        // region in Italian instead.
        QTest::newRow("system engine, English: named in Italian")
            << u"system"_qs << u"en"_qs << QStringList{u"Inglese (Regno Unito)"_qs}
            << u"Sistema"_qs << true;
        QTest::newRow("local engine, German: a language it lacks")
            << u"kokoro"_qs << u"de"_qs << QStringList{u"Deutsch"_qs} << u"Sistema"_qs << true;
        // Neither engine can speak Swedish here: the picker gives way to a text and the preview is
        // off.
        QTest::newRow("local engine, Swedish: no system voice")
            << u"kokoro"_qs << u"sv"_qs << QStringList() << QString() << false;
        QTest::newRow("system engine, Swedish: no system voice")
            << u"system"_qs << u"sv"_qs << QStringList() << QString() << false;
    }

    void voiceRowModes()
    {
        QFETCH(QString, engine);
        QFETCH(QString, lang);
        QFETCH(QStringList, items);
        QFETCH(QString, kind);
        QFETCH(bool, previewEnabled);
        UserDefaults::standard().setValue(u"voiceEngine"_qs, engine);
        open();
        VoiceRow *voiceRow = row(lang);
        QVERIFY(voiceRow);

        // An empty kind marks the rows where no voice exists; the picker and the text must not
        // show together.
        QCOMPARE(voiceRow->picker()->isVisible(), !kind.isEmpty());
        QCOMPARE(voiceRow->noVoiceLabel()->isVisible(), kind.isEmpty());
        if (!kind.isEmpty()) {
            QCOMPARE(itemTexts(voiceRow->picker()), items);
            QCOMPARE(voiceRow->kindLabel()->text(), kind);
        } else {
            QCOMPARE(voiceRow->noVoiceLabel()->text(), u"nessuna voce di sistema installata"_qs);
        }
        QCOMPARE(voiceRow->previewButton()->isEnabled(), previewEnabled);
    }

    // The server's own list replaces the built-in one in the neural rows.
    void serverVoicesRefillTheRows()
    {
        open();
        QCOMPARE(row(u"it"_qs)->picker()->count(), 2);
        // What a "voices" reply would leave; the signal is the server's own.
        QMetaObject::invokeMethod(m_server.get(), [this] { Q_EMIT m_server->voicesChanged(); });
        // No list came with the signal, so the refill must end with the same two voices as before.
        QTest::qWait(0);
        QCOMPARE(row(u"it"_qs)->picker()->count(), 2);
        UserDefaults::standard().setValue(u"voice.k.it"_qs, u"im_nicola"_qs);
        QCOMPARE(row(u"it"_qs)->picker()->currentText(), u"Nicola · uomo"_qs);
    }

    // The second letter decides: f gives donna, anything else or nothing gives uomo. The name is
    // what follows the underscore, first letter raised and the rest lowered, so zf_xIAOxiao
    // becomes Xiaoxiao. Without an underscore the whole id is the name; an id of underscores only
    // is kept as it is.
    void voiceLabels_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::newRow("woman") << u"if_sara"_qs << u"Sara · donna"_qs;
        QTest::newRow("man") << u"am_michael"_qs << u"Michael · uomo"_qs;
        QTest::newRow("mixed case") << u"zf_xIAOxiao"_qs << u"Xiaoxiao · donna"_qs;
        QTest::newRow("two letters") << u"af"_qs << u"Af · donna"_qs;
        QTest::newRow("one letter") << u"x"_qs << u"X · uomo"_qs;
        QTest::newRow("underscores only") << u"__"_qs << u"__ · uomo"_qs;
        QTest::newRow("empty") << QString() << u" · uomo"_qs;
    }

    void voiceLabels()
    {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QCOMPARE(VoiceRow::label(id), label);
    }

    // A preview speaks the row's language with its voice; a newer one replaces it; closing
    // the tab silences one still going.
    void previewStartedAndSuperseded()
    {
        store(R"({"voiceEngine":"system","voice.s.it":"it-enh"})");
        open();

        row(u"it"_qs)->previewButton()->click();
        // No waiting: with the system engine the click has already reached the voice when it
        // returns.
        QCOMPARE(m_voice->spoken().size(), 1);
        QCOMPARE(m_voice->last().voiceId, u"it-enh"_qs);
        QCOMPARE(m_voice->last().language, u"it"_qs);
        QCOMPARE(m_voice->last().text, Voices::samples().value(u"it"_qs));
        const quint64 first = m_voice->last().tag;

        row(u"en"_qs)->previewButton()->click();
        QCOMPARE(m_voice->spoken().size(), 2);
        QCOMPARE(m_voice->last().voiceId, u"en-1"_qs);
        QCOMPARE(m_voice->last().language, u"en"_qs);
        QVERIFY(m_voice->last().tag != first);
        QVERIFY(m_voice->isSpeaking());

        m_tab->hide();
        QVERIFY(!m_voice->isSpeaking());
    }

    // A neural preview goes to the local engine, never to the system voice; not installed,
    // it plays nothing.
    void neuralPreviewUsesTheShownVoice()
    {
        open();
        row(u"it"_qs)->previewButton()->click();
        // The attempt to start the engine has to end first; the checks after it would pass too
        // early otherwise.
        QTRY_COMPARE(m_server->status().kind, KokoroServer::Status::Kind::missing);
        QCOMPARE(m_speech->note(), QString());
        QCOMPARE(m_players->count(), 0);
        QCOMPARE(m_voice->spoken().size(), 0);
        QCOMPARE(m_server->status().kind, KokoroServer::Status::Kind::missing);
    }

    // Neural previews through a local server that answers: only the newest one is heard, and
    // none once the tab has closed.
    void neuralPreviewSupersededOrClosed_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("superseded by another row") << false;
        QTest::newRow("tab closed") << true;
    }

    void neuralPreviewSupersededOrClosed()
    {
        QFETCH(bool, close);
        installEngine();
        MockHttpServer mock;
        mock.setHandler([](const MockHttpServer::Request &request) {
            if (request.path == u"/version")
                return KokoroProof::versionReply(request);
            if (request.path == u"/synth") {
                // The reply carries the name of the voice asked for, so the player's data later
                // shows whose preview was heard.
                const QJsonObject body = QJsonDocument::fromJson(request.body).object();
                return MockHttpServer::Reply::text(
                    200, "audio:" + body.value(u"voice"_qs).toString().toUtf8(), "audio/wav");
            }
            return MockHttpServer::Reply::json(200, "[]");
        });
        KokoroServer::setBaseUrl(mock.baseUrl());
        NetworkCounter network;
        store(R"({"voice.k.en":"am_michael"})");
        open();

        row(u"it"_qs)->previewButton()->click();
        if (close)
            m_tab->hide();
        else
            row(u"en"_qs)->previewButton()->click();
        // Every preview asks for its audio; the controller decides what is heard.
        const auto synths = [&mock] {
            const auto requests = mock.requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const auto &r) { return r.path == u"/synth"; });
        };
        // A superseded preview still sends its request, so two are expected then and one when the
        // tab closes.
        QTRY_COMPARE(synths(), close ? 1 : 2);
        // Waits for the last reply, so audio that arrives late has had its chance to play wrongly.
        QTRY_COMPARE(network.finished(), network.sent());
        QTRY_COMPARE(m_speech->note(), QString());
        QTest::qWait(0);

        if (close) {
            QCOMPARE(m_players->count(), 0);
        } else {
            // One player for two answers: the first preview's audio is dropped without a player,
            // not played and then stopped.
            QCOMPARE(m_players->count(), 1);
            QCOMPARE(m_players->last()->data(), QByteArray("audio:am_michael"));
        }
        QCOMPARE(m_voice->spoken().size(), 0);
        Network::setRequestHook({});
    }

    // A reading that took over from a preview is not stopped when the tab closes.
    void closingKeepsAReading()
    {
        store(R"({"voiceEngine":"system"})");
        open();
        row(u"it"_qs)->previewButton()->click();
        // The reading takes the controller over from the preview under its own owner name; closing
        // may stop only what the tab itself started.
        m_speech->start(u"reader"_qs, u"Una frase."_qs, u"it"_qs, 0);
        QVERIFY(m_speech->isPlaying());
        m_tab->hide();
        QVERIFY(m_speech->isPlaying());
        QCOMPARE(m_speech->ownerID(), std::optional<QString>(u"reader"_qs));
    }

    void serverNotInstalled()
    {
        open();
        // Opening does not start the engine, so the missing files show only as the install row,
        // not yet in the status.
        QCOMPARE(m_tab->statusLabel()->text(), u"Fermo"_qs);
        QVERIFY(m_tab->installRow() && m_tab->installRow()->isVisible());
        QVERIFY(m_tab->startButton()->isEnabled());
        QVERIFY(!m_tab->restartButton()->isEnabled());
        QVERIFY(!m_tab->stopButton()->isEnabled());

        m_tab->startButton()->click();
        QTRY_COMPARE(m_tab->statusLabel()->text(), u"Non installato"_qs);
        QVERIFY(m_tab->startButton()->isEnabled());
        QVERIFY(!m_tab->stopButton()->isEnabled());
    }

    // Installed: no install row; "Riavvia" stops, pauses, then starts (here the start fails:
    // the interpreter is an empty file).
    void serverRestart()
    {
        installEngine();
        open();
        QVERIFY(!m_tab->installRow());
        QVERIFY(m_tab->restartButton()->isEnabled());

        m_tab->restartButton()->click();
        // One pause is waiting and nothing has started yet; the status stays at stopped until the
        // test fires the pause.
        QCOMPARE(m_sleep->pending(VoiceTab::restartPause), 1);
        QCOMPARE(m_tab->statusLabel()->text(), u"Fermo"_qs);
        m_sleep->fire(VoiceTab::restartPause);
        QTRY_VERIFY(m_tab->statusLabel()->text().startsWith(u"Errore: "_qs));
        QVERIFY(m_tab->startButton()->isEnabled());
        QVERIFY(!m_tab->stopButton()->isEnabled());
        QVERIFY(m_tab->restartButton()->isEnabled());
    }

    // The status line and the buttons follow the server: starting, running (green), stopped.
    void serverStartRunStop()
    {
        installEngine();
        MockHttpServer mock;
        mock.setHandler([](const MockHttpServer::Request &request) {
            if (request.path == u"/version")
                return KokoroProof::versionReply(request);
            // Other paths get this list. af_heart is its only English voice, so the English row
            // must go down to one entry; the built-in list has am_michael as well.
            return MockHttpServer::Reply::json(200, R"(["if_sara","im_nicola","af_heart"])");
        });
        KokoroServer::setBaseUrl(mock.baseUrl());
        NetworkCounter network;
        open();
        const auto tone = [this] { return m_tab->statusLabel()->property("tone").toInt(); };

        m_tab->startButton()->click();
        // These checks run before the event loop can take in a reply, so the starting state is
        // still there.
        QCOMPARE(m_tab->statusLabel()->text(), u"Avvio in corso…"_qs);
        QCOMPARE(tone(), int(SettingsLook::Tone::secondary));
        QVERIFY(!m_tab->startButton()->isEnabled());
        QVERIFY(!m_tab->stopButton()->isEnabled());
        QVERIFY(m_tab->restartButton()->isEnabled());

        QTRY_COMPARE(m_tab->statusLabel()->text(), u"In esecuzione"_qs);
        QCOMPARE(tone(), int(SettingsLook::Tone::success));
        QVERIFY(!m_tab->startButton()->isEnabled());
        QVERIFY(m_tab->stopButton()->isEnabled());
        // The server's voice list reaches the rows.
        QTRY_COMPARE(row(u"en"_qs)->picker()->count(), 1);
        // Stop only once every request is answered, so no late reply meets a stopped server.
        QTRY_COMPARE(network.finished(), network.sent());

        m_tab->stopButton()->click();
        QCOMPARE(m_tab->statusLabel()->text(), u"Fermo"_qs);
        QCOMPARE(tone(), int(SettingsLook::Tone::secondary));
        QVERIFY(m_tab->startButton()->isEnabled());
        QVERIFY(!m_tab->stopButton()->isEnabled());
        Network::setRequestHook({});
    }

    // The row leaves the tab once the engine is installed and the status changes.
    void installRowGoesOnceInstalled()
    {
        open();
        QVERIFY(m_tab->installRow());
        // New files alone change nothing on screen; the row is looked at again when the server
        // publishes a status, which the stop and the start below bring about.
        installEngine();
        m_server->stop(); // any status publication redraws
        m_tab->startButton()->click();
        QTRY_VERIFY(!m_tab->installRow());
    }
};

QTEST_MAIN(TestVoiceTab)
#include "tst_voicetab.moc"
