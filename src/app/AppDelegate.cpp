/*
 * Runs the tray program: it sets up the X11 helpers, menu, panel and global shortcuts at launch,
 * and turns a double Alt into a translation in the floating panel. A trigger goes through
 * translate and capture, which read the selection, fall back to screen text, hand the result to
 * the panel's model and show the panel. Desktop access goes through the functions in road, filled
 * by the constructor, so it must run before any capture. Long steps are coroutines guarded by a
 * QPointer, and capture also checks m_readGeneration to drop superseded runs. The stored
 * reader-only flag decides which shortcuts and items are active.
 */
#include "app/AppDelegate.h"

#include "Reader/KokoroServer.h"
#include "Reader/SpeechController.h"
#include "app/ClipboardCopy.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/DoubleOptionMonitor.h"
#include "app/GlobalHotKey.h"
#include "app/MenuIcon.h"
#include "app/PanelPlacement.h"
#include "app/SelectionReader.h"
#include "app/ShortcutCenter.h"
#include "app/Updater.h"
#include "engines/DeepLEngine.h"
#include "engines/Settings.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "platform/Clock.h"
#include "platform/LanguageRecognizer.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11KeyPoster.h"
#include "platform/x11/X11RawInput.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <array>

namespace {

// One row of the tray menu. The texts are UTF-16 literals, so the table can be constexpr; they
// become QString when an item is built or retitled.
struct ItemInfo
{
    // Must equal the row's own position in kItems, because infoOf uses the enum value as an index.
    AppDelegate::MenuItem item;
    // Becomes the QAction's object name, by which menuItem finds the entry again, so it has to be
    // unique in the menu.
    const char16_t *identifier;
    const char16_t *title;
    // Null for an item without a tool tip.
    const char16_t *toolTip;
};

// The tray menu in its order.
constexpr std::array<ItemInfo, 7> kItems = {{
    {AppDelegate::MenuItem::Session, u"vl-session", u"Apri Velmoranth",
     u"Finestra completa: traduzione e lettura, con la cronologia. Per tradurre una selezione "
     u"usa il doppio Alt in qualunque punto dello schermo (anche per l'OCR)."},
    {AppDelegate::MenuItem::Typing, u"typing", u"Scrivi e traduci", nullptr},
    {AppDelegate::MenuItem::Read, u"read", u"Leggi la selezione",
     u"Legge ad alta voce la selezione (o il testo sotto il cursore); la stessa scorciatoia "
     u"ferma la lettura."},
    {AppDelegate::MenuItem::Updates, u"updates", u"Controlla aggiornamenti…", nullptr},
    {AppDelegate::MenuItem::Feedback, u"feedback", u"Invia feedback…", nullptr},
    {AppDelegate::MenuItem::Settings, u"settings", u"Impostazioni…", nullptr},
    {AppDelegate::MenuItem::Quit, u"quit", u"Esci", nullptr},
}};

// Relies on kItems following the enum's order. A value past the end makes at() throw instead of
// reading outside the array.
const ItemInfo &infoOf(AppDelegate::MenuItem item)
{
    return kItems.at(static_cast<size_t>(item));
}

// Shown when screen reading is switched off, so the message does not mention the text under the
// cursor.
const QString kNoText = QStringLiteral("Nessun testo selezionato.");
const QString kNothingReadable =
    QStringLiteral("Nessun testo selezionato, e nessun testo leggibile sotto il cursore.");
const QString kNoPermission = QStringLiteral(
    "Per tradurre il testo non selezionabile serve il permesso «Registrazione schermo» in "
    "Impostazioni di Sistema → Privacy e sicurezza. Attivalo per Velmoranth e riapri l'app.");

// Reads the stored flag on each call, false when it is absent; applyMode keeps the last applied
// value to notice a change.
bool readerOnly()
{
    return Settings::flag(QStringLiteral("readerOnly"), false);
}

// A task that finishes at once. It gives both branches of the settle callback the same type when
// there is nothing to wait for.
QCoro::Task<> noWait()
{
    co_return;
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<PanelModel>())
    , m_monitor(std::make_unique<DoubleOptionMonitor>())
{
    // These functions look up members and the X11 connection when they are called, not now:
    // m_selection is still null here and is set in applicationDidFinishLaunching.
    road.pointer = [] { return QCursor::pos(); };
    road.readSelection = [this]() -> QCoro::Task<std::optional<QString>> {
        // Without an X11 connection there is no selection reader. The answer is then "no
        // selection", and capture goes on to the screen if that is enabled.
        if (!m_selection)
            return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        return m_selection->read();
    };
    road.readScreen = [](QPointF point, std::function<void()> onCaptured) {
        return OCRReader::readNear(point, std::move(onCaptured));
    };
    road.sleep = [](std::chrono::milliseconds wait) -> QCoro::Task<> {
        co_await QCoro::sleepFor(wait);
    };
    // Zero stands for "no window", also when there is no X11 connection; callers test for it
    // before they activate or remember a window.
    road.frontWindow = [] {
        X11Connection *x = X11Connection::shared();
        return x ? x->activeWindow() : 0UL;
    };
    road.isOwnWindow = [](unsigned long window) {
        X11Connection *x = X11Connection::shared();
        return x && x->isOwnWindow(window);
    };
    road.activate = [](unsigned long window) {
        if (X11Connection *x = X11Connection::shared())
            x->activateWindow(window);
    };
    road.lastScreenPoint = [] { return OCRReader::lastMouse(); };
    road.compositor = [] { return X11Desktop::compositorRunning(); };

    // No capture of the screen shows our own floating windows: the panel that says "Lettura…"
    // is on screen when a cut text is read again over a larger area.
    const QPointer<AppDelegate> self(this);
    OCRReader::CaptureCover cover;
    // Hides the floating windows and returns the function that brings them back, together with the
    // fresh flag filled in by concealAllForCapture. An empty result means there is nothing to
    // reveal. The panels are held as QPointers because one may be deleted before the reveal runs.
    cover.conceal = [self]() -> OCRReader::Concealment {
        if (!self)
            return {};
        bool fresh = false;
        const QList<QPointer<FloatingPanel>> panels =
            FloatingPanel::concealAllForCapture(self->road.compositor(), fresh);
        if (panels.isEmpty())
            return {};
        return {[panels] {
                    for (const QPointer<FloatingPanel> &panel : panels)
                        if (panel)
                            panel->revealAfterCapture();
                },
                fresh};
    };
    // Gives the screen time to be redrawn without the windows. It uses road.sleep, so replacing
    // that function changes this wait too.
    cover.settle = [self] { return self ? self->road.sleep(rereadWait) : noWait(); };
    OCRReader::setCaptureCover(std::move(cover));
}

AppDelegate::~AppDelegate()
{
    // Events sent while the panel is torn down must not reach the filter: it is no longer one.
    qApp->removeEventFilter(this);
    if (m_panel)
        m_panel->removeEventFilter(this);
    for (const std::unique_ptr<GlobalHotKey> &hotKey : m_hotKeys)
        hotKey->unregister();
    // The panel's view works on m_model by reference. Deleting the panel here, in the destructor's
    // body, makes it go before the members are destroyed.
    delete m_panel;
    delete m_statusMenu;
}

bool AppDelegate::launchedAsLoginItem()
{
    return launchedAsLoginItem(QCoreApplication::arguments());
}

// mid(1) leaves out the program's own name, so just the real arguments are compared.
bool AppDelegate::launchedAsLoginItem(const QStringList &arguments)
{
    // The variable is what login items of earlier versions set.
    return arguments.mid(1).contains(QLatin1String("--autostart")) ||
           qEnvironmentVariable("VELMORANTH_AUTOSTART") == QLatin1String("1");
}

// An explicit false in the setting keeps the session closed; a missing or non-boolean value counts
// as on. A login launch keeps it closed in any case. So no value and a normal launch give true,
// while true and a login launch give false.
bool AppDelegate::sessionOpensAtLaunch(const QJsonValue &openSessionFromDock, bool loginLaunch)
{
    if (openSessionFromDock.isBool() && !openSessionFromDock.toBool())
        return false;
    return !loginLaunch;
}

// Reads the setting as sessionOpensAtLaunch does, but a login launch plays no part: reopening is a
// request by the user.
bool AppDelegate::applicationShouldHandleReopen()
{
    const QJsonValue open = UserDefaults::standard().value(QStringLiteral("openSessionFromDock"));
    if (!(open.isBool() && !open.toBool()) && showSession)
        showSession();
    return true;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Decided first. Accessibility prompt, automatic and sudden termination: nothing on X11.
    m_sessionAtStart =
        sessionOpensAtLaunch(UserDefaults::standard().value(QStringLiteral("openSessionFromDock")),
                             launchedAsLoginItem());

    // Without a connection, the clipboard, key poster, watch, selection reader and raw input all
    // stay null, and the later steps test for that.
    X11Connection *x = X11Connection::shared();
    if (x) {
        m_clipboard = std::make_unique<X11Clipboard>(*x);
        m_keys = std::make_unique<X11KeyPoster>(*x);
        // The watch's two callbacks keep this plain pointer, so m_clipboard must not be replaced
        // or freed while the watch can still call them.
        X11Clipboard *clipboard = m_clipboard.get();
        m_watch = std::make_unique<ClipboardWatch>(
            Clock::steady(), [clipboard] { return clipboard->frontAppClass(); },
            [clipboard] { return clipboard->ownsClipboard(); });
        m_selection = std::make_unique<SelectionReader>(*m_clipboard, *m_keys, *m_watch,
                                                        ClipboardLock::shared());
    }

    buildStatusMenu();
    // Nobody could reach a program without a tray icon: its session window opens instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        m_sessionAtStart = true;

    // Comes after the clipboard is created, because buildPanel installs the copy action just when
    // m_clipboard exists.
    buildPanel();

    if (x) {
        m_rawInput = std::make_unique<X11RawInput>(*x);
        // When listening cannot start, the object is dropped, so a non-null m_rawInput further
        // down means that input events arrive.
        if (m_rawInput->start())
            connect(m_rawInput.get(), &X11RawInput::clickedOutside, this,
                    &AppDelegate::outsideClick);
        else
            m_rawInput.reset();
    }

    m_model->rereadOCR = [self = QPointer(this)] {
        if (self)
            self->rereadPanelOCR();
    };

    // A refresh of the signed feed directory, then the update checker; a refresh every 12 h.
    Updater::shared().start();

    // The returned task is dropped; the coroutine goes on by itself and checks its QPointer after
    // the delay.
    if (m_sessionAtStart)
        showSessionAtLaunch(QPointer(this));

    if (m_watch)
        m_watch->start(QGuiApplication::clipboard());

    ShortcutCenter &shortcuts = ShortcutCenter::shared();
    // Fires for changes of other settings too; applyMode returns early unless the reader-only flag
    // differs from the one last applied.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &AppDelegate::applyMode);

    if (KokoroServer::wantedAtLaunch()) {
        auto starting = KokoroServer::shared().ensureRunning();
        Q_UNUSED(starting);
    }
    // Reader-only mode translates nothing at launch, so no connection is warmed up for it.
    if (!readerOnly())
        DeepLEngine::prewarm();
    // The language model loads off the main thread, before the first translation needs it.
    QThreadPool::globalInstance()->start([] { LanguageRecognizer::prepare(); });

    shortcuts.onChange = [self = QPointer(this)] {
        if (self)
            self->applyShortcuts();
    };
    applyShortcuts();
    // Until the first call m_lastReaderOnly is empty and equals neither mode, so the icon and the
    // typing item are set whichever mode is stored.
    applyMode();

    m_monitor->onTrigger = [self = QPointer(this)] {
        if (self)
            self->translate();
    };
    // The double Alt is recognised from raw input, so without it this trigger stays off while the
    // registered shortcuts still work.
    if (m_rawInput)
        m_monitor->start(*m_rawInput);
}

void AppDelegate::applicationWillTerminate()
{
    SpeechController::shared().stop();
    KokoroServer::shared().stop();
}

// Creates the menu with two entries; further ones can be added later through addMenuItem in any
// order, as it finds their place.
void AppDelegate::buildStatusMenu()
{
    m_statusMenu = new QMenu();
    m_statusMenu->setToolTipsVisible(true);
    addMenuItem(MenuItem::Updates, [] { Updater::shared().checkNow(); });
    QAction *quit = addMenuItem(MenuItem::Quit, {});
    // Queued, so the program quits from the event loop after the menu has finished handling the
    // click.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_statusItem = new QSystemTrayIcon(MenuIcon::icon(false), this);
    m_statusItem->setToolTip(QStringLiteral("Velmoranth"));
    m_statusItem->setContextMenu(m_statusMenu);
    // A left click opens the menu too, where the desktop leaves it to us.
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is the plain click. The visibility test keeps a menu the desktop has
                // already opened from being popped up a second time.
                if (reason == QSystemTrayIcon::Trigger && !m_statusMenu->isVisible())
                    m_statusMenu->popup(QCursor::pos());
            });
    m_statusItem->show();
}

