/*
 * Sets up the speech engine as one chain of coroutines: install() starts runInstall() without
 * waiting for it, runInstall() awaits run(), and run() awaits exec() for one external tool after
 * another. The chain and the installer share a run handle, through which cancel() raises a flag
 * and kills the current process, and exec() turns the flag into an exception. The installer may be
 * destroyed during an await, so its members are touched again only after a QPointer check. Tool
 * failures travel up as InstallError to runInstall(), which publishes them; on success it releases
 * the handle and then starts the server.
 */
#include "Reader/KokoroInstaller.h"

#include "Reader/KokoroServer.h"
#include "engines/Edition.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <qcoro/qcoroprocess.h>

#include <optional>

namespace {

// The installer went away while a tool ran: nothing is left to publish.
struct Abandoned
{
};

// The user ended the installation.
struct Cancelled
{
};

// Belongs after an await in run() and before the next use of a member: the coroutine's locals live
// on in its frame, but `this` may be gone. The exception unwinds to runInstall(), which then
// returns without emitting anything.
void ensureAlive(const QPointer<KokoroInstaller> &installer)
{
    if (!installer)
        throw Abandoned{};
}

// Graphemes of tool output quoted in an error. The end is kept, where a tool usually says why it
// stopped.
constexpr int messageTail = 300;

QCoro::Task<> startSharedServer()
{
    // ensureRunning() yields a bool; it is dropped here so that the function fits StartServer,
    // whose task has no value.
    auto starting = KokoroServer::shared().ensureRunning();
    co_await std::move(starting);
}

} // namespace

KokoroInstaller::InstallError::InstallError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

KokoroInstaller::KokoroInstaller(QObject *parent)
    : QObject(parent)
    , m_startServer(startSharedServer)
{
}

KokoroInstaller &KokoroInstaller::shared()
{
    // The application owns the object and deletes it with its other children; the QPointer then
    // reads null where a plain pointer would dangle.
    static QPointer<KokoroInstaller> instance;
    if (!instance)
        instance = new KokoroInstaller(QCoreApplication::instance());
    return *instance;
}

QList<KokoroInstaller::Model> KokoroInstaller::models()
{
    static const QString release = QStringLiteral(
        "https://github.com/thewh1teagle/kokoro-onnx/releases/download/model-files-v1.0/");
    // The names must match the files KokoroServer::isInstalled() looks for.
    return {
        {QStringLiteral("kokoro-v1.0.onnx"), release + QStringLiteral("kokoro-v1.0.onnx")},
        {QStringLiteral("voices-v1.0.bin"), release + QStringLiteral("voices-v1.0.bin")},
    };
}

QString KokoroInstaller::engineDir()
{
    // KokoroServer::engineDir() builds the same path; if the two differed, a finished installation
    // would not be found.
    return Edition::supportDir() + QStringLiteral("/Kokoro");
}

void KokoroInstaller::install()
{
    // The flag is raised before the first await, so a second call returns here, even one made from
    // a slot of runningChanged. It stays up until the server's start has ended too.
    if (m_running)
        return;
    setRunning(true);
    setError({});
    // The task is dropped on purpose: a QCoro task begins at once and carries on by itself after
    // its first suspension.
    runInstall();
}

void KokoroInstaller::cancel()
{
    if (!m_run || m_run->cancelled)
        return;
    m_run->cancelled = true;
    // Between two tools there is no process; the flag alone then ends the run, at the next exec()
    // or at the check that follows run().
    if (m_run->process)
        m_run->process->kill();
}

