/*
 * Checks recorder widgets with real key presses on an X server, then looks at the shortcut center,
 * the stored defaults, the labels and which hot keys ran. A changed shortcut leaves the center
 * through onChange, which has the shell grab the keys again and hand refused slots back to the
 * center as statuses, and the tab shows these as warnings. Each test starts from a fresh
 * environment, center, shell and tab, built in that order and torn down in reverse, and needs the
 * tab's window active before keys are sent.
 */
#include "TestEnvironment.h"
#include "X11TestClient.h"
#include "X11TestTools.h"
#include "app/GlobalHotKey.h"
#include "app/ShortcutCenter.h"
#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "platform/x11/X11Connection.h"
#include "settings/ShortcutRecorder.h"
#include "settings/ShortcutsTab.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <map>
#include <memory>
#include <vector>

using Slot = ShortcutCenter::Slot;

namespace {

// The shell's part, as the program does it: every change of the shortcuts registers the hot
// keys again and reports the slots another program holds.
class HotKeyShell
{
public:
    explicit HotKeyShell(ShortcutCenter &center)
        : m_center(center)
    {
    }
    // The hot keys' callbacks capture this object and count in fired, so they are released before
    // it goes away.
    ~HotKeyShell() { unregister(); }

    void apply()
    {
        // Ids come from the slot and repeat at each call, so the earlier hot keys go before new
        // ones are made under the same ids.
        unregister();
        QHash<QString, QString> status;
        for (Slot slot : ShortcutCenter::slots) {
            const std::optional<Shortcut> shortcut = m_center.shortcut(slot);
            if (!shortcut)
                continue;
            // Shifted by one from the slot's number; ourHotKeysDoNotFireWhileRecording computes
            // the same id, so the two must stay in step.
            const quint32 id = quint32(slot) + 1;
            auto hotKey = GlobalHotKey::create(shortcut->keyCode, shortcut->modifiers, id,
                                               [this, slot] { ++fired[slot]; });
            // No hot key back is read as a combination held by another program, and the slot is
            // reported as taken.
            if (hotKey)
                m_hotKeys.push_back(std::move(hotKey));
            else
                status.insert(ShortcutCenter::slotName(slot), ShortcutCenter::takenStatus());
        }
        // Sent even when empty: that clears a warning left from an earlier round once the slot has
        // moved to a free combination.
        m_center.setStatus(status);
    }
    void unregister()
    {
        for (auto &hotKey : m_hotKeys)
            hotKey->unregister();
        m_hotKeys.clear();
    }

    // Runs per slot since the shell was made; registering again does not reset them. Reading a
    // slot that never ran through the index operator adds it with 0.
    std::map<Slot, int> fired;

private:
    ShortcutCenter &m_center;
    std::vector<std::unique_ptr<GlobalHotKey>> m_hotKeys;
};

} // namespace

