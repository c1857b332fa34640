/*
 * Launches the local speech server as a child process, has whoever answers prove that it holds the
 * shared secret, and sends it synthesis requests. ensureRunning() lets simultaneous callers share
 * one start; runStart() probes with version(), launches if needed and polls until the proof
 * arrives. The base address and the last proven address are shared by the whole program:
 * readPort() may move the first, and synth() sends text only if the two agree or a new probe
 * succeeds. m_startId ties stop() to a pending start: once it is cleared, runStart() gives up when
 * it next resumes.
 */
#include "Reader/KokoroServer.h"

#include "Reader/KokoroAuth.h"
#include "Reader/VoiceSettings.h"
#include "Reader/Voices.h"
#include "engines/Edition.h"
#include "engines/EngineHttp.h"
#include "engines/TransportError.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcorosignal.h>
#include <qcorotimer.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The port given here is the first one tried; readPort() replaces it when the server reports
// another.
QUrl &baseUrlStorage()
{
    static QUrl url(QStringLiteral("http://127.0.0.1:18765"));
    return url;
}

// The server address that last proved to hold our secret; empty when none has.
QUrl &provenUrl()
{
    static QUrl url;
    return url;
}

// An empty URL does not equal the address in use, so the next synth() has to probe first.
void forgetProof()
{
    provenUrl() = QUrl();
}

// Replaces the whole path: "voices" becomes "/voices". The signature covers the path with its
// slash, so callers pass that form to sign().
QUrl endpoint(const QUrl &base, const QString &path)
{
    QUrl url = base;
    url.setPath(QStringLiteral("/") + path);
    return url;
}

// Signs the request with our secret, as the server requires of everything but "version".
void sign(EngineHttp::Request &request, const QString &path)
{
    // Verb and body go into the signature, so both must be final by now; a body changed afterwards
    // would no longer match.
    request.request.setRawHeader(
        KokoroAuth::signatureHeader,
        KokoroAuth::signature(KokoroAuth::secret(), request.verb, path, request.body));
}

constexpr qint64 maxVersionBody = 64;
// Bytes of an unfinished output line that readPort() keeps before it discards them.
constexpr qsizetype maxOutputLine = 4096;
constexpr std::chrono::milliseconds voicesTimeout{3000};
constexpr std::chrono::milliseconds synthTimeout{120000};
// Time between the polite SIGTERM and SIGKILL, in terminate() and in the destructor.
constexpr int terminateGraceMs = 3000;

} // namespace

KokoroServer::ReplyError::ReplyError(Kind kind)
    : std::runtime_error(kind == Kind::cancelled ? "speech request dropped by the server"
                                                 : "bad reply from the speech server")
    , m_kind(kind)
{
}

// The built-in voices fill the list until fetchVoices() replaces them with the server's own.
KokoroServer::KokoroServer(QObject *parent)
    : QObject(parent)
    , m_voices(Voices::builtinKokoroVoices())
    , m_sleep([](std::chrono::milliseconds ms) { return QCoro::sleepFor(ms); })
{
}

KokoroServer::~KokoroServer()
{
    if (m_process) {
        // Disconnected first, because the waits below can emit finished, whose handler would use
        // an object under destruction. This blocks, unlike terminate(), which relies on an event
        // loop that may have ended: up to 3 seconds after SIGTERM and up to 3 more after SIGKILL.
        m_process->disconnect(this);
        m_process->terminate();
        if (!m_process->waitForFinished(terminateGraceMs))
            m_process->kill();
        m_process->waitForFinished(terminateGraceMs);
    }
}

KokoroServer &KokoroServer::shared()
{
    static QPointer<KokoroServer> instance;
    if (!instance) {
        // Owned by the application, so the child is terminated when the program quits.
        instance = new KokoroServer(QCoreApplication::instance());
    }
    return *instance;
}

QString KokoroServer::engineDir()
{
    return Edition::supportDir() + QStringLiteral("/Kokoro");
}

bool KokoroServer::isInstalled()
{
    const QString dir = engineDir();
    // The installer fetches the models after pip has succeeded, so these files also stand for the
    // packages, which are not checked. A partial download has another name and does not count.
    for (const char *marker : {"/venv/bin/python", "/kokoro-v1.0.onnx", "/voices-v1.0.bin"}) {
        if (!QFileInfo::exists(dir + QLatin1String(marker)))
            return false;
    }
    return true;
}

bool KokoroServer::wantedAtLaunch()
{
    // A stored choice wins; without one, an installed engine counts as chosen. The installation is
    // tested again below because a stored "kokoro" can outlive the engine's folder.
    const QString engine = UserDefaults::standard()
                               .stringValue(QStringLiteral("voiceEngine"))
                               .value_or(isInstalled() ? u"kokoro"_qs : u"system"_qs);
    return engine == u"kokoro" && VoiceSettings::voiceKeepReady() && isInstalled();
}

