/*
 * Drives the settings window from outside: SettingsController creates and keeps one SettingsView,
 * the view adds and removes tabs as the defaults change, and the recorders of ShortcutsTab turn
 * key events into stored shortcuts. The tests click and press keys, then check both the widgets
 * and the stored values, as a right display can hide a wrong write. A recorded shortcut ends up in
 * the defaults and in ShortcutCenter, whose onChange hook and status lead back to the warning
 * labels. A recorder has to be started by a click on its button before it takes a key.
 */
#include "SettingsWindowFixture.h"
#include "TestEnvironment.h"
#include "app/ShortcutCenter.h"
#include "app/Updater.h"
#include "panel/SymbolIcon.h"
#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsController.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutRecorder.h"
#include "settings/ShortcutsTab.h"

#include <QApplication>
#include <QGroupBox>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using Slot = ShortcutCenter::Slot;

// The settings window and its tab view, and the shortcuts tab's recorders, offscreen. Key
// events carry the X key code as a real one does.
class TestSettingsWindow : public QObject, public SettingsWindowFixture
{
    Q_OBJECT

private:
    // Titles in tab order, so one comparison covers which tabs exist and where each of them
    // stands.
    static QStringList titles(const SettingsView &view)
    {
        QStringList out;
        for (int i = 0; i < view.tabs()->count(); ++i)
            out << view.tabs()->tabText(i);
        return out;
    }
    // Reads the value anew at each call and gives Undefined for a key that was not written.
    static QJsonValue stored(const QString &key) { return UserDefaults::standard().value(key); }
    // A recorder takes the keys only while its window is the active one.
    static bool showActive(QWidget &window)
    {
        // Showing a window does not make it active at once. The wait returns false on a timeout,
        // and the callers check the result before they press keys.
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // sendEvent() delivers straight to the target and returns when it has been handled, so the
    // results can be checked on the next line. The key code goes into the native scan code, which
    // is the number a recorded shortcut keeps. The release is sent even if the press has already
    // ended the recording.
    static void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers, quint32 keyCode,
                      const QString &text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, keyCode, 0, 0, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, keyCode, 0, 0, text);
        QApplication::sendEvent(target, &up);
    }

