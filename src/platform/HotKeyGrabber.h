#pragma once

#include <QtGlobal>

#include <functional>

// System-wide key combinations: grabbed for this program whatever window has the focus.
class HotKeyGrabber
{
public:
    enum class Result { Grabbed, Taken, Invalid };

    virtual ~HotKeyGrabber() = default;
    // `modifiers` are KeyModifier bits. Taken: another program holds the combination.
    virtual Result grab(quint32 keycode, quint32 modifiers) = 0;
    virtual void ungrab(quint32 keycode, quint32 modifiers) = 0;

    // Called on each press of a grabbed combination, never for key repeat.
    std::function<void(quint32 keycode, quint32 modifiers)> onPress;
};
