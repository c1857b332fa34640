/*
 * Builds the settings group of one cloud voice service and keeps it in step with the stored
 * values. CloudVoiceInfo decides which rows exist; edits are saved as they are typed, the API key
 * to the Keychain and the rest to UserDefaults. Showing the group or picking a language rereads
 * the chosen voice, fills the picker and starts load(), which fetches the list in the background.
 * load() and test() are coroutines, and each takes a generation number so that a result that is
 * out of date is dropped when it arrives.
 */
#include "settings/CloudVoiceConfig.h"

#include "Reader/SpeechController.h"
#include "Reader/Voices.h"
#include "engines/EngineError.h"
#include "engines/EngineHttp.h"
#include "engines/Keychain.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsLook.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

CloudVoiceConfig::CloudVoiceConfig(const CloudVoiceInfo &info, SpeechController &speech,
                                   QWidget *parent)
    : QGroupBox(info.name, parent)
    , m_info(info)
    , m_speech(speech)
{
    m_form = new QFormLayout(this);
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_form->addRow(SettingsLook::caption(m_info.note, this));

    m_key = new QLineEdit(this);
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(m_info.keyOptional ? tr("facoltativa")
                              : m_info.sharesKeyWith
                                  ? tr("vuota = quella già inserita per la traduzione, se c'è")
                                  : tr("obbligatoria"));
    m_key->setText(Keychain::get(u"tts."_qs + m_info.id).value_or(QString()));
    m_form->addRow(tr("Chiave API"), m_key);
    // textEdited fires for the user's typing only, so filling the field from the Keychain does not
    // write it back. The stored key has its blanks and tabs removed, while the field keeps what
    // was typed.
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString &text) {
        Keychain::set(u"tts."_qs + m_info.id, EngineHttp::withoutBlanksAndTabs(text));
    });

    if (m_info.hasURL)
        m_url = addBoundField(tr("Indirizzo del server"), u"url"_qs, m_info.defaultURL,
                              m_info.defaultURL);

    // The voice block.
    if (m_info.id == u"google" || m_info.id == u"azure" || m_info.id == u"custom") {
        // A wider set than perLanguageVoice(): the "custom" service lists its voices by language
        // too, but stores a single voice for all of them.
        m_langPicker = new QComboBox(this);
        for (const QString &code : languages())
            m_langPicker->addItem(Voices::languageNames().value(code, code), code);
        m_langPicker->setCurrentIndex(0);
        m_form->addRow(tr("Lingua"), m_langPicker);
        connect(m_langPicker, &QComboBox::activated, this, &CloudVoiceConfig::languagePicked);
    }
    m_voicePicker = new QComboBox(this);
    m_voicePicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_voicePicker->setMinimumContentsLength(20);
    m_form->addRow(tr("Voce"), m_voicePicker);
    // activated reports the user's choice only, so the index set by fillVoices() never overwrites
    // the stored voice.
    connect(m_voicePicker, &QComboBox::activated, this,
            [this](int index) { setVoice(m_voicePicker->itemData(index).toString()); });
    auto *listRow = new QHBoxLayout;
    m_refresh = new QPushButton(tr("Aggiorna l'elenco delle voci"), this);
    m_listNote = SettingsLook::caption(QString(), this);
    listRow->addWidget(m_refresh);
    listRow->addWidget(m_listNote, 1);
    m_form->addRow(listRow);
    connect(m_refresh, &QPushButton::clicked, this, [this] { load(); });

    // Services with one voice for each language have no text field for it, as a single field could
    // not show them all.
    if (!perLanguageVoice())
        m_voiceText =
            addBoundField(m_info.voiceLabel, u"voice"_qs, m_info.defaultVoice,
                          m_info.defaultVoice.isEmpty() ? tr("predefinita") : m_info.defaultVoice);
    if (!m_info.defaultModel.isEmpty())
        m_model =
            addBoundField(tr("Modello"), u"model"_qs, m_info.defaultModel, m_info.defaultModel);
    if (m_info.hasRegion)
        m_region =
            addBoundField(tr("Regione Azure"), u"region"_qs, QString(), tr("es. westeurope"));
    if (!m_info.voiceHelp.isEmpty())
        m_form->addRow(SettingsLook::caption(m_info.voiceHelp, this));

    auto *testRow = new QHBoxLayout;
    m_test = new QPushButton(tr("Prova la voce"), this);
    testRow->addWidget(m_test);
    // The link appears only for an address that parses strictly and has both a scheme and a host.
    const QUrl signup(m_info.signup, QUrl::StrictMode);
    if (!m_info.signup.isEmpty() && signup.isValid() && !signup.scheme().isEmpty() &&
        !signup.host().isEmpty()) {
        m_signup = new QLabel(this);
        m_signup->setTextFormat(Qt::RichText);
        // The address goes into an HTML attribute, so characters such as & and quotes must be
        // escaped even after URL encoding.
        m_signup->setText(u"<a href=\""_qs + signup.toString(QUrl::FullyEncoded).toHtmlEscaped() +
                          u"\">"_qs + tr("Dove si prende la chiave").toHtmlEscaped() + u"</a>"_qs);
        m_signup->setFont(Fonts::style(Fonts::Style::caption));
        m_signup->setOpenExternalLinks(true);
        testRow->addWidget(m_signup);
    }
    m_check = SettingsLook::caption(QString(), this);
    // Room for two lines of text, so a long failure message cannot stretch the row.
    m_check->setMaximumHeight(m_check->fontMetrics().lineSpacing() * 2 + 2);
    testRow->addWidget(m_check, 1);
    m_form->addRow(testRow);
    connect(m_test, &QPushButton::clicked, this, [this] { test(); });

    m_form->addRow(SettingsLook::caption(
        tr("Se il servizio non risponde (chiave, credito, rete) la lettura continua con la voce "
           "di sistema."),
        this));
    // A first fill without the network; showEvent() reads the stored voice and asks for the list.
    fillVoices();
}

