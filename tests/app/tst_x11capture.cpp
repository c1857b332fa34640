#include "DoubleTapCounter.h"
#include "FakeClock.h"
#include "TestEnvironment.h"
#include "X11TestClient.h"
#include "X11TestTools.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/GlobalHotKey.h"
#include "app/SelectionReader.h"
#include "platform/KeyModifiers.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11HotKeys.h"
#include "platform/x11/X11KeyPoster.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

// Real X programs under Xvfb: xdotool presses keys, xclip and a window of another process own
// selections, a second client holds a grab.
class TestX11Capture : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<X11Connection> m_x;
    X11TestClient m_other;
    std::unique_ptr<QProcess> m_program;
    std::vector<std::unique_ptr<QProcess>> m_peers;

    // Runs a tool to its end while our connection keeps answering, then lets every event it
    // caused reach us: the server sends them before it answers our sync.
    void run(const QString &tool, const QStringList &arguments)
    {
        QVERIFY2(X11TestTools::run(tool, arguments).ended, qPrintable(tool));
        settle();
    }
    void settle() { X11TestTools::settle(*m_x); }
    QByteArray clipboardAs(const QString &target)
    {
        return X11TestTools::clipboardAs(target, m_env->root() + QStringLiteral("/clipboard-out"));
    }
    // The user's clipboard, several formats, owned by another client (our Qt connection).
    static void setUserClipboard()
    {
        auto *data = new QMimeData;
        data->setText(QStringLiteral("user text"));
        data->setHtml(QStringLiteral("<b>user</b>"));
        data->setData(QStringLiteral("application/x-vel-test"), QByteArray("\x01\x02\x00\x03", 4));
        QGuiApplication::clipboard()->setMimeData(data);
        QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
    }
    void verifyUserClipboard()
    {
        const QByteArray targets = clipboardAs(QStringLiteral("TARGETS"));
        QVERIFY2(targets.contains("text/html"), targets.constData());
        QVERIFY2(targets.contains("application/x-vel-test"), targets.constData());
        QCOMPARE(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("user text"));
        QCOMPARE(clipboardAs(QStringLiteral("text/html")), QByteArray("<b>user</b>"));
        QCOMPARE(clipboardAs(QStringLiteral("application/x-vel-test")),
                 QByteArray("\x01\x02\x00\x03", 4));
    }
    // A window of another process with "text" selected and the keyboard focus, made active.
    unsigned long startSelectionWindow(const QString &text)
    {
        m_program = std::make_unique<QProcess>();
        m_program->start(QStringLiteral(SELECTION_WINDOW), {text});
        QSignalSpy ready(m_program.get(), &QProcess::readyReadStandardOutput);
        if (!ready.wait(10000))
            return 0;
        const unsigned long window = m_program->readAllStandardOutput().trimmed().toULong();
        m_other.setActiveWindow(window);
        return window;
    }

    // A clipboard peer helper (an owner or a clipboard manager): its window once it owns its
    // selection.
    unsigned long startPeer(const QStringList &arguments)
    {
        m_peers.push_back(std::make_unique<QProcess>());
        m_peers.back()->start(QStringLiteral(CLIPBOARD_PEER), arguments);
        return peerLine(int(m_peers.size()) - 1).toULong();
    }
    // A peer's next line; it needs nothing from our connection to write it.
    QByteArray peerLine(int peer)
    {
        QProcess &process = *m_peers.at(peer);
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return "(no line from the peer)";
        }
        return process.readLine().trimmed();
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
        if (m_program) {
            m_program->kill();
            m_program->waitForFinished();
            m_program.reset();
        }
        for (const std::unique_ptr<QProcess> &peer : m_peers) {
            peer->kill();
            peer->waitForFinished();
        }
        m_peers.clear();
        m_other.setActiveWindow(0);
        m_x.reset();
        m_env.reset();
    }

    void doubleTap_data()
    {
        QTest::addColumn<QStringList>("xdotool");
        QTest::addColumn<int>("triggers");

        const QStringList key = {"key", "--delay", "60"};
        QTest::newRow("two taps of alt") << key + QStringList{"Alt_L", "Alt_L"} << 1;
        QTest::newRow("right alt counts too") << key + QStringList{"Alt_L", "Alt_R"} << 1;
        QTest::newRow("alt, a key, alt") << key + QStringList{"Alt_L", "x", "Alt_L"} << 0;
        QTest::newRow("alt, control, alt") << key + QStringList{"Alt_L", "Control_L", "Alt_L"} << 0;
        QTest::newRow("alt, click, alt")
            << QStringList{"key", "Alt_L", "click", "1", "key", "Alt_L"} << 0;
        QTest::newRow("alt, middle click, alt")
            << QStringList{"key", "Alt_L", "click", "2", "key", "Alt_L"} << 1;
    }

    void doubleTap()
    {
        QFETCH(QStringList, xdotool);
        QFETCH(int, triggers);
        DoubleTapCounter taps(*m_x);
        QVERIFY(taps.start());
        settle();

        run(QStringLiteral("xdotool"), xdotool);
        QCOMPARE(taps.triggers(), triggers);
        QVERIFY(taps.firstTaps() >= 1);
    }

    // A hot key's combination holds a keyboard grab from the key's press to its release; the
    // modifiers let go before the key (as xdotool does) are released under that grab. The double
    // tap works right after, whoever holds the grab.
    void doubleTapAfterAHotKey_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("our hot key") << true;
        QTest::newRow("another program's hot key") << false;
    }
    void doubleTapAfterAHotKey()
    {
        QFETCH(bool, ours);
        const quint32 r = m_other.keycode("r");
        X11HotKeys hotKeys(*m_x);
        int ran = 0;
        hotKeys.onPress = [&](quint32, quint32) { ++ran; };
        if (ours)
            QCOMPARE(hotKeys.grab(r, KeyModifier::Control | KeyModifier::Alt),
                     HotKeyGrabber::Result::Grabbed);
        else
            QVERIFY(m_other.grabControlAlt(r));
        DoubleTapCounter taps(*m_x);
        QVERIFY(taps.start());
        settle();

        run(QStringLiteral("xdotool"), {"key", "ctrl+alt+r"});
        run(QStringLiteral("xdotool"), {"key", "ctrl+alt+r"});
        QCOMPARE(ran, ours ? 2 : 0);
        run(QStringLiteral("xdotool"), {"key", "--delay", "60", "Alt_L", "Alt_L"});
        QCOMPARE(taps.triggers(), 1);
    }

    // Keys pressed in our own windows are not the user tapping in another program.
    void tapsInOurOwnWindowDoNotCount()
    {
        QWidget window;
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        DoubleTapCounter taps(*m_x);
        QVERIFY(taps.start());
        settle();

        run(QStringLiteral("xdotool"), {"key", "--delay", "60", "Alt_L", "Alt_L"});
        QCOMPARE(taps.triggers(), 0);
    }

    // What the shell learns about the front window, and giving it the focus back.
    void activeWindowFacts()
    {
        const unsigned long helper = startSelectionWindow(QStringLiteral("x"));
        QVERIFY(helper);
        QCOMPARE(m_x->activeWindow(), helper);
        QCOMPARE(m_x->windowClass(helper), u"vel_selection_window"_qs);
        QCOMPARE(m_x->windowPid(helper), m_program->processId());
        QVERIFY(!m_x->isOwnWindow(helper));

        QWidget ours;
        ours.show();
        ours.activateWindow();
        QTRY_VERIFY(ours.isActiveWindow());
        QVERIFY(m_x->isOwnWindow(ours.winId()));
        QVERIFY(m_x->isOwnWindow(m_x->helperWindow()));

        // No window manager here: the focus is set directly.
        m_x->activateWindow(helper);
        QTRY_VERIFY(!ours.isActiveWindow());
    }

    // PRIMARY is used when its owner is the active window's client, and only then.
    void primaryOfTheActiveClient()
    {
        X11Clipboard clipboard(*m_x);
        X11KeyPoster keys(*m_x);
        FakeClock clock;
        ClipboardWatch watch(clock, {}, {});
        ClipboardLock lock;
        SelectionReader reader(clipboard, keys, watch, lock);

        m_program = std::make_unique<QProcess>();
        m_program->start(
            QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-quiet")});
        QVERIFY(m_program->waitForStarted());
        m_program->write("  text from xclip\n");
        m_program->closeWriteChannel();
        QTRY_VERIFY(m_other.selectionOwner("PRIMARY") != 0);

        m_other.setActiveWindow(m_other.createWindow());
        QCOMPARE(QCoro::waitFor(reader.viaAccessibility()), std::nullopt);

        m_other.setActiveWindow(m_other.selectionOwner("PRIMARY"));
        QCOMPARE(QCoro::waitFor(reader.viaAccessibility()),
                 std::optional<QString>(u"  text from xclip\n"_qs));
    }

    // The copy way with another program's window: its selection comes back, and the user's
    // clipboard, all formats, is back afterwards; also with two reads at once.
    void copyWayRestoresTheClipboard_data()
    {
        QTest::addColumn<int>("reads");
        QTest::newRow("one read") << 1;
        QTest::newRow("two overlapping reads") << 2;
    }

    void copyWayRestoresTheClipboard()
    {
        QFETCH(int, reads);
        X11Clipboard clipboard(*m_x);
        X11KeyPoster keys(*m_x);
        FakeClock clock;
        ClipboardWatch watch(
            clock, [&] { return clipboard.frontAppClass(); },
            [&] { return clipboard.ownsClipboard(); });
        watch.start(QGuiApplication::clipboard());
        ClipboardLock lock;
        SelectionReader reader(clipboard, keys, watch, lock);

        QVERIFY(startSelectionWindow(QStringLiteral("helper selection")));
        setUserClipboard();
        const quint64 changes = watch.changeCount();

        std::vector<QCoro::Task<std::optional<QString>>> tasks;
        for (int i = 0; i < reads; ++i)
            tasks.push_back(reader.viaCopy());
        for (auto &task : tasks)
            QCOMPARE(QCoro::waitFor(task), std::optional<QString>(u"helper selection"_qs));
        QVERIFY(!lock.isLocked());
        QVERIFY(!watch.isPaused());

        verifyUserClipboard();
        settle();
        QCOMPARE(watch.changeCount(), changes);

        // Another program's copy does count.
        QProcess xclip;
        xclip.start(
            QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")});
        QVERIFY(xclip.waitForStarted());
        xclip.write("copied elsewhere");
        xclip.closeWriteChannel();
        QTRY_COMPARE(watch.changeCount(), changes + 1);
        xclip.kill();
        xclip.waitForFinished();
    }

    // A format bigger than the owner sends in one piece (INCR) is saved and served back whole,
    // also one larger than a request of the X server, which we must serve in pieces too.
    void largeFormatInPieces_data()
    {
        QTest::addColumn<int>("megabytes");
        QTest::newRow("3 MiB") << 3;
        QTest::newRow("17 MiB: more than one request") << 17;
    }

    void largeFormatInPieces()
    {
        QFETCH(int, megabytes);
        X11Clipboard clipboard(*m_x);
        QByteArray big(megabytes * 1024 * 1024, '\0');
        char *bytes = big.data();
        for (qsizetype i = 0; i < big.size(); ++i)
            bytes[i] = char(i * 7 % 251);
        const QString path = m_env->root() + QStringLiteral("/big");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(big), big.size());
        file.close();
        // The last row's xclip may still own it while the server closes its connection.
        const unsigned long before = m_other.selectionOwner("CLIPBOARD");
        m_program = std::make_unique<QProcess>();
        m_program->start(QStringLiteral("xclip"),
                         {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                          QStringLiteral("-t"), QStringLiteral("application/x-big"),
                          QStringLiteral("-quiet"), path});
        QVERIFY(m_program->waitForStarted());
        QTRY_VERIFY(m_other.selectionOwner("CLIPBOARD") != 0 &&
                    m_other.selectionOwner("CLIPBOARD") != before);

        const ClipboardContents saved = QCoro::waitFor(clipboard.save());
        QVERIFY(saved.complete);
        QCOMPARE(saved.formats.size(), 1);
        QCOMPARE(saved.formats.first().target, QByteArray("application/x-big"));
        QVERIFY(saved.formats.first().data == big);

        clipboard.restore(saved);
        QVERIFY(clipboard.ownsClipboard());
        QVERIFY(clipboardAs(QStringLiteral("application/x-big")) == big);
    }

    // A format over the cap is refused, and its owner sees the transfer in pieces it began
    // end: xclip, which has no deadline of its own, serves the clipboard again at once instead
    // of waiting for us to take the next piece.
    void refusedTransferEndsForTheOwner()
    {
        X11Clipboard clipboard(*m_x);
        QByteArray big(70 * 1024 * 1024, 'x');
        const QString path = m_env->root() + QStringLiteral("/big");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(big), big.size());
        file.close();
        big.clear();
        const unsigned long before = m_other.selectionOwner("CLIPBOARD");
        m_program = std::make_unique<QProcess>();
        m_program->start(QStringLiteral("xclip"),
                         {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                          QStringLiteral("-t"), QStringLiteral("UTF8_STRING"),
                          QStringLiteral("-quiet"), path});
        QVERIFY(m_program->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_other.selectionOwner("CLIPBOARD") != 0 &&
                                     m_other.selectionOwner("CLIPBOARD") != before,
                                 10000);

        const ClipboardContents saved = QCoro::waitFor(clipboard.save());
        QElapsedTimer refused;
        refused.start();
        QVERIFY(saved.owned);
        QVERIFY(!saved.complete);
        // xclip drops every other request until the transfer has ended.
        const QDeadlineTimer bound(5000);
        while (clipboard.transfersEnding() > 0 && !bound.hasExpired()) {
            settle();
            QTest::qWait(5);
        }
        QCOMPARE(clipboard.transfersEnding(), 0);

        // Another program reads the clipboard's list of formats; our loop keeps running.
        QProcess reader;
        QSignalSpy finished(&reader, &QProcess::finished);
        reader.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                               QStringLiteral("clipboard"), QStringLiteral("-t"),
                                               QStringLiteral("TARGETS")});
        QVERIFY2(finished.wait(5000), "the owner still waits for us");
        qInfo("the owner answered %lld ms after the refusal", refused.elapsed());
        QCOMPARE(reader.exitCode(), 0);
        QVERIFY(reader.readAllStandardOutput().contains("UTF8_STRING"));
    }

    // An owner slow on each format (8 × 200 ms) still gets every one saved: the deadline is
    // per format, not one for the whole save.
    void slowOwnerKeepsEveryFormat()
    {
        X11Clipboard clipboard(*m_x);
        QStringList arguments = {QStringLiteral("owner"), QStringLiteral("--delay"),
                                 QStringLiteral("200")};
        for (int i = 0; i < 8; ++i)
            arguments << QStringLiteral("application/x-format-%1=data %1").arg(i);
        QVERIFY(startPeer(arguments));

        const ClipboardContents saved = QCoro::waitFor(clipboard.save());
        QVERIFY(saved.complete);
        QCOMPARE(saved.formats.size(), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(saved.formats.at(i).target, "application/x-format-" + QByteArray::number(i));
            QCOMPARE(saved.formats.at(i).data, "data " + QByteArray::number(i));
        }
    }

    // A save is whole or marked incomplete: a format refused, too slow or cut off, or all of
    // them together over the cap, and the save is not one to put back.
    void saveIsWholeOrIncomplete_data()
    {
        QTest::addColumn<QStringList>("owner");
        QTest::addColumn<int>("cap");             // 0: the default
        QTest::addColumn<int>("formatTimeoutMs"); // 0: the default
        QTest::addColumn<bool>("complete");

        const QStringList two = {QStringLiteral("a=12345"), QStringLiteral("b=67890")};
        QTest::newRow("every format, up to the cap") << two << 10 << 0 << true;
        QTest::newRow("over the cap with all formats together") << two << 9 << 0 << false;
        QTest::newRow("a refused format")
            << QStringList{QStringLiteral("a=12345"), QStringLiteral("b!")} << 0 << 0 << false;
        QTest::newRow("a format slower than its deadline")
            << QStringList{QStringLiteral("--delay"), QStringLiteral("100"),
                           QStringLiteral("a=slow")}
            << 0 << 20 << false;
        QTest::newRow("pieces that never come")
            << QStringList{QStringLiteral("a~5000")} << 0 << 20 << false;
        QTest::newRow("pieces announced over the cap")
            << QStringList{QStringLiteral("a~5000")} << 4096 << 0 << false;
    }

    void saveIsWholeOrIncomplete()
    {
        QFETCH(QStringList, owner);
        QFETCH(int, cap);
        QFETCH(int, formatTimeoutMs);
        QFETCH(bool, complete);
        X11Clipboard clipboard(*m_x);
        if (cap)
            clipboard.setSizeCap(cap);
        if (formatTimeoutMs)
            clipboard.setFormatTimeout(std::chrono::milliseconds(formatTimeoutMs));
        QVERIFY(startPeer(QStringList{QStringLiteral("owner")} + owner));

        const ClipboardContents saved = QCoro::waitFor(clipboard.save());
        QVERIFY(saved.owned);
        QCOMPARE(saved.complete, complete);
        if (complete) {
            QCOMPARE(saved.formats.size(), 2);
            QCOMPARE(saved.formats.at(1).data, QByteArray("67890"));
        }
    }

    // A clipboard that cannot be saved whole is not taken over: the copy way is skipped, the
    // owner keeps the clipboard, nothing is copied from the front window.
    void incompleteSaveLeavesTheClipboardAlone()
    {
        X11Clipboard clipboard(*m_x);
        X11KeyPoster keys(*m_x);
        FakeClock clock;
        ClipboardWatch watch(
            clock, [&] { return clipboard.frontAppClass(); },
            [&] { return clipboard.ownsClipboard(); });
        ClipboardLock lock;
        SelectionReader reader(clipboard, keys, watch, lock);

        QVERIFY(startSelectionWindow(QStringLiteral("helper selection")));
        const unsigned long owner =
            startPeer({QStringLiteral("owner"), QStringLiteral("UTF8_STRING=user text"),
                       QStringLiteral("application/x-refused!")});
        QVERIFY(owner);
        QCOMPARE(m_other.selectionOwner("CLIPBOARD"), owner);

        QCOMPARE(QCoro::waitFor(reader.viaCopy()), std::nullopt);
        // Neither a marker nor a copy of the front window ever took the clipboard.
        QCOMPARE(m_other.selectionOwner("CLIPBOARD"), owner);
        QCOMPARE(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("user text"));
        QVERIFY(!lock.isLocked());
        QVERIFY(!watch.isPaused());
    }

    // What we still serve when we go is handed to the clipboard manager, which keeps it after
    // us, whichever way it fetches the formats.
    void clipboardManagerKeepsItAfterUs_data()
    {
        QTest::addColumn<QStringList>("manager");
        QTest::newRow("format by format") << QStringList{QStringLiteral("manager")};
        QTest::newRow("one MULTIPLE request")
            << QStringList{QStringLiteral("manager"), QStringLiteral("--multiple")};
    }

    void clipboardManagerKeepsItAfterUs()
    {
        QFETCH(QStringList, manager);
        QVERIFY(startPeer(manager));
        QVERIFY(startPeer({QStringLiteral("owner"), QStringLiteral("UTF8_STRING=user text"),
                           QStringLiteral("text/html=<b>user</b>"),
                           QStringLiteral("application/x-vel-test=binary")}));
        auto clipboard = std::make_unique<X11Clipboard>(*m_x);
        const ClipboardContents saved = QCoro::waitFor(clipboard->save());
        QCOMPARE(saved.formats.size(), 3);
        // A read: the marker, then the user's clipboard back, served by us.
        clipboard->setText(SelectionReader::makeMarker());
        clipboard->restore(saved);
        QVERIFY(clipboard->ownsClipboard());
        m_peers.back()->kill();

        clipboard.reset();
        QCOMPARE(peerLine(0), QByteArray("saved 3"));
        QCOMPARE(peerLine(0), QByteArray("owns"));
        QCOMPARE(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("user text"));
        QCOMPARE(clipboardAs(QStringLiteral("text/html")), QByteArray("<b>user</b>"));
        QCOMPARE(clipboardAs(QStringLiteral("application/x-vel-test")), QByteArray("binary"));
    }

    // A clipboard manager that never answers holds our end up only for the hand-over deadline.
    void silentClipboardManager()
    {
        QVERIFY(startPeer({QStringLiteral("silent"), QStringLiteral("CLIPBOARD_MANAGER")}));
        auto clipboard = std::make_unique<X11Clipboard>(*m_x);
        clipboard->setHandOverTimeout(std::chrono::milliseconds(20));
        clipboard->setText(QStringLiteral("ours"));
        QVERIFY(clipboard->ownsClipboard());

        QElapsedTimer elapsed;
        elapsed.start();
        clipboard.reset();
        // Well below the default deadline.
        QVERIFY(elapsed.elapsed() < 2000);
        // Our window is gone once the server has seen our requests.
        settle();
        QCOMPARE(m_other.selectionOwner("CLIPBOARD"), 0ul);
    }

    // An owner that never answers costs the read its deadline, and the program keeps running
    // meanwhile.
    void hungOwnerDoesNotBlock()
    {
        X11Clipboard clipboard(*m_x);
        clipboard.setReadTimeout(std::chrono::milliseconds(50));
        m_other.ownClipboard();
        int ticks = 0;
        QTimer ticker;
        ticker.callOnTimeout([&] { ++ticks; });
        ticker.start(5);

        QElapsedTimer elapsed;
        elapsed.start();
        const ClipboardContents saved = QCoro::waitFor(clipboard.save());
        QVERIFY(saved.owned);
        QVERIFY(!saved.complete);
        QVERIFY(saved.formats.isEmpty());
        QCOMPARE(QCoro::waitFor(clipboard.text()), std::nullopt);
        QVERIFY(elapsed.elapsed() < 2000);
        QVERIFY(ticks >= 3);
    }

    void grabTakenByAnotherClient()
    {
        X11HotKeys hotKeys(*m_x);
        GlobalHotKey::setGrabber(&hotKeys);
        const quint32 t = m_other.keycode("t");
        QVERIFY(m_other.grabControlAlt(t));
        QCOMPARE(hotKeys.grab(t, KeyModifier::Control | KeyModifier::Alt),
                 HotKeyGrabber::Result::Taken);
        QVERIFY(!GlobalHotKey::create(t, KeyModifier::Control | KeyModifier::Alt, 1, [] {}));
        QVERIFY(!GlobalHotKey::hasAction(1));
        // Another combination of the same key is free.
        auto free = GlobalHotKey::create(t, KeyModifier::Super, 1, [] {});
        QVERIFY(free);
        free->unregister();
        GlobalHotKey::setGrabber(nullptr);
    }

    void grabFires()
    {
        X11HotKeys hotKeys(*m_x);
        GlobalHotKey::setGrabber(&hotKeys);
        const quint32 y = m_other.keycode("y");
        int ran = 0;
        auto hotKey =
            GlobalHotKey::create(y, KeyModifier::Control | KeyModifier::Alt, 2, [&] { ++ran; });
        QVERIFY(hotKey);

        run(QStringLiteral("xdotool"), {"key", "ctrl+alt+y"});
        QCOMPARE(ran, 1);

        run(QStringLiteral("xdotool"), {"key", "Num_Lock"});
        QVERIFY(m_other.numLockOn());
        run(QStringLiteral("xdotool"), {"key", "ctrl+alt+y"});
        run(QStringLiteral("xdotool"), {"key", "Num_Lock"});
        QVERIFY(!m_other.numLockOn());
        QCOMPARE(ran, 2);

        run(QStringLiteral("xdotool"), {"key", "Caps_Lock", "ctrl+alt+y", "Caps_Lock"});
        QCOMPARE(ran, 3);

        // A held key repeats as presses without releases: one action.
        run(QStringLiteral("xdotool"), {"keydown", "ctrl+alt+y", "keydown", "y", "keydown", "y"});
        run(QStringLiteral("xdotool"), {"keyup", "y", "keyup", "ctrl+alt"});
        QCOMPARE(ran, 4);

        // Other modifiers do not match.
        run(QStringLiteral("xdotool"), {"key", "ctrl+alt+shift+y"});
        QCOMPARE(ran, 4);

        hotKey->unregister();
        run(QStringLiteral("xdotool"), {"key", "ctrl+alt+y"});
        QCOMPARE(ran, 4);
        GlobalHotKey::setGrabber(nullptr);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestX11Capture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11capture.moc"
