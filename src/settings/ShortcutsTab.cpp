/*
 * Builds the shortcuts form and keeps it in step with two sources: the ShortcutCenter for the hot
 * keys and UserDefaults for the double tap and the reader-only mode. An edit in a recorder goes to
 * the centre first, and refreshShortcuts() then reads shortcuts and warnings back, so the rows
 * show what the centre holds. The double tap controls are tied to their keys by DefaultsBinding
 * objects, whose shown signal leads to refreshTap(). Rows and recorders are found by the numeric
 * value of their slot.
 */
#include "settings/ShortcutsTab.h"

#include "platform/UserDefaults.h"
#include "settings/DefaultsBinding.h"
#include "settings/SettingsForm.h"
#include "settings/ShortcutRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString readerOnlyKey = QStringLiteral("readerOnly");
const QString tapEnabledKey = QStringLiteral("doubleTapEnabled");
const QString tapModifierKey = QStringLiteral("doubleTapModifier");
const QString tapIntervalKey = QStringLiteral("doubleTapInterval");
constexpr double defaultInterval = 0.35;
// The slider moves in steps of 0.05 s.
constexpr int stepsPerSecond = 20;

// The test for a stored interval: zero, a negative number and NaN all fail it. The slider's
// binding and the text beside it use the same test, so they agree on when the default applies.
bool positive(double value)
{
    return value > 0;
}

// The switch has no default branch; the empty string after it answers only a value outside the
// three slots.
QString rowLabel(ShortcutCenter::Slot slot)
{
    switch (slot) {
    case ShortcutCenter::Slot::Typing:
        return QStringLiteral("Scrivi e traduci");
    case ShortcutCenter::Slot::Session:
        return QStringLiteral("Apri Velmoranth");
    case ShortcutCenter::Slot::Speak:
        return QStringLiteral("Leggi la selezione ad alta voce");
    }
    return {};
}

} // namespace

ShortcutsTab::ShortcutsTab(ShortcutCenter &center, StatusFor statusFor, QWidget *parent)
    : QWidget(parent)
    , m_center(center)
    , m_statusFor(std::move(statusFor))
{
    // The fallback asks the centre at each call instead of keeping a copy of the status. A slot
    // without an entry gives an empty string, which shows no warning.
    if (!m_statusFor) {
        m_statusFor = [this](ShortcutCenter::Slot slot) {
            return m_center.status().value(ShortcutCenter::slotName(slot));
        };
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    outer->addWidget(form);

    QVBoxLayout *shortcuts = form->addSection(QStringLiteral("Scorciatoie globali"));
    // The slot's value is the index into m_recorders and m_rows, which hold three entries each, so
    // the slots have to stay numbered 0 to 2.
    for (ShortcutCenter::Slot slot : ShortcutCenter::slots) {
        auto *recorder = new ShortcutRecorder;
        recorder->setObjectName(u"recorder." % ShortcutCenter::slotName(slot));
        m_recorders[size_t(slot)] = recorder;
        m_rows[size_t(slot)] = SettingsForm::row(rowLabel(slot), recorder);
        shortcuts->addWidget(m_rows[size_t(slot)]);
        connect(recorder, &ShortcutRecorder::edited, this,
                [this, slot](const std::optional<Shortcut> &shortcut) {
                    // Saved by the centre, whose onChange registers the hot keys again.
                    m_center.setShortcut(slot, shortcut);
                    // Every slot is read again, not just the edited one, because a new
                    // registration can change the warning of another. This cannot loop:
                    // setShortcut() on a recorder does not emit edited.
                    refreshShortcuts();
                });
        // The callback is a public member that may be assigned after construction, so it is looked
        // up at each signal rather than captured here.
        connect(recorder, &ShortcutRecorder::recordingChanged, this, [this](bool recording) {
            if (onRecordingChanged)
                onRecordingChanged(recording);
        });
    }
    shortcuts->addWidget(SettingsForm::caption(
        QStringLiteral("Clic sul campo, poi premi la combinazione (serve almeno un modificatore). "
                       "Esc da solo annulla, Backspace da solo la toglie.")));

    QVBoxLayout *tap = form->addSection(QStringLiteral("Traduci la selezione"), &m_tapSection);
    m_tapEnabled = new QCheckBox(QStringLiteral("Attiva con il doppio tap"));
    m_tapEnabled->setObjectName(QStringLiteral("doubleTapEnabled"));
    tap->addWidget(m_tapEnabled);

    // Each item carries the stored word as its data, next to the name that is shown.
    m_tapModifier = new QComboBox;
    m_tapModifier->setObjectName(QStringLiteral("doubleTapModifier"));
    // Named as in the shortcuts; "command" is the Super (logo) key here.
    for (const QString &stored : {QStringLiteral("option"), QStringLiteral("control"),
                                  QStringLiteral("command"), QStringLiteral("shift")})
        m_tapModifier->addItem(Shortcut::tapKeyName(stored), stored);
    tap->addWidget(SettingsForm::row(QStringLiteral("Tasto"), m_tapModifier));

    auto *intervalBox = new QWidget;
    auto *intervalLayout = new QHBoxLayout(intervalBox);
    intervalLayout->setContentsMargins(0, 0, 0, 0);
    m_tapInterval = new QSlider(Qt::Horizontal);
    m_tapInterval->setObjectName(QStringLiteral("doubleTapInterval"));
    // One tick is 1/20 s, so 4 / 20 = 0.2 and 14 / 20 = 0.7; the default of 0.35 s falls on tick
    // 7.
    m_tapInterval->setRange(4, 14); // 0.2 … 0.7 s
    m_tapInterval->setSingleStep(1);
    m_tapInterval->setPageStep(1);
    m_tapInterval->setFixedWidth(180);
    intervalLayout->addWidget(m_tapInterval, 0, Qt::AlignVCenter);
    m_tapIntervalText = SettingsForm::caption(QString());
    m_tapIntervalText->setObjectName(QStringLiteral("doubleTapIntervalText"));
    m_tapIntervalText->setWordWrap(false);
    // A fixed width keeps the slider in place while the number beside it changes.
    m_tapIntervalText->setFixedWidth(54);
    m_tapIntervalText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    intervalLayout->addWidget(m_tapIntervalText, 0, Qt::AlignVCenter);
    m_tapIntervalRow = SettingsForm::row(QStringLiteral("Velocità del doppio tap"), intervalBox);
    tap->addWidget(m_tapIntervalRow);
    tap->addWidget(SettingsForm::caption(
        QStringLiteral("Due pressioni ravvicinate del tasto, senza altri tasti in mezzo. Più alto "
                       "= più permissivo.")));
    form->finish();

    // The bindings come after the items and the range are set: a combo box cannot select an item
    // it lacks, and a slider clamps a value to the range it has at that moment.
    auto *enabled = DefaultsBinding::toggle(m_tapEnabled, tapEnabledKey, true);
    DefaultsBinding::choice(m_tapModifier, tapModifierKey, QStringLiteral("option"));
    auto *interval = DefaultsBinding::steps(m_tapInterval, tapIntervalKey, defaultInterval,
                                            stepsPerSecond, positive);
    // Only the switch and the interval are followed, since refreshTap() uses nothing from the
    // modifier's choice.
    connect(enabled, &DefaultsBinding::shown, this, &ShortcutsTab::refreshTap);
    connect(interval, &DefaultsBinding::shown, this, &ShortcutsTab::refreshTap);

    connect(&m_center, &ShortcutCenter::shortcutChanged, this, &ShortcutsTab::refreshShortcuts);
    connect(&m_center, &ShortcutCenter::statusChanged, this, &ShortcutsTab::refreshShortcuts);
    // The signal reports every key that changes; the double tap keys are left to their bindings.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == readerOnlyKey)
            refreshReaderOnly();
    });
    // The connections above report later changes only, so the first state is filled in by hand.
    refreshShortcuts();
    refreshReaderOnly();
    refreshTap();
}

