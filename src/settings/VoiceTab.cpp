/*
 * Builds the page that sets how text is read aloud and keeps it in step with the stored settings,
 * the speech controller and the local server. Control runs in a circle: a widget writes a key or
 * calls one of those objects, the object's change signal comes back, and a refresh method sets the
 * widgets from the current state. Refreshing blocks the signals of the widgets it sets, so showing
 * a value does not store it. The engine choice steers the rest: a cloud service brings its own
 * section and hides the voice rows.
 */
#include "settings/VoiceTab.h"

#include "Reader/CloudVoice.h"
#include "Reader/KokoroInstaller.h"
#include "Reader/KokoroServer.h"
#include "Reader/SpeechController.h"
#include "Reader/VoiceSettings.h"
#include "Reader/Voices.h"
#include "platform/UserDefaults.h"
#include "settings/CloudVoiceConfig.h"
#include "settings/KokoroInstallRow.h"
#include "settings/SettingsLook.h"
#include "settings/VoiceRow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include <cmath>

namespace {

const QString engineKey = u"voiceEngine"_qs;
const QString highlightKey = u"voiceHighlight"_qs;
const QString keepReadyKey = u"voiceKeepReady"_qs;

// Slider positions are thousandths of the speed.
constexpr int rateScale = 1000;

} // namespace

