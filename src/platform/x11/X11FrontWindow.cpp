#include "platform/x11/X11FrontWindow.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// A window manager may name a frame or a child; the facts sit on the client's top window.
constexpr int maxDepth = 8;
// Enough for a terminal with many tabs; a process with more open files (a browser) is not
// scanned further, so a read costs a few milliseconds at most.
constexpr int maxLinks = 1024;
// A terminal keeps its shells as children; a few threads and children are enough to look at.
constexpr int maxTasks = 64;
constexpr int maxChildren = 64;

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
    // The client's own window: the one that carries its name.
    Window clientWindow = window;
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
                clientWindow = window;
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
    // Without a pid of this machine on the window, the server may still know its client's.
    if (!(pid > 0 && isThisMachine(machine)))
        pid = localClientPid(connection, clientWindow);
    front.holdsPty = holdsPtyMasterNearby(pid);
    return front;
}

qint64 X11FrontWindow::localClientPid(X11Connection &connection, unsigned long window)
{
    Display *display = connection.display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (window == 0 || !XResQueryExtension(display, &event, &error) ||
        !XResQueryVersion(display, &major, &minor) || (major == 1 && minor < 2) || major < 1)
        return 0;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue *values = nullptr;
    connection.beginTrap();
    const Status status = XResQueryClientIds(display, 1, &spec, &count, &values);
    const bool failed = !connection.endTrap().isEmpty();
    qint64 pid = 0;
    if (status == Success && !failed) {
        for (long i = 0; i < count && pid <= 0; ++i) {
            if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID)
                pid = qint64(XResGetClientPid(&values[i]));
        }
    }
    if (values)
        XResClientIdsDestroy(count, values);
    // The server gives -1 for a client it cannot see the process of (a remote one).
    return pid > 0 ? pid : 0;
}

bool X11FrontWindow::holdsPtyMasterNearby(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (holdsPtyMaster(pid))
        return true;
    const QList<qint64> children = childrenOf(pid);
    return std::any_of(children.cbegin(), children.cend(),
                       [](qint64 child) { return holdsPtyMaster(child); });
}

QList<qint64> X11FrontWindow::childrenOf(qint64 pid)
{
    QList<qint64> children;
    if (pid <= 0)
        return children;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/task";
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return children;
    int tasks = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (++tasks > maxTasks || children.size() >= maxChildren)
            break;
        const QByteArray path = folder + '/' + entry->d_name + "/children";
        // A small file of the kernel's: one bounded read, never a pipe.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        char buffer[1024];
        const ssize_t size = ::read(fd, buffer, sizeof(buffer) - 1);
        ::close(fd);
        if (size <= 0)
            continue;
        buffer[size] = '\0';
        const QList<QByteArray> words = QByteArray(buffer, size).simplified().split(' ');
        for (const QByteArray &word : words) {
            bool ok = false;
            const qint64 child = word.toLongLong(&ok);
            if (ok && child > 0 && !children.contains(child) && children.size() < maxChildren)
                children.append(child);
        }
    }
    closedir(dir);
    return children;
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