// Maps the outcome of run() to the published state: nothing if the installer is gone, a cleared
// step without an error if cancelled, the error before running ends if failed. m_run is reset
// before the signals go out, so a slot that calls install() on runningChanged(false) gets a new
// handle that nothing here resets afterwards.
QCoro::Task<> KokoroInstaller::runInstall()
{
    QPointer<KokoroInstaller> self(this);
    std::optional<QString> failure;
    // Shared ownership, because exec() still reads and writes the handle after an await during
    // which the installer may have been destroyed.
    const RunHandle handle = std::make_shared<Run>();
    m_run = handle;
    try {
        auto steps = run(handle);
        co_await std::move(steps);
        ensureAlive(self);
        // Catches a cancel that no later exec() was left to notice.
        if (handle->cancelled)
            throw Cancelled{};
    } catch (const Abandoned &) {
        co_return;
    } catch (const Cancelled &) {
        if (!self)
            co_return;
        m_run.reset();
        setStep({});
        setRunning(false);
        co_return;
    } catch (const InstallError &error) {
        // A tool killed by cancel() fails like any other: the cancel is what counts.
        if (handle->cancelled) {
            if (!self)
                co_return;
            m_run.reset();
            setStep({});
            setRunning(false);
            co_return;
        }
        failure = error.message();
    }
    if (!self)
        co_return;
    m_run.reset();
    if (failure) {
        setError(*failure);
        setStep({});
        setRunning(false);
        co_return;
    }
    setStep(QStringLiteral("Installato."));
    // The server's own status tells how its start went; running ends after it either way.
    try {
        auto starting = m_startServer();
        co_await std::move(starting);
    } catch (...) {
    }
    if (self)
        setRunning(false);
}

// The environment and the model files are skipped when they are already on disk, while the Python
// search and pip run every time. An installation repeated after a failed download therefore goes
// on with the missing file.
QCoro::Task<> KokoroInstaller::run(RunHandle handle)
{
    QPointer<KokoroInstaller> self(this);
    // A copy, so that neither setTools() nor the installer's destruction changes the paths while a
    // tool runs.
    const Tools tools = m_tools;
    const QString folder = engineDir();
    if (!SafeFile::makePrivateDir(folder))
        throw InstallError(QStringLiteral("Impossibile creare la cartella del motore vocale."));

    setStep(QStringLiteral("Cerco Python 3…"));
    auto finding = findPython(tools.pythonCandidates, handle);
    const QString python = co_await std::move(finding);
    ensureAlive(self);
    if (python.isEmpty()) {
        throw InstallError(QStringLiteral(
            "Serve Python 3: installa i pacchetti «python3» e «python3-venv» (Terminale: sudo apt "
            "install python3 python3-venv), poi riprova."));
    }

    const QString venv = folder + QStringLiteral("/venv");
    const QString venvPython = venv + QStringLiteral("/bin/python");
    if (!QFileInfo::exists(venvPython)) {
        setStep(QStringLiteral("Creo l'ambiente isolato…"));
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("venv"), venv};
        auto creating = exec(python, arguments, handle);
        // Cancelled passes through here as well, so a venv tool killed halfway leaves no folder
        // that the existence test above would accept next time.
        try {
            co_await std::move(creating);
        } catch (...) {
            // Without python3-venv the interpreter is in place but pip is not; kept, it would
            // be reused and every later installation would fail at pip.
            const QFileInfo made(venv);
            // isDir() follows symbolic links, so a link is excluded explicitly: the removal must
            // not empty a folder that lies elsewhere.
            if (made.isDir() && !made.isSymLink())
                QDir(venv).removeRecursively();
            throw;
        }
        ensureAlive(self);
    }

    setStep(QStringLiteral("Installo i pacchetti vocali (qualche minuto)…"));
    QStringList pipArguments{QStringLiteral("-m"),
                             QStringLiteral("pip"),
                             QStringLiteral("install"),
                             QStringLiteral("--quiet"),
                             QStringLiteral("kokoro-onnx"),
                             QStringLiteral("soundfile"),
                             QStringLiteral("espeakng-loader")};
    // Run with the environment's own interpreter, so the packages land in the venv and not in the
    // system's Python.
    auto installing = exec(venvPython, pipArguments, handle);
    co_await std::move(installing);
    ensureAlive(self);

    for (const Model &model : models()) {
        const QString path = folder + QLatin1Char('/') + model.name;
        if (QFileInfo::exists(path))
            continue;
        setStep(QStringLiteral("Scarico ") + model.name + QStringLiteral("…"));
        const QString part = path + QStringLiteral(".part");
        // Without --fail an HTTP error page would be saved as the model with exit status 0; -L
        // follows the redirects that release downloads use.
        QStringList arguments{QStringLiteral("-L"),
                              QStringLiteral("--fail"),
                              QStringLiteral("--silent"),
                              QStringLiteral("-o"),
                              part,
                              model.address};
        auto downloading = exec(tools.curl, arguments, handle);
        co_await std::move(downloading);
        ensureAlive(self);
        // Only a complete download gets the final name.
        if (!QFile::rename(part, path))
            throw InstallError(QStringLiteral("Impossibile salvare ") + model.name +
                               QStringLiteral("."));
    }
}