VoiceTab::VoiceTab(SpeechController &speech, KokoroServer &server, KokoroInstaller &installer,
                   QWidget *parent)
    : QWidget(parent)
    , m_speech(speech)
    , m_server(server)
    , m_installer(installer)
    , m_sleep([](std::chrono::milliseconds pause) { return QCoro::sleepFor(pause); })
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    m_sections = new QVBoxLayout(content);

    // Engine.
    auto *engineSection = new QGroupBox(tr("Motore vocale"), content);
    auto *engineForm = new QFormLayout(engineSection);
    auto *radios = new QVBoxLayout;
    m_engines = new QButtonGroup(this);
    auto addEngine = [&](const QString &text, const QString &value) {
        auto *button = new QRadioButton(text, engineSection);
        button->setProperty("engine", value);
        m_engines->addButton(button);
        radios->addWidget(button);
    };
    addEngine(tr("Kokoro — voci neurali locali, gratuite"), u"kokoro"_qs);
    addEngine(tr("Voci di sistema — locali, parola evidenziata esatta"), u"system"_qs);
    for (const CloudVoiceInfo &service : CloudVoice::all())
        addEngine(service.name + tr(" — voce in cloud, con la tua chiave"), service.id);
    engineForm->addRow(tr("Motore"), radios);
    m_engineCaption = SettingsLook::caption(QString(), engineSection);
    engineForm->addRow(m_engineCaption);
    m_sections->addWidget(engineSection);
    // buttonClicked answers to clicks and not to setChecked, so refreshEngine can move the mark
    // without writing the key.
    connect(m_engines, &QButtonGroup::buttonClicked, this, [](QAbstractButton *button) {
        UserDefaults::standard().setValue(engineKey, button->property("engine").toString());
    });

    // Reading.
    auto *readingSection = new QGroupBox(tr("Lettura"), content);
    auto *readingForm = new QFormLayout(readingSection);
    auto *rateRow = new QHBoxLayout;
    m_rate = new QSlider(Qt::Horizontal, readingSection);
    m_rate->setRange(rateScale / 2, rateScale * 2);
    m_rate->setSingleStep(rateScale / 20);
    m_rate->setPageStep(rateScale / 4);
    m_rate->setFixedWidth(200);
    m_rateText = new QLabel(readingSection);
    m_rateText->setFont(Fonts::style(Fonts::Style::caption));
    m_rateText->setFixedWidth(48);
    m_rateText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rateRow->addWidget(m_rate);
    rateRow->addWidget(m_rateText);
    rateRow->addStretch(1);
    readingForm->addRow(tr("Velocità"), rateRow);
    // A drag to 1234 is 1.234 and goes to the controller as 1.25. Its rateChanged signal then runs
    // refreshReading, which puts the handle on 1250 and updates the label.
    connect(m_rate, &QSlider::valueChanged, this,
            [this](int value) { m_speech.setRate(roundedRate(double(value) / rateScale)); });
    m_highlight = new QComboBox(readingSection);
    m_highlight->addItem(tr("Parola (con la frase)"), u"word"_qs);
    m_highlight->addItem(tr("Solo la frase"), u"sentence"_qs);
    m_highlight->addItem(tr("Nessuna"), u"none"_qs);
    readingForm->addRow(tr("Evidenziazione"), m_highlight);
    connect(m_highlight, &QComboBox::activated, this, [this](int index) {
        UserDefaults::standard().setValue(highlightKey, m_highlight->itemData(index).toString());
    });
    readingForm->addRow(SettingsLook::caption(
        tr("Con Kokoro la parola è stimata dal tempo della frase; con le voci di sistema è "
           "esatta. Clic su una frase mentre legge = riparti da lì."),
        readingSection));
    m_sections->addWidget(readingSection);

    // One voice per language.
    m_voiceSection = new QGroupBox(tr("Voce per lingua"), content);
    auto *rows = new QVBoxLayout(m_voiceSection);
    for (const QString &code : languages()) {
        auto *row = new VoiceRow(code, m_speech, m_voiceSection);
        connect(row, &VoiceRow::previewStarted, this, &VoiceTab::previewStarted);
        rows->addWidget(row);
        m_rows.append(row);
    }
    m_sections->addWidget(m_voiceSection);

    // The local speech server.
    m_kokoroSection = new QGroupBox(tr("Motore Kokoro"), content);
    auto *kokoro = new QVBoxLayout(m_kokoroSection);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(tr("Stato"), m_kokoroSection));
    m_status = new QLabel(m_kokoroSection);
    m_status->setTextFormat(Qt::PlainText);
    statusRow->addWidget(m_status, 1);
    kokoro->addLayout(statusRow);
    auto *buttons = new QHBoxLayout;
    m_start = new QPushButton(tr("Avvia"), m_kokoroSection);
    m_restart = new QPushButton(tr("Riavvia"), m_kokoroSection);
    m_stop = new QPushButton(tr("Ferma"), m_kokoroSection);
    buttons->addWidget(m_start);
    buttons->addWidget(m_restart);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    kokoro->addLayout(buttons);
    m_keepReady = new QCheckBox(
        tr("Tieni il motore pronto all'avvio (usa circa 700 MB di memoria)"), m_kokoroSection);
    kokoro->addWidget(m_keepReady);
    kokoro->addWidget(SettingsLook::caption(
        tr("Spento: il motore parte alla prima lettura (qualche secondo di attesa)."),
        m_kokoroSection));
    m_sections->addWidget(m_kokoroSection);
    m_sections->addStretch(1);

    QPointer<KokoroServer> serverHandle(&m_server);
    connect(m_start, &QPushButton::clicked, this, [serverHandle] {
        if (serverHandle)
            serverHandle->ensureRunning();
    });
    // A QCoro task starts at once and runs on after the returned object is dropped, so the click
    // handler does not wait out the pause.
    connect(m_restart, &QPushButton::clicked, this,
            [this, serverHandle] { restart(serverHandle, m_sleep); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_server.stop(); });
    connect(m_keepReady, &QCheckBox::toggled, this,
            [](bool on) { UserDefaults::standard().setValue(keepReadyKey, on); });

    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &VoiceTab::defaultChanged);
    connect(&m_speech, &SpeechController::rateChanged, this, &VoiceTab::refreshReading);
    connect(&m_speech, &SpeechController::ownerIDChanged, this, [this] {
        // A reading took over: the preview is no longer ours to stop.
        if (m_speech.ownerID())
            m_previewPending = false;
    });
    connect(&m_server, &KokoroServer::statusChanged, this, &VoiceTab::refreshServer);
    connect(&m_server, &KokoroServer::voicesChanged, this, &VoiceTab::refreshRows);
    connect(&m_installer, &KokoroInstaller::runningChanged, this, &VoiceTab::refreshServer);

    refreshEngine();
    refreshReading();
    refreshServer();
    refreshKeepReady();
}

