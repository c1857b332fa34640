#pragma once

#include <QObject>

#include <functional>
#include <optional>

class X11RawInput;

// Turns a double tap of one modifier key (Alt unless the user chose another) in another
// program into the translation trigger. Times are the X server's millisecond timestamps.
class DoubleOptionMonitor : public QObject
{
    Q_OBJECT

public:
    explicit DoubleOptionMonitor(QObject *parent = nullptr);

    // Run on a later turn of the event loop after a double tap.
    std::function<void()> onTrigger;
    // Run at the first tap of a pair: warms up the DeepL connection.
    std::function<void()> onFirstTap;

    // Listens to the raw input for the life of the monitor.
    void start(X11RawInput &input);

    // A change of the modifier state (ModifierFlag bits) at the server time `time`.
    void flagsChanged(quint32 flags, quint32 time);
    // A key that is no modifier, or a mouse click.
    void keyOrClick();

    // The ModifierFlag bit of the chosen modifier ("doubleTapModifier").
    static quint32 modifier();
    // "doubleTapInterval" in milliseconds; 350 when not positive.
    static quint32 intervalMs();

private:
    std::optional<quint32> m_lastTap;
    bool m_optionDown = false;
    bool m_armed = false;
    bool m_dirty = false;
};
