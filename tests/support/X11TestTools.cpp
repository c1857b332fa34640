#include "X11TestTools.h"

#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>

X11TestTools::Result X11TestTools::run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(tool, arguments);
    Result result;
    result.ended = finished.wait(10000);
    result.succeeded =
        result.ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.succeeded)
        result.errors = process.readAllStandardError();
    return result;
}

void X11TestTools::settle(X11Connection &connection)
{
    connection.beginTrap();
    connection.endTrap();
    connection.processEvents();
    QCoreApplication::sendPostedEvents();
}
