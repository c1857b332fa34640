// The local speech server script, run with python3 against a stand-in kokoro_onnx module.
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "platform/Network.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <optional>

namespace {

constexpr int guardMs = 20000;

struct Answer
{
    int status = 0;
    QByteArray type;
    QByteArray body;
};

Answer answerOf(QNetworkReply *reply)
{
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

QByteArray synthBody(const QString &text, const QString &voice, std::optional<int> epoch)
{
    QJsonObject object{{u"text"_qs, text}, {u"voice"_qs, voice}, {u"speed"_qs, 1.0}};
    if (epoch)
        object.insert(u"epoch"_qs, *epoch);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The samples of a canonical 16-bit mono 24 kHz WAV file; fails the test on anything else.
QList<qint16> wavSamples(const QByteArray &wav)
{
    const auto u16 = [&wav](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&wav](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt " ||
        u32(4) != quint32(wav.size() - 8) || u16(20) != 1 || u16(22) != 1 || u32(24) != 24000 ||
        u16(34) != 16 || wav.mid(36, 4) != "data" || u32(40) != quint32(wav.size() - 44)) {
        qWarning() << "not a 16-bit mono 24 kHz WAV file:" << wav.left(44).toHex();
        return {};
    }
    QList<qint16> samples;
    for (int at = 44; at + 1 < wav.size(); at += 2)
        samples.append(qFromLittleEndian<qint16>(wav.constData() + at));
    return samples;
}

// A playable WAV file of silence: some samples, all zero.
bool isSilence(const QByteArray &wav)
{
    const QList<qint16> samples = wavSamples(wav);
    return !samples.isEmpty() && samples.count(0) == samples.size();
}

} // namespace

class TestKokoroServerScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_dir = m_env->root() + u"/Kokoro"_qs;
        QVERIFY(TestFiles::write(m_dir + u"/kokoro-v1.0.onnx"_qs, "model"));
        QVERIFY(TestFiles::write(m_dir + u"/voices-v1.0.bin"_qs, "voices"));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"PYTHONPATH"_qs, QStringLiteral(FAKE_KOKORO_MODULE_DIR));
        m_environment.insert(u"PYTHONDONTWRITEBYTECODE"_qs, u"1"_qs);
        m_environment.insert(u"VELMORANTH_KOKORO_DIR"_qs, m_dir);
        m_environment.insert(u"VELMORANTH_KOKORO_PORT"_qs, u"0"_qs);
        m_environment.insert(u"FAKE_KOKORO_DIR"_qs, m_dir);
    }

    void cleanup()
    {
        if (m_server) {
            m_server->terminate();
            m_server->waitForFinished(guardMs);
            m_server.reset();
        }
        m_env.reset();
    }

    void versionAndVoices()
    {
        QVERIFY(startServer());
        const Answer version = get(u"/version"_qs);
        QCOMPARE(version.status, 200);
        QCOMPARE(version.body, QByteArray("2"));
        const Answer voices = get(u"/voices"_qs);
        QCOMPARE(voices.status, 200);
        QCOMPARE(QJsonDocument::fromJson(voices.body).array(),
                 QJsonArray({u"if_sara"_qs, u"im_nicola"_qs, u"af_heart"_qs}));
        QCOMPARE(get(u"/other"_qs).status, 404);
    }

    void synthesizes_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("language");
        QTest::newRow("Italian voice") << u"if_sara"_qs << u"it"_qs;
        QTest::newRow("American voice") << u"af_heart"_qs << u"en-us"_qs;
    }

    void synthesizes()
    {
        QFETCH(QString, voice);
        QFETCH(QString, language);
        QVERIFY(startServer());

        const Answer answer = finish(synth(synthBody(u"Ciao «mondo»"_qs, voice, 1)));

        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.type, QByteArray("audio/wav"));
        // The model's samples, clipped to the 16-bit range.
        QCOMPARE(wavSamples(answer.body), QList<qint16>({0, 16384, -16384, 32767, -32767}));
        QCOMPARE(calls(), QStringList{voice + u"|"_qs + language + u"|1.0|Ciao «mondo»"_qs});
    }

    void nothingToPronounceIsSilence()
    {
        QVERIFY(startServer());
        const Answer answer = finish(synth(synthBody(u"…"_qs, u"if_sara"_qs, 1)));
        QCOMPARE(answer.status, 200);
        QVERIFY(isSilence(answer.body));
    }

    void refusesBadRequests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("host"); // empty: the server's own address
        QTest::addColumn<int>("status");
        const QByteArray json = "application/json";
        const QByteArray good = "{\"text\":\"a\",\"voice\":\"if_sara\"}";
        QTest::newRow("not JSON") << u"/synth"_qs << QByteArray("{text") << json << QByteArray()
                                  << 400;
        QTest::newRow("not an object")
            << u"/synth"_qs << QByteArray("[1]") << json << QByteArray() << 400;
        QTest::newRow("no voice") << u"/synth"_qs << QByteArray("{\"text\":\"a\"}") << json
                                  << QByteArray() << 400;
        QTest::newRow("text not a string")
            << u"/synth"_qs << QByteArray("{\"text\":1,\"voice\":\"if_sara\"}") << json
            << QByteArray() << 400;
        QTest::newRow("speed not a number")
            << u"/synth"_qs << QByteArray("{\"text\":\"a\",\"voice\":\"if_sara\",\"speed\":\"1\"}")
            << json << QByteArray() << 400;
        QTest::newRow("epoch not an integer")
            << u"/synth"_qs << QByteArray("{\"text\":\"a\",\"voice\":\"if_sara\",\"epoch\":1.5}")
            << json << QByteArray() << 400;
        QTest::newRow("unknown voice")
            << u"/synth"_qs << QByteArray("{\"text\":\"a\",\"voice\":\"xx_nobody\"}") << json
            << QByteArray() << 400;
        QTest::newRow("other path") << u"/other"_qs << good << json << QByteArray() << 404;
        QTest::newRow("form from a web page")
            << u"/synth"_qs << good << QByteArray("text/plain") << QByteArray() << 415;
        QTest::newRow("foreign host")
            << u"/synth"_qs << good << json << QByteArray("rebound.example:18765") << 403;
    }

    void refusesBadRequests()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        QVERIFY(startServer());
        QCOMPARE(finish(request(path, "POST", body, contentType, host)).status, status);
        QCOMPARE(calls(), QStringList());
    }

    void restartedClientCountsAgain()
    {
        QVERIFY(startServer());
        // A program restarted while the server ran starts again from epoch 1.
        for (const int epoch : {5, 1, 2, 1})
            QCOMPARE(finish(synth(synthBody(u"frase"_qs, u"if_sara"_qs, epoch))).status, 200);
        QCOMPARE(finish(synth(synthBody(u"frase"_qs, u"if_sara"_qs, std::nullopt))).status, 200);
        QCOMPARE(calls().size(), 5);
    }

    void newerReadingDropsOlderRequests()
    {
        QVERIFY(startServer());
        // In synthesis until the server has seen epochs 2 and then 3.
        QNetworkReply *running = synth(synthBody(u"attendi:2,3"_qs, u"if_sara"_qs, 1));
        QVERIFY(waitForFile(u"attesa"_qs));
        QNetworkReply *waiting = synth(synthBody(u"in coda"_qs, u"if_sara"_qs, 2));
        QVERIFY(waitForFile(u"visto-2"_qs));
        QNetworkReply *newest = synth(synthBody(u"nuova"_qs, u"if_sara"_qs, 3));

        QCOMPARE(finish(running).status, 204);
        QCOMPARE(finish(waiting).status, 204);
        const Answer answer = finish(newest);
        QCOMPARE(answer.status, 200);
        QVERIFY(!wavSamples(answer.body).isEmpty());
        // The request that waited was never synthesized.
        QCOMPARE(calls(),
                 QStringList({u"if_sara|it|1.0|attendi:2,3"_qs, u"if_sara|it|1.0|nuova"_qs}));
    }

    void blankTextAnsweredAtOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("white space") << u" \n\t "_qs;
    }

    void blankTextAnsweredAtOnce()
    {
        QFETCH(QString, text);
        QVERIFY(startServer());
        QNetworkReply *busy = synth(synthBody(u"attendi:9"_qs, u"if_sara"_qs, 1));
        QVERIFY(waitForFile(u"attesa"_qs));

        // Answered while the model is busy with another sentence.
        const Answer blank = finish(synth(synthBody(text, u"if_sara"_qs, 1)));
        QVERIFY(!busy->isFinished());
        QCOMPARE(blank.status, 200);
        QVERIFY(isSilence(blank.body));

        QCOMPARE(finish(synth(synthBody(u"fine"_qs, u"if_sara"_qs, 9))).status, 200);
        QCOMPARE(finish(busy).status, 204);
        QCOMPARE(calls().size(), 2);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value"); // empty: unset
        QTest::addColumn<QString>("logged");
        QTest::newRow("no folder") << u"VELMORANTH_KOKORO_DIR"_qs << QString()
                                   << u"VELMORANTH_KOKORO_DIR non è impostata"_qs;
        QTest::newRow("no model files") << u"VELMORANTH_KOKORO_DIR"_qs << u"/nonexistent"_qs
                                        << u"impossibile caricare il modello"_qs;
        QTest::newRow("bad port") << u"VELMORANTH_KOKORO_PORT"_qs << u"porta"_qs
                                  << u"VELMORANTH_KOKORO_PORT non valida"_qs;
        QTest::newRow("port taken") << u"VELMORANTH_KOKORO_PORT"_qs << u"taken"_qs
                                    << u"impossibile ascoltare su 127.0.0.1:"_qs;
    }

    void startFailures()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, logged);
        QTcpServer taken;
        if (value == u"taken"_qs) {
            QVERIFY(taken.listen(QHostAddress::LocalHost));
            value = QString::number(taken.serverPort());
        }
        if (value.isEmpty())
            m_environment.remove(variable);
        else
            m_environment.insert(variable, value);

        QVERIFY(!startServer());
        QVERIFY(m_server->state() == QProcess::NotRunning || m_server->waitForFinished(guardMs));
        QCOMPARE(m_server->exitCode(), 1);
        QVERIFY2(QString::fromUtf8(m_log).contains(logged), m_log.constData());
    }