QAction *AppDelegate::addMenuItem(MenuItem item, std::function<void()> action)
{
    const ItemInfo &info = infoOf(item);
    auto *entry = new QAction(QString::fromUtf16(info.title), m_statusMenu);
    entry->setObjectName(QString::fromUtf16(info.identifier));
    if (info.toolTip)
        entry->setToolTip(QString::fromUtf16(info.toolTip));
    if (action)
        connect(entry, &QAction::triggered, this, std::move(action));
    // Looks for the nearest following item of kItems that is already in the menu and inserts
    // before it; with none, the null pointer makes insertAction append. With Updates (3) and Quit
    // (6) present, Settings (5) finds Quit at 6 and goes above it, and Read (2) finds Updates at
    // 3.
    QAction *before = nullptr;
    for (size_t later = static_cast<size_t>(item) + 1; later < kItems.size() && !before; ++later)
        before = menuItem(kItems.at(later).item);
    m_statusMenu->insertAction(before, entry);
    // An item added after the mode was applied must take it over here, since applyMode does
    // nothing while the mode stays the same.
    if (item == MenuItem::Typing && m_lastReaderOnly)
        entry->setVisible(!*m_lastReaderOnly);
    refreshMenuTitles();
    return entry;
}

// Null before the menu is built and for items not added yet, so callers must test the result.
QAction *AppDelegate::menuItem(MenuItem item) const
{
    if (!m_statusMenu)
        return nullptr;
    const QString identifier = menuIdentifier(item);
    const QList<QAction *> actions = m_statusMenu->actions();
    for (QAction *action : actions) {
        if (action->objectName() == identifier)
            return action;
    }
    return nullptr;
}

