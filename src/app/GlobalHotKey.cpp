/*
 * Links key grabs to actions through one process-wide table. Creating a hot key stores its action,
 * grabs the combination and then maps the combination to the id. A press is turned into an id at
 * once, but the id into an action only later, on the event loop. If no grabber is set when one is
 * first needed, an X11 one is built and kept.
 */
#include "app/GlobalHotKey.h"

#include "platform/HotKeyGrabber.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11HotKeys.h"

#include <QCoreApplication>
#include <QHash>

namespace {
struct Table
{
    HotKeyGrabber *grabber = nullptr;
    QHash<quint32, std::function<void()>> actions;
    // (key code, modifiers) → id of the registration.
    QHash<quint64, quint32> ids;
};

Table &table()
{
    static Table t;
    return t;
}

quint64 comboKey(quint32 keyCode, quint32 modifiers)
{
    // The key code fills the upper 32 bits and the modifiers the lower, so no two pairs share a
    // key.
    return (quint64(keyCode) << 32) | modifiers;
}
} // namespace

GlobalHotKey::GlobalHotKey(quint32 keyCode, quint32 modifiers, quint32 id)
    : m_keyCode(keyCode)
    , m_modifiers(modifiers)
    , m_id(id)
{
}

void GlobalHotKey::setGrabber(HotKeyGrabber *grabber)
{
    table().grabber = grabber;
    if (grabber)
        grabber->onPress = &GlobalHotKey::pressed;
}

HotKeyGrabber *GlobalHotKey::grabber()
{
    if (!table().grabber) {
        if (X11Connection *connection = X11Connection::shared()) {
            static X11HotKeys hotKeys(*connection);
            setGrabber(&hotKeys);
        }
    }
    return table().grabber;
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::create(quint32 keyCode, quint32 modifiers, quint32 id,
                                                   std::function<void()> action)
{
    Table &t = table();
    // This replaces an action already held under the id, so live hot keys need distinct ids.
    t.actions.insert(id, std::move(action));
    HotKeyGrabber *g = grabber();
    if (!g || g->grab(keyCode, modifiers) != HotKeyGrabber::Result::Grabbed) {
        t.actions.remove(id);
        return {};
    }
    std::unique_ptr<GlobalHotKey> hotKey(new GlobalHotKey(keyCode, modifiers, id));
    hotKey->m_registered = true;
    t.ids.insert(comboKey(keyCode, modifiers), id);
    return hotKey;
}

void GlobalHotKey::unregister()
{
    Table &t = table();
    if (m_registered) {
        m_registered = false;
        const quint64 combo = comboKey(m_keyCode, m_modifiers);
        // A later hot key may have taken over the same combination; its entry then stays, and so
        // does the grab it relies on.
        if (t.ids.value(combo) == m_id)
            t.ids.remove(combo);
        if (t.grabber && !t.ids.contains(combo))
            t.grabber->ungrab(m_keyCode, m_modifiers);
    }
    t.actions.remove(m_id);
}

bool GlobalHotKey::hasAction(quint32 id)
{
    return table().actions.contains(id);
}

void GlobalHotKey::pressed(quint32 keyCode, quint32 modifiers)
{
    const auto it = table().ids.constFind(comboKey(keyCode, modifiers));
    if (it == table().ids.constEnd())
        return;
    const quint32 id = *it;
    // Looked up when it runs: a hot key unregistered in between does nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [id] {
            // This is a copy, so the action may unregister its own hot key while it runs.
            const auto action = table().actions.value(id);
            if (action)
                action();
        },
        Qt::QueuedConnection);
}