const QStringList &VoiceTab::languages()
{
    static const QStringList codes{u"it"_qs, u"en"_qs, u"fr"_qs, u"es"_qs, u"pt"_qs, u"ja"_qs,
                                   u"zh"_qs, u"hi"_qs, u"de"_qs, u"nl"_qs, u"pl"_qs, u"ru"_qs,
                                   u"ko"_qs, u"ar"_qs, u"tr"_qs, u"uk"_qs, u"sv"_qs, u"el"_qs};
    return codes;
}

float VoiceTab::roundedRate(double value)
{
    // Twenty steps to the unit give multiples of 0.05: 1.234 becomes 24.68, rounds to 25 and
    // returns 1.25. No limits are applied here; the slider's range sets them.
    return float(std::round(value * 20.0) / 20.0);
}

QList<QAbstractButton *> VoiceTab::engineButtons() const
{
    return m_engines->buttons();
}

// The stored text is returned unchecked, so it may match no radio button; an absent key counts as
// kokoro.
QString VoiceTab::engine() const
{
    return UserDefaults::standard().stringValue(engineKey).value_or(u"kokoro"_qs);
}

// Sends a changed key to the refresh method that shows it. The speed is absent because it arrives
// through rateChanged. The dot after the service id keeps an id such as ab from also matching the
// keys of abc, and without a cloud section those keys are ignored.
void VoiceTab::defaultChanged(const QString &key)
{
    if (key == engineKey)
        refreshEngine();
    else if (key == highlightKey)
        refreshReading();
    else if (key == keepReadyKey)
        refreshKeepReady();
    else if (key.startsWith(u"voice.k.") || key.startsWith(u"voice.s."))
        refreshRows();
    else if (m_cloud && key.startsWith(u"tts."_qs + m_cloud->info().id + u'.'))
        m_cloud->refreshFields();
}

void VoiceTab::refreshEngine()
{
    const QString chosen = engine();
    const std::optional<CloudVoiceInfo> cloud = CloudVoice::byID(chosen);

    // An unknown stored value selects no row.
    m_engines->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button. With exclusivity off, the old
    // button can be cleared even when no other one matches the stored value.
    for (QAbstractButton *button : m_engines->buttons()) {
        const QSignalBlocker blocker(button);
        button->setChecked(button->property("engine").toString() == chosen);
    }
    m_engines->setExclusive(true);

    if (chosen == u"kokoro")
        m_engineCaption->setText(
            tr("Kokoro (in locale) parla italiano, inglese, francese, spagnolo, portoghese, "
               "giapponese, cinese e hindi; per le altre lingue si usa la voce di sistema."));
    else if (chosen == u"system")
        m_engineCaption->setText(
            tr("Usa le voci di espeak-ng installate nel sistema (pacchetto «espeak-ng-data» "
               "della distribuzione)."));
    else
        m_engineCaption->setText(
            tr("Le voci in cloud sono le più naturali, ma il testo che leggi viene inviato al "
               "servizio scelto e il costo (o il piano gratuito) è quello della tua chiave."));

    // The cloud section belongs to one service: another service gets a fresh one.
    if (m_cloud && (!cloud || m_cloud->info().id != cloud->id)) {
        delete m_cloud;
        m_cloud = nullptr;
    }
    if (cloud && !m_cloud) {
        m_cloud = new CloudVoiceConfig(*cloud, m_speech, m_voiceSection->parentWidget());
        connect(m_cloud, &CloudVoiceConfig::previewStarted, this, &VoiceTab::previewStarted);
        // Position 0 holds the engine section, so 1 places the service's settings right below it
        // and above the reading section.
        m_sections->insertWidget(1, m_cloud);
        // A child created under a parent that is already on screen starts hidden and is shown
        // here; otherwise it appears along with the tab.
        if (isVisible())
            m_cloud->show();
    }
    // This must come before refreshRows, which returns early while the section is hidden. A new
    // child widget counts as hidden until it is shown, so the first fill depends on this call too,
    // as does the switch from a cloud service back to a local engine.
    m_voiceSection->setHidden(cloud.has_value());
    refreshRows();
}