QString AppDelegate::menuIdentifier(MenuItem item)
{
    return QString::fromUtf16(infoOf(item).identifier);
}

// Qt menus show what follows a tab in the shortcut column: "Esci" with "Ctrl+Q" becomes
// "Esci\tCtrl+Q". An empty shortcut leaves no tab behind.
QString AppDelegate::menuTitle(const QString &title, const QString &shortcut)
{
    if (shortcut.isEmpty())
        return title;
    return title + QLatin1Char('\t') + shortcut;
}

void AppDelegate::refreshMenuTitles()
{
    const auto display = [](std::optional<Shortcut> shortcut) {
        return shortcut ? shortcut->display() : QString();
    };
    ShortcutCenter &shortcuts = ShortcutCenter::shared();
    // Feedback has no row here, so it keeps the plain title set when it was added. Items missing
    // from the menu are skipped below.
    const std::array<std::pair<MenuItem, QString>, 6> titles = {{
        {MenuItem::Typing, display(shortcuts.typing())},
        {MenuItem::Session, display(shortcuts.session())},
        {MenuItem::Read, display(shortcuts.speak())},
        {MenuItem::Updates, QString()},
        // Shown only: the items have no key of their own.
        {MenuItem::Settings, QStringLiteral("Ctrl+,")},
        {MenuItem::Quit, QStringLiteral("Ctrl+Q")},
    }};
    for (const auto &[item, shortcut] : titles) {
        if (QAction *action = menuItem(item))
            action->setText(menuTitle(QString::fromUtf16(infoOf(item).title), shortcut));
    }
}

