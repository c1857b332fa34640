// The whole translation road under a real X server (run under xvfb-run with a tray host, e.g.
// `xvfb-run -a tests/support/with-tray-host build/bench/bench_road`):
//  - second release of a double tap of Alt -> the panel painted with the source (PRIMARY held by
//    xclip, the local model server answering at once);
//  - the same release -> the translation painted, and that minus the moment the server got
//    the request;
//  - process start -> tray icon shown (this program started again as a child, launching the
//    delegate as the real program does), and the real program's resident memory once idle.
// Keys are posted with XTest from a second client, as a user's keyboard would send them.

#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "engines/EngineEndpoints.h"
#include "panel/PanelModel.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr int rounds = 30;
constexpr int starts = 10;

// Takes the samples by value, so sorting leaves the caller's order alone. Ranks are whole-number
// indexes: for 30 samples the median is index 15, the upper of the two middle ones, and p95 is
// index 28; for 10 samples p95 is index 9, the same as the maximum.
void report(const char *what, std::vector<double> ms, const char *unit = "ms")
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("%-52s no samples\n", what);
        return;
    }
    std::printf("%-52s n=%zu median %.1f %s  p95 %.1f %s  max %.1f %s\n", what, ms.size(),
                ms[ms.size() / 2], unit, ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], unit,
                ms.back(), unit);
}

// Waits in an event loop instead of sleeping, because the delegate and the mock server live in
// this process and need their events handled meanwhile.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The monotonic clock is shared by all processes of the machine, so a child can subtract a reading
// its parent took.
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Notes the first paint of the panel after each mark.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *panel)
        : m_panel(panel)
    {
        // Filtering on the application also catches paints of the panel's child widgets; comparing
        // window() then keeps out other windows.
        qApp->installEventFilter(this);
    }
    // Runs on every matching paint, just before the widget handles it. Keeping only the first is
    // up to the callback; an empty one turns the watch off.
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() == m_panel)
                onPaint();
        }
        return false;
    }

private:
    QWidget *m_panel;
};

// CurrentTime is zero and stands for no delay here. Without the flush the event could stay in
// Xlib's buffer and the round would time nothing.
void key(Display *display, KeyCode code, bool press)
{
    XTestFakeKeyEvent(display, code, press, CurrentTime);
    XFlush(display);
}

int road()
{
    TestEnvironment env;
    MockHttpServer server;
    // The addresses and the engine order are set before the delegate is built, so launch already
    // finds them.
    EngineEndpoints::setCurrent(EngineEndpoints::allAt(server.baseUrl()));
    UserDefaults::standard().setValue(QStringLiteral("ollamaURL"), server.baseUrl().toString());
    UserDefaults::standard().setValue(QStringLiteral("engineOrder"),
                                      QJsonArray{QStringLiteral("ollama")});
    // In newline-delimited JSON each object ends with a line feed, which the compact form does not
    // add.
    const QByteArray line =
        QJsonDocument(
            QJsonObject{{QStringLiteral("message"),
                         QJsonObject{{QStringLiteral("content"),
                                      QStringLiteral("una frase scelta di poche parole")}}}})
            .toJson(QJsonDocument::Compact) +
        '\n';
    server.setDefaultReply(MockHttpServer::Reply::text(200, line, "application/x-ndjson"));

    Display *other = XOpenDisplay(nullptr);
    if (!other) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run)\n");
        return 1;
    }
    QProcess xclip;
    // With -quiet xclip stays in the foreground, so the kill at the end reaches the process that
    // holds the selection. It reads its input to the end, hence the closed write channel.
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"),
                                          QStringLiteral("-quiet")});
    xclip.waitForStarted();
    xclip.write("a selected sentence of a few words");
    xclip.closeWriteChannel();
    Window owner = None;
    // Polls for up to about 2 s (200 times 10 ms), since xclip takes the selection some time after
    // it starts.
    for (int i = 0; i < 200 && owner == None; ++i) {
        pause(10);
        owner = XGetSelectionOwner(other, XA_PRIMARY);
    }
    // Xvfb runs no window manager: play its part.
    const Atom active = XInternAtom(other, "_NET_ACTIVE_WINDOW", False);
    // Xlib reads format 32 data as an array of longs, which is the width of a Window, so the
    // address of owner can be passed directly.
    XChangeProperty(other, DefaultRootWindow(other), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&owner), 1);
    XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 500, 300);
    // Waits until the server has handled the property and the pointer move, so both are in place
    // before the delegate starts.
    XSync(other, False);

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // An hour outlasts the loop: 30 rounds of at most about 3.4 s take under two minutes, so
    // nothing waiting on this delay falls among the timings.
    delegate.model().setHistoryDelay(std::chrono::hours(1));
    FloatingPanel *panel = delegate.panel();
    PaintWatch paints(panel);
    const KeyCode alt = XKeysymToKeycode(other, XK_Alt_L);
    // The language model loads on a worker at launch; let it finish first.
    pause(1500);

    std::vector<double> shown, painted, overServer;
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        // -1 means not seen yet. The paint callback writes a mark only while it is negative, so
        // later repaints do not move it.
        double shownAt = -1, paintedAt = -1, requestAt = -1;
        QEventLoop waiting;
        paints.onPaint = [&] {
            const double now = clock.nsecsElapsed() / 1e6;
            if (shownAt < 0 && !delegate.model().source().isEmpty())
                shownAt = now;
            // One paint can set both marks if the translation is done before the panel first
            // paints. The second mark ends the round early.
            if (paintedAt < 0 && delegate.model().state() == PanelModel::State::done) {
                paintedAt = now;
                waiting.quit();
            }
        };
        const QMetaObject::Connection request =
            QObject::connect(&server, &MockHttpServer::requestReceived,
                             [&] { requestAt = clock.nsecsElapsed() / 1e6; });
        key(other, alt, true);
        key(other, alt, false);
        key(other, alt, true);
        pause(20);
        // Started just before the last release is posted, so the figures include the key's way
        // through the X server.
        clock.start();
        key(other, alt, false);
        // Ends a round in which no translation gets painted. With the loop as its context, the
        // timer goes away with it when a round finishes sooner.
        QTimer::singleShot(3000, &waiting, &QEventLoop::quit);
        waiting.exec();
        // Both callbacks hold references to this round's locals, so they are detached before those
        // go out of scope.
        QObject::disconnect(request);
        paints.onPaint = {};
        // Missing marks are left out rather than counted as zero, so the three reports can show
        // different n. A request at 40 ms and a paint at 65 ms give 25 ms for the last one.
        if (shownAt >= 0)
            shown.push_back(shownAt);
        if (paintedAt >= 0) {
            painted.push_back(paintedAt);
            if (requestAt >= 0)
                overServer.push_back(paintedAt - requestAt);
        }
        delegate.hidePanel();
        // Past the tap interval, so rounds do not pair up.
        pause(400);
    }
    report("second release -> panel painted with the source", shown);
    report("second release -> translation painted", painted);
    report("  of which after the server got the request", overServer);
    // A property on the root window outlives the client that set it, so it is removed by hand.
    XDeleteProperty(other, DefaultRootWindow(other), active);
    XCloseDisplay(other);
    xclip.kill();
    xclip.waitForFinished();
    return 0;
}

