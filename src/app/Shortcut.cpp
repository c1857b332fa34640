/*
 * Converts a shortcut between its forms: Qt key events into modifier bits and a label, the struct
 * into JSON and back, and the struct into the text shown to the user. What toJson() writes,
 * fromJson() accepts, and it refuses a value as a whole when one part is wrong. Labels are stored
 * as recorded, so symbols such as the Enter arrow are turned into key names at display time.
 */
#include "app/Shortcut.h"

#include "platform/KeyModifiers.h"

#include <QJsonObject>
#include <QKeySequence>
#include <QStringList>

QString Shortcut::display() const
{
    // The names Linux desktops show in Italian, joined with "+" as their settings do.
    QStringList parts;
    // The order of these tests is the order on screen, whatever order the keys were pressed in. A
    // shortcut with Control and Shift and the Enter arrow as label reads "Ctrl+Maiusc+Invio".
    if (modifiers & KeyModifier::Control)
        parts << QStringLiteral("Ctrl");
    if (modifiers & KeyModifier::Alt)
        parts << QStringLiteral("Alt");
    if (modifiers & KeyModifier::Shift)
        parts << QStringLiteral("Maiusc");
    if (modifiers & KeyModifier::Super)
        parts << QStringLiteral("Super");
    // Labels recorded as symbols are named as the keys' caps are.
    if (label == u"↩")
        parts << QStringLiteral("Invio");
    else if (label == u"⇥")
        parts << QStringLiteral("Tab");
    else
        parts << label;
    return parts.join(u'+');
}

QString Shortcut::tapKeyName(const QString &storedModifier)
{
    if (storedModifier == u"control")
        return QStringLiteral("Ctrl");
    if (storedModifier == u"command")
        return QStringLiteral("Super");
    if (storedModifier == u"shift")
        return QStringLiteral("Maiusc");
    return QStringLiteral("Alt");
}

QJsonValue Shortcut::toJson() const
{
    // QJsonValue has no unsigned constructor; qint64 holds the full range of quint32 without a
    // change of sign.
    return QJsonObject{{QStringLiteral("keyCode"), qint64(keyCode)},
                       {QStringLiteral("modifiers"), qint64(modifiers)},
                       {QStringLiteral("label"), label}};
}

namespace {
// Accepts a JSON number only if it is whole and fits in 32 bits.
std::optional<quint32> unsigned32(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, since converting a double that qint64 cannot hold is
    // undefined. The round trip then refuses fractions: 65.5 becomes 65, which differs, while 65
    // passes.
    if (number < 0 || number > 4294967295.0 || number != double(qint64(number)))
        return std::nullopt;
    return quint32(qint64(number));
}
} // namespace

std::optional<Shortcut> Shortcut::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // A missing key yields an undefined value, which is not a number, so it is refused just like
    // one of the wrong type.
    const auto keyCode = unsigned32(object.value(QStringLiteral("keyCode")));
    const auto modifiers = unsigned32(object.value(QStringLiteral("modifiers")));
    const QJsonValue label = object.value(QStringLiteral("label"));
    if (!keyCode || !modifiers || !label.isString())
        return std::nullopt;
    return Shortcut{*keyCode, *modifiers, label.toString()};
}

quint32 Shortcut::modifiersFrom(Qt::KeyboardModifiers modifiers)
{
    // Qt's flags and the stored bits are separate sets of values, so they are mapped one by one;
    // flags such as the keypad's are left out.
    quint32 result = 0;
    if (modifiers & Qt::ControlModifier)
        result |= KeyModifier::Control;
    if (modifiers & Qt::AltModifier)
        result |= KeyModifier::Alt;
    if (modifiers & Qt::ShiftModifier)
        result |= KeyModifier::Shift;
    if (modifiers & Qt::MetaModifier)
        result |= KeyModifier::Super;
    return result;
}

QString Shortcut::labelFor(quint32 keyCode, int qtKey)
{
    // X key codes of the evdev keyboard map.
    switch (keyCode) {
    // The main Enter key and the one on the keypad share a label, though their key codes remain
    // different shortcuts.
    case 36:
    case 104:
        return QStringLiteral("↩");
    case 23:
        return QStringLiteral("⇥");
    case 65:
        return QStringLiteral("Spazio");
    case 113:
        return QStringLiteral("←");
    case 114:
        return QStringLiteral("→");
    case 116:
        return QStringLiteral("↓");
    case 111:
        return QStringLiteral("↑");
    case 9:
        return QStringLiteral("Esc");
    default:
        break;
    }
    // Qt reports 0 or Key_unknown for a key it cannot name, and neither can be turned into text.
    if (qtKey <= 0 || qtKey == Qt::Key_unknown)
        return QStringLiteral("?");
    const char32_t code = char32_t(qtKey);
    // Below 0x01000000 a Qt key value is the Unicode code point itself: 0x41 gives "A". From there
    // on come special keys such as F5, which have no character and are named by QKeySequence.
    const QString text = qtKey < 0x01000000
                             ? QString::fromUcs4(&code, 1)
                             : QKeySequence(qtKey).toString(QKeySequence::NativeText);
    return text.isEmpty() ? QStringLiteral("?") : text.toUpper();
}
