/*
 * Keeps a settings control and one stored user default in step, in both directions. Each factory
 * builds a binding around a function that puts a stored value into its control, then connects the
 * control's change signal to write(). The store's changed signal for the key leads to refresh(),
 * which sets the control with its signals blocked, so showing a value never causes a write. The
 * constructor already refreshes once, so the control must be ready before it is bound: items
 * added, button ids given, range set.
 */
#include "settings/DefaultsBinding.h"

#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

DefaultsBinding::DefaultsBinding(QObject *control, QString key,
                                 std::function<void(const QJsonValue &)> show)
    : QObject(control)
    , m_control(control)
    , m_key(std::move(key))
    , m_show(std::move(show))
{
    // The binding is the context of this connection, so it ends when the control deletes its
    // child.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &k) {
        if (k == m_key)
            refresh();
    });
    // Nobody can be connected to shown() yet, so a dependent view has to set its own first state.
    refresh();
}

void DefaultsBinding::refresh()
{
    {
        // The block silences every listener of the control, not just this binding, which is why
        // dependent views follow shown() instead.
        const QSignalBlocker blocker(m_control);
        m_show(UserDefaults::standard().value(m_key));
    }
    Q_EMIT shown();
}

void DefaultsBinding::write(const QJsonValue &value)
{
    UserDefaults::standard().setValue(m_key, value);
    Q_EMIT shown();
}

double DefaultsBinding::numberInForce(const QString &key, double fallback,
                                      const std::function<bool(double)> &valid)
{
    const QJsonValue stored = UserDefaults::standard().value(key);
    // Only a JSON number counts: a stored "12" or true gives the fallback.
    if (!stored.isDouble())
        return fallback;
    const double number = stored.toDouble();
    return (!valid || valid(number)) ? number : fallback;
}

DefaultsBinding *DefaultsBinding::toggle(QAbstractButton *button, const QString &key, bool fallback)
{
    auto *binding = new DefaultsBinding(button, key, [button, fallback](const QJsonValue &v) {
        button->setChecked(v.isBool() ? v.toBool() : fallback);
    });
    connect(button, &QAbstractButton::toggled, binding, [binding](bool on) { binding->write(on); });
    return binding;
}

DefaultsBinding *DefaultsBinding::boolChoice(QButtonGroup *group, const QString &key, bool fallback)
{
    auto *binding = new DefaultsBinding(group, key, [group, fallback](const QJsonValue &v) {
        const bool value = v.isBool() ? v.toBool() : fallback;
        if (QAbstractButton *button = group->button(value ? 1 : 0))
            button->setChecked(true);
    });
    connect(group, &QButtonGroup::idClicked, binding,
            [binding](int id) { binding->write(id == 1); });
    return binding;
}

DefaultsBinding *DefaultsBinding::choice(QComboBox *combo, const QString &key,
                                         const QString &fallback)
{
    auto *binding = new DefaultsBinding(combo, key, [combo, fallback](const QJsonValue &v) {
        combo->setCurrentIndex(combo->findData(v.isString() ? v.toString() : fallback));
    });
    // activated comes only from the user, also when the current item is picked again, so choosing
    // the fallback stores it explicitly.
    connect(combo, &QComboBox::activated, binding, [binding, combo](int index) {
        if (index >= 0)
            binding->write(combo->itemData(index).toString());
    });
    return binding;
}

DefaultsBinding *DefaultsBinding::text(QLineEdit *field, const QString &key,
                                       const QString &fallback)
{
    auto *binding = new DefaultsBinding(field, key, [field, fallback](const QJsonValue &v) {
        const QString value = v.isString() ? v.toString() : fallback;
        // Rewriting the same text would move the cursor of a field being typed into.
        if (field->text() != value)
            field->setText(value);
    });
    connect(field, &QLineEdit::textEdited, binding,
            [binding](const QString &value) { binding->write(value); });
    return binding;
}

DefaultsBinding *DefaultsBinding::integer(QSpinBox *box, const QString &key, int fallback,
                                          std::function<bool(double)> valid)
{
    // The passed value is ignored because numberInForce() reads the key again and applies the
    // range rule. A stored 12.6 shows as 13, while the store keeps 12.6 until the user changes the
    // box.
    auto *binding = new DefaultsBinding(box, key, [box, key, fallback, valid](const QJsonValue &) {
        box->setValue(int(std::lround(numberInForce(key, fallback, valid))));
    });
    // valueChanged also fires on setValue() from code, so only the blocker in refresh() keeps a
    // shown value from being written back.
    connect(box, &QSpinBox::valueChanged, binding,
            [binding](int value) { binding->write(qint64(value)); });
    return binding;
}

DefaultsBinding *DefaultsBinding::steps(QSlider *slider, const QString &key, double fallback,
                                        int stepsPerUnit, std::function<bool(double)> valid)
{
    auto *binding = new DefaultsBinding(
        slider, key, [slider, key, fallback, stepsPerUnit, valid](const QJsonValue &) {
            const double value = numberInForce(key, fallback, valid);
            slider->setValue(int(std::lround(value * stepsPerUnit)));
        });
    // A division, not a product: 7 / 20.0 is the same double as 0.35.
    connect(slider, &QSlider::valueChanged, binding, [binding, stepsPerUnit](int position) {
        // The cast keeps the fraction: in whole numbers 7 / 20 would be 0.
        binding->write(double(position) / stepsPerUnit);
    });
    return binding;
}
