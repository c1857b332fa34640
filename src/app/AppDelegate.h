#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;

// The spine of the program: owns the tray icon and, as the program grows, every trigger and
// window of the shell for the life of the process.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Builds the tray icon and its menu, and starts the update machinery.
    void applicationDidFinishLaunching();

    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *statusMenu() const { return m_statusMenu; }

private:
    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_statusMenu = nullptr;
};
