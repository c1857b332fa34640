/*
 * Tests speech synthesis and voice listing of CloudVoice against a local mock HTTP server, from
 * stored settings to the request sent and the reply decoded. Each data row starts with a new
 * environment and server, has its settings written by apply(), then runs a coroutine to its end
 * and compares one string holding either the result or the error's message. Requests are inspected
 * twice: as they leave, in m_sent, and as they arrive at the server. Endpoints and the request
 * hook are set globally, so init() installs them and cleanup() takes them back. Settings and the
 * default reply must be in place before the call under test.
 */
#include "MockHttpServer.h"
#include "Reader/CloudVoice.h"
#include "TestEnvironment.h"
#include "engines/EngineEndpoints.h"
#include "engines/EngineError.h"
#include "engines/Keychain.h"
#include "platform/Network.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTest>

using Reply = MockHttpServer::Reply;

// Lets a Reply travel through QVariant, which addColumn<Reply>() and QFETCH(Reply, ...) rely on.
// The macro specializes a Qt template, so it has to stay at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(MockHttpServer::Reply)

namespace {

// Parameters are taken by value because a coroutine keeps them in its frame across suspension;
// references could dangle before it resumes.
QCoro::Task<QString> settle(CloudVoiceInfo service, QString text, QString lang)
{
    // The task is both created and awaited inside the try, so a failure at either point turns into
    // a string and does not escape into the test.
    try {
        auto call = CloudVoice::synth(service, text, lang);
        const QByteArray audio = co_await std::move(call);
        // The prefix keeps empty audio ("audio:") apart from an empty message. Decoding as UTF-8
        // keeps the length only for ASCII audio, which longAudio() counts on.
        co_return u"audio:"_qs + QString::fromUtf8(audio);
    } catch (const EngineError &error) {
        co_return error.message();
    } catch (...) {
        // No row expects this text, so an exception of a type other than EngineError fails the
        // comparison.
        co_return u"<other>"_qs;
    }
}

// "id=label" of each option joined by ";", or the failure's message.
QCoro::Task<QString> settleList(CloudVoiceInfo service, QString lang)
{
    // Same pattern as settle(), but an empty list yields an empty string, so errors need a mark of
    // their own.
    try {
        auto call = CloudVoice::listVoices(service, lang);
        const QList<CloudVoice::VoiceOption> options = co_await std::move(call);
        QStringList out;
        for (const auto &option : options)
            out.append(option.id + u'=' + option.label);
        co_return out.join(u';');
    } catch (const EngineError &error) {
        // The "!" separates a failure from a list: "!ElevenLabs: risposta non valida" is an error,
        // while "v1=Anna" would be an option.
        co_return u"!"_qs + error.message();
    } catch (...) {
        co_return u"<other>"_qs;
    }
}

// Returns the registered service, or an invented one for an unknown id, so that tests can also
// reach the paths for a service the code does not handle.
CloudVoiceInfo service(const QString &id)
{
    if (const auto found = CloudVoice::byID(id))
        return *found;
    CloudVoiceInfo other;
    other.id = id;
    // This name comes back as the prefix of the error message, as in "Altro: non gestito".
    other.name = u"Altro"_qs;
    return other;
}

// A successful reply of the service carrying the audio "mp3".
Reply audioReply(const QString &id)
{
    // Google wraps its audio in JSON as Base64: the three bytes "mp3" become the four characters
    // "bXAz", with no padding. The other services return the raw bytes, so both forms must settle
    // to "audio:mp3".
    if (id == u"google")
        return Reply::json(200, "{\"audioContent\":\"bXAz\"}");
    return Reply::text(200, "mp3", "audio/mpeg");
}

bool hasHeader(const MockHttpServer::Request &request, const QByteArray &name)
{
    // HTTP header names are case-insensitive, so the check must not depend on how the client or
    // server spells them. This matters most for the "absent" lists, where a missed spelling would
    // let the test pass wrongly.
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto &h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data supplies the rows for its
// namesake, and init() and cleanup() run around each row. The helpers apply() and synth() stay
// outside the slots section so that they are not run as tests.
class TestCloudVoice : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Created after the environment and destroyed before it. apply() and init() both read its
    // address, so it must exist before either uses it.
    std::unique_ptr<MockHttpServer> m_server;
    QList<QNetworkRequest> m_sent; // as they left, before the test host is mapped

    // "secret:<account>" goes to the secrets store, any other name is a user default; "{base}"
    // in a value stands for the mock server's address.
    void apply(const QVariantMap &setup)
    {
        // Values are handed over with their blanks intact, since many rows check that trimming
        // happens when a setting is read.
        for (auto it = setup.begin(); it != setup.end(); ++it) {
            const QString value =
                it.value().toString().replace(u"{base}"_qs, m_server->baseUrl().toString());
            // The prefix "secret:" is 7 characters long, so "secret:eng.openai" is stored under
            // "eng.openai".
            if (it.key().startsWith(u"secret:"))
                Keychain::set(it.key().mid(7), value);
            else
                UserDefaults::standard().setValue(it.key(), value);
        }
    }

    QString synth(const QString &id, const QString &text = u"Ciao"_qs,
                  const QString &lang = u"it"_qs)
    {
        // waitFor() runs an event loop until the coroutine finishes, which lets network replies
        // arrive while the test itself stays an ordinary function.
        return QCoro::waitFor(settle(service(id), text, lang));
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // The server comes before the endpoints because its address and port are built into them.
        m_server = std::make_unique<MockHttpServer>();
        EngineEndpoints endpoints = EngineEndpoints::allAt(m_server->baseUrl());
        // The region's host name, mapped to the mock server as the request leaves.
        endpoints.azureSpeech =
            u"http://{region}.speech.test:"_qs + QString::number(m_server->port());
        // From here on, requests built from the current endpoints go to the mock server. A call
        // made before this line would use whatever was set earlier.
        EngineEndpoints::setCurrent(endpoints);
        m_sent.clear();
        // The hook captures this and fills m_sent, so it must not outlive the object; cleanup()
        // removes it.
        Network::setRequestHook([this](QNetworkRequest &request) {
            m_sent.append(request);
            QUrl url = request.url();
            if (url.host().endsWith(u".speech.test")) {
                url.setHost(u"127.0.0.1"_qs);
                request.setUrl(url);
            }
        });
    }

    void cleanup()
    {
        // The hook goes first, so that nothing sent during the rest of the teardown is recorded or
        // redirected. The production endpoints are put back before the server they replaced
        // disappears.
        Network::setRequestHook({});
        EngineEndpoints::setCurrent(EngineEndpoints::production());
        m_server.reset();
        m_env.reset();
    }

    // What each protocol sends: method, address, headers, exact body and time-out.
    void requests_data()
    {
        // Column names and types must match the QFETCH lines in requests(), and the order must
        // match the stream in the add helper below.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("host"); // empty: the mock server's
        QTest::addColumn<QString>("path"); // as sent, percent-encoded
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<QByteArrayList>("absent");
        QTest::addColumn<QByteArray>("body"); // JSON compared as JSON
        QTest::addColumn<int>("timeout");

        const QByteArrayList json{"Content-Type: application/json"};
        // Takes text as a QString because some rows hold Chinese characters, while the id,
        // language, host and path are plain ASCII and are read as Latin-1.
        const auto add = [](const char *tag, const char *id, const QVariantMap &setup,
                            const QString &text, const char *lang, const char *host,
                            const char *path, const QByteArray &query,
                            const QByteArrayList &headers, const QByteArrayList &absent,
                            const QByteArray &body, int timeout) {
            QTest::newRow(tag) << QString::fromLatin1(id) << setup << text
                               << QString::fromLatin1(lang) << QString::fromLatin1(host)
                               << QString::fromLatin1(path) << query << headers << absent << body
                               << timeout;
        };

        // With only a key stored, the voice in the path and the model in the body are both
        // defaults.
        add("elevenlabs default voice", "elevenlabs", {{u"secret:tts.elevenlabs"_qs, u"k-el"_qs}},
            u"Ciao"_qs, "it", "", "/v1/text-to-speech/Xb7hH8MSUJpSbSDYk0k2",
            "output_format=mp3_44100_128",
            {"xi-api-key: k-el", "Content-Type: application/json", "Accept: audio/mpeg"}, {},
            "{\"text\":\"Ciao\",\"model_id\":\"eleven_multilingual_v2\"}", 40000);
        // The stored voice is trimmed to "a/b c?x" and then encoded as "a%2Fb%20c%3Fx". Left raw,
        // the slash would start a new path segment and the question mark a query. A model made of
        // blanks counts as not set and gives the default.
        add("elevenlabs voice as one segment, blank model", "elevenlabs",
            {{u"secret:tts.elevenlabs"_qs, u"k-el"_qs},
             {u"tts.elevenlabs.voice"_qs, u" a/b c?x "_qs},
             {u"tts.elevenlabs.model"_qs, u" \t"_qs}},
            u"Ciao"_qs, "it", "", "/v1/text-to-speech/a%2Fb%20c%3Fx", "output_format=mp3_44100_128",
            {}, {}, "{\"text\":\"Ciao\",\"model_id\":\"eleven_multilingual_v2\"}", 40000);
        // The key is found under the engine's account and trimmed, whereas the text is not: its
        // two trailing spaces must reach the "input" field.
        add("openai shares the engine key", "openai", {{u"secret:eng.openai"_qs, u" k-oa\t"_qs}},
            u"Ciao  "_qs, "it", "", "/v1/audio/speech", "",
            QByteArrayList{"Authorization: Bearer k-oa"} + json, {},
            "{\"model\":\"gpt-4o-mini-tts\",\"voice\":\"coral\",\"input\":\"Ciao  \","
            "\"response_format\":\"mp3\"}",
            40000);
        // The service's own key beats the engine's. A stored empty voice still sends "coral",
        // although voiceFor() returns an empty string for the same setting, so the default is
        // filled in when the body is built.
        add("openai own key, empty voice, model", "openai",
            {{u"secret:eng.openai"_qs, u"k-engine"_qs},
             {u"secret:tts.openai"_qs, u"k-own"_qs},
             {u"tts.openai.voice"_qs, QString()},
             {u"tts.openai.model"_qs, u" tts-1 "_qs}},
            u"Ciao"_qs, "it", "", "/v1/audio/speech", "", {"Authorization: Bearer k-own"}, {},
            "{\"model\":\"tts-1\",\"voice\":\"coral\",\"input\":\"Ciao\",\"response_format\":"
            "\"mp3\"}",
            40000);
        // The app's "zh" becomes Google's "cmn-CN". Because the whole JSON is compared, the row
        // also proves that no "name" field is sent when no voice is chosen.
        add("google no voice, zh", "google", {{u"secret:eng.google"_qs, u"k-g"_qs}}, u"你好"_qs,
            "zh", "", "/v1/text:synthesize", "", QByteArrayList{"X-Goog-Api-Key: k-g"} + json, {},
            "{\"input\":{\"text\":\"你好\"},\"voice\":{\"languageCode\":\"cmn-CN\"},"
            "\"audioConfig\":{\"audioEncoding\":\"MP3\"}}",
            40000);
        // A language without a mapping falls back to "en-US" and is not refused.
        add("google unknown language", "google", {{u"secret:tts.google"_qs, u"k-g"_qs}}, u"Hi"_qs,
            "xx", "", "/v1/text:synthesize", "", {}, {},
            "{\"input\":{\"text\":\"Hi\"},\"voice\":{\"languageCode\":\"en-US\"},"
            "\"audioConfig\":{\"audioEncoding\":\"MP3\"}}",
            40000);
        // A stored voice adds the "name" field next to "languageCode".
        add("google voice gives the language code", "google",
            {{u"secret:tts.google"_qs, u"k-g"_qs}, {u"tts.google.voice"_qs, u"it-IT-Neural2-A"_qs}},
            u"Ciao"_qs, "it", "", "/v1/text:synthesize", "", {}, {},
            "{\"input\":{\"text\":\"Ciao\"},\"voice\":{\"languageCode\":\"it-IT\",\"name\":"
            "\"it-IT-Neural2-A\"},\"audioConfig\":{\"audioEncoding\":\"MP3\"}}",
            40000);
        // In element text only &, < and > are escaped and quotes stay as they are. Text that
        // already looks like an entity is escaped again, "&amp;" to "&amp;amp;", so that it is
        // spoken as written. The region comes from the engine's setting, trimmed, and forms the
        // host.
        add("azure escapes the text", "azure",
            {{u"secret:eng.microsoft"_qs, u"k-az"_qs},
             {u"eng.microsoft.region"_qs, u" westeurope "_qs}},
            u"a < b & \"c\" > 'd' &amp;"_qs, "it", "westeurope.speech.test",
            "/cognitiveservices/v1", "",
            {"Ocp-Apim-Subscription-Key: k-az", "Content-Type: application/ssml+xml",
             "X-Microsoft-OutputFormat: audio-24khz-48kbitrate-mono-mp3", "User-Agent: Velmoranth"},
            {},
            "<speak version='1.0' xml:lang='it-IT'><voice name='it-IT-ElsaNeural'>a &lt; b &amp; "
            "\"c\" &gt; 'd' &amp;amp;</voice></speak>",
            40000);
        // The voice sits in a single-quoted attribute, so its apostrophes must become &apos; or
        // the attribute would end early. The row also shows the speech region winning over the
        // engine's, and the voice being read from the setting for the language,
        // tts.azure.voice.zh.
        add("azure own region, voice escaped as an attribute", "azure",
            {{u"secret:tts.azure"_qs, u"k-az"_qs},
             {u"eng.microsoft.region"_qs, u"westeurope"_qs},
             {u"tts.azure.region"_qs, u"north-eu2"_qs},
             {u"tts.azure.voice.zh"_qs, u"x'/><y a='&"_qs}},
            u"你好"_qs, "zh", "north-eu2.speech.test", "/cognitiveservices/v1", "", {}, {},
            "<speak version='1.0' xml:lang='zh-CN'><voice name='x&apos;/&gt;&lt;y "
            "a=&apos;&amp;'>你好</voice></speak>",
            40000);
        // An unmapped language changes both the xml:lang and the default voice to the en-US ones.
        add("azure unknown language", "azure",
            {{u"secret:tts.azure"_qs, u"k-az"_qs}, {u"tts.azure.region"_qs, u"eu"_qs}}, u"Hi"_qs,
            "xx", "eu.speech.test", "/cognitiveservices/v1", "", {}, {},
            "<speak version='1.0' xml:lang='en-US'><voice "
            "name='en-US-AvaMultilingualNeural'>Hi</voice></speak>",
            40000);
        // The stored address is trimmed and loses its final slash before "/audio/speech" is added,
        // otherwise the path would hold a double slash. Without a key the Authorization header
        // must be missing altogether, not empty. The time-out is three times that of the hosted
        // services.
        add("custom without key, slash at the end", "custom",
            {{u"tts.custom.url"_qs, u" {base}/v1/ "_qs}}, u"Ciao"_qs, "it", "", "/v1/audio/speech",
            "", json, {"Authorization"},
            "{\"model\":\"kokoro\",\"voice\":\"if_sara\",\"input\":\"Ciao\","
            "\"response_format\":\"mp3\"}",
            120000);
        // A stored voice is sent as it is, even though "bf_emma" has nothing to do with the
        // language "de" of this row.
        add("custom with key, voice and model", "custom",
            {{u"tts.custom.url"_qs, u"{base}/api"_qs},
             {u"secret:tts.custom"_qs, u"k-c"_qs},
             {u"tts.custom.voice"_qs, u"bf_emma"_qs},
             {u"tts.custom.model"_qs, u"tts-x"_qs}},
            u"Hi"_qs, "de", "", "/api/audio/speech", "", {"Authorization: Bearer k-c"}, {},
            "{\"model\":\"tts-x\",\"voice\":\"bf_emma\",\"input\":\"Hi\","
            "\"response_format\":\"mp3\"}",
            120000);
        // "it" leads to "if_sara", while "de" has no voice of its own and gets "af_heart". An
        // address without a path gives just "/audio/speech".
        add("custom, language without a local voice", "custom",
            {{u"tts.custom.url"_qs, u"{base}"_qs}}, u"Hi"_qs, "de", "", "/audio/speech", "", {}, {},
            "{\"model\":\"kokoro\",\"voice\":\"af_heart\",\"input\":\"Hi\","
            "\"response_format\":\"mp3\"}",
            120000);
    }

    void requests()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, setup);
        QFETCH(QString, text);
        QFETCH(QString, lang);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArrayList, headers);
        QFETCH(QByteArrayList, absent);
        QFETCH(QByteArray, body);
        QFETCH(int, timeout);

        // Settings come first, because the voice, key and address are taken from the store during
        // the call.
        apply(setup);
        m_server->setDefaultReply(audioReply(id));
        QCOMPARE(synth(id, text, lang), u"audio:mp3"_qs);
        QCOMPARE(m_server->requestCount(), 1);
        // A failed QCOMPARE returns from the test, so this line also guards the m_sent.first()
        // calls below against an empty list.
        QCOMPARE(m_sent.size(), 1);
        const QUrl url = m_sent.first().url();
        QCOMPARE(url.host(), host.isEmpty() ? u"127.0.0.1"_qs : host);
        // The encoded form is needed here: decoded, "a%2Fb" and "a/b" would look alike and the
        // check for a single segment would prove nothing.
        QCOMPARE(url.path(QUrl::FullyEncoded), path);
        QCOMPARE(m_sent.first().transferTimeout(), timeout);
        // Qt follows nothing by itself: the shared client does, under the key's rule.
        QCOMPARE(m_sent.first().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::ManualRedirectPolicy));

        const MockHttpServer::Request request = m_server->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        // Compared separately from the path, so a "?" that slipped out of a voice name would show
        // up here as well.
        QCOMPARE(request.rawQuery, query);
        for (const QByteArray &header : headers) {
            // Splits at the first colon and skips the space after it: in "xi-api-key: k-el" the
            // colon is at index 10, so the value starts at 12. Each header in the rows must
            // therefore have exactly one space after its colon.
            const qsizetype colon = header.indexOf(':');
            const QByteArray name = header.left(colon);
            // Presence is checked first, so that a missing header is reported by its name and not
            // as a differing value.
            QVERIFY2(hasHeader(request, name), name.constData());
            QCOMPARE(request.header(name), header.mid(colon + 2));
        }
        for (const QByteArray &name : absent)
            QVERIFY2(!hasHeader(request, name), name.constData());
        // JSON is compared as parsed documents, so key order and spacing do not matter. SSML has
        // no such comparison here and must match byte for byte.
        if (body.startsWith('{'))
            QCOMPARE(QJsonDocument::fromJson(request.body), QJsonDocument::fromJson(body));
        else
            QCOMPARE(request.body, body);
    }

    // Each service's replies: audio, every status, unreadable Google replies, no reply.
    void replies_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected");

        // Several codes share one message, while codes without a reason of their own show the
        // number, as in "errore 500". The 304 shows that this also applies outside the 4xx and 5xx
        // ranges.
        const QList<std::pair<int, QString>> statuses{
            {400, u"richiesta rifiutata (controlla chiave, voce e modello)"_qs},
            {422, u"richiesta rifiutata (controlla chiave, voce e modello)"_qs},
            {401, u"chiave non valida o non autorizzata"_qs},
            {403, u"chiave non valida o non autorizzata"_qs},
            {402, u"credito esaurito"_qs},
            {404, u"voce o modello non trovato"_qs},
            {429, u"limite di richieste raggiunto"_qs},
            {500, u"errore 500"_qs},
            {304, u"errore 304"_qs},
        };
        // Runs over the services CloudVoice::all() returns, so a newly added one is tested too. It
        // then needs an entry in the settings of replies() if a key alone is not enough for it.
        for (const CloudVoiceInfo &info : CloudVoice::all()) {
            const QString name = info.name + u": "_qs;
            const QByteArray id = info.id.toLatin1();
            QTest::addRow("%s audio", id.constData())
                << info.id << audioReply(info.id) << u"audio:mp3"_qs;
            // The error replies carry a valid audio body on purpose: the outcome has to follow
            // from the status, and a body read too early would give "audio:mp3".
            for (const auto &[status, reason] : statuses)
                QTest::addRow("%s %d", id.constData(), status)
                    << info.id << Reply::json(status, "{\"audioContent\":\"bXAz\"}")
                    << name + reason;
            QTest::addRow("%s no reply", id.constData())
                << info.id << Reply::closeWithoutReply() << name + u"non raggiungibile"_qs;
            // An empty body is accepted as empty audio by the services that send raw bytes, and
            // 201 shows that success is not limited to 200. Google is left out because an empty
            // body is not JSON; its own empty case comes below.
            if (info.id != u"google")
                QTest::addRow("%s empty audio", id.constData())
                    << info.id << Reply::text(201, "") << u"audio:"_qs;
        }

        const QString invalid = u"Google Cloud: risposta non valida"_qs;
        const auto google = [&](const char *tag, const QByteArray &body, const QString &expected) {
            QTest::newRow(tag) << u"google"_qs << Reply::json(200, body) << expected;
        };
        // An empty "audioContent" is still a valid string and gives empty audio, unlike a missing
        // field or one of another type.
        google("google empty audio", "{\"audioContent\":\"\"}", u"audio:"_qs);
        // Four bytes need padding: "mp3!" encodes to "bXAzIQ==", which covers the "=" signs that
        // "bXAz" lacks.
        google("google padded audio", "{\"audioContent\":\"bXAzIQ==\"}", u"audio:mp3!"_qs);
        google("google not JSON", "mp3", invalid);
        google("google array", "[\"bXAz\"]", invalid);
        google("google no audioContent", "{\"audio\":\"bXAz\"}", invalid);
        google("google audioContent not text", "{\"audioContent\":5}", invalid);
        // Decoding has to be strict. A lenient decoder would skip the "*" and return damaged audio
        // in place of an error.
        google("google not Base64", "{\"audioContent\":\"bX*z\"}", invalid);
        // "-" and "_" belong to the URL-safe Base64 alphabet, which is not accepted here.
        google("google URL-safe Base64", "{\"audioContent\":\"-_-_\"}", invalid);
    }

    void replies()
    {
        QFETCH(QString, id);
        QFETCH(Reply, reply);
        QFETCH(QString, expected);

        // One set of settings serves every service: the key goes to the service of the row, the
        // region is needed by Azure and the address by the custom server. Without them the call
        // would be refused before the reply mattered.
        apply({{u"secret:tts."_qs + id, u"k"_qs},
               {u"tts.azure.region"_qs, u"eu"_qs},
               {u"tts.custom.url"_qs, u"{base}/v1"_qs}});
        m_server->setDefaultReply(reply);
        QCOMPARE(synth(id), expected);
    }

    // Audio may be far longer than a translation: 8 MiB of it passes every service.
    void longAudio_data()
    {
        QTest::addColumn<QString>("id");
        for (const CloudVoiceInfo &info : CloudVoice::all())
            QTest::newRow(info.id.toLatin1().constData()) << info.id;
    }

    void longAudio()
    {
        QFETCH(QString, id);
        // 8 << 20 is 8,388,608 bytes. As Base64 for Google this grows by a third, to 11,184,812
        // characters, so any limit on the reply has to allow for the encoded size.
        const QByteArray audio(8 << 20, 'a');
        apply({{u"secret:tts."_qs + id, u"k"_qs},
               {u"tts.azure.region"_qs, u"eu"_qs},
               {u"tts.custom.url"_qs, u"{base}/v1"_qs}});
        m_server->setDefaultReply(
            id == u"google" ? Reply::json(200, "{\"audioContent\":\"" + audio.toBase64() + "\"}")
                            : Reply::text(200, audio, "audio/mpeg"));
        const QString got = synth(id);
        // The 6 is the length of "audio:". Comparing sizes first keeps a failure from printing
        // megabytes of text.
        QCOMPARE(got.size(), 6 + audio.size());
        QVERIFY2(got.startsWith(u"audio:aaa"_qs), qPrintable(got.left(100)));
    }

    // The checks that come first send nothing.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("expected");

        const auto add = [](const char *tag, const char *id, const QVariantMap &setup,
                            const char *expected) {
            QTest::newRow(tag) << QString::fromLatin1(id) << setup << QString::fromUtf8(expected);
        };
        // A key made only of blanks counts as no key, under the engine's account too.
        add("openai without any key", "openai", {{u"secret:eng.openai"_qs, u" "_qs}},
            "OpenAI: chiave non impostata");
        // Both the key and the voice are missing here, and the key is the one reported, which
        // fixes the order of the checks.
        add("elevenlabs key before voice", "elevenlabs", {{u"tts.elevenlabs.voice"_qs, QString()}},
            "ElevenLabs: chiave non impostata");
        // ElevenLabs puts the voice in the path, and a blank stored one is refused. OpenAI
        // differs: there an empty voice is replaced by the default.
        add("elevenlabs empty voice", "elevenlabs",
            {{u"secret:tts.elevenlabs"_qs, u"k"_qs}, {u"tts.elevenlabs.voice"_qs, u" "_qs}},
            "ElevenLabs: voce non impostata");
        add("azure without key", "azure", {{u"tts.azure.region"_qs, u"eu"_qs}},
            "Microsoft Azure: chiave non impostata");
        // Both places for the region are blank, so the fallback finds nothing either. This message
        // starts with "Azure", not with the service's full name as the address errors do.
        add("azure without region", "azure",
            {{u"secret:tts.azure"_qs, u"k"_qs},
             {u"tts.azure.region"_qs, u" \t"_qs},
             {u"eng.microsoft.region"_qs, u" "_qs}},
            "Azure: regione non impostata");
        // The region becomes part of the host name, so it must be a single host label. A dot or
        // slash would turn it into a different address, to which the key would then be sent.
        add("azure region with a dot", "azure",
            {{u"secret:tts.azure"_qs, u"k"_qs}, {u"tts.azure.region"_qs, u"evil.example/x"_qs}},
            "Microsoft Azure: indirizzo non valido");
        add("azure region with a space", "azure",
            {{u"secret:tts.azure"_qs, u"k"_qs}, {u"tts.azure.region"_qs, u"west europe"_qs}},
            "Microsoft Azure: indirizzo non valido");
        // A letter outside ASCII is refused as well, not converted to an encoded host name.
        add("azure region not ASCII", "azure",
            {{u"secret:tts.azure"_qs, u"k"_qs}, {u"tts.azure.region"_qs, u"eurøpe"_qs}},
            "Microsoft Azure: indirizzo non valido");
        add("custom address with a space", "custom", {{u"tts.custom.url"_qs, u"http://a b/v1"_qs}},
            "Server vocale tuo (compatibile OpenAI): indirizzo non valido");
        // The address parses as a URL, so this row shows that the scheme is checked too.
        add("custom address of another scheme", "custom",
            {{u"tts.custom.url"_qs, u"file:///etc"_qs}},
            "Server vocale tuo (compatibile OpenAI): indirizzo non valido");
        // A line break inside a header value would end the header and begin another, so such a key
        // is refused locally, with the same message as a 401.
        add("key with a line break", "openai", {{u"secret:tts.openai"_qs, u"k\r\nX-Evil: 1"_qs}},
            "OpenAI: chiave non valida o non autorizzata");
        // A stored key does not help an unknown service: the refusal depends on the id.
        add("unknown service", "other", {{u"secret:tts.other"_qs, u"k"_qs}}, "Altro: non gestito");
    }

    void refusedBeforeSending()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, setup);
        QFETCH(QString, expected);

        apply(setup);
        // The server is ready to answer with success, so a request sent by mistake would show up
        // as audio in the next comparison.
        m_server->setDefaultReply(audioReply(id));
        QCOMPARE(synth(id), expected);
        QCOMPARE(m_server->requestCount(), 0);
        // The hook also sees requests bound for addresses where the mock server does not listen,
        // which its own counter would miss.
        QVERIFY(m_sent.isEmpty());
    }

    // The key never follows a redirect to another host.
    void redirectElsewhereIsNotFollowed()
    {
        // A second server with its own address stands for the redirect's target, and it would
        // return valid audio if it were reached.
        MockHttpServer elsewhere;
        elsewhere.setDefaultReply(audioReply(u"openai"_qs));
        m_server->setDefaultReply(Reply::redirect(elsewhere.baseUrl().resolved(QUrl(u"/x"_qs))));
        apply({{u"secret:tts.openai"_qs, u"k"_qs}});
        const QString got = synth(u"openai"_qs);
        // Any OpenAI error will do; the exact reason is left open. What matters is that no audio
        // came back and, on the next line, that the second server was never contacted.
        QVERIFY2(got.startsWith(u"OpenAI: "_qs) && !got.contains(u"audio"), qPrintable(got));
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    // Voice lists: requests, shapes, labels and order.
    void listVoices_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("request"); // "host path?query key-header", empty: none sent
        QTest::addColumn<QString>("expected");

        // Shared by the rows that need credentials. Rows about a missing key or region build their
        // own settings instead.
        const QVariantMap keys{{u"secret:tts.elevenlabs"_qs, u"k-el"_qs},
                               {u"secret:tts.google"_qs, u"k-g"_qs},
                               {u"secret:tts.azure"_qs, u"k-az"_qs},
                               {u"tts.azure.region"_qs, u"eu"_qs}};
        // Used where no request is expected: a stray one would get a 500 and not a usable list.
        const Reply none = Reply::text(500, "");
        const auto add = [](const char *tag, const char *id, const char *lang,
                            const QVariantMap &setup, const Reply &reply, const char *request,
                            const char *expected) {
            QTest::newRow(tag) << QString::fromLatin1(id) << QString::fromLatin1(lang) << setup
                               << reply << QString::fromLatin1(request)
                               << QString::fromUtf8(expected);
        };

        // The OpenAI list is fixed, so it needs neither a key nor a request.
        add("openai, no key", "openai", "it", {}, none, "",
            "alloy=alloy;ash=ash;ballad=ballad;coral=coral;echo=echo;fable=fable;nova=nova;"
            "onyx=onyx;sage=sage;shimmer=shimmer;verse=verse");
        // The voices for the custom server depend on the language and are built in, so a server
        // that cannot be reached makes no difference.
        add("custom, server off", "custom", "it",
            {{u"tts.custom.url"_qs, u"http://127.0.0.1:1"_qs}}, none, "",
            "if_sara=if_sara;im_nicola=im_nicola");
        // A language without local voices gives an empty list and no error, even though synthesis
        // would still use "af_heart".
        add("custom, no local voices", "custom", "de", {}, none, "", "");
        add("other service", "other", "it", keys, none, "", "");

        // " - " in a name becomes " · ", but the bare hyphen of "Bo-Bo" stays. The category is
        // added unless it is "premade" or not text, hence "Mine · cloned" and plain "Bo-Bo".
        // Entries with no id or with a name that is not text are skipped, and the rest of the list
        // survives.
        add("elevenlabs labels", "elevenlabs", "it", keys,
            Reply::json(200, "{\"voices\":["
                             "{\"voice_id\":\"v1\",\"name\":\"Anna - calm - deep\","
                             "\"category\":\"premade\"},"
                             "{\"voice_id\":\"v2\",\"name\":\"Mine\",\"category\":\"cloned\"},"
                             "{\"name\":\"no id\"},"
                             "{\"voice_id\":\"v3\",\"name\":5},"
                             "{\"voice_id\":\"v4\",\"name\":\"Bo-Bo\",\"category\":7}]}"),
            "127.0.0.1 /v1/voices xi-api-key=k-el",
            "v1=Anna · calm · deep;v2=Mine · cloned;v4=Bo-Bo");
        // An empty array is a valid answer, while the next row, without the "voices" field, is an
        // error.
        add("elevenlabs empty list", "elevenlabs", "it", keys, Reply::json(200, "{\"voices\":[]}"),
            "127.0.0.1 /v1/voices xi-api-key=k-el", "");
        add("elevenlabs without voices", "elevenlabs", "it", keys, Reply::json(200, "{}"),
            "127.0.0.1 /v1/voices xi-api-key=k-el", "!ElevenLabs: risposta non valida");
        // An element that is not an object fails the whole list, unlike an object that merely
        // lacks a field.
        add("elevenlabs element not an object", "elevenlabs", "it", keys,
            Reply::json(200, "{\"voices\":[1]}"), "127.0.0.1 /v1/voices xi-api-key=k-el",
            "!ElevenLabs: risposta non valida");
        add("elevenlabs 401", "elevenlabs", "it", keys, Reply::json(401, "{}"),
            "127.0.0.1 /v1/voices xi-api-key=k-el",
            "!ElevenLabs: chiave non valida o non autorizzata");
        add("elevenlabs without key", "elevenlabs", "it", {}, none, "",
            "!ElevenLabs: chiave non impostata");

        // Families are ranked Chirp, Studio, Neural2, Wavenet, Standard, and names are sorted
        // within each. "it-IT-Studio-Wavenet-X" ranks as Studio although it contains both words.
        // Sorting is case-sensitive, so "Standard-B" precedes "Standard-a". Only the exact values
        // "FEMALE" and "MALE" add a label; "female" and "NEUTRAL" add none, and the entry without
        // a name is dropped.
        add("google rank and name order", "google", "it", keys,
            Reply::json(200, "{\"voices\":["
                             "{\"name\":\"it-IT-Standard-a\"},"
                             "{\"name\":\"it-IT-Standard-B\",\"ssmlGender\":\"MALE\"},"
                             "{\"name\":\"it-IT-Wavenet-A\",\"ssmlGender\":\"FEMALE\"},"
                             "{\"name\":\"it-IT-Chirp3-HD-Zed\",\"ssmlGender\":\"NEUTRAL\"},"
                             "{\"name\":\"it-IT-Neural2-A\",\"ssmlGender\":\"female\"},"
                             "{\"name\":\"it-IT-Studio-Wavenet-X\"},"
                             "{\"ssmlGender\":\"MALE\"},"
                             "{\"name\":\"it-IT-Chirp-A\",\"ssmlGender\":\"FEMALE\"}]}"),
            "127.0.0.1 /v1/voices?languageCode=it-IT X-Goog-Api-Key=k-g",
            "it-IT-Chirp-A=it-IT-Chirp-A · donna;it-IT-Chirp3-HD-Zed=it-IT-Chirp3-HD-Zed;"
            "it-IT-Studio-Wavenet-X=it-IT-Studio-Wavenet-X;it-IT-Neural2-A=it-IT-Neural2-A;"
            "it-IT-Wavenet-A=it-IT-Wavenet-A · donna;it-IT-Standard-B=it-IT-Standard-B · uomo;"
            "it-IT-Standard-a=it-IT-Standard-a");
        add("google unknown language", "google", "xx", keys, Reply::json(200, "{\"voices\":[]}"),
            "127.0.0.1 /v1/voices?languageCode=en-US X-Goog-Api-Key=k-g", "");
        add("google without voices", "google", "it", keys, Reply::json(200, "[]"),
            "127.0.0.1 /v1/voices?languageCode=it-IT X-Goog-Api-Key=k-g",
            "!Google Cloud: risposta non valida");
        add("google no reply", "google", "it", keys, Reply::closeWithoutReply(),
            "127.0.0.1 /v1/voices?languageCode=it-IT X-Goog-Api-Key=k-g",
            "!Google Cloud: non raggiungibile");
        add("google without key", "google", "it", {}, none, "",
            "!Google Cloud: chiave non impostata");

        // Deliberately out of order and mixed in language, with one entry lacking its ShortName
        // and one whose Locale is a number; neither of these may appear in a result.
        const QByteArray azureVoices =
            "[{\"ShortName\":\"zh-TW-HsiaoChenNeural\",\"Locale\":\"zh-TW\",\"Gender\":\"Female\"},"
            "{\"ShortName\":\"it-IT-IsabellaNeural\",\"Locale\":\"it-IT\",\"Gender\":\"Female\"},"
            "{\"ShortName\":\"it-IT-DiegoNeural\",\"Locale\":\"it-IT\",\"Gender\":\"Male\"},"
            "{\"ShortName\":\"en-US-AvaNeural\",\"Locale\":\"en-US\",\"Gender\":\"Female\"},"
            "{\"ShortName\":\"it-CH-X\",\"Locale\":\"it-CH\",\"Gender\":\"Neutral\"},"
            "{\"ShortName\":\"yue-CN-Y\",\"Locale\":\"yue-CN\"},"
            "{\"ShortName\":\"zh-CN-XiaoxiaoNeural\",\"Locale\":\"zh-CN\",\"Gender\":\"Female\"},"
            "{\"Locale\":\"it-IT\"},{\"ShortName\":\"it-IT-Z\",\"Locale\":7}]";
        // The filter goes by language, not by full locale: "it" keeps it-CH as well as it-IT. The
        // result is sorted, so it-CH-X comes first although it stands later in the reply.
        add("azure filter and order", "azure", "it", keys, Reply::json(200, azureVoices),
            "eu.speech.test /cognitiveservices/voices/list Ocp-Apim-Subscription-Key=k-az",
            "it-CH-X=it-CH-X;it-IT-DiegoNeural=it-IT-DiegoNeural · uomo;"
            "it-IT-IsabellaNeural=it-IT-IsabellaNeural · donna");
        // "zh" takes in both zh-CN and zh-TW, but not yue-CN, whose language part differs.
        add("azure every Chinese locale", "azure", "zh", keys, Reply::json(200, azureVoices),
            "eu.speech.test /cognitiveservices/voices/list Ocp-Apim-Subscription-Key=k-az",
            "zh-CN-XiaoxiaoNeural=zh-CN-XiaoxiaoNeural · donna;"
            "zh-TW-HsiaoChenNeural=zh-TW-HsiaoChenNeural · donna");
        // Azure's list is a bare array, so an object is invalid even when it has a "voices" field.
        add("azure object", "azure", "it", keys, Reply::json(200, "{\"voices\":[]}"),
            "eu.speech.test /cognitiveservices/voices/list Ocp-Apim-Subscription-Key=k-az",
            "!Azure: risposta non valida");
        add("azure 429", "azure", "it", keys, Reply::json(429, "[]"),
            "eu.speech.test /cognitiveservices/voices/list Ocp-Apim-Subscription-Key=k-az",
            "!Microsoft Azure: limite di richieste raggiunto");
        // Listing uses one message for a missing key or a missing region, where synthesis names
        // the one that is missing.
        add("azure without region", "azure", "it", {{u"secret:tts.azure"_qs, u"k"_qs}}, none, "",
            "!Azure: servono chiave e regione");
        add("azure without key", "azure", "it", {{u"tts.azure.region"_qs, u"eu"_qs}}, none, "",
            "!Azure: servono chiave e regione");
        // Placed in a URL, ":" and "@" would be read as user and port separators and change the
        // host, so the region is refused before sending.
        add("azure region not a host label", "azure", "it",
            {{u"secret:tts.azure"_qs, u"k"_qs}, {u"tts.azure.region"_qs, u"a:1@b"_qs}}, none, "",
            "!Microsoft Azure: indirizzo non valido");
    }

    void listVoices()
    {
        QFETCH(QString, id);
        QFETCH(QString, lang);
        QFETCH(QVariantMap, setup);
        QFETCH(Reply, reply);
        QFETCH(QString, request);
        QFETCH(QString, expected);

        apply(setup);
        m_server->setDefaultReply(reply);
        QCOMPARE(QCoro::waitFor(settleList(service(id), lang)), expected);
        // Must return here: with no request sent, m_sent.first() and lastRequest() would have
        // nothing to read.
        if (request.isEmpty()) {
            QVERIFY(m_sent.isEmpty());
            return;
        }
        QCOMPARE(m_sent.size(), 1);
        const QUrl url = m_sent.first().url();
        const MockHttpServer::Request sent = m_server->lastRequest();
        // The expected text has exactly three parts split by single spaces, so none of them may
        // contain a space. The "=" in "languageCode=it-IT" does no harm, because only the third
        // part is split at "=".
        const QStringList parts = request.split(u' ');
        const QStringList header = parts[2].split(u'=');
        QCOMPARE(url.host(), parts[0]);
        // Dropping scheme and authority leaves path and query, which keeps the server's port out
        // of the comparison.
        QCOMPARE(url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority), parts[1]);
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.header(header[0].toLatin1()), header[1].toLatin1());
        QCOMPARE(sent.body, QByteArray());
        // Listing waits 20 seconds, half the time given to synthesis by the hosted services.
        QCOMPARE(m_sent.first().transferTimeout(), 20000);
    }

    // Keys, regions, usability and the voice per language, from the stored settings.
    void settings_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("region");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("voice");

        const auto add = [](const char *tag, const char *id, const QVariantMap &setup,
                            const char *lang, const char *key, const char *region, bool usable,
                            const char *voice) {
            QTest::newRow(tag) << QString::fromLatin1(id) << setup << QString::fromLatin1(lang)
                               << QString::fromLatin1(key) << QString::fromLatin1(region) << usable
                               << QString::fromLatin1(voice);
        };
        // The custom service is usable without a key or a stored address, so it must have a
        // default address.
        add("custom with nothing stored", "custom", {}, "it", "", "", true, "");
        // Once blanks and slashes are stripped from " // " nothing is left, and a stored address
        // that ends up empty makes the service unusable.
        add("custom address of slashes", "custom", {{u"tts.custom.url"_qs, u" // "_qs}}, "it", "",
            "", false, "");
        // The default voice is reported even when the service cannot be used, since voiceFor()
        // does not depend on the key.
        add("openai with nothing stored", "openai", {}, "it", "", "", false, "coral");
        add("openai engine key", "openai", {{u"secret:eng.openai"_qs, u" ek "_qs}}, "it", "ek", "",
            true, "coral");
        // The own key wins and is trimmed of its tab. A voice stored as empty is returned as empty
        // and not replaced by "coral".
        add("openai own key wins, empty voice", "openai",
            {{u"secret:eng.openai"_qs, u"ek"_qs},
             {u"secret:tts.openai"_qs, u"\town"_qs},
             {u"tts.openai.voice"_qs, QString()}},
            "it", "own", "", true, "");
        // Only some services share an engine's key; a key stored for OpenAI must not end up with
        // ElevenLabs.
        add("elevenlabs shares no key", "elevenlabs", {{u"secret:eng.openai"_qs, u"ek"_qs}}, "it",
            "", "", false, "Xb7hH8MSUJpSbSDYk0k2");
        // A blank speech region counts as not set, so the engine's region is used, trimmed.
        add("azure engine key and region", "azure",
            {{u"secret:eng.microsoft"_qs, u"mk"_qs},
             {u"tts.azure.region"_qs, u" "_qs},
             {u"eng.microsoft.region"_qs, u" westeurope "_qs}},
            "it", "mk", "westeurope", true, "");
        // For Azure a key alone is not enough: the region is needed to build the host.
        add("azure key without region", "azure", {{u"secret:tts.azure"_qs, u"k"_qs}}, "it", "k", "",
            false, "");
        add("google voice of the language", "google",
            {{u"tts.google.voice"_qs, u" it-IT-Neural2-A "_qs}}, "it", "", "", false,
            "it-IT-Neural2-A");
        // A general voice applies only to its own language: "it-IT-Neural2-A" is ignored for "en",
        // and the result is empty.
        add("google voice of another language", "google",
            {{u"tts.google.voice"_qs, u"it-IT-Neural2-A"_qs}}, "en", "", "", false, "");
        // A voice stored for one language is taken without that check, so "de-DE-X" is returned
        // for "en".
        add("google voice per language wins", "google",
            {{u"tts.google.voice"_qs, u"it-IT-Neural2-A"_qs},
             {u"tts.google.voice.en"_qs, u" de-DE-X "_qs}},
            "en", "", "", false, "de-DE-X");
        add("azure blank voice per language", "azure",
            {{u"tts.azure.voice"_qs, u"-en-US-X"_qs}, {u"tts.azure.voice.it"_qs, u""_qs}}, "it", "",
            "", false, "");
    }

    void settings()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, setup);
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, region);
        QFETCH(bool, usable);
        QFETCH(QString, voice);

        apply(setup);
        // The same description is passed to all four functions, so key, region, usability and
        // voice are read from one set of stored settings.
        const CloudVoiceInfo info = service(id);
        QCOMPARE(CloudVoice::key(info), key);
        QCOMPARE(CloudVoice::region(info), region);
        QCOMPARE(CloudVoice::usable(info), usable);
        QCOMPARE(CloudVoice::voiceFor(info, lang), voice);
    }
};

// Runs the tests with a QCoreApplication, which gives networking its event loop without needing a
// display. The .moc include that follows is required because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestCloudVoice)
#include "tst_cloudvoice.moc"