private:
    // Starts the script and learns its port from its first line; false when it ended instead.
    bool startServer()
    {
        const QString python = QStandardPaths::findExecutable(u"python3"_qs);
        if (python.isEmpty()) {
            qWarning("python3 is missing");
            return false;
        }
        m_log.clear();
        m_server = std::make_unique<QProcess>();
        m_server->setProcessEnvironment(m_environment);
        m_server->start(python, {QStringLiteral(KOKORO_SERVER_SCRIPT)});
        static const QRegularExpression listening(u"in ascolto su 127\\.0\\.0\\.1:(\\d+)\\n"_qs);
        QRegularExpressionMatch match;
        const bool settled = QTest::qWaitFor(
            [&] {
                m_log += m_server->readAllStandardError();
                match = listening.match(QString::fromUtf8(m_log));
                return match.hasMatch() || m_server->state() == QProcess::NotRunning;
            },
            guardMs);
        m_log += m_server->readAllStandardError();
        if (!settled)
            qWarning() << "the server neither listened nor ended:" << m_log;
        if (!match.hasMatch())
            return false;
        m_base = QUrl(u"http://127.0.0.1:"_qs + match.captured(1));
        return true;
    }

    QNetworkReply *request(const QString &path, const QByteArray &verb, const QByteArray &body,
                           const QByteArray &contentType = "application/json",
                           const QByteArray &host = {})
    {
        QUrl url = m_base;
        url.setPath(path);
        QNetworkRequest request(url);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        if (!host.isEmpty())
            request.setRawHeader("Host", host);
        return Network::send(request, verb, body);
    }

    QNetworkReply *synth(const QByteArray &body) { return request(u"/synth"_qs, "POST", body); }
    Answer get(const QString &path) { return finish(request(path, "GET", {})); }

    Answer finish(QNetworkReply *reply)
    {
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, guardMs))
            qWarning() << "no answer from the server; its log:" << m_log;
        return answerOf(reply);
    }

    bool waitForFile(const QString &name) const
    {
        return QTest::qWaitFor([&] { return QFileInfo::exists(m_dir + u"/"_qs + name); }, guardMs);
    }

    QStringList calls() const
    {
        return QString::fromUtf8(TestFiles::read(m_dir + u"/calls"_qs))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QProcess> m_server;
    QProcessEnvironment m_environment;
    QString m_dir;
    QUrl m_base;
    QByteArray m_log;
};

QTEST_GUILESS_MAIN(TestKokoroServerScript)
#include "tst_kokoroserverscript.moc"
