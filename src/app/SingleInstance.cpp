#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace {
constexpr QByteArrayView kReopen = "reopen\n";
constexpr QByteArrayView kAck = "ok\n";
} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? runtimeFolder() : folder)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(xdg).exists())
        return xdg;
    // Qt makes this one 0700 when it has to create it.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/velmoranth.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/velmoranth.socket");
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds patience)
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process is gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(patience);
    while (true) {
        if (m_lock->tryLock(0))
            return listen() ? Role::Primary : Role::Failed;
        if (m_lock->error() == QLockFile::PermissionError)
            return Role::Failed;
        // Held: the running copy may still be setting up its socket.
        if (sendReopen())
            return Role::Secondary;
        if (deadline.hasExpired())
            return Role::Failed;
        QThread::msleep(20);
    }
}

bool SingleInstance::listen()
{
    // We hold the lock, so a socket file left here belongs to a copy that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine();
                if (line == kReopen.toByteArray()) {
                    socket->write(kAck.data(), kAck.size());
                    socket->flush();
                    Q_EMIT reopenRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::sendReopen()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kReopen.data(), kReopen.size());
    if (!socket.waitForBytesWritten(1000))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(2000))
            return false;
    }
    return socket.readLine() == kAck.toByteArray();
}
