#pragma once

#include <QtGlobal>
#include <qcoro/qcorotask.h>

// Posts a key with modifiers to whichever window has the keyboard focus.
class KeyPoster
{
public:
    virtual ~KeyPoster() = default;
    // `keysym` is an X keysym, `modifiers` KeyModifier bits. Waits until the user's own keys
    // are up first, so the posted chord is not mixed with a held hot key; false when nothing
    // was posted.
    virtual QCoro::Task<bool> post(quint32 keysym, quint32 modifiers) = 0;
};
