#pragma once

#include "platform/HotKeyGrabber.h"

#include <QSet>

// Grabs in memory; combinations in `taken` belong to "another program".
class FakeHotKeyGrabber final : public HotKeyGrabber
{
public:
    Result grab(quint32 keycode, quint32 modifiers) override
    {
        if (taken.contains(combo(keycode, modifiers)))
            return Result::Taken;
        grabbed.insert(combo(keycode, modifiers));
        return Result::Grabbed;
    }
    void ungrab(quint32 keycode, quint32 modifiers) override
    {
        grabbed.remove(combo(keycode, modifiers));
    }
    void press(quint32 keycode, quint32 modifiers)
    {
        if (grabbed.contains(combo(keycode, modifiers)) && onPress)
            onPress(keycode, modifiers);
    }
    static quint64 combo(quint32 keycode, quint32 modifiers)
    {
        return (quint64(keycode) << 32) | modifiers;
    }

    QSet<quint64> grabbed;
    QSet<quint64> taken;
};