// Returns the first candidate that is an executable file and exits with 0 for --version, or an
// empty string when none does. If the first path does not exist and the second works, the first is
// passed over without a launch.
QCoro::Task<QString> KokoroInstaller::findPython(QStringList candidates, RunHandle run)
{
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (!info.isFile() || !info.isExecutable())
            continue;
        try {
            QString tool = candidate;
            QStringList arguments{QStringLiteral("--version")};
            auto probing = exec(tool, arguments, run);
            co_await std::move(probing);
            co_return candidate;
        } catch (const InstallError &) {
            // Not usable: try the next one.
            if (run->cancelled)
                throw Cancelled{};
        }
    }
    co_return QString();
}

// Parameters are taken by value because the frame outlives the call expression: references to
// temporaries would dangle after the first suspension.
QCoro::Task<QString> KokoroInstaller::exec(QString tool, QStringList arguments, RunHandle run)
{
    if (run->cancelled)
        throw Cancelled{};
    const QString name = QFileInfo(tool).fileName();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Reading gives end of file at once, so a tool that asks a question cannot wait for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    QByteArray output;
    // Drained as it comes, so a tool with long output never blocks on a full pipe.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&process, &output] { output += process.readAllStandardOutput(); });

    // The launch itself is quick (fork and exec); only the run is awaited.
    process.start(tool, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        throw InstallError(QStringLiteral("Impossibile avviare ") + name + QStringLiteral("."));
    run->process = &process;
    auto coProcess = qCoro(process);
    // No time limit, as pip and the model downloads can take minutes.
    auto finishing = coProcess.waitForFinished(std::chrono::milliseconds(-1));
    co_await std::move(finishing);
    run->process = nullptr;
    // Tested before the exit status, since a killed tool also looks like a failed one.
    if (run->cancelled)
        throw Cancelled{};
    // Takes what arrived after the last readyRead signal.
    output += process.readAllStandardOutput();

    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(output);
    // Output that is not valid UTF-8 is dropped whole; an error message then ends after its colon.
    if (decoder.hasError())
        text.clear();
    // Both tests are needed: the exit code means nothing after a crash or a kill.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw InstallError(name + QStringLiteral(" non è riuscito: ") +
                           lastCharacters(text, messageTail));
    }
    co_return text;
}

// Steps back from the end one boundary at a time, so the cut cannot split a character made of
// several code units. With a count of 300 and a text of 120 graphemes the loop stops at 0 and
// returns the whole text.
QString KokoroInstaller::lastCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (int i = 0; i < count && start > 0; ++i)
        start = finder.toPreviousBoundary();
    return text.mid(qMax<qsizetype>(start, 0));
}

// The value is stored before the signal, so a slot that reads running() sees the new one; an
// unchanged value emits nothing. The two setters below work alike.
void KokoroInstaller::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

void KokoroInstaller::setStep(const QString &step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged(step);
}

void KokoroInstaller::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged(error);
}