const QStringList &CloudVoiceConfig::languages()
{
    static const QStringList codes{u"it"_qs, u"en"_qs, u"fr"_qs, u"es"_qs, u"de"_qs, u"pt"_qs,
                                   u"nl"_qs, u"pl"_qs, u"ru"_qs, u"ja"_qs, u"ko"_qs, u"zh"_qs,
                                   u"ar"_qs, u"tr"_qs, u"uk"_qs, u"hi"_qs, u"sv"_qs, u"el"_qs};
    return codes;
}

// Ties a text field to one setting: it starts with the stored value, or the fallback when there is
// none, and saves each edit. The key and fallback also stay on the field as properties, which is
// how refreshFields() can read it again without knowing which setting it shows.
QLineEdit *CloudVoiceConfig::addBoundField(const QString &title, const QString &name,
                                           const QString &fallback, const QString &placeholder)
{
    auto *field = new QLineEdit(this);
    field->setPlaceholderText(placeholder);
    field->setProperty("fallback", fallback);
    field->setProperty("key", key(name));
    field->setText(UserDefaults::standard().stringValue(key(name)).value_or(fallback));
    m_form->addRow(title, field);
    connect(field, &QLineEdit::textEdited, this, [this, name](const QString &text) {
        UserDefaults::standard().setValue(key(name), text);
    });
    return field;
}

// Needed after setVoice(), which changes a setting that a text field may be showing.
void CloudVoiceConfig::refreshFields()
{
    for (QLineEdit *field : {m_url, m_voiceText, m_model, m_region}) {
        if (!field)
            continue;
        const QString shown = UserDefaults::standard()
                                  .stringValue(field->property("key").toString())
                                  .value_or(field->property("fallback").toString());
        // Setting the same text again would still move the cursor and clear the undo history.
        if (field->text() != shown) {
            const QSignalBlocker blocker(field);
            field->setText(shown);
        }
    }
}

bool CloudVoiceConfig::perLanguageVoice() const
{
    return m_info.id == u"google" || m_info.id == u"azure";
}

// For the service "google", the name "voice.it" gives "tts.google.voice.it".
QString CloudVoiceConfig::key(const QString &name) const
{
    return u"tts."_qs + m_info.id + u'.' + name;
}

// For a service with a voice per language, no stored choice gives an empty string, which selects
// the picker's first entry. The others fall back to the service's default voice.
QString CloudVoiceConfig::currentVoice() const
{
    const UserDefaults &defaults = UserDefaults::standard();
    if (perLanguageVoice())
        return defaults.stringValue(key(u"voice."_qs + m_lang)).value_or(QString());
    return defaults.stringValue(key(u"voice"_qs)).value_or(m_info.defaultVoice);
}

void CloudVoiceConfig::setVoice(const QString &voice)
{
    m_chosen = voice;
    if (perLanguageVoice())
        UserDefaults::standard().setValue(key(u"voice."_qs + m_lang), voice);
    else
        UserDefaults::standard().setValue(key(u"voice"_qs), voice);
    refreshFields();
}

void CloudVoiceConfig::fillVoices()
{
    const QSignalBlocker blocker(m_voicePicker);
    m_voicePicker->clear();
    m_voicePicker->addItem(perLanguageVoice() ? tr("Predefinita del servizio")
                                              : tr("Quella scritta sotto"),
                           QString());
    // A chosen voice that the list lacks, because it was typed by hand or the list failed to load,
    // gets an entry of its own. With no options and "abc" chosen, the picker holds the first entry
    // and "abc", and index 1 is selected. An empty choice needs no extra entry, as the first one
    // carries an empty id.
    bool listed = m_chosen.isEmpty();
    for (const CloudVoice::VoiceOption &option : std::as_const(m_options)) {
        m_voicePicker->addItem(option.label, option.id);
        listed = listed || option.id == m_chosen;
    }
    if (!listed)
        m_voicePicker->addItem(m_chosen, m_chosen);
    m_voicePicker->setCurrentIndex(m_voicePicker->findData(m_chosen));
}

