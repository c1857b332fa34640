/*
 * Makes the settings window on demand, brings it to the front and links its tabs to the shell's
 * hooks.
 */
#include "settings/SettingsController.h"

#include "platform/x11/WindowActivation.h"
#include "settings/SettingsView.h"

#include <QGuiApplication>
#include <QScreen>

SettingsController::SettingsController(ShortcutCenter &center, Updater &updater, QObject *parent)
    : QObject(parent)
    , m_center(center)
    , m_updater(updater)
{
}

SettingsController::~SettingsController()
{
    // The window has no parent, so nothing else here deletes it; before the first show() the
    // pointer is null and this does nothing.
    delete m_window;
}

void SettingsController::show()
{
    if (!m_window) {
        // Whether statusFor is set counts only at this moment. Once wrapped, the hook is read on
        // each call, so replacing or clearing it later takes effect.
        ShortcutsTab::StatusFor status;
        if (statusFor) {
            status = [this](ShortcutCenter::Slot slot) {
                return statusFor ? statusFor(slot) : QString();
            };
        }
        auto recording = [this](bool on) {
            if (onRecordingChanged)
                onRecordingChanged(on);
        };
        m_window = new SettingsView(m_center, m_updater, status, recording);
        m_window->setObjectName(QStringLiteral("settingsWindow"));
        m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                 Qt::WindowMinimizeButtonHint);
        m_window->setWindowTitle(QStringLiteral("Impostazioni di Velmoranth"));
        m_window->setFixedSize(width, height);
        // Centred once; later shows leave it where the user put it.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // On a 1920 × 1080 area at the origin the centre is (959, 539), which puts the corner
            // at (649, 219).
            m_window->move(area.center() - QPoint(width / 2, height / 2));
        }
    }
    WindowActivation::bringToFront(m_window);
}
