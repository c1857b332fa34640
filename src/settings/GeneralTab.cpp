/*
 * Builds the general settings page and keeps its captions in step with the settings. The
 * constructor lays out the sections from top to bottom, then ties the mode, opening, pinned and
 * history widgets to their stored keys through DefaultsBinding; the update and login boxes are
 * instead filled from Updater and LoginItem and write back through their own handlers. Signals
 * from the bindings, and changes of the two keys named in the mode caption, all lead to
 * refreshCaptions, which rebuilds the texts from the widgets' current state. Turning the login
 * item on or off and clearing the history have handlers of their own, because the first can fail
 * and the second asks first.
 */
#include "settings/GeneralTab.h"

#include "app/ShortcutCenter.h"
#include "app/Updater.h"
#include "engines/Edition.h"
#include "panel/HistoryStore.h"
#include "platform/UserDefaults.h"
#include "settings/DefaultsBinding.h"
#include "settings/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

// The updater is kept by reference and used by the handlers connected below, so it must outlive
// the tab. The login item is moved in and belongs to the tab.
GeneralTab::GeneralTab(Updater &updater, LoginItem loginItem, QWidget *parent)
    : QWidget(parent)
    , m_updater(updater)
    , m_loginItem(std::move(loginItem))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    outer->addWidget(form);

    // Modalità
    QVBoxLayout *mode = form->addSection(QStringLiteral("Modalità"));
    mode->addWidget(new QLabel(QStringLiteral("Velmoranth funziona come")));
    // The group keeps the two radio buttons exclusive and gives them ids, but does not own them;
    // adding them to the section's layout gives them their parent.
    m_mode = new QButtonGroup(this);
    auto *full = new QRadioButton(QStringLiteral("Daruviriru + lettore (completo: le due cose "
                                                 "insieme)"));
    full->setObjectName(QStringLiteral("modeFull"));
    auto *reader = new QRadioButton(QStringLiteral("Solo lettore (senza strumenti di traduzione)"));
    reader->setObjectName(QStringLiteral("modeReaderOnly"));
    // The ids carry meaning: refreshCaptions takes 1 as reader only. Swapping them would show the
    // caption of the other mode.
    m_mode->addButton(full, 0);
    m_mode->addButton(reader, 1);
    mode->addWidget(full);
    mode->addWidget(reader);
    // Created empty, like the captions of the two sections that follow: their text depends on a
    // setting, and refreshCaptions fills it in at the end of the constructor.
    m_modeCaption = SettingsForm::caption(QString());
    m_modeCaption->setObjectName(QStringLiteral("modeCaption"));
    mode->addWidget(m_modeCaption);

    // Apertura: here "reopening" is starting the program again, from the application menu.
    QVBoxLayout *opening = form->addSection(QStringLiteral("Apertura"));
    m_fromDock =
        new QCheckBox(QStringLiteral("Dal menu delle applicazioni apri la finestra grande"));
    m_fromDock->setObjectName(QStringLiteral("openSessionFromDock"));
    opening->addWidget(m_fromDock);
    m_fromDockCaption = SettingsForm::caption(QString());
    opening->addWidget(m_fromDockCaption);

    // Finestre piccole
    QVBoxLayout *small = form->addSection(QStringLiteral("Finestre piccole"));
    m_pinned =
        new QCheckBox(QStringLiteral("Tieni fissate le finestre piccole (traduzione e lettore)"));
    m_pinned->setObjectName(QStringLiteral("pinnedWindows"));
    small->addWidget(m_pinned);
    m_pinnedCaption = SettingsForm::caption(QString());
    small->addWidget(m_pinnedCaption);

    // Cronologia
    QVBoxLayout *history = form->addSection(QStringLiteral("Cronologia"));
    m_historyEnabled = new QCheckBox(QStringLiteral("Salva traduzioni e letture"));
    m_historyEnabled->setObjectName(QStringLiteral("historyEnabled"));
    history->addWidget(m_historyEnabled);
    m_historyLimit = new QSpinBox;
    m_historyLimit->setObjectName(QStringLiteral("historyLimit"));
    m_historyLimit->setPrefix(QStringLiteral("Voci conservate: "));
    m_historyLimit->setRange(50, 2000);
    m_historyLimit->setSingleStep(50);
    // Without this the box reports every valid number passed through while typing: on the way to
    // 500 it would report 50 first, and that lower limit would reach the binding. Now the value is
    // reported when Enter is pressed or the focus leaves; the arrows still report at once.
    m_historyLimit->setKeyboardTracking(false);
    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(m_historyLimit);
    limitRow->addStretch(1);
    history->addLayout(limitRow);
    m_clearHistory = new QPushButton(QStringLiteral("Cancella la cronologia…"));
    m_clearHistory->setObjectName(QStringLiteral("clearHistory"));
    auto *clearRow = new QHBoxLayout;
    clearRow->addWidget(m_clearHistory);
    clearRow->addStretch(1);
    history->addLayout(clearRow);
    const QString historyFile = Edition::supportDir() + QStringLiteral("/cronologia.json");
    history->addWidget(SettingsForm::caption(u"Salvata solo su questo computer (" %
                                             SettingsForm::displayPath(historyFile) %
                                             u"). Si consulta dalla finestra «Apri Velmoranth»."));

    // Aggiornamenti
    QVBoxLayout *updates = form->addSection(QStringLiteral("Aggiornamenti"));
    m_autoUpdate = new QCheckBox(QStringLiteral("Cerca aggiornamenti automaticamente"));
    m_autoUpdate->setObjectName(QStringLiteral("autoUpdate"));
    m_autoUpdate->setChecked(m_updater.automaticChecks());
    updates->addWidget(m_autoUpdate);
    auto *checkRow = new QHBoxLayout;
    m_checkNow = new QPushButton(QStringLiteral("Controlla ora"));
    m_checkNow->setObjectName(QStringLiteral("checkNow"));
    checkRow->addWidget(m_checkNow);
    checkRow->addStretch(1);
    auto *version = SettingsForm::caption(u"Versione " % Updater::shownVersion());
    version->setObjectName(QStringLiteral("version"));
    // Keeps the version on one line beside the button, where a wrapping label could break at the
    // space before the number.
    version->setWordWrap(false);
    checkRow->addWidget(version);
    updates->addLayout(checkRow);
    // Nothing downloaded is run here: the user installs it.
    updates->addWidget(SettingsForm::caption(
        QStringLiteral("L'app cerca gli aggiornamenti sul sito di Velmoranth e, dopo la tua "
                       "conferma, li scarica nella cartella Scaricati: l'installazione la fai "
                       "tu. Non invia dati personali.")));

    // Avvio
    QVBoxLayout *start = form->addSection(QStringLiteral("Avvio"));
    m_login = new QCheckBox(QStringLiteral("Apri Velmoranth all'accesso"));
    m_login->setObjectName(QStringLiteral("login"));
    // Read from the autostart file, and before toggled is connected below. With the order
    // reversed, an enabled item would run loginToggled(true) and write the file again each time a
    // tab is built. The box is read again only after a failed change.
    m_login->setChecked(m_loginItem.isEnabled());
    start->addWidget(m_login);
    m_loginError = SettingsForm::caption(QString());
    m_loginError->setObjectName(QStringLiteral("loginError"));
    SettingsForm::paint(m_loginError, SettingsForm::orange());
    // Takes no room in the section until loginToggled has a failure to show.
    m_loginError->hide();
    start->addWidget(m_loginError);

    // Permessi: an X11 desktop has no permission panes.
    QVBoxLayout *permissions = form->addSection(QStringLiteral("Permessi"));
    permissions->addWidget(SettingsForm::caption(
        QStringLiteral("Su un desktop X11 non serve nessun permesso: leggere la selezione, "
                       "incollare e leggere il testo non selezionabile (OCR) funzionano da "
                       "sé. Le sessioni Wayland non sono supportate.")));
    form->finish();

    // The bindings come after all the widgets, since each one is handed a widget that must already
    // exist.
    auto *modeBinding = DefaultsBinding::boolChoice(m_mode, QStringLiteral("readerOnly"), false);
    auto *dockBinding =
        DefaultsBinding::toggle(m_fromDock, QStringLiteral("openSessionFromDock"), true);
    auto *pinnedBinding = DefaultsBinding::toggle(m_pinned, QStringLiteral("pinnedWindows"), true);
    auto *historyBinding =
        DefaultsBinding::toggle(m_historyEnabled, QStringLiteral("historyEnabled"), true);
    // The test passed here lets through values from 1 up, wider than the 50 to 2000 the box itself
    // allows. This binding is not kept for the loop below because no caption mentions the limit.
    DefaultsBinding::integer(m_historyLimit, QStringLiteral("historyLimit"), 300,
                             [](double value) { return value >= 1; });
    // Captions follow the binding's shown signal rather than the clicks. The history toggle is in
    // the list although it has no caption of its own: refreshCaptions also enables or disables the
    // limit box from it.
    for (DefaultsBinding *binding : {modeBinding, dockBinding, pinnedBinding, historyBinding})
        connect(binding, &DefaultsBinding::shown, this, &GeneralTab::refreshCaptions);
    // The mode caption names the keys in use.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == u"doubleTapModifier" || key == ShortcutCenter::key(ShortcutCenter::Slot::Speak))
            refreshCaptions();
    });
    // Anything the bindings showed while being built came before the connections above, so the
    // first fill has to be asked for.
    refreshCaptions();

    connect(m_clearHistory, &QPushButton::clicked, this, &GeneralTab::askToClear);
    // Only a change of the toggle writes the updater's setting, never opening the tab.
    connect(m_autoUpdate, &QCheckBox::toggled, this,
            [this](bool on) { m_updater.setAutomaticChecks(on); });
    connect(m_checkNow, &QPushButton::clicked, this, [this] { m_updater.checkNow(); });
    connect(m_login, &QCheckBox::toggled, this, &GeneralTab::loginToggled);
}

