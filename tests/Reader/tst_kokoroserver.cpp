/*
 * Checks how KokoroServer probes, launches, watches and stops its server, and that text goes only
 * to a peer that has proved the stored secret. MockHttpServer plays the peer on the port, a shell
 * script written by install() the launched child, and ManualSleep the pause between probes, so
 * that a test moves the watch on by hand. Most tests set the mock's answers, begin ensureRunning()
 * through collect() and wait for one stage before they trigger the next. The base URL is static
 * state of KokoroServer, so init() sets it anew for each test.
 */
#include "KokoroProof.h"
#include "ManualSleep.h"
#include "MockHttpServer.h"
#include "Reader/KokoroAuth.h"
#include "Reader/KokoroServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "engines/TransportError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <variant>

using namespace std::chrono_literals;

namespace {

// Nobody waits for the returned task: the coroutine runs on by itself and fills *out when the
// awaited one ends. An empty optional therefore means "still going", and *out has to outlive the
// call.
QCoro::Task<> collect(QCoro::Task<bool> task, std::optional<bool> *out)
{
    *out = co_await std::move(task);
}

using SynthOutcome = std::variant<std::monostate, QByteArray, KokoroServer::ReplyError::Kind>;

// Turns the possible endings of synth() into one value: monostate while pending, the audio, or the
// kind of a reply error. The strings are taken by value, since the coroutine may still run after
// the caller's temporaries are gone.
QCoro::Task<> collectSynth(QString text, std::optional<int> epoch, SynthOutcome *out,
                           QString language = {})
{
    try {
        auto task = KokoroServer::synth(text, u"if_sara"_qs, epoch, language);
        *out = co_await std::move(task);
    } catch (const KokoroServer::ReplyError &error) {
        *out = error.kind();
    } catch (const TransportError &) {
        *out = QByteArray("transport error");
    }
}

// Our own server as a mock: proves the stored secret and answers only signed requests.
MockHttpServer::Reply ourServer(const MockHttpServer::Request &request)
{
    // Answered before the signature check, because this reply carries the proof the client waits
    // for before it signs anything.
    if (request.path == u"/version")
        return KokoroProof::versionReply(request);
    // A client that forgot to sign gets 401 instead of audio, so a test that receives "audio
    // nostro" has shown a signed request.
    if (!KokoroProof::isSigned(request))
        return MockHttpServer::Reply::text(401, "");
    if (request.path == u"/voices")
        return MockHttpServer::Reply::json(200, "[\"if_sara\",\"im_nicola\"]");
    if (request.path == u"/synth")
        return MockHttpServer::Reply::text(200, "audio nostro", "audio/wav");
    return MockHttpServer::Reply::text(404, "");
}

// What another user's server answers: protocol "2" without a valid proof, and audio to
// anything it is sent.
enum class Impostor { noProof, otherSecret, otherChallenge, echo };

MockHttpServer::Reply impostor(Impostor kind, const MockHttpServer::Request &request)
{
    // Audio of its own for any other path: if a text did reach it, the outcome would be "audio
    // rubato" and differ from both expected values.
    if (request.path != u"/version")
        return MockHttpServer::Reply::text(200, "audio rubato", "audio/wav");
    // A fresh value from the client; a valid proof has to be made from this value and the stored
    // secret.
    const QByteArray challenge = request.header("X-Velmoranth-Challenge");
    QByteArray proof;
    switch (kind) {
    case Impostor::noProof:
        return MockHttpServer::Reply::text(200, "2");
    case Impostor::otherSecret:
        // The right challenge under the wrong secret. The next case is the reverse, the right
        // secret with another challenge.
        proof = KokoroProof::proof(QByteArray(32, 'x'), challenge);
        break;
    case Impostor::otherChallenge:
        // A proof it could have had from our server by asking it its own challenge.
        proof = KokoroProof::proof(KokoroProof::storedSecret(), QByteArray(64, '0'));
        break;
    case Impostor::echo:
        proof = challenge;
        break;
    }
    return MockHttpServer::Reply::text(200, "2").withHeader("X-Velmoranth-Proof", proof);
}

// The two outcomes most tests compare with. A transport error is turned into bytes of its own and
// equals neither.
const SynthOutcome refused = KokoroServer::ReplyError::Kind::badServerResponse;
const SynthOutcome ourAudio = QByteArray("audio nostro");

QString readAll(const QString &path)
{
    return QString::fromUtf8(TestFiles::read(path));
}

} // namespace

// Lets the enum be the type of a test column, read back with QFETCH.
Q_DECLARE_METATYPE(Impostor)

