// The wired program under Xvfb with a tray host: the delegate and its windows in this process,
// other programs as real X clients, the user played with xdotool. Speech goes to a fake system
// voice (no sound device here); translations come from the local model server, mocked.
#include "MockHttpServer.h"
#include "Reader/ReaderModel.h"
#include "Reader/ReaderPanel.h"
#include "Reader/ReaderView.h"
#include "Reader/ReaderWindowController.h"
#include "Reader/SpeechController.h"
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "X11TestClient.h"
#include "X11TestTools.h"
#include "app/AppDelegate.h"
#include "app/AppWindows.h"
#include "app/BundleInfo.h"
#include "app/GlobalHotKey.h"
#include "app/TypingController.h"
#include "engines/EngineEndpoints.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/PlainTextEditor.h"
#include "panel/SessionController.h"
#include "panel/SessionView.h"
#include "panel/TypingView.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Desktop.h"
#include "settings/FeedbackView.h"
#include "settings/FeedbackWindowController.h"
#include "settings/SettingsController.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutRecorder.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Outcome = TypingController::PasteOutcome;

namespace {

QByteArray ollamaLine(const QString &content)
{
    return QJsonDocument(QJsonObject{{u"message"_qs, QJsonObject{{u"content"_qs, content}}}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

QList<QWidget *> visibleWindows()
{
    QList<QWidget *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            shown.append(widget);
    }
    return shown;
}

QString nameOf(const QWidget *widget)
{
    return QString::fromLatin1(widget->metaObject()->className()) + u'/' + widget->objectName();
}

// The windows shown now that were not in `before`, by class and name: a failure then says
// which window came too.
QStringList shownSince(const QList<QWidget *> &before)
{
    QStringList names;
    for (QWidget *widget : visibleWindows()) {
        if (!before.contains(widget))
            names.append(nameOf(widget));
    }
    return names;
}

QString at(int value)
{
    return QString::number(value);
}

} // namespace

class TestAppWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MockHttpServer> m_server;
    std::unique_ptr<SystemVoiceSpeech> m_speech;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<AppWindows> m_windows;
    X11TestClient m_other;
    std::vector<std::unique_ptr<QProcess>> m_programs;

    // The program as main() starts it, after the test's settings; a login launch, so the
    // session window does not open by itself half a second later and take the focus.
    void launch()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        m_delegate = std::make_unique<AppDelegate>();
        qputenv("VELMORANTH_AUTOSTART", "1");
        m_delegate->applicationDidFinishLaunching();
        qunsetenv("VELMORANTH_AUTOSTART");
        QVERIFY(!m_delegate->wantsSessionAtStart());
        m_delegate->model().setHistoryDelay(1h);
        m_windows = std::make_unique<AppWindows>(*m_delegate);
    }
    SpeechController &speech() { return m_speech->controller(); }

