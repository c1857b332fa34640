// Typing mode for real under Xvfb: the user types into the typing panel with xdotool, presses
// Return, and the translation lands in a window of another process while the user's clipboard
// (several formats, owned by another client) is back afterwards, read with xclip.
#include "FakeClock.h"
#include "FakeEngineClients.h"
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
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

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
    QByteArray clipboardAs(const QString &target)
    {
        const QString path = m_env->root() + QStringLiteral("/clipboard-out");
        QProcess xclip;
        xclip.setStandardOutputFile(path);
        QSignalSpy finished(&xclip, &QProcess::finished);
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-o"), QStringLiteral("-t"), target});
        if (!finished.wait(10000))
            return "(xclip did not end)";
        QFile out(path);
        if (!out.open(QIODevice::ReadOnly))
            return "(no output)";
        return out.readAll();
    }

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

        FakeClock clock;
        X11Clipboard clipboard(*m_x);
        X11KeyPoster keys(*m_x);
        ClipboardWatch watch(
            clock, [&] { return clipboard.frontAppClass(); },
            [&] { return clipboard.ownsClipboard(); });
        ClipboardLock lock;
        FakeEngineClients clients;
        clients.replies[QStringLiteral("ollama")] =
            EngineOutcome::success(QStringLiteral("Hello everyone"));
        TypingController controller(clipboard, keys, watch, lock, &clients);
        controller.model().setHistoryDelay(1h);
        controller.view()->setDebounceDelay(0ms);
        // Only a failure waits for it.
        controller.fetchDeadline = 20s;
        X11Connection &x = *m_x;
        controller.desktop.activeWindow = [&] { return x.activeWindow(); };
        controller.desktop.isOwnWindow = [&](unsigned long w) { return x.isOwnWindow(w); };
        controller.desktop.activate = [&](unsigned long w) { x.activateWindow(w); };
        controller.desktop.sameClient = [&](unsigned long a, unsigned long b) {
            return x.clientBase(a) == x.clientBase(b);
        };
        controller.desktop.prewarm = [] {};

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
        QVERIFY(!watch.isPaused());
        QVERIFY(!lock.isLocked());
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