void VoiceTab::refreshReading()
{
    const float rate = m_speech.rate();
    {
        // Unblocked, setValue would send the rounded position back as a new speed, turning a rate
        // of 1.23 into 1.25 just by showing it.
        const QSignalBlocker blocker(m_rate);
        // Rounding matters because a float may lie just under its decimal: 1.15 becomes
        // 1149.99998, which a plain cast would cut to 1149 instead of 1150.
        m_rate->setValue(int(std::lround(double(rate) * rateScale)));
    }
    m_rateText->setText(QString::asprintf("%.2f×", double(rate)));
    const QString highlight =
        UserDefaults::standard().stringValue(highlightKey).value_or(u"word"_qs);
    const QSignalBlocker blocker(m_highlight);
    // findData gives -1 for a value that is not in the list, and the picker then shows no choice.
    m_highlight->setCurrentIndex(m_highlight->findData(highlight));
}

void VoiceTab::refreshRows()
{
    // isHidden looks at the section's own flag and not at whether the tab is on screen, so rows
    // are also filled before the window opens. With a cloud service the work is skipped, and
    // refreshEngine catches up when the section returns.
    if (m_voiceSection->isHidden())
        return;
    const QString chosen = engine();
    const QStringList voices = m_server.voices();
    for (VoiceRow *row : std::as_const(m_rows))
        row->refresh(chosen, voices);
}

void VoiceTab::refreshServer()
{
    const KokoroServer::Status status = m_server.status();
    using Kind = KokoroServer::Status::Kind;
    m_status->setText(m_server.statusText());
    SettingsLook::setTone(m_status, status.kind == Kind::ready ? SettingsLook::Tone::success
                                                               : SettingsLook::Tone::secondary);
    const bool installed = KokoroServer::isInstalled();
    if (installed && m_installRow) {
        delete m_installRow;
        m_installRow = nullptr;
    } else if (!installed && !m_installRow) {
        m_installRow = new KokoroInstallRow(m_installer, m_kokoroSection);
        static_cast<QVBoxLayout *>(m_kokoroSection->layout())->insertWidget(1, m_installRow);
        if (isVisible())
            m_installRow->show();
    }
    // Start is offered when the server is neither ready nor starting, and stop needs it ready;
    // restart asks just for an installation, whatever the status.
    m_start->setEnabled(status.kind != Kind::ready && status.kind != Kind::starting);
    m_restart->setEnabled(installed);
    m_stop->setEnabled(status.kind == Kind::ready);
}

void VoiceTab::refreshKeepReady()
{
    // setChecked emits toggled, and its handler would write the key; blocked, a default that was
    // never chosen stays unwritten.
    const QSignalBlocker blocker(m_keepReady);
    m_keepReady->setChecked(VoiceSettings::voiceKeepReady());
}

// Set by a voice row or the cloud section; cleared when a reading takes ownership or the tab is
// hidden.
void VoiceTab::previewStarted()
{
    m_previewPending = true;
}

// An owner means a reading holds the controller, and that one goes on after the tab is hidden; a
// pending preview has no owner and is stopped.
void VoiceTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A preview still on its way when the tab closes would speak to no one.
    if (m_previewPending && !m_speech.ownerID())
        m_speech.stop();
    // Cleared on both paths, so a later hide does not stop speech that this tab did not start.
    m_previewPending = false;
}

// Static, with its own copies of the pointer and the sleep function in the coroutine frame, so the
// tab may be destroyed during the pause without leaving the coroutine a dangling this.
QCoro::Task<> VoiceTab::restart(QPointer<KokoroServer> server, Sleep sleep)
{
    if (!server)
        co_return;
    server->stop();
    auto pause = sleep(restartPause);
    co_await std::move(pause);
    // The server may have been destroyed while the coroutine was suspended.
    if (!server)
        co_return;
    auto start = server->ensureRunning();
    co_await std::move(start);
}
