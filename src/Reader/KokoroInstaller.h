#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>

// Installs the local neural speech engine on demand: finds a Python 3 interpreter, creates a
// virtual environment in the speech engine folder, installs the engine's packages with pip and
// downloads the two model files with curl; then starts the local speech server. Publishes
// whether it runs, the current step and the last error. Main thread only.
class KokoroInstaller : public QObject
{
    Q_OBJECT

public:
    // A failure with the message shown to the user.
    class InstallError : public std::runtime_error
    {
    public:
        explicit InstallError(const QString &message);
        QString message() const { return m_message; }

    private:
        QString m_message;
    };

    // The executables the installer runs. Tests point them at fakes.
    struct Tools
    {
        QStringList pythonCandidates{QStringLiteral("/usr/local/bin/python3"),
                                     QStringLiteral("/usr/bin/python3")};
        QString curl = QStringLiteral("/usr/bin/curl");
    };

    using StartServer = std::function<QCoro::Task<>()>;

    explicit KokoroInstaller(QObject *parent = nullptr);

    static KokoroInstaller &shared();

    bool running() const { return m_running; }
    QString step() const { return m_step; }
    QString error() const { return m_error; }

    // Starts an installation unless one is under way; returns at once.
    void install();
    // Ends the installation's steps: the tool running now is killed, nothing further runs and
    // no error is shown. Does nothing once the steps are done (the server is starting).
    void cancel();

    void setTools(Tools tools) { m_tools = std::move(tools); }
    // What runs after a successful installation; by default the shared speech server's start.
    void setStartServer(StartServer start) { m_startServer = std::move(start); }

Q_SIGNALS:
    void runningChanged(bool running);
    void stepChanged(const QString &step);
    void errorChanged(const QString &error);

private:
    struct Model
    {
        QString name;
        QString address;
    };

    // One installation's cancellation: the flag and the tool running now.
    struct Run
    {
        bool cancelled = false;
        QPointer<QProcess> process;
    };
    using RunHandle = std::shared_ptr<Run>;

    // The model files, in the order they are downloaded.
    static QList<Model> models();
    // The support folder's "Kokoro".
    static QString engineDir();
    // Runs one tool to its end and returns what it wrote to either stream. Throws InstallError
    // when it cannot be launched or exits with a status other than 0.
    static QCoro::Task<QString> exec(QString tool, QStringList arguments, RunHandle run);
    // The last `count` characters a person sees (graphemes) of `text`.
    static QString lastCharacters(const QString &text, int count);

    QCoro::Task<> runInstall();
    QCoro::Task<> run(RunHandle handle);
    static QCoro::Task<QString> findPython(QStringList candidates, RunHandle run);
    void setRunning(bool running);
    void setStep(const QString &step);
    void setError(const QString &error);

    bool m_running = false;
    QString m_step;
    QString m_error;
    Tools m_tools;
    StartServer m_startServer;
    RunHandle m_run; // while the steps run
};
