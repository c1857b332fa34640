#include "app/ShortcutCenter.h"

#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"

namespace {
const QString noneValue = QStringLiteral("none");
}

ShortcutCenter::ShortcutCenter(QObject *parent)
    : QObject(parent)
{
    // Each loaded value goes through the setter, so defaults are written at once.
    for (Slot slot : slots)
        setShortcut(slot, load(slot));
}

ShortcutCenter &ShortcutCenter::shared()
{
    static ShortcutCenter *center = new ShortcutCenter();
    return *center;
}

QString ShortcutCenter::slotName(Slot slot)
{
    switch (slot) {
    case Slot::Typing:
        return QStringLiteral("typing");
    case Slot::Session:
        return QStringLiteral("session");
    case Slot::Speak:
        return QStringLiteral("speak");
    }
    return {};
}

std::optional<Shortcut> ShortcutCenter::defaultShortcut(Slot slot)
{
    // X key codes of the evdev keyboard map: 65 Space, 39 S. Both keys are free in the
    // shipped bindings of the common desktops (see ARCHITECTURE.md); Alt+Esc, the earlier
    // read-aloud key, cycles windows in GNOME, MATE and openbox. A stored key is kept.
    switch (slot) {
    case Slot::Typing:
        return Shortcut{65, KeyModifier::Control | KeyModifier::Alt, QStringLiteral("Spazio")};
    case Slot::Session:
        return std::nullopt;
    case Slot::Speak:
        return Shortcut{39, KeyModifier::Control | KeyModifier::Alt, QStringLiteral("S")};
    }
    return std::nullopt;
}

std::optional<Shortcut> ShortcutCenter::load(Slot slot)
{
    const QJsonValue value = UserDefaults::standard().value(key(slot));
    if (value.isString() && value.toString() == noneValue)
        return std::nullopt;
    if (const std::optional<Shortcut> stored = Shortcut::fromJson(value))
        return stored;
    return defaultShortcut(slot);
}

std::optional<Shortcut> ShortcutCenter::shortcut(Slot slot) const
{
    return m_shortcuts[size_t(slot)];
}

void ShortcutCenter::setShortcut(Slot slot, const std::optional<Shortcut> &shortcut)
{
    m_shortcuts[size_t(slot)] = shortcut;
    Q_EMIT shortcutChanged(slot);
    UserDefaults::standard().setValue(key(slot),
                                      shortcut ? shortcut->toJson() : QJsonValue(noneValue));
    if (onChange)
        onChange();
}

void ShortcutCenter::setStatus(const QHash<QString, QString> &status)
{
    m_status = status;
    Q_EMIT statusChanged();
}
