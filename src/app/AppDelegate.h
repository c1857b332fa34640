#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class X11Clipboard;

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
    // CLIPBOARD and PRIMARY through our X connection; null without an X display. What it still
    // serves at quit goes to the clipboard manager.
    X11Clipboard *clipboard() const { return m_clipboard.get(); }

private:
    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_statusMenu = nullptr;
    std::unique_ptr<X11Clipboard> m_clipboard;
};
