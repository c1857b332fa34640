/*
 * Recognises a double tap with a small state machine fed by modifier changes. A press stores its
 * time, a second press soon enough arms the monitor, and the release of that second press queues
 * onTrigger. A key, a click or another modifier in between marks the tap dirty and forgets the
 * stored time. The chosen modifier and the interval are looked up at each change.
 */
#include "app/DoubleOptionMonitor.h"

#include "engines/DeepLEngine.h"
#include "engines/Settings.h"
#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "platform/x11/X11RawInput.h"

#include <cmath>

DoubleOptionMonitor::DoubleOptionMonitor(QObject *parent)
    : QObject(parent)
    , onFirstTap(&DeepLEngine::prewarm)
{
}

void DoubleOptionMonitor::start(X11RawInput &input)
{
    connect(&input, &X11RawInput::modifiersChanged, this, &DoubleOptionMonitor::flagsChanged);
    connect(&input, &X11RawInput::keyOrButtonPressed, this, &DoubleOptionMonitor::keyOrClick);
}

quint32 DoubleOptionMonitor::modifier()
{
    const QString name = UserDefaults::standard()
                             .stringValue(QStringLiteral("doubleTapModifier"))
                             .value_or(QString());
    if (name == u"control")
        return ModifierFlag::Control;
    if (name == u"command")
        return ModifierFlag::Super;
    if (name == u"shift")
        return ModifierFlag::Shift;
    return ModifierFlag::Alt;
}

quint32 DoubleOptionMonitor::intervalMs()
{
    const double seconds =
        UserDefaults::standard().doubleValue(QStringLiteral("doubleTapInterval")).value_or(0.35);
    // NaN fails every comparison, so the negated test catches it together with zero and negative
    // values. The cap below keeps the conversion to an unsigned integer in range.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return 350;
    return quint32(std::min(seconds * 1000.0, 60000.0));
}

void DoubleOptionMonitor::keyOrClick()
{
    m_dirty = true;
    m_lastTap.reset();
}

void DoubleOptionMonitor::flagsChanged(quint32 flags, quint32 time)
{
    if (!Settings::doubleTapEnabled() || Settings::flag(QStringLiteral("readerOnly"), false))
        return;
    const quint32 m = modifier();
    const quint32 limit = intervalMs();
    // Right Alt is AltGr on most European layouts: a tap of it is a tap of Alt.
    if (m == ModifierFlag::Alt && (flags & ModifierFlag::Level3))
        flags = (flags & ~ModifierFlag::Level3) | ModifierFlag::Alt;

    // The interval runs from press to press. With a limit of 350, presses at 4294967200 and 104
    // are 200 ms apart across the wrap and arm the monitor.
    if (flags == m && !m_optionDown) {
        m_optionDown = true;
        m_dirty = false;
        // Unsigned difference: the server clock wraps after 49 days.
        m_armed = m_lastTap && quint32(time - *m_lastTap) < limit;
        if (!m_armed) {
            m_lastTap = time;
            if (onFirstTap)
                onFirstTap();
        }
        return;
    }
    if (m_optionDown && !(flags & m)) {
        m_optionDown = false;
        if (m_armed) {
            m_armed = false;
            // The pair is used up, so a third quick tap starts a new pair instead of triggering
            // again.
            m_lastTap.reset();
            if (!m_dirty) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (onTrigger)
                            onTrigger();
                    },
                    Qt::QueuedConnection);
            }
        } else if (m_dirty) {
            m_lastTap.reset();
        }
        return;
    }
    // The modifier alone, or none, spoils nothing; what is left is a combination with another
    // modifier.
    if (flags == m || flags == 0)
        return;
    m_dirty = true;
    m_lastTap.reset();
}
