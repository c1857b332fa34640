// Latency of the X11 capture layer under a real X server (run under Xvfb):
//  - from the release that completes a double tap of Alt to the monitor's action;
//  - from the start of a selection read to its text, through PRIMARY owned by xclip.
// Keys are posted with XTest from a second client, as a user's keyboard would send them.

#include "FakeClock.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/DoubleOptionMonitor.h"
#include "app/SelectionReader.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyPoster.h"
#include "platform/x11/X11RawInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int rounds = 50;

void report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::printf("%-44s n=%zu median %.3f ms  p95 %.3f ms  max %.3f ms\n", what, ms.size(),
                ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back());
}

void key(Display *display, KeyCode code, bool press)
{
    XTestFakeKeyEvent(display, code, press, CurrentTime);
    XFlush(display);
}

std::vector<double> doubleTap(X11Connection &x, Display *keyboard)
{
    X11RawInput input(x);
    input.start();
    DoubleOptionMonitor monitor;
    monitor.onFirstTap = [] {};
    QElapsedTimer clock;
    double fired = -1;
    QEventLoop waiting;
    monitor.onTrigger = [&] {
        fired = clock.nsecsElapsed() / 1e6;
        waiting.quit();
    };
    monitor.start(input);
    const KeyCode alt = XKeysymToKeycode(keyboard, XK_Alt_L);

    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        fired = -1;
        key(keyboard, alt, true);
        key(keyboard, alt, false);
        key(keyboard, alt, true);
        // Let the first three events arrive before the clock starts.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        clock.start();
        key(keyboard, alt, false);
        QTimer::singleShot(1000, &waiting, &QEventLoop::quit);
        waiting.exec();
        if (fired >= 0)
            samples.push_back(fired);
        // Past the tap interval, so rounds do not pair up.
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return samples;
}

std::vector<double> primaryRead(X11Connection &x, Display *other)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"),
                                          QStringLiteral("-quiet")});
    xclip.waitForStarted();
    xclip.write("a selected sentence of a few words");
    xclip.closeWriteChannel();
    Window owner = None;
    for (int i = 0; i < 200 && owner == None; ++i) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        owner = XGetSelectionOwner(other, XA_PRIMARY);
    }
    // Xvfb runs no window manager: play its part.
    const Atom active = XInternAtom(other, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(other, DefaultRootWindow(other), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&owner), 1);
    XSync(other, False);

    X11Clipboard clipboard(x);
    X11KeyPoster keys(x);
    FakeClock fakeClock;
    ClipboardWatch watch(fakeClock, {}, {});
    ClipboardLock lock;
    SelectionReader reader(clipboard, keys, watch, lock);

    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> text = QCoro::waitFor(reader.read());
        const double ms = clock.nsecsElapsed() / 1e6;
        if (text)
            samples.push_back(ms);
    }
    XDeleteProperty(other, DefaultRootWindow(other), active);
    XSync(other, False);
    xclip.kill();
    xclip.waitForFinished();
    return samples;
}
} // namespace

int main(int argc, char *argv[])
{
    // Default settings, whatever the user has stored.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    std::unique_ptr<X11Connection> x = X11Connection::open();
    Display *other = XOpenDisplay(nullptr);
    if (!x || !other) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run)\n");
        return 1;
    }
    report("double tap: second release -> action", doubleTap(*x, other));
    report("selection read via PRIMARY: start -> text", primaryRead(*x, other));
    XCloseDisplay(other);
    return 0;
}