    static void run(const QStringList &xdotool)
    {
        const X11TestTools::Result result = X11TestTools::run(u"xdotool"_qs, xdotool);
        QVERIFY2(result.succeeded, result.errors.constData());
        X11TestTools::settle(*X11Connection::shared());
    }
    void click(QWidget *widget)
    {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        run({u"mousemove"_qs, at(centre.x()), at(centre.y()), u"click"_qs, u"1"_qs});
    }
    QProcess &start(const QString &program, const QStringList &arguments)
    {
        m_programs.push_back(std::make_unique<QProcess>());
        m_programs.back()->start(program, arguments);
        return *m_programs.back();
    }
    static QByteArray lineOf(QProcess &process)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return "(no line)";
        }
        return process.readLine().trimmed();
    }
    // Another program in front, its line edit holding `text` selected; its window id.
    unsigned long otherProgram(const QStringList &arguments)
    {
        QProcess &helper = start(QStringLiteral(SELECTION_WINDOW), arguments);
        const unsigned long window = lineOf(helper).toULong();
        if (window != 0)
            m_other.setActiveWindow(window);
        return window;
    }
    // A triple click selects the other program's whole line, which makes it the owner of
    // PRIMARY: the selection is read from there, not by a posted copy key and its short wait.
    void selectAllIn(unsigned long window)
    {
        run({u"mousemove"_qs, u"--window"_qs, QString::number(window), u"20"_qs, u"20"_qs,
             u"click"_qs, u"--repeat"_qs, u"3"_qs, u"--delay"_qs, u"80"_qs, u"1"_qs});
        QTRY_VERIFY(m_other.selectionOwner("PRIMARY") != 0);
        QCOMPARE(X11Connection::shared()->clientBase(m_other.selectionOwner("PRIMARY")),
                 X11Connection::shared()->clientBase(window));
    }
    QByteArray clipboardAs(const QString &target)
    {
        const QString path = m_env->root() + QStringLiteral("/clipboard-out");
        QProcess xclip;
        xclip.setStandardOutputFile(path);
        QSignalSpy finished(&xclip, &QProcess::finished);
        xclip.start(u"xclip"_qs, {u"-selection"_qs, u"clipboard"_qs, u"-o"_qs, u"-t"_qs, target});
        if (!finished.wait(10000))
            return "(xclip did not end)";
        QFile out(path);
        return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray("(no output)");
    }
    QWidget *windowNamed(const QString &name) const
    {
        if (name == u"session")
            return m_windows->session().window();
        if (name == u"settings")
            return m_windows->settings().window();
        return m_windows->feedback().window();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
        QVERIFY(m_other.isOpen());
        // Whatever feed this build was configured with, no test reaches it.
        BundleInfo::overrideForTesting(
            BundleInfo::Values{u"0.1"_qs, std::nullopt, std::nullopt, std::nullopt});
    }
    void cleanupTestCase() { BundleInfo::overrideForTesting(std::nullopt); }

    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_server = std::make_unique<MockHttpServer>();
        EngineEndpoints::setCurrent(EngineEndpoints::allAt(m_server->baseUrl()));
        UserDefaults::standard().setValue(u"ollamaURL"_qs, m_server->baseUrl().toString());
        UserDefaults::standard().setValue(u"engineOrder"_qs, QJsonArray{u"ollama"_qs});
        m_server->setDefaultReply(MockHttpServer::Reply::text(200, ollamaLine(u"Hello everyone"_qs),
                                                              "application/x-ndjson"));
        UserDefaults::standard().setValue(u"voiceEngine"_qs, u"system"_qs);
        Voices::setInstalledVoices([] { return QList<SystemVoiceInfo>{}; });
        m_speech = std::make_unique<SystemVoiceSpeech>();
        SpeechController::overrideSharedForTesting(&m_speech->controller());
    }
    void cleanup()
    {
        for (const std::unique_ptr<QProcess> &program : m_programs) {
            program->kill();
            program->waitForFinished();
        }
        m_programs.clear();
        m_other.setActiveWindow(0);
        m_windows.reset();
        m_delegate.reset();
        SpeechController::overrideSharedForTesting(nullptr);
        m_speech.reset();
        Voices::setInstalledVoices({});
        EngineEndpoints::setCurrent(EngineEndpoints::production());
        m_server.reset();
        m_env.reset();
    }

    // The tray menu's items in order; each window item opens its window, once.
    void trayItemOpensItsWindow_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("session") << u"vl-session"_qs;
        QTest::newRow("settings") << u"settings"_qs;
        QTest::newRow("feedback") << u"feedback"_qs;
    }
    void trayItemOpensItsWindow()
    {
        QFETCH(QString, item);
        launch();

        // No separators between them.
        QStringList names;
        for (const QAction *action : m_delegate->statusMenu()->actions())
            names.append(action->objectName());
        QCOMPARE(names, (QStringList{u"vl-session"_qs, u"typing"_qs, u"read"_qs, u"updates"_qs,
                                     u"feedback"_qs, u"settings"_qs, u"quit"_qs}));

        auto *action = m_delegate->statusMenu()->findChild<QAction *>(item);
        QVERIFY(action);
        const QList<QWidget *> before = visibleWindows();
        action->trigger();
        const QString name = item == u"vl-session" ? u"session"_qs : item;
        QWidget *window = windowNamed(name);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(shownSince(before), QStringList{nameOf(window)});

        // Again: the same window, no second one.
        action->trigger();
        QCOMPARE(windowNamed(name), window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(shownSince(before), QStringList{nameOf(window)});
    }

    // The speak hot key reads the other program's selection in the reader window; pressed
    // again it stops the reading.
    void speakHotKeyReadsTheSelection()
    {
        launch();
        const QString selected = u"The train leaves at nine and arrives in Rome before lunch."_qs;
        const unsigned long window = otherProgram({selected});
        QVERIFY(window != 0);
        selectAllIn(window);
        QTRY_COMPARE(X11Connection::shared()->activeWindow(), window);
        QTRY_VERIFY(X11Desktop::focusWindow() != 0);
        const quintptr focus = X11Desktop::focusWindow();

        run({u"key"_qs, u"ctrl+alt+s"_qs});
        QTRY_VERIFY_WITH_TIMEOUT(m_windows->reader().isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->reader().panel()));
        QVERIFY(speech().isReading(ReaderWindowController::owner.toString()));
        QCOMPARE(m_speech->voice().last().text, selected);
        QCOMPARE(m_windows->reader().model().language(), u"en"_qs);
        QVERIFY(!m_windows->reader().model().fromOCR());
        QVERIFY(m_speech->voice().isSpeaking());
        // The focus stayed with the other program.
        QCOMPARE(X11Desktop::focusWindow(), focus);

        run({u"key"_qs, u"ctrl+alt+s"_qs});
        QTRY_VERIFY(!speech().ownerID());
        QVERIFY(!m_speech->voice().isSpeaking());
        QCOMPARE(m_speech->voice().spoken().size(), 1);
    }

    // Typing mode from its hot key: the translation is pasted into the program in front and
    // the user's clipboard, every format, is back afterwards.
    void typingHotKeyPastesTheTranslation()
    {
        QProcess &peer = start(QStringLiteral(CLIPBOARD_PEER),
                               {u"owner"_qs, u"UTF8_STRING=user text"_qs,
                                u"text/html=<b>user</b>"_qs, u"application/x-vel-test=data 42"_qs});
        QVERIFY(lineOf(peer).toULong() != 0);
        launch();
        TypingController *typing = m_windows->typing();
        QVERIFY(typing);
        // Only a failure waits for it.
        typing->fetchDeadline = 20s;
        QProcess &target =
            start(QStringLiteral(SELECTION_WINDOW), {u"--report-text"_qs, u"selected"_qs});
        const unsigned long window = lineOf(target).toULong();
        QVERIFY(window != 0);
        m_other.setActiveWindow(window);
        QTRY_COMPARE(X11Connection::shared()->activeWindow(), window);

        run({u"key"_qs, u"ctrl+alt+space"_qs});
        QTRY_VERIFY_WITH_TIMEOUT(typing->isVisible(), 10000);
        QCOMPARE(typing->previous(), window);
        QTRY_VERIFY(typing->panel()->isActiveWindow());
        QTRY_VERIFY(typing->view()->editor()->hasFocus());
        run({u"type"_qs, u"--delay"_qs, u"30"_qs, u"Ciao a tutti"_qs});
        QTRY_COMPARE(typing->model().source(), u"Ciao a tutti"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(typing->model().state(), PanelModel::State::done, 10000);
        QCOMPARE(typing->model().result(), u"Hello everyone"_qs);
        QVERIFY(m_server->lastRequest().body.contains("Ciao a tutti"));

        QSignalSpy finished(typing, &TypingController::pasteFinished);
        run({u"key"_qs, u"Return"_qs});
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::Fetched);
        QVERIFY(!typing->isVisible());
        QCOMPARE(lineOf(target), QByteArray("text:Hello everyone"));

        const QByteArray targets = clipboardAs(u"TARGETS"_qs);
        QVERIFY2(targets.contains("text/html"), targets.constData());
        QVERIFY2(targets.contains("application/x-vel-test"), targets.constData());
        QCOMPARE(clipboardAs(u"UTF8_STRING"_qs), QByteArray("user text"));
        QCOMPARE(clipboardAs(u"text/html"_qs), QByteArray("<b>user</b>"));
        QCOMPARE(clipboardAs(u"application/x-vel-test"_qs), QByteArray("data 42"));
    }

    // Pressed again while the typing panel is open, the hot key hides it and gives the focus
    // back to the program that was in front.
    void typingHotKeyTogglesThePanel()
    {
        launch();
        TypingController *typing = m_windows->typing();
        QVERIFY(typing);
        const unsigned long window = otherProgram({u"altro"_qs});
        QVERIFY(window != 0);
        QTRY_COMPARE(X11Connection::shared()->activeWindow(), window);

        run({u"key"_qs, u"ctrl+alt+space"_qs});
        QTRY_VERIFY_WITH_TIMEOUT(typing->isVisible(), 10000);
        QTRY_VERIFY(typing->panel()->isActiveWindow());
        QTRY_COMPARE(X11Desktop::focusWindow(), quintptr(typing->panel()->winId()));
        run({u"key"_qs, u"ctrl+alt+space"_qs});
        QTRY_VERIFY(!typing->isVisible());
        QTRY_COMPARE(X11Desktop::focusWindow(), quintptr(window));
    }

    // The session window collapses into the small panel with its translation, or, in its
    // read mode, into the reader window, paused.
    void sessionCollapses_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("translating") << u"translate"_qs;
        QTest::newRow("reading") << u"read"_qs;
    }
    void sessionCollapses()
    {
        QFETCH(QString, mode);
        SessionView::setStoredMode(mode);
        launch();
        SessionController &session = m_windows->session();
        session.show();
        QWidget *window = session.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        session.model().setHistoryDelay(1h);
        const QString text = u"Buongiorno a tutti"_qs;
        if (mode == u"translate") {
            session.model().start(text);
            QTRY_COMPARE_WITH_TIMEOUT(session.model().state(), PanelModel::State::done, 10000);
            QCOMPARE(session.model().result(), u"Hello everyone"_qs);
        } else {
            session.model().loadPlain(text, u"it"_qs);
        }

        auto *collapse = window->findChild<QToolButton *>(u"collapseButton"_qs);
        QVERIFY(collapse && collapse->isVisible());
        click(collapse);
        QTRY_VERIFY(!window->isVisible());
        ReaderWindowController &reader = m_windows->reader();
        if (mode == u"translate") {
            QTRY_VERIFY(m_delegate->panel()->isVisible());
            QCOMPARE(m_delegate->model().source(), text);
            QCOMPARE(m_delegate->model().result(), u"Hello everyone"_qs);
            QCOMPARE(m_delegate->model().state(), PanelModel::State::done);
            QVERIFY(!reader.isVisible());
        } else {
            QTRY_VERIFY(reader.isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(reader.panel()));
            QCOMPARE(reader.model().text(), text);
            QVERIFY(!speech().ownerID());
            QVERIFY(!m_delegate->panel()->isVisible());
        }
    }

    // A translation still at work goes with its text from the panel into the session window and
    // back: the window that is shown gets the result, and only its request stays open.
    void translationAtWorkCrossesOver_data()
    {
        QTest::addColumn<bool>("fromPanel");
        QTest::newRow("panel to session") << true;
        QTest::newRow("session to panel") << false;
    }
    void translationAtWorkCrossesOver()
    {
        QFETCH(bool, fromPanel);
        SessionView::setStoredMode(u"translate"_qs);
        launch();
        SessionController &session = m_windows->session();
        PanelModel &panel = m_delegate->model();
        const QString text = u"Buongiorno a tutti"_qs;
        m_server->enqueue(MockHttpServer::Reply::held());
        if (fromPanel) {
            panel.start(text);
            m_delegate->show(QPoint(300, 200));
            QVERIFY(QTest::qWaitForWindowExposed(m_delegate->panel()));
        } else {
            session.show();
            QVERIFY(QTest::qWaitForWindowExposed(session.window()));
            session.model().setHistoryDelay(1h);
            session.model().start(text);
        }
        QTRY_COMPARE(m_server->requestCount(), 1);

        if (fromPanel) {
            m_delegate->panelView()->actions().openSession();
            QVERIFY(QTest::qWaitForWindowExposed(session.window()));
        } else {
            auto *collapse = session.window()->findChild<QToolButton *>(u"collapseButton"_qs);
            QVERIFY(collapse && collapse->isVisible());
            click(collapse);
            QTRY_VERIFY(m_delegate->panel()->isVisible());
        }
        PanelModel &shown = fromPanel ? session.model() : panel;
        PanelModel &left = fromPanel ? panel : session.model();
        QTRY_COMPARE_WITH_TIMEOUT(shown.state(), PanelModel::State::done, 10000);
        QCOMPARE(shown.source(), text);
        QCOMPARE(shown.result(), u"Hello everyone"_qs);
        QCOMPARE(left.state(), PanelModel::State::idle);
        QCOMPARE(m_server->requestCount(), 2);
        m_server->finishHeld(); // the abandoned request ends late: nothing may land anywhere
        QTest::qWait(20);
        QCOMPARE(shown.result(), u"Hello everyone"_qs);
        QCOMPARE(left.result(), QString());
    }

    // The reader window's expand button moves its text into the session window in its read
    // mode, also over a session window that was translating, and ends the reader's reading.
    void readerExpandsIntoTheSession_data()
    {
        QTest::addColumn<bool>("sessionOpen");
        QTest::newRow("session closed") << false;
        QTest::newRow("session translating") << true;
    }
    void readerExpandsIntoTheSession()
    {
        QFETCH(bool, sessionOpen);
        launch();
        SessionController &session = m_windows->session();
        if (sessionOpen) {
            session.show();
            QVERIFY(QTest::qWaitForWindowExposed(session.window()));
            session.model().setHistoryDelay(1h);
            session.model().start(u"Buongiorno"_qs);
            QTRY_COMPARE_WITH_TIMEOUT(session.model().state(), PanelModel::State::done, 10000);
        }
        ReaderWindowController &reader = m_windows->reader();
        const QString text = u"Il treno parte alle nove."_qs;
        reader.show(text, u"it"_qs, true);
        QVERIFY(QTest::qWaitForWindowExposed(reader.panel()));
        QVERIFY(speech().isReading(ReaderWindowController::owner.toString()));

        auto *expand = reader.view()->findChild<QToolButton *>(u"expand"_qs);
        QVERIFY(expand && expand->isVisible());
        click(expand);
        QTRY_VERIFY(!reader.isVisible());
        QWidget *window = session.window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(SessionView::storedMode(), u"read"_qs);
        QCOMPARE(session.model().source(), text);
        QVERIFY(session.model().result().isEmpty());
        QVERIFY(!speech().ownerID());
        // The session's view reads now: its read button is there, the translation is not.
        auto *read = window->findChild<QWidget *>(u"readButton"_qs);
        QVERIFY(read);
        QTRY_VERIFY(read->isVisible());
    }

    // A click in another program hides the reader window unless it is reading aloud right
    // now, or windows are pinned.
    void outsideClickHidesThePausedReader_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("autoplay");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<bool>("hides");
        QTest::newRow("paused") << false << true << true << true;
        QTest::newRow("shown without reading") << false << false << false << true;
        QTest::newRow("reading") << false << true << false << false;
        QTest::newRow("pinned, paused") << true << true << true << false;
    }
    void outsideClickHidesThePausedReader()
    {
        QFETCH(bool, pinned);
        QFETCH(bool, autoplay);
        QFETCH(bool, pause);
        QFETCH(bool, hides);
        UserDefaults::standard().setValue(u"pinnedWindows"_qs, pinned);
        launch();
        int clicks = 0;
        const std::function<void(QPoint)> wired = m_delegate->clickedOutside;
        QVERIFY(wired);
        m_delegate->clickedOutside = [&clicks, wired](QPoint point) {
            ++clicks;
            wired(point);
        };
        const unsigned long other = otherProgram({u"altro"_qs});
        QVERIFY(other != 0);

        ReaderWindowController &reader = m_windows->reader();
        reader.show(u"Il treno parte alle nove. Arriva a Roma prima di pranzo."_qs, u"it"_qs,
                    autoplay);
        QVERIFY(QTest::qWaitForWindowExposed(reader.panel()));
        if (pause) {
            speech().pauseResume();
            QVERIFY(speech().isPaused());
        }
        QCOMPARE(speech().isPlaying(), autoplay && !pause);

        // On the other program's window.
        run({u"mousemove"_qs, u"--window"_qs, QString::number(other), u"20"_qs, u"20"_qs,
             u"click"_qs, u"1"_qs});
        if (!pinned)
            QTRY_COMPARE(clicks, 1);
        QCOMPARE(reader.isVisible(), !hides);
        QCOMPARE(clicks, pinned ? 0 : 1);
        // Paused or playing, the reading is still there unless the window went.
        if (autoplay && !hides)
            QVERIFY(speech().isReading(ReaderWindowController::owner.toString()));
    }

    // The typing panel, opened from the tray, hides on a click in another program, also with
    // pinned windows: the pin holds the translation panel and the reader window only.
    void typingPanelHidesOnAClickElsewhere_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::newRow("not pinned") << false;
        QTest::newRow("pinned") << true;
    }
    void typingPanelHidesOnAClickElsewhere()
    {
        QFETCH(bool, pinned);
        UserDefaults::standard().setValue(u"pinnedWindows"_qs, pinned);
        launch();
        const unsigned long other = otherProgram({u"altro"_qs});
        QVERIFY(other != 0);
        TypingController *typing = m_windows->typing();
        QVERIFY(typing);
        m_delegate->menuItem(AppDelegate::MenuItem::Typing)->trigger();
        QTRY_VERIFY(typing->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(typing->panel()));
        // A click in the panel keeps it.
        click(typing->view()->editor());
        QVERIFY(typing->isVisible());

        run({u"mousemove"_qs, u"--window"_qs, QString::number(other), u"20"_qs, u"20"_qs,
             u"click"_qs, u"1"_qs});
        QTRY_VERIFY(!typing->isVisible());
    }

    // While a shortcut is recorded the program holds no hot key; they come back after, and the
    // speak key (the one just recorded, or the old one when the recording was cancelled) reads
    // the selection again.
    void recordingReleasesTheHotKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("speakKey");
        QTest::newRow("cancelled") << u"Escape"_qs << u"ctrl+alt+s"_qs;
        QTest::newRow("recorded") << u"ctrl+alt+r"_qs << u"ctrl+alt+r"_qs;
    }
    void recordingReleasesTheHotKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, speakKey);
        launch();
        const QString selected = u"Il treno parte alle nove."_qs;
        const unsigned long other = otherProgram({selected});
        QVERIFY(other != 0);
        selectAllIn(other);
        const size_t registered = m_delegate->hotKeys().size();
        QCOMPARE(registered, size_t(2));
        SettingsController &settings = m_windows->settings();
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(settings.window()));
        QWidget *tab = settings.window()->tabContent(u"shortcuts"_qs);
        QVERIFY(tab);
        auto *recorder = tab->findChild<ShortcutRecorder *>(u"recorder.speak"_qs);
        QVERIFY(recorder);

        click(recorder->button());
        QTRY_VERIFY(recorder->isRecording());
        QVERIFY(m_delegate->hotKeys().empty());

        run({u"key"_qs, key});
        QTRY_VERIFY(!recorder->isRecording());
        QCOMPARE(m_delegate->hotKeys().size(), registered);
        QVERIFY(!m_windows->reader().isVisible());

        // Back to the other program, as a window manager would do it.
        m_other.setActiveWindow(other);
        run({u"windowfocus"_qs, u"--sync"_qs, QString::number(other)});
        QTRY_COMPARE(X11Connection::shared()->activeWindow(), other);
        run({u"key"_qs, speakKey});
        QTRY_VERIFY_WITH_TIMEOUT(m_windows->reader().isVisible(), 10000);
        QCOMPARE(m_speech->voice().last().text, selected);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestAppWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appwindows.moc"
