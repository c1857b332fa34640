#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "X11TestClient.h"
#include "X11TestTools.h"
#include "app/AppDelegate.h"
#include "app/BundleInfo.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/PanelPlacement.h"
#include "app/SingleInstance.h"
#include "app/UnixSignals.h"
#include "app/UpdateChecker.h"
#include "app/Updater.h"
#include "engines/EngineEndpoints.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <memory>

namespace {
QByteArray ollamaLine(const QString &content)
{
    return QJsonDocument(QJsonObject{{u"message"_qs, QJsonObject{{u"content"_qs, content}}}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}
} // namespace

// Runs on a real X display with a tray host.
class TestAppDelegate : public QObject
{
    Q_OBJECT

    X11TestClient m_other;
    std::vector<std::unique_ptr<QProcess>> m_programs;

    // Another program, ended in cleanup().
    QProcess &
    startProgram(const QString &program, const QStringList &arguments,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_programs.push_back(std::make_unique<QProcess>());
        QProcess &process = *m_programs.back();
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        return process;
    }
    static void run(const QStringList &xdotool)
    {
        QVERIFY(X11TestTools::run(QStringLiteral("xdotool"), xdotool).succeeded);
        X11TestTools::settle(*X11Connection::shared());
    }
    // The local model server of the user settings answers every request with `translation`.
    static void serveTranslations(MockHttpServer &server, const QString &translation)
    {
        EngineEndpoints::setCurrent(EngineEndpoints::allAt(server.baseUrl()));
        UserDefaults::standard().setValue(u"ollamaURL"_qs, server.baseUrl().toString());
        UserDefaults::standard().setValue(u"engineOrder"_qs, QJsonArray{u"ollama"_qs});
        server.setDefaultReply(
            MockHttpServer::Reply::text(200, ollamaLine(translation), "application/x-ndjson"));
    }
    // The window under the pointer, and the focus, still belong to the other program.
    static unsigned long focusWindow() { return X11Desktop::focusWindow(); }
    static QProcessEnvironment programEnvironment(const QString &runtime)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        return environment;
    }

    // The CLIPBOARD's text as another program reads it, the event loop running meanwhile.
    static QByteArray clipboardText()
    {
        QProcess xclip;
        QSignalSpy finished(&xclip, &QProcess::finished);
        xclip.start(u"xclip"_qs, {u"-selection"_qs, u"clipboard"_qs, u"-o"_qs});
        if (!finished.wait(10000))
            return "(xclip did not end)";
        return xclip.exitCode() == 0 ? xclip.readAllStandardOutput() : QByteArray("(empty)");
    }

    static QByteArray nextLine(QProcess &process)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return "(no line)";
        }
        return process.readLine().trimmed();
    }

