// The local speech server script, run with python3 against a stand-in kokoro_onnx module.
#include "KokoroProof.h"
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
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper bound for each wait in milliseconds, not an expected duration: the waits end as soon as
// their condition holds, so a high value slows down only failing runs.
constexpr int guardMs = 20000;

// What the tests compare, copied out of the network reply so that it outlives the reply.
struct Answer
{
    // Stays 0 when no HTTP status arrived, because the missing attribute converts to 0; a
    // comparison with an expected status then fails.
    int status = 0;
    QByteArray type;
    QByteArray body;
    // Empty when the reply carries no such header, which is what the refusal tests look for.
    QByteArray proof;
};

// Consumes the reply: the body is read once and the reply is scheduled for deletion, so a caller
// must not touch the pointer afterwards.
Answer answerOf(QNetworkReply *reply)
{
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    answer.proof = reply->rawHeader("X-Velmoranth-Proof");
    reply->deleteLater();
    return answer;
}

// The same arguments give the same bytes, which matters because signatures are computed over the
// exact body. An absent epoch or an empty language leaves its key out altogether, so "no epoch" is
// a different request from epoch 0.
QByteArray synthBody(const QString &text, const QString &voice, std::optional<int> epoch,
                     const QString &language = {})
{
    QJsonObject object{{u"text"_qs, text}, {u"voice"_qs, voice}, {u"speed"_qs, 1.0}};
    if (epoch)
        object.insert(u"epoch"_qs, *epoch);
    if (!language.isEmpty())
        object.insert(u"lang"_qs, language);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The secret the tests hand to the server.
QByteArray secret()
{
    // The bytes are fixed, so the value placed in the server's environment and the one used for
    // each signature agree without being stored anywhere.
    QByteArray bytes;
    for (int i = 0; i < 32; ++i)
        bytes.append(char(0xa0 + i));
    return bytes;
}

// The status of a raw HTTP reply, 0 when there is none.
int statusOf(const QByteArray &reply)
{
    // Looks only at the first line: "HTTP/1.1 400 Bad Request" gives the words "HTTP/1.1", "400"
    // and so on, hence 400. An empty reply splits into one empty word and fails the size check.
    const QList<QByteArray> words = reply.left(reply.indexOf('\r')).split(' ');
    return words.size() >= 2 && words[0].startsWith("HTTP/1.") ? words[1].toInt() : 0;
}

// The samples of a canonical 16-bit mono 24 kHz WAV file; fails the test on anything else.
QList<qint16> wavSamples(const QByteArray &wav)
{
    const auto u16 = [&wav](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&wav](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    // The size test must come first, since the two readers take bytes from the buffer without a
    // bounds check. Both stored lengths have to match the real size: five samples make a 54-byte
    // file, with 46 at offset 4 and 10 at offset 40.
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt " ||
        u32(4) != quint32(wav.size() - 8) || u16(20) != 1 || u16(22) != 1 || u32(24) != 24000 ||
        u16(34) != 16 || wav.mid(36, 4) != "data" || u32(40) != quint32(wav.size() - 44)) {
        // The caller gets an empty list and this warning; the failure itself comes from the
        // caller, which compares the samples or requires some.
        qWarning() << "not a 16-bit mono 24 kHz WAV file:" << wav.left(44).toHex();
        return {};
    }
    QList<qint16> samples;
    // Two bytes per sample; testing at + 1 keeps the read inside the buffer when the data has an
    // odd length.
    for (int at = 44; at + 1 < wav.size(); at += 2)
        samples.append(qFromLittleEndian<qint16>(wav.constData() + at));
    return samples;
}

// A playable WAV file of silence: some samples, all zero.
bool isSilence(const QByteArray &wav)
{
    // An empty list has to be excluded by hand: its count of zeros equals its size, and it is also
    // what an unreadable file yields.
    const QList<qint16> samples = wavSamples(wav);
    return !samples.isEmpty() && samples.count(0) == samples.size();
}

} // namespace

