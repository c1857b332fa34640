#pragma once

#include "app/DoubleOptionMonitor.h"
#include "platform/x11/X11RawInput.h"

// The double tap watching the real raw input of an X connection, counting what it fires; its
// first tap warms nothing up.
class DoubleTapCounter
{
public:
    explicit DoubleTapCounter(X11Connection &connection)
        : m_input(connection)
    {
        m_monitor.onTrigger = [this] { ++m_triggers; };
        m_monitor.onFirstTap = [this] { ++m_firstTaps; };
    }
    DoubleTapCounter(const DoubleTapCounter &) = delete;
    DoubleTapCounter &operator=(const DoubleTapCounter &) = delete;

    // False when the raw input cannot be selected.
    bool start()
    {
        if (!m_input.start())
            return false;
        m_monitor.start(m_input);
        return true;
    }
    int triggers() const { return m_triggers; }
    int firstTaps() const { return m_firstTaps; }

private:
    X11RawInput m_input;
    DoubleOptionMonitor m_monitor;
    int m_triggers = 0;
    int m_firstTaps = 0;
};