void AppDelegate::applyMode()
{
    const bool ro = readerOnly();
    if (m_lastReaderOnly == ro)
        return;
    // Stored before the steps below, so that a nested call for the same mode returns at once.
    m_lastReaderOnly = ro;
    if (m_statusItem)
        m_statusItem->setIcon(MenuIcon::icon(ro));
    if (QAction *typing = menuItem(MenuItem::Typing))
        typing->setVisible(!ro);
    // Goes through hidePanel, which also stops speech that belongs to the panel.
    if (ro && m_panel && m_panel->isVisible())
        hidePanel();
    applyShortcuts();
}

// Releases the keys without touching the stored shortcuts; applyShortcuts registers them again.
void AppDelegate::suspendHotKeys()
{
    for (const std::unique_ptr<GlobalHotKey> &hotKey : m_hotKeys)
        hotKey->unregister();
    m_hotKeys.clear();
}

void AppDelegate::applyShortcuts()
{
    // The old registrations go first, so a changed or removed shortcut does not stay active beside
    // the new ones.
    suspendHotKeys();
    ShortcutCenter &shortcuts = ShortcutCenter::shared();
    shortcuts.setStatus({});

    using Hook = std::function<void()> AppDelegate::*;
    // Ties a shortcut slot to its callback. The hook is a pointer to a member, not a copy of the
    // function, so the callback is looked up at each key press and may be set or replaced after
    // registration.
    struct Row
    {
        ShortcutCenter::Slot slot;
        // Belongs to the slot, not to the row's position, and must differ between rows.
        quint32 id;
        Hook hook;
        // Whether the shortcut stays active in reader-only mode; of these rows, just reading aloud
        // does.
        bool inReaderOnly;
    };
    const std::array<Row, 3> rows = {{
        {ShortcutCenter::Slot::Typing, 1, &AppDelegate::toggleTyping, false},
        {ShortcutCenter::Slot::Speak, 3, &AppDelegate::speakSelection, true},
        {ShortcutCenter::Slot::Session, 2, &AppDelegate::showSession, false},
    }};
    const bool ro = readerOnly();
    QHash<QString, QString> status;
    for (const Row &row : rows) {
        const std::optional<Shortcut> shortcut = shortcuts.shortcut(row.slot);
        // A slot without a shortcut is skipped and gets no status, so it is not reported as taken.
        if (!shortcut || (ro && !row.inReaderOnly))
            continue;
        auto action = [self = QPointer(this), hook = row.hook] {
            if (self && (self->*hook))
                (self->*hook)();
        };
        std::unique_ptr<GlobalHotKey> hotKey =
            GlobalHotKey::create(shortcut->keyCode, shortcut->modifiers, row.id, action);
        // A combination that cannot be registered is marked as taken for its slot, and the
        // remaining rows are still tried. Keeping the object in m_hotKeys keeps the registration
        // owned until suspendHotKeys.
        if (hotKey)
            m_hotKeys.push_back(std::move(hotKey));
        else
            status.insert(ShortcutCenter::slotName(row.slot), ShortcutCenter::takenStatus());
    }
    shortcuts.setStatus(status);
    refreshMenuTitles();
}