class TestKokoroServer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MockHttpServer> m_mock;
    std::unique_ptr<ManualSleep> m_sleep;
    std::unique_ptr<KokoroServer> m_server;
    // Set to have the mock answer the version probe before anything has been launched, as a server
    // left running would.
    bool m_serverUp = false;
    // The body of the version reply. "2" is accepted; tests set another text to get a server that
    // answers but does not fit.
    QString m_version = u"2"_qs;

    QString dir() const { return KokoroServer::engineDir(); }
    // Each run of the fake interpreter appends one line, so counting newlines counts launches,
    // over several processes too.
    int launches() const { return int(readAll(dir() + u"/launches"_qs).count(u'\n')); }

    // A fake interpreter: records its environment and arguments, then its launch (a launch
    // that shows has its records written), writes to its standard error, then runs `then`
    // (exit at once, or keep running).
    void install(const QString &then)
    {
        QDir().mkpath(dir() + u"/venv/bin"_qs);
        // Empty files are enough for the engine to count as installed, which notInstalled shows by
        // leaving them out.
        for (const char *model : {"/kokoro-v1.0.onnx", "/voices-v1.0.bin"}) {
            QFile file(dir() + QLatin1String(model));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFile python(dir() + u"/venv/bin/python"_qs);
        QVERIFY(python.open(QIODevice::WriteOnly));
        // The script finds the engine folder from its own path, two levels above venv/bin. There
        // it leaves one file per record for the tests to read.
        python.write(("#!/bin/sh\n"
                      "here=\"$(cd \"$(dirname \"$0\")/../..\" && pwd)\"\n"
                      "printf '%s\\n' \"$VELMORANTH_KOKORO_DIR\" > \"$here/environment\"\n"
                      "printf '%s\\n' \"$VELMORANTH_KOKORO_PORT\" > \"$here/port\"\n"
                      "printf '%s\\n' \"$VELMORANTH_KOKORO_SECRET\" > \"$here/secret\"\n"
                      "printf '%s\\n' \"$@\" > \"$here/argument\"\n"
                      "echo launched >> \"$here/launches\"\n"
                      "echo 'errore del server finto' >&2\n" +
                      then + "\n")
                         .toUtf8());
        python.close();
        python.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_mock = std::make_unique<MockHttpServer>();
        m_sleep = std::make_unique<ManualSleep>();
        m_serverUp = false;
        m_version = u"2"_qs;
        // Until a launch is recorded, or m_serverUp is set, the version probe gets 404, which
        // makes the client launch. From then on the peer proves itself.
        m_mock->setHandler([this](const MockHttpServer::Request &request) {
            if (request.path == u"/version" && (m_serverUp || launches() > 0)) {
                MockHttpServer::Reply reply = ourServer(request);
                // The proof header made by ourServer stays; only the body changes. A refusal in
                // these tests is thus due to the version text and not to the proof.
                reply.body = m_version.toUtf8();
                return reply;
            }
            if (request.path == u"/version")
                return MockHttpServer::Reply::text(404, "");
            return ourServer(request);
        });
        KokoroServer::setBaseUrl(m_mock->baseUrl());
        m_server = std::make_unique<KokoroServer>();
        // The pause between probes now ends when a test fires it, so no test waits in real time
        // and none races with the watch.
        m_server->setSleep(m_sleep->function());
    }

    void cleanup()
    {
        // The server goes before the sleep and the mock, as it may still hold a watch that uses
        // both.
        m_server.reset();
        m_sleep.reset();
        m_mock.reset();
        m_env.reset();
        // One test sets this variable in its own process; left there, it would reach the children
        // of the tests that follow.
        qunsetenv("VELMORANTH_KOKORO_DIR");
    }

    // Without the engine files the start fails before a single request is made. stop() keeps the
    // text "Non installato" instead of changing it to "Fermo".
    void notInstalled()
    {
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        QTRY_COMPARE(result, std::optional<bool>(false));
        QCOMPARE(m_server->status().kind, KokoroServer::Status::Kind::missing);
        QCOMPARE(m_server->statusText(), u"Non installato"_qs);
        m_server->stop();
        QCOMPARE(m_server->statusText(), u"Non installato"_qs);
        QCOMPARE(m_mock->requestCount(), 0);
    }

    void serverAlreadyAnswers()
    {
        install(u"exit 0"_qs);
        m_serverUp = true;
        QSignalSpy voices(m_server.get(), &KokoroServer::voicesChanged);
        std::optional<bool> result;
        // The mock already answers with a valid proof, so the peer is taken over as it is, without
        // a launch.
        collect(m_server->ensureRunning(), &result);
        QTRY_COMPARE(result, std::optional<bool>(true));
        QCOMPARE(m_server->statusText(), u"In esecuzione"_qs);
        QCOMPARE(launches(), 0);
        // Waited for separately, since the voices may arrive after the start has reported success.
        QTRY_COMPARE(voices.size(), 1);
        QCOMPARE(m_server->voices(), (QStringList{u"if_sara"_qs, u"im_nicola"_qs}));

        // Every start probes again, showing "starting" in between.
        QSignalSpy status(m_server.get(), &KokoroServer::statusChanged);
        std::optional<bool> again;
        collect(m_server->ensureRunning(), &again);
        // Compared directly after the call, with no wait: the status must change before
        // ensureRunning() first gives up control.
        QCOMPARE(m_server->status().kind, KokoroServer::Status::Kind::starting);
        QTRY_COMPARE(again, std::optional<bool>(true));
        // One change to "starting" and one back to "running".
        QCOMPARE(status.size(), 2);
    }

    // Peers that end without an HTTP answer hold the port but are not ours.
    void versionWithoutAnAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer"); // what the peer writes before it closes
        QTest::newRow("closes at once") << QByteArray();
        QTest::newRow("speaks another protocol") << QByteArray("SSH-2.0-x\r\n");
        QTest::newRow("closes within its head") << QByteArray("HTTP/1.1 200 OK\r\nContent-");
    }

    void versionWithoutAnAnswer()
    {
        QFETCH(QByteArray, answer);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        // The peer may be handed several connections in one signal, hence the loop. Each is
        // answered with the raw bytes and closed, without reading the request.
        connect(&peer, &QTcpServer::newConnection, &peer, [&peer, answer] {
            while (QTcpSocket *socket = peer.nextPendingConnection()) {
                socket->write(answer);
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Keeps the mock's scheme and host and changes only the port, so the probe goes to the raw
        // peer.
        QUrl base = m_mock->baseUrl();
        base.setPort(peer.serverPort());
        KokoroServer::setBaseUrl(base);
        std::optional<KokoroServer::Probe> probe;
        auto version = KokoroServer::version();
        // The task stays in a local variable while the event loop runs, and the callback stores
        // its result.
        version.then([&probe](KokoroServer::Probe answer) { probe = answer; });
        QTRY_VERIFY(probe.has_value());
        // A connection that was accepted counts as "other" even if no full HTTP head came back:
        // something does hold the port.
        QCOMPARE(*probe, KokoroServer::Probe::other);
        QCOMPARE(m_mock->requestCount(), 0);
    }

    void incompatibleVersionLaunches_data()
    {
        // The version must match exactly. "2\n" and "2.0" would both pass a trimmed or numeric
        // comparison, and have to be turned down.
        QTest::addColumn<QString>("version");
        QTest::newRow("trailing newline") << u"2\n"_qs;
        QTest::newRow("decimal") << u"2.0"_qs;
    }

    void incompatibleVersionLaunches()
    {
        QFETCH(QString, version);
        install(u"exec sleep 30"_qs);
        m_serverUp = true;
        m_version = version;
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        // The peer proved itself but has the wrong version, so a server is launched. The start
        // stays open, because the mock goes on giving the same version.
        QTRY_COMPARE(launches(), 1);
        QVERIFY(!result.has_value());
        QCOMPARE(m_server->status().kind, KokoroServer::Status::Kind::starting);
    }

    void launchIsSharedAndContracted()
    {
        install(u"exec sleep 30"_qs);
        QFile log(dir() + u"/errori.log"_qs);
        QVERIFY(log.open(QIODevice::WriteOnly));
        // An older line in the log, to show further down that the child's output is appended and
        // does not replace it.
        log.write("riga vecchia\n");
        log.close();
        // A value from outside that the child must not see; the recorded environment has to hold
        // the engine folder instead.
        qputenv("VELMORANTH_KOKORO_DIR", "/elsewhere");

        std::optional<bool> first;
        std::optional<bool> second;
        collect(m_server->ensureRunning(), &first);
        // Made while the first start is under way: the second caller joins it, as the single
        // launch and the single pending sleep show.
        collect(m_server->ensureRunning(), &second);
        QVERIFY(m_server->isStarting());
        QTRY_COMPARE(launches(), 1);
        QTRY_COMPARE(m_sleep->pending(KokoroServer::probeInterval), 1);
        m_sleep->fire(KokoroServer::probeInterval);
        QTRY_COMPARE(first, std::optional<bool>(true));
        // The shared start wakes its other callers through a queued signal: a turn later.
        QTRY_COMPARE(second, std::optional<bool>(true));
        QVERIFY(!m_server->isStarting());
        QCOMPARE(m_server->statusText(), u"In esecuzione"_qs);
        QCOMPARE(launches(), 1);

        QCOMPARE(readAll(dir() + u"/environment"_qs), dir() + u"\n"_qs);
        QCOMPARE(readAll(dir() + u"/argument"_qs), dir() + u"/server.py\n"_qs);
        QTRY_COMPARE(readAll(dir() + u"/errori.log"_qs),
                     u"riga vecchia\nerrore del server finto\n"_qs);

        // stop() terminates the child.
        const QProcess *process = m_server->process();
        QVERIFY(process && process->state() == QProcess::Running);
        // The spy is attached before stop(), because process() is null directly afterwards while
        // the child itself takes a moment to end.
        QSignalSpy ended(process, &QProcess::finished);
        m_server->stop();
        QCOMPARE(m_server->statusText(), u"Fermo"_qs);
        QVERIFY(!m_server->process());
        QTRY_COMPARE(ended.size(), 1);
    }

    void processExitsAtOnce()
    {
        install(u"exit 3"_qs);
        // After the launch the mock would otherwise answer as a good server, and the start would
        // succeed although the child is gone.
        m_version = u"no"_qs;
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        // The exit has to be seen before the sleep is fired, so that the watch wakes to a process
        // that has already ended.
        QTRY_VERIFY(m_server->process() && m_server->process()->state() == QProcess::NotRunning);
        m_sleep->fire(KokoroServer::probeInterval);
        QTRY_VERIFY(m_server->status().kind == KokoroServer::Status::Kind::failed);
        QCOMPARE(m_server->statusText(), u"Errore: il processo si è fermato (vedi errori.log)"_qs);
        QCOMPARE(launches(), 1);
        QTRY_COMPARE(result, std::optional<bool>(false));
    }

    void neverAnswersTimesOut()
    {
        install(u"exec sleep 30"_qs);
        m_version = u"no"_qs;
        // Each pause ends by itself from here on, which lets the watch use up its probes without
        // waiting for the real intervals.
        m_sleep->setAutoFire(true);
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        QTRY_COMPARE_WITH_TIMEOUT(result, std::optional<bool>(false), 20000);
        QCOMPARE(m_server->statusText(), u"Errore: tempo scaduto"_qs);
        // One first probe and 120 watch probes.
        QCOMPARE(m_mock->requestCount(), 1 + KokoroServer::maxProbes);
        // Running out of time does not end the child: it is still held and can be stopped later.
        QVERIFY(m_server->process() && m_server->process()->state() == QProcess::Running);
    }

    void stopEndsTheWatch()
    {
        install(u"exec sleep 30"_qs);
        m_version = u"no"_qs;
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        QTRY_COMPARE(m_sleep->pending(KokoroServer::probeInterval), 1);
        m_server->stop();
        QCOMPARE(m_server->statusText(), u"Fermo"_qs);
        QVERIFY(!m_server->isStarting());
        m_version = u"2"_qs; // a server that would now answer changes nothing
        // Wakes a watch that was asleep when stop() came. It must end with false and leave the
        // status alone.
        m_sleep->fire(KokoroServer::probeInterval);
        QTRY_COMPARE(result, std::optional<bool>(false));
        // Gives the event loop time for a late probe, which would now succeed and wrongly turn the
        // status to running.
        QTest::qWait(50);
        QCOMPARE(m_server->statusText(), u"Fermo"_qs);
    }

    void relaunchEndsTheOlderServer()
    {
        install(u"exec sleep 30"_qs);
        // The first server answers once, then falls silent.
        int answers = 0;
        m_mock->setHandler([&](const MockHttpServer::Request &request) {
            // The count is reached only once a launch is recorded, so the 404 for the first probe
            // does not use up the single good answer.
            if (request.path == u"/version" && launches() == 1 && answers++ == 0)
                return KokoroProof::versionReply(request);
            return MockHttpServer::Reply::text(404, "");
        });
        std::optional<bool> first;
        collect(m_server->ensureRunning(), &first);
        QTRY_COMPARE(m_sleep->pending(KokoroServer::probeInterval), 1);
        // The mock answers as the first server once the child has recorded its launch, which
        // it does after its start has been reported: a probe sent before then would go
        // unanswered and the watch would wait for another interval.
        QTRY_COMPARE(launches(), 1);
        m_sleep->fire(KokoroServer::probeInterval);
        QTRY_COMPARE(first, std::optional<bool>(true));
        const QProcess *older = m_server->process();
        QVERIFY(older && older->state() == QProcess::Running);
        QSignalSpy ended(older, &QProcess::finished);

        std::optional<bool> second;
        // The older child still runs but no longer answers, so the new probe fails and a
        // replacement is launched.
        collect(m_server->ensureRunning(), &second);
        QTRY_COMPARE(launches(), 2);
        // The older process has to end as well, or two servers would run side by side.
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(m_server->process() && m_server->process() != older);
    }

    void voicesIgnoredUnlessAList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("object") << QByteArray("{\"voices\":[\"a\"]}");
        // One entry that is no string spoils the whole list; "a" is not kept on its own.
        QTest::newRow("mixed array") << QByteArray("[\"a\", 3]");
    }

    void voicesIgnoredUnlessAList()
    {
        QFETCH(QByteArray, body);
        m_mock->setHandler([body](const MockHttpServer::Request &) {
            return MockHttpServer::Reply::json(200, body);
        });
        bool done = false;
        // The lambda is a coroutine without captures: its parameters are copied into the frame,
        // whereas captures would be gone with the temporary lambda.
        [](KokoroServer *server, bool *done) -> QCoro::Task<> {
            auto fetch = server->fetchVoices();
            co_await std::move(fetch);
            *done = true;
        }(m_server.get(), &done);
        QTRY_VERIFY(done);
        // The 54 names a new KokoroServer starts with are still there, so the body was ignored and
        // not half applied.
        QCOMPARE(m_server->voices().size(), 54);
    }

    void synthRequest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("epoch"); // -1: none
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<int>("error"); // -1: none, else ReplyError::Kind
        QTest::newRow("audio without epoch")
            << 200 << -1 << QString() << QByteArray("RIFF...") << -1;
        QTest::newRow("audio with epoch") << 200 << 7 << QString() << QByteArray("RIFF...") << -1;
        QTest::newRow("with a language") << 200 << 7 << u"en"_qs << QByteArray("RIFF...") << -1;
        QTest::newRow("empty audio") << 200 << 1 << QString() << QByteArray() << -1;
        // 204 means that the server gave the request up, and has its own error kind, 0. The 500
        // and 401 rows share kind 1.
        QTest::newRow("dropped") << 204 << 2 << QString() << QByteArray() << 0;
        QTest::newRow("server error") << 500 << 2 << QString() << QByteArray() << 1;
        QTest::newRow("not signed") << 401 << 2 << QString() << QByteArray() << 1;
        // 8 << 20 is 8,388,608 bytes: a body of this size has to arrive whole.
        QTest::newRow("audio longer than any text")
            << 200 << 3 << QString() << QByteArray(8 << 20, 'R') << -1;
    }

    void synthRequest()
    {
        QFETCH(int, status);
        QFETCH(int, epoch);
        QFETCH(QString, language);
        QFETCH(QByteArray, audio);
        QFETCH(int, error);
        m_mock->setHandler([&](const MockHttpServer::Request &request) {
            // A valid proof in each row, so the request for audio is really sent and the row's
            // status decides the outcome.
            if (request.path == u"/version")
                return KokoroProof::versionReply(request);
            return MockHttpServer::Reply::text(status, audio, "audio/wav");
        });
        SynthOutcome outcome;
        // -1 stands for "no epoch" in the table and becomes an empty optional here.
        collectSynth(u"Ciao."_qs, epoch < 0 ? std::nullopt : std::optional<int>(epoch), &outcome,
                     language);
        QTRY_VERIFY(!std::holds_alternative<std::monostate>(outcome));
        if (error < 0)
            QCOMPARE(std::get<QByteArray>(outcome), audio);
        else
            QCOMPARE(int(std::get<KokoroServer::ReplyError::Kind>(outcome)), error);

        const auto request = m_mock->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, u"/synth"_qs);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(KokoroProof::isSigned(request));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The key sets are compared, so an epoch or language that was not given must be absent
        // from the body, not sent as null or as an empty value.
        QStringList keys{u"speed"_qs, u"text"_qs, u"voice"_qs};
        if (epoch >= 0)
            keys.append(u"epoch"_qs);
        if (!language.isEmpty())
            keys.append(u"lang"_qs);
        // Optional keys were appended at the end; both lists are sorted to compare content without
        // order.
        keys.sort();
        QStringList sent = body.keys();
        sent.sort();
        QCOMPARE(sent, keys);
        QCOMPARE(body.value(u"speed"_qs).toDouble(), 1.0);
        if (epoch >= 0)
            QCOMPARE(body.value(u"epoch"_qs).toInt(), epoch);
        if (!language.isEmpty())
            QCOMPARE(body.value(u"lang"_qs).toString(), language);
    }

    void impostorIsNeverSentText_data()
    {
        QTest::addColumn<Impostor>("kind");
        QTest::newRow("no proof") << Impostor::noProof;
        QTest::newRow("proof under another secret") << Impostor::otherSecret;
        QTest::newRow("our proof of another challenge") << Impostor::otherChallenge;
        QTest::newRow("challenge echoed") << Impostor::echo;
    }

    // Another user's server holds the port: ours is launched on a port of the system's choice,
    // learnt from its first line, and text goes there only.
    void impostorIsNeverSentText()
    {
        QFETCH(Impostor, kind);
        MockHttpServer ours;
        ours.setHandler(ourServer);
        // The child prints an unrelated line before the one with its port, so the client has to
        // read past output it does not know.
        install(u"echo 'a library says hello'; echo porta %1; exec sleep 30"_qs.arg(ours.port()));
        m_mock->setHandler(
            [kind](const MockHttpServer::Request &request) { return impostor(kind, request); });

        // A reading that begins before any start asks for the proof and sends nothing.
        SynthOutcome early;
        collectSynth(u"Testo riservato"_qs, 1, &early);
        QTRY_VERIFY(!std::holds_alternative<std::monostate>(early));
        // "audio rubato" would mean that the text was sent, as this peer gives audio to any path
        // but /version.
        QVERIFY(early == refused);

        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        QTRY_COMPARE(launches(), 1);
        // Port 0 asks the system for a free one, since the usual port is taken by the impostor.
        QCOMPARE(readAll(dir() + u"/port"_qs), u"0\n"_qs);
        // The address moves to the port the child printed, which is that of the second mock,
        // playing our server.
        QTRY_COMPARE(KokoroServer::baseUrl().port(), int(ours.port()));
        QTRY_COMPARE(m_sleep->pending(KokoroServer::probeInterval), 1);
        m_sleep->fire(KokoroServer::probeInterval);
        QTRY_COMPARE(result, std::optional<bool>(true));
        QCOMPARE(m_server->statusText(), u"In esecuzione"_qs);
        // Signed voice and synth requests are what our server accepts.
        QTRY_COMPARE(m_server->voices(), (QStringList{u"if_sara"_qs, u"im_nicola"_qs}));
        SynthOutcome outcome;
        collectSynth(u"Testo riservato"_qs, 2, &outcome);
        QTRY_VERIFY(!std::holds_alternative<std::monostate>(outcome));
        QVERIFY(outcome == ourAudio);

        // Once our server has ended, whoever answers on its port proves itself again.
        const QProcess *process = m_server->process();
        QVERIFY(process && process->state() == QProcess::Running);
        // The child is killed from outside, without stop(), so the client learns of the end
        // through the process alone.
        QSignalSpy ended(process, &QProcess::finished);
        ::kill(pid_t(process->processId()), SIGKILL);
        QTRY_COMPARE(ended.size(), 1);
        // The port is the same but the peer is now an impostor: the proof it gave earlier must not
        // count any more.
        ours.setHandler(
            [kind](const MockHttpServer::Request &request) { return impostor(kind, request); });
        SynthOutcome late;
        collectSynth(u"Testo riservato"_qs, 3, &late);
        QTRY_VERIFY(!std::holds_alternative<std::monostate>(late));
        QVERIFY(late == refused);

        // The first mock saw version probes alone, and none carried a signature.
        for (const auto &request : m_mock->requests()) {
            QCOMPARE(request.path, u"/version"_qs);
            QCOMPARE(request.header("X-Velmoranth-Signature"), QByteArray());
        }
        // Three texts were submitted and one arrived, the second; the first and the third were
        // refused before being sent.
        int synths = 0;
        for (const auto &request : ours.requests())
            synths += request.path == u"/synth" ? 1 : 0;
        QCOMPARE(synths, 1);
    }

    // The real script, run by the client past an impostor: both sides agree on the proof,
    // the signatures and the port line.
    void realServerPastAnImpostor()
    {
        // Called for the folder and the model files. The interpreter it writes is replaced a few
        // lines below.
        install(u"exit 1"_qs);
        QVERIFY(QFile::copy(QStringLiteral(KOKORO_SERVER_SCRIPT), dir() + u"/server.py"_qs));
        // The new interpreter passes its arguments to the system's python3. The two macros are
        // string literals set by the build, and PYTHONPATH makes Python find the fake module
        // first.
        QVERIFY(TestFiles::write(
            dir() + u"/venv/bin/python"_qs,
            "#!/bin/sh\nPYTHONDONTWRITEBYTECODE=1 PYTHONPATH='" FAKE_KOKORO_MODULE_DIR
            "' FAKE_KOKORO_DIR=\"$VELMORANTH_KOKORO_DIR\" exec python3 \"$@\"\n"));
        m_mock->setHandler([](const MockHttpServer::Request &request) {
            return impostor(Impostor::noProof, request);
        });
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        // Probed only once the script listens: a slow interpreter must not use up the probes.
        QTRY_VERIFY_WITH_TIMEOUT(KokoroServer::baseUrl().port() != m_mock->port(), 20000);
        QTRY_COMPARE(m_sleep->pending(KokoroServer::probeInterval), 1);
        m_sleep->setAutoFire(true);
        // The pause already pending is fired by hand; the ones that follow end by themselves.
        m_sleep->fire(KokoroServer::probeInterval);
        QTRY_COMPARE_WITH_TIMEOUT(result, std::optional<bool>(true), 20000);
        QVERIFY(KokoroServer::baseUrl().port() != m_mock->port());
        // The third name, af_heart, is absent from the mock's list, so this answer came from the
        // script.
        QTRY_COMPARE(m_server->voices(),
                     (QStringList{u"if_sara"_qs, u"im_nicola"_qs, u"af_heart"_qs}));

        SynthOutcome outcome;
        collectSynth(u"Ciao."_qs, 1, &outcome, u"en"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!std::holds_alternative<std::monostate>(outcome), 20000);
        QVERIFY(std::holds_alternative<QByteArray>(outcome));
        // The first four bytes of a WAV file.
        QVERIFY(std::get<QByteArray>(outcome).startsWith("RIFF"));
        for (const auto &request : m_mock->requests())
            QCOMPARE(request.path, u"/version"_qs);
    }

    void launchPortAndSecret_data()
    {
        QTest::addColumn<QString>("holder"); // what holds the port
        QTest::newRow("nothing") << u"nothing"_qs;
        QTest::newRow("another web server") << u"server"_qs;
        QTest::newRow("a program that drops connections") << u"dropper"_qs;
    }

    // The port goes to the server in its environment (the system's choice when another
    // program holds ours), the secret too, never on its command line.
    void launchPortAndSecret()
    {
        QFETCH(QString, holder);
        install(u"exec sleep 30"_qs);
        // In the "nothing" row the address is moved to another port below, so this handler then
        // has nothing to answer.
        m_mock->setHandler([holder](const MockHttpServer::Request &) {
            return holder == u"server" ? MockHttpServer::Reply::text(404, "")
                                       : MockHttpServer::Reply::closeWithoutReply();
        });
        int freePort = 0;
        if (holder == u"nothing") {
            // Listening without a port number makes the system pick a free one. After close() the
            // number is known and nobody answers on it, so the probe finds the port empty.
            QTcpServer listener;
            QVERIFY(listener.listen(QHostAddress::LocalHost));
            freePort = listener.serverPort();
            listener.close();
            QUrl url = KokoroServer::baseUrl();
            url.setPort(freePort);
            KokoroServer::setBaseUrl(url);
        }
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        QTRY_COMPARE(launches(), 1);
        // Still 0 in the rows where the port is held, which is the value the child must then
        // receive.
        const QString port = QString::number(freePort);
        QCOMPARE(readAll(dir() + u"/port"_qs), port + u"\n"_qs);
        const QByteArray secret = KokoroProof::storedSecret();
        QCOMPARE(secret.size(), 32);
        // The 32 bytes travel as 64 hexadecimal digits, since an environment variable cannot hold
        // a zero byte.
        QCOMPARE(readAll(dir() + u"/secret"_qs), QString::fromLatin1(secret.toHex() + "\n"));
        // The script's path is the one argument, so the secret does not show up in a process
        // listing.
        QCOMPARE(readAll(dir() + u"/argument"_qs), dir() + u"/server.py\n"_qs);
    }

    void proofForgottenWhenTheServerFails_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("connection dropped") << true;
        QTest::newRow("request refused") << false;
    }

    // A failed request may mean our server is gone and another holds its port: the next
    // request asks for the proof again rather than send the text on trust.
    void proofForgottenWhenTheServerFails()
    {
        QFETCH(bool, dropped);
        // The handler holds a reference to this variable, so the test changes the peer's behaviour
        // between requests by assigning to it.
        enum class Phase { trusted, failing, taken } phase = Phase::trusted;
        m_mock->setHandler([&](const MockHttpServer::Request &request) {
            if (phase == Phase::taken)
                return impostor(Impostor::noProof, request);
            if (phase == Phase::failing && request.path == u"/synth")
                return dropped ? MockHttpServer::Reply::closeWithoutReply()
                               : MockHttpServer::Reply::text(401, "");
            return ourServer(request);
        });
        // Sends one text and waits for its end. On a timeout it returns monostate, which equals
        // none of the expected outcomes and fails the check.
        const auto synthOnce = [](int epoch) {
            auto outcome = std::make_shared<SynthOutcome>();
            collectSynth(u"Testo riservato"_qs, epoch, outcome.get());
            if (!QTest::qWaitFor([&] { return !std::holds_alternative<std::monostate>(*outcome); },
                                 20000))
                qWarning("no outcome");
            return *outcome;
        };
        QVERIFY(synthOnce(1) == ourAudio);
        QVERIFY(synthOnce(2) == ourAudio);
        const auto countOf = [this](const QString &path) {
            int n = 0;
            for (const auto &request : m_mock->requests())
                n += request.path == path ? 1 : 0;
            return n;
        };
        QCOMPARE(countOf(u"/version"_qs), 1); // proved once, then trusted

        phase = Phase::failing;
        // The exact error is left open, as it depends on the row: a transport error for the
        // dropped connection, a reply error for 401.
        QVERIFY(synthOnce(3) != ourAudio);
        // Counted after the failed request, so the comparison at the end covers the fourth text
        // alone.
        const int synthsBefore = countOf(u"/synth"_qs);
        phase = Phase::taken;
        QVERIFY(synthOnce(4) == refused);
        QCOMPARE(countOf(u"/synth"_qs), synthsBefore);
    }

    void secretIsPrivateAndKept_data()
    {
        QTest::addColumn<QString>("before"); // what lies at the path
        // True when the secret found at the path must be used as it is; otherwise a new one takes
        // its place.
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing") << u"none"_qs << false;
        QTest::newRow("a good secret") << u"good"_qs << true;
        QTest::newRow("readable by others") << u"0644"_qs << false;
        QTest::newRow("wrong size") << u"short"_qs << false;
        QTest::newRow("link to another file") << u"link"_qs << false;
    }

    void secretIsPrivateAndKept()
    {
        QFETCH(QString, before);
        QFETCH(bool, kept);
        const QString path = KokoroAuth::secretPath();
        const QString elsewhere = m_env->root() + u"/elsewhere"_qs;
        const QByteArray old(32, 's');
        if (before == u"good" || before == u"0644" || before == u"short") {
            // "short" writes 16 of the 32 bytes with mode 0600, and "0644" all 32 with the wider
            // mode, so each row differs from a good secret in one respect.
            QVERIFY(TestFiles::write(path, before == u"short" ? old.left(16) : old));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), before == u"0644" ? 0644 : 0600) ==
                    0);
        } else if (before == u"link") {
            // The target is a good secret by size and mode, which leaves the link itself as the
            // only reason to turn it down.
            QVERIFY(TestFiles::write(elsewhere, old));
            QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0600) == 0);
            QVERIFY(QFile::link(elsewhere, path));
        }

        // With a umask of 0 the system removes no permission bits, so the mode 0600 checked below
        // must come from KokoroAuth itself. The old value is restored right after the call.
        const mode_t umask = ::umask(0);
        const QByteArray secret = KokoroAuth::secret();
        ::umask(umask);

        QCOMPARE(secret.size(), KokoroAuth::secretSize);
        QCOMPARE(secret == old, kept);
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(TestFiles::mode(path), 0600);
        QCOMPARE(TestFiles::read(path), secret);
        QCOMPARE(KokoroAuth::secret(), secret); // created once, then reused
        // The link was replaced, not written through: the file it pointed to keeps its content.
        if (before == u"link")
            QCOMPARE(TestFiles::read(elsewhere), old);
    }

    void errorLogIsCapped()
    {
        const QString path = m_env->root() + u"/log"_qs;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each line has 38 bytes besides its number: 38,000 + 2,890 digits make 40,890 bytes, well
        // above the limit of 10,000.
        for (int i = 0; i < 1000; ++i)
            file.write(QByteArray::number(i) + " una riga di errore del motore vocale\n");
        file.close();
        KokoroServer::trimLog(path, 10000, 2000);
        const QString kept = readAll(path);
        // The last lines have 41 bytes each, so at most 48 of them, 1,968 bytes, fit into 2,000.
        QVERIFY(kept.size() <= 2000);
        QVERIFY(kept.endsWith(u"999 una riga di errore del motore vocale\n"));
        // A cut just behind a line's number would leave a leading space.
        QVERIFY(kept.contains(u'\n') && !kept.startsWith(u' '));
        KokoroServer::trimLog(path, 10000, 2000); // small enough: untouched
        QCOMPARE(readAll(path), kept);
    }
};

// The HTTP mock, the sockets and the child processes need an event loop but no display.
QTEST_GUILESS_MAIN(TestKokoroServer)
#include "tst_kokoroserver.moc"
