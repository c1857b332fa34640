#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class HotKeyGrabber;

// A system-wide key combination that runs an action on the main thread. The process keeps one
// table from id to action; a press looks its action up when it runs, so a press queued before
// an unregister runs nothing.
class GlobalHotKey
{
public:
    // The grabber used by every hot key; without one set, X11 grabs on the program's own
    // connection are used.
    static void setGrabber(HotKeyGrabber *grabber);

    // The registered hot key, or null when it cannot be had (another program holds it, or no
    // X display); a refusal leaves no action under `id`.
    static std::unique_ptr<GlobalHotKey> create(quint32 keyCode, quint32 modifiers, quint32 id,
                                                std::function<void()> action);
    // Dropping the object does not unregister it.
    ~GlobalHotKey() = default;

    void unregister();
    quint32 id() const { return m_id; }
    bool isRegistered() const { return m_registered; }

    // Whether an action is stored under `id`.
    static bool hasAction(quint32 id);

private:
    GlobalHotKey(quint32 keyCode, quint32 modifiers, quint32 id);
    static HotKeyGrabber *grabber();
    static void pressed(quint32 keyCode, quint32 modifiers);

    quint32 m_keyCode;
    quint32 m_modifiers;
    quint32 m_id;
    bool m_registered = false;
};
