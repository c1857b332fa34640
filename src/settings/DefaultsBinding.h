#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;

// Ties one settings control to one user-defaults key. The control shows the stored value, or
// the readers' default while the key is absent or holds something the readers ignore; it
// writes the key only when the user changes it (never when it is built or refreshed: every
// refresh sets the control under a QSignalBlocker); it follows writes of the key made
// elsewhere (another tab, another control). The binding is a child of the control.
class DefaultsBinding : public QObject
{
    Q_OBJECT

public:
    // `show` gets the stored value (undefined when absent) and sets the control.
    DefaultsBinding(QObject *control, QString key, std::function<void(const QJsonValue &)> show);

    // A check box or switch over a Bool key.
    static DefaultsBinding *toggle(QAbstractButton *button, const QString &key, bool fallback);
    // Two exclusive buttons of `group` with ids 0 (false) and 1 (true) over a Bool key.
    static DefaultsBinding *boolChoice(QButtonGroup *group, const QString &key, bool fallback);
    // A combo box whose items carry the stored strings as their data. A stored string that no
    // item carries selects no item; a missing or non-string value selects `fallback`.
    static DefaultsBinding *choice(QComboBox *combo, const QString &key, const QString &fallback);
    // A text field over a String key, written as the user types; `fallback` is shown while
    // the key is absent or not a string (a placeholder says what an empty field means).
    static DefaultsBinding *text(QLineEdit *field, const QString &key,
                                 const QString &fallback = {});
    // A spin box over an integer key; stored numbers that `valid` refuses count as absent.
    static DefaultsBinding *integer(QSpinBox *box, const QString &key, int fallback,
                                    std::function<bool(double)> valid = {});
    // A slider over a Double key: position p stands for p / `stepsPerUnit`.
    static DefaultsBinding *steps(QSlider *slider, const QString &key, double fallback,
                                  int stepsPerUnit, std::function<bool(double)> valid = {});

    // A stored JSON number that `valid` accepts (any number without `valid`), else `fallback`:
    // the value in force for the readers of the key.
    static double numberInForce(const QString &key, double fallback,
                                const std::function<bool(double)> &valid = {});

    QString key() const { return m_key; }
    // Sets the control from the store (signals blocked).
    void refresh();
    // The user changed the control.
    void write(const QJsonValue &value);

Q_SIGNALS:
    // After each refresh and each write: dependent views (a value text, an enabled state)
    // follow from here.
    void shown();

private:
    QObject *m_control;
    QString m_key;
    std::function<void(const QJsonValue &)> m_show;
};
