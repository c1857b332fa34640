#pragma once

#include <QJsonValue>
#include <QString>
#include <Qt>

#include <optional>

// One global shortcut: an X key code, KeyModifier bits and the key's text for the user.
struct Shortcut
{
    quint32 keyCode = 0;
    quint32 modifiers = 0;
    QString label;

    bool operator==(const Shortcut &) const = default;

    // The key as the user reads it: "Ctrl", "Alt", "Maiusc", "Super" in that order, then the
    // label, joined with "+" (for example "Ctrl+Alt+Spazio").
    QString display() const;

    // The stored form: {"keyCode", "modifiers", "label"}.
    QJsonValue toJson() const;
    // All three keys with the right types, or nothing.
    static std::optional<Shortcut> fromJson(const QJsonValue &value);

    // The name of the double-tap key stored under "doubleTapModifier" ("option", "control",
    // "command", "shift"); anything else is the monitor's Alt.
    static QString tapKeyName(const QString &storedModifier);

    // Control, Alt, Shift and Super (Qt's Meta on X11) of a key event; the rest is ignored.
    static quint32 modifiersFrom(Qt::KeyboardModifiers modifiers);
    // The label of an X key code: fixed ones for the keys that have no printable text, else
    // the text of the layout's key `qtKey` (Qt::Key) upper-cased; "?" when it has none.
    static QString labelFor(quint32 keyCode, int qtKey);
};
