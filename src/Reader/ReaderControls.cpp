/*
 * Lays out one row of buttons, with a speed slider and its label unless compact, and ties it both
 * ways to the speech controller. Clicks and slider moves call the controller directly and change
 * nothing here; the row catches up when the controller's signals run refresh(). The controller
 * therefore holds the state, and several such rows can follow the same one. It is kept by
 * reference, so it must outlive the row.
 */
#include "Reader/ReaderControls.h"

#include "Reader/ReaderButtons.h"
#include "Reader/SpeechController.h"
#include "panel/Fonts.h"
#include "panel/PanelFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int spacing = 10;
constexpr int sliderMinimum = 90;
constexpr int sliderMaximum = 160;
constexpr int rateTextMinimum = 48;

} // namespace

ReaderControls::ReaderControls(SpeechController &speech, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_speech(speech)
    , m_compact(compact)
{
    setObjectName(QStringLiteral("readerControls"));
    // Without the slider nothing in the row may grow: it keeps to its buttons.
    if (compact)
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);

    // No tooltips here: the row sits among the session window's own labelled controls.
    m_previous = ReaderButtons::symbolButton("previous", QStringLiteral("backward.fill"), {}, this);
    connect(m_previous, &QToolButton::clicked, this, [this] { m_speech.previous(); });
    row->addWidget(m_previous);
    m_playPause = ReaderButtons::symbolButton("playPause", QStringLiteral("play.fill"), {}, this);
    connect(m_playPause, &QToolButton::clicked, this, [this] { m_speech.pauseResume(); });
    row->addWidget(m_playPause);
    m_next = ReaderButtons::symbolButton("next", QStringLiteral("forward.fill"), {}, this);
    connect(m_next, &QToolButton::clicked, this, [this] { m_speech.next(); });
    row->addWidget(m_next);

    if (!compact) {
        m_rate = rateSlider(this);
        m_rate->setMinimumWidth(sliderMinimum);
        m_rate->setMaximumWidth(sliderMaximum);
        connect(m_rate, &QSlider::valueChanged, this, [this](int value) {
            // The slider moves in thousandths but the controller gets steps of 0.05: position 1234
            // is 1.234, which becomes 1.25. The rateChanged that follows lets refresh() move the
            // handle to 1250.
            m_speech.setRate(float(roundedRate(double(value) / sliderScale)));
        });
        row->addWidget(m_rate, 1);
        m_rateText = new QLabel(this);
        m_rateText->setObjectName(QStringLiteral("rateText"));
        // The desktop fonts' digits are of one width already.
        m_rateText->setFont(Fonts::style(Fonts::Style::caption));
        m_rateText->setMinimumWidth(rateTextMinimum);
        m_rateText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(m_rateText);
    }

    m_stop = ReaderButtons::symbolButton("stop", QStringLiteral("stop.fill"), {}, this);
    connect(m_stop, &QToolButton::clicked, this, [this] { m_speech.stop(); });
    row->addWidget(m_stop);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setFont(Fonts::style(Fonts::Style::caption));
    ReaderButtons::makeSecondary(m_note);
    row->addWidget(m_note);

    for (auto signal : {&SpeechController::isPlayingChanged, &SpeechController::noteChanged,
                        &SpeechController::rateChanged})
        connect(&speech, signal, this, &ReaderControls::refresh);
    // The signals report changes, not the present state, so the first fill is made by hand.
    refresh();
}

double ReaderControls::roundedRate(double value)
{
    // Twenty steps to the unit: 1.33 * 20 = 26.6 rounds to 27, and 27 / 20 = 1.35.
    return std::round(value * 20) / 20;
}

QSlider *ReaderControls::rateSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QStringLiteral("rate"));
    // In thousandths, so the range is 0.5 to 2.0, a single step is 0.05 and a page step 0.25.
    slider->setRange(500, 2000);
    slider->setSingleStep(50);
    slider->setPageStep(250);
    slider->setFocusPolicy(Qt::NoFocus);
    return slider;
}

void ReaderControls::refresh()
{
    ReaderButtons::setSymbol(m_playPause, m_speech.isPlaying() ? QStringLiteral("pause.fill")
                                                               : QStringLiteral("play.fill"));
    // Null in a compact row, and m_rateText with it.
    if (m_rate) {
        // Without the blocker setValue() would emit valueChanged and send the rounded rate back: a
        // controller rate of 1.33 would turn into 1.35 just by being shown.
        const QSignalBlocker quiet(m_rate);
        m_rate->setValue(int(std::lround(m_speech.rate() * sliderScale)));
        m_rateText->setText(PanelFooter::rateTitle(m_speech.rate()));
    }
    m_note->setText(m_speech.note());
    m_note->setVisible(!m_speech.note().isEmpty());
}
