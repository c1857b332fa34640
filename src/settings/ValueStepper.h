#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// A number shown as its whole part and a unit ("10 s"), with two buttons that step it within
// a range. A value stored outside the range is shown as it is; a step brings it back inside.
// valueChanged is emitted only for the user's steps, never for setValue.
class ValueStepper : public QWidget
{
    Q_OBJECT

public:
    ValueStepper(double minimum, double maximum, double step, const QString &unit,
                 QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QString text() const;

    // What the buttons do.
    void stepUp();
    void stepDown();

Q_SIGNALS:
    void valueChanged(double value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void stepTo(double value);

    const double m_minimum;
    const double m_maximum;
    const double m_step;
    const QString m_unit;
    double m_value;
    QLabel *m_label;
    QToolButton *m_down;
    QToolButton *m_up;
};