QString KokoroServer::statusText(const Status &status)
{
    // Without a default label the compiler can warn about a kind that is not handled. A failure
    // leaves the switch for the last return, which appends its message.
    switch (status.kind) {
    case Status::Kind::stopped:
        return QStringLiteral("Fermo");
    case Status::Kind::starting:
        return QStringLiteral("Avvio in corso…");
    case Status::Kind::ready:
        return QStringLiteral("In esecuzione");
    case Status::Kind::missing:
        return QStringLiteral("Non installato");
    case Status::Kind::failed:
        break;
    }
    return QStringLiteral("Errore: ") + status.message;
}

void KokoroServer::setStatus(const Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void KokoroServer::setBaseUrl(const QUrl &url)
{
    baseUrlStorage() = url;
    // A proof holds for one address and is dropped along with it.
    forgetProof();
}

QUrl KokoroServer::baseUrl()
{
    return baseUrlStorage();
}

QCoro::Task<bool> KokoroServer::ensureRunning()
{
    QPointer<KokoroServer> self(this);
    // A start is under way: wait for its result and launch no second server.
    if (m_startId != 0) {
        const quint64 id = m_startId;
        // The signal carries the id of the start it ends, so the loop passes over those of other
        // starts.
        for (;;) {
            auto signal = qCoro(this, &KokoroServer::startFinished);
            const auto [finished, result] = co_await std::move(signal);
            if (finished == id)
                co_return result;
        }
    }
    // Zero in m_startId means that no start is under way, so the counter is incremented before
    // use.
    const quint64 id = ++m_lastStart;
    m_startId = id;
    auto start = runStart(id);
    const bool result = co_await std::move(start);
    // If stop() came in between, it has already cleared the id and told the waiters false, and a
    // newer start may own the id by now. The id is cleared before the signal, so a slot that calls
    // ensureRunning() begins a new start.
    if (self && m_startId == id) {
        m_startId = 0;
        Q_EMIT startFinished(id, result);
    }
    co_return result;
}

QCoro::Task<bool> KokoroServer::runStart(quint64 id)
{
    QPointer<KokoroServer> self(this);
    // stop() ends the start: from then on it changes nothing.
    const auto ended = [&] { return !self || m_startId != id; };

    if (!isInstalled()) {
        setStatus({Status::Kind::missing, {}});
        co_return false;
    }
    setStatus({Status::Kind::starting, {}});
    bool portTaken = false;
    // The first probe comes before any launch: a server that is up costs one request.
    for (int probes = -1;; ++probes) {
        // Pass -1 neither launches nor waits. Pass 0 launches, and from there on each pass waits
        // for probeInterval and then probes. If maxProbes were 3, passes 0, 1 and 2 would run and
        // the timeout would be set at the end of pass 2.
        if (probes == 0)
            launch(portTaken);
        if (probes >= 0) {
            auto wait = m_sleep(probeInterval);
            co_await std::move(wait);
            // Must come before any use of a member: the object may have been destroyed during the
            // wait.
            if (ended())
                co_return false;
        }
        auto probe = version();
        const Probe answer = co_await std::move(probe);
        if (ended())
            co_return false;
        if (answer == Probe::ours) {
            setStatus({Status::Kind::ready, {}});
            // Not awaited: the server is ready without the list, and a failed fetch leaves the
            // earlier names in place.
            fetchVoices();
            co_return true;
        }
        if (probes < 0) {
            // Whoever answers there is not ours and keeps the port: ours goes elsewhere.
            portTaken = answer == Probe::other;
            continue;
        }
        // The child ended before it could prove itself, so further polling would only delay the
        // error.
        if (m_process && m_process->state() == QProcess::NotRunning) {
            setStatus(Status::failed(u"il processo si è fermato (vedi errori.log)"_qs));
            co_return false;
        }
        if (probes + 1 >= maxProbes) {
            setStatus(Status::failed(u"tempo scaduto"_qs));
            co_return false;
        }
    }
}

void KokoroServer::stop()
{
    forgetProof();
    if (m_process) {
        terminate(m_process);
        m_process = nullptr;
    }
    if (m_startId != 0) {
        const quint64 id = m_startId;
        m_startId = 0;
        Q_EMIT startFinished(id, false);
    }
    // "Missing" describes the installation and not the process, so a stop leaves it as it is.
    if (m_status.kind != Status::Kind::missing)
        setStatus({Status::Kind::stopped, {}});
}

void KokoroServer::terminate(QProcess *process)
{
    // A process that has already ended emits no further finished signal, so the deletion cannot
    // hang on one.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // The process is also the timer's context: if it ends and is deleted earlier, the kill does
    // not fire.
    QTimer::singleShot(terminateGraceMs, process, [process] { process->kill(); });
    process->terminate();
}

QString KokoroServer::scriptPath() const
{
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/velmoranth/server.py");
    if (QFileInfo::exists(installed))
        return QFileInfo(installed).canonicalFilePath();
    // Returned without an existence check; if the script is missing, Python exits and runStart()
    // reports the stopped process.
    return engineDir() + QStringLiteral("/server.py");
}

// Cuts a log larger than `limit` down to its last `keep` bytes. With a limit of 1000, a keep of
// 400 and a file of 1500 bytes, reading starts at 1100 and the text up to the first newline is
// dropped too. `keep` must not exceed `limit`, or the seek position could become negative. A
// missing file has size 0 and is left alone.
void KokoroServer::trimLog(const QString &path, qint64 limit, qint64 keep)
{
    QFile file(path);
    if (file.size() <= limit || !file.open(QIODevice::ReadOnly))
        return;
    file.seek(file.size() - keep);
    QByteArray tail = file.readAll();
    file.close();
    // Start at a line boundary so the log does not begin mid-message.
    const qsizetype newline = tail.indexOf('\n');
    if (newline >= 0)
        tail.remove(0, newline + 1);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(tail);
}

void KokoroServer::launch(bool portTaken)
{
    const QString dir = engineDir();
    // A server launched before is ended, never left behind.
    if (m_process) {
        terminate(m_process);
        m_process = nullptr;
    }

    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORANTH_KOKORO_DIR"), dir);
    // Port 0 is the usual request for a port chosen by the system; readPort() then learns the
    // number from the output.
    environment.insert(QStringLiteral("VELMORANTH_KOKORO_PORT"),
                       QString::number(portTaken ? 0 : baseUrl().port(0)));
    // The environment, unlike the command line, is not readable by other users.
    environment.insert(QLatin1String(KokoroAuth::secretVariable),
                       QString::fromLatin1(KokoroAuth::secret().toHex()));
    process->setProcessEnvironment(environment);
    // The server's first line on standard output is the port it listens on.
    m_output.clear();
    // Reset before the start, so that a line from an earlier server is not taken for this one's.
    m_portRead = false;
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { readPort(process); });
    // Whatever takes the port after our server ended is not trusted on its word.
    connect(process, &QProcess::finished, this, [this, process] {
        // A process that stop() or a later launch() has replaced is no longer m_process, and its
        // late end must not discard the proof of its successor.
        if (m_process == process)
            forgetProof();
    });

    const QString logPath = dir + QStringLiteral("/errori.log");
    trimLog(logPath, logLimit, logKeep);
    QFile log(logPath);
    // Opened just to test that it can be written, since QProcess opens the file itself and fails
    // to start the child if it cannot. Otherwise the errors go to the program's own error stream.
    if (log.open(QIODevice::Append)) {
        log.close();
        process->setStandardErrorFile(logPath, QIODevice::Append);
    } else {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    // The server dies with the program, even when the program is killed.
    const pid_t parent = getpid();
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed. A
    // parent that died before prctl() triggers no signal; getppid() then differs from the saved
    // pid and the child exits by itself.
    process->setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
    });

    process->start(dir + QStringLiteral("/venv/bin/python"), {scriptPath()});
    if (!process->waitForStarted(-1)) {
        const bool missing = process->error() == QProcess::FailedToStart;
        delete process;
        setStatus(Status::failed(missing ? u"impossibile avviare il motore vocale"_qs
                                         : u"errore del processo del motore vocale"_qs));
        return;
    }
    m_process = process;
}