// Recomputes every text that depends on a setting, whichever one changed. It reads the check boxes
// and the mode group rather than the stored values, so it must run after the widgets show the new
// state; only the two key names come from the stored settings. It changes no setting, so it can be
// called at any time once the widgets exist.
void GeneralTab::refreshCaptions()
{
    // With no button checked the group answers -1, which counts as the full mode.
    const bool readerOnly = m_mode->checkedId() == 1;
    const QString tapKey =
        Shortcut::tapKeyName(UserDefaults::standard()
                                 .stringValue(QStringLiteral("doubleTapModifier"))
                                 .value_or(QString()));
    const std::optional<Shortcut> speak = ShortcutCenter::load(ShortcutCenter::Slot::Speak);
    // With no shortcut set for reading, the sentence names the «Leggi la selezione» command
    // instead, so it still reads correctly.
    const QString speakKey = speak ? speak->display() : QStringLiteral("«Leggi la selezione»");
    // The arg() call belongs to the second text alone; the reader-only text has no place markers.
    // Both names go in with one call, so a "%1" or "%2" inside the first name would not be
    // replaced by the second.
    m_modeCaption->setText(
        readerOnly
            ? QStringLiteral("Traduzione spenta: niente doppio tap, niente pannello, nessun motore "
                             "di traduzione. Restano la lettura ad alta voce, il lettore, le "
                             "risposte di Claude Code e «Leggi la selezione».")
            : QStringLiteral("Traduzione e lettura insieme: il doppio %1 traduce, %2 legge la "
                             "selezione ad alta voce, e il pulsante dell'altoparlante legge "
                             "originale e traduzione.")
                  .arg(tapKey, speakKey));
    m_fromDockCaption->setText(
        m_fromDock->isChecked()
            ? QStringLiteral("Avviando Velmoranth dal menu delle applicazioni, anche quando è già "
                             "aperto, si apre la finestra completa (traduzione e lettura, con la "
                             "cronologia). All'avvio automatico al login non si apre nulla.")
            : QStringLiteral("Spento: avviandolo non succede niente di visibile; "
                             "Velmoranth resta nell'area di notifica e si usa dal menu o con le "
                             "scorciatoie."));
    m_pinnedCaption->setText(
        m_pinned->isChecked()
            ? QStringLiteral("Acceso: restano aperte, sopra le altre app, finché non le chiudi "
                             "con la X o con Esc. Un lettore che sta leggendo non si chiude mai "
                             "da solo.")
            : QStringLiteral("Spento: si chiudono da sole quando clicchi fuori da esse. Il "
                             "lettore, se sta leggendo ad alta voce, resta aperto."));
    // Greyed out with the history off, keeping its value.
    m_historyLimit->setEnabled(m_historyEnabled->isChecked());
}