private Q_SLOTS:
    // Whatever feed this build was configured with, no test reaches it.
    void initTestCase()
    {
        BundleInfo::overrideForTesting(
            BundleInfo::Values{u"0.1"_qs, std::nullopt, std::nullopt, std::nullopt});
    }
    void cleanupTestCase() { BundleInfo::overrideForTesting(std::nullopt); }
    void cleanup()
    {
        for (const std::unique_ptr<QProcess> &program : m_programs) {
            program->kill();
            program->waitForFinished();
        }
        m_programs.clear();
        m_other.setActiveWindow(0);
        EngineEndpoints::setCurrent(EngineEndpoints::production());
    }

    // Another program holds a selection; a double tap of Alt shows its translation beside the
    // pointer, served by the local model server, and the focus never leaves that program.
    void doubleTapTranslatesTheSelection_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("helper window") << u"helper"_qs;
        QTest::newRow("xterm") << u"xterm"_qs;
    }
    void doubleTapTranslatesTheSelection()
    {
        QFETCH(QString, program);
        TestEnvironment env;
        MockHttpServer server;
        serveTranslations(server, u"Buongiorno a tutti"_qs);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.model().setHistoryDelay(std::chrono::hours(1));

        unsigned long window = 0;
        QString selected;
        if (program == u"helper"_qs) {
            selected = u"Good morning everybody"_qs;
            QProcess &helper = startProgram(QStringLiteral(SELECTION_WINDOW), {selected});
            QSignalSpy ready(&helper, &QProcess::readyReadStandardOutput);
            QVERIFY(ready.wait(10000));
            window = helper.readAllStandardOutput().trimmed().toULong();
        } else {
            selected = u"morning"_qs;
            startProgram(u"xterm"_qs, {u"-geometry"_qs, u"40x5+0+0"_qs, u"-e"_qs, u"sh"_qs,
                                       u"-c"_qs, u"echo Good morning; exec sleep 600"_qs});
            const X11TestTools::Result found = X11TestTools::run(
                u"xdotool"_qs, {u"search"_qs, u"--sync"_qs, u"--class"_qs, u"xterm"_qs});
            QVERIFY(found.ended);
            // The window of the most recent one.
            QProcess search;
            search.start(u"xdotool"_qs, {u"search"_qs, u"--class"_qs, u"xterm"_qs});
            QVERIFY(search.waitForFinished(10000));
            const QList<QByteArray> ids = search.readAllStandardOutput().trimmed().split('\n');
            window = ids.last().toULong();
            m_other.setActiveWindow(window);
            // A double click on the second word selects it: xterm owns PRIMARY. xterm draws the
            // words once it has read them from its terminal, which can be after its window
            // shows: click again, past xterm's double-click time, until there is a word there.
            bool owned = false;
            for (int attempt = 0; attempt < 20 && !owned; ++attempt) {
                run({u"mousemove"_qs, u"--window"_qs, QString::number(window), u"50"_qs, u"8"_qs,
                     u"click"_qs, u"--repeat"_qs, u"2"_qs, u"1"_qs});
                owned =
                    QTest::qWaitFor([&] { return m_other.selectionOwner("PRIMARY") != 0; }, 600);
            }
            QVERIFY(owned);
        }
        QVERIFY(window != 0);
        m_other.setActiveWindow(window);
        QTRY_COMPARE(X11Connection::shared()->activeWindow(), window);
        const unsigned long focus = focusWindow();

        run({u"mousemove"_qs, u"600"_qs, u"400"_qs});
        run({u"key"_qs, u"--delay"_qs, u"60"_qs, u"Alt_L"_qs, u"Alt_L"_qs});
        FloatingPanel *panel = delegate.panel();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.model().state(), PanelModel::State::done, 10000);
        QCOMPARE(delegate.model().source(), selected);
        QCOMPARE(delegate.model().result(), u"Buongiorno a tutti"_qs);
        QCOMPARE(delegate.model().activeEngine(), u"ollama"_qs);
        QVERIFY(server.lastRequest().body.contains(selected.toUtf8()));
        QCOMPARE(panel->pos(), PanelPlacement::topLeftNear(QPoint(600, 400)));
        QCOMPARE(delegate.lastMouse(), QPoint(600, 400));
        QVERIFY(!panel->isActiveWindow());
        QCOMPARE(X11Connection::shared()->activeWindow(), window);
        QCOMPARE(focusWindow(), focus);
    }

    // Nothing selected: the text under the pointer is read from the other program's window.
    void doubleTapReadsTheScreen()
    {
        TestEnvironment env;
        MockHttpServer server;
        serveTranslations(server, u"Il gatto dorme sul divano"_qs);
        UserDefaults::standard().setValue(u"ocrEnabled"_qs, true);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.model().setHistoryDelay(std::chrono::hours(1));

        startProgram(u"xterm"_qs, {u"-geometry"_qs, u"40x4+100+100"_qs, u"-fa"_qs,
                                   u"DejaVu Sans Mono"_qs, u"-fs"_qs, u"20"_qs, u"-e"_qs, u"sh"_qs,
                                   u"-c"_qs, u"echo The cat sleeps; exec sleep 600"_qs});
        QVERIFY(X11TestTools::run(u"xdotool"_qs,
                                  {u"search"_qs, u"--sync"_qs, u"--class"_qs, u"xterm"_qs})
                    .ended);
        QProcess search;
        search.start(u"xdotool"_qs, {u"search"_qs, u"--class"_qs, u"xterm"_qs});
        QVERIFY(search.waitForFinished(10000));
        const unsigned long window =
            search.readAllStandardOutput().trimmed().split('\n').last().toULong();
        m_other.setActiveWindow(window);
        // Let it draw its text.
        QTest::qWait(300);

        run({u"mousemove"_qs, u"--window"_qs, QString::number(window), u"60"_qs, u"16"_qs});
        QSignalSpy shown(&delegate, &AppDelegate::panelShown);
        run({u"key"_qs, u"--delay"_qs, u"60"_qs, u"Alt_L"_qs, u"Alt_L"_qs});
        QTRY_COMPARE_WITH_TIMEOUT(delegate.model().state(), PanelModel::State::done, 20000);
        QVERIFY2(delegate.model().source().contains(u"cat sleeps"_qs),
                 qPrintable(delegate.model().source()));
        QVERIFY(delegate.model().fromOCR());
        QCOMPARE(delegate.model().result(), u"Il gatto dorme sul divano"_qs);
        // Shown once, as soon as the screen was captured.
        QCOMPARE(shown.size(), 1);
        QVERIFY(delegate.panel()->isVisible());
        QCOMPARE(X11Connection::shared()->activeWindow(), window);
    }

    // A click in another program hides the panel unless windows are pinned; the reader
    // window's rule gets the point after it.
    void outsideClick_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::newRow("not pinned") << false;
        QTest::newRow("pinned") << true;
    }
    void outsideClick()
    {
        QFETCH(bool, pinned);
        TestEnvironment env;
        UserDefaults::standard().setValue(u"pinnedWindows"_qs, pinned);
        AppDelegate delegate;
        QList<QPoint> clicks;
        delegate.clickedOutside = [&](QPoint point) { clicks.append(point); };
        delegate.applicationDidFinishLaunching();
        delegate.show(QPoint(300, 200));
        QTRY_VERIFY(delegate.panel()->isVisible());
        // A click on the panel itself is ours: nothing happens.
        const QPoint inside = delegate.panel()->geometry().center();
        run({u"mousemove"_qs, QString::number(inside.x()), QString::number(inside.y()), u"click"_qs,
             u"3"_qs});
        QVERIFY(delegate.panel()->isVisible());
        run({u"mousemove"_qs, u"1000"_qs, u"700"_qs, u"click"_qs, u"1"_qs});
        if (pinned) {
            QVERIFY(delegate.panel()->isVisible());
            QVERIFY(clicks.isEmpty());
        } else {
            QTRY_VERIFY(!delegate.panel()->isVisible());
            QCOMPARE(clicks, QList<QPoint>{QPoint(1000, 700)});
        }
    }

    // A second start of the program hands "reopen" to this one and ends with status 0.
    void secondStartReopens()
    {
        TestEnvironment env;
        QTemporaryDir runtime;
        SingleInstance instance(runtime.path());
        QCOMPARE(instance.claim(), SingleInstance::Role::Primary);
        AppDelegate delegate;
        int sessions = 0;
        delegate.showSession = [&] { ++sessions; };
        connect(&instance, &SingleInstance::reopenRequested, &delegate,
                &AppDelegate::applicationShouldHandleReopen);
        // A login launch: the session window does not open by itself.
        qputenv("VELMORANTH_AUTOSTART", "1");
        delegate.applicationDidFinishLaunching();
        qunsetenv("VELMORANTH_AUTOSTART");
        QVERIFY(!delegate.wantsSessionAtStart());
        const int atLaunch = sessions;

        QProcess &second =
            startProgram(QStringLiteral(VELMORANTH_EXE), {}, programEnvironment(runtime.path()));
        QSignalSpy finished(&second, &QProcess::finished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(sessions, atLaunch + 1);

        // Stored off: the call is still answered, nothing opens.
        UserDefaults::standard().setValue(u"openSessionFromDock"_qs, false);
        QProcess &third =
            startProgram(QStringLiteral(VELMORANTH_EXE), {}, programEnvironment(runtime.path()));
        QSignalSpy thirdFinished(&third, &QProcess::finished);
        QVERIFY(thirdFinished.wait(20000));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(sessions, atLaunch + 1);
    }

    // Two copies started at the same moment: one runs, the other hands over and ends; SIGTERM
    // then ends the one that runs the clean way, its settings written.
    void twoStartsAtOnceThenSigterm()
    {
        TestEnvironment env;
        QTemporaryDir runtime;
        const QProcessEnvironment environment = programEnvironment(runtime.path());
        QProcess &a = startProgram(QStringLiteral(VELMORANTH_EXE), {}, environment);
        QProcess &b = startProgram(QStringLiteral(VELMORANTH_EXE), {}, environment);
        QVERIFY(a.waitForStarted() && b.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 20000);
        QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess &running = &ended == &a ? b : a;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        QVERIFY(running.state() == QProcess::Running);
        QVERIFY(QFile::exists(runtime.filePath(u"velmoranth.socket"_qs)));
        QCOMPARE(QFile::permissions(runtime.filePath(u"velmoranth.socket"_qs)) &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        ::kill(running.processId(), SIGTERM);
        QVERIFY(running.waitForFinished(20000));
        QCOMPARE(running.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.exitCode(), 0);
        QFile defaults(UserDefaults::standardPath());
        QVERIFY(defaults.open(QIODevice::ReadOnly));
        QVERIFY(defaults.readAll().contains("shortcut.typing"));
        // Lock and socket go with it: the next start runs.
        QVERIFY(!QFile::exists(runtime.filePath(u"velmoranth.socket"_qs)));
    }

    // SIGTERM runs the quit steps: a setting still waiting for its save is written.
    void sigtermFlushesTheSettings()
    {
        TestEnvironment env;
        UnixSignals endSignals({SIGTERM});
        connect(&endSignals, &UnixSignals::received, qApp, &QCoreApplication::quit);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        UserDefaults::standard().setSaveDelay(std::chrono::hours(1));
        UserDefaults::standard().setValue(u"probe"_qs, 42);
        QVERIFY(UserDefaults::standard().hasPendingSave());

        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QTimer guard;
        guard.callOnTimeout([] { QCoreApplication::exit(1); });
        guard.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QFile defaults(UserDefaults::standardPath());
        QVERIFY(defaults.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(defaults.readAll()).object().value(u"probe"_qs),
                 QJsonValue(42));
    }

    // On a display without a tray host the program runs, answers a second start and ends on
    // SIGTERM.
    void runsWithoutATrayHost()
    {
        TestEnvironment env;
        QTemporaryDir runtime;
        QProcess &server = startProgram(
            u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-screen"_qs, u"0"_qs, u"800x600x24"_qs});
        QSignalSpy ready(&server, &QProcess::readyReadStandardOutput);
        QVERIFY(ready.wait(10000));
        const QByteArray display = server.readAllStandardOutput().trimmed();
        QVERIFY(!display.isEmpty());
        QProcessEnvironment environment = programEnvironment(runtime.path());
        environment.insert(u"DISPLAY"_qs, u":"_qs + QString::fromLatin1(display));
        environment.remove(u"XAUTHORITY"_qs);

        QProcess &first = startProgram(QStringLiteral(VELMORANTH_EXE), {}, environment);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime.filePath(u"velmoranth.socket"_qs)), 20000);
        QProcess &second = startProgram(QStringLiteral(VELMORANTH_EXE), {}, environment);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        ::kill(first.processId(), SIGTERM);
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }

    void updatesItemChecksOnDemand();
    void trayIconWithQuitItem()
    {
        TestEnvironment env;
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.statusItem());
        QVERIFY(delegate.statusItem()->isVisible());
        QVERIFY(!delegate.statusItem()->icon().isNull());
        QCOMPARE(delegate.statusItem()->contextMenu(), delegate.statusMenu());

        const QList<QAction *> items = delegate.statusMenu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.first()->text(), u"Controlla aggiornamenti…"_qs);
        QCOMPARE(items.first()->objectName(), u"updates"_qs);
        QCOMPARE(items.last()->text(), u"Esci\tCtrl+Q"_qs);
        QCOMPARE(items.last()->objectName(), u"quit"_qs);

        // "Esci" ends the event loop.
        QTimer::singleShot(0, items.last(), &QAction::trigger);
        QTimer guard;
        bool timedOut = false;
        guard.callOnTimeout([&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        guard.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
    }

    // A left click on the tray icon opens the menu at the pointer, as the right click does.
    void leftClickOnTheTrayIconOpensTheMenu()
    {
        TestEnvironment env;
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // Embedded in the tray at the top right corner of the screen.
        QTRY_VERIFY(delegate.statusItem()->geometry().x() > 0);
        const QPoint icon = delegate.statusItem()->geometry().center();
        QVERIFY(!delegate.statusMenu()->isVisible());
        QVERIFY(X11TestTools::run(u"xdotool"_qs, {u"mousemove"_qs, QString::number(icon.x()),
                                                  QString::number(icon.y()), u"click"_qs, u"1"_qs})
                    .succeeded);
        QTRY_VERIFY(delegate.statusMenu()->isVisible());
        QVERIFY(delegate.statusMenu()->geometry().adjusted(-40, -40, 40, 40).contains(icon));
        delegate.statusMenu()->hide();
    }

    // The panel's copy button writes like the session's copy: after the clipboard lock, as the
    // clipboard's owner, so the clipboard watch never takes it for a terminal's own copy.
    void panelCopyWaitsForTheLockAndIsOurs()
    {
        TestEnvironment env;
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.clipboard());
        PanelModel &model = delegate.model();
        model.setHistoryDelay(std::chrono::hours(1));
        model.setSource(u"Good morning"_qs);
        model.setResult(u"Buongiorno"_qs);
        model.setState(PanelModel::State::done);
        auto *copy = delegate.panelView()->findChild<QToolButton *>(u"copy"_qs);
        QVERIFY(copy && copy->isEnabled());

        std::optional<ClipboardLock::Guard> held;
        [&]() -> QCoro::Task<> { held.emplace(co_await ClipboardLock::shared().acquire()); }();
        QVERIFY(held);
        copy->click();
        QCOMPARE(clipboardText(), QByteArray("(empty)")); // nothing while a read holds it

        held.reset();
        QTRY_VERIFY(delegate.clipboard()->ownsClipboard());
        QCOMPARE(clipboardText(), QByteArray("Buongiorno"));
        QCOMPARE(delegate.clipboardWatch()->changeCount(), 0u);
    }

    // What our clipboard holds at quit goes to the clipboard manager, which keeps it once the
    // program is gone.
    void clipboardOutlivesTheProgram()
    {
        TestEnvironment env;
        QProcess manager;
        manager.start(QStringLiteral(CLIPBOARD_PEER), {QStringLiteral("manager")});
        QVERIFY(nextLine(manager).toULong() != 0);
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            QVERIFY(delegate.clipboard());
            delegate.clipboard()->setText(u"kept after quitting"_qs);
            QVERIFY(delegate.clipboard()->ownsClipboard());

            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCOMPARE(QCoreApplication::exec(), 0);
            // Handed over at quit, before anything is torn down.
            QVERIFY(nextLine(manager).startsWith("saved "));
        }
        QCOMPARE(nextLine(manager), QByteArray("owns"));
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-o")});
        QVERIFY(xclip.waitForFinished(10000));
        QCOMPARE(xclip.readAllStandardOutput(), QByteArray("kept after quitting"));
        manager.kill();
        manager.waitForFinished();
    }
};

void TestAppDelegate::updatesItemChecksOnDemand()
{
    TestEnvironment env;
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Launch refreshed nothing and checked quietly: without an update address nothing is read.
    QVERIFY(Updater::shared().refreshTimer());
    QVERIFY(Updater::shared().refreshTimer()->isActive());
    QTRY_COMPARE(Updater::shared().controller()->state(), UpdateChecker::State::Idle);
    QVERIFY(!Updater::shared().window() || !Updater::shared().window()->isVisible());

    auto *updates = delegate.statusMenu()->findChild<QAction *>(u"updates"_qs);
    QVERIFY(updates);
    updates->trigger();
    QWidget *window = Updater::shared().window();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(Updater::shared().controller()->state(), UpdateChecker::State::NoFeed);
    QCOMPARE(window->findChild<QLabel *>(u"title"_qs)->text(), u"Aggiornamenti non disponibili"_qs);
    window->close();
    QVERIFY(!window->isVisible());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestAppDelegate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appdelegate.moc"
