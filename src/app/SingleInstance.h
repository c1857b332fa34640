#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

// One copy of the program per user. The first start takes an exclusive lock file in the runtime
// folder before any store is read, then listens on a local socket there (owner-only); a later
// start finds the lock held, hands "reopen" to the running copy and ends. Two copies started at
// the same moment never both run: the lock decides, and the loser waits for the winner's socket.
// The folder is one only we can enter, so no other user can hold our lock or answer for us; and
// a socket served by another user is never taken for the running copy.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        Primary,
        Secondary,
        // The lock is held but its owner never answered (as our copy) within the patience.
        Failed,
        // No folder of ours that only we can enter was found or made.
        NoPrivateFolder,
    };

    // `folder` empty: $XDG_RUNTIME_DIR. A folder that is not private (see isPrivateFolder) is
    // not used: a folder under our cache folder is, instead.
    explicit SingleInstance(const QString &folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (Primary), or hands "reopen" to the copy that holds it
    // (Secondary).
    Role claim(std::chrono::milliseconds patience = std::chrono::seconds(10));

    QString lockPath() const;
    QString socketPath() const;
    // $XDG_RUNTIME_DIR when it is private, else the fallback folder.
    static QString runtimeFolder();
    // Under our cache folder; empty when there is no cache folder.
    static QString fallbackFolder();
    // A folder itself (not a link), of our user, that no one else may enter or write in.
    static bool isPrivateFolder(const QString &path);

Q_SIGNALS:
    // Another start of the program asked this one to show itself.
    void reopenRequested();

private:
    bool listen();
    bool sendReopen();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