// Runs on a change made by the user, with the box already in its new state. LoginItem does the
// file work and answers with an empty string on success or with the message to show.
void GeneralTab::loginToggled(bool on)
{
    const QString error = m_loginItem.setEnabled(on);
    if (!error.isEmpty()) {
        // The message first, then the toggle back to what the file says; the correction is no
        // change of the user's and runs nothing.
        m_loginError->setText(error);
        m_loginError->show();
        // Without the blocker the correction would call this method again. Say turning on fails
        // and no file exists: setChecked(false) would run loginToggled(false), which succeeds
        // because there is nothing to remove, and the message just shown would be cleared and
        // hidden.
        const QSignalBlocker blocker(m_login);
        m_login->setChecked(m_loginItem.isEnabled());
        return;
    }
    // A success also removes the message left by an earlier failure.
    m_loginError->clear();
    m_loginError->hide();
}

// Asks before clearing, without blocking: open() returns at once and the answer arrives through
// buttonClicked. The history is cleared only if the clicked button is the one kept in
// m_confirmClear.
void GeneralTab::askToClear()
{
    // The dialog is modal only to its window and the method returns while it is up, so a second
    // call is possible; it must not put up another box and overwrite the pointers to the first.
    if (m_confirm)
        return;
    m_confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("Velmoranth"),
                                QStringLiteral("Cancellare tutta la cronologia?"),
                                QMessageBox::NoButton, this);
    m_confirm->setObjectName(QStringLiteral("confirmClear"));
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmClear =
        m_confirm->addButton(QStringLiteral("Cancella tutto"), QMessageBox::DestructiveRole);
    // As the only button with the reject role, it is also what Esc and closing the box stand for,
    // so neither clears anything.
    m_confirm->addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
    connect(m_confirm, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) {
        if (button == m_confirmClear)
            HistoryStore::shared().clear();
    });
    // The box deletes itself when closed, whichever way that happens. Resetting both pointers here
    // keeps confirmation() from returning a deleted box and lets askToClear open a new one.
    connect(m_confirm, &QObject::destroyed, this, [this] {
        m_confirm = nullptr;
        m_confirmClear = nullptr;
    });
    m_confirm->open();
}