void KokoroServer::readPort(QProcess *process)
{
    // Read before the tests, so that output after the port line is drained and dropped and does
    // not pile up.
    const QByteArray output = process->readAllStandardOutput();
    if (process != m_process || m_portRead)
        return;
    m_output += output;
    // Other lines (a library's chatter) are passed over.
    for (qsizetype newline; !m_portRead && (newline = m_output.indexOf('\n')) >= 0;) {
        // Output arrives in arbitrary pieces: "porta 40" stays in m_output until "123\n" completes
        // it to 40123.
        const QByteArray line = m_output.left(newline);
        m_output.remove(0, newline + 1);
        bool ok = false;
        // The prefix is six characters long, so "porta 18765" gives 18765. "porta abc" and lines
        // without the prefix leave `ok` false and are skipped.
        const int port = line.startsWith("porta ") ? line.mid(6).toInt(&ok) : 0;
        if (!ok || port <= 0 || port > 65535)
            continue;
        m_portRead = true;
        // An unchanged port is left alone, as setBaseUrl() would discard a proof that still holds.
        if (port != baseUrl().port()) {
            QUrl url = baseUrl();
            url.setPort(port);
            setBaseUrl(url);
        }
    }
    if (m_output.size() > maxOutputLine)
        m_output.clear();
}

