#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QProcess>

// The local neural speech server: a Python HTTP server on 127.0.0.1 that this program runs as
// a child process from the speech engine folder. Decides whether the engine is installed,
// starts it on demand (one start at a time, shared by all who need it), watches the start,
// stops it, and sends the three requests of its protocol. A server is used only once it has
// proved that it holds our secret (KokoroAuth). Main thread only.
class KokoroServer : public QObject
{
    Q_OBJECT

public:
    struct Status
    {
        enum class Kind { failed, stopped, starting, ready, missing };
        Kind kind = Kind::stopped;
        QString message; // failed only

        static Status failed(const QString &message) { return {Kind::failed, message}; }
        friend bool operator==(const Status &, const Status &) = default;
    };

    // A reply to "synth" that carries no audio.
    class ReplyError : public std::runtime_error
    {
    public:
        enum class Kind { cancelled, badServerResponse };
        explicit ReplyError(Kind kind);
        Kind kind() const noexcept { return m_kind; }

    private:
        Kind m_kind;
    };

    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    explicit KokoroServer(QObject *parent = nullptr);
    // Terminates the server process this object launched.
    ~KokoroServer() override;

    static KokoroServer &shared();

    // The support folder's "Kokoro".
    static QString engineDir();
    // The interpreter and both model files are there.
    static bool isInstalled();
    // What the program does at launch: start the server when the chosen engine is the local
    // one, "voiceKeepReady" is on and the engine is installed.
    static bool wantedAtLaunch();

    Status status() const { return m_status; }
    QString statusText() const { return statusText(m_status); }
    static QString statusText(const Status &status);
    QStringList voices() const { return m_voices; }
    bool isStarting() const { return m_startId != 0; }
    // The server process this object launched last, if it still holds one.
    const QProcess *process() const { return m_process; }

    // Makes the server answer, starting it if needed; false when it is not installed or the
    // start failed (or was ended by stop()). Calls during a start share it.
    QCoro::Task<bool> ensureRunning();
    // Terminates the child process and ends a start under way without a verdict.
    void stop();

    // What answered "version" at the server address.
    enum class Probe {
        none,  // the connection is refused: nothing listens there
        other, // something else holds the port (a server of ours of another protocol too)
        ours,  // protocol "2" and a valid proof of our secret
    };
    static QCoro::Task<Probe> version();
    // Replaces the voice list by the server's.
    QCoro::Task<> fetchVoices();
    // The audio of one sentence. Throws ReplyError or TransportError. The text is sent only to
    // a server that has proved it is ours; a server that has not is asked for the proof first.
    // The language (a base code) lets the server choose a voice when the name is empty.
    static QCoro::Task<QByteArray> synth(QString text, QString voice, std::optional<int> epoch,
                                         QString language = {});

    // Tests point the client at their own server and make the waits short.
    static void setBaseUrl(const QUrl &url);
    static QUrl baseUrl();
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }

    // Keeps the error log below `limit` bytes by dropping its oldest part.
    static void trimLog(const QString &path, qint64 limit, qint64 keep);

    static constexpr std::chrono::milliseconds probeTimeout{1200};
    static constexpr std::chrono::milliseconds probeInterval{500};
    static constexpr int maxProbes = 120;
    static constexpr qint64 logLimit = 1024 * 1024;
    static constexpr qint64 logKeep = 256 * 1024;

Q_SIGNALS:
    void statusChanged();
    void voicesChanged();
    void startFinished(quint64 id, bool result);

private:
    QCoro::Task<bool> runStart(quint64 id);
    // On a port taken by another program, ours asks the system for a free one and says which.
    void launch(bool portTaken);
    void readPort(QProcess *process);
    void setStatus(const Status &status);
    QString scriptPath() const;
    static void terminate(QProcess *process);

    Status m_status;
    QStringList m_voices;
    QPointer<QProcess> m_process;
    QByteArray m_output; // the newest process's standard output, up to its "porta <n>" line
    bool m_portRead = false;
    quint64 m_startId = 0; // the start under way, 0 when none
    quint64 m_lastStart = 0;
    Sleep m_sleep;
};
