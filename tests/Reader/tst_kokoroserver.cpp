#include "ManualSleep.h"
#include "MockHttpServer.h"
#include "Reader/KokoroServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "engines/TransportError.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <variant>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> collect(QCoro::Task<bool> task, std::optional<bool> *out)
{
    *out = co_await std::move(task);
}

using SynthOutcome = std::variant<std::monostate, QByteArray, KokoroServer::ReplyError::Kind>;

QCoro::Task<> collectSynth(QString text, std::optional<int> epoch, SynthOutcome *out)
{
    try {
        auto task = KokoroServer::synth(text, u"if_sara"_qs, epoch);
        *out = co_await std::move(task);
    } catch (const KokoroServer::ReplyError &error) {
        *out = error.kind();
    }
}

QString readAll(const QString &path)
{
    return QString::fromUtf8(TestFiles::read(path));
}

} // namespace

class TestKokoroServer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MockHttpServer> m_mock;
    std::unique_ptr<ManualSleep> m_sleep;
    std::unique_ptr<KokoroServer> m_server;
    bool m_serverUp = false;
    QString m_version = u"2"_qs;

    QString dir() const { return KokoroServer::engineDir(); }
    int launches() const { return int(readAll(dir() + u"/launches"_qs).count(u'\n')); }

    // A fake interpreter: records its environment and argument, then its launch (a launch
    // that shows has its records written), writes to its standard error, then runs `then`
    // (exit at once, or keep running).
    void install(const QString &then)
    {
        QDir().mkpath(dir() + u"/venv/bin"_qs);
        for (const char *model : {"/kokoro-v1.0.onnx", "/voices-v1.0.bin"}) {
            QFile file(dir() + QLatin1String(model));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFile python(dir() + u"/venv/bin/python"_qs);
        QVERIFY(python.open(QIODevice::WriteOnly));
        python.write(("#!/bin/sh\n"
                      "here=\"$(cd \"$(dirname \"$0\")/../..\" && pwd)\"\n"
                      "printf '%s\\n' \"$VELMORANTH_KOKORO_DIR\" > \"$here/environment\"\n"
                      "printf '%s\\n' \"$1\" > \"$here/argument\"\n"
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
        m_mock->setHandler([this](const MockHttpServer::Request &request) {
            if (request.path == u"/version")
                return m_serverUp || launches() > 0
                           ? MockHttpServer::Reply::text(200, m_version.toUtf8())
                           : MockHttpServer::Reply::text(404, "");
            if (request.path == u"/voices")
                return MockHttpServer::Reply::json(200, "[\"if_sara\",\"im_nicola\"]");
            return MockHttpServer::Reply::text(404, "");
        });
        KokoroServer::setBaseUrl(m_mock->baseUrl());
        m_server = std::make_unique<KokoroServer>();
        m_server->setSleep(m_sleep->function());
    }

    void cleanup()
    {
        m_server.reset();
        m_sleep.reset();
        m_mock.reset();
        m_env.reset();
        qunsetenv("VELMORANTH_KOKORO_DIR");
    }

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
        collect(m_server->ensureRunning(), &result);
        QTRY_COMPARE(result, std::optional<bool>(true));
        QCOMPARE(m_server->statusText(), u"In esecuzione"_qs);
        QCOMPARE(launches(), 0);
        QTRY_COMPARE(voices.size(), 1);
        QCOMPARE(m_server->voices(), (QStringList{u"if_sara"_qs, u"im_nicola"_qs}));

        // Every start probes again, showing "starting" in between.
        QSignalSpy status(m_server.get(), &KokoroServer::statusChanged);
        std::optional<bool> again;
        collect(m_server->ensureRunning(), &again);
        QCOMPARE(m_server->status().kind, KokoroServer::Status::Kind::starting);
        QTRY_COMPARE(again, std::optional<bool>(true));
        QCOMPARE(status.size(), 2);
    }

    void incompatibleVersionLaunches_data()
    {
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
        QTRY_COMPARE(launches(), 1);
        QVERIFY(!result.has_value());
        QCOMPARE(m_server->status().kind, KokoroServer::Status::Kind::starting);
    }

    void launchIsSharedAndContracted()
    {
        install(u"exec sleep 30"_qs);
        QFile log(dir() + u"/errori.log"_qs);
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("riga vecchia\n");
        log.close();
        qputenv("VELMORANTH_KOKORO_DIR", "/elsewhere");

        std::optional<bool> first;
        std::optional<bool> second;
        collect(m_server->ensureRunning(), &first);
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
        QSignalSpy ended(process, &QProcess::finished);
        m_server->stop();
        QCOMPARE(m_server->statusText(), u"Fermo"_qs);
        QVERIFY(!m_server->process());
        QTRY_COMPARE(ended.size(), 1);
    }

    void processExitsAtOnce()
    {
        install(u"exit 3"_qs);
        m_version = u"no"_qs;
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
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
        m_sleep->setAutoFire(true);
        std::optional<bool> result;
        collect(m_server->ensureRunning(), &result);
        QTRY_COMPARE_WITH_TIMEOUT(result, std::optional<bool>(false), 20000);
        QCOMPARE(m_server->statusText(), u"Errore: tempo scaduto"_qs);
        // One first probe and 120 watch probes.
        QCOMPARE(m_mock->requestCount(), 1 + KokoroServer::maxProbes);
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
        m_sleep->fire(KokoroServer::probeInterval);
        QTRY_COMPARE(result, std::optional<bool>(false));
        QTest::qWait(50);
        QCOMPARE(m_server->statusText(), u"Fermo"_qs);
    }

    void relaunchEndsTheOlderServer()
    {
        install(u"exec sleep 30"_qs);
        // The first server answers once, then falls silent.
        int answers = 0;
        m_mock->setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == u"/version" && launches() == 1 && answers++ == 0)
                return MockHttpServer::Reply::text(200, "2");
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
        collect(m_server->ensureRunning(), &second);
        QTRY_COMPARE(launches(), 2);
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(m_server->process() && m_server->process() != older);
    }

    void voicesIgnoredUnlessAList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("object") << QByteArray("{\"voices\":[\"a\"]}");
        QTest::newRow("mixed array") << QByteArray("[\"a\", 3]");
    }

    void voicesIgnoredUnlessAList()
    {
        QFETCH(QByteArray, body);
        m_mock->setHandler([body](const MockHttpServer::Request &) {
            return MockHttpServer::Reply::json(200, body);
        });
        bool done = false;
        [](KokoroServer *server, bool *done) -> QCoro::Task<> {
            auto fetch = server->fetchVoices();
            co_await std::move(fetch);
            *done = true;
        }(m_server.get(), &done);
        QTRY_VERIFY(done);
        QCOMPARE(m_server->voices().size(), 54);
    }

    void synthRequest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("epoch"); // -1: none
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<int>("error"); // -1: none, else ReplyError::Kind
        QTest::newRow("audio without epoch") << 200 << -1 << QByteArray("RIFF...") << -1;
        QTest::newRow("audio with epoch") << 200 << 7 << QByteArray("RIFF...") << -1;
        QTest::newRow("empty audio") << 200 << 1 << QByteArray() << -1;
        QTest::newRow("dropped") << 204 << 2 << QByteArray() << 0;
        QTest::newRow("server error") << 500 << 2 << QByteArray() << 1;
    }

    void synthRequest()
    {
        QFETCH(int, status);
        QFETCH(int, epoch);
        QFETCH(QByteArray, audio);
        QFETCH(int, error);
        m_mock->setHandler([&](const MockHttpServer::Request &) {
            return MockHttpServer::Reply::text(status, audio, "audio/wav");
        });
        SynthOutcome outcome;
        collectSynth(u"Ciao."_qs, epoch < 0 ? std::nullopt : std::optional<int>(epoch), &outcome);
        QTRY_VERIFY(!std::holds_alternative<std::monostate>(outcome));
        if (error < 0)
            QCOMPARE(std::get<QByteArray>(outcome), audio);
        else
            QCOMPARE(int(std::get<KokoroServer::ReplyError::Kind>(outcome)), error);

        const auto request = m_mock->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, u"/synth"_qs);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QStringList keys{u"speed"_qs, u"text"_qs, u"voice"_qs};
        if (epoch >= 0)
            keys.append(u"epoch"_qs);
        keys.sort();
        QStringList sent = body.keys();
        sent.sort();
        QCOMPARE(sent, keys);
        QCOMPARE(body.value(u"speed"_qs).toDouble(), 1.0);
        if (epoch >= 0)
            QCOMPARE(body.value(u"epoch"_qs).toInt(), epoch);
    }

    void errorLogIsCapped()
    {
        const QString path = m_env->root() + u"/log"_qs;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 1000; ++i)
            file.write(QByteArray::number(i) + " una riga di errore del motore vocale\n");
        file.close();
        KokoroServer::trimLog(path, 10000, 2000);
        const QString kept = readAll(path);
        QVERIFY(kept.size() <= 2000);
        QVERIFY(kept.endsWith(u"999 una riga di errore del motore vocale\n"));
        QVERIFY(kept.contains(u'\n') && !kept.startsWith(u' '));
        KokoroServer::trimLog(path, 10000, 2000); // small enough: untouched
        QCOMPARE(readAll(path), kept);
    }
};

QTEST_GUILESS_MAIN(TestKokoroServer)
#include "tst_kokoroserver.moc"