// Each case starts the real script as a child process, talks to it over loopback and checks two
// sides: the HTTP answer, and the files left in m_dir that show what reached the model. The usual
// path is init(), changes to m_environment if needed, startServer(), then request() or synth()
// followed by finish(). Replies can be left pending to overlap requests. Changes to m_environment
// or m_logFile have no effect on a server already started.
class TestKokoroServerScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init() before each data row, not just each function, so every row starts
        // with a fresh folder and no recorded calls from the row before.
        m_env = std::make_unique<TestEnvironment>();
        m_dir = m_env->root() + u"/Kokoro"_qs;
        // Both files have to be there for the server to start; the "no model files" row covers a
        // folder without them.
        QVERIFY(TestFiles::write(m_dir + u"/kokoro-v1.0.onnx"_qs, "model"));
        QVERIFY(TestFiles::write(m_dir + u"/voices-v1.0.bin"_qs, "voices"));
        // One test object serves all the cases, so a log file or variable set by an earlier one
        // has to be undone here.
        m_logFile.clear();
        m_environment = QProcessEnvironment::systemEnvironment();
        // Python searches PYTHONPATH before its installed packages, so this module is found even
        // on a machine that has the real kokoro_onnx.
        m_environment.insert(u"PYTHONPATH"_qs, QStringLiteral(FAKE_KOKORO_MODULE_DIR));
        m_environment.insert(u"PYTHONDONTWRITEBYTECODE"_qs, u"1"_qs);
        m_environment.insert(u"VELMORANTH_KOKORO_DIR"_qs, m_dir);
        // Port 0 lets the system pick a free port, so parallel runs do not collide; startServer()
        // reads the chosen number back.
        m_environment.insert(u"VELMORANTH_KOKORO_PORT"_qs, u"0"_qs);
        m_environment.insert(u"VELMORANTH_KOKORO_SECRET"_qs, QString::fromLatin1(secret().toHex()));
        m_environment.insert(u"FAKE_KOKORO_DIR"_qs, m_dir);
    }

    void cleanup()
    {
        // The process is stopped before the environment with its folder goes away. The pointer is
        // null when a case ended before starting a server.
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
        // 16 characters repeated 4 times: 64 hex digits, the length the refusal rows keep when
        // they vary only the alphabet.
        const QByteArray challenge = QByteArray("0123456789abcdef").repeated(4);
        const Answer version = get(u"/version"_qs, {{"X-Velmoranth-Challenge", challenge}});
        QCOMPARE(version.status, 200);
        QCOMPARE(version.body, QByteArray("2"));
        // The test computes the same proof from its own copy of the secret, so a match shows that
        // the server holds it although only the challenge travelled.
        QCOMPARE(version.proof, KokoroProof::proof(secret(), challenge));
        const Answer voices = get(u"/voices"_qs);
        QCOMPARE(voices.status, 200);
        QCOMPARE(QJsonDocument::fromJson(voices.body).array(),
                 QJsonArray({u"if_sara"_qs, u"im_nicola"_qs, u"af_heart"_qs}));
        QCOMPARE(get(u"/other"_qs).status, 404);
        // Nothing the server runs inherits the secret.
        QCOMPARE(TestFiles::read(m_dir + u"/segreto-visibile"_qs), QByteArray("no"));
    }

    void refusedWithoutTheSecret_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("status");
        // As long as the real secret, so the row that uses it differs in content and not in
        // length.
        const QByteArray other(32, 'o');
        // Must be built with the same arguments as the body sent by refusedWithoutTheSecret();
        // otherwise the "another secret" row would also be signed over another body and would no
        // longer test the key alone.
        const QByteArray body = synthBody(u"a"_qs, u"if_sara"_qs, 1);
        const QByteArray sig = "X-Velmoranth-Signature";
        const QByteArray challenge = "X-Velmoranth-Challenge";
        // /version asks for a challenge instead of a signature, so its bad requests are malformed
        // (400), while an unsigned or wrongly signed request to the other paths is unauthorized
        // (401).
        QTest::newRow("version without a challenge")
            << u"/version"_qs << QByteArray() << QByteArray() << 400;
        QTest::newRow("version with a short challenge")
            << u"/version"_qs << challenge << QByteArray("abcd") << 400;
        QTest::newRow("version with a challenge not in hex")
            << u"/version"_qs << challenge << QByteArray(64, 'g') << 400;
        QTest::newRow("voices unsigned") << u"/voices"_qs << QByteArray() << QByteArray() << 401;
        // Right secret, wrong path: a signature obtained for one path must not open another.
        QTest::newRow("voices signed for another path")
            << u"/voices"_qs << sig << KokoroProof::signature(secret(), "GET", "/version", "")
            << 401;
        QTest::newRow("synth unsigned") << u"/synth"_qs << QByteArray() << QByteArray() << 401;
        QTest::newRow("synth signed over another body")
            << u"/synth"_qs << sig
            << KokoroProof::signature(secret(), "POST", "/synth",
                                      synthBody(u"b"_qs, u"if_sara"_qs, 1))
            << 401;
        QTest::newRow("synth signed under another secret")
            << u"/synth"_qs << sig << KokoroProof::signature(other, "POST", "/synth", body) << 401;
    }

    void refusedWithoutTheSecret()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(int, status);
        QVERIFY(startServer());
        // The path decides the verb: /synth is posted with a body, the others are fetched without
        // one.
        const bool post = path == u"/synth";
        const QByteArray body = post ? synthBody(u"a"_qs, u"if_sara"_qs, 1) : QByteArray();
        Headers headers;
        if (!header.isEmpty())
            headers.append({header, value});
        // Signing::none stops request() from adding a correct signature of its own; the row's
        // header, if it has one, is the only credential sent.
        const Answer answer = finish(request(path, post ? "POST" : "GET", body, "application/json",
                                             {}, headers, Signing::none));
        QCOMPARE(answer.status, status);
        // A refusal must give away neither the voice list nor a proof, and must not reach the
        // model.
        QCOMPARE(answer.body.contains("if_sara"), false);
        QVERIFY(answer.proof.isEmpty());
        QCOMPARE(calls(), QStringList());
    }

    // Another local program cannot silence our readings by raising the epoch.
    void epochNotRaisedWithoutTheSecret()
    {
        QVERIFY(startServer());
        QCOMPARE(finish(synth(synthBody(u"frase"_qs, u"if_sara"_qs, 1))).status, 200);
        // Same sentence as before but unsigned and with epoch 99, a number that would make the
        // readings at epoch 1 look outdated if the server took it into account before checking the
        // signature.
        const QByteArray raise = synthBody(u"frase"_qs, u"if_sara"_qs, 99);
        QCOMPARE(
            finish(request(u"/synth"_qs, "POST", raise, "application/json", {}, {}, Signing::none))
                .status,
            401);
        // Sent without an epoch, so this probe brings no number of its own. The file read next
        // must still hold 1 from the first request, not 99.
        QCOMPARE(finish(synth(synthBody(u"epoca?"_qs, u"if_sara"_qs, std::nullopt))).status, 200);
        QCOMPARE(TestFiles::read(m_dir + u"/epoca"_qs), QByteArray("1"));
    }

    // Expected choice of voice and language: a named voice settles both and "lang" is ignored.
    // With an empty or blank voice, "en" and its regions select af_heart with en-us, and anything
    // else, including no language, falls back to if_sara with it.
    void synthesizes_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("lang"); // empty: not sent
        QTest::addColumn<QString>("call");
        QTest::newRow("Italian voice") << u"if_sara"_qs << QString() << u"if_sara|it"_qs;
        QTest::newRow("American voice") << u"af_heart"_qs << QString() << u"af_heart|en-us"_qs;
        QTest::newRow("voice wins over language")
            << u"im_nicola"_qs << u"en"_qs << u"im_nicola|it"_qs;
        QTest::newRow("empty voice, English") << QString() << u"en"_qs << u"af_heart|en-us"_qs;
        QTest::newRow("empty voice, English of a region")
            << QString() << u"en-GB"_qs << u"af_heart|en-us"_qs;
        QTest::newRow("empty voice, Italian") << QString() << u"it"_qs << u"if_sara|it"_qs;
        QTest::newRow("blank voice, English") << u" "_qs << u"en"_qs << u"af_heart|en-us"_qs;
        QTest::newRow("empty voice, no language") << QString() << QString() << u"if_sara|it"_qs;
        QTest::newRow("empty voice, unknown language") << QString() << u"xx"_qs << u"if_sara|it"_qs;
    }

    void synthesizes()
    {
        QFETCH(QString, voice);
        QFETCH(QString, lang);
        QFETCH(QString, call);
        QVERIFY(startServer());

        // The guillemets are outside ASCII, so the recorded call also shows that the text crossed
        // the request and the script as UTF-8.
        const Answer answer = finish(synth(synthBody(u"Ciao «mondo»"_qs, voice, 1, lang)));

        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.type, QByteArray("audio/wav"));
        // The model's samples, clipped to the 16-bit range.
        QCOMPARE(wavSamples(answer.body), QList<qint16>({0, 16384, -16384, 32767, -32767}));
        // The record is voice, language, speed and text. For the row "empty voice, English" it
        // reads "af_heart|en-us|1.0|Ciao «mondo»"; the 1.0 is the fixed speed from synthBody().
        QCOMPARE(calls(), QStringList{call + u"|1.0|Ciao «mondo»"_qs});
    }

    void nothingToPronounceIsSilence()
    {
        QVERIFY(startServer());
        // Text without a single letter is still a valid request: the player gets a sound file it
        // can play, not an error.
        const Answer answer = finish(synth(synthBody(u"…"_qs, u"if_sara"_qs, 1)));
        QCOMPARE(answer.status, 200);
        QVERIFY(isSilence(answer.body));
    }

    // All these requests carry a correct signature, made by request() over the very bytes sent, so
    // each status comes from the defect named in the row and not from authentication.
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
        // Valid brackets, 200,000 bytes in all. Python's JSON parser reports excessive nesting as
        // RecursionError, not as the ValueError of malformed text, so this takes another path than
        // "not JSON".
        QTest::newRow("nested 100,000 deep")
            << u"/synth"_qs << QByteArray(100000, '[') + QByteArray(100000, ']') << json
            << QByteArray() << 400;
        QTest::newRow("no voice") << u"/synth"_qs << QByteArray("{\"text\":\"a\"}") << json
                                  << QByteArray() << 400;
        QTest::newRow("text not a string")
            << u"/synth"_qs << QByteArray("{\"text\":1,\"voice\":\"if_sara\"}") << json
            << QByteArray() << 400;
        QTest::newRow("speed not a number")
            << u"/synth"_qs << QByteArray("{\"text\":\"a\",\"voice\":\"if_sara\",\"speed\":\"1\"}")
            << json << QByteArray() << 400;
        // 1.5 is a valid JSON number, so a check for "number" alone would let it through.
        QTest::newRow("epoch not an integer")
            << u"/synth"_qs << QByteArray("{\"text\":\"a\",\"voice\":\"if_sara\",\"epoch\":1.5}")
            << json << QByteArray() << 400;
        // The voice is empty here because that is the case in which the language decides
        // something.
        QTest::newRow("language not a string")
            << u"/synth"_qs << QByteArray("{\"text\":\"a\",\"voice\":\"\",\"lang\":1}") << json
            << QByteArray() << 400;
        QTest::newRow("unknown voice")
            << u"/synth"_qs << QByteArray("{\"text\":\"a\",\"voice\":\"xx_nobody\"}") << json
            << QByteArray() << 400;
        QTest::newRow("other path") << u"/other"_qs << good << json << QByteArray() << 404;
        // A web form can post text/plain to another site without asking first, unlike
        // application/json, hence the insistence on the content type.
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

    // Requests written byte for byte, as no HTTP client would send them.
    void refusesMalformedHeads_data()
    {
        QTest::addColumn<QByteArray>("head"); // %HOST%, %SIG% and %LEN% filled in
        QTest::addColumn<int>("status");
        // Each row ends with one line break and the test adds the empty line that closes the head.
        // "Connection: close" makes the server hang up after replying, which exchange() waits for.
        const QByteArray start = "POST /synth HTTP/1.1\r\nContent-Type: application/json\r\n"
                                 "X-Velmoranth-Signature: %SIG%\r\nConnection: close\r\n";
        // The control row: with this head accepted, the 400 of each other row can be put down to
        // its single change.
        QTest::newRow("well formed") << start + "Host: %HOST%\r\nContent-Length: %LEN%\r\n" << 200;
        QTest::newRow("second Host")
            << start + "Host: %HOST%\r\nHost: rebound.example\r\nContent-Length: %LEN%\r\n"
            << 400;
        QTest::newRow("no Host") << start + "Content-Length: %LEN%\r\n" << 400;
        // Python's int() accepts "+12" as 12, so plain conversion would not catch the sign.
        QTest::newRow("length with a sign") << start + "Host: %HOST%\r\nContent-Length: +%LEN%\r\n"
                                            << 400;
        // Refused even though the two values agree.
        QTest::newRow("two lengths")
            << start + "Host: %HOST%\r\nContent-Length: %LEN%\r\nContent-Length: %LEN%\r\n"
            << 400;
        // A length and chunked encoding describe the end of the body in two different ways, so the
        // request is ambiguous.
        QTest::newRow("chunked")
            << start + "Host: %HOST%\r\nContent-Length: %LEN%\r\nTransfer-Encoding: chunked\r\n"
            << 400;
    }

    void refusesMalformedHeads()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QVERIFY(startServer());
        const QByteArray body = synthBody(u"frase"_qs, u"if_sara"_qs, 1);
        // The signature and the length are taken from the real body, so even the refused requests
        // are correctly signed.
        head.replace("%HOST%", hostHeader())
            .replace("%SIG%", KokoroProof::signature(secret(), "POST", "/synth", body))
            .replace("%LEN%", QByteArray::number(body.size()));
        const QByteArray reply = exchange(head + "\r\n" + body);
        QCOMPARE(statusOf(reply), status);
        QCOMPARE(calls().size(), status == 200 ? 1 : 0);
    }

    // One row for each stage at which a client can fall silent: before the first byte, inside the
    // request line, inside the head, inside the body and after a complete exchange.
    void idleConnectionsClosed_data()
    {
        QTest::addColumn<QByteArray>("sent"); // %HOST% and %SIG% filled in
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a request line") << QByteArray("GET /vers");
        QTest::newRow("head without its end")
            << QByteArray("GET /voices HTTP/1.1\r\nHost: %HOST%\r\n");
        // Announces 40 bytes and sends 7, leaving the server waiting for the other 33.
        QTest::newRow("body shorter than its length")
            << QByteArray("POST /synth HTTP/1.1\r\nHost: %HOST%\r\nContent-Type: application/json"
                          "\r\nContent-Length: 40\r\n\r\n{\"text\"");
        // HTTP/1.1 keeps a connection open unless told otherwise, so after the reply the server is
        // waiting for a next request that never comes.
        QTest::newRow("kept alive after a reply")
            << QByteArray("GET /voices HTTP/1.1\r\nHost: %HOST%\r\nX-Velmoranth-Signature: "
                          "%SIG%\r\n\r\n");
    }

    // A connection that stays silent is closed: half-open requests cannot pile up threads.
    void idleConnectionsClosed()
    {
        QFETCH(QByteArray, sent);
        // Has to be set before startServer(), which hands the environment to the process.
        m_environment.insert(u"VELMORANTH_KOKORO_IDLE"_qs, u"0.2"_qs);
        QVERIFY(startServer());
        sent.replace("%HOST%", hostHeader())
            .replace("%SIG%", KokoroProof::signature(secret(), "GET", "/voices", ""));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_base.port());
        QVERIFY(socket.waitForConnected(guardMs));
        socket.write(sent);
        // With nothing to send the wait reports false, which is no error in the "nothing" row.
        QVERIFY(socket.waitForBytesWritten(guardMs) || sent.isEmpty());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Any reply is read and dropped; the only thing that counts is that the
                         // server hangs up.
                         socket.readAll();
                         return socket.state() == QAbstractSocket::UnconnectedState;
                     },
                     guardMs),
                 "the server kept the connection open");
    }

    // Connections reset by the client: one line each in the log, which stays below its limit.
    void resetsLogOneLineWithinTheLimit()
    {
        // Each log line takes 45 bytes with its line break, so 60 resets write 2700 bytes and are
        // sure to pass the limit.
        constexpr int limit = 2000;
        m_logFile = m_dir + u"/errori.log"_qs;
        m_environment.insert(u"VELMORANTH_KOKORO_LOG_LIMIT"_qs, QString::number(limit));
        QVERIFY(startServer());
        for (int i = 0; i < 60; ++i) {
            const QByteArray before = TestFiles::read(m_logFile);
            QVERIFY(resetConnection());
            // Waiting for each line keeps the resets one at a time. The content is compared
            // instead of the size, because trimming can make the file shorter.
            QVERIFY2(QTest::qWaitFor([&] { return TestFiles::read(m_logFile) != before; }, guardMs),
                     "the reset was not logged");
        }
        const QByteArray log = TestFiles::read(m_logFile);
        QVERIFY2(log.size() <= limit, QByteArray::number(log.size()).constData());
        // A final line break shows that no line was cut at the end. It also makes split() return a
        // last empty piece, which the loop has to accept.
        QVERIFY(log.endsWith('\n'));
        for (const QByteArray &line : log.split('\n')) {
            // The line "in ascolto su" written at the start must be gone too: trimming drops the
            // oldest text, and whole lines of it.
            QVERIFY2(line.isEmpty() || line == "connessione interrotta: ConnectionResetError",
                     line.constData());
        }
        // Still serving.
        QCOMPARE(get(u"/voices"_qs).status, 200);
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
        // The order matters: request 2 may leave only once request 1 is inside the model, and
        // request 3 only once the server has seen epoch 2. Otherwise they could overtake one
        // another and a different one would be dropped.
        QVERIFY(waitForFile(u"attesa"_qs));
        QNetworkReply *waiting = synth(synthBody(u"in coda"_qs, u"if_sara"_qs, 2));
        QVERIFY(waitForFile(u"visto-2"_qs));
        QNetworkReply *newest = synth(synthBody(u"nuova"_qs, u"if_sara"_qs, 3));

        // 204 means dropped in favour of a newer reading, with no audio. That holds both for the
        // request already in synthesis and for the one still in the queue.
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
        // Holds the model until the server sees epoch 9, so the model stays occupied for as long
        // as the test needs.
        QNetworkReply *busy = synth(synthBody(u"attendi:9"_qs, u"if_sara"_qs, 1));
        QVERIFY(waitForFile(u"attesa"_qs));

        // Answered while the model is busy with another sentence.
        const Answer blank = finish(synth(synthBody(text, u"if_sara"_qs, 1)));
        QVERIFY(!busy->isFinished());
        QCOMPARE(blank.status, 200);
        QVERIFY(isSilence(blank.body));

        // Epoch 9 releases the model and makes the first request outdated, hence its 204. The two
        // recorded calls are these; the blank text never reached the model.
        QCOMPARE(finish(synth(synthBody(u"fine"_qs, u"if_sara"_qs, 9))).status, 200);
        QCOMPARE(finish(busy).status, 204);
        QCOMPARE(calls().size(), 2);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value"); // empty: unset
        QTest::addColumn<QString>("logged");
        QTest::newRow("no secret") << u"VELMORANTH_KOKORO_SECRET"_qs << QString()
                                   << u"VELMORANTH_KOKORO_SECRET non valida"_qs;
        QTest::newRow("short secret") << u"VELMORANTH_KOKORO_SECRET"_qs << u"a0a1a2a3"_qs
                                      << u"VELMORANTH_KOKORO_SECRET non valida"_qs;
        QTest::newRow("no folder") << u"VELMORANTH_KOKORO_DIR"_qs << QString()
                                   << u"VELMORANTH_KOKORO_DIR non è impostata"_qs;
        QTest::newRow("no model files") << u"VELMORANTH_KOKORO_DIR"_qs << u"/nonexistent"_qs
                                        << u"impossibile caricare il modello"_qs;
        QTest::newRow("bad port") << u"VELMORANTH_KOKORO_PORT"_qs << u"porta"_qs
                                  << u"VELMORANTH_KOKORO_PORT non valida"_qs;
        // Only the beginning of the message is expected, because the port number is known only at
        // run time.
        QTest::newRow("port taken") << u"VELMORANTH_KOKORO_PORT"_qs << u"taken"_qs
                                    << u"impossibile ascoltare su 127.0.0.1:"_qs;
    }

    void startFailures()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, logged);
        // Declared outside the condition so that it keeps the port occupied until the server has
        // tried to bind it.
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
        // startServer() also returns false on a timeout, so the process may still be running; the
        // exit code means something only after it ended.
        QVERIFY(m_server->state() == QProcess::NotRunning || m_server->waitForFinished(guardMs));
        QCOMPARE(m_server->exitCode(), 1);
        // Picks up what was written after the last read in startServer(), so that the line count
        // below covers the whole log.
        m_log += m_server->readAllStandardError();
        QVERIFY2(QString::fromUtf8(m_log).contains(logged), m_log.constData());
        // One line, and never the secret.
        QCOMPARE(m_log.count('\n'), 1);
        QVERIFY(!m_log.contains(secret().toHex()));
        // A rejected secret may be a real one with a typing error, so it must not be logged
        // either. The rule is limited to this variable.
        if (variable == u"VELMORANTH_KOKORO_SECRET" && !value.isEmpty())
            QVERIFY(!m_log.contains(value.toUtf8()));
    }

private:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // valid signs the verb, path and body in request(); none leaves the request unsigned unless
    // the test passes a header itself.
    enum class Signing { valid, none };

    // Starts the script and learns its port from its line "porta <n>" on standard output; false
    // when it ended instead.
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
        // The file is opened for appending, so each write lands at the current end even after the
        // log has been shortened.
        if (!m_logFile.isEmpty())
            m_server->setStandardErrorFile(m_logFile, QIODevice::Append);
        m_server->start(python, {QStringLiteral(KOKORO_SERVER_SCRIPT)});
        QByteArray output;
        // Gives 0 until the whole line is there: the output may arrive in pieces, and "porta 18"
        // could be the start of "porta 18765". With the line break at index 11, mid(6, 5) yields
        // the number.
        const auto port = [&output] {
            const qsizetype newline = output.indexOf('\n');
            return newline < 0 || !output.startsWith("porta ") ? 0
                                                               : output.mid(6, newline - 6).toInt();
        };
        const bool settled = QTest::qWaitFor(
            [&] {
                output += m_server->readAllStandardOutput();
                return port() > 0 || m_server->state() == QProcess::NotRunning;
            },
            guardMs);
        // Catches output that arrived between the last read and the check of the process state.
        output += m_server->readAllStandardOutput();
        if (m_logFile.isEmpty())
            m_log += m_server->readAllStandardError();
        if (!settled)
            qWarning() << "the server neither listened nor ended:" << m_log;
        if (port() == 0)
            return false;
        // The log says the same.
        if (m_logFile.isEmpty()) {
            // Standard output and standard error are separate pipes with no common order, so the
            // log line may come later than the port. A different text is only reported as a
            // warning; the start still counts as successful.
            const bool logged = QTest::qWaitFor(
                [&] {
                    m_log += m_server->readAllStandardError();
                    return m_log.contains("\n");
                },
                guardMs);
            if (!logged || m_log != "in ascolto su 127.0.0.1:" + QByteArray::number(port()) + "\n")
                qWarning() << "unexpected log:" << m_log;
        }
        // Set only after a successful start; the requests, the raw sockets and hostHeader() take
        // the port from here.
        m_base = QUrl(u"http://127.0.0.1:"_qs + QString::number(port()));
        return true;
    }

    // Returns at once with the reply pending, which lets a test keep several requests open. The
    // caller has to pass the reply to finish() once, which also disposes of it.
    QNetworkReply *request(const QString &path, const QByteArray &verb, const QByteArray &body,
                           const QByteArray &contentType = "application/json",
                           const QByteArray &host = {}, const Headers &headers = {},
                           Signing signing = Signing::valid)
    {
        QUrl url = m_base;
        url.setPath(path);
        QNetworkRequest request(url);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        if (!host.isEmpty())
            request.setRawHeader("Host", host);
        // Covers the body exactly as sent; changing the body, path or verb after this point would
        // invalidate it.
        if (signing == Signing::valid)
            request.setRawHeader("X-Velmoranth-Signature",
                                 KokoroProof::signature(secret(), verb, path.toUtf8(), body));
        // Applied last, so a header passed by the test replaces one set above.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        return Network::send(request, verb, body);
    }

    QNetworkReply *synth(const QByteArray &body) { return request(u"/synth"_qs, "POST", body); }
    Answer get(const QString &path, const Headers &headers = {})
    {
        return finish(request(path, "GET", {}, {}, {}, headers));
    }

    Answer finish(QNetworkReply *reply)
    {
        // A timeout gives a warning and no failure of its own; the answer then normally has status
        // 0 and the caller's comparison fails.
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, guardMs))
            qWarning() << "no answer from the server; its log:" << m_log;
        return answerOf(reply);
    }

    QByteArray hostHeader() const { return "127.0.0.1:" + QByteArray::number(m_base.port()); }

    // Sends raw bytes on a connection of its own; the reply, read until the server closes.
    QByteArray exchange(const QByteArray &bytes)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_base.port());
        if (!socket.waitForConnected(guardMs))
            return {};
        socket.write(bytes);
        QByteArray reply;
        // The end of the reply is the end of the connection, so no length has to be parsed. It
        // works only for requests after which the server hangs up; a kept-alive one would wait
        // until the server's idle limit or guardMs.
        if (!QTest::qWaitFor(
                [&] {
                    reply += socket.readAll();
                    return socket.state() == QAbstractSocket::UnconnectedState;
                },
                guardMs))
            qWarning() << "the server did not close the connection";
        // Bytes that arrived together with the disconnection are still in the buffer.
        return reply + socket.readAll();
    }

    // Opens a connection and resets it (RST, not FIN) while the server waits for a request.
    bool resetConnection() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(m_base.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Lingering on with a time of zero makes close() drop the connection with RST, which the
        // server sees as ConnectionResetError and not as a normal end of stream.
        const linger reset = {1, 0};
        const bool ok =
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0;
        ::close(fd);
        return ok;
    }

    // qWaitFor() keeps the event loop turning, without which the pending requests would not be
    // sent while the test waits for their effect.
    bool waitForFile(const QString &name) const
    {
        return QTest::qWaitFor([&] { return QFileInfo::exists(m_dir + u"/"_qs + name); }, guardMs);
    }

    // The calls that reached the model, in order, one line each. Empty parts are skipped, so the
    // final line break adds no entry and an empty file gives an empty list.
    QStringList calls() const
    {
        return QString::fromUtf8(TestFiles::read(m_dir + u"/calls"_qs))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // Declared before m_server and so destroyed after it: the folder outlives the process even
    // without cleanup().
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QProcess> m_server;
    QProcessEnvironment m_environment;
    QString m_dir;
    QString m_logFile; // empty: the server's standard error is read into m_log
    QUrl m_base;
    // Grows with each read of the pipe and starts empty with each server; unused while the log
    // goes to a file.
    QByteArray m_log;
};

// An event loop without a graphical session is enough for sockets and processes, so the tests also
// run on machines with no display.
QTEST_GUILESS_MAIN(TestKokoroServerScript)
#include "tst_kokoroserverscript.moc"
