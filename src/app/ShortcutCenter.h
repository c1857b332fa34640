#pragma once

#include "app/Shortcut.h"

#include <QHash>
#include <QObject>

#include <array>
#include <functional>
#include <optional>

// The three global shortcuts, stored under "shortcut.<slot>": loaded at creation (defaults for
// slots never set, saved back at once), saved on every change, after which `onChange` runs so
// the shell registers the hot keys again.
class ShortcutCenter : public QObject
{
    Q_OBJECT

public:
    enum class Slot { Typing, Session, Speak };
    static constexpr std::array<Slot, 3> slots = {Slot::Typing, Slot::Session, Slot::Speak};

    // Loads from the user defaults; the program uses shared().
    explicit ShortcutCenter(QObject *parent = nullptr);
    static ShortcutCenter &shared();

    static QString slotName(Slot slot);
    static QString key(Slot slot) { return u"shortcut." % slotName(slot); }
    static std::optional<Shortcut> defaultShortcut(Slot slot);
    // The status of a slot whose hot key another program holds.
    static QString takenStatus() { return QStringLiteral("Già usata da un'altra app"); }

    // The slot as stored now: "none" is cleared, anything unreadable is the default.
    static std::optional<Shortcut> load(Slot slot);

    std::optional<Shortcut> shortcut(Slot slot) const;
    // Saves the slot (also when unchanged), then runs onChange.
    void setShortcut(Slot slot, const std::optional<Shortcut> &shortcut);

    std::optional<Shortcut> typing() const { return shortcut(Slot::Typing); }
    std::optional<Shortcut> session() const { return shortcut(Slot::Session); }
    std::optional<Shortcut> speak() const { return shortcut(Slot::Speak); }
    void setTyping(const std::optional<Shortcut> &s) { setShortcut(Slot::Typing, s); }
    void setSession(const std::optional<Shortcut> &s) { setShortcut(Slot::Session, s); }
    void setSpeak(const std::optional<Shortcut> &s) { setShortcut(Slot::Speak, s); }

    // Slot name → warning under its recorder; written by the shell after each registration.
    QHash<QString, QString> status() const { return m_status; }
    void setStatus(const QHash<QString, QString> &status);

    std::function<void()> onChange;

Q_SIGNALS:
    void shortcutChanged(ShortcutCenter::Slot slot);
    void statusChanged();

private:
    std::array<std::optional<Shortcut>, 3> m_shortcuts;
    QHash<QString, QString> m_status;
};
