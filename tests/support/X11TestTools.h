#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;
class X11Connection;

// For the X11 tests that play the user and the other programs with real X tools (xdotool,
// setxkbmap...).
class X11TestTools
{
public:
    struct Result
    {
        bool ended = false;
        // Ended with exit code 0.
        bool succeeded = false;
        QByteArray errors;
    };

    // Runs a tool to its end, 10 s at the most, while this thread keeps handling its events.
    static Result run(const QString &tool, const QStringList &arguments);
    // Lets every event other clients caused so far reach the connection's handlers: the server
    // sends them before it answers our sync.
    static void settle(X11Connection &connection);

    // The viewable top-level window of process `pid`; 0 while it has none.
    static unsigned long windowOf(X11Connection &connection, qint64 pid);
    // The clipboard as `target`, read with xclip through `scratchFile`: a pipe read through the
    // event loop is slow for large formats.
    static QByteArray clipboardAs(const QString &target, const QString &scratchFile);
    // The whole file; empty while it cannot be read.
    static QByteArray contentsOf(const QString &path);
    // Starts `program` (xterm or sakura) on a shell that notes "ready", each line typed into it
    // ("line:<text>") and an interrupt ("INT") in <folder>/shell.log; gives that log's path, or
    // nothing when the shell could not be written.
    static QString startLoggingTerminal(QProcess &terminal, const QString &program,
                                        const QString &folder);
};
