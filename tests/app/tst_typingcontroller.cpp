// Typing mode against a clipboard, a keyboard and a desktop in memory: where the panel opens,
// what show and hide do, and the paste through the clipboard from Return to the user's
// clipboard coming back.
#include "FakeClipboard.h"
#include "FakeClock.h"
#include "FakeEngineClients.h"
#include "FakeKeyPoster.h"
#include "ManualSleep.h"
#include "TestEnvironment.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/TypingController.h"
#include "panel/PanelModel.h"
#include "panel/TypingView.h"
#include "platform/KeyModifiers.h"
#include "platform/x11/FloatingPanel.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

using namespace std::chrono_literals;
using Outcome = TypingController::PasteOutcome;
using Screens = QList<TypingController::Screen>;
using Posted = QList<std::pair<quint32, quint32>>;

// The placement table has columns of these types, which Qt Test handles as metatypes.
Q_DECLARE_METATYPE(Screens)
Q_DECLARE_METATYPE(std::optional<QPoint>)

namespace {
// The same keysym serves both shortcuts; Shift travels only in the modifier mask.
constexpr quint32 keysymV = 0x76;
constexpr quint32 ctrl = KeyModifier::Control;
constexpr quint32 ctrlShift = KeyModifier::Control | KeyModifier::Shift;
// Windows of one client share the bits above the low 16.
constexpr unsigned long targetWindow = 0x400001;
// Shifted right by 16, this gives 0x40 just as targetWindow does, so a fetch by it counts as the
// target's own. managerRequestor gives 0x60 and is a stranger.
constexpr unsigned long targetRequestor = 0x400007;
constexpr unsigned long managerRequestor = 0x600003;
constexpr unsigned long ownWindow = 0x900001;
// The controller's waits after the key, each of its own length.
constexpr std::chrono::milliseconds quiet = 500ms;
// The tests pick a wait by its length, through pending() and fire(). Two waits of equal length
// could not be told apart.
constexpr std::chrono::milliseconds fetchLimit = 2000ms;
constexpr std::chrono::milliseconds servingLimit = 5000ms;

// Several formats, as a rich-text editor leaves them.
ClipboardContents userClipboard()
{
    // The image bytes contain a zero, so their length of 10 is passed explicitly; without it
    // QByteArray would stop at the zero. The final true is the complete flag, which incompleteSave
    // turns off.
    return {{{"UTF8_STRING", "user text", "UTF8_STRING", 8},
             {"text/html", "<b>user</b>", "text/html", 8},
             {"image/png", QByteArray("\x89PNG\r\n\x1a\n\0\1", 10), "image/png", 8}},
            true};
}

// Tells whether the clipboard holds the user's text or ours. The result is empty both for empty
// text and for a clipboard without this format.
QString clipboardText(const ClipboardContents &contents)
{
    for (const ClipboardContents::Format &format : contents.formats) {
        if (format.target == "UTF8_STRING")
            return QString::fromUtf8(format.data);
    }
    return {};
}
} // namespace

