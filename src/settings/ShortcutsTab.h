#pragma once

#include "app/ShortcutCenter.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class ShortcutRecorder;

// The "Scorciatoie" tab: a recorder for each of the three global shortcuts, with the warning
// of a slot whose hot key could not be registered, and the double tap that translates the
// selection ("doubleTapEnabled", "doubleTapModifier", "doubleTapInterval"). In reader-only
// mode only the read-aloud shortcut is shown.
class ShortcutsTab : public QWidget
{
    Q_OBJECT

public:
    // The warning under a slot's recorder: "" when its hot key registered.
    using StatusFor = std::function<QString(ShortcutCenter::Slot)>;

    // Without `statusFor` the warnings are the centre's status, which the shell rebuilds at
    // each registration of the hot keys. The tab reads them again after each change of a slot
    // (the registration runs inside the centre's onChange) and when the status changes.
    explicit ShortcutsTab(ShortcutCenter &center, StatusFor statusFor = {},
                          QWidget *parent = nullptr);

    ShortcutRecorder *recorder(ShortcutCenter::Slot slot) const;
    QCheckBox *tapEnabled() const { return m_tapEnabled; }
    QComboBox *tapModifier() const { return m_tapModifier; }
    QSlider *tapInterval() const { return m_tapInterval; }
    QLabel *tapIntervalText() const { return m_tapIntervalText; }
    QGroupBox *tapSection() const { return m_tapSection; }
    // Whether a slot's row is part of the tab now.
    bool showsSlot(ShortcutCenter::Slot slot) const;

    // Called when a recorder starts (true) or ends (false) recording: the shell suspends its
    // hot keys while true and registers them again on false.
    std::function<void(bool recording)> onRecordingChanged;

private:
    void refreshShortcuts();
    void refreshReaderOnly();
    void refreshTap();

    ShortcutCenter &m_center;
    StatusFor m_statusFor;
    std::array<ShortcutRecorder *, 3> m_recorders{};
    std::array<QWidget *, 3> m_rows{};
    QGroupBox *m_tapSection = nullptr;
    QCheckBox *m_tapEnabled = nullptr;
    QComboBox *m_tapModifier = nullptr;
    QWidget *m_tapIntervalRow = nullptr;
    QSlider *m_tapInterval = nullptr;
    QLabel *m_tapIntervalText = nullptr;
};