// The recorder on a real X server: xdotool plays the user, a second client plays another
// program holding a combination.
class TestShortcutRecorder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ShortcutCenter> m_center;
    std::unique_ptr<HotKeyShell> m_shell;
    std::unique_ptr<ShortcutsTab> m_tab;

    bool run(const QStringList &arguments)
    {
        const X11TestTools::Result result = X11TestTools::run(u"xdotool"_qs, arguments);
        if (!result.succeeded)
            qWarning() << arguments << result.errors;
        X11TestTools::settle(*X11Connection::shared());
        return result.succeeded;
    }
    // Records one combination with a slot's recorder.
    bool record(Slot slot, const QString &keys)
    {
        ShortcutRecorder *recorder = m_tab->recorder(slot);
        recorder->button()->click();
        if (!recorder->isRecording())
            return false;
        if (!run({u"key"_qs, keys}))
            return false;
        // Waits with the event loop running, as the key events arrive through it. True means only
        // that recording ended, with or without a new shortcut, so callers compare the center's
        // value themselves.
        return QTest::qWaitFor([&] { return !recorder->isRecording(); });
    }
    // Asks the server's current keymap, so expectations built with it hold on other layouts; the
    // bare numbers 36, 39 and 34 in the tests below do not adapt.
    static quint32 keycode(const char *name)
    {
        X11Connection *x = X11Connection::shared();
        return XKeysymToKeycode(x->display(), XStringToKeysym(name));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(X11Connection::shared());
        m_env = std::make_unique<TestEnvironment>();
        m_center = std::make_unique<ShortcutCenter>();
        m_shell = std::make_unique<HotKeyShell>(*m_center);
        m_center->onChange = [this] { m_shell->apply(); };
        // Setting onChange does not run it, so the default shortcuts are registered here by hand.
        m_shell->apply();
        m_tab = std::make_unique<ShortcutsTab>(*m_center);
        m_tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
        m_tab->activateWindow();
        // xdotool's key events go to the window with the focus; a test begun earlier would lose
        // its keys.
        QVERIFY(QTest::qWaitForWindowActive(m_tab.get()));
    }
    void cleanup()
    {
        m_tab.reset();
        m_shell.reset();
        m_center.reset();
        m_env.reset();
    }

    void recordsACombinationWithItsLabel()
    {
        QVERIFY(record(Slot::Typing, u"ctrl+alt+t"_qs));
        const Shortcut expected{keycode("t"), KeyModifier::Control | KeyModifier::Alt, u"T"_qs};
        QCOMPARE(m_center->typing(), expected);
        QCOMPARE(Shortcut::fromJson(UserDefaults::standard().value(u"shortcut.typing"_qs)),
                 expected);
        QCOMPARE(m_tab->recorder(Slot::Typing)->button()->text(), u"Ctrl+Alt+T"_qs);

        QVERIFY(record(Slot::Session, u"super+shift+Return"_qs));
        QCOMPARE(m_center->session(),
                 (Shortcut{36, KeyModifier::Super | KeyModifier::Shift, u"↩"_qs}));
    }

    void combinationHeldByAnotherProgram()
    {
        X11TestClient other;
        QVERIFY(other.isOpen());
        // The other client takes the combination first, so the shell's own request for it comes
        // back empty; the shortcut is stored all the same and the slot gets a warning.
        QVERIFY(other.grabControlAlt(keycode("t")));
        // Our grab takes the keys from the other program's.
        QVERIFY(record(Slot::Typing, u"ctrl+alt+t"_qs));
        QCOMPARE(m_center->typing()->keyCode, keycode("t"));
        ShortcutRecorder *typing = m_tab->recorder(Slot::Typing);
        QCOMPARE(typing->warningLabel()->text(), u"Già usata da un'altra app"_qs);
        QVERIFY(typing->warningLabel()->isVisible());

        // A free combination makes the shell report an empty status, and the warning goes.
        QVERIFY(record(Slot::Typing, u"ctrl+alt+y"_qs));
        QCOMPARE(m_center->typing()->label, u"Y"_qs);
        QVERIFY(!typing->warningLabel()->isVisible());
    }

    void ourHotKeysDoNotFireWhileRecording()
    {
        // The speak slot's default is Control+Alt+S, registered now.
        QVERIFY(GlobalHotKey::hasAction(quint32(Slot::Speak) + 1));
        run({u"key"_qs, u"ctrl+alt+s"_qs});
        QTRY_COMPARE(m_shell->fired[Slot::Speak], 1);

        // Recording the same combination again reaches the recorder, not the hot key.
        ShortcutRecorder *speak = m_tab->recorder(Slot::Speak);
        QVERIFY(record(Slot::Speak, u"ctrl+alt+s"_qs));
        QCOMPARE(m_center->speak(),
                 (Shortcut{39, KeyModifier::Control | KeyModifier::Alt, u"S"_qs}));
        // Lets a hot key event still in the queue run, so that a wrong second count would show in
        // the next line.
        QCoreApplication::processEvents();
        QCOMPARE(m_shell->fired[Slot::Speak], 1);

        // Nor do keys while it waits: Control+Alt+Space is the typing hot key.
        speak->button()->click();
        // A letter without modifiers is no shortcut: the recorder ignores it and goes on waiting.
        run({u"key"_qs, u"a"_qs});
        QVERIFY(speak->isRecording());
        run({u"key"_qs, u"ctrl+alt+space"_qs});
        QTRY_VERIFY(!speak->isRecording());
        QCOMPARE(m_center->speak()->label, u"Spazio"_qs);
        QCOMPARE(m_shell->fired[Slot::Typing], 0);

        // Recording over, the hot keys work again (typing and speak now share the combination:
        // one of them runs, once).
        run({u"key"_qs, u"ctrl+alt+space"_qs});
        // Speak already stood at 1 from the start of the test, so one more run by either slot
        // makes 2.
        QTRY_COMPARE(m_shell->fired[Slot::Speak] + m_shell->fired[Slot::Typing], 2);
    }

    void closingTheWindowWhileRecordingGivesTheKeysBack()
    {
        ShortcutRecorder *speak = m_tab->recorder(Slot::Speak);
        speak->button()->click();
        QVERIFY(speak->isRecording());
        m_tab->close();
        QVERIFY(!speak->isRecording());
        run({u"key"_qs, u"ctrl+alt+s"_qs});
        QTRY_COMPARE(m_shell->fired[Slot::Speak], 1);
        QCOMPARE(m_center->speak(), ShortcutCenter::defaultShortcut(Slot::Speak));
    }

    // The user goes to another program while a recorder waits: the recording ends as Escape
    // ends it, and what is typed there reaches that program, not the slot. A recorder started
    // while another program has the focus takes nothing either.
    void anotherProgramKeepsItsKeys_data()
    {
        QTest::addColumn<bool>("startFirst");
        QTest::newRow("focus taken while recording") << true;
        QTest::newRow("recording started without the focus") << false;
    }
    void anotherProgramKeepsItsKeys()
    {
        QFETCH(bool, startFirst);
        ShortcutRecorder *typing = m_tab->recorder(Slot::Typing);
        if (startFirst) {
            typing->button()->click();
            QVERIFY(typing->isRecording());
        }
        QProcess terminal;
        const QString log =
            X11TestTools::startLoggingTerminal(terminal, u"xterm"_qs, m_env->root());
        QVERIFY(!log.isEmpty());
        QVERIFY(terminal.waitForStarted());
        // The terminal's own line says it is reading input; keys sent sooner could be lost. The
        // long limits allow for a slow start.
        QTRY_COMPARE_WITH_TIMEOUT(X11TestTools::contentsOf(log), QByteArray("ready\n"), 20000);
        unsigned long window = 0;
        // The window appears some time after the process does; 0 stands for not found yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            (window = X11TestTools::windowOf(*X11Connection::shared(), terminal.processId())) != 0,
            20000);
        QVERIFY(run({u"windowfocus"_qs, u"--sync"_qs, QString::number(window)}));
        QTRY_VERIFY(!m_tab->isActiveWindow());
        if (startFirst)
            QTRY_VERIFY(!typing->isRecording());
        else
            typing->button()->click();

        // Shift+C is a combination the recorder would take.
        QVERIFY(run({u"type"_qs, u"--delay"_qs, u"20"_qs, u"Ciao"_qs}));
        QVERIFY(run({u"key"_qs, u"Return"_qs}));
        // The whole word with its capital must arrive: a recorder that took Shift+C would leave
        // the line without its first letter.
        QTRY_VERIFY_WITH_TIMEOUT(X11TestTools::contentsOf(log).contains("line:Ciao"), 10000);
        QCOMPARE(m_center->typing(), ShortcutCenter::defaultShortcut(Slot::Typing));
        if (startFirst) {
            QCOMPARE(typing->button()->text(), u"Ctrl+Alt+Spazio"_qs);
        } else {
            // Still waiting: back in our window, the keys are taken again.
            QVERIFY(typing->isRecording());
            QVERIFY(run({u"windowfocus"_qs, u"--sync"_qs, QString::number(m_tab->winId())}));
            QVERIFY(QTest::qWaitForWindowActive(m_tab.get()));
            QVERIFY(run({u"key"_qs, u"ctrl+alt+t"_qs}));
            QTRY_VERIFY(!typing->isRecording());
            QCOMPARE(m_center->typing()->keyCode, keycode("t"));
        }
        terminal.kill();
        terminal.waitForFinished();
    }

    // Alt+Tab while a recorder waits is the user leaving for another window (a window manager's
    // switcher): the recording ends as Escape ends it, and the next Tab reaches the switcher.
    void altTabLeavesForTheWindowSwitcher()
    {
        QProcess windowManager;
        windowManager.start(u"openbox"_qs, {u"--sm-disable"_qs});
        QVERIFY2(windowManager.waitForStarted(), "openbox is not installed");
        X11Connection *x = X11Connection::shared();
        // A window manager owns this selection once it runs for screen 0; until then a request to
        // activate a window has nobody to serve it.
        QVERIFY(QTest::qWaitFor(
            [x] { return XGetSelectionOwner(x->display(), x->atom("WM_S0")) != None; }, 10000));
        QProcess terminal;
        const QString log =
            X11TestTools::startLoggingTerminal(terminal, u"xterm"_qs, m_env->root());
        QVERIFY(terminal.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(X11TestTools::contentsOf(log), QByteArray("ready\n"), 20000);
        // The window manager gives a new window the focus.
        unsigned long other = 0;
        // Each try stores the active window in other before comparing its process, so on success
        // other is the terminal's window, needed at the end of the test.
        QTRY_VERIFY_WITH_TIMEOUT(
            x->windowPid(other = x->activeWindow()) == quint32(terminal.processId()), 20000);
        QVERIFY(run({u"windowactivate"_qs, u"--sync"_qs, QString::number(m_tab->winId())}));
        QVERIFY(QTest::qWaitForWindowActive(m_tab.get()));

        ShortcutRecorder *typing = m_tab->recorder(Slot::Typing);
        typing->button()->click();
        QVERIFY(typing->isRecording());
        // Alt stays down over both Tabs. The first one ends the recording; the pause gives the
        // keyboard time to come free, so the second reaches the window manager, and releasing Alt
        // settles the switch.
        QVERIFY(run({u"keydown"_qs, u"alt"_qs, u"sleep"_qs, u"0.1"_qs, u"key"_qs, u"Tab"_qs,
                     u"sleep"_qs, u"0.1"_qs, u"key"_qs, u"Tab"_qs, u"sleep"_qs, u"0.1"_qs,
                     u"keyup"_qs, u"alt"_qs}));
        QTRY_VERIFY(!m_tab->isActiveWindow());
        QVERIFY(!typing->isRecording());
        QCOMPARE(m_center->typing(), ShortcutCenter::defaultShortcut(Slot::Typing));
        QTRY_COMPARE(x->activeWindow(), other);

        terminal.kill();
        terminal.waitForFinished();
        windowManager.terminate();
        windowManager.waitForFinished();
    }

    void labelsFollowTheLayout()
    {
        X11Connection *x = X11Connection::shared();
        const QString saved = m_env->root() + u"/keymap.xkb"_qs;
        const QString display = qEnvironmentVariable("DISPLAY");
        QVERIFY(X11TestTools::run(u"xkbcomp"_qs, {u"-w"_qs, u"0"_qs, u"-xkb"_qs, display, saved})
                    .succeeded);
        QVERIFY(X11TestTools::run(u"setxkbmap"_qs, {u"it"_qs}).succeeded);
        // Waits for the client's copy of the keymap to follow: keycode 34 must give è before it is
        // pressed.
        QTRY_COMPARE(XkbKeycodeToKeysym(x->display(), KeyCode(34), 0, 0), KeySym(XK_egrave));

        // Kept in a variable and checked last: a failed check returns from the test, and the
        // Italian keymap would stay for the tests after it.
        const bool recorded = record(Slot::Speak, u"alt+egrave"_qs);
        const std::optional<Shortcut> speak = m_center->speak();
        QVERIFY(X11TestTools::run(u"xkbcomp"_qs, {u"-w"_qs, u"0"_qs, saved, display}).succeeded);
        QTRY_COMPARE(XkbKeycodeToKeysym(x->display(), KeyCode(34), 0, 0), KeySym(XK_bracketleft));
        QVERIFY(recorded);
        QCOMPARE(speak, (Shortcut{34, KeyModifier::Alt, u"È"_qs}));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestShortcutRecorder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shortcutrecorder.moc"
