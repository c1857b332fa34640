#pragma once

#include "platform/HotKeyGrabber.h"

#include <QObject>
#include <QSet>

#include <array>

class X11Connection;

// Global key grabs on the root window. Each combination is grabbed with and without Caps Lock
// and NumLock, so it works whatever the lock state.
class X11HotKeys : public QObject, public HotKeyGrabber
{
    Q_OBJECT

public:
    explicit X11HotKeys(X11Connection &connection, QObject *parent = nullptr);
    ~X11HotKeys() override;

    // `modifiers` are KeyModifier bits. Taken: another program holds one of the variants (the
    // server answered BadAccess); nothing stays grabbed then.
    Result grab(quint32 keycode, quint32 modifiers) override;
    void ungrab(quint32 keycode, quint32 modifiers) override;

private:
    void handle(void *event);
    unsigned int xMask(quint32 modifiers) const;
    quint32 fromXMask(unsigned int state) const;
    unsigned int maskOf(unsigned long keysym) const;
    // Caps Lock and NumLock on and off.
    std::array<unsigned int, 4> lockVariants() const;
    void ungrabVariants(quint32 keycode, unsigned int mask);

    X11Connection &m_connection;
    int m_handler = 0;
    QSet<quint64> m_grabbed;
    QSet<quint32> m_down;
};