ShortcutRecorder *ShortcutsTab::recorder(ShortcutCenter::Slot slot) const
{
    return m_recorders[size_t(slot)];
}

bool ShortcutsTab::showsSlot(ShortcutCenter::Slot slot) const
{
    // isHidden() tells whether the row itself was hidden. isVisible() would also be false while
    // the window is closed or another tab is in front.
    return !m_rows[size_t(slot)]->isHidden();
}

void ShortcutsTab::refreshShortcuts()
{
    for (ShortcutCenter::Slot slot : ShortcutCenter::slots) {
        ShortcutRecorder *recorder = m_recorders[size_t(slot)];
        recorder->setShortcut(m_center.shortcut(slot));
        recorder->setWarning(m_statusFor(slot));
    }
}

void ShortcutsTab::refreshReaderOnly()
{
    // A missing value counts as off, so all rows show by default. The read-aloud row is not
    // touched, and hiding the others leaves their stored values alone.
    const bool readerOnly = UserDefaults::standard().boolValue(readerOnlyKey).value_or(false);
    m_rows[size_t(ShortcutCenter::Slot::Typing)]->setHidden(readerOnly);
    m_rows[size_t(ShortcutCenter::Slot::Session)]->setHidden(readerOnly);
    m_tapSection->setHidden(readerOnly);
}

void ShortcutsTab::refreshTap()
{
    const bool on = m_tapEnabled->isChecked();
    // Greyed out, not reset: switching the double tap on again brings the same values back.
    m_tapModifier->setEnabled(on);
    // The whole row is disabled, so its label, slider and number grey out together.
    m_tapIntervalRow->setEnabled(on);
    // The text comes from the stored value, not from the slider's position, so a value between two
    // ticks is shown as it is. The fraction of a millisecond is cut: 0.35 gives "350 ms" and
    // 0.3337 gives "333 ms".
    const double interval =
        DefaultsBinding::numberInForce(tapIntervalKey, defaultInterval, positive);
    m_tapIntervalText->setText(QString::number(qint64(std::trunc(interval * 1000))) %
                               QStringLiteral(" ms"));
}
