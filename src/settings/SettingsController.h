#pragma once

#include "settings/ShortcutsTab.h"

#include <QObject>
#include <QPointer>

#include <functional>

class SettingsView;
class ShortcutCenter;
class Updater;

// The settings window: one fixed-size window (620 × 640) made at the first show() and kept for
// the life of the controller; closing it only hides it.
class SettingsController : public QObject
{
    Q_OBJECT

public:
    static constexpr int width = 620;
    static constexpr int height = 640;

    SettingsController(ShortcutCenter &center, Updater &updater, QObject *parent = nullptr);
    ~SettingsController() override;

    // Creates the window on the first call (centred), then brings it to the front.
    void show();
    // Null until the first show().
    SettingsView *window() const { return m_window; }

    // Hooks the shell fills before the first show(). `statusFor`: the warning of a slot (empty
    // when its hot key registered); left empty, the centre's status is shown.
    // `onRecordingChanged`: true when a recorder starts recording (suspend the hot keys), false
    // when it ends (register them again).
    ShortcutsTab::StatusFor statusFor;
    std::function<void(bool recording)> onRecordingChanged;

private:
    ShortcutCenter &m_center;
    Updater &m_updater;
    QPointer<SettingsView> m_window;
};
