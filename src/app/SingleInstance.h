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
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role { Primary, Secondary, Failed };

    // `folder` empty: $XDG_RUNTIME_DIR (or Qt's per-user runtime folder when it is unset).
    explicit SingleInstance(const QString &folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (Primary), or hands "reopen" to the copy that holds it
    // (Secondary). Failed: the lock is held but its owner never answered within `patience`.
    Role claim(std::chrono::milliseconds patience = std::chrono::seconds(10));

    QString lockPath() const;
    QString socketPath() const;
    static QString runtimeFolder();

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
