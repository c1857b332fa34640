#include "../ocr/SyntheticLines.h"
#include "FakeHotKeyGrabber.h"
#include "FakeScreenCapture.h"
#include "FakeTextRecognizer.h"
#include "ManualSleep.h"
#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "app/BundleInfo.h"
#include "app/GlobalHotKey.h"
#include "app/PanelPlacement.h"
#include "app/ShortcutCenter.h"
#include "app/SingleInstance.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QMenu>
#include <QSignalSpy>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <memory>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// A user other than us: nobody.
constexpr uid_t otherUser = 65534;

// A process of user `uid` listening at `path` that answers "reopen" as a running copy does.
class AnsweringSocket
{
public:
    // Forks the listener and returns once it is ready or has failed, which listening() then tells.
    // The caller must check that before it relies on the socket.
    AnsweringSocket(const QString &path, uid_t uid)
    {
        // Filled in before the fork, because encodeName() allocates memory and the child must not.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Cuts a path longer than sun_path and still ends it with a zero byte, so the folder has
        // to have a short name.
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
        // The child writes one byte here when it listens. Without this signal the parent could
        // connect before the socket exists.
        int ready[2];
        if (pipe(ready) != 0)
            return;
        // If the fork fails, m_pid is -1: the child's branch is skipped, nothing is read from the
        // pipe and the destructor has no process to end.
        m_pid = fork();
        if (m_pid == 0) {
            // Only calls that are safe after a fork of a threaded process.
            ::close(ready[0]);
            // Bound before the user changes, since the other user may not be allowed to create a
            // file in a private folder.
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            // _exit() and not exit(): the child must not run the exit handlers or flush the
            // buffers it inherited from the test program.
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
                _exit(1);
            // The order matters: setuid() comes last because, once root is given up, the process
            // may no longer change its groups.
            if (uid != getuid() &&
                (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
                _exit(1);
            // The credentials a client sees are the listener's at this call.
            if (listen(fd, 8) != 0)
                _exit(1);
            // Sent after listen(), so a client that connects from now on is queued even if
            // accept() has not been reached.
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1)
                _exit(1);
            // The child stays in this loop until the destructor kills it or an answer cannot be
            // written, so it does not return into the test's code.
            for (;;) {
                const int client = accept(fd, nullptr, nullptr);
                if (client < 0)
                    continue;
                // The request's content is not looked at: any non-empty read gets "ok", and a
                // client that closes without writing gets nothing.
                char line[64];
                if (read(client, line, sizeof(line)) > 0 && write(client, "ok\n", 3) != 3)
                    _exit(1);
                ::close(client);
            }
        }
        ::close(ready[1]);
        // The parent's own writing end is closed by now. If the child dies early, the last writer
        // is gone and read() returns 0 instead of blocking for good.
        char byte = 0;
        m_listening = m_pid > 0 && read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~AnsweringSocket()
    {
        // SIGKILL because the child has no way out of its loop by itself; waitpid() then collects
        // it so that no zombie stays behind. The socket's file is left for the temporary folder to
        // remove.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool listening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
};

// Sets an environment variable (or removes it) until it goes.
class ScopedVariable
{
public:
    // m_old is initialised before the body calls set(), so it holds the value from before the
    // change. No value and an empty value are kept apart: the first removes the variable, the
    // second sets it to nothing.
    ScopedVariable(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedVariable() { set(m_old); }

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    // The pointer is kept, not the characters, and the destructor needs it again: pass a string
    // literal or something that lives as long.
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// Uses lstat() so that a link is judged as a link and fails S_ISDIR, even when it points to a
// private folder. The mask 0777 leaves the sticky and set-id bits out of the comparison.
bool isPrivate(const QString &folder)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == getuid() && (info.st_mode & 0777) == 0700;
}
} // namespace
using Outcome = OCRReader::Outcome;
using Item = AppDelegate::MenuItem;
using Slot = ShortcutCenter::Slot;

namespace {

// A read that ends when the test opens it.
class Gate : public QObject
{
    Q_OBJECT

public:
    // Wakes a read that is already waiting. A signal emitted earlier is lost, so a test opens the
    // gate after the read has reached it, or the read would wait for good.
    void open() { Q_EMIT opened(); }

Q_SIGNALS:
    void opened();
};

// The third value is the key's label, which the menu titles show after the modifiers, as in
// "Ctrl+Alt+Spazio". The grabber is addressed by the first two values.
const Shortcut kTyping{65, KeyModifier::Control | KeyModifier::Alt, QStringLiteral("Spazio")};
const Shortcut kSpeak{39, KeyModifier::Control | KeyModifier::Alt, QStringLiteral("S")};
const Shortcut kSession{57, KeyModifier::Control | KeyModifier::Shift, QStringLiteral("N")};

} // namespace

// Needed for these types to be columns of the data tables, where QTest keeps values as QVariant.
Q_DECLARE_METATYPE(OCRReader::Outcome)
Q_DECLARE_METATYPE(PanelPlacement::Screen)

// The shell's rules without an X display: launch and reopen decisions, the tray menu, hot keys
// and reader-only mode with a fake grabber, the panel's placement and the translation road with
// scripted reads.
class TestAppShell : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // GlobalHotKey holds a pointer to this member from initTestCase() to cleanupTestCase(), so it
    // is one object for all tests and init() clears its contents.
    FakeHotKeyGrabber m_grabber;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<ManualSleep> m_sleepOwner;
    // Points into m_sleepOwner and is cleared together with it.
    ManualSleep *m_sleep = nullptr;
    // What the scripted reads give: the selection, then the screen. A gate holds a read until
    // the test opens it.
    QList<std::optional<QString>> m_selections;
    QList<Outcome> m_screens;
    // Used by the next selection read alone: the read takes the pointer and leaves null, so a
    // later read runs straight through. The gate itself belongs to the test. The same holds for
    // m_screenGate.
    Gate *m_selectionGate = nullptr;
    Gate *m_screenGate = nullptr;
    int m_screenReads = 0;
    // The windows that were given the focus, in order.
    QList<unsigned long> m_activated;
    // What the scripted window system reports as the window in front. From 1000 up it counts as
    // one of ours.
    unsigned long m_front = 0;
    int m_sessionShown = 0;

    // Writes through the shared settings, which a launched delegate follows: a stored change can
    // take effect before this returns, as readerOnlySwitch() relies on.
    static void store(const QString &key, const QJsonValue &value)
    {
        UserDefaults::standard().setValue(key, value);
    }

    QCoro::Task<std::optional<QString>> scriptedSelection()
    {
        // Taken before any waiting, so overlapping reads get their texts in the order they started
        // and not in the order they end. An empty list reads as "no selection".
        const std::optional<QString> text =
            m_selections.isEmpty() ? std::nullopt : m_selections.takeFirst();
        if (Gate *gate = std::exchange(m_selectionGate, nullptr)) {
            auto opened = qCoro(gate, &Gate::opened);
            co_await std::move(opened);
        }
        co_return text;
    }
    QCoro::Task<Outcome> scriptedScreen(std::function<void()> onCaptured)
    {
        ++m_screenReads;
        const Outcome outcome = m_screens.isEmpty() ? Outcome::nothing() : m_screens.takeFirst();
        // Reports the capture before the gate is reached. That gives a test the moment in which
        // the image is taken but its text is still being read.
        if (onCaptured)
            onCaptured();
        if (Gate *gate = std::exchange(m_screenGate, nullptr)) {
            auto opened = qCoro(gate, &Gate::opened);
            co_await std::move(opened);
        }
        co_return outcome;
    }

    // Builds the delegate, swaps its road to the outside world for the scripted one and starts it.
    // Settings and shortcuts that must count at the start have to be stored before this call.
    void launch()
    {
        m_delegate = std::make_unique<AppDelegate>();
        AppDelegate::Road &road = m_delegate->road;
        road.pointer = [] { return QPoint(300, 200); };
        road.readSelection = [this] { return scriptedSelection(); };
        road.readScreen = [this](QPointF, std::function<void()> onCaptured) {
            return scriptedScreen(std::move(onCaptured));
        };
        // Waits end when the test fires them, unless automatic firing is turned on.
        road.sleep = m_sleep->function();
        road.frontWindow = [this] { return m_front; };
        // A made-up rule for the tests: 5 and 7 are other programs' windows, 1001 is one of ours.
        road.isOwnWindow = [](unsigned long window) { return window >= 1000; };
        road.activate = [this](unsigned long window) { m_activated.append(window); };
        road.lastScreenPoint = [] { return std::optional<QPointF>(QPointF(300, 200)); };
        // Set before the start, because the start itself may schedule the opening of the session
        // window.
        m_delegate->showSession = [this] { ++m_sessionShown; };
        m_delegate->applicationDidFinishLaunching();
        // Far longer than a test runs, so the delayed history step does not come due in the middle
        // of one.
        m_delegate->model().setHistoryDelay(1h);
    }
    // The model's engines are not the point here: a text handed over shows as its source.
    void triggerAndFinish()
    {
        // The spy is made before the trigger, so an end that comes at once is counted too. A
        // failed wait leaves this helper but not the test that called it, whose next lines still
        // run.
        QSignalSpy finished(m_delegate.get(), &AppDelegate::captureFinished);
        m_delegate->translate();
        QTRY_COMPARE(finished.size(), 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fixed values, so that the results do not depend on how the program was built or
        // installed.
        BundleInfo::overrideForTesting(
            BundleInfo::Values{u"0.1"_qs, std::nullopt, std::nullopt, std::nullopt});
        GlobalHotKey::setGrabber(&m_grabber);
    }
    void cleanupTestCase()
    {
        // Taken back before m_grabber is destroyed with the test object.
        GlobalHotKey::setGrabber(nullptr);
        BundleInfo::overrideForTesting(std::nullopt);
    }
    void init()
    {
        // Comes first, so that the settings stored below are written with the test's own
        // environment in place.
        m_env = std::make_unique<TestEnvironment>();
        // Nothing that a translation would reach listens there.
        store(u"ollamaURL"_qs, u"http://127.0.0.1:9"_qs);
        // One engine, the one whose address was set above, so that a translation has no other to
        // turn to.
        store(u"engineOrder"_qs, QJsonArray{u"ollama"_qs});
        m_grabber.grabbed.clear();
        m_grabber.taken.clear();
        // The shortcut center is one object for the process, and menuItems() and hotKeys() change
        // it; without these lines the outcome would depend on the order of the tests. With no
        // session shortcut, a normal start registers two hot keys.
        ShortcutCenter::shared().setTyping(kTyping);
        ShortcutCenter::shared().setSpeak(kSpeak);
        ShortcutCenter::shared().setSession(std::nullopt);
        m_selections.clear();
        m_screens.clear();
        m_screenReads = 0;
        m_activated.clear();
        m_front = 0;
        m_sessionShown = 0;
        m_sleepOwner = std::make_unique<ManualSleep>();
        m_sleep = m_sleepOwner.get();
    }
    void cleanup()
    {
        // The delegate goes first because its road calls into this object and m_sleep. The
        // environment goes last, when nobody is left to use the settings.
        m_delegate.reset();
        m_sleep = nullptr;
        m_sleepOwner.reset();
        m_env.reset();
    }

    // Two rules give these rows. A login launch does not open the session, whatever is stored.
    // Otherwise just the boolean false keeps it closed, so an absent value, the string "false" and
    // the number 0 all open it.
    void launchDecision_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("login");
        QTest::addColumn<bool>("opens");
        const QJsonValue absent(QJsonValue::Undefined);
        QTest::newRow("absent") << absent << false << true;
        QTest::newRow("absent, login") << absent << true << false;
        QTest::newRow("true") << QJsonValue(true) << false << true;
        QTest::newRow("true, login") << QJsonValue(true) << true << false;
        QTest::newRow("false") << QJsonValue(false) << false << false;
        QTest::newRow("false, login") << QJsonValue(false) << true << false;
        QTest::newRow("a string is on") << QJsonValue(u"false"_qs) << false << true;
        QTest::newRow("a number is on") << QJsonValue(0) << false << true;
    }
    void launchDecision()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, login);
        QFETCH(bool, opens);
        // First the bare rule with both inputs given, then the same rule fed from where the
        // program finds them, so a setting that changes its type when stored would show up.
        QCOMPARE(AppDelegate::sessionOpensAtLaunch(stored, login), opens);

        // The program's own reading of both: the stored value and its autostart variable.
        store(u"openSessionFromDock"_qs, stored);
        // The variable is set but empty in the rows without login: that must count as not set.
        qputenv("VELMORANTH_AUTOSTART", login ? "1" : "");
        QCOMPARE(AppDelegate::launchedAsLoginItem(), login);
        QCOMPARE(AppDelegate::sessionOpensAtLaunch(
                     UserDefaults::standard().value(u"openSessionFromDock"_qs),
                     AppDelegate::launchedAsLoginItem()),
                 opens);
        qunsetenv("VELMORANTH_AUTOSTART");
    }

