/*
 * Runs the engine clients against a mock HTTP server and checks both ends: the request that
 * arrives and the text the caller gets. Most tests are tables keyed by catalogue id. A row's
 * settings go in through apply(), success() builds a reply in that engine's protocol, callEngine()
 * picks the client and outcome() turns the ending into a string. init() makes a new EngineTestBed
 * for each row, so settings and request counts start afresh. Settings and the server's reply have
 * to be in place before the call starts.
 */
#include "EngineCalls.h"
#include "EngineTestBed.h"
#include "MockHttpServer.h"
#include "engines/EngineCatalog.h"
#include "engines/GenericEngine.h"
#include "engines/Keychain.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using Reply = MockHttpServer::Reply;
using Style = EngineInfo::Style;

// QTest stores column values in QVariant, so a Reply can be a column of replies_data() only once
// it is a known metatype. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(MockHttpServer::Reply)

namespace {
// The id must be in the catalogue: the iterator is dereferenced without a check against the end,
// so a misspelt id in a table is undefined behaviour and not a failed row.
const EngineInfo &row(const QString &id)
{
    return *EngineCatalog::byID().constFind(id);
}

// QJsonDocument writes only arrays and objects, so the text is wrapped in an array and the
// brackets are cut off again. Ciao becomes ["Ciao"], 8 characters, and mid(1, 6) leaves "Ciao"
// with its quotes. Callers therefore splice the result into JSON without adding quotes, and line
// breaks or quotes in the text are already escaped.
QByteArray jsonText(const QString &text)
{
    const QByteArray t = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return t.mid(1, t.size() - 2);
}

// Tells a header that is missing from one that is there with an empty value, which comparing
// values cannot do. Header names are matched without regard to case, as HTTP requires.
bool hasHeader(const MockHttpServer::Request &request, const QByteArray &name)
{
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto &h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// A successful reply of the engine's protocol carrying `text`.
Reply success(const QString &id, const QString &text)
{
    const QByteArray s = jsonText(text);
    // The reply is chosen by protocol and not by id, so engines that share a style share a shape.
    // A new style needs a case here before its engines can pass the "ok" rows of replies_data();
    // until then it would get the default-made reply at the end.
    switch (row(id).style) {
    case Style::ollama:
        // Ollama's answer is a stream of JSON lines, so the object ends with a line break and is
        // sent as a piece, not as a body with a length.
        return Reply::stream({"{\"message\":{\"content\":" + s + "}}\n"});
    case Style::deepl:
        return Reply::json(200, "{\"translations\":[{\"text\":" + s + "}]}");
    case Style::googleFree:
        return Reply::json(200, "[[[" + s + ",\"Hello\",null]],null,\"en\"]");
    case Style::myMemory:
        return Reply::json(
            200, "{\"responseStatus\":200,\"responseData\":{\"translatedText\":" + s + "}}");
    case Style::libre:
        return Reply::json(200, "{\"translatedText\":" + s + "}");
    case Style::googleCloud:
        return Reply::json(200, "{\"data\":{\"translations\":[{\"translatedText\":" + s + "}]}}");
    case Style::azure:
        return Reply::json(200, "[{\"translations\":[{\"text\":" + s + ",\"to\":\"it\"}]}]");
    case Style::anthropic:
        return Reply::json(200, "{\"content\":[{\"type\":\"text\",\"text\":" + s + "}]}");
    case Style::gemini:
        return Reply::json(200,
                           "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":" + s + "}]}}]}");
    case Style::openAI:
        return Reply::json(200, "{\"choices\":[{\"message\":{\"content\":" + s + "}}]}");
    }
    return {};
}

// The bytes of the successful reply carrying "Ciao".
QByteArray successBody(const QString &id)
{
    // A streamed reply keeps its bytes in `pieces` and the others in `body`, so the mode decides
    // where to look. overallDeadline() and bodyCap() need the plain bytes to cut or pad them.
    const Reply reply = success(id, u"Ciao"_qs);
    return reply.mode == Reply::Mode::Stream ? reply.pieces.join() : reply.body;
}

// One engine of each protocol.
const QStringList &oneOfEachStyle()
{
    // Each of the ten cases in success() has one id here, with groq standing for the OpenAI style.
    // The list drives loops in replies_data() and cancellation_data(), so a new protocol gets
    // their rows by being added here.
    static const QStringList ids{
        u"ollama"_qs, u"deepl"_qs,     u"google-free"_qs, u"mymemory"_qs, u"libretranslate"_qs,
        u"google"_qs, u"microsoft"_qs, u"anthropic"_qs,   u"gemini"_qs,   u"groq"_qs};
    return ids;
}

// One client of each kind, and what it says when its connection is lost: a catalogue engine
// in its own words, DeepL and Ollama as a transport failure.
void addLostConnectionRows()
{
    // timeOut() and overallDeadline() share these rows, which holds a silent server and a slow one
    // to the same outcome. The generic client turns the loss into an EngineError with the engine's
    // name; the other two let the TransportError through, which settle() reports as "<transport>".
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("generic") << u"groq"_qs << u"Groq: non raggiungibile"_qs;
    QTest::newRow("deepl") << u"deepl"_qs << u"<transport>"_qs;
    QTest::newRow("ollama") << u"ollama"_qs << u"<transport>"_qs;
}

// The exact instruction the model-based engines must send. With "English" it reads "the user's
// text from English into Italian"; with an empty name the "from" part is dropped. The target is
// fixed, so only rows that translate into Italian can use it.
QString prompt(const QString &from)
{
    return u"You are a professional translator. Translate the user's text"_qs +
           (from.isEmpty() ? QString() : u" from "_qs + from) +
           u" into Italian. Preserve meaning, tone, formatting and line breaks. Output ONLY the "
           "translation, with no comments or quotes."_qs;
}
} // namespace

class TestEngineClients : public QObject
{
    Q_OBJECT

    std::unique_ptr<EngineTestBed> m_bed;
    // Borrowed from m_bed, so it is valid only between init() and cleanup().
    MockHttpServer *m_server = nullptr;

    // "key" goes to the engine's secret; any other name is a user default. "{base}" in a value
    // stands for the mock server's address.
    void apply(const QString &id, const QVariantMap &setup)
    {
        for (auto it = setup.begin(); it != setup.end(); ++it) {
            QVariant value = it.value();
            // Only strings are searched for the placeholder. A number such as the time-out 45 has
            // to stay a number, since toString() would store it as text.
            if (value.typeId() == QMetaType::QString)
                value = value.toString().replace(u"{base}"_qs, m_server->baseUrl().toString());
            // DeepL's secret is filed under its bare id and the others under "eng." plus the id,
            // the same names EngineTestBed uses. A row's key thus replaces the "key-<id>" stored
            // by the bed, and an empty one is how a row asks for no key.
            if (it.key() == u"key")
                Keychain::set(id == u"deepl" ? id : u"eng."_qs + id, value.toString());
            else
                UserDefaults::standard().setValue(it.key(), QJsonValue::fromVariant(value));
        }
    }

private Q_SLOTS:
    // QTest calls this before each data row, not once per test function, so a setting changed by
    // one row does not reach the next.
    void init()
    {
        m_bed = std::make_unique<EngineTestBed>();
        m_server = &m_bed->server();
    }

    void cleanup() { m_bed.reset(); }

