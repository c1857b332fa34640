/*
 * Drives external X programs through QProcess and reads the outcome from exit codes, the window
 * tree, the clipboard or a log. Waits for tools go through QSignalSpy, so the event loop keeps
 * turning and this process can still answer X requests, such as those of an xclip reading its
 * clipboard.
 */
#include "X11TestTools.h"

#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <X11/Xlib.h>

X11TestTools::Result X11TestTools::run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(tool, arguments);
    Result result;
    // A tool that cannot start never emits finished(), so the wait then lasts its full ten seconds
    // and ended stays false.
    result.ended = finished.wait(10000);
    result.succeeded =
        result.ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.succeeded)
        result.errors = process.readAllStandardError();
    return result;
}

void X11TestTools::settle(X11Connection &connection)
{
    // The empty trap is there for its sync; the events it brought in are dispatched next, and then
    // whatever their handlers posted.
    connection.beginTrap();
    connection.endTrap();
    connection.processEvents();
    QCoreApplication::sendPostedEvents();
}

unsigned long X11TestTools::windowOf(X11Connection &connection, qint64 pid)
{
    Display *display = connection.display();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, connection.root(), &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    // Looks only at direct children of the root, from the bottom of the stack up, and stops at the
    // first match.
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && connection.windowPid(children[i]) == pid)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

QByteArray X11TestTools::clipboardAs(const QString &target, const QString &scratchFile)
{
    QProcess xclip;
    xclip.setStandardOutputFile(scratchFile);
    QSignalSpy finished(&xclip, &QProcess::finished);
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-o"), QStringLiteral("-t"), target});
    // Failures come back as readable text, so a failed comparison shows which step went wrong.
    if (!finished.wait(10000))
        return "(xclip did not end)";
    QFile out(scratchFile);
    if (!out.open(QIODevice::ReadOnly))
        return "(no output)";
    return out.readAll();
}

QByteArray X11TestTools::contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString X11TestTools::startLoggingTerminal(QProcess &terminal, const QString &program,
                                           const QString &folder)
{
    // A read status above 128 keeps the loop going, while end of input, status 1, ends the shell.
    static constexpr char shellScript[] = R"(log=$1
trap 'echo INT >> "$log"' INT
echo ready >> "$log"
while :; do
    read -r line || [ $? -gt 128 ] || exit 0
    echo "line:$line" >> "$log"
done
)";
    const QString script = folder + u"/shell.sh";
    const QString log = folder + u"/shell.log";
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write(shellScript) < 0)
        return {};
    // Flushes the buffered script to disk before the terminal's bash opens it.
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    terminal.setProcessEnvironment(environment);
    // sakura takes the command as one string, xterm as separate arguments.
    if (program == u"sakura")
        terminal.start(program, {QStringLiteral("-x"), u"bash "_qs + script + u' ' + log});
    else
        terminal.start(program, {QStringLiteral("-e"), QStringLiteral("bash"), script, log});
    return log;
}