    // The login item starts the program with an argument; the variable is what earlier login
    // items set.
    void loginLaunchArgument()
    {
        // The form that takes a list of arguments reads the variable too, as the last check shows,
        // so a leftover value would spoil the first checks.
        qunsetenv("VELMORANTH_AUTOSTART");
        QVERIFY(AppDelegate::launchedAsLoginItem({u"/a=b/velmoranth"_qs, u"--autostart"_qs}));
        QVERIFY(!AppDelegate::launchedAsLoginItem({u"/a=b/velmoranth"_qs}));
        // The first argument is skipped in the search: a program that happens to be called
        // "--autostart" was not started by the login item.
        QVERIFY(!AppDelegate::launchedAsLoginItem({u"--autostart"_qs})); // the program's own name
        qputenv("VELMORANTH_AUTOSTART", "1");
        QVERIFY(AppDelegate::launchedAsLoginItem({u"/usr/bin/velmoranth"_qs}));
        qunsetenv("VELMORANTH_AUTOSTART");
    }

    // Without a tray host nobody could reach the program: the session window opens at start,
    // also at a login launch and with "openSessionFromDock" off.
    void noTrayHostOpensTheSession()
    {
        // The test's precondition: with a tray host, the two settings below would keep the session
        // closed.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        store(u"openSessionFromDock"_qs, false);
        qputenv("VELMORANTH_AUTOSTART", "1");
        launch();
        // May be removed here already, since the decision was made during the start.
        qunsetenv("VELMORANTH_AUTOSTART");
        QVERIFY(m_delegate->wantsSessionAtStart());
        // The opening is scheduled, not done: one wait is pending and nothing is shown until it is
        // fired.
        QCOMPARE(m_sessionShown, 0);
        QCOMPARE(m_sleep->pending(AppDelegate::sessionAtLaunchDelay), 1);
        m_sleep->fire(AppDelegate::sessionAtLaunchDelay);
        QTRY_COMPARE(m_sessionShown, 1);
    }