    // The request each protocol sends: method, path, query, headers, body and time-out.
    void requests_data()
    {
        // `headers` holds whole "Name: value" entries that must match, while `absent` holds bare
        // names that must not occur at all. An empty `headers` list means the row does not look at
        // them, not that none are sent.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("source"); // base code; empty: not detected
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query"); // decoded
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<QByteArrayList>("absent");
        QTest::addColumn<QByteArray>("body"); // JSON compared as JSON
        QTest::addColumn<int>("timeout");

        const QByteArray form = "application/x-www-form-urlencoded";
        const QByteArrayList json{"Content-Type: application/json"};
        // Both prompts are already quoted JSON strings, ready to be joined into the expected
        // bodies. `p` belongs to rows with source "en", for which requests() passes the name
        // "English"; `pAuto` belongs to rows without a source.
        const QByteArray p = jsonText(prompt(u"English"_qs));
        const QByteArray pAuto = jsonText(prompt(QString()));

        // The text travels in a form body, which is compared byte for byte, so the order of the
        // fields and "%20" for the blank are part of what is checked.
        QTest::newRow("google-free")
            << u"google-free"_qs << QVariantMap() << u"en"_qs << u"it"_qs << QByteArray("POST")
            << u"/translate_a/single"_qs << QString() << QByteArrayList{"Content-Type: " + form}
            << QByteArrayList() << QByteArray("client=gtx&sl=en&tl=it&dt=t&q=Hello%20world")
            << 15000;
        // Without a source the service is asked to detect it with "auto". The app's zh-Hans has to
        // become zh-CN for this service; the next row checks the same for the source, which
        // arrives as the base code "zh".
        QTest::newRow("google-free auto, zh")
            << u"google-free"_qs << QVariantMap() << QString() << u"zh-Hans"_qs
            << QByteArray("POST") << u"/translate_a/single"_qs << QString() << QByteArrayList()
            << QByteArrayList() << QByteArray("client=gtx&sl=auto&tl=zh-CN&dt=t&q=Hello%20world")
            << 15000;
        QTest::newRow("google-free zh source")
            << u"google-free"_qs << QVariantMap() << u"zh"_qs << u"it"_qs << QByteArray("POST")
            << u"/translate_a/single"_qs << QString() << QByteArrayList() << QByteArrayList()
            << QByteArray("client=gtx&sl=zh-CN&tl=it&dt=t&q=Hello%20world") << 15000;
        // This service is asked with GET and everything sits in the query, so there is no body and
        // no Content-Type either. The query is compared decoded, which is why the blank and the
        // bar appear as they are.
        QTest::newRow("mymemory") << u"mymemory"_qs << QVariantMap() << u"en"_qs << u"it"_qs
                                  << QByteArray("GET") << u"/get"_qs
                                  << u"q=Hello world&langpair=en|it&key=key-mymemory"_qs
                                  << QByteArrayList() << QByteArrayList{"Content-Type"}
                                  << QByteArray() << 15000;
        // A key of nothing but blanks counts as none, and the key item is then left out of the
        // query. The language pair spells detection "Autodetect" here, where google-free has
        // "auto".
        QTest::newRow("mymemory auto, blank key, zh")
            << u"mymemory"_qs << QVariantMap{{u"key"_qs, u" \t "_qs}} << QString() << u"zh-Hans"_qs
            << QByteArray("GET") << u"/get"_qs << u"q=Hello world&langpair=Autodetect|zh-CN"_qs
            << QByteArrayList() << QByteArrayList() << QByteArray() << 15000;
        QTest::newRow("mymemory zh source")
            << u"mymemory"_qs << QVariantMap{{u"key"_qs, QString()}} << u"zh"_qs << u"it"_qs
            << QByteArray("GET") << u"/get"_qs << u"q=Hello world&langpair=zh-CN|it"_qs
            << QByteArrayList() << QByteArrayList() << QByteArray() << 15000;
        QTest::newRow("libretranslate")
            << u"libretranslate"_qs << QVariantMap() << u"en"_qs << u"it"_qs << QByteArray("POST")
            << u"/translate"_qs << QString() << json << QByteArrayList()
            << QByteArray("{\"q\":\"Hello world\",\"source\":\"en\",\"target\":\"it\","
                          "\"format\":\"text\",\"api_key\":\"key-libretranslate\"}")
            << 20000;
        QTest::newRow("libretranslate auto, no key, slash and blank, zh")
            << u"libretranslate"_qs
            << QVariantMap{{u"key"_qs, QString()}, {u"eng.libretranslate.url"_qs, u" {base}/ "_qs}}
            << QString() << u"zh-Hans"_qs << QByteArray("POST") << u"/translate"_qs << QString()
            << json << QByteArrayList()
            << QByteArray("{\"q\":\"Hello world\",\"source\":\"auto\",\"target\":\"zh\","
                          "\"format\":\"text\"}")
            << 20000;
        QTest::newRow("libretranslate zh source")
            << u"libretranslate"_qs << QVariantMap{{u"key"_qs, QString()}} << u"zh"_qs << u"it"_qs
            << QByteArray("POST") << u"/translate"_qs << QString() << json << QByteArrayList()
            << QByteArray("{\"q\":\"Hello world\",\"source\":\"zh\",\"target\":\"it\","
                          "\"format\":\"text\"}")
            << 20000;
        // Blanks and the tab around the key are trimmed before it goes into the query. The source
        // stands last in the expected body, but JSON is compared by content, so its place does not
        // matter.
        QTest::newRow("google") << u"google"_qs << QVariantMap{{u"key"_qs, u" key-google\t"_qs}}
                                << u"en"_qs << u"it"_qs << QByteArray("POST")
                                << u"/language/translate/v2"_qs << u"key=key-google"_qs << json
                                << QByteArrayList()
                                << QByteArray("{\"q\":\"Hello world\",\"target\":\"it\","
                                              "\"format\":\"text\",\"source\":\"en\"}")
                                << 20000;
        // Unlike MyMemory, this client still sends the key item when the key is empty. Detection
        // is asked for by leaving "source" out of the body, not by a special value.
        QTest::newRow("google auto, empty key, zh")
            << u"google"_qs << QVariantMap{{u"key"_qs, QString()}} << QString() << u"zh-Hans"_qs
            << QByteArray("POST") << u"/language/translate/v2"_qs << u"key="_qs << json
            << QByteArrayList()
            << QByteArray("{\"q\":\"Hello world\",\"target\":\"zh-CN\",\"format\":\"text\"}")
            << 20000;
        QTest::newRow("google zh source")
            << u"google"_qs << QVariantMap() << u"zh"_qs << u"it"_qs << QByteArray("POST")
            << u"/language/translate/v2"_qs << u"key=key-google"_qs << json << QByteArrayList()
            << QByteArray("{\"q\":\"Hello world\",\"target\":\"it\",\"format\":\"text\","
                          "\"source\":\"zh-CN\"}")
            << 20000;
        // Key and region are both trimmed on their way into the headers. The languages go into the
        // query and only the text into the body, so a mistake in either shows up in a different
        // column.
        QTest::newRow("microsoft")
            << u"microsoft"_qs
            << QVariantMap{{u"key"_qs, u" key-microsoft "_qs},
                           {u"eng.microsoft.region"_qs, u" westeurope\t"_qs}}
            << u"en"_qs << u"it"_qs << QByteArray("POST") << u"/translate"_qs
            << u"api-version=3.0&to=it&from=en"_qs
            << QByteArrayList{"Content-Type: application/json",
                              "Ocp-Apim-Subscription-Key: key-microsoft",
                              "Ocp-Apim-Subscription-Region: westeurope"}
            << QByteArrayList() << QByteArray("[{\"Text\":\"Hello world\"}]") << 20000;
        // No region is stored, and its header has to be missing rather than empty, which is what
        // the `absent` column checks. The "from" item is missing too, which leaves detection to
        // the service. zh-Hans passes unchanged here.
        QTest::newRow("microsoft auto, no region, zh")
            << u"microsoft"_qs << QVariantMap() << QString() << u"zh-Hans"_qs << QByteArray("POST")
            << u"/translate"_qs << u"api-version=3.0&to=zh-Hans"_qs
            << QByteArrayList{"Ocp-Apim-Subscription-Key: key-microsoft"}
            << QByteArrayList{"Ocp-Apim-Subscription-Region"}
            << QByteArray("[{\"Text\":\"Hello world\"}]") << 20000;
        // The base code "zh" is widened to zh-Hans for this service, so source and target use the
        // same spelling.
        QTest::newRow("microsoft zh source")
            << u"microsoft"_qs << QVariantMap() << u"zh"_qs << u"it"_qs << QByteArray("POST")
            << u"/translate"_qs << u"api-version=3.0&to=it&from=zh-Hans"_qs << QByteArrayList()
            << QByteArrayList() << QByteArray("[{\"Text\":\"Hello world\"}]") << 20000;
        // The instruction goes into the separate "system" field and the list of messages holds the
        // user's text alone, unlike the OpenAI and Ollama bodies, where it is the first message.
        QTest::newRow("anthropic")
            << u"anthropic"_qs << QVariantMap() << u"en"_qs << u"it"_qs << QByteArray("POST")
            << u"/v1/messages"_qs << QString()
            << QByteArrayList{"Content-Type: application/json", "x-api-key: key-anthropic",
                              "anthropic-version: 2023-06-01"}
            << QByteArrayList()
            << "{\"model\":\"claude-haiku-5-5\",\"max_tokens\":4096,\"temperature\":0.2,"
               "\"system\":" +
                   p + ",\"messages\":[{\"role\":\"user\",\"content\":\"Hello world\"}]}"
            << 40000;
        // An empty key is still sent, as a header with no value. requests() first asks hasHeader()
        // whether it is there, since the comparison of values alone would also accept a missing
        // header.
        QTest::newRow("anthropic empty key, no source")
            << u"anthropic"_qs << QVariantMap{{u"key"_qs, QString()}} << QString() << u"it"_qs
            << QByteArray("POST") << u"/v1/messages"_qs << QString()
            << QByteArrayList{"x-api-key: "} << QByteArrayList()
            << "{\"model\":\"claude-haiku-5-5\",\"max_tokens\":4096,\"temperature\":0.2,"
               "\"system\":" +
                   pAuto + ",\"messages\":[{\"role\":\"user\",\"content\":\"Hello world\"}]}"
            << 40000;
        // The model is part of the path for this service, so a blank or tab left around the
        // setting would end up in the address. " gemini-pro\t" has to arrive as "gemini-pro".
        QTest::newRow("gemini")
            << u"gemini"_qs << QVariantMap{{u"eng.gemini.model"_qs, u" gemini-pro\t"_qs}}
            << u"en"_qs << u"it"_qs << QByteArray("POST")
            << u"/v1beta/models/gemini-pro:generateContent"_qs << QString()
            << QByteArrayList{"Content-Type: application/json", "x-goog-api-key: key-gemini"}
            << QByteArrayList()
            << "{\"systemInstruction\":{\"parts\":[{\"text\":" + p +
                   "}]},"
                   "\"contents\":[{\"role\":\"user\",\"parts\":[{\"text\":\"Hello world\"}]}],"
                   "\"generationConfig\":{\"temperature\":0.2}}"
            << 40000;
        // The bed stores an address ending in "/v1" for engines with an editable one, while groq's
        // fixed address comes from the endpoints; both have to lead to the same path.
        QTest::newRow("openai-compatible")
            << u"groq"_qs << QVariantMap() << u"en"_qs << u"it"_qs << QByteArray("POST")
            << u"/v1/chat/completions"_qs << QString()
            << QByteArrayList{"Content-Type: application/json", "Authorization: Bearer key-groq"}
            << QByteArrayList()
            << "{\"model\":\"llama-3.3-70b-versatile\",\"temperature\":0.2,\"messages\":["
               "{\"role\":\"system\",\"content\":" +
                   p +
                   "},"
                   "{\"role\":\"user\",\"content\":\"Hello world\"}]}"
            << 40000;
        // With the slash at the end of the address the path must not become
        // "/v1//chat/completions". An empty key means no Authorization header at all, not a
        // "Bearer" with nothing behind it. The model "local-model" comes from the bed, as the
        // catalogue has none for this engine.
        QTest::newRow("openai-compatible, no key, trailing slash")
            << u"openai-custom"_qs
            << QVariantMap{{u"key"_qs, QString()}, {u"eng.openai-custom.url"_qs, u"{base}/v1/"_qs}}
            << QString() << u"it"_qs << QByteArray("POST") << u"/v1/chat/completions"_qs
            << QString() << QByteArrayList() << QByteArrayList{"Authorization"}
            << "{\"model\":\"local-model\",\"temperature\":0.2,\"messages\":["
               "{\"role\":\"system\",\"content\":" +
                   pAuto +
                   "},"
                   "{\"role\":\"user\",\"content\":\"Hello world\"}]}"
            << 40000;
        QTest::newRow("deepl")
            << u"deepl"_qs << QVariantMap() << u"en"_qs << u"it"_qs << QByteArray("POST")
            << u"/v2/translate"_qs << QString()
            << QByteArrayList{"Content-Type: application/json",
                              "Authorization: DeepL-Auth-Key key-deepl"}
            << QByteArrayList()
            << QByteArray(
                   "{\"text\":[\"Hello world\"],\"target_lang\":\"IT\",\"source_lang\":\"EN\"}")
            << 15000;
        // A target for which DeepL has no code is still sent, with an empty target_lang. The
        // undetected source leaves source_lang out of the body instead.
        QTest::newRow("deepl auto, no DeepL code")
            << u"deepl"_qs << QVariantMap() << QString() << u"hi"_qs << QByteArray("POST")
            << u"/v2/translate"_qs << QString() << QByteArrayList() << QByteArrayList()
            << QByteArray("{\"text\":[\"Hello world\"],\"target_lang\":\"\"}") << 15000;
        // The target zh-Hans and the base source "zh" both end up as "ZH", so this row asks for a
        // translation from and to the same code.
        QTest::newRow("deepl zh")
            << u"deepl"_qs << QVariantMap() << u"zh"_qs << u"zh-Hans"_qs << QByteArray("POST")
            << u"/v2/translate"_qs << QString() << QByteArrayList() << QByteArrayList()
            << QByteArray(
                   "{\"text\":[\"Hello world\"],\"target_lang\":\"ZH\",\"source_lang\":\"ZH\"}")
            << 15000;
        // Shared by the four Ollama rows, so the ones about address and time-out differ from the
        // first only in the setting they test.
        const QByteArray ollamaBody = "{\"model\":\"llama\",\"stream\":true,\"keep_alive\":\"10m\","
                                      "\"options\":{\"temperature\":0.2},\"messages\":["
                                      "{\"role\":\"system\",\"content\":" +
                                      p +
                                      "},"
                                      "{\"role\":\"user\",\"content\":\"Hello world\"}]}";
        QTest::newRow("ollama") << u"ollama"_qs << QVariantMap() << u"en"_qs << u"it"_qs
                                << QByteArray("POST") << u"/api/chat"_qs << QString() << json
                                << QByteArrayList() << ollamaBody << 10000;
        // The setting is in seconds and the request's time-out in milliseconds: 45 gives 45000.
        // The address shows the same trimming of blanks and slash as LibreTranslate's.
        QTest::newRow("ollama address with slash and blanks, time-out 45")
            << u"ollama"_qs
            << QVariantMap{{u"ollamaURL"_qs, u"  {base}/ "_qs}, {u"ollamaTimeout"_qs, 45}}
            << u"en"_qs << u"it"_qs << QByteArray("POST") << u"/api/chat"_qs << QString() << json
            << QByteArrayList() << ollamaBody << 45000;
        // Zero and negative values fall back to the default of 10 s. Passed on as they are they
        // would not work as a limit, since Qt takes a transfer time-out of 0 as none.
        QTest::newRow("ollama time-out 0")
            << u"ollama"_qs << QVariantMap{{u"ollamaTimeout"_qs, 0}} << u"en"_qs << u"it"_qs
            << QByteArray("POST") << u"/api/chat"_qs << QString() << json << QByteArrayList()
            << ollamaBody << 10000;
        QTest::newRow("ollama time-out negative")
            << u"ollama"_qs << QVariantMap{{u"ollamaTimeout"_qs, -3}} << u"en"_qs << u"it"_qs
            << QByteArray("POST") << u"/api/chat"_qs << QString() << json << QByteArrayList()
            << ollamaBody << 10000;
    }