void CloudVoiceConfig::setLoading(bool loading)
{
    m_refresh->setEnabled(!loading);
    m_refresh->setText(loading ? tr("Carico…") : tr("Aggiorna l'elenco delle voci"));
}

void CloudVoiceConfig::setTesting(bool testing)
{
    // languagePicked() and hideEvent() read this flag to decide whether there is a preview to
    // stop.
    m_testing = testing;
    m_test->setEnabled(!testing);
    m_test->setText(testing ? tr("Provo…") : tr("Prova la voce"));
}

void CloudVoiceConfig::languagePicked(int index)
{
    const QString code = m_langPicker->itemData(index).toString();
    // Picking the current language again neither reloads the list nor disturbs a running test.
    if (code.isEmpty() || code == m_lang)
        return;
    m_lang = code;
    // A test of the previous language no longer answers for this one, nor is it heard.
    if (m_testing && !m_speech.ownerID())
        m_speech.stop();
    // The running test() sees another number when it resumes and returns without touching the
    // widgets. It will not reset the button either, so that is done here.
    ++m_testGeneration;
    setTesting(false);
    m_check->clear();
    // Must follow the change of m_lang, which is part of the key the voice is read from.
    m_chosen = currentVoice();
    fillVoices();
    load();
}

void CloudVoiceConfig::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    // The stored voice is read at each showing, before the list arrives, so the picker shows it at
    // once.
    m_chosen = currentVoice();
    fillVoices();
    load();
}

void CloudVoiceConfig::hideEvent(QHideEvent *event)
{
    QGroupBox::hideEvent(event);
    // Whatever is still on its way is for a section no one sees; the next showing reloads.
    if (m_testing && !m_speech.ownerID())
        m_speech.stop();
    // Both numbers move on, so a pending load() or test() ends without effect, and the two buttons
    // are set back here in its place.
    ++m_listGeneration;
    ++m_testGeneration;
    setLoading(false);
    setTesting(false);
}

QCoro::Task<> CloudVoiceConfig::load()
{
    QPointer<CloudVoiceConfig> self(this);
    // If call 3 is still waiting when a new language starts call 4, call 3 finds 4 in
    // m_listGeneration and leaves the list, the note and the button to the newer call.
    const int generation = ++m_listGeneration;
    setLoading(true);
    m_listNote->clear();
    // Copies in the coroutine's frame stay valid across the wait, even if the widget is destroyed
    // or the language changes meanwhile.
    CloudVoiceInfo info = m_info;
    QString lang = m_lang;
    QList<CloudVoice::VoiceOption> options;
    QString note;
    // A failure ends up as the note beside the button. The options then stay empty, so the picker
    // shrinks to its first entry and the chosen voice.
    try {
        auto request = CloudVoice::listVoices(info, lang);
        options = co_await std::move(request);
        note = options.isEmpty() ? tr("Nessuna voce per questa lingua.")
                                 : QString::number(options.size()) + tr(" voci.");
    } catch (const EngineError &error) {
        note = error.message();
    } catch (...) {
        note = tr("Elenco non disponibile.");
    }
    // self is tested first, because m_listGeneration can only be read while the widget exists.
    if (!self || generation != m_listGeneration)
        co_return;
    m_options = options;
    m_listNote->setText(note);
    fillVoices();
    setLoading(false);
    Q_EMIT listLoaded();
}

QCoro::Task<> CloudVoiceConfig::test()
{
    QPointer<CloudVoiceConfig> self(this);
    const int generation = ++m_testGeneration;
    setTesting(true);
    m_check->clear();
    CloudVoiceInfo info = m_info;
    QString lang = m_lang;
    auto preview = m_speech.previewCloud(info, lang);
    // Emitted before the result is awaited, so listeners hear of the preview ahead of its outcome.
    Q_EMIT previewStarted();
    const std::optional<QString> failure = co_await std::move(preview);
    // The newer test, or whoever moved the number on, has already set the button and the message,
    // so nothing may be changed here.
    if (!self || generation != m_testGeneration) {
        co_return;
    }
    // No value means the preview succeeded; otherwise it holds the message to show.
    const QString text = failure.value_or(tr("Ok"));
    m_check->setText(text);
    SettingsLook::setTone(m_check, text == u"Ok" ? SettingsLook::Tone::success
                                                 : SettingsLook::Tone::secondary);
    setTesting(false);
    Q_EMIT testFinished();
}