// Runs a real TypingController, with its real watch and lock, against fakes. submit() is a
// coroutine that pauses at each wait, so a test moves it on step by step: wait until pending()
// shows the expected length, check the state, then fire() that length. The outcome is read from
// pasteFinished or from the task submit() returns.
class TestTypingController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeClipboard> m_clipboard;
    std::unique_ptr<FakeKeyPoster> m_keys;
    std::unique_ptr<ClipboardWatch> m_watch;
    std::unique_ptr<ClipboardLock> m_lock;
    std::unique_ptr<FakeEngineClients> m_clients;
    std::unique_ptr<ManualSleep> m_sleep;
    std::unique_ptr<TypingController> m_controller;
    // The lambdas given to the controller's desktop read this and the pointer and screens at each
    // call, so a test can change them between two showings.
    unsigned long m_front = targetWindow;
    QList<unsigned long> m_activated;
    QPoint m_pointer{300, 300};
    Screens m_screens;
    // The clipboard's text when the key went out.
    QString m_textAtKey;

    // The user typed `source` and its translation `result` is in.
    void translated(const QString &source = QStringLiteral("Ciao a tutti"),
                    const QString &result = QStringLiteral("  Hello everyone\n"))
    {
        // The reply has to be registered before start(), which finishes the translation before it
        // returns, as the state check below needs. The blanks around the default result are there
        // to be trimmed: the paste is expected to carry "Hello everyone".
        m_clients->replies[QStringLiteral("ollama")] = EngineOutcome::success(result);
        m_controller->model().setSource(source);
        m_controller->model().start(source);
        QCOMPARE(m_controller->model().state(), PanelModel::State::done);
    }
    // Shows the panel over the target program and has a translation ready.
    void readyToPaste(const QString &frontClass = QStringLiteral("Gedit"), bool holdsPty = false)
    {
        m_clipboard->frontApp = frontClass;
        m_clipboard->frontHoldsPty = holdsPty;
        m_clipboard->contents = userClipboard();
        m_controller->show();
        // A failed check in a helper only leaves the helper. The failure is recorded, but the
        // calling test runs on.
        QVERIFY(m_controller->isVisible());
        translated();
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_clock = std::make_unique<FakeClock>();
        m_clipboard = std::make_unique<FakeClipboard>();
        m_keys = std::make_unique<FakeKeyPoster>();
        // The front program is asked for at call time, so a test may change frontApp after the
        // watch exists.
        m_watch = std::make_unique<ClipboardWatch>(
            *m_clock, [this] { return m_clipboard->frontAppClass(); }, [] { return false; });
        m_lock = std::make_unique<ClipboardLock>();
        m_clients = std::make_unique<FakeEngineClients>();
        m_sleep = std::make_unique<ManualSleep>();
        m_controller = std::make_unique<TypingController>(*m_clipboard, *m_keys, *m_watch, *m_lock,
                                                          m_clients.get());
        // An hour is longer than a test runs, so neither delay can end in the middle of one.
        // Translations start only where translated() calls start().
        m_controller->model().setHistoryDelay(1h);
        m_controller->view()->setDebounceDelay(1h);
        // From here on the controller's waits end when a test fires them, not with real time.
        m_controller->sleep = m_sleep->function();
        m_front = targetWindow;
        m_activated.clear();
        m_pointer = QPoint(300, 300);
        m_screens = {{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
        m_textAtKey.clear();
        TypingController::Desktop &desktop = m_controller->desktop;
        desktop.pointer = [this] { return m_pointer; };
        desktop.screens = [this] { return m_screens; };
        desktop.activeWindow = [this] { return m_front; };
        desktop.isOwnWindow = [](unsigned long w) { return w == ownWindow; };
        desktop.activate = [this](unsigned long w) { m_activated.append(w); };
        // The same rule as for the window constants: 0x400001 and 0x400007 both give 0x40 and
        // belong together.
        desktop.sameClient = [](unsigned long a, unsigned long b) { return a >> 16 == b >> 16; };
        desktop.prewarm = [] {};
        // The user's clipboard is back by the time a test ends, so what the target would have
        // pasted must be recorded at the moment of the key. Tests that set their own onPost lose
        // this unless they repeat it.
        m_keys->onPost = [this] { m_textAtKey = clipboardText(m_clipboard->contents); };
    }
    void cleanup()
    {
        // The controller goes first because it was given references to the clipboard, keys, watch
        // and lock, and a pointer to the clients. The rest follows in reverse order of creation.
        m_controller.reset();
        m_sleep.reset();
        m_clients.reset();
        m_lock.reset();
        m_watch.reset();
        m_keys.reset();
        m_clipboard.reset();
        m_clock.reset();
        m_env.reset();
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<std::optional<QPoint>>("expected");

        // The first rectangle is the whole screen, the second the part left free by bars. Here a
        // 32 pixel bar at the top leaves 868 of 900 pixels.
        const TypingController::Screen laptop{QRect(0, 0, 1440, 900), QRect(0, 32, 1440, 868)};
        const TypingController::Screen right{QRect(1440, 0, 1920, 1080),
                                             QRect(1440, 0, 1920, 1040)};
        const TypingController::Screen above{QRect(200, -1200, 1600, 1200),
                                             QRect(200, -1200, 1600, 1200)};
        const TypingController::Screen left{QRect(-1280, 100, 1280, 1024),
                                            QRect(-1280, 100, 1280, 1024)};
        const Screens all{laptop, right, above, left};
        // Centred: midX - 280; the top edge 26 % of the available height below its top.
        QTest::newRow("one screen, top bar")
            << QPoint(700, 500) << Screens{laptop} << std::optional(QPoint(440, 32 + 226));
        // The middle of the right screen is 1440 + 960 = 2400, less 280 gives 2120. 26 % of the
        // 1040 available pixels is 270.4, rounded to 270.
        QTest::newRow("pointer on the right screen")
            << QPoint(2000, 50) << all << std::optional(QPoint(2120, 270));
        QTest::newRow("pointer on the screen above")
            << QPoint(300, -10) << all << std::optional(QPoint(720, -1200 + 312));
        // The left screen covers y from 100 to 1123, so this pointer is on its last row. The
        // middle is -640, which gives -920, and 26 % of 1024 is 266.
        QTest::newRow("pointer on the screen to the left")
            << QPoint(-5, 1123) << all << std::optional(QPoint(-920, 100 + 266));
        // The laptop's columns end at 1439, so neighbouring screens never both claim a pointer.
        QTest::newRow("the right screen's left edge is its own")
            << QPoint(1440, 0) << all << std::optional(QPoint(2120, 270));
        QTest::newRow("pointer outside every screen: the primary one")
            << QPoint(5000, 5000) << all << std::optional(QPoint(440, 258));
        // y = 10 is under the laptop's top bar, outside the available part. The screen is
        // therefore chosen by its whole area, and only the position is worked out from the
        // available one.
        QTest::newRow("in the panel of a screen, still that screen")
            << QPoint(10, 10) << all << std::optional(QPoint(440, 258));
        // Without screens there is no position at all, which lets show() leave the panel where it
        // was.
        QTest::newRow("no screen") << QPoint(10, 10) << Screens{} << std::optional<QPoint>();
    }
    void placement()
    {
        QFETCH(QPoint, pointer);
        QFETCH(Screens, screens);
        QFETCH(std::optional<QPoint>, expected);
        QCOMPARE(TypingController::placement(pointer, screens), expected);
    }

    // Shown on the pointer's screen; without screens the panel stays where it was.
    void showPlacesThePanelOnThePointersScreen()
    {
        m_screens = {{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)},
                     {QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080)}};
        m_pointer = QPoint(2000, 500);
        m_controller->show();
        // 26 % of 1080 is 280.8, rounded to 281; this screen has no bar, so its top counts from 0.
        QCOMPARE(m_controller->topLeft(), QPoint(2120, 281));
        QCOMPARE(m_controller->panel()->geometry().topLeft(), QPoint(2120, 281));
        QCOMPARE(m_controller->panel()->width(), TypingView::panelWidth);
        m_controller->hide();
        m_screens.clear();
        m_controller->show();
        QCOMPARE(m_controller->panel()->geometry().topLeft(), QPoint(2120, 281));
    }

    // The translation grows below the field; the top-left corner stays.
    void panelGrowsDownwards()
    {
        m_controller->show();
        const QRect before = m_controller->panel()->geometry();
        translated(QStringLiteral("Ciao"),
                   QStringLiteral("A long translation that wraps over several lines of the "
                                  "typing panel, and then some more words to wrap again, "
                                  "and again, and once more."));
        // The new height may come only after events have been handled, so it is polled and not
        // compared at once.
        QTRY_VERIFY(m_controller->panel()->height() > before.height());
        QCOMPARE(m_controller->panel()->geometry().topLeft(), before.topLeft());
    }

    // Each showing resets the panel; the window in front is remembered, our own is not.
    void showResetsAndRemembersTheProgramInFront()
    {
        m_controller->show();
        translated();
        // The notice, the translation and the changed auto target leave something to reset; on a
        // fresh panel the checks below would pass without any reset.
        m_controller->view()->setNotice(QStringLiteral("old"));
        const qint64 token = m_controller->model().showToken();
        m_controller->model().setAutoTarget(false);

        // Our own window in front must not replace the remembered one, or a later paste would go
        // back into the panel.
        m_front = ownWindow;
        m_controller->show();
        PanelModel &model = m_controller->model();
        QCOMPARE(model.source(), QString());
        QCOMPARE(model.result(), QString());
        QCOMPARE(model.state(), PanelModel::State::idle);
        QVERIFY(model.autoTarget());
        QCOMPARE(model.lastStarted(), QString());
        // The panel was never hidden in between: calling show() on a visible panel still counts as
        // a new showing and raises the token by one.
        QCOMPARE(model.showToken(), token + 1);
        QCOMPARE(m_controller->view()->notice(), QString());
        QVERIFY(!m_controller->view()->debouncePending());
        QCOMPARE(m_controller->previous(), targetWindow);
        QVERIFY(m_controller->panel()->acceptsFocus());

        m_front = 0x700001;
        m_controller->show();
        QCOMPARE(m_controller->previous(), 0x700001ul);
    }

    // The hot key: hides a visible panel and gives the focus back; shows a hidden one.
    void toggle()
    {
        m_controller->toggle();
        QVERIFY(m_controller->isVisible());
        QVERIFY(m_activated.isEmpty());
        m_controller->toggle();
        QVERIFY(!m_controller->isVisible());
        QCOMPARE(m_activated, QList<unsigned long>{targetWindow});
        // Hiding what is hidden activates nothing.
        m_controller->hide();
        QCOMPARE(m_activated.size(), 1);
    }

    // A click elsewhere hides the panel without giving the focus back; one inside does not.
    void clickElsewhere()
    {
        m_controller->show();
        const QRect frame = m_controller->panel()->frameGeometry();
        m_controller->mouseDownElsewhere(frame.center());
        QVERIFY(m_controller->isVisible());
        // bottomRight() is the last pixel inside the frame, so the offset is what takes the click
        // outside.
        m_controller->mouseDownElsewhere(frame.bottomRight() + QPoint(5, 5));
        QVERIFY(!m_controller->isVisible());
        QVERIFY(m_activated.isEmpty());
    }

    // Escape hides the panel and gives the focus to nobody.
    void escapeHides()
    {
        m_controller->show();
        QTest::keyClick(m_controller->panel(), Qt::Key_Escape);
        QVERIFY(!m_controller->isVisible());
        QVERIFY(m_activated.isEmpty());
    }

    // Return without a finished translation does nothing.
    void returnWithoutAFinishedTranslation_data()
    {
        QTest::addColumn<PanelModel::State>("state");
        QTest::addColumn<QString>("result");
        QTest::newRow("working") << PanelModel::State::working << "Hel";
        QTest::newRow("failed, with its failure text") << PanelModel::State::failed << "Ollama";
        // A finished state is not enough: this result is empty once trimmed, and there is nothing
        // to paste.
        QTest::newRow("done, only blanks") << PanelModel::State::done << " \n ";
        QTest::newRow("idle") << PanelModel::State::idle << "";
    }
    void returnWithoutAFinishedTranslation()
    {
        QFETCH(PanelModel::State, state);
        QFETCH(QString, result);
        m_clipboard->contents = userClipboard();
        m_controller->show();
        // Result and state are set directly, since translated() can only leave a finished
        // translation.
        m_controller->model().setResult(result);
        m_controller->model().setState(state);
        // Blocking on the task works because an ignored Return comes back before any wait. A
        // submit() that reached one would hang here, as nobody would fire it.
        QCOMPARE(QCoro::waitFor(m_controller->submit()), Outcome::Ignored);
        QVERIFY(m_controller->isVisible());
        QVERIFY(m_clipboard->savedContents.isEmpty());
        QVERIFY(m_keys->posted.isEmpty());
        QCOMPARE(m_clipboard->contents, userClipboard());
    }

    // The key per program in front: Ctrl+V, a terminal's own Ctrl+Shift+V, or none where no
    // key is known to paste without risk (xterm's Ctrl+Shift+V types a control character):
    // then nothing is touched, the panel stays open with the translation and says why.
    void pasteKeyPerProgram_data()
    {
        QTest::addColumn<QString>("frontClass");
        QTest::addColumn<bool>("holdsPty");
        QTest::addColumn<Posted>("posted");

        // The class alone settles kitty and urxvt, whose holdsPty is false. Where the class says
        // nothing, holdsPty decides: Gedit without a terminal gets Ctrl+V, while Foo with one gets
        // no key.
        QTest::newRow("editor: ctrl+v") << "Gedit" << false << Posted{{keysymV, ctrl}};
        QTest::newRow("browser: ctrl+v") << "firefox" << false << Posted{{keysymV, ctrl}};
        QTest::newRow("kitty: ctrl+shift+v") << "kitty" << false << Posted{{keysymV, ctrlShift}};
        QTest::newRow("gnome terminal: ctrl+shift+v")
            << "Gnome-terminal-server" << true << Posted{{keysymV, ctrlShift}};
        QTest::newRow("konsole: ctrl+shift+v") << "konsole" << true << Posted{{keysymV, ctrlShift}};
        QTest::newRow("xterm: none") << "XTerm" << true << Posted{};
        QTest::newRow("urxvt: none") << "URxvt" << false << Posted{};
        QTest::newRow("st: none") << "st-256color" << false << Posted{};
        QTest::newRow("unknown program holding a terminal: none") << "Foo" << true << Posted{};
    }
    void pasteKeyPerProgram()
    {
        QFETCH(QString, frontClass);
        QFETCH(bool, holdsPty);
        QFETCH(Posted, posted);
        readyToPaste(frontClass, holdsPty);
        // Replaces the handler from init(), so it takes the text itself. The fetch arrives while
        // the key is still being posted, which works only if the controller is already listening
        // for fetches before it posts.
        m_keys->onPost = [this] {
            m_textAtKey = clipboardText(m_clipboard->contents);
            m_clipboard->onFetched(targetRequestor);
        };
        QSignalSpy finished(m_controller.get(), &TypingController::pasteFinished);
        m_controller->submit();
        if (posted.isEmpty()) {
            // Checked without polling: this refusal is decided inside submit(), before the first
            // wait and before the clipboard is saved. The spy must therefore exist before submit()
            // is called.
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::NoSafeKey);
            QVERIFY(m_controller->isVisible());
            QCOMPARE(m_controller->view()->notice(),
                     TypingController::messageFor(Outcome::NoSafeKey));
            QVERIFY(m_clipboard->savedContents.isEmpty());
            QCOMPARE(m_clipboard->restores, 0);
            QVERIFY(m_activated.isEmpty());
        } else {
            // By this wait the panel is hidden and the target activated, but the key is not out
            // yet; it follows once the 250 ms are over.
            QTRY_COMPARE(m_sleep->pending(250ms), 1);
            QVERIFY(!m_controller->isVisible());
            QCOMPARE(m_activated, QList<unsigned long>{targetWindow});
            m_sleep->fire(250ms);
            QTRY_COMPARE(m_sleep->pending(quiet), 1);
            m_sleep->fire(quiet);
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::Fetched);
            QCOMPARE(m_textAtKey, QStringLiteral("Hello everyone"));
        }
        // From here on both branches must end alike: the clipboard is the user's, and the lock,
        // the watch and the submitting flag are released.
        QCOMPARE(m_keys->posted, posted);
        QCOMPARE(m_clipboard->contents, userClipboard());
        QVERIFY(!m_lock->isLocked());
        QVERIFY(!m_watch->isPaused());
        QVERIFY(!m_controller->isSubmitting());
    }

    // The user's clipboard comes back once the target has fetched our text and then asked
    // nothing for a while, not before, and not when someone else (a clipboard manager) fetched
    // it; or at the deadline when the target never asks.
    void restoreAfterTheFetchOrTheDeadline_data()
    {
        QTest::addColumn<bool>("targetFetches");
        QTest::newRow("the target fetches") << true;
        QTest::newRow("the target never asks") << false;
    }
    void restoreAfterTheFetchOrTheDeadline()
    {
        QFETCH(bool, targetFetches);
        readyToPaste();
        m_controller->fetchDeadline = 2000ms;
        QSignalSpy finished(m_controller.get(), &TypingController::pasteFinished);
        m_controller->submit();
        QTRY_COMPARE(m_sleep->pending(250ms), 1);
        // Our text is on the clipboard already during this first wait, so the lock and the pause
        // must be in force by now and last until the restore.
        QVERIFY(m_watch->isPaused());
        QVERIFY(m_lock->isLocked());
        QCOMPARE(clipboardText(m_clipboard->contents), QStringLiteral("Hello everyone"));
        m_sleep->fire(250ms);
        QTRY_COMPARE(m_keys->posted.size(), 1);
        QTRY_COMPARE(m_sleep->pending(2000ms), 1);

        // Still ours: the target has not taken the text yet.
        m_clipboard->onFetched(managerRequestor);
        // That nothing happens cannot be polled for. The short wait lets the event loop run, so
        // that a wrong restore would show in the checks below.
        QTest::qWait(5);
        QVERIFY(finished.isEmpty());
        QCOMPARE(clipboardText(m_clipboard->contents), QStringLiteral("Hello everyone"));
        QCOMPARE(m_clipboard->restores, 0);
        QVERIFY(m_watch->isPaused());

        if (targetFetches) {
            m_clipboard->onFetched(targetRequestor);
            // The fetch alone restores nothing; it only starts the quiet wait, during which our
            // text stays available.
            QTRY_COMPARE(m_sleep->pending(quiet), 1);
            QVERIFY(finished.isEmpty());
            QCOMPARE(clipboardText(m_clipboard->contents), QStringLiteral("Hello everyone"));
            m_sleep->fire(quiet);
        } else {
            m_sleep->fire(2000ms);
        }
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(),
                 targetFetches ? Outcome::Fetched : Outcome::Unfetched);
        QCOMPARE(m_clipboard->contents, userClipboard());
        QCOMPARE(m_clipboard->restores, 1);
        QVERIFY(!m_watch->isPaused());
        QVERIFY(!m_lock->isLocked());
        // The handler is removed, so a late request cannot reach a paste that is over.
        QVERIFY(!m_clipboard->onFetched);
        // A deadline that ends later changes nothing.
        m_sleep->fire(2000ms);
        QTest::qWait(5);
        QCOMPARE(m_clipboard->restores, 1);
        QCOMPARE(finished.size(), 1);
    }

    // A target may ask more than once: the list of formats, then the text, or the text again.
    // Each request gets our text; the user's clipboard comes back once the target has fetched
    // the text and then asked nothing for the quiet window, or at the serving limit for one
    // that never stops asking, or at the deadline for one that never fetched the text.
    void servedAsOftenAsTheTargetAsks_data()
    {
        // Each step is one event: "list" is a request that does not take the text, "text" one that
        // does, "other" a fetch by a stranger, and the remaining names end a wait. restoredAtStep
        // is the index, counted from 0, of the step that brings the user's clipboard back.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("restoredAtStep");
        QTest::addColumn<Outcome>("outcome");

        QTest::newRow("text, silence") << QStringList{"text", "quiet"} << 1 << Outcome::Fetched;
        // The silence counts from the last request.
        QTest::newRow("list and text, silence")
            << QStringList{"list", "text", "quiet", "quiet"} << 3 << Outcome::Fetched;
        // The first request opens a quiet window and the second falls inside it. The first "quiet"
        // therefore only leads to a new window, and the one at index 3, with no request in it,
        // restores.
        QTest::newRow("text twice")
            << QStringList{"text", "text", "quiet", "quiet"} << 3 << Outcome::Fetched;
        // Two windows see a request: the first the second text, the next the list and the text.
        // Only the third, ending at index 6, stays silent.
        QTest::newRow("text three times, a quiet window between")
            << QStringList{"text", "text", "quiet", "list", "text", "quiet", "quiet"} << 6
            << Outcome::Fetched;
        QTest::newRow("the deadline does not cut a fetch short")
            << QStringList{"text", "deadline", "quiet"} << 2 << Outcome::Fetched;
        QTest::newRow("another program asks meanwhile")
            << QStringList{"text", "other", "quiet"} << 2 << Outcome::Fetched;
        // Silence after a mere list does not end the paste, because the text was never taken. It
        // goes on to the deadline and ends as Unfetched.
        QTest::newRow("only the list")
            << QStringList{"list", "quiet", "deadline"} << 2 << Outcome::Unfetched;
        // The windows ending at 2 and 4 both saw a request, so silence never comes and the serving
        // limit ends the paste at 5. The text was taken, so it still counts as Fetched.
        QTest::newRow("asks without end")
            << QStringList{"text", "text", "quiet", "text", "quiet", "limit"} << 5
            << Outcome::Fetched;
    }
    void servedAsOftenAsTheTargetAsks()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, restoredAtStep);
        QFETCH(Outcome, outcome);
        readyToPaste();
        QSignalSpy finished(m_controller.get(), &TypingController::pasteFinished);
        m_controller->submit();
        QTRY_COMPARE(m_sleep->pending(250ms), 1);
        m_sleep->fire(250ms);
        QTRY_COMPARE(m_keys->posted.size(), 1);
        QTRY_COMPARE(m_sleep->pending(fetchLimit), 1);
        for (int i = 0; i < steps.size(); ++i) {
            const QString &step = steps.at(i);
            if (step == u"list") {
                m_clipboard->onServed(targetRequestor);
            } else if (step == u"text") {
                m_clipboard->onServed(targetRequestor);
                m_clipboard->onFetched(targetRequestor);
            } else if (step == u"other") {
                m_clipboard->onServed(managerRequestor);
                m_clipboard->onFetched(managerRequestor);
            } else {
                const auto length = step == u"quiet"      ? quiet
                                    : step == u"deadline" ? fetchLimit
                                                          : servingLimit;
                // Firing before the controller has reached this wait would wake nothing, so the
                // step first polls until exactly one wait of this length is pending.
                QTRY_COMPARE(m_sleep->pending(length), 1);
                m_sleep->fire(length);
            }
            // Each step before the restoring one must leave our text in place. The restoring step
            // is the last in every row and is checked after the loop.
            if (i < restoredAtStep) {
                QTest::qWait(5);
                QVERIFY2(finished.isEmpty(), qPrintable(step));
                QCOMPARE(clipboardText(m_clipboard->contents), QStringLiteral("Hello everyone"));
                QCOMPARE(m_clipboard->restores, 0);
            }
        }
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), outcome);
        QCOMPARE(m_clipboard->contents, userClipboard());
        QCOMPARE(m_clipboard->restores, 1);
        QVERIFY(!m_clipboard->onFetched);
        QVERIFY(!m_clipboard->onServed);
        QVERIFY(!m_lock->isLocked());
        QVERIFY(!m_watch->isPaused());
    }

    // With no window remembered, the paste goes to the program in front after the panel hides,
    // and any fetch counts.
    void noPreviousWindow()
    {
        // Our own window is in front at the very first showing, so there is no earlier program to
        // fall back on and previous() stays 0.
        m_front = ownWindow;
        m_clipboard->contents = userClipboard();
        m_controller->show();
        QCOMPARE(m_controller->previous(), 0ul);
        translated();
        // Changed only after show(): the expected Ctrl+Shift+V proves that the key is chosen from
        // the program in front at the paste, not at the showing.
        m_clipboard->frontApp = QStringLiteral("kitty");
        QSignalSpy finished(m_controller.get(), &TypingController::pasteFinished);
        m_controller->submit();
        QTRY_COMPARE(m_sleep->pending(250ms), 1);
        m_sleep->fire(250ms);
        QTRY_COMPARE(m_keys->posted, (Posted{{keysymV, ctrlShift}}));
        // The same stranger's fetch is ignored when a target is known. Here there is no window to
        // compare it with, so it starts the quiet wait.
        m_clipboard->onFetched(managerRequestor);
        QTRY_COMPARE(m_sleep->pending(quiet), 1);
        m_sleep->fire(quiet);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(m_clipboard->contents, userClipboard());
        QVERIFY(m_activated.isEmpty());
    }

    // A clipboard that cannot be saved whole is never replaced: no paste, a message, the panel
    // stays with the translation.
    void incompleteSave()
    {
        readyToPaste();
        // Set after readyToPaste(), which puts a complete clipboard in place. Restoring a partial
        // copy would lose the formats that could not be saved, so the paste has to stop before
        // replacing anything.
        ClipboardContents partial = userClipboard();
        partial.complete = false;
        m_clipboard->contents = partial;
        QSignalSpy finished(m_controller.get(), &TypingController::pasteFinished);
        m_controller->submit();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::ClipboardNotSaved);
        QCOMPARE(m_clipboard->contents, partial);
        QCOMPARE(m_clipboard->restores, 0);
        QVERIFY(m_keys->posted.isEmpty());
        QVERIFY(m_controller->isVisible());
        QCOMPARE(m_controller->model().result(), QStringLiteral("Hello everyone"));
        QCOMPARE(m_controller->view()->notice(),
                 TypingController::messageFor(Outcome::ClipboardNotSaved));
        QVERIFY(!m_lock->isLocked());
        QVERIFY(!m_watch->isPaused());
        QVERIFY(!m_controller->isSubmitting());
    }

    // Keys the user never lets go: nothing is posted and the clipboard comes back at once.
    void keysNeverReleased()
    {
        readyToPaste();
        // The held keys are noticed only after the 250 ms wait, when our text is already on the
        // clipboard and the panel is hidden. Unlike a failed save, this outcome has to undo both.
        m_keys->keysUp = false;
        QSignalSpy finished(m_controller.get(), &TypingController::pasteFinished);
        m_controller->submit();
        QTRY_COMPARE(m_sleep->pending(250ms), 1);
        m_sleep->fire(250ms);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::KeysHeld);
        QCOMPARE(m_clipboard->contents, userClipboard());
        QVERIFY(m_controller->isVisible());
        QVERIFY(!m_lock->isLocked());
    }

    // The paste waits for a copy-read that holds the clipboard, and a second Return during a
    // paste does nothing.
    void pasteTakesTheClipboardLock()
    {
        readyToPaste();
        std::optional<ClipboardLock::Guard> other;
        // The lambda takes its arguments as parameters and captures nothing: the closure is gone
        // after this statement, and a coroutine that resumed later could not use its captures.
        [](ClipboardLock &lock, std::optional<ClipboardLock::Guard> &out) -> QCoro::Task<> {
            out = co_await lock.acquire();
        }(*m_lock, other);
        // The lock was free, so acquire() finishes at once. The guard holds the lock until the
        // optional is reset.
        QVERIFY(other);
        QSignalSpy finished(m_controller.get(), &TypingController::pasteFinished);
        m_controller->submit();
        QTest::qWait(5);
        // Saving comes after the lock; otherwise the copy-read's temporary text could be saved as
        // the user's clipboard.
        QVERIFY(m_clipboard->savedContents.isEmpty());
        // The first Return has not got the lock yet, but the paste already counts as running, so
        // the second is turned away and does not queue behind it.
        QCOMPARE(QCoro::waitFor(m_controller->submit()), Outcome::Ignored);
        other.reset();
        QTRY_COMPARE(m_sleep->pending(250ms), 1);
        QCOMPARE(m_clipboard->savedContents.size(), 1);
        m_keys->onPost = [this] { m_clipboard->onFetched(targetRequestor); };
        m_sleep->fire(250ms);
        QTRY_COMPARE(m_sleep->pending(quiet), 1);
        m_sleep->fire(quiet);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(m_keys->posted.size(), 1);
        QCOMPARE(m_clipboard->contents, userClipboard());
    }

    // Our own paste is not a terminal's copy.
    void pasteIsNotATerminalCopy()
    {
        // kitty is a terminal, so a clipboard change while it is in front could be taken for a
        // copy made there.
        readyToPaste(QStringLiteral("kitty"));
        m_keys->onPost = [this] {
            m_watch->noteChange();
            m_clipboard->onFetched(targetRequestor);
        };
        QSignalSpy finished(m_controller.get(), &TypingController::pasteFinished);
        m_controller->submit();
        QTRY_COMPARE(m_sleep->pending(250ms), 1);
        // One change is noted before the key and one while it is posted, both within the time the
        // watch is paused.
        m_watch->noteChange();
        m_sleep->fire(250ms);
        QTRY_COMPARE(m_sleep->pending(quiet), 1);
        m_sleep->fire(quiet);
        QTRY_COMPARE(finished.size(), 1);
        // Asked after the watch has resumed: changes noted during the pause must be dropped, not
        // kept for later.
        QVERIFY(!m_watch->isRecentTerminalCopy(QStringLiteral("kitty")));
    }
};

// The panel is a widget, so these tests need a full application object, unlike the shortcut tests.
QTEST_MAIN(TestTypingController)
#include "tst_typingcontroller.moc"
