#pragma once

#include "ocr/OCRReader.h"
#include "platform/x11/FloatingPanel.h"

#include <QJsonValue>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClipboardWatch;
class DoubleOptionMonitor;
class FloatingPanel;
class GlobalHotKey;
class PanelModel;
class PanelView;
class QAction;
class QMenu;
class QSystemTrayIcon;
class SelectionReader;
class X11Clipboard;
class X11KeyPoster;
class X11RawInput;

// The spine of the program: for the life of the process it owns the floating panel and its
// model, the double-tap monitor, the tray icon and menu, the registered hot keys and the
// translation road from a double tap to the panel beside the pointer. The other windows
// (session, typing, reader, settings, feedback) are reached through the public hooks below.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: tray, panel, monitors, hooks, updates, clipboard watch, shortcuts.
    void applicationDidFinishLaunching();
    // The quit steps: speech and the local speech server stop.
    void applicationWillTerminate();
    // Another start of the program: opens the session window unless "openSessionFromDock" is
    // stored as false. Always answers true.
    bool applicationShouldHandleReopen();

    // Started by the XDG autostart file: with the argument --autostart, or with
    // VELMORANTH_AUTOSTART=1 as the files of earlier versions start it.
    static bool launchedAsLoginItem();
    static bool launchedAsLoginItem(const QStringList &arguments);
    // Whether the session window opens at launch: not when "openSessionFromDock" is stored as
    // the Boolean false, nor at a login launch; in every other case it does.
    static bool sessionOpensAtLaunch(const QJsonValue &openSessionFromDock, bool loginLaunch);
    // Decided at launch: the rule above, or no tray host to reach the program from.
    bool wantsSessionAtStart() const { return m_sessionAtStart; }

    // The tray menu's items in their order; each is added once something stands behind it.
    enum class MenuItem { Session, Typing, Read, Updates, Feedback, Settings, Quit };
    // Inserts the item at its place in the menu with its title, identifier and tooltip.
    QAction *addMenuItem(MenuItem item, std::function<void()> action);
    QAction *menuItem(MenuItem item) const;
    static QString menuIdentifier(MenuItem item);
    // "title\tshortcut": Qt shows the text after the tab right-aligned in the shortcut column.
    static QString menuTitle(const QString &title, const QString &shortcut);
    void refreshMenuTitles();

    // Reader-only mode ("readerOnly") applied to the icon, the menu, the panel and the hot keys;
    // nothing happens while the mode is unchanged.
    void applyMode();
    // Registers the hot keys again from ShortcutCenter::shared() and writes its status.
    void applyShortcuts();
    // Lets go of every hot key (while the settings record a new combination).
    void suspendHotKeys();
    std::optional<bool> lastReaderOnly() const { return m_lastReaderOnly; }
    const std::vector<std::unique_ptr<GlobalHotKey>> &hotKeys() const { return m_hotKeys; }

    // The translation road: cancels the capture of the trigger before and starts a new one.
    void translate();
    // Places the panel near `point` (global) and shows it without taking the focus.
    void show(QPoint point);
    void hidePanel();
    void beginEditingPanel();
    // Reads the screen again at the last screen-reading point with the panel out of the image.
    void rereadPanelOCR();
    // The session window collapsed: the panel takes over its model and shows at the last
    // trigger point (the pointer before any trigger). The session's onCollapse calls this.
    void showAdopting(PanelModel &sessionModel);

    PanelModel &model() const { return *m_model; }
    FloatingPanel *panel() const { return m_panel; }
    PanelView *panelView() const { return m_panelView; }
    QPoint topLeft() const { return m_topLeft; }
    QPoint lastMouse() const { return m_lastMouse; }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *statusMenu() const { return m_statusMenu; }
    // CLIPBOARD and PRIMARY through our X connection; null without an X display. What it still
    // serves at quit goes to the clipboard manager.
    X11Clipboard *clipboard() const { return m_clipboard.get(); }
    DoubleOptionMonitor *monitor() const { return m_monitor.get(); }
    // Null without an X display, like the clipboard.
    X11KeyPoster *keyPoster() const { return m_keys.get(); }
    ClipboardWatch *clipboardWatch() const { return m_watch.get(); }
    SelectionReader *selectionReader() const { return m_selection.get(); }

    // Hooks the windows of other parts are wired to (empty: nothing happens).
    // The session window with no model to adopt (tray item, hot key, reopen, launch).
    std::function<void()> showSession;
    // The panel's "open session": the session window adopts the panel's model.
    std::function<void(PanelModel &model)> openSessionAdopting;
    // The typing hot key: hides a visible typing panel, shows it otherwise.
    std::function<void()> toggleTyping;
    // The read-aloud command (tray item and hot key).
    std::function<void()> speakSelection;
    // A click in another program, after the panel's own rule (the reader window's rule goes
    // here); not called while "pinnedWindows" is on.
    std::function<void(QPoint point)> clickedOutside;

    // What the road reads and waits on; replaceable by tests and benchmarks.
    struct Road
    {
        std::function<QPoint()> pointer;
        std::function<QCoro::Task<std::optional<QString>>()> readSelection;
        std::function<QCoro::Task<OCRReader::Outcome>(QPointF, std::function<void()>)> readScreen;
        std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
        // The active window (0: none), whether it is one of ours, and giving it the focus.
        std::function<unsigned long()> frontWindow;
        std::function<bool(unsigned long)> isOwnWindow;
        std::function<void(unsigned long)> activate;
        // The point of the latest screen reading, if any.
        std::function<std::optional<QPointF>()> lastScreenPoint;
        // Whether a compositor runs: the panel turns transparent for a re-read, else it hides.
        std::function<bool()> compositor;
    };
    Road road;

    static constexpr std::chrono::milliseconds focusBackWait{150};
    static constexpr std::chrono::milliseconds rereadWait{160};
    static constexpr std::chrono::milliseconds sessionAtLaunchDelay{500};

Q_SIGNALS:
    // The panel was placed and shown by show().
    void panelShown();
    // A capture ended and handed the model a text or a message (not when cancelled).
    void captureFinished();
    // A left or right click in another program, pinned windows or not (the typing panel
    // hides on it).
    void mouseDownElsewhere(QPoint point);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<> capture(QPointer<AppDelegate> self, quint64 generation);
    static QCoro::Task<> reread(QPointer<AppDelegate> self, QPointF point);
    static QCoro::Task<> showSessionAtLaunch(QPointer<AppDelegate> self);
    void buildStatusMenu();
    void buildPanel();
    void outsideClick();
    void startText(const QString &text, bool fromScreen);

    std::unique_ptr<PanelModel> m_model;
    std::unique_ptr<DoubleOptionMonitor> m_monitor;
    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_statusMenu = nullptr;
    QPointer<FloatingPanel> m_panel;
    PanelView *m_panelView = nullptr;
    QPoint m_topLeft;
    quint64 m_readGeneration = 0;
    QPoint m_lastMouse;
    unsigned long m_previousApp = 0;
    std::vector<std::unique_ptr<GlobalHotKey>> m_hotKeys;
    std::optional<bool> m_lastReaderOnly;
    bool m_sessionAtStart = false;

    std::unique_ptr<X11Clipboard> m_clipboard;
    std::unique_ptr<X11KeyPoster> m_keys;
    std::unique_ptr<ClipboardWatch> m_watch;
    std::unique_ptr<SelectionReader> m_selection;
    std::unique_ptr<X11RawInput> m_rawInput;
};
