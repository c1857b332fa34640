// Typing mode for real under Xvfb: the user types into the typing panel with xdotool, presses
// Return, and the translation lands in a window of another process while the user's clipboard
// (several formats, owned by another client) is back afterwards, read with xclip.
#include "FakeClock.h"
#include "FakeEngineClients.h"
#include "ManualSleep.h"
#include "TestEnvironment.h"
#include "X11TestClient.h"
#include "X11TestTools.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/TypingController.h"
#include "panel/PanelModel.h"
#include "panel/PlainTextEditor.h"
#include "panel/TypingView.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyPoster.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <X11/Xlib.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Outcome = TypingController::PasteOutcome;

class TestX11Typing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<X11Connection> m_x;
    X11TestClient m_other;
    std::vector<std::unique_ptr<QProcess>> m_programs;

    void run(const QString &tool, const QStringList &arguments)
    {
        QVERIFY2(X11TestTools::run(tool, arguments).ended, qPrintable(tool));
        X11TestTools::settle(*m_x);
    }
    QByteArray clipboardAs(const QString &target)
    {
        return X11TestTools::clipboardAs(target, m_env->root() + QStringLiteral("/clipboard-out"));
    }
    QProcess &start(const QString &program, const QStringList &arguments)
    {
        m_programs.push_back(std::make_unique<QProcess>());
        m_programs.back()->start(program, arguments);
        return *m_programs.back();
    }
    // The program's next line of output; it needs nothing from our connection to write it.
    static QByteArray lineOf(QProcess &process)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return "(no line)";
        }
        return process.readLine().trimmed();
    }

    // Waits, 10 s at most, until `condition` holds, while our connection keeps answering other
    // programs: a test's wait never lets the loop sleep, so the events Xlib has queued already
    // are handed out here.
    bool whileServing(const std::function<bool()> &condition)
    {
        const QDeadlineTimer deadline(10000);
        for (;;) {
            X11TestTools::settle(*m_x);
            if (condition())
                return true;
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
    }
    // The program's next line of output, read while our connection keeps answering it.
    QByteArray lineServed(QProcess &process)
    {
        return whileServing([&] { return process.canReadLine(); }) ? process.readLine().trimmed()
                                                                   : QByteArray("(no line)");
    }

    // The controller over the real clipboard and keyboard; its desktop is this connection.
    struct Typing
    {
        explicit Typing(X11Connection &x)
            : clipboard(x)
            , keys(x)
            , watch(
                  clock, [this] { return clipboard.frontAppClass(); },
                  [this] { return clipboard.ownsClipboard(); })
            , controller(clipboard, keys, watch, lock, &clients)
        {
            clients.replies[QStringLiteral("ollama")] =
                EngineOutcome::success(QStringLiteral("Hello everyone"));
            controller.model().setHistoryDelay(1h);
            controller.view()->setDebounceDelay(0ms);
            // Only a failure waits for it.
            controller.fetchDeadline = 20s;
            TypingController::Desktop &desktop = controller.desktop;
            desktop.activeWindow = [&x] { return x.activeWindow(); };
            desktop.isOwnWindow = [&x](unsigned long w) { return x.isOwnWindow(w); };
            desktop.activate = [&x](unsigned long w) { x.activateWindow(w); };
            desktop.sameClient = [&x](unsigned long a, unsigned long b) {
                return x.clientBase(a) == x.clientBase(b);
            };
            desktop.prewarm = [] {};
        }
        FakeClock clock;
        X11Clipboard clipboard;
        X11KeyPoster keys;
        ClipboardWatch watch;
        ClipboardLock lock;
        FakeEngineClients clients;
        TypingController controller;
    };

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_other.isOpen()); }
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_x = X11Connection::open();
        QVERIFY(m_x);
    }
    void cleanup()
    {
        for (const std::unique_ptr<QProcess> &program : m_programs) {
            program->kill();
            program->waitForFinished();
        }
        m_programs.clear();
        m_other.setActiveWindow(0);
        m_x.reset();
        m_env.reset();
    }

    void typeTranslateAndPaste()
    {
        // The user's clipboard, in another program.
        QProcess &peer = start(QStringLiteral(CLIPBOARD_PEER),
                               {QStringLiteral("owner"), QStringLiteral("UTF8_STRING=user text"),
                                QStringLiteral("text/html=<b>user</b>"),
                                QStringLiteral("application/x-vel-test=data 42")});
        QVERIFY(lineOf(peer).toULong() != 0);
        // The program the user was writing in, its text selected.
        QProcess &target = start(QStringLiteral(SELECTION_WINDOW),
                                 {QStringLiteral("--report-text"), QStringLiteral("selected")});
        const unsigned long window = lineOf(target).toULong();
        QVERIFY(window != 0);
        m_other.setActiveWindow(window);

        Typing typing(*m_x);
        TypingController &controller = typing.controller;
        controller.show();
        QCOMPARE(controller.previous(), window);
        QTRY_VERIFY(controller.panel()->isActiveWindow());
        QTRY_VERIFY(controller.view()->editor()->hasFocus());

        run(QStringLiteral("xdotool"), {"type", "--delay", "30", "Ciao a tutti"});
        QTRY_COMPARE(controller.model().source(), QStringLiteral("Ciao a tutti"));
        QTRY_COMPARE(controller.model().state(), PanelModel::State::done);

        QSignalSpy finished(&controller, &TypingController::pasteFinished);
        run(QStringLiteral("xdotool"), {"key", "Return"});
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::Fetched);
        QVERIFY(!controller.isVisible());
        QCOMPARE(lineOf(target), QByteArray("text:Hello everyone"));

        // The user's clipboard, every format, as before.
        const QByteArray targets = clipboardAs(QStringLiteral("TARGETS"));
        QVERIFY2(targets.contains("text/html"), targets.constData());
        QVERIFY2(targets.contains("application/x-vel-test"), targets.constData());
        QCOMPARE(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("user text"));
        QCOMPARE(clipboardAs(QStringLiteral("text/html")), QByteArray("<b>user</b>"));
        QCOMPARE(clipboardAs(QStringLiteral("application/x-vel-test")), QByteArray("data 42"));
        QVERIFY(!typing.watch.isPaused());
        QVERIFY(!typing.lock.isLocked());
    }

    // A program that reads the clipboard more than once for one paste (the list of formats,
    // then the text, each time) gets our text every time; the user's clipboard comes back only
    // once it has stopped asking.
    void targetReadsMoreThanOnce_data()
    {
        QTest::addColumn<int>("reads");
        QTest::newRow("twice") << 2;
        QTest::newRow("three times") << 3;
    }
    void targetReadsMoreThanOnce()
    {
        QFETCH(int, reads);
        QProcess &peer = start(QStringLiteral(CLIPBOARD_PEER),
                               {QStringLiteral("owner"), QStringLiteral("UTF8_STRING=user text")});
        QVERIFY(lineOf(peer).toULong() != 0);
        QProcess &target = start(QStringLiteral(CLIPBOARD_PEER), {QStringLiteral("paster")});
        const unsigned long window = lineOf(target).toULong();
        QVERIFY(window != 0);
        m_other.setActiveWindow(window);
        m_x->activateWindow(window);

        Typing typing(*m_x);
        TypingController &controller = typing.controller;
        ManualSleep sleep;
        controller.sleep = sleep.function();
        // A busy machine may answer the save slowly; a refusal is not what this test is about.
        typing.clipboard.setReadTimeout(10s);
        controller.show();
        QCOMPARE(controller.previous(), window);
        QTRY_VERIFY(controller.panel()->isActiveWindow());
        controller.model().start(QStringLiteral("Ciao a tutti"));
        QCOMPARE(controller.model().state(), PanelModel::State::done);
        QSignalSpy finished(&controller, &TypingController::pasteFinished);
        controller.submit();
        QVERIFY(whileServing([&] { return sleep.pending(controller.pasteDelay) == 1; }));
        sleep.fire(controller.pasteDelay);

        QCOMPARE(lineServed(target), QByteArray("text:Hello everyone"));
        for (int read = 1; read < reads; ++read) {
            target.write("\n");
            QCOMPARE(lineServed(target), QByteArray("text:Hello everyone"));
        }
        QVERIFY(finished.isEmpty());

        // Silence from the target: the quiet window runs out.
        while (finished.isEmpty()) {
            QVERIFY(whileServing(
                [&] { return sleep.pending(controller.quietWindow) == 1 || !finished.isEmpty(); }));
            sleep.fire(controller.quietWindow);
            QVERIFY(whileServing([&] { return true; }));
        }
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::Fetched);
        QCOMPARE(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("user text"));
        target.write("\n");
        QCOMPARE(lineServed(target), QByteArray("text:user text"));
    }

    // In a terminal that pastes with Ctrl+Shift+V the translation reaches the command line;
    // xterm, where that chord types a control character, gets no key: its line stays clean,
    // the user's clipboard untouched and the panel open.
    void terminalPaste_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("sakura") << "sakura" << Outcome::Fetched
                                << QByteArray("line:Hello everyoneprobe\n");
        QTest::newRow("xterm") << "xterm" << Outcome::NoSafeKey << QByteArray("line:probe\n");
    }
    void terminalPaste()
    {
        QFETCH(QString, program);
        QFETCH(Outcome, outcome);
        QFETCH(QByteArray, line);
        QProcess &peer = start(QStringLiteral(CLIPBOARD_PEER),
                               {QStringLiteral("owner"), QStringLiteral("UTF8_STRING=user text"),
                                QStringLiteral("text/html=<b>user</b>")});
        QVERIFY(lineOf(peer).toULong() != 0);

        m_programs.push_back(std::make_unique<QProcess>());
        QProcess &terminal = *m_programs.back();
        const QString log = X11TestTools::startLoggingTerminal(terminal, program, m_env->root());
        QVERIFY(!log.isEmpty());
        QVERIFY2(terminal.waitForStarted(), qPrintable(program));
        QTRY_COMPARE_WITH_TIMEOUT(X11TestTools::contentsOf(log), QByteArray("ready\n"), 20000);
        unsigned long window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = X11TestTools::windowOf(*m_x, terminal.processId())) != 0,
                                 20000);
        m_other.setActiveWindow(window);
        m_x->activateWindow(window);

        Typing typing(*m_x);
        TypingController &controller = typing.controller;
        controller.show();
        QCOMPARE(controller.previous(), window);
        controller.model().start(QStringLiteral("Ciao a tutti"));
        QCOMPARE(controller.model().state(), PanelModel::State::done);
        auto paste = controller.submit();
        QCOMPARE(QCoro::waitFor(paste), outcome);
        QCOMPARE(controller.isVisible(), outcome == Outcome::NoSafeKey);
        if (outcome == Outcome::NoSafeKey)
            m_x->activateWindow(window);

        // Typed after the paste: the line holds what was pasted, and nothing else.
        run(QStringLiteral("xdotool"), {"type", "--delay", "20", "probe"});
        run(QStringLiteral("xdotool"), {"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(X11TestTools::contentsOf(log).contains("probe"), 10000);
        QCOMPARE(X11TestTools::contentsOf(log), QByteArray("ready\n") + line);
        QCOMPARE(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("user text"));
        QCOMPARE(clipboardAs(QStringLiteral("text/html")), QByteArray("<b>user</b>"));
    }

    // What the clipboard reports: a fetch of our content, with the window that asked; a list
    // of formats is not one.
    void clipboardReportsFetches()
    {
        X11Clipboard clipboard(*m_x);
        QList<unsigned long> requestors;
        clipboard.onFetched = [&](unsigned long requestor) { requestors.append(requestor); };
        clipboard.setText(QStringLiteral("ours"));
        QCOMPARE(clipboardAs(QStringLiteral("TARGETS")).isEmpty(), false);
        QCOMPARE(clipboardAs(QStringLiteral("TIMESTAMP")).isEmpty(), false);
        QTest::qWait(20);
        QVERIFY(requestors.isEmpty());
        QCOMPARE(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("ours"));
        QTRY_COMPARE(requestors.size(), 1);
        QVERIFY(requestors.first() != 0);
        QVERIFY(!m_x->isOwnWindow(requestors.first()));
    }
};

QTEST_MAIN(TestX11Typing)
#include "tst_x11typing.moc"