void AppDelegate::buildPanel()
{
    m_panel = new FloatingPanel();
    m_panel->setObjectName(QStringLiteral("floatingPanel"));
    // m_topLeft is the one record of where the panel belongs. show, a drag and moveTopLeft write
    // it, while the panel and its view read it through callbacks.
    m_panel->anchor = [self = QPointer(this)] { return self ? self->m_topLeft : QPoint(); };
    PanelView::Actions actions;
    const QPointer<AppDelegate> self(this);
    actions.close = [self] {
        if (self)
            self->hidePanel();
    };
    actions.openSession = [self] {
        if (!self)
            return;
        // Hidden first, which stops the panel's speech; the model outlives the hiding, so the
        // session can still take over its content.
        self->hidePanel();
        if (self->openSessionAdopting)
            self->openSessionAdopting(*self->m_model);
    };
    actions.beginEditing = [self] {
        if (self)
            self->beginEditingPanel();
    };
    // The copy button writes like every copy of ours: after the clipboard lock, and as the
    // clipboard's owner, which the clipboard watch knows not to take for a terminal's copy.
    if (X11Clipboard *clipboard = m_clipboard.get())
        actions.copy = [clipboard](const QString &text) {
            auto copying = ClipboardCopy::write(*clipboard, ClipboardLock::shared(), text);
            Q_UNUSED(copying);
        };
    actions.topLeft = [self] { return self ? self->m_topLeft : QPoint(); };
    actions.moveTopLeft = [self](QPoint point) {
        if (!self)
            return;
        // Set before the move, so code that asks for the anchor during the move already gets the
        // new point.
        self->m_topLeft = point;
        self->m_panel->move(point);
    };
    m_panelView = new PanelView(*m_model, SpeechController::shared(), actions);
    m_panel->setContent(m_panelView);
    m_panel->resize(420, 120);
    // A move of the shown panel (dragged by the user) moves its anchor with it.
    m_panel->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Moves of a hidden panel do not count: show sets m_topLeft itself before it places the
    // window. The event is passed on in either case.
    if (watched == m_panel && event->type() == QEvent::Move && m_panel->isVisible())
        m_topLeft = m_panel->geometry().topLeft();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::outsideClick()
{
    const QPoint point = road.pointer();
    // Emitted even when windows are pinned; pinning holds back just the hiding and the
    // clickedOutside callback.
    Q_EMIT mouseDownElsewhere(point);
    if (Settings::pinnedWindows())
        return;
    // The frame is tested rather than the content, so a click on the window's border does not
    // close the panel.
    if (m_panel && m_panel->isVisible() && !m_panel->frameGeometry().contains(point))
        hidePanel();
    if (clickedOutside)
        clickedOutside(point);
}

void AppDelegate::translate()
{
    // The capture of the trigger before ends at its next check.
    ++m_readGeneration;
    capture(QPointer(this), m_readGeneration);
}

// Takes the QPointer by value, so it lives in the coroutine's frame and turns null if the delegate
// is deleted during a wait. After each wait current() must be tested before self is used.
QCoro::Task<> AppDelegate::capture(QPointer<AppDelegate> self, quint64 generation)
{
    // If run 4 is waiting and a new trigger raises the counter to 5, run 4 sees 5 instead of 4
    // here and ends without touching the panel.
    const auto current = [&] { return self && self->m_readGeneration == generation; };
    DeepLEngine::prewarm();
    // Taken before any wait, so the screen is read and the panel placed where the trigger
    // happened, even if the mouse moves meanwhile.
    const QPoint point = self->road.pointer();
    self->m_lastMouse = point;
    unsigned long target = self->road.frontWindow();
    // When one of our windows is in front, such as the panel while it is edited, the target is the
    // window beginEditingPanel remembered; it may be 0 when none was.
    if (target != 0 && self->road.isOwnWindow(target))
        target = self->m_previousApp;

    // A visible panel may hold the keyboard focus, so it is hidden and the target activated, with
    // a pause for the change, before the selection is read. It is hidden directly, not through
    // hidePanel, so speech goes on.
    if (self->m_panel && self->m_panel->isVisible()) {
        self->m_panel->hide();
        if (target != 0 && !self->road.isOwnWindow(target))
            self->road.activate(target);
        auto waiting = self->road.sleep(focusBackWait);
        co_await std::move(waiting);
        if (!current())
            co_return;
    }

    auto reading = self->road.readSelection();
    std::optional<QString> text = co_await std::move(reading);
    if (!current())
        co_return;

    bool shown = false;
    bool fromScreen = false;
    QString message;
    // A missing and an empty selection are treated alike. With screen reading off, message stays
    // empty and kNoText is used below.
    if ((!text || text->isEmpty()) && Settings::ocrEnabled()) {
        text.reset();
        // Runs once the screen has been captured, so the panel can show its reading state without
        // appearing in the image. A superseded run leaves the panel alone.
        auto onCaptured = [self, generation, point, &shown] {
            if (!self || self->m_readGeneration != generation)
                return;
            self->m_model->reading();
            self->show(point);
            shown = true;
        };
        auto screen = self->road.readScreen(QPointF(point), onCaptured);
        const OCRReader::Outcome outcome = co_await std::move(screen);
        if (!current())
            co_return;
        switch (outcome.kind) {
        case OCRReader::Outcome::Kind::Text:
            text = outcome.value;
            fromScreen = true;
            break;
        case OCRReader::Outcome::Kind::Failed:
            // For this kind, outcome.value holds the reason and not recognised text.
            message = QStringLiteral("Lettura dello schermo non riuscita (%1).").arg(outcome.value);
            break;
        case OCRReader::Outcome::Kind::NoPermission:
            message = kNoPermission;
            break;
        case OCRReader::Outcome::Kind::Nothing:
            message = kNothingReadable;
            break;
        }
    }

    if (text && !text->isEmpty()) {
        self->startText(*text, fromScreen);
    } else {
        // Clears the mark an earlier screen reading may have left, since a message is not
        // recognised text.
        self->m_model->setFromOCR(false);
        self->m_model->message(message.isEmpty() ? kNoText : message);
    }
    // A panel already shown by onCaptured is not placed and raised a second time.
    if (!shown)
        self->show(point);
    Q_EMIT self->captureFinished();
}

// Shared by capture and reread. The engine and source language forced for the previous text are
// cleared before start, so they do not carry over to the new one.
void AppDelegate::startText(const QString &text, bool fromScreen)
{
    m_model->setFromOCR(fromScreen);
    m_model->setForcedEngine(std::nullopt);
    m_model->setSourceOverride(std::nullopt);
    m_model->start(SpeechController::reflow(text));
}

void AppDelegate::show(QPoint point)
{
    if (!m_panel)
        return;
    // A panel still on screen keeps the size the user gave it; just one that was hidden loses the
    // stored sizes.
    if (!m_panel->isVisible()) {
        // A panel shown afresh starts at its automatic size.
        UserDefaults &defaults = UserDefaults::standard();
        defaults.remove(QStringLiteral("panelWidth"));
        defaults.remove(QStringLiteral("panelResultHeight"));
        defaults.remove(QStringLiteral("panelSourceHeight"));
    }
    // Recorded before the move because the panel's anchor callback returns m_topLeft, and the
    // event filter ignores moves while the panel is hidden.
    m_topLeft = PanelPlacement::topLeftNear(point);
    m_panel->move(m_topLeft);
    m_model->raiseShowToken();
    m_panel->orderFront();
    Q_EMIT panelShown();
}

void AppDelegate::hidePanel()
{
    // Speech is stopped just when its owner ID begins with "panel."; reading started elsewhere
    // goes on.
    const std::optional<QString> owner = SpeechController::shared().ownerID();
    if (owner && owner->startsWith(QLatin1String("panel.")))
        SpeechController::shared().stop();
    if (m_panel)
        m_panel->hide();
}

void AppDelegate::beginEditingPanel()
{
    // Must be read before the panel takes the focus, or the front window would be our own. If one
    // of ours is already in front, the earlier value is kept for capture to return to.
    const unsigned long front = road.frontWindow();
    if (front != 0 && !road.isOwnWindow(front))
        m_previousApp = front;
    if (m_panel)
        m_panel->makeKeyAndOrderFront();
}

void AppDelegate::showAdopting(PanelModel &sessionModel)
{
    m_model->adopt(sessionModel);
    // Reuses the place of the last capture; while that is null, the pointer's present position
    // serves instead.
    show(m_lastMouse.isNull() ? road.pointer() : m_lastMouse);
}

void AppDelegate::rereadPanelOCR()
{
    const std::optional<QPointF> point = road.lastScreenPoint();
    if (!point)
        return;
    reread(QPointer(this), *point);
}

QCoro::Task<> AppDelegate::showSessionAtLaunch(QPointer<AppDelegate> self)
{
    // The caller passes a live object, so self is used unchecked up to this wait and tested after
    // it.
    auto waiting = self->road.sleep(sessionAtLaunchDelay);
    co_await std::move(waiting);
    if (self && self->showSession)
        self->showSession();
}

QCoro::Task<> AppDelegate::reread(QPointer<AppDelegate> self, QPointF point)
{
    // Out of the image while the screen is captured.
    QPointer<FloatingPanel> panel = self->m_panel;
    if (panel)
        panel->concealForCapture(self->road.compositor());
    // Lets the screen be redrawn without the panel before the capture.
    auto waiting = self->road.sleep(rereadWait);
    co_await std::move(waiting);
    if (!self)
        co_return;
    // No callback is needed here: the panel is already placed and is revealed in the same spot
    // below.
    auto screen = self->road.readScreen(point, {});
    const OCRReader::Outcome outcome = co_await std::move(screen);
    if (!self)
        co_return;
    // Comes before the outcome is looked at, so the panel returns whether or not text was found.
    if (panel)
        panel->revealAfterCapture();
    // New text replaces the old; any other outcome, a failure included, keeps the present text and
    // adds a note to it.
    if (outcome.kind == OCRReader::Outcome::Kind::Text)
        self->startText(outcome.value, true);
    else
        self->m_model->addNote(QStringLiteral("Nessun testo nella nuova area."));
}
