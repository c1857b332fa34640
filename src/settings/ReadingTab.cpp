/*
 * Builds the three sections of the capture tab and keeps them in step with UserDefaults. Data runs
 * in a circle: a control writes its key, the store's changed signal passes that key to refresh(),
 * and refresh() reads the value back into the controls. Signals are blocked meanwhile, so showing
 * a value does not store it again. The size labels, the mode caption and the preview are updated
 * by refresh() alone, not by the control handlers. The constructor has to build all the sections
 * before its first refresh(), which uses their widgets unchecked.
 */
#include "settings/ReadingTab.h"

#include "engines/Settings.h"
#include "panel/Fonts.h"
#include "platform/UserDefaults.h"
#include "settings/AreaPreview.h"
#include "settings/TabText.h"
#include "settings/ValueStepper.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {
// The check boxes, the stepper and the sliders also use their key as object name, so changing a
// key here renames the widget too.
const QString kTermClip = QStringLiteral("termClipboard");
const QString kTermSecs = QStringLiteral("termClipboardSeconds");
const QString kOcrOn = QStringLiteral("ocrEnabled");
const QString kShowArea = QStringLiteral("ocrShowArea");
const QString kMode = QStringLiteral("ocrMode");
const QString kWidth = QStringLiteral("ocrWidth");
const QString kHeight = QStringLiteral("ocrHeight");
constexpr int kAreaStep = 50;

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

// The fallback stands in when the store yields no number for the key; it is returned, not written.
double number(const QString &key, double fallback)
{
    return defaults().doubleValue(key).value_or(fallback);
}

// Drops the fraction instead of rounding: 447.9 becomes "447".
QString whole(double value)
{
    return QString::number(qint64(std::trunc(value)));
}

// A switch bound to a Boolean key: it writes only when the user flips it.
QCheckBox *boundToggle(const QString &text, const QString &key, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(key);
    // clicked is not emitted by setChecked(), while toggled would be, and would then write during
    // a refresh.
    QObject::connect(box, &QCheckBox::clicked, box,
                     [key](bool on) { defaults().setValue(key, on); });
    return box;
}
} // namespace

ReadingTab::ReadingTab(QWidget *parent)
    : QWidget(parent)
    , m_modeDefault(Settings::ocrMode())
{
    auto *sections = TabText::scrollingColumn(this);
    sections->addWidget(terminalSection());
    sections->addWidget(screenSection());
    sections->addWidget(previewSection());
    sections->addStretch();

    refresh();
    connect(&UserDefaults::standard(), &UserDefaults::changed, this,
            [this](const QString &key) { refresh(key); });
}

const QStringList &ReadingTab::modes()
{
    static const QStringList list = {QStringLiteral("word"), QStringLiteral("sentence"),
                                     QStringLiteral("fromCursor"), QStringLiteral("paragraph")};
    return list;
}

QString ReadingTab::modeCaption(const QString &mode)
{
    if (mode == u"word")
        return QStringLiteral("Si traduce solo la parola sotto il puntatore.");
    if (mode == u"sentence")
        return QStringLiteral("Si traduce da dove sta il puntatore fino al primo punto, punto "
                              "esclamativo o interrogativo.");
    if (mode == u"paragraph")
        return QStringLiteral("Si traduce l'intero paragrafo sotto il puntatore.");
    return QStringLiteral("Si traduce da dove sta il puntatore fino alla fine del paragrafo; le "
                          "righe sopra si ignorano.");
}

