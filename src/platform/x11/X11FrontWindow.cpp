#include "platform/x11/X11FrontWindow.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace {
// A window manager may name a frame or a child; the facts sit on the client's top window.
constexpr int maxDepth = 8;
// Enough for a terminal with many tabs; a process with more open files (a browser) is not
// scanned further, so a read costs a few milliseconds at most.
constexpr int maxLinks = 1024;

QByteArray clientMachineOf(Display *display, Window window)
{
    XTextProperty text{};
    if (!XGetWMClientMachine(display, window, &text))
        return {};
    QByteArray name;
    if (text.value && text.format == 8)
        name = QByteArray(reinterpret_cast<const char *>(text.value), int(text.nitems));
    if (text.value)
        XFree(text.value);
    return name;
}

QByteArray shortHostName(QByteArray name)
{
    name = name.toLower();
    const qsizetype dot = name.indexOf('.');
    return dot > 0 ? name.left(dot) : name;
}
} // namespace

FrontWindow X11FrontWindow::read(X11Connection &connection)
{
    const unsigned long active = connection.activeWindow();
    return active ? of(connection, active) : FrontWindow();
}

FrontWindow X11FrontWindow::of(X11Connection &connection, unsigned long window)
{
    Display *display = connection.display();
    const Atom pidProperty = connection.atom("_NET_WM_PID");
    FrontWindow front;
    bool named = false;
    qint64 pid = 0;
    QByteArray machine;
    // The window may go away meanwhile: its errors are trapped.
    connection.beginTrap();
    for (int depth = 0; window != 0 && depth < maxDepth && !(named && pid > 0); ++depth) {
        if (!named) {
            XClassHint hint{nullptr, nullptr};
            if (XGetClassHint(display, window, &hint)) {
                named = true;
                front.instance = QString::fromLocal8Bit(hint.res_name);
                front.className = QString::fromLocal8Bit(hint.res_class);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (pid <= 0) {
            pid = qint64(connection.cardinalProperty(window, pidProperty, XA_CARDINAL).value_or(0));
            // The pid means something here only when the client runs on this machine.
            if (pid > 0)
                machine = clientMachineOf(display, window);
        }
        if (!(named && pid > 0))
            window = connection.parentOf(window);
    }
    connection.endTrap();
    front.holdsPty = pid > 0 && isThisMachine(machine) && holdsPtyMaster(pid);
    return front;
}

bool X11FrontWindow::isThisMachine(const QByteArray &clientMachine)
{
    if (clientMachine.isEmpty())
        return false;
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0)
        return false;
    const QByteArray machine = shortHostName(clientMachine);
    return machine == shortHostName(host) || machine == "localhost";
}

bool X11FrontWindow::holdsPtyMaster(qint64 pid)
{
    if (pid <= 0)
        return false;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return false;
    bool found = false;
    int links = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (++links > maxLinks)
            break;
        char target[32];
        const ssize_t size = readlinkat(dirfd(dir), entry->d_name, target, sizeof(target));
        const auto is = [&](const char *path) {
            return size == ssize_t(std::strlen(path)) && std::memcmp(target, path, size) == 0;
        };
        if (is("/dev/ptmx") || is("/dev/pts/ptmx")) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}
