/*
 * Keeps one number and shows it between a label and two arrow buttons. Clicks go through stepUp()
 * or stepDown() to stepTo(), which clamps, redraws and emits; setValue() only stores and redraws.
 */
#include "settings/ValueStepper.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <cmath>

ValueStepper::ValueStepper(double minimum, double maximum, double step, const QString &unit,
                           QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_unit(unit)
    , m_value(minimum)
    , m_label(new QLabel(this))
    , m_down(new QToolButton(this))
    , m_up(new QToolButton(this))
{
    m_label->setObjectName(QStringLiteral("value"));
    m_down->setObjectName(QStringLiteral("down"));
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setArrowType(Qt::DownArrow);
    m_up->setArrowType(Qt::UpArrow);
    // Holding a button down repeats clicked, so every repeat is a full step with its own
    // valueChanged.
    m_down->setAutoRepeat(true);
    m_up->setAutoRepeat(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_label);
    row->addWidget(m_down);
    row->addWidget(m_up);
    row->addStretch();
    connect(m_down, &QToolButton::clicked, this, &ValueStepper::stepDown);
    connect(m_up, &QToolButton::clicked, this, &ValueStepper::stepUp);
    refresh();
}

void ValueStepper::setValue(double value)
{
    m_value = value;
    refresh();
}

QString ValueStepper::text() const
{
    // The fraction is cut, not rounded: 9.9 shows as 9, while value() still returns 9.9.
    return QString::number(qint64(std::trunc(m_value))) + QLatin1Char(' ') + m_unit;
}

void ValueStepper::stepUp()
{
    if (m_value < m_maximum)
        stepTo(m_value + m_step);
}

void ValueStepper::stepDown()
{
    if (m_value > m_minimum)
        stepTo(m_value - m_step);
}

void ValueStepper::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // refresh() disables the buttons explicitly, and Qt does not enable such children again with
    // their parent, so their state has to be worked out anew.
    if (event->type() == QEvent::EnabledChange)
        refresh();
}

void ValueStepper::refresh()
{
    m_label->setText(text());
    m_down->setEnabled(isEnabled() && m_value > m_minimum);
    m_up->setEnabled(isEnabled() && m_value < m_maximum);
}

void ValueStepper::stepTo(double value)
{
    // With a range of 5 to 30 and a step of 5, a stored 50 steps down to 45 and is clamped to 30;
    // 28 steps up to 33 and also ends at 30.
    m_value = std::clamp(value, m_minimum, m_maximum);
    refresh();
    Q_EMIT valueChanged(m_value);
}