    // The same reading of the setting as at launch: just the boolean false keeps the session
    // closed. The reopen request still counts as handled then, so the return value is true in all
    // four rows.
    void reopen_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 1;
        QTest::newRow("true") << QJsonValue(true) << 1;
        QTest::newRow("false") << QJsonValue(false) << 0;
        QTest::newRow("a string") << QJsonValue(u"no"_qs) << 1;
    }
    void reopen()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(int, shown);
        // A delegate of its own that is not started, so the one call counted can come from the
        // reopen alone and not from a start.
        AppDelegate delegate;
        int calls = 0;
        delegate.showSession = [&] { ++calls; };
        store(u"openSessionFromDock"_qs, stored);
        QVERIFY(delegate.applicationShouldHandleReopen());
        QCOMPARE(calls, shown);
    }

    // The top left corner is the pointer plus (-24, +18), then pushed back into the visible area
    // of the pointer's screen. It stays at least 8 from the left edge, 428 from the right edge and
    // 140 from the bottom. For example, 1340 - 24 = 1316 is beyond 1440 - 428, so x becomes 1012.
    void placement_data()
    {
        using Screen = PanelPlacement::Screen;
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QList<Screen>>("screens");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QPoint>("topLeft");
        const Screen wide{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)};
        // The first rectangle is the whole screen, the second the part left free by desktop
        // panels. The free part ends at 30 + 840 = 870, which puts the lowest top edge at 870 -
        // 140 = 730.
        const Screen withPanel{QRect(0, 0, 1440, 900), QRect(0, 30, 1440, 840)};
        const Screen right{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1050)};
        QTest::newRow("in the open") << QPoint(500, 300) << QList{wide} << 0 << QPoint(476, 318);
        QTest::newRow("100 from the right edge")
            << QPoint(1340, 300) << QList{wide} << 0 << QPoint(1012, 318);
        QTest::newRow("near the left edge")
            << QPoint(10, 300) << QList{wide} << 0 << QPoint(8, 318);
        // The top edge stays 140 above the bottom of the visible area.
        QTest::newRow("50 above the bottom")
            << QPoint(500, 850) << QList{wide} << 0 << QPoint(476, 760);
        QTest::newRow("above a bottom panel")
            << QPoint(500, 850) << QList{withPanel} << 0 << QPoint(476, 730);
        // The limits are those of the second screen: it ends at 1440 + 1920 = 3360, and 3360 - 428
        // = 2932.
        QTest::newRow("second screen's right edge")
            << QPoint(3300, 500) << QList{wide, right} << 0 << QPoint(2932, 518);
        // 1445 - 24 = 1421 would lie on the first screen. The pointer is on the second one, so x
        // becomes 1440 + 8 = 1448.
        QTest::newRow("second screen's left edge")
            << QPoint(1445, 500) << QList{wide, right} << 0 << QPoint(1448, 518);
        // The index of the primary screen matters here: screen 1 has its free area end at 1050, so
        // the corner is 3360 - 428 = 2932 and 1050 - 140 = 910.
        QTest::newRow("outside every screen: the main one")
            << QPoint(5000, 2000) << QList{wide, right} << 1 << QPoint(2932, 910);
        // With no screen there is nothing to stay inside, and the index -1 must not be used for a
        // lookup: the plain offset is the answer.
        QTest::newRow("no screen at all")
            << QPoint(5000, 2000) << QList<Screen>{} << -1 << QPoint(4976, 2018);
    }
    void placement()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QList<PanelPlacement::Screen>, screens);
        QFETCH(int, primary);
        QFETCH(QPoint, topLeft);
        QCOMPARE(PanelPlacement::topLeftNear(pointer, screens, primary), topLeft);
    }

    // Items go to their place whatever order they are added in; identifiers, tooltips and the
    // shortcut column follow the stored shortcuts.
    void menuItems()
    {
        // Stored before the start and before the items are added, so the session's title has a
        // shortcut to show.
        ShortcutCenter::shared().setSession(kSession);
        launch();
        QMenu *menu = m_delegate->statusMenu();
        const auto ids = [menu] {
            QStringList out;
            for (QAction *action : menu->actions())
                out.append(action->objectName());
            return out;
        };
        // The start itself adds these two; the rest come from addMenuItem(), here in an order
        // unlike that of the menu.
        QCOMPARE(ids(), (QStringList{u"updates"_qs, u"quit"_qs}));
        int opened = 0;
        m_delegate->addMenuItem(Item::Settings, [&] { ++opened; });
        m_delegate->addMenuItem(Item::Session, {});
        m_delegate->addMenuItem(Item::Read, {});
        m_delegate->addMenuItem(Item::Feedback, {});
        m_delegate->addMenuItem(Item::Typing, {});
        QCOMPARE(ids(), (QStringList{u"vl-session"_qs, u"typing"_qs, u"read"_qs, u"updates"_qs,
                                     u"feedback"_qs, u"settings"_qs, u"quit"_qs}));
        // In a menu title Qt draws what follows the tab in the shortcut column, without binding
        // the key.
        const auto text = [this](Item item) { return m_delegate->menuItem(item)->text(); };
        QCOMPARE(text(Item::Session), u"Apri Velmoranth\tCtrl+Maiusc+N"_qs);
        QCOMPARE(text(Item::Typing), u"Scrivi e traduci\tCtrl+Alt+Spazio"_qs);
        QCOMPARE(text(Item::Read), u"Leggi la selezione\tCtrl+Alt+S"_qs);
        QCOMPARE(text(Item::Updates), u"Controlla aggiornamenti…"_qs);
        QCOMPARE(text(Item::Feedback), u"Invia feedback…"_qs);
        QCOMPARE(text(Item::Settings), u"Impostazioni…\tCtrl+,"_qs);
        QCOMPARE(text(Item::Quit), u"Esci\tCtrl+Q"_qs);
        QVERIFY(m_delegate->menuItem(Item::Session)->toolTip().contains(u"doppio Alt"_qs));
        QVERIFY(m_delegate->menuItem(Item::Read)->toolTip().startsWith(u"Legge ad alta voce"_qs));
        QVERIFY(menu->toolTipsVisible());
        // Shown only: no key of their own.
        QVERIFY(m_delegate->menuItem(Item::Settings)->shortcut().isEmpty());
        m_delegate->menuItem(Item::Settings)->trigger();
        QCOMPARE(opened, 1);

        // A changed shortcut changes its title.
        ShortcutCenter::shared().setSpeak(std::nullopt);
        // The tab goes together with the shortcut, and the item needs no second addMenuItem() for
        // it.
        QCOMPARE(text(Item::Read), u"Leggi la selezione"_qs);
    }

    // The ids are 1 for typing, 2 for the session and 3 for speaking, listed in the order they are
    // registered: 1, 3, 2. Reader-only keeps speaking alone. In its last row the typing
    // combination is taken, but it is not asked for, so no status is reported.
    void hotKeys_data()
    {
        QTest::addColumn<bool>("readerOnly");
        QTest::addColumn<bool>("typingTaken");
        QTest::addColumn<QList<quint32>>("registered");
        QTest::addColumn<QString>("typingStatus");
        QTest::newRow("all free") << false << false << QList<quint32>{1, 3, 2} << QString();
        QTest::newRow("typing taken")
            << false << true << QList<quint32>{3, 2} << ShortcutCenter::takenStatus();
        QTest::newRow("reader-only") << true << false << QList<quint32>{3} << QString();
        QTest::newRow("reader-only, typing taken")
            << true << true << QList<quint32>{3} << QString();
    }
    void hotKeys()
    {
        QFETCH(bool, readerOnly);
        QFETCH(bool, typingTaken);
        QFETCH(QList<quint32>, registered);
        QFETCH(QString, typingStatus);
        ShortcutCenter::shared().setSession(kSession);
        if (typingTaken)
            m_grabber.taken.insert(FakeHotKeyGrabber::combo(kTyping.keyCode, kTyping.modifiers));
        // The setting and the taken combination must both be in place before launch(), which does
        // the registering.
        store(u"readerOnly"_qs, readerOnly);
        launch();
        int typing = 0, speak = 0;
        m_delegate->toggleTyping = [&] { ++typing; };
        m_delegate->speakSelection = [&] { ++speak; };

        QList<quint32> ids;
        for (const auto &hotKey : m_delegate->hotKeys())
            ids.append(hotKey->id());
        QCOMPARE(ids, registered);
        QCOMPARE(ShortcutCenter::shared().status().value(u"typing"_qs), typingStatus);
        // The status map holds an entry for a shortcut that failed and none for the others.
        QCOMPARE(ShortcutCenter::shared().status().size(), typingStatus.isEmpty() ? 0 : 1);

        // All three are pressed in each row. Speaking is registered in all of them; the other two
        // must have an effect only where their id is in the list.
        m_grabber.press(kTyping.keyCode, kTyping.modifiers);
        m_grabber.press(kSpeak.keyCode, kSpeak.modifiers);
        m_grabber.press(kSession.keyCode, kSession.modifiers);
        QTRY_COMPARE(speak, 1);
        QTRY_COMPARE(m_sessionShown, registered.contains(2) ? 1 : 0);
        QCOMPARE(typing, registered.contains(1) ? 1 : 0);
        // The titles show the stored shortcuts, registered or not.
        QVERIFY(m_delegate->addMenuItem(Item::Session, {})->text().endsWith(u"Ctrl+Maiusc+N"_qs));
    }

    // Switching reader-only on and off at run time: icon, typing item, panel and hot keys.
    void readerOnlySwitch()
    {
        launch();
        QAction *typingItem = m_delegate->addMenuItem(Item::Typing, {});
        QCOMPARE(m_delegate->lastReaderOnly(), std::optional<bool>(false));
        // The key changes with the icon's content, so a different key after the switch means
        // another icon was set.
        const qint64 fullIcon = m_delegate->statusItem()->icon().cacheKey();
        m_delegate->show(QPoint(300, 200));
        QVERIFY(m_delegate->panel()->isVisible());
        // Typing and speaking; init() leaves the session without a shortcut.
        QCOMPARE(m_delegate->hotKeys().size(), size_t(2));

        store(u"readerOnly"_qs, true);
        // Checked without waiting: the delegate has to have followed the setting by the time it is
        // stored.
        QCOMPARE(m_delegate->lastReaderOnly(), std::optional<bool>(true));
        QVERIFY(m_delegate->statusItem()->icon().cacheKey() != fullIcon);
        QVERIFY(!typingItem->isVisible());
        QVERIFY(!m_delegate->panel()->isVisible());
        QCOMPARE(m_delegate->hotKeys().size(), size_t(1));
        QCOMPARE(m_delegate->hotKeys().front()->id(), 3u);
        QVERIFY(!m_grabber.grabbed.contains(
            FakeHotKeyGrabber::combo(kTyping.keyCode, kTyping.modifiers)));
        // Reader-only hides the item but does not forget the shortcut, so its title is right when
        // the item comes back.
        QVERIFY(typingItem->text().endsWith(u"Ctrl+Alt+Spazio"_qs));

        // An unrelated change re-registers nothing.
        const auto *speakKey = m_delegate->hotKeys().front().get();
        // The same object afterwards means the key was kept. Registering again on each stored
        // setting would release and grab the keys for nothing.
        store(u"pinnedWindows"_qs, true);
        QCOMPARE(m_delegate->hotKeys().front().get(), speakKey);

        store(u"readerOnly"_qs, false);
        QVERIFY(typingItem->isVisible());
        QCOMPARE(m_delegate->hotKeys().size(), size_t(2));
    }

    // Every road without a text ends with its message in the panel at the pointer.
    void roadsWithoutText_data()
    {
        QTest::addColumn<bool>("ocrEnabled");
        QTest::addColumn<Outcome>("screen");
        QTest::addColumn<int>("screenReads");
        QTest::addColumn<QString>("message");
        QTest::newRow("screen reading off")
            << false << Outcome::nothing() << 0 << u"Nessun testo selezionato."_qs;
        QTest::newRow("nothing readable")
            << true << Outcome::nothing() << 1
            << u"Nessun testo selezionato, e nessun testo leggibile sotto il cursore."_qs;
        QTest::newRow("reading failed")
            << true << Outcome::failed(u"cattura vuota"_qs) << 1
            << u"Lettura dello schermo non riuscita (cattura vuota)."_qs;
        QTest::newRow("no permission")
            << true << Outcome::noPermission() << 1
            << u"Per tradurre il testo non selezionabile serve il permesso «Registrazione "
               u"schermo» in Impostazioni di Sistema → Privacy e sicurezza. Attivalo per "
               u"Velmoranth e riapri l'app."_qs;
    }
    void roadsWithoutText()
    {
        QFETCH(bool, ocrEnabled);
        QFETCH(Outcome, screen);
        QFETCH(int, screenReads);
        QFETCH(QString, message);
        store(u"ocrEnabled"_qs, ocrEnabled);
        launch();
        // One entry that says "no selection", so the road goes on to the screen if the setting
        // allows it.
        m_selections = {std::nullopt};
        m_screens = {screen};
        triggerAndFinish();
        QCOMPARE(m_screenReads, screenReads);
        // The message is shown through the model's failed state, in the place of a result.
        QCOMPARE(m_delegate->model().state(), PanelModel::State::failed);
        QCOMPARE(m_delegate->model().result(), message);
        QVERIFY(!m_delegate->model().fromOCR());
        QVERIFY(m_delegate->panel()->isVisible());
        // The pointer (300, 200) plus the offset (-24, +18). The panel's real position must agree
        // with the one the delegate remembers.
        QCOMPARE(m_delegate->topLeft(), QPoint(276, 218));
        QCOMPARE(m_delegate->panel()->pos(), QPoint(276, 218));
        QCOMPARE(m_delegate->lastMouse(), QPoint(300, 200));
    }

    // A selection is translated at once; the screen is not read.
    void selectionIsTranslated()
    {
        launch();
        // Hard-wrapped lines are joined.
        m_selections = {u"una riga abbastanza lunga da essere andata a capo per la larghezza\n"
                        u"della finestra da cui viene"_qs};
        // Stored after the start and before the trigger, so it is the showing of the panel that
        // has to remove it.
        store(u"panelWidth"_qs, 600);
        triggerAndFinish();
        QCOMPARE(m_screenReads, 0);
        QCOMPARE(m_delegate->model().source(),
                 u"una riga abbastanza lunga da essere andata a capo per la larghezza della "
                 u"finestra da cui viene"_qs);
        // A capture ends when the text has been handed to the model. The translation is still
        // under way then, which is why the state is not yet a result.
        QCOMPARE(m_delegate->model().state(), PanelModel::State::working);
        QVERIFY(!m_delegate->model().fromOCR());
        QVERIFY(m_delegate->panel()->isVisible());
        // Shown afresh: the remembered sizes are gone.
        QVERIFY(!UserDefaults::standard().contains(u"panelWidth"_qs));
    }

    // No selection: the panel shows its working state as soon as the screen is captured, then
    // the text read is translated.
    void screenTextShowsTheWorkingPanelEarly()
    {
        store(u"ocrEnabled"_qs, true);
        launch();
        m_selections = {std::nullopt};
        m_screens = {Outcome::text(u"dallo schermo"_qs)};
        Gate gate;
        // The reading stops at the gate after it has reported the capture, so the panel can be
        // checked between the two.
        m_screenGate = &gate;
        QSignalSpy finished(m_delegate.get(), &AppDelegate::captureFinished);
        m_delegate->translate();
        QTRY_VERIFY(m_delegate->panel()->isVisible());
        QCOMPARE(m_delegate->model().state(), PanelModel::State::working);
        // Working with an empty source is how the panel looks while the text is still being read.
        QCOMPARE(m_delegate->model().source(), QString());
        // Changes each time the panel is shown afresh. The text that arrives later must fill the
        // open panel and leave this number alone.
        const qint64 shows = m_delegate->model().showToken();
        gate.open();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(m_delegate->model().source(), u"dallo schermo"_qs);
        QVERIFY(m_delegate->model().fromOCR());
        // Not shown a second time.
        QCOMPARE(m_delegate->model().showToken(), shows);
    }

    // A text cut at the area's edge is read again over a larger area. The panel says "Lettura…"
    // by then; the screen's image must not show it, nor any other window of ours.
    void screenRereadLeavesOurPanelOut_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("compositor: transparent") << true;
        QTest::newRow("no compositor: withdrawn") << false;
    }
    void screenRereadLeavesOurPanelOut()
    {
        QFETCH(bool, compositor);
        store(u"ocrEnabled"_qs, true);
        store(u"ocrMode"_qs, u"fromCursor"_qs);
        launch();
        AppDelegate::Road &road = m_delegate->road;
        // The middle of the 1440 by 900 screen given to the fake capture below.
        road.pointer = [] { return QPoint(720, 450); };
        // The real reader instead of the scripted one, since the second reading over a larger area
        // is its own decision. Just the capture and the recognizer under it are fakes.
        road.readScreen = [](QPointF point, std::function<void()> onCaptured) {
            return OCRReader::readNear(point, std::move(onCaptured));
        };
        road.compositor = [compositor] { return compositor; };
        // The number of waits on this road is not the point here, and without automatic firing the
        // trigger would not finish.
        m_sleep->setAutoFire(true);
        auto capture = std::make_shared<FakeScreenCapture>();
        capture->m_screens = {QRect(0, 0, 1440, 900)};
        QStringList seen;
        FloatingPanel *panel = m_delegate->panel();
        // Looks at the panel at the very moment an image is taken. Being hidden and being fully
        // transparent both count as clear, which covers the two rows.
        capture->m_onCapture = [&seen, panel](const QRect &) {
            seen.append(panel->isVisible() && panel->windowOpacity() > 0 ? u"panel on screen"_qs
                                                                         : u"clear"_qs);
        };
        OCRReader::setCapture(capture);
        // One list of lines for each capture. The first line starts at 0.3 and is 0.695 wide, so
        // it ends at 0.995, close enough to the right edge to count as cut; the second ends at 0.7
        // and is accepted.
        OCRReader::setRecognizer(std::make_shared<FakeTextRecognizer>(QList<QList<RecognizedLine>>{
            {syntheticLine(u"tagliato a destra"_qs, 0.3, 0.45, 0.695, 0.1)},
            {syntheticLine(u"dentro"_qs, 0.3, 0.45, 0.4, 0.1)}}));
        m_selections = {std::nullopt};

        triggerAndFinish();
        // Put back before the checks, because a failing check returns at once and the capture
        // refers to local variables of this test.
        OCRReader::setCapture({});
        OCRReader::setRecognizer({});
        QCOMPARE(capture->m_requests.size(), 2);
        // The first image is taken before the panel is shown, the second after it has appeared and
        // been taken out again.
        QCOMPARE(seen, (QStringList{u"clear"_qs, u"clear"_qs}));
        QCOMPARE(m_delegate->model().source(), u"dentro"_qs);
        QVERIFY(m_delegate->panel()->isVisible());
        // Whichever way the panel was taken out, it has to be back and fully opaque at the end.
        QCOMPARE(m_delegate->panel()->windowOpacity(), 1.0);
    }

    // A second trigger while the first still reads: the first changes nothing, ever.
    void newerTriggerWins_data()
    {
        QTest::addColumn<bool>("slowScreen");
        QTest::newRow("slow selection read") << false;
        QTest::newRow("slow screen reading") << true;
    }
    void newerTriggerWins()
    {
        // In both rows the first trigger would give "prima" and the second gives "seconda"; the
        // rows differ in the read that holds the first one up.
        QFETCH(bool, slowScreen);
        store(u"ocrEnabled"_qs, true);
        launch();
        // The second trigger finds the first one's working panel: its wait ends at once.
        m_sleep->setAutoFire(true);
        Gate gate;
        if (slowScreen) {
            m_selections = {std::nullopt, u"seconda"_qs};
            m_screens = {Outcome::text(u"prima"_qs)};
            m_screenGate = &gate;
        } else {
            m_selections = {u"prima"_qs, u"seconda"_qs};
            m_selectionGate = &gate;
        }
        QSignalSpy finished(m_delegate.get(), &AppDelegate::captureFinished);
        m_delegate->translate();
        // Makes sure the first trigger has passed its selection and reached the screen. Otherwise
        // the second could take the script's first entry and the gate.
        if (slowScreen)
            QTRY_VERIFY(m_delegate->panel()->isVisible());
        m_delegate->translate();
        // One end for two triggers: a trigger that has been overtaken reports none.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(m_delegate->model().source(), u"seconda"_qs);
        const qint64 shows = m_delegate->model().showToken();
        const qint64 generation = m_delegate->model().generation();
        gate.open();
        // Gives the first read, now released, time to run to its end. If it still changed
        // something, the numbers taken above would differ.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_delegate->model().source(), u"seconda"_qs);
        QCOMPARE(m_delegate->model().showToken(), shows);
        QCOMPARE(m_delegate->model().generation(), generation);
    }

    // A visible panel goes away and the focus goes back to the program in front (or, when the
    // panel itself was being edited, to the one before), 150 ms before the selection is read.
    void focusGoesBack_data()
    {
        // In the first row the window in front is another program's and gets the focus itself.
        // Window 1001 is ours, so the focus goes to window 5, which was in front when editing
        // began, or to nobody if there was no such window.
        QTest::addColumn<unsigned long>("front");
        QTest::addColumn<bool>("editedBefore");
        QTest::addColumn<QList<unsigned long>>("activated");
        QTest::newRow("another program in front") << 7UL << false << QList<unsigned long>{7};
        QTest::newRow("our panel in front, edited from 5")
            << 1001UL << true << QList<unsigned long>{5};
        QTest::newRow("our panel in front, nobody before")
            << 1001UL << false << QList<unsigned long>{};
    }
    void focusGoesBack()
    {
        QFETCH(unsigned long, front);
        QFETCH(bool, editedBefore);
        QFETCH(QList<unsigned long>, activated);
        launch();
        m_delegate->show(QPoint(300, 200));
        if (editedBefore) {
            m_front = 5;
            // Notes which window is in front now, so m_front has to be 5 before this call and is
            // changed to the row's value after it.
            m_delegate->beginEditingPanel();
        }
        m_front = front;
        m_selections = {u"testo"_qs};
        QSignalSpy finished(m_delegate.get(), &AppDelegate::captureFinished);
        m_delegate->translate();
        // Hiding the panel and handing back the focus happen inside translate(); the rest waits
        // for the sleep to be fired.
        QVERIFY(!m_delegate->panel()->isVisible());
        QCOMPARE(m_activated, activated);
        QCOMPARE(m_sleep->pending(AppDelegate::focusBackWait), 1);
        QCOMPARE(finished.size(), 0);
        m_sleep->fire(AppDelegate::focusBackWait);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(m_delegate->panel()->isVisible());

        // A hidden panel: no focus change, no wait.
        m_delegate->hidePanel();
        m_activated.clear();
        m_selections = {u"testo"_qs};
        // Automatic firing is off and nobody fires a wait here, so reaching the second end proves
        // that there was none.
        m_delegate->translate();
        QTRY_COMPARE(finished.size(), 2);
        QVERIFY(m_activated.isEmpty());
    }

    // The panel is out of the capture while the screen is read again: transparent under a
    // compositor, withdrawn without one.
    void reread_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("compositor, text") << true << Outcome::text(u"nuova area"_qs);
        QTest::newRow("compositor, nothing") << true << Outcome::nothing();
        QTest::newRow("no compositor, text") << false << Outcome::text(u"nuova area"_qs);
        QTest::newRow("no compositor, failed") << false << Outcome::failed(u"x"_qs);
    }
    void reread()
    {
        QFETCH(bool, compositor);
        QFETCH(Outcome, outcome);
        launch();
        m_delegate->road.compositor = [compositor] { return compositor; };
        m_selections = {u"vecchio"_qs};
        // Goes through the selection, so the count of screen reads is still 0 when the reread
        // starts.
        triggerAndFinish();
        FloatingPanel *panel = m_delegate->panel();
        QVERIFY(panel->isVisible());

        m_screens = {outcome};
        Gate gate;
        m_screenGate = &gate;
        m_delegate->model().rereadOCR();
        // Under a compositor the window stays and its opacity drops to 0; without one the opacity
        // stays at 1 and the window is hidden. Either happens before the wait, so that the screen
        // has time to be redrawn.
        QCOMPARE(panel->isVisible(), compositor);
        QCOMPARE(panel->windowOpacity(), compositor ? 0.0 : 1.0);
        QCOMPARE(m_sleep->pending(AppDelegate::rereadWait), 1);
        m_sleep->fire(AppDelegate::rereadWait);
        // The count goes up before the read stops at its gate, so the panel can be looked at in
        // the middle of the reading.
        QTRY_COMPARE(m_screenReads, 1);
        QCOMPARE(panel->isVisible(), compositor);
        gate.open();
        if (outcome.kind == Outcome::Kind::Text) {
            QTRY_COMPARE(m_delegate->model().source(), u"nuova area"_qs);
            QVERIFY(m_delegate->model().fromOCR());
        } else {
            // A reread without a text and one that failed end alike: the old text stays and a note
            // says why nothing changed.
            QTRY_VERIFY(m_delegate->model().notes().contains(u"Nessun testo nella nuova area."_qs));
            QCOMPARE(m_delegate->model().source(), u"vecchio"_qs);
        }
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->windowOpacity(), 1.0);
        QCOMPARE(panel->pos(), m_delegate->topLeft());
    }

    // With no point read before there is nothing to read again: the panel must not be taken out
    // and no wait may start, or it would vanish for nothing.
    void rereadBeforeAnyScreenReading()
    {
        launch();
        m_delegate->road.lastScreenPoint = [] { return std::optional<QPointF>(); };
        m_delegate->show(QPoint(300, 200));
        m_delegate->rereadPanelOCR();
        QCOMPARE(m_sleep->pending(AppDelegate::rereadWait), 0);
        QCOMPARE(m_delegate->panel()->windowOpacity(), 1.0);
        QVERIFY(m_delegate->panel()->isVisible());
    }

    // The session window collapses into the panel: its content, at the last trigger point, or
    // at the pointer before any trigger.
    void collapseFromTheSession_data()
    {
        QTest::addColumn<bool>("triggeredBefore");
        QTest::newRow("before any trigger") << false;
        QTest::newRow("after a trigger") << true;
    }
    void collapseFromTheSession()
    {
        QFETCH(bool, triggeredBefore);
        launch();
        if (triggeredBefore) {
            m_selections = {u"prima"_qs};
            triggerAndFinish();
            // The panel is hidden but its place is remembered, which is what the second row
            // depends on.
            m_delegate->hidePanel();
        }
        // Moved after the trigger, so the two possible points differ: (300, 200) gives (276, 218)
        // and (200, 100) gives (176, 118).
        m_delegate->road.pointer = [] { return QPoint(200, 100); };
        PanelModel session;
        session.loadPlain(u"dalla sessione"_qs, u"it"_qs);
        m_delegate->showAdopting(session);
        QCOMPARE(m_delegate->model().source(), u"dalla sessione"_qs);
        QVERIFY(m_delegate->panel()->isVisible());
        QCOMPARE(m_delegate->topLeft(), triggeredBefore ? QPoint(276, 218) : QPoint(176, 118));
    }

    // The lock decides who runs: one whose process is gone is taken over; one held by a live
    // process that never answers is not.
    void singleInstanceLock()
    {
        QTemporaryDir folder;
        {
            QFile stale(folder.filePath(u"velmoranth.lock"_qs));
            QVERIFY(stale.open(QIODevice::WriteOnly));
            // The lines QLockFile writes: process id, program name, host name. The id is beyond
            // what Linux hands out, so no live process has it, and the host must be this one,
            // since a process on another machine cannot be checked.
            stale.write("2147483646\nvelmoranth\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        }
        SingleInstance first(folder.path());
        QCOMPARE(first.claim(0ms), SingleInstance::Role::Primary);
        QVERIFY(QFile::exists(first.socketPath()));
        // Masks out the owner's bits: neither the group nor others may read or write the socket.
        QCOMPARE(QFile::permissions(first.socketPath()) &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());

        QTemporaryDir other;
        QLockFile held(other.filePath(u"velmoranth.lock"_qs));
        // Held by this test's own process, which is alive but has no socket there. The claim can
        // neither take the lock over nor reach a running copy.
        QVERIFY(held.tryLock(0));
        SingleInstance second(other.path());
        QCOMPARE(second.claim(0ms), SingleInstance::Role::Failed);
    }

    // The lock and the socket live only in a folder of ours that no one else may enter: a
    // runtime folder that is missing, of another user, shared, or a link is passed over for
    // one under our cache folder. Another user's planted lock and socket there count for
    // nothing.
    void runtimeFolderOnlyOurs_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("usedAsItIs");
        QTest::newRow("unset, the usual fallback another user's") << u"unset"_qs << false;
        QTest::newRow("of another user") << u"other"_qs << false;
        QTest::newRow("shared, a copy planted in it") << u"shared"_qs << false;
        QTest::newRow("a link to a folder of ours") << u"link"_qs << false;
        QTest::newRow("ours, private") << u"ours"_qs << true;
    }
    void runtimeFolderOnlyOurs()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, usedAsItIs);
        // The other cases give a folder away with chown() or run a process as another user; these
        // two need no such right.
        if (runtime != u"link" && runtime != u"ours" && geteuid() != 0)
            QSKIP("only root can make a folder or a process of another user");
        QTemporaryDir scratch;
        const QString folder = scratch.filePath(u"runtime"_qs);
        const QByteArray path = QFile::encodeName(folder);
        std::optional<QByteArray> variable = path;
        std::unique_ptr<QLockFile> plantedLock;
        std::unique_ptr<AnsweringSocket> plantedCopy;
        if (runtime == u"unset") {
            variable.reset();
            // Qt's own fallback, $TMPDIR/runtime-<user>, made first by another user.
            const QByteArray fallback =
                QFile::encodeName(scratch.filePath(u"runtime-"_qs)) + getpwuid(getuid())->pw_name;
            QCOMPARE(mkdir(fallback.constData(), 0700), 0);
            QCOMPARE(chown(fallback.constData(), otherUser, otherUser), 0);
        } else if (runtime == u"other") {
            QCOMPARE(mkdir(path.constData(), 0700), 0);
            QCOMPARE(chown(path.constData(), otherUser, otherUser), 0);
        } else if (runtime == u"shared") {
            QCOMPARE(mkdir(path.constData(), 0700), 0);
            // A separate chmod() because mkdir() applies the umask to its mode, which would
            // usually strip the write bits meant for others.
            QCOMPARE(chmod(path.constData(), 01777), 0);
            plantedLock = std::make_unique<QLockFile>(folder + u"/velmoranth.lock"_qs);
            // A live lock and a socket that answers: if this folder were used, the claim could not
            // end as Primary.
            QVERIFY(plantedLock->tryLock(0));
            plantedCopy =
                std::make_unique<AnsweringSocket>(folder + u"/velmoranth.socket"_qs, otherUser);
            QVERIFY(plantedCopy->listening());
        } else if (runtime == u"link") {
            const QByteArray real = QFile::encodeName(scratch.filePath(u"real"_qs));
            // The target is ours and private, so the link itself is the one thing that can rule
            // the folder out.
            QCOMPARE(mkdir(real.constData(), 0700), 0);
            QCOMPARE(symlink(real.constData(), path.constData()), 0);
        } else {
            QCOMPARE(mkdir(path.constData(), 0700), 0);
        }
        // Both must be set before the instance is made, which finds its folder from the
        // environment. They are declared after scratch, so the old values are back before the
        // folder is removed.
        const ScopedVariable runtimeDir("XDG_RUNTIME_DIR", variable);
        const ScopedVariable temporary("TMPDIR", QFile::encodeName(scratch.path()));

        SingleInstance instance;
        // Primary in all five rows: a folder that is passed over must not keep the program from
        // starting.
        QCOMPARE(instance.claim(0ms), SingleInstance::Role::Primary);
        const QString used = QFileInfo(instance.lockPath()).path();
        QCOMPARE(QFileInfo(instance.socketPath()).path(), used);
        QVERIFY(QFileInfo::exists(instance.socketPath()));
        // Holds for the replacement folder too, which has to meet the same conditions as a runtime
        // folder.
        QVERIFY2(isPrivate(used), qPrintable(used));
        if (usedAsItIs) {
            QCOMPARE(used, folder);
        } else {
            const QString cache = m_env->root() + u"/cache/"_qs;
            QVERIFY2(used.startsWith(cache), qPrintable(used));
        }
    }

    // A socket that answers as our copy but is served by another user is not our copy.
    void anotherUsersSocketIsNotOurCopy_data()
    {
        QTest::addColumn<bool>("otherUsers");
        QTest::newRow("another user's") << true;
        QTest::newRow("ours") << false;
    }
    void anotherUsersSocketIsNotOurCopy()
    {
        QFETCH(bool, otherUsers);
        if (otherUsers && geteuid() != 0)
            QSKIP("only root can run a process as another user");
        QTemporaryDir folder;
        QLockFile held(folder.filePath(u"velmoranth.lock"_qs));
        // With the lock held by a live process, the answer on the socket alone decides between
        // Secondary and Failed.
        QVERIFY(held.tryLock(0));
        SingleInstance second(folder.path());
        // Both rows listen at the same path and give the same answer; the user of the listening
        // process is the one difference.
        const AnsweringSocket copy(second.socketPath(), otherUsers ? otherUser : getuid());
        QVERIFY(copy.listening());
        QCOMPARE(second.claim(0ms),
                 otherUsers ? SingleInstance::Role::Failed : SingleInstance::Role::Secondary);
    }

    // The panel's own actions: close hides, open session hands the panel's model over.
    void panelActions()
    {
        launch();
        PanelModel *adopted = nullptr;
        // Takes the model by reference, so the address shows that the panel's own model is handed
        // over and not a copy.
        m_delegate->openSessionAdopting = [&](PanelModel &model) { adopted = &model; };
        m_delegate->show(QPoint(300, 200));
        m_delegate->panelView()->actions().openSession();
        QVERIFY(!m_delegate->panel()->isVisible());
        QCOMPARE(adopted, &m_delegate->model());
        // Shown again because opening the session has hidden the panel, and closing must be seen
        // to do so by itself.
        m_delegate->show(QPoint(300, 200));
        m_delegate->panelView()->actions().close();
        QVERIFY(!m_delegate->panel()->isVisible());
    }
};

int main(int argc, char *argv[])
{
    // The rules only: no X display, no tray host.
    qunsetenv("DISPLAY");
    QApplication app(argc, argv);
    // The tests hide the panel again and again, and the application must not take the closing of
    // its last window as a reason to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    TestAppShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appshell.moc"