QWidget *ReadingTab::terminalSection()
{
    QGroupBox *box =
        TabText::section(QStringLiteral("Terminali (GNOME Terminal, Konsole, kitty…)"), this);
    auto *layout = new QVBoxLayout(box);
    m_termClip = boundToggle(
        QStringLiteral("Usa il testo appena copiato quando la selezione è «copia-alla-selezione»"),
        kTermClip, box);
    layout->addWidget(m_termClip);

    // The label and the stepper share this container so that refresh() can enable or disable both
    // with one call.
    m_termSecsRow = new QWidget(box);
    auto *row = new QHBoxLayout(m_termSecsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Copiato entro"), m_termSecsRow));
    m_termSecs = new ValueStepper(3, 120, 1, QStringLiteral("s"), m_termSecsRow);
    m_termSecs->setObjectName(kTermSecs);
    row->addWidget(m_termSecs);
    row->addStretch();
    connect(m_termSecs, &ValueStepper::valueChanged, this,
            [](double seconds) { defaults().setValue(kTermSecs, seconds); });
    layout->addWidget(m_termSecsRow);

    layout->addWidget(TabText::caption(
        QStringLiteral("Claude Code, tmux e simili copiano da soli ciò che selezioni, ma il "
                       "terminale non lo sa. Se gli appunti sono cambiati da poco mentre il "
                       "terminale era in primo piano, si traduce quel testo; più vecchio di così "
                       "si ignora (così non si traduce un vecchio appunto)."),
        box));
    return box;
}

QWidget *ReadingTab::screenSection()
{
    QGroupBox *box = TabText::section(QStringLiteral("Testo non selezionabile (OCR)"), this);
    auto *layout = new QVBoxLayout(box);
    m_ocrOn =
        boundToggle(QStringLiteral("Leggi il testo sotto il cursore quando non c'è una selezione"),
                    kOcrOn, box);
    layout->addWidget(m_ocrOn);

    layout->addWidget(new QLabel(QStringLiteral("Quanto testo prendere"), box));
    m_modes = new QButtonGroup(this);
    // Titles pair with modes() by position: index 2 is "Dal cursore a fine paragrafo" here and
    // "fromCursor" there. The loop indexes modes() without a check, so both lists need the same
    // length and order.
    const QStringList titles = {
        QStringLiteral("Solo la parola"), QStringLiteral("Dal cursore a fine frase"),
        QStringLiteral("Dal cursore a fine paragrafo"), QStringLiteral("Tutto il paragrafo")};
    for (int i = 0; i < titles.size(); ++i) {
        auto *radio = new QRadioButton(titles[i], box);
        radio->setObjectName(QStringLiteral("mode.") + modes()[i]);
        // The explicit id is the index into modes(), which the click handler and refresh() both
        // count on. Without it QButtonGroup would hand out negative ids.
        m_modes->addButton(radio, i);
        layout->addWidget(radio);
    }
    // idClicked reports clicks, not setChecked(), so selecting a row in refresh() does not write
    // the mode back.
    connect(m_modes, &QButtonGroup::idClicked, this,
            [](int id) { defaults().setValue(kMode, modes().value(id)); });
    m_modeCaption = TabText::caption(QString(), box);
    m_modeCaption->setObjectName(QStringLiteral("modeCaption"));
    layout->addWidget(m_modeCaption);

    auto *form = new QFormLayout();
    m_width = areaSlider(kWidth, 300, 1800, &m_widthLabel);
    m_height = areaSlider(kHeight, 150, 1000, &m_heightLabel);
    // areaSlider() creates both widgets as children of the tab; here they move under the row's own
    // container.
    auto sliderRow = [box](QSlider *slider, QLabel *label) {
        auto *line = new QWidget(box);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        slider->setParent(line);
        label->setParent(line);
        row->addWidget(slider, 0, Qt::AlignVCenter);
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addStretch();
        return line;
    };
    form->addRow(QStringLiteral("Larghezza dell'area"), sliderRow(m_width, m_widthLabel));
    form->addRow(QStringLiteral("Altezza dell'area"), sliderRow(m_height, m_heightLabel));
    layout->addLayout(form);

    auto *reset = new QPushButton(QStringLiteral("Ripristina (900 × 440)"), box);
    reset->setObjectName(QStringLiteral("resetArea"));
    // Stores the two sizes rather than removing the keys. The same numbers stand in the button's
    // text and as fallbacks in refresh(), so the three places have to change together.
    connect(reset, &QPushButton::clicked, this, [] {
        defaults().setValues(QJsonObject{{kWidth, 900.0}, {kHeight, 440.0}});
    });
    layout->addWidget(reset, 0, Qt::AlignLeft);

    m_showArea = boundToggle(QStringLiteral("Mostra per un attimo il riquadro letto dallo schermo"),
                             kShowArea, box);
    layout->addWidget(m_showArea);
    layout->addWidget(TabText::caption(
        QStringLiteral("L'area è centrata sul cursore: più grande = trova paragrafi lontani ma è "
                       "più lenta e può mescolare testi diversi. Più piccola = più precisa e "
                       "veloce."),
        box));
    return box;
}

// Returns the slider and hands its value label back through `label`, which must not be null. Both
// stay blank of stored values until refresh() runs.
QSlider *ReadingTab::areaSlider(const QString &key, int minimum, int maximum, QLabel **label)
{
    // Positions count steps of 50, so the slider can only stop on a multiple of 50.
    auto *slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(key);
    // The limits should be multiples of the step, since integer division drops the rest: 300 to
    // 1800 becomes positions 6 to 36, and 150 to 1000 becomes 3 to 20.
    slider->setRange(minimum / kAreaStep, maximum / kAreaStep);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setFixedWidth(200);
    // valueChanged also fires when code moves the slider, hence the blocker in refresh(). Without
    // it, merely showing a stored height of 440 would move the slider to position 9 and store 450.
    connect(slider, &QSlider::valueChanged, this,
            [key](int position) { defaults().setValue(key, double(position * kAreaStep)); });
    *label = new QLabel(this);
    (*label)->setObjectName(key + QStringLiteral("Label"));
    QFont font = Fonts::style(Fonts::Style::caption);
    font.setStyleHint(QFont::Monospace);
    (*label)->setFont(font);
    (*label)->setFixedWidth(60);
    (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return slider;
}

QWidget *ReadingTab::previewSection()
{
    QGroupBox *box = TabText::section(QStringLiteral("Anteprima (in scala su 1440 × 900)"), this);
    auto *layout = new QHBoxLayout(box);
    m_preview = new AreaPreview(box);
    m_preview->setObjectName(QStringLiteral("preview"));
    layout->addWidget(m_preview, 0, Qt::AlignHCenter);
    return box;
}

QString ReadingTab::mode() const
{
    // A stored string comes back as it is, even when it is none of modes(); refresh() deals with
    // that case.
    return defaults().stringValue(kMode).value_or(m_modeDefault);
}

void ReadingTab::refresh(const QString &key)
{
    const auto wants = [&key](const QString &name) { return key.isEmpty() || key == name; };
    if (wants(kTermClip)) {
        const QSignalBlocker block(m_termClip);
        const bool on = Settings::termClipboard();
        m_termClip->setChecked(on);
        // The seconds matter only while the switch is on, so their row follows it.
        m_termSecsRow->setEnabled(on);
    }
    if (wants(kTermSecs)) {
        // The stepper's valueChanged handler writes the key, so without the blocker a refresh
        // could store the fallback of 20 seconds as if the user had chosen it.
        const QSignalBlocker block(m_termSecs);
        m_termSecs->setValue(number(kTermSecs, 20));
    }
    if (wants(kOcrOn)) {
        const QSignalBlocker block(m_ocrOn);
        m_ocrOn->setChecked(Settings::ocrEnabled());
    }
    if (wants(kShowArea)) {
        const QSignalBlocker block(m_showArea);
        m_showArea->setChecked(Settings::ocrShowArea());
    }
    if (wants(kMode)) {
        const QSignalBlocker block(m_modes);
        const QString current = mode();
        // An unknown mode gives -1, which matches none of the ids 0 to 3, while the caption below
        // still falls back to the "fromCursor" text.
        const int id = int(modes().indexOf(current));
        // A stored value that is none of the modes selects no row.
        m_modes->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, so this loop could not
        // clear the selection with exclusivity on.
        for (QAbstractButton *button : m_modes->buttons())
            button->setChecked(m_modes->id(button) == id);
        m_modes->setExclusive(true);
        m_modeCaption->setText(modeCaption(current));
    }
    // The slider goes to the nearest step while the label keeps the stored value: 440 / 50 = 8.8
    // rounds to position 9, the place of 450, beside "440 pt". A width of 2000 gives position 40,
    // which QSlider limits to 36, and the label still reads "2000 pt".
    const auto area = [](QSlider *slider, QLabel *label, double value) {
        const QSignalBlocker block(slider);
        slider->setValue(int(std::lround(value / kAreaStep)));
        label->setText(whole(value) + QStringLiteral(" pt"));
    };
    // Both sizes are read whatever key changed, because the preview needs the pair even when only
    // one of them is new.
    const double width = number(kWidth, 900);
    const double height = number(kHeight, 440);
    if (wants(kWidth))
        area(m_width, m_widthLabel, width);
    if (wants(kHeight))
        area(m_height, m_heightLabel, height);
    if (wants(kWidth) || wants(kHeight))
        m_preview->setArea(width, height);
}
