#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
};
