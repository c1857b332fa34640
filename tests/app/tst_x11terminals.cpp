#include "FakeClock.h"
#include "TestEnvironment.h"
#include "X11TestClient.h"
#include "X11TestTools.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/SelectionReader.h"
#include "platform/KeyModifiers.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FrontWindow.h"
#include "platform/x11/X11KeyPoster.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
using Posted = QList<std::pair<quint32, quint32>>;

// Posts for real and remembers what it posted.
class RecordingKeyPoster final : public KeyPoster
{
public:
    explicit RecordingKeyPoster(KeyPoster &real)
        : m_real(real)
    {
    }
    QCoro::Task<bool> post(quint32 keysym, quint32 modifiers) override
    {
        posted.append({keysym, modifiers});
        auto task = m_real.post(keysym, modifiers);
        const bool done = co_await task;
        co_return done;
    }
    Posted posted;

private:
    KeyPoster &m_real;
};
} // namespace

// Real terminals and a program holding a pseudo-terminal, under Xvfb: the copy way never
// sends them a key that interrupts the command running there.
class TestX11Terminals : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<X11Connection> m_x;
    X11TestClient m_other;
    std::unique_ptr<QProcess> m_program;

    // The window takes the keyboard: no window manager runs here.
    void activate(unsigned long window)
    {
        m_other.setActiveWindow(window);
        m_x->activateWindow(window);
    }
    void run(const QString &tool, const QStringList &arguments)
    {
        QVERIFY2(X11TestTools::run(tool, arguments).ended, qPrintable(tool));
    }
    // A copy-way read of the front window with the real clipboard and keyboard; what it
    // found, and the keys it posted. Without `waitForCopy` its polls do not wait.
    std::pair<std::optional<QString>, Posted> readViaCopy(bool waitForCopy = false)
    {
        X11Clipboard clipboard(*m_x);
        X11KeyPoster realKeys(*m_x);
        RecordingKeyPoster keys(realKeys);
        FakeClock clock;
        ClipboardWatch watch(clock, {}, {});
        ClipboardLock lock;
        SelectionReader reader(clipboard, keys, watch, lock);
        if (!waitForCopy)
            reader.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        auto task = reader.viaCopy();
        std::optional<QString> text = QCoro::waitFor(task);
        return {text, keys.posted};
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
        m_other.setActiveWindow(0);
        m_x.reset();
        m_env.reset();
    }

    void terminalIsNotInterrupted_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("className");
        QTest::addColumn<quint32>("postedModifiers"); // 0: nothing posted

        // xterm reads Ctrl+Shift+C as Ctrl+C; sakura copies with it.
        QTest::newRow("xterm") << "xterm"
                               << "XTerm" << 0u;
        QTest::newRow("sakura") << "sakura"
                                << "Sakura" << quint32(KeyModifier::Control | KeyModifier::Shift);
    }

    void terminalIsNotInterrupted()
    {
        QFETCH(QString, program);
        QFETCH(QString, className);
        QFETCH(quint32, postedModifiers);

        m_program = std::make_unique<QProcess>();
        const QString log = X11TestTools::startLoggingTerminal(*m_program, program, m_env->root());
        QVERIFY(!log.isEmpty());
        QVERIFY2(m_program->waitForStarted(), qPrintable(program));
        QTRY_COMPARE_WITH_TIMEOUT(X11TestTools::contentsOf(log), QByteArray("ready\n"), 20000);
        unsigned long window = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (window = X11TestTools::windowOf(*m_x, m_program->processId())) != 0, 20000);
        activate(window);

        const FrontWindow front = X11FrontWindow::read(*m_x);
        QCOMPARE(front.className, className);
        QVERIFY(front.holdsPty);

        const auto [text, posted] = readViaCopy();
        QCOMPARE(text, std::nullopt);

        // Typed after the read, so it arrives after anything the read posted: once the shell
        // has the line, an interrupt would have been noted before it.
        run(QStringLiteral("xdotool"), {"type", "--delay", "20", "probe"});
        run(QStringLiteral("xdotool"), {"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(X11TestTools::contentsOf(log).contains("line:probe"), 10000);
        QCOMPARE(X11TestTools::contentsOf(log), QByteArray("ready\nline:probe\n"));

        if (postedModifiers)
            QCOMPARE(posted, (Posted{{0x63u, postedModifiers}}));
        else
            QCOMPARE(posted, Posted());
    }

    // A program of unknown name whose process, or a child of it, holds a pseudo-terminal
    // master may be a terminal: it gets no key, also when its window does not say its process
    // (Tk sets neither _NET_WM_PID nor WM_CLIENT_MACHINE): the X server knows it. The same
    // program without one gets Ctrl+C and gives its text.
    void ptyHolderGetsNoKey_data()
    {
        QTest::addColumn<QString>("pty"); // the option of the helper; empty: none
        QTest::addColumn<bool>("windowSaysProcess");
        for (const bool says : {true, false}) {
            const char *window = says ? "" : ", window without its process";
            QTest::addRow("holds a pty%s", window) << u"--hold-pty"_qs << says;
            QTest::addRow("its child holds a pty%s", window) << u"--child-holds-pty"_qs << says;
            QTest::addRow("holds none%s", window) << QString() << says;
        }
    }

    void ptyHolderGetsNoKey()
    {
        QFETCH(QString, pty);
        QFETCH(bool, windowSaysProcess);
        const bool holdsPty = !pty.isEmpty();
        m_program = std::make_unique<QProcess>();
        QStringList arguments{QStringLiteral("helper selection")};
        if (holdsPty)
            arguments.prepend(pty);
        m_program->start(QStringLiteral(SELECTION_WINDOW), arguments);
        QSignalSpy ready(m_program.get(), &QProcess::readyReadStandardOutput);
        QVERIFY(ready.wait(10000));
        const unsigned long window = m_program->readAllStandardOutput().trimmed().toULong();
        QVERIFY(window);
        if (!windowSaysProcess) {
            Display *display = m_x->display();
            XDeleteProperty(display, window, m_x->atom("_NET_WM_PID"));
            XDeleteProperty(display, window, m_x->atom("WM_CLIENT_MACHINE"));
            XSync(display, False);
            QVERIFY(!m_x->cardinalProperty(window, m_x->atom("_NET_WM_PID"), XA_CARDINAL));
        }
        activate(window);

        const FrontWindow front = X11FrontWindow::read(*m_x);
        QCOMPARE(front.className, u"vel_selection_window"_qs);
        QCOMPARE(front.holdsPty, holdsPty);

        const auto [text, posted] = readViaCopy(!holdsPty);
        if (holdsPty) {
            QCOMPARE(posted, Posted());
            QCOMPARE(text, std::nullopt);
        } else {
            QCOMPARE(posted, (Posted{{0x63u, KeyModifier::Control}}));
            QCOMPARE(text, std::optional<QString>(u"helper selection"_qs));
        }
    }

    // The X server tells the process of a local client; the children of a process are found.
    void processOfAClient()
    {
        QCOMPARE(X11FrontWindow::localClientPid(*m_x, m_x->helperWindow()), qint64(getpid()));
        QCOMPARE(X11FrontWindow::localClientPid(*m_x, 0), qint64(0));
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        QVERIFY(X11FrontWindow::childrenOf(getpid()).contains(child.processId()));
        QVERIFY(X11FrontWindow::childrenOf(child.processId()).isEmpty());
        child.kill();
        child.waitForFinished();
    }

    // The /proc scan sees a master this process opens, and forgets it once closed; the pid
    // is trusted only for a client on this machine.
    void ptyMasterOfAProcess()
    {
        QVERIFY(!X11FrontWindow::holdsPtyMaster(getpid()));
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(X11FrontWindow::holdsPtyMaster(getpid()));
        ::close(master);
        QVERIFY(!X11FrontWindow::holdsPtyMaster(getpid()));
        QVERIFY(!X11FrontWindow::holdsPtyMaster(0));
        QVERIFY(!X11FrontWindow::holdsPtyMaster(-1));

        char host[256] = {};
        QCOMPARE(gethostname(host, sizeof(host) - 1), 0);
        QVERIFY(X11FrontWindow::isThisMachine(host));
        QVERIFY(X11FrontWindow::isThisMachine(QByteArray(host).toUpper() + ".example.org"));
        QVERIFY(!X11FrontWindow::isThisMachine(QByteArray(host) + "-other"));
        QVERIFY(!X11FrontWindow::isThisMachine(QByteArray()));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestX11Terminals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11terminals.moc"
