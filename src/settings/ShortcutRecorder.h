#pragma once

#include "app/Shortcut.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QToolButton;

// The control that records one global shortcut. A click starts recording: while the window is
// the active one the keyboard is grabbed on the X server, so the combination reaches this
// control and neither the program in front nor a global hot key (ours or another program's).
// Escape alone cancels, Backspace alone clears, a key with at least one of Control, Alt, Shift,
// Super is the new shortcut; any other key alone is refused with a beep. Going to another
// window (Alt+Tab included), or the control losing the focus, cancels as Escape does. The label is
// the key's text in the current layout.
class ShortcutRecorder : public QWidget
{
    Q_OBJECT

public:
    explicit ShortcutRecorder(QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    std::optional<Shortcut> shortcut() const { return m_shortcut; }
    // Shows a shortcut (no signal).
    void setShortcut(const std::optional<Shortcut> &shortcut);
    // A warning in orange beside the control; empty shows nothing.
    void setWarning(const QString &warning);
    QString warning() const { return m_warningText; }

    bool isRecording() const { return m_recording; }
    void start();
    void stop();

    QPushButton *button() const { return m_button; }
    QToolButton *clearButton() const { return m_clear; }
    QLabel *warningLabel() const { return m_warning; }

    // The refusal of a key without modifier; the system beep unless a test replaces it.
    std::function<void()> beep;

Q_SIGNALS:
    // The user recorded (a shortcut) or cleared (nothing) the slot.
    void edited(const std::optional<Shortcut> &shortcut);
    // Recording began or ended; while it runs our own hot keys are best suspended.
    void recordingChanged(bool recording);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void takeKeys();
    void handleKey(const QKeyEvent &event);
    void finish(const std::optional<Shortcut> &result);
    void refresh();

    static QPointer<ShortcutRecorder> s_active;

    std::optional<Shortcut> m_shortcut;
    QString m_warningText;
    bool m_recording = false;
    // The keyboard grab is ours.
    bool m_grabbing = false;
    QPushButton *m_button;
    QToolButton *m_clear;
    QLabel *m_warning;
};
