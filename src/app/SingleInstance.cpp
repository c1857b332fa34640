/*
 * Settles at start whether this process runs or hands over to a copy already running. claim()
 * checks the folder first, since the lock and socket paths both derive from it, then tries the
 * lock: the winner goes on to listen(), a loser to sendReopen(), and the loser repeats both until
 * its patience runs out. The two ends exchange one line each way, and the running copy emits
 * reopenRequested() once its answer is written. The lock is a member, so it stays held as long as
 * this object lives.
 */
#include "app/SingleInstance.h"

#include "platform/SafeFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The newline belongs to both messages: each reader waits for a whole line and compares it with
// the newline included.
constexpr QByteArrayView kReopen = "reopen\n";
constexpr QByteArrayView kAck = "ok\n";

// Makes the fallback folder, or narrows one of ours that an older start left wider.
bool makePrivate(const QString &path)
{
    if (path.isEmpty() || !SafeFile::makePrivateDir(path))
        return false;
    struct stat info = {};
    const QByteArray name = QFile::encodeName(path);
    // lstat does not follow a symbolic link, so a link is refused here, before chmod, which would
    // follow it.
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
        return false;
    // A folder left at 0755 gives 055 under the mask and is narrowed to 0700; one at 0700 gives 0
    // and is left alone.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return false;
    return SingleInstance::isPrivateFolder(path);
}

// The process at the other end runs as our user.
bool servedByUs(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    ucred peer{};
    socklen_t size = sizeof(peer);
    return fd >= 0 && ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof(peer) && peer.uid == ::getuid();
}
} // namespace

// The fallback chosen here may be empty or not exist yet; claim() deals with both.
SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty()          ? runtimeFolder()
               : isPrivateFolder(folder) ? folder
                                         : fallbackFolder())
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && isPrivateFolder(xdg))
        return xdg;
    return fallbackFolder();
}

QString SingleInstance::fallbackFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/velmoranth/runtime");
}

bool SingleInstance::isPrivateFolder(const QString &path)
{
    struct stat info = {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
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
    // Only the fallback is made or narrowed, never a folder that was passed in. An empty path
    // fails both tests and ends here too.
    if (!isPrivateFolder(m_folder) && !(m_folder == fallbackFolder() && makePrivate(m_folder)))
        return Role::NoPrivateFolder;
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
        // Looked at after a full attempt, so even a patience of zero tries the lock and the
        // handover once.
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
    // Must come before listen(), which applies the option when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A partial line waits for the next readyRead. The expected line is 7 bytes, so a
                // sender with more than 64 and no newline is dropped.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine();
                if (line == kReopen.toByteArray()) {
                    socket->write(kAck.data(), kAck.size());
                    // Pushed out before the signal, so slow slots do not keep the other start
                    // waiting for its answer.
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
    if (!socket.waitForConnected(1000) || !servedByUs(socket))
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