// Child mode: launched like the program, prints the milliseconds from its parent's clock
// reading before the start to the tray icon shown.
int startupChild(double startedAt)
{
    SingleInstance instance;
    // The non-zero exit code makes the parent drop this start.
    if (instance.claim() != SingleInstance::Role::Primary)
        return 2;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QElapsedTimer guard;
    guard.start();
    // The tray icon's own window, once the tray host has taken and shown it.
    while (guard.elapsed() < 10000) {
        // The icon's window is told by its traits: exposed, at most 64 pixels wide, not the panel,
        // and the status item visible.
        bool exposed = false;
        const QList<QWindow *> windows = QGuiApplication::allWindows();
        for (QWindow *window : windows)
            exposed = exposed || (window->isExposed() && window->width() <= 64 &&
                                  window->objectName() != QLatin1String("floatingPanelWindow") &&
                                  delegate.statusItem()->isVisible());
        if (exposed)
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    std::printf("%.3f\n", monotonicMs() - startedAt);
    return 0;
}

std::vector<double> startups(const QString &self)
{
    std::vector<double> samples;
    for (int i = 0; i < starts; ++i) {
        TestEnvironment env;
        // A new runtime directory for each start keeps files left there by one child from meeting
        // the next.
        QTemporaryDir runtime;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // Read as late as possible before the start. Fixed notation keeps the microseconds; the
        // default six digits would turn 123456789.123 into 1.23457e+08.
        environment.insert(QStringLiteral("VEL_BENCH_STARTED"),
                           QString::number(monotonicMs(), 'f', 3));
        child.setProcessEnvironment(environment);
        child.start(self, {QStringLiteral("--startup-child")});
        // 20 s leaves room for the child's own 10 s limit; a start that fails or runs longer gives
        // no sample.
        if (child.waitForFinished(20000) && child.exitCode() == 0)
            samples.push_back(child.readAllStandardOutput().trimmed().toDouble());
    }
    return samples;
}

std::vector<double> idleMemory(const QString &program)
{
    std::vector<double> samples;
    for (int i = 0; i < 3; ++i) {
        TestEnvironment env;
        QTemporaryDir runtime;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        child.setProcessEnvironment(environment);
        child.start(program, {});
        child.waitForStarted();
        // Lets the program finish launching and settle before its memory is read.
        pause(4000);
        QFile status(QStringLiteral("/proc/%1/status").arg(child.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                // The kernel gives this value in kB: "VmRSS: 102400 kB" loses its label and unit
                // and becomes 100.
                if (line.startsWith("VmRSS:"))
                    samples.push_back(line.mid(6).trimmed().split(' ').first().toDouble() / 1024);
            }
        }
        ::kill(child.processId(), SIGTERM);
        // Waits for the exit, so that two instances do not normally overlap.
        child.waitForFinished(10000);
    }
    return samples;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Checked before any benchmark runs, since startups() launches this same executable. The
    // QApplication above is already built, so its cost is part of the start-up figure.
    if (argc > 1 && qstrcmp(argv[1], "--startup-child") == 0)
        return startupChild(qEnvironmentVariable("VEL_BENCH_STARTED").toDouble());
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fprintf(stderr, "no tray host: the start-up figure needs one (with-tray-host)\n");
    // Without a display the run stops here with road()'s code, before any child is launched.
    if (const int failed = road())
        return failed;
    report("process start -> tray icon shown", startups(QCoreApplication::applicationFilePath()));
    report("idle resident memory of velmoranth", idleMemory(QStringLiteral(VELMORANTH_EXE)), "MB");
    return 0;
}