    void requests()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, setup);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArrayList, headers);
        QFETCH(QByteArrayList, absent);
        QFETCH(QByteArray, body);
        QFETCH(int, timeout);

        // The settings come first because the client reads them when it is called. SentRequests is
        // made before the call for the same reason: its hook has to be in place when the request
        // goes out.
        apply(id, setup);
        m_server->setDefaultReply(success(id, u"Ciao"_qs));
        SentRequests sent;
        // The target column must name a code from Target::all(), since the result of the search is
        // used without a check for "not found".
        const Target to = *std::find_if(Target::all().begin(), Target::all().end(),
                                        [&](const Target &t) { return t.code == target; });
        const std::optional<QString> base =
            source.isEmpty() ? std::nullopt : std::optional<QString>(source);
        // Only "en" gets a language name, so the zh rows run with a base code and no name. No row
        // with a prompt in its body uses zh, which is why two prompts are enough.
        const std::optional<QString> name =
            source == u"en" ? std::optional<QString>(u"English"_qs) : std::nullopt;

        QCOMPARE(outcome(callEngine(id, u"Hello world"_qs, to, base, name)), u"Ciao"_qs);
        QCOMPARE(m_server->requestCount(), 1);
        const MockHttpServer::Request request = m_server->lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, path);
        // Decoding keeps the tables readable but hides how the query was escaped;
        // encodedForTheirPlace() covers that part with the raw query.
        QCOMPARE(request.query.toString(QUrl::FullyDecoded), query);
        for (const QByteArray &header : headers) {
            // Only the first colon splits the entry, so a value may contain others. For
            // "x-api-key: key-anthropic" the colon is at 9 and the value starts at 11, past the
            // blank. For "x-api-key: " the same step gives an empty value.
            const qsizetype colon = header.indexOf(':');
            const QByteArray headerName = header.left(colon);
            QVERIFY2(hasHeader(request, headerName), headerName.constData());
            QCOMPARE(request.header(headerName), header.mid(colon + 2));
        }
        for (const QByteArray &header : absent)
            QVERIFY2(!hasHeader(request, header), header.constData());
        // JSON bodies are parsed on both sides, so field order and spacing do not count. Form data
        // and the empty body of a GET are compared as bytes.
        if (body.startsWith('{') || body.startsWith('['))
            QCOMPARE(QJsonDocument::fromJson(request.body), QJsonDocument::fromJson(body));
        else
            QCOMPARE(request.body, body);
        // The time-out cannot be seen by the server, so it is read from the request the hook
        // caught. One entry also shows that the call needed a single request.
        QCOMPARE(sent.all.size(), 1);
        QCOMPARE(sent.all.first().transferTimeout(), timeout);
    }

    // Each protocol's replies, from success shapes to every kind of failure, as the caller
    // sees them. Every catalogue engine translates through its client.
    void replies_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected");

        // This loop covers the whole catalogue, so an entry whose settings or style do not fit its
        // client fails here even if no other table names it.
        for (const EngineInfo &info : EngineCatalog::all())
            QTest::addRow("%s ok", qPrintable(info.id))
                << info.id << success(info.id, u"Ciao"_qs) << u"Ciao"_qs;

        for (const QString &id : oneOfEachStyle()) {
            const Style style = row(id).style;
            const QString name = row(id).name + u": "_qs;
            // One reply, three expectations: DeepL and Ollama have clients of their own with their
            // own texts, and the row takes the one that fits the style. Adding a case once
            // therefore creates ten rows.
            const auto add = [&](const char *tag, const Reply &reply, const QString &generic,
                                 const QString &deepl, const QString &ollama) {
                QTest::addRow("%s %s", qPrintable(id), tag) << id << reply
                                                            << (style == Style::deepl    ? deepl
                                                                : style == Style::ollama ? ollama
                                                                                         : generic);
            };
            // Ollama's client gives this one text for 401, 429 and 503 alike, with the model name
            // "llama" that callEngine() passes.
            const QString absent = u"Ollama: modello llama non disponibile"_qs;
            const QString empty = u"Ollama: risposta vuota"_qs;
            add("401", Reply::json(401, "{}"), name + u"chiave non valida o non autorizzata"_qs,
                u"DeepL: errore 401"_qs, absent);
            add("429", Reply::json(429, "{}"), name + u"limite di richieste raggiunto"_qs,
                u"DeepL: errore 429"_qs, absent);
            add("503", Reply::text(503, "down"), name + u"errore 503"_qs, u"DeepL: errore 503"_qs,
                absent);
            // Ollama gets its bad reply as a stream line, the form its client reads. A line
            // without a message adds no text, so the call ends as an empty answer, where the other
            // clients report an invalid one.
            add("wrong shape",
                style == Style::ollama ? Reply::stream({"{}\n"}) : Reply::json(200, "{}"),
                name + u"risposta non valida"_qs, u"DeepL: risposta non valida"_qs, empty);
            // A body that is not JSON makes DeepL's client end with neither of the two known error
            // types, which settle() reports as "<other>". Ollama again ends with no text at all.
            add("not JSON",
                style == Style::ollama ? Reply::stream({"<html>\n"}) : Reply::text(200, "<html>"),
                name + u"risposta non valida"_qs, u"<other>"_qs, empty);
            // The generic client and Ollama treat white space alone as an empty answer, while
            // DeepL's client hands it back untouched. The next case shows the same split for line
            // breaks around a real answer: trimmed to "Ciao" by the first two, kept by DeepL.
            add("blank answer", success(id, u" \n\t "_qs), name + u"risposta vuota"_qs,
                u" \n\t "_qs, empty);
            add("line break around", success(id, u"\nCiao\n"_qs), u"Ciao"_qs, u"\nCiao\n"_qs,
                u"Ciao"_qs);
            add("no reply", Reply::closeWithoutReply(), name + u"non raggiungibile"_qs,
                u"<transport>"_qs, u"<transport>"_qs);
        }

        // For replies that matter to one engine only. The tag is the whole row name here, so it
        // must be unique in the table; the loop above puts the id in front.
        const auto add = [](const char *tag, const char *id, const Reply &reply,
                            const QString &expected) {
            QTest::newRow(tag) << QString::fromLatin1(id) << reply << expected;
        };
        // The generic client accepts the whole 2xx range, so 201 and 299 deliver the text and 300
        // is the first status reported as an error.
        add("status 201 elsewhere", "groq", Reply::json(201, success(u"groq"_qs, u"Ciao"_qs).body),
            u"Ciao"_qs);
        add("status 299", "groq", Reply::json(299, success(u"groq"_qs, u"Ciao"_qs).body),
            u"Ciao"_qs);
        add("status 300", "groq", Reply::json(300, "{}"), u"Groq: errore 300"_qs);
        // 204 counts as success by its status, but an empty body is not JSON, so the complaint is
        // about the reply and not about the status.
        add("status 204", "groq", Reply::text(204, ""), u"Groq: risposta non valida"_qs);
        // The statuses with their own wording are 400, 402, 403 and 404 here, plus 401 and 429 in
        // the loop above, 403 sharing the text of 401. Others, such as 300 and 503, show just the
        // number.
        add("status 400", "gemini", Reply::json(400, "{}"),
            u"Google Gemini: richiesta rifiutata (controlla modello e lingue)"_qs);
        add("status 402", "openai", Reply::json(402, "{}"),
            u"OpenAI (ChatGPT): credito esaurito"_qs);
        add("status 403", "groq", Reply::json(403, "{}"),
            u"Groq: chiave non valida o non autorizzata"_qs);
        add("status 404", "mistral", Reply::json(404, "{}"),
            u"Mistral: modello o indirizzo non trovato"_qs);
        // DeepL's client takes only 200 as success: the same kind of body that passes with 201 for
        // groq is an error here, and "ollama 201" below shows Ollama's is as strict.
        add("deepl 201", "deepl", Reply::json(201, success(u"deepl"_qs, u"Ciao"_qs).body),
            u"DeepL: errore 201"_qs);
        add("deepl 456", "deepl", Reply::json(456, "{}"), u"DeepL: quota mensile esaurita"_qs);
        add("deepl empty translations", "deepl", Reply::json(200, "{\"translations\":[]}"),
            u"DeepL: risposta non valida"_qs);
        add("deepl JSON array", "deepl", Reply::json(200, "[1]"), u"DeepL: risposta non valida"_qs);
        add("ollama 201", "ollama", Reply::stream({"{\"message\":{\"content\":\"x\"}}\n"}, 0, 201),
            u"Ollama: modello llama non disponibile"_qs);
        // An empty list of segments has the right shape and simply holds no text, so the answer is
        // "empty". In the two google-free rows marked invalid the first item is missing or is not
        // a list.
        add("google-free empty segments", "google-free", Reply::json(200, "[[],null]"),
            u"Google Daruviriru (gratuito): risposta vuota"_qs);
        // Of the four segments the first has null as its text and the third is not a list; both
        // are passed over. "Ci" and "ao" remain and are joined without anything between them.
        add("google-free skips segments", "google-free",
            Reply::json(200, "[[[null,\"a\"],[\"Ci\",\"b\"],\"x\",[\"ao\"]]]"), u"Ciao"_qs);
        add("google-free empty array", "google-free", Reply::json(200, "[]"),
            u"Google Daruviriru (gratuito): risposta non valida"_qs);
        add("google-free first not array", "google-free", Reply::json(200, "[null,[]]"),
            u"Google Daruviriru (gratuito): risposta non valida"_qs);
        // The HTTP status is 200 and the real one is inside the body, so the client has to look
        // there before it takes the text. The next row sends the same number as a string, which
        // has to count as well.
        add("mymemory daily limit", "mymemory",
            Reply::json(200,
                        "{\"responseStatus\":429,\"responseData\":{\"translatedText\":\"x\"}}"),
            u"MyMemory: limite giornaliero raggiunto"_qs);
        add("mymemory daily limit as text", "mymemory",
            Reply::json(200, "{\"responseStatus\":\"429\"}"),
            u"MyMemory: limite giornaliero raggiunto"_qs);
        // There is no responseStatus here, so the call gets as far as the text, and a number in
        // its place is refused instead of being turned into "5".
        add("mymemory text not string", "mymemory",
            Reply::json(200, "{\"responseData\":{\"translatedText\":5}}"),
            u"MyMemory: risposta non valida"_qs);
        add("libre text not string", "libretranslate",
            Reply::json(200, "{\"translatedText\":null}"),
            u"LibreTranslate: risposta non valida"_qs);
        add("google without translations", "google", Reply::json(200, "{\"data\":{}}"),
            u"Google Cloud Translation: risposta non valida"_qs);
        add("google empty translations", "google",
            Reply::json(200, "{\"data\":{\"translations\":[]}}"),
            u"Google Cloud Translation: risposta non valida"_qs);
        add("azure empty array", "microsoft", Reply::json(200, "[]"),
            u"Microsoft Azure Translator: risposta non valida"_qs);
        add("azure empty translations", "microsoft", Reply::json(200, "[{\"translations\":[]}]"),
            u"Microsoft Azure Translator: risposta non valida"_qs);
        // The block without text between the two is skipped, and the pieces join to "Ciao" with no
        // separator.
        add("anthropic joins text blocks", "anthropic",
            Reply::json(200, "{\"content\":[{\"type\":\"text\",\"text\":\"Ci\"},"
                             "{\"type\":\"tool_use\"},{\"type\":\"text\",\"text\":\"ao\"}]}"),
            u"Ciao"_qs);
        // An empty list is a valid reply with nothing in it, hence "empty"; the string in the next
        // row is no list and so "invalid". Gemini differs: its empty candidates list counts as
        // invalid.
        add("anthropic empty content", "anthropic", Reply::json(200, "{\"content\":[]}"),
            u"Anthropic (Claude): risposta vuota"_qs);
        add("anthropic content not array", "anthropic", Reply::json(200, "{\"content\":\"x\"}"),
            u"Anthropic (Claude): risposta non valida"_qs);
        add("gemini joins parts", "gemini",
            Reply::json(200, "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Ci\"},"
                             "{\"inline\":1},{\"text\":\"ao\"}]}}]}"),
            u"Ciao"_qs);
        add("gemini empty candidates", "gemini", Reply::json(200, "{\"candidates\":[]}"),
            u"Google Gemini: risposta non valida"_qs);
        add("gemini content without parts", "gemini",
            Reply::json(200, "{\"candidates\":[{\"content\":{}}]}"),
            u"Google Gemini: risposta non valida"_qs);
        add("openai null content", "groq",
            Reply::json(200, "{\"choices\":[{\"message\":{\"content\":null}}]}"),
            u"Groq: risposta non valida"_qs);
        add("openai empty choices", "groq", Reply::json(200, "{\"choices\":[]}"),
            u"Groq: risposta non valida"_qs);
    }

    void replies()
    {
        QFETCH(QString, id);
        QFETCH(Reply, reply);
        QFETCH(QString, expected);

        // The reply is the same for any path, so a wrong address would not be noticed here;
        // requests() is the test that checks it.
        m_server->setDefaultReply(reply);
        QCOMPARE(outcome(callEngine(id, u"Hello"_qs, Target::italian(), u"en"_qs, u"English"_qs)),
                 expected);
    }

    // Calls that fail before anything is sent: missing settings, unsafe keys and addresses.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("expected");

        const QString refused = u": chiave non valida o non autorizzata"_qs;
        const auto add = [](const char *tag, const char *id, const QVariantMap &setup,
                            const QString &expected) {
            QTest::newRow(tag) << QString::fromLatin1(id) << setup << expected;
        };
        // Makes the setup map for rows that change nothing but the secret; apply() sends the "key"
        // entry to the store of the row's engine.
        const auto key = [](const char *value) {
            return QVariantMap{{u"key"_qs, QString::fromLatin1(value)}};
        };
        add("deepl without key", "deepl", key(""), u"DeepL: chiave non impostata"_qs);
        add("azure without key", "microsoft", key(""),
            u"Microsoft Azure Translator: chiave non impostata"_qs);
        // Blanks count as no key, so the user is told that it is not set, and not that it is
        // wrong.
        add("azure blank key", "microsoft", key(" \t "),
            u"Microsoft Azure Translator: chiave non impostata"_qs);
        // Model and address are both unusable here. The expected text names the model, which fixes
        // the order in which the two are checked.
        add("openai blank model, no address", "openai-custom",
            {{u"eng.openai-custom.model"_qs, u"   "_qs}, {u"eng.openai-custom.url"_qs, QString()}},
            u"Altro servizio compatibile OpenAI: modello non impostato"_qs);
        // A line break in a key or region would split the header (or the query) it goes into.
        add("deepl key with CR LF", "deepl", key("k\r\nX-Other: 1"), u"DeepL"_qs + refused);
        // Blanks and tabs around a key are trimmed, as the rows of requests_data() show, but a
        // line break is refused even at the very end. Trimming it silently would make this row
        // send a request.
        add("azure key with trailing LF", "microsoft", key("key\n"),
            u"Microsoft Azure Translator"_qs + refused);
        // The region goes into a header as the key does and is held to the same rule. The text
        // speaks of the key even though the region is at fault.
        add("azure region with CR", "microsoft", {{u"eng.microsoft.region"_qs, u"west\reu"_qs}},
            u"Microsoft Azure Translator"_qs + refused);
        add("anthropic key with LF", "anthropic", key("a\nb"), u"Anthropic (Claude)"_qs + refused);
        add("gemini key with LF", "gemini", key("a\nb"), u"Google Gemini"_qs + refused);
        add("openai key with LF", "groq", key("a\nb"), u"Groq"_qs + refused);
        add("google key with LF", "google", key("a\nb"), u"Google Cloud Translation"_qs + refused);
        add("mymemory key with LF", "mymemory", key("a\nb"), u"MyMemory"_qs + refused);
        add("libre key with LF", "libretranslate", key("a\nb"), u"LibreTranslate"_qs + refused);
        // Only http and https leave the program.
        const QString onlyWeb = u": indirizzo non valido (solo http:// o https://)"_qs;
        const QString noScheme = u": indirizzo non valido (manca http:// o https://)"_qs;
        add("libre ftp", "libretranslate", {{u"eng.libretranslate.url"_qs, u"ftp://127.0.0.1"_qs}},
            u"LibreTranslate"_qs + onlyWeb);
        // The blank inside the address gets a message of its own. Blanks around an address are
        // different: those are trimmed, and the request goes out.
        add("libre unparsable", "libretranslate",
            {{u"eng.libretranslate.url"_qs, u"http://exa mple.com"_qs}},
            u"LibreTranslate: indirizzo non valido (contiene spazi)"_qs);
        add("openai file", "openai-custom", {{u"eng.openai-custom.url"_qs, u"file:///tmp"_qs}},
            u"Altro servizio compatibile OpenAI"_qs + onlyWeb);
        add("ollama file", "ollama", {{u"ollamaURL"_qs, u"file:///tmp"_qs}},
            u"Ollama"_qs + onlyWeb);
        // Without its scheme an address is refused before sending, and the note says why.
        add("libre without scheme", "libretranslate",
            {{u"eng.libretranslate.url"_qs, u"127.0.0.1:5000"_qs}},
            u"LibreTranslate"_qs + noScheme);
        add("ollama without scheme", "ollama", {{u"ollamaURL"_qs, u"127.0.0.1:11500"_qs}},
            u"Ollama"_qs + noScheme);
        // An empty address leaves a bare path.
        add("libre empty address", "libretranslate", {{u"eng.libretranslate.url"_qs, QString()}},
            u"LibreTranslate"_qs + noScheme);
        add("openai empty address", "openai-custom", {{u"eng.openai-custom.url"_qs, QString()}},
            u"Altro servizio compatibile OpenAI"_qs + noScheme);
        add("ollama empty address", "ollama", {{u"ollamaURL"_qs, QString()}},
            u"Ollama"_qs + noScheme);
    }

    void refusedBeforeSending()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, setup);
        QFETCH(QString, expected);

        apply(id, setup);
        // A good reply is waiting on purpose: should a call slip through to the mock server, it
        // would end in "Ciao" and fail the comparison instead of merely timing out.
        m_server->setDefaultReply(success(id, u"Ciao"_qs));
        QCOMPARE(outcome(callEngine(id, u"Hello"_qs, Target::italian())), expected);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void ownClientsAreNotDispatched_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("ollama") << u"ollama"_qs;
        QTest::newRow("deepl") << u"deepl"_qs;
    }

    // GenericEngine knows the two styles that have their own client and answers with an error
    // naming the engine. This keeps a wrong choice of client visible, since callEngine() is
    // bypassed here and the server must see nothing.
    void ownClientsAreNotDispatched()
    {
        QFETCH(QString, id);
        const QString got =
            outcome(GenericEngine::translate(row(id), u"Hello"_qs, Target::italian(), {}, {}));
        QCOMPARE(got, row(id).name + u": non gestito qui"_qs);
        QCOMPARE(m_server->requestCount(), 0);
    }

    // Values that go into a query or a path reach the service exactly as they are.
    void encodedForTheirPlace_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("item"); // query item; empty: check the path
        QTest::addColumn<QString>("expected");

        // Each character breaks a different shortcut: "+" can be read as a blank, "%41" would turn
        // into "A" if decoded once too often, "&" would start a new query item, "#" would cut the
        // address off, and "é" needs more than one byte.
        const QString tricky = u"1+1 = 2 %41 & é?#/"_qs;
        QTest::newRow("google key") << u"google"_qs << QVariantMap{{u"key"_qs, tricky}}
                                    << u"Hello"_qs << u"key"_qs << tricky;
        QTest::newRow("mymemory text")
            << u"mymemory"_qs << QVariantMap() << tricky << u"q"_qs << tricky;
        QTest::newRow("mymemory key") << u"mymemory"_qs << QVariantMap{{u"key"_qs, tricky}}
                                      << u"Hello"_qs << u"key"_qs << tricky;
        // The model is part of the path. Unescaped, "?" would start a query and "#" a fragment,
        // and the server would see the path end at "a/b".
        QTest::newRow("gemini model")
            << u"gemini"_qs << QVariantMap{{u"eng.gemini.model"_qs, u"a/b?c#d"_qs}} << u"Hello"_qs
            << QString() << u"/v1beta/models/a/b?c#d:generateContent"_qs;
    }

    void encodedForTheirPlace()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, setup);
        QFETCH(QString, text);
        QFETCH(QString, item);
        QFETCH(QString, expected);

        apply(id, setup);
        m_server->setDefaultReply(success(id, u"Ciao"_qs));
        QCOMPARE(outcome(callEngine(id, text, Target::italian(), u"en"_qs)), u"Ciao"_qs);
        const MockHttpServer::Request request = m_server->lastRequest();
        // An empty item column marks the row that checks the path. The empty raw query proves that
        // the "?" of the model stayed inside the path.
        if (item.isEmpty()) {
            QCOMPARE(request.path, expected);
            QVERIFY(request.rawQuery.isEmpty());
        } else {
            QCOMPARE(request.query.queryItemValue(item, QUrl::FullyDecoded), expected);
            // A literal "+" is legal in a query, but services that read it as form data take it
            // for a blank. "1+1" would arrive as "1 1", so the sign has to be sent escaped.
            QVERIFY2(!request.rawQuery.contains('+'), request.rawQuery.constData());
        }
    }

    // A keyed request follows a redirect on its own origin only, so the key never goes
    // elsewhere.
    void redirects()
    {
        MockHttpServer elsewhere;
        // The other server answers with a different text, so a redirect that was followed would
        // also show in the result and not only in the request count.
        elsewhere.setDefaultReply(success(u"groq"_qs, u"Altrove"_qs));
        m_server->setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == u"/v1/chat/completions")
                return Reply::redirect(elsewhere.baseUrl().resolved(QUrl(request.path)));
            return success(u"groq"_qs, u"Ciao"_qs);
        });
        // The two servers differ only in their port, and that is enough to make them different
        // origins.
        const QString got = outcome(callEngine(u"groq"_qs, u"Hello"_qs, Target::italian()));
        QCOMPARE(elsewhere.requestCount(), 0);
        QVERIFY2(got.startsWith(u"Groq: "_qs), qPrintable(got));

        // Now the target is on the same server under another path. The call has to get through,
        // and the key has to come along to the second request.
        m_server->setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == u"/v1/chat/completions")
                return Reply::redirect(m_server->baseUrl().resolved(QUrl(u"/v2/chat"_qs)));
            return success(u"groq"_qs, u"Ciao"_qs);
        });
        QCOMPARE(outcome(callEngine(u"groq"_qs, u"Hello"_qs, Target::italian())), u"Ciao"_qs);
        QCOMPARE(m_server->lastRequest().path, u"/v2/chat"_qs);
        QCOMPARE(m_server->lastRequest().header("Authorization"), QByteArray("Bearer key-groq"));
    }

    // A request without a key follows redirects to other origins too (at most five, never from
    // https to http); one with a key stays on its origin. A redirect that is not followed is no
    // answer of the service: the engine's text for an unreachable service.
    void redirectsByKey_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<int>("hops"); // each to the other server
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");

        // An empty key takes the place of the bed's, which turns an engine with an optional key
        // into an unkeyed one. `asIs` keeps the bed's settings, so whether such a row is keyed
        // depends on the engine.
        const QVariantMap noKey{{u"key"_qs, QString()}};
        const QVariantMap asIs;
        const QString ciao = u"Ciao"_qs;
        const auto unreachable = [](const QString &id) -> QString {
            return row(id).name + u": non raggiungibile"_qs;
        };
        QTest::newRow("ollama") << u"ollama"_qs << asIs << false << 1 << 307 << ciao;
        QTest::newRow("google-free") << u"google-free"_qs << asIs << false << 1 << 307 << ciao;
        QTest::newRow("mymemory without key")
            << u"mymemory"_qs << noKey << false << 1 << 302 << ciao;
        QTest::newRow("libretranslate without key")
            << u"libretranslate"_qs << noKey << false << 1 << 308 << ciao;
        QTest::newRow("lmstudio") << u"lmstudio"_qs << asIs << false << 1 << 307 << ciao;
        QTest::newRow("openai-custom without key")
            << u"openai-custom"_qs << noKey << false << 1 << 307 << ciao;
        QTest::newRow("google-free, 303 asks for GET")
            << u"google-free"_qs << asIs << false << 1 << 303 << ciao;
        QTest::newRow("google-free, 302 of a POST is a GET")
            << u"google-free"_qs << asIs << false << 1 << 302 << ciao;
        // Five redirects are the most that are followed, and the sixth ends the call. Two engines
        // are tested on either side of that limit, each with its own wording of the failure.
        QTest::newRow("google-free, five")
            << u"google-free"_qs << asIs << false << 5 << 307 << ciao;
        QTest::newRow("mymemory without key, five")
            << u"mymemory"_qs << noKey << false << 5 << 301 << ciao;
        QTest::newRow("google-free, six")
            << u"google-free"_qs << asIs << false << 6 << 307 << unreachable(u"google-free"_qs);
        QTest::newRow("ollama, six")
            << u"ollama"_qs << asIs << false << 6 << 307 << u"<transport>"_qs;

        // The same single hop that works without a key fails with one, and mymemory,
        // libretranslate and openai-custom appear on both sides of the table.
        for (const QString &id :
             {u"mymemory"_qs, u"libretranslate"_qs, u"openai-custom"_qs, u"groq"_qs, u"google"_qs})
            QTest::addRow("%s with key", qPrintable(id))
                << id << asIs << true << 1 << 307 << unreachable(id);
        QTest::newRow("deepl with key")
            << u"deepl"_qs << asIs << true << 1 << 307 << u"<transport>"_qs;
    }

    void redirectsByKey()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, setup);
        QFETCH(bool, keyed);
        QFETCH(int, hops);
        QFETCH(int, code);
        QFETCH(QString, expected);

        apply(id, setup);
        MockHttpServer elsewhere;
        const Reply answer = success(id, u"Ciao"_qs);
        // The engine's own path starts the hops; "/hop/<n>" has n more to go.
        const auto hopTo = [&](MockHttpServer &other) {
            // `answer` is copied, while `hops`, `code` and the servers are used by reference,
            // which works because the handlers are called only while redirectsByKey() is running.
            // With hops = 2 the engine's path redirects to "/hop/1" on the other server, that one
            // to "/hop/0" back on the first, and there the answer is given. mid(5) cuts off
            // "/hop/".
            return [&, answer](const MockHttpServer::Request &request) {
                const int left =
                    request.path.startsWith(u"/hop/") ? request.path.mid(5).toInt() : hops;
                if (left == 0)
                    return answer;
                const QUrl next(u"/hop/"_qs + QString::number(left - 1));
                return Reply::redirect(other.baseUrl().resolved(next), code);
            };
        };
        m_server->setHandler(hopTo(elsewhere));
        elsewhere.setHandler(hopTo(*m_server));

        QCOMPARE(outcome(callEngine(id, u"Hello"_qs, Target::italian())), expected);
        // A keyed call stops after its first request. Otherwise the first request and the followed
        // hops add up: one hop makes 2 and five make 6. Six also make 6, as the last redirect is
        // not followed.
        QCOMPARE(m_server->requestCount() + elsewhere.requestCount(),
                 keyed ? 1 : std::min(hops, 5) + 1);
        QCOMPARE(elsewhere.requestCount() > 0, !keyed);
        if (keyed)
            return;
        // 303, and 301 or 302 after a POST, ask for the target with GET; the rest repeat the
        // request as it was.
        const MockHttpServer::Request first = m_server->requests().first();
        // The servers take turns, so an odd number of hops ends on `elsewhere` and an even one on
        // m_server. With six hops this picks "/hop/2", the last one m_server saw before the chain
        // was given up on the other side; it has to repeat the first request just the same.
        const MockHttpServer::Request last = (hops % 2 ? elsewhere : *m_server).lastRequest();
        // The 301 row is MyMemory, which already sends GET, so there the method stays as it was
        // for a different reason than with 307 and 308.
        const bool toGet = code == 303 || ((code == 301 || code == 302) && first.method == "POST");
        QCOMPARE(last.method, toGet ? QByteArray("GET") : first.method);
        QCOMPARE(last.body, toGet ? QByteArray() : first.body);
        // With the switch to GET the body is dropped, and a Content-Type left behind would
        // describe nothing.
        QCOMPARE(last.header("Content-Type").isEmpty(),
                 toGet || first.header("Content-Type").isEmpty());
    }

    // A server that never answers: the request's own time-out (shortened here) ends the call.
    void timeOut_data() { addLostConnectionRows(); }

    void timeOut()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);

        m_server->setDefaultReply(Reply::silent());
        SentRequests sent;
        // The hook replaces the client's own time-out of 10 s or more with 50 ms, so the row ends
        // quickly. The single request counted below shows that a time-out is not followed by
        // another try.
        sent.shortenTo = 50;
        QCOMPARE(outcome(callEngine(id, u"Hello"_qs, Target::italian())), expected);
        QCOMPARE(m_server->requestCount(), 1);
    }

    // The time-out also counts from the start: a reply that trickles in, never silent for long,
    // is given up all the same, the way a silent one is.
    void overallDeadline_data() { addLostConnectionRows(); }

    void overallDeadline()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);

        // One byte every 20 ms: about two seconds for the whole reply, against a time-out
        // shortened to 300 ms.
        const QByteArray body = successBody(id);
        // Single bytes keep the connection busy: the gap of 20 ms is far below the limit of 300
        // ms, so a timer that restarts with each byte would not fire. About 15 bytes fit into the
        // limit, and even the shortest body, Ollama's with 31, needs about 600 ms.
        QList<QByteArray> bytes;
        for (const char c : body)
            bytes.append(QByteArray(1, c));
        m_server->setDefaultReply(Reply::stream(bytes, 20));
        SentRequests sent;
        sent.shortenTo = 300;
        QCOMPARE(outcome(callEngine(id, u"Hello"_qs, Target::italian())), expected);
        QCOMPARE(m_server->requestCount(), 1);
    }

    // A reply body longer than the cap fails the call the way a lost connection does, as soon
    // as the cap is passed: a body that never ends is not waited for. One at the cap passes.
    void bodyCap_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("held"); // pushed and never ended, else sent with its length
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");

        // 4 << 20 is 4194304 bytes, or 4 MiB. The rows lie exactly on the cap and one byte past
        // it; the endless ones push 5 MiB, so they cross it while the reply is still open.
        const qint64 cap = qint64(4) << 20;
        const QString ciao = u"Ciao"_qs;
        const QString transport = u"<transport>"_qs;
        const QString groq = u"Groq: non raggiungibile"_qs;
        QTest::newRow("generic at the cap") << u"groq"_qs << false << cap << ciao;
        QTest::newRow("generic past the cap") << u"groq"_qs << false << cap + 1 << groq;
        QTest::newRow("generic, endless") << u"groq"_qs << true << cap + (1 << 20) << groq;
        QTest::newRow("deepl at the cap") << u"deepl"_qs << false << cap << ciao;
        QTest::newRow("deepl past the cap") << u"deepl"_qs << false << cap + 1 << transport;
        QTest::newRow("deepl, endless") << u"deepl"_qs << true << cap + (1 << 20) << transport;
        QTest::newRow("ollama at the cap") << u"ollama"_qs << false << cap << ciao;
        QTest::newRow("ollama past the cap") << u"ollama"_qs << false << cap + 1 << transport;
        QTest::newRow("ollama, endless stream")
            << u"ollama"_qs << true << cap + (1 << 20) << transport;
    }

    void bodyCap()
    {
        QFETCH(QString, id);
        QFETCH(bool, held);
        QFETCH(qint64, size);
        QFETCH(QString, expected);

        // The service's answer padded with blanks (after its last line for Ollama) to `size`.
        QByteArray body = successBody(id);
        // JSON allows white space after the value, so the padded body still parses and only its
        // length decides the outcome. `size` has to be larger than the answer itself.
        body.append(QByteArray(size - body.size(), ' '));
        // A body with a known length can be sent whole by the mock server, so the blocking
        // outcome() is enough. The held case needs the test to keep acting while the call runs.
        if (!held) {
            m_server->setDefaultReply(Reply::text(200, body, "application/json"));
            QCOMPARE(outcome(callEngine(id, u"Hello"_qs, Target::italian())), expected);
            return;
        }

        // Ollama's default of 10 s is close to the 8 s waited below. Raising it to 60 s leaves no
        // doubt that the cap ended the call.
        UserDefaults::standard().setValue(u"ollamaTimeout"_qs, 60);
        m_server->setDefaultReply(Reply::held());
        // The result is shared with the coroutine, so it can still be written if a failed check
        // leaves this function first.
        const auto got = std::make_shared<std::optional<QString>>();
        // A QCoro task starts at once and goes on when its handle is dropped, so the call runs on
        // the test's event loop while the pieces are pushed.
        outcomeInto(callEngine(id, u"Hello"_qs, Target::italian()), got);
        // Pieces can be pushed only once there is a connection waiting for them.
        QTRY_COMPARE(m_server->requestCount(), 1);
        // The 5 MiB go out as five pieces of 1 MiB, the fifth of which takes the reply past the
        // cap.
        for (qsizetype at = 0; at < body.size(); at += 1 << 20)
            QVERIFY(m_server->pushPiece(body.mid(at, 1 << 20)));
        // The body never ends: only the cap can end the call (its time-outs are 15 s and more).
        QTRY_VERIFY_WITH_TIMEOUT(got->has_value(), 8000);
        // The first star follows the shared pointer, the second opens the optional, which the wait
        // above has shown to be filled.
        QCOMPARE(**got, expected);
        QTRY_VERIFY(!m_server->pushPiece("x")); // the connection was dropped
    }

    // Cancelling (or deleting) the token aborts the call in flight; a token cancelled before
    // the call keeps it from sending anything.
    void cancellation_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        for (const QString &id : oneOfEachStyle()) {
            // An aborted call looks to the caller just like a lost connection, with the same split
            // between the clients as in addLostConnectionRows(). The three ways for ten engines
            // make 30 rows.
            const QString expected = row(id).style == Style::ollama || row(id).style == Style::deepl
                                         ? u"<transport>"_qs
                                         : row(id).name + u": non raggiungibile"_qs;
            for (const QString &how : {u"cancel"_qs, u"delete"_qs, u"before"_qs})
                QTest::addRow("%s %s", qPrintable(id), qPrintable(how)) << id << how << expected;
        }
    }

    void cancellation()
    {
        QFETCH(QString, id);
        QFETCH(QString, how);
        QFETCH(QString, expected);

        // The server stays silent, so no reply can end the call before the token does.
        m_server->setDefaultReply(Reply::silent());
        // QPointer turns null when the token is deleted. In the "delete" rows the last line of the
        // test then deletes a null pointer, which does nothing; in the others it frees the token.
        QPointer<CancelToken> token = new CancelToken;
        if (how == u"before")
            token->cancel();
        // The signal comes when the request has reached the server, so the token acts on a call
        // that is truly under way. In the "before" rows it is not expected to fire, as nothing is
        // sent.
        connect(m_server, &MockHttpServer::requestReceived, token, [&] {
            if (how == u"cancel")
                token->cancel();
            else
                delete token;
        });
        QCOMPARE(outcome(callEngine(id, u"Hello"_qs, Target::italian(), {}, {}, token)), expected);
        // "before" has to stop the call ahead of the network, so no request may be counted. In the
        // other rows the one request proves that the abort came after sending.
        QCOMPARE(m_server->requestCount(), how == u"before" ? 0 : 1);
        delete token;
    }
};

QTEST_MAIN(TestEngineClients)
#include "tst_engineclients.moc"