private Q_SLOTS:
    void init() { setUpWindowParts(); }
    void cleanup() { tearDownWindowParts(); }

    void oneFixedWindowRemembersItsTab()
    {
        // Held by pointer so that it can be destroyed halfway through the test, which stands in
        // for quitting the application.
        auto controller = std::make_unique<SettingsController>(*m_center, *m_updater);
        // The window is created by the first show(), not by the constructor.
        QVERIFY(!controller->window());
        QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);
        controller->show();
        QCOMPARE(writes.count(), 0);
        SettingsView *window = controller->window();
        QVERIFY(window);
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), u"Impostazioni di Velmoranth"_qs);
        QCOMPARE(window->size(), QSize(620, 640));
        // Equal minimum and maximum sizes are what keeps the user from resizing the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(titles(*window), (QStringList{u"Scorciatoie"_qs, u"Traduzione"_qs, u"Cattura"_qs,
                                               u"Voce"_qs, u"Generale"_qs}));
        for (int i = 0; i < window->tabs()->count(); ++i)
            QVERIFY(!window->tabs()->tabIcon(i).isNull());

        // No stored tab: the shortcuts; nothing written by opening.
        QCOMPARE(window->currentTag(), u"shortcuts"_qs);
        QVERIFY(stored(u"settingsTab"_qs).isUndefined());

        // Index 4 is the fifth tab, "Generale". Its tag "general" is stored and not the index,
        // which shifts when a tab is removed.
        window->tabs()->setCurrentIndex(4);
        QCOMPARE(stored(u"settingsTab"_qs), QJsonValue(u"general"_qs));
        window->move(40, 30);
        const QPoint where = window->pos();
        // Closing must only hide the window: the checks below need the same object, with its
        // position, on the next show().
        window->close();
        QVERIFY(!window->isVisible());

        // Shown again: the same window, where the user left it, on the same tab.
        controller->show();
        QCOMPARE(controller->window(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), where);
        QCOMPARE(window->currentTag(), u"general"_qs);
        const QWidgetList tops = QApplication::topLevelWidgets();
        // Looks through all top-level widgets of the application, so a second settings window
        // would be found even if the controller no longer pointed to it.
        QCOMPARE(std::count_if(tops.begin(), tops.end(),
                               [](QWidget *w) { return w->objectName() == u"settingsWindow"; }),
                 1);

        // After a restart.
        controller.reset();
        SettingsController again(*m_center, *m_updater);
        again.show();
        QCOMPARE(again.window()->currentTag(), u"general"_qs);
    }

    void engineTabFollowsReaderOnlyLive()
    {
        SettingsView view(*m_center, *m_updater, {}, {});
        // QPointer becomes null when the widget is destroyed, which allows the check below without
        // touching a deleted object.
        QPointer<QWidget> engines = view.tabContent(u"engines"_qs);
        QVERIFY(engines);
        QCOMPARE(titles(view), (QStringList{u"Scorciatoie"_qs, u"Traduzione"_qs, u"Cattura"_qs,
                                            u"Voce"_qs, u"Generale"_qs}));
        view.tabs()->setCurrentIndex(4);
        QCOMPARE(view.currentTag(), u"general"_qs);

        // The mode switched in the general tab, as the user does it.
        QWidget *general = view.tabContent(u"general"_qs);
        general->findChild<QRadioButton *>(u"modeReaderOnly"_qs)->click();
        // With "Traduzione" gone, the general tab moves from index 4 to 3. It has to stay the
        // current one, so the selection must follow the tag and not the index.
        QCOMPARE(titles(view),
                 (QStringList{u"Scorciatoie"_qs, u"Cattura"_qs, u"Voce"_qs, u"Generale"_qs}));
        QCOMPARE(view.currentTag(), u"general"_qs);
        // The widget may be destroyed later than its tab is removed, so the test lets the event
        // loop run until the pointer is null.
        QTRY_VERIFY(!engines);

        general->findChild<QRadioButton *>(u"modeFull"_qs)->click();
        // The tab comes back in its old second place and is not added at the end.
        QCOMPARE(titles(view), (QStringList{u"Scorciatoie"_qs, u"Traduzione"_qs, u"Cattura"_qs,
                                            u"Voce"_qs, u"Generale"_qs}));
        // Built anew: not the widget that went away.
        QVERIFY(view.tabContent(u"engines"_qs));
        QCOMPARE(view.currentTag(), u"general"_qs);
        QCOMPARE(stored(u"settingsTab"_qs), QJsonValue(u"general"_qs));

        // The engines tab open while the mode changes elsewhere: the view moves to the first
        // tab without rewriting the key, and comes back when the tab does.
        view.tabs()->setCurrentIndex(1);
        QCOMPARE(stored(u"settingsTab"_qs), QJsonValue(u"engines"_qs));
        UserDefaults::standard().setValue(u"readerOnly"_qs, true);
        QCOMPARE(view.currentTag(), u"shortcuts"_qs);
        QCOMPARE(stored(u"settingsTab"_qs), QJsonValue(u"engines"_qs));
        // The return to the engines tab works because the key still says "engines": writing
        // "shortcuts" during the forced move would have lost the user's choice.
        UserDefaults::standard().setValue(u"readerOnly"_qs, false);
        QCOMPARE(view.currentTag(), u"engines"_qs);
    }

    void storedTabThatIsNotThere_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("readerOnly");
        QTest::newRow("engines while reader-only") << u"engines"_qs << true;
        QTest::newRow("unknown") << u"colori"_qs << false;
    }

    void storedTabThatIsNotThere()
    {
        QFETCH(QString, tab);
        QFETCH(bool, readerOnly);
        // Both keys are set before the view is built, as the fallback is decided when it opens.
        UserDefaults::standard().setValue(u"settingsTab"_qs, tab);
        UserDefaults::standard().setValue(u"readerOnly"_qs, readerOnly);
        SettingsView view(*m_center, *m_updater, {}, {});
        QCOMPARE(view.currentTag(), u"shortcuts"_qs);
        // The fallback is not stored, so "engines" can take effect again once that tab is
        // available.
        QCOMPARE(stored(u"settingsTab"_qs), QJsonValue(tab));
    }

    void readerOnlyShowsOnlyTheReadAloudShortcut()
    {
        UserDefaults::standard().setValue(u"doubleTapInterval"_qs, 0.5);
        ShortcutsTab tab(*m_center);
        QVERIFY(tab.showsSlot(Slot::Typing));
        // isHidden() tells whether the section itself was hidden. isVisible() would be false in
        // any case, because this tab is not shown on screen.
        QVERIFY(!tab.tapSection()->isHidden());
        UserDefaults::standard().setValue(u"readerOnly"_qs, true);
        QVERIFY(!tab.showsSlot(Slot::Typing));
        QVERIFY(!tab.showsSlot(Slot::Session));
        QVERIFY(tab.showsSlot(Slot::Speak));
        QVERIFY(tab.tapSection()->isHidden());
        // Nothing of what is hidden is touched.
        QCOMPARE(stored(u"doubleTapInterval"_qs), QJsonValue(0.5));
        // The typing shortcut is hidden, not cleared: its stored value still decodes to the
        // default.
        QCOMPARE(Shortcut::fromJson(stored(ShortcutCenter::key(Slot::Typing))),
                 ShortcutCenter::defaultShortcut(Slot::Typing));
        UserDefaults::standard().setValue(u"readerOnly"_qs, false);
        QVERIFY(tab.showsSlot(Slot::Typing));
        QVERIFY(!tab.tapSection()->isHidden());
    }

    void recorderRules_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The values have to match the column type exactly, hence the u in 38u.
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<QString>("text");
        // "kept": the old shortcut stays; "none": cleared; else the stored display text.
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("stillRecording");
        QTest::addColumn<int>("beeps");

        // A plain letter would be lost for typing everywhere, so it is refused with one beep and
        // the recorder goes on waiting.
        QTest::newRow("A alone is refused") << int(Qt::Key_A) << 0 << 38u << "a"
                                            << "kept" << true << 1;
        QTest::newRow("a modifier alone waits")
            << int(Qt::Key_Control) << int(Qt::ControlModifier) << 37u << ""
            << "kept" << true << 0;
        // Shift alone is enough as a modifier for a letter, and the label shows the capital.
        QTest::newRow("shift A") << int(Qt::Key_A) << int(Qt::ShiftModifier) << 38u << "A"
                                 << u"Maiusc+A"_qs << false << 0;
        QTest::newRow("escape alone cancels") << int(Qt::Key_Escape) << 0 << 9u << ""
                                              << "kept" << false << 0;
        // Escape cancels only when pressed alone. With Alt it is a key like the others and is
        // stored.
        QTest::newRow("alt escape") << int(Qt::Key_Escape) << int(Qt::AltModifier) << 9u << ""
                                    << u"Alt+Esc"_qs << false << 0;
        QTest::newRow("backspace alone clears") << int(Qt::Key_Backspace) << 0 << 22u << ""
                                                << "none" << false << 0;
        QTest::newRow("control alt space")
            << int(Qt::Key_Space) << int(Qt::ControlModifier | Qt::AltModifier) << 65u << " "
            << u"Ctrl+Alt+Spazio"_qs << false << 0;
        // The label has a fixed order of modifiers, with Maiusc before Super, whatever the order
        // in which they were pressed.
        QTest::newRow("super shift L")
            << int(Qt::Key_L) << int(Qt::MetaModifier | Qt::ShiftModifier) << 46u << "L"
            << u"Maiusc+Super+L"_qs << false << 0;
        // The window switcher's keys: the user is leaving, as with Escape.
        QTest::newRow("alt tab cancels") << int(Qt::Key_Tab) << int(Qt::AltModifier) << 23u << "\t"
                                         << "kept" << false << 0;
        // With Shift held, Qt reports the Tab key as Key_Backtab. The key code stays 23, but a
        // check for Key_Tab alone would miss this case.
        QTest::newRow("alt shift tab cancels")
            << int(Qt::Key_Backtab) << int(Qt::AltModifier | Qt::ShiftModifier) << 23u << ""
            << "kept" << false << 0;
        // Only the Alt combinations of Tab cancel: Ctrl+Tab is recorded.
        QTest::newRow("control tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << 23u << "\t"
                                     << u"Ctrl+Tab"_qs << false << 0;
    }

    void recorderRules()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(quint32, keyCode);
        QFETCH(QString, text);
        QFETCH(QString, result);
        QFETCH(bool, stillRecording);
        QFETCH(int, beeps);

        ShortcutsTab tab(*m_center);
        QVERIFY(showActive(tab));
        // Keeps each report of the tab in order, so a missing or doubled start or stop shows up
        // below.
        QList<bool> recording;
        tab.onRecordingChanged = [&](bool on) { recording << on; };
        ShortcutRecorder *recorder = tab.recorder(Slot::Speak);
        int beeped = 0;
        // Replaces the real sound with a counter.
        recorder->beep = [&] { ++beeped; };
        const QJsonValue before = stored(ShortcutCenter::key(Slot::Speak));
        QCOMPARE(recorder->button()->text(), u"Ctrl+Alt+S"_qs);
        QVERIFY(!recorder->clearButton()->isHidden());

        recorder->button()->click();
        QVERIFY(recorder->isRecording());
        QCOMPARE(recorder->button()->text(), u"Premi la combinazione…"_qs);
        QVERIFY(recorder->clearButton()->isHidden());
        // Grabbing the keyboard sends every key of the application to this button, wherever the
        // focus is, until the grab is released.
        QCOMPARE(QWidget::keyboardGrabber(), recorder->button());

        press(recorder->button(), key, Qt::KeyboardModifiers(modifiers), keyCode, text);
        QCOMPARE(recorder->isRecording(), stillRecording);
        QCOMPARE(beeped, beeps);
        // After a refused or unfinished combination there is only the start report. The second
        // click ends the recording, so from here on each row is in the same state, with the old
        // shortcut kept.
        if (stillRecording) {
            QCOMPARE(recording, QList<bool>{true});
            recorder->button()->click(); // a second click stops
            QVERIFY(!recorder->isRecording());
        }
        QCOMPARE(recording, (QList<bool>{true, false}));
        // A grab left behind would take the keys away from the rest of the application.
        QVERIFY(!QWidget::keyboardGrabber());

        const QJsonValue after = stored(ShortcutCenter::key(Slot::Speak));
        if (result == u"kept") {
            QCOMPARE(after, before);
            QCOMPARE(recorder->button()->text(), u"Ctrl+Alt+S"_qs);
        } else if (result == u"none") {
            // Clearing stores the text "none" and does not remove the key, so a shortcut the user
            // took away stays distinct from one that was not set.
            QCOMPARE(after, QJsonValue(u"none"_qs));
            QCOMPARE(recorder->button()->text(), u"Nessuna"_qs);
            QVERIFY(recorder->clearButton()->isHidden());
            QVERIFY(!m_center->speak());
        } else {
            const std::optional<Shortcut> saved = Shortcut::fromJson(after);
            QVERIFY(saved);
            // The hardware key code from the event is stored, not the Qt key constant: 38 for A.
            QCOMPARE(saved->keyCode, keyCode);
            QCOMPARE(saved->display(), result);
            // The center already holds the new shortcut when press() returns, without a reload.
            QCOMPARE(m_center->speak(), saved);
            QCOMPARE(recorder->button()->text(), result);
        }
    }

    void clearButtonAndLeavingTheScreen()
    {
        ShortcutsTab tab(*m_center);
        tab.show();
        ShortcutRecorder *typing = tab.recorder(Slot::Typing);
        // Clearing needs no recording: one click on this button stores "none" and then hides the
        // button, as nothing is left to clear.
        typing->clearButton()->click();
        QCOMPARE(stored(ShortcutCenter::key(Slot::Typing)), QJsonValue(u"none"_qs));
        QCOMPARE(typing->button()->text(), u"Nessuna"_qs);
        QVERIFY(typing->clearButton()->isHidden());
        // The session slot starts cleared: no clear button.
        QVERIFY(tab.recorder(Slot::Session)->clearButton()->isHidden());

        ShortcutRecorder *speak = tab.recorder(Slot::Speak);
        speak->button()->click();
        QVERIFY(speak->isRecording());
        // Hiding the tab has to end the recording, or an invisible button would keep the keyboard
        // to itself.
        tab.hide();
        QVERIFY(!speak->isRecording());
        QVERIFY(!QWidget::keyboardGrabber());
    }

    void oneRecorderAtATime()
    {
        ShortcutsTab tab(*m_center);
        QVERIFY(showActive(tab));
        QList<bool> recording;
        tab.onRecordingChanged = [&](bool on) { recording << on; };
        ShortcutRecorder *typing = tab.recorder(Slot::Typing);
        ShortcutRecorder *speak = tab.recorder(Slot::Speak);
        typing->button()->click();
        // Started while the first recorder is still waiting: its recording has to end without a
        // change.
        speak->button()->click();
        QVERIFY(!typing->isRecording());
        QCOMPARE(typing->button()->text(), u"Ctrl+Alt+Spazio"_qs);
        QVERIFY(speak->isRecording());
        QCOMPARE(QWidget::keyboardGrabber(), speak->button());
        // The first recorder's stop is reported before the second one's start. In the other order
        // the last report would be false while a recorder is still running.
        QCOMPARE(recording, (QList<bool>{true, false, true}));
        // Escape with key code 9 ends the second recording, so that the grab does not outlast the
        // test.
        press(speak->button(), Qt::Key_Escape, Qt::NoModifier, 9);
        QVERIFY(!QWidget::keyboardGrabber());
    }

    void warningsFollowTheRegistration()
    {
        // The shell's part: register after every change, report the taken slots.
        const Shortcut taken{28, KeyModifier::Control | KeyModifier::Alt, u"T"_qs};
        // Builds the whole status anew at each change. A slot whose shortcut is no longer the
        // taken one is simply absent, and that is what removes its warning later.
        m_center->onChange = [&] {
            QHash<QString, QString> status;
            for (Slot slot : ShortcutCenter::slots) {
                if (m_center->shortcut(slot) == taken)
                    status.insert(ShortcutCenter::slotName(slot), ShortcutCenter::takenStatus());
            }
            m_center->setStatus(status);
        };
        ShortcutsTab tab(*m_center);
        ShortcutRecorder *typing = tab.recorder(Slot::Typing);
        QVERIFY(typing->warningLabel()->isHidden());

        typing->button()->click();
        // Key code 28 with Ctrl and Alt equals the taken shortcut, so the hook reports the typing
        // slot during this call and the label is already set when it returns.
        press(typing->button(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, 28, u"t"_qs);
        QCOMPARE(typing->warningLabel()->text(), u"Già usata da un'altra app"_qs);
        QVERIFY(!typing->warningLabel()->isHidden());
        QCOMPARE(typing->warningLabel()->palette().color(QPalette::WindowText),
                 QColor(0xd9, 0x6c, 0x00));
        QVERIFY(tab.recorder(Slot::Speak)->warningLabel()->isHidden());

        // Ctrl+Alt+Y, key code 29, is free: the hook passes an empty status and the warning goes
        // away.
        typing->button()->click();
        press(typing->button(), Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 29, u"y"_qs);
        QVERIFY(typing->warningLabel()->isHidden());
    }

    void warningsFromTheShellsHook()
    {
        // Empty while the tab is built, which means no warning. Declared before the tab because
        // the tab's hook reads it by reference.
        QString answer;
        ShortcutsTab tab(*m_center,
                         [&](Slot slot) { return slot == Slot::Session ? answer : QString(); });
        ShortcutRecorder *session = tab.recorder(Slot::Session);
        QVERIFY(session->warningLabel()->isHidden());
        // The answer changes only inside onChange, so the label can be right only if the tab asks
        // its hook again after the center has reported the change.
        m_center->onChange = [&] { answer = ShortcutCenter::takenStatus(); };
        session->button()->click();
        press(session->button(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, 39, u"s"_qs);
        QCOMPARE(session->warningLabel()->text(), ShortcutCenter::takenStatus());
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