// Sorts the peer into three kinds: ours for status 200, the body "2" and a matching proof; none
// for a refused connection; other for the rest, timeouts included. runStart() needs the
// difference: after none the server gets the usual port, after other it has to take a different
// one.
QCoro::Task<KokoroServer::Probe> KokoroServer::version()
{
    // Copied because readPort() can move the address during the await; the proof must be recorded
    // for the address that was asked.
    const QUrl base = baseUrl();
    const QByteArray secret = KokoroAuth::secret();
    // New for each probe, so an answer to an earlier challenge does not match.
    const QByteArray challenge = KokoroAuth::challenge();
    auto request = EngineHttp::request(endpoint(base, u"version"_qs), probeTimeout);
    request.request.setRawHeader(KokoroAuth::challengeHeader, challenge);
    const EngineHttp::Reply reply = EngineHttp::start(request, nullptr);
    QNetworkReply *raw = reply.get();
    // The answer is one character: a peer that sends more is not ours.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw] {
        if (raw->bytesAvailable() > maxVersionBody)
            raw->abort();
    });
    co_await raw;
    Probe probe = Probe::other;
    const std::optional<int> status = EngineHttp::status(raw);
    // A peer can end without any HTTP answer (it closes, it speaks something else): no status.
    if (!status && raw->error() == QNetworkReply::ConnectionRefusedError) {
        probe = Probe::none;
    } else if (status == 200 && raw->error() == QNetworkReply::NoError && raw->readAll() == "2" &&
               KokoroAuth::sameBytes(raw->rawHeader(KokoroAuth::proofHeader),
                                     KokoroAuth::proof(secret, challenge))) {
        probe = Probe::ours;
    }
    // A failed probe withdraws the proof of the address it asked and leaves that of another one
    // standing.
    if (probe == Probe::ours)
        provenUrl() = base;
    else if (provenUrl() == base)
        forgetProof();
    co_return probe;
}

// Replaces the list completely or not at all: an empty array, or one such as ["a", 3], leaves
// m_voices unchanged.
QCoro::Task<> KokoroServer::fetchVoices()
{
    QPointer<KokoroServer> self(this);
    auto request = EngineHttp::request(endpoint(baseUrl(), u"voices"_qs), voicesTimeout);
    sign(request, u"/voices"_qs);
    EngineHttp::Response response;
    try {
        auto fetch = EngineHttp::fetch(std::move(request), nullptr);
        response = co_await std::move(fetch);
    } catch (const std::exception &) {
        co_return;
    }
    if (!self)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isArray() || document.array().isEmpty())
        co_return;
    QStringList names;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            co_return;
        names.append(value.toString());
    }
    m_voices = names;
    Q_EMIT voicesChanged();
}

QCoro::Task<QByteArray> KokoroServer::synth(QString text, QString voice, std::optional<int> epoch,
                                            QString language)
{
    // One copy serves both the probe and the request, so the text goes to the address that was
    // proven even if the base changes meanwhile.
    const QUrl base = baseUrl();
    if (provenUrl() != base) {
        auto probe = version();
        const Probe answer = co_await std::move(probe);
        if (answer != Probe::ours)
            throw ReplyError(ReplyError::Kind::badServerResponse);
    }
    QJsonObject body{{u"text"_qs, text}, {u"voice"_qs, voice}, {u"speed"_qs, 1.0}};
    // Epoch and language are left out when not given, so the server sees a missing field and not a
    // null or empty one.
    if (epoch)
        body.insert(u"epoch"_qs, *epoch);
    if (!language.isEmpty())
        body.insert(u"lang"_qs, language);
    auto request = EngineHttp::jsonPost(endpoint(base, u"synth"_qs), synthTimeout,
                                        QJsonDocument(body).toJson(QJsonDocument::Compact));
    request.maxBody = EngineHttp::audioCap;
    sign(request, u"/synth"_qs);
    EngineHttp::Response response;
    try {
        auto fetch = EngineHttp::fetch(std::move(request), nullptr);
        response = co_await std::move(fetch);
    } catch (const TransportError &) {
        // The server may be gone, and the port someone else's by the next request.
        if (provenUrl() == base)
            forgetProof();
        throw;
    }
    // The peer refuses our signature, so its proof is withdrawn and the next call probes again
    // before sending text.
    if (response.status == 401 || response.status == 403) {
        if (provenUrl() == base)
            forgetProof();
        throw ReplyError(ReplyError::Kind::badServerResponse);
    }
    // Tested before the general check, which would report a dropped request as a bad reply.
    if (response.status == 204)
        throw ReplyError(ReplyError::Kind::cancelled);
    if (response.status != 200)
        throw ReplyError(ReplyError::Kind::badServerResponse);
    co_return response.body;
}
