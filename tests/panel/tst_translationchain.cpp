/*
 * Runs a PanelModel over its real engine clients, pointed at a mock HTTP server, and checks the
 * state, notes, result and request count it ends with. A test stores addresses and keys, queues
 * replies, starts the model and lets the event loop run until the expected state is reached. Held
 * replies keep a stream open halfway, so that partial text can be seen or the run replaced or
 * deleted. Ollama's turn comes before DeepL's, and the queued replies have to follow that order.
 */
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "engines/EngineEndpoints.h"
#include "engines/Keychain.h"
#include "panel/HistoryStore.h"
#include "panel/PanelModel.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;
using Reply = MockHttpServer::Reply;
using State = PanelModel::State;

namespace {
const QString kFrench =
    QStringLiteral("Nous avons passé une excellente soirée avec nos amis au restaurant.");

// A loopback port nobody listens on: connections are refused at once.
quint16 closedPort()
{
    // Listening without a port number lets the system pick a free one; the probe closes as it goes
    // out of scope, after its port has been read.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// One line of a streamed chat reply, such as {"message":{"content":"ciao"}} and a newline. The
// compact form keeps the object on one line, and a newline inside the content is escaped, so the
// only raw one is the terminator.
QByteArray ollamaLine(const QString &content)
{
    return QJsonDocument(QJsonObject{{u"message"_qs, QJsonObject{{u"content"_qs, content}}}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}
} // namespace

// The chain end to end: the model drives the real clients against the mock server.
class TestTranslationChain : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MockHttpServer> m_server;
    std::unique_ptr<PanelModel> m_model;

    static void store(const QString &key, const QJsonValue &value)
    {
        UserDefaults::standard().setValue(key, value);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_server = std::make_unique<MockHttpServer>();
        // The redirect is in place before the model is built, so clients that read the endpoints
        // at construction get the mock server as well.
        EngineEndpoints::setCurrent(EngineEndpoints::allAt(m_server->baseUrl()));
        m_model = std::make_unique<PanelModel>();
        m_model->setHistoryDelay(0ms);
    }

    // Takes things down in the reverse order of init(): the model goes while its server still
    // stands, and the environment goes last. The endpoints are process-wide and have to be put
    // back by hand.
    void cleanup()
    {
        m_model.reset();
        m_server.reset();
        EngineEndpoints::setCurrent(EngineEndpoints::production());
        m_env.reset();
    }

    void freshInstall()
    {
        store(u"ollamaURL"_qs, QString(u"http://127.0.0.1:"_qs + QString::number(closedPort())));
        m_model->start(kFrench);
        // start() returns with the run under way; the failure arrives later through the event
        // loop.
        QCOMPARE(m_model->state(), State::working);
        QTRY_COMPARE(m_model->state(), State::failed);
        // Each engine leaves one note, in the order they were tried.
        QCOMPARE(m_model->notes(),
                 (QStringList{u"Ollama non risponde"_qs, u"DeepL: chiave non impostata"_qs}));
        QVERIFY(m_model->result().startsWith(u"Nessun motore è riuscito a tradurre."_qs));
        QCOMPARE(m_server->requestCount(), 0); // no key, no request to DeepL
    }

    // An address written without its scheme: the engine's own line says what is wrong, and no
    // request leaves.
    void ollamaAddressWithoutScheme()
    {
        store(u"ollamaURL"_qs, u"127.0.0.1:11500"_qs);
        m_model->start(kFrench);
        QTRY_COMPARE(m_model->state(), State::failed);
        QCOMPARE(m_model->notes(),
                 (QStringList{u"Ollama: indirizzo non valido (manca http:// o https://)"_qs,
                              u"DeepL: chiave non impostata"_qs}));
        QCOMPARE(m_server->requestCount(), 0);
    }

    // While streaming, the pieces are shown exactly as they came: " Abbiamo" and " passato \n"
    // give " Abbiamo passato \n". Only the end of the stream trims this to "Abbiamo passato".
    void ollamaStreamsThenEndsTrimmed()
    {
        store(u"ollamaURL"_qs, m_server->baseUrl().toString());
        store(u"ollamaModel"_qs, u"tiny"_qs);
        m_server->enqueue(Reply::held());
        m_model->start(kFrench);
        // A piece can only be pushed once the request has arrived and its reply is being held.
        QTRY_COMPARE(m_server->requestCount(), 1);
        QCOMPARE(m_server->lastRequest().path, u"/api/chat"_qs);
        QVERIFY(m_server->pushPiece(ollamaLine(u" Abbiamo"_qs)));
        QTRY_COMPARE(m_model->result(), u" Abbiamo"_qs);
        QCOMPARE(m_model->state(), State::working);
        QVERIFY(m_server->pushPiece(ollamaLine(u" passato \n"_qs)));
        QTRY_COMPARE(m_model->result(), u" Abbiamo passato \n"_qs);
        QVERIFY(m_server->finishHeld());
        QTRY_COMPARE(m_model->state(), State::done);
        QCOMPARE(m_model->result(), u"Abbiamo passato"_qs);
        QCOMPARE(m_model->activeEngine(), u"ollama"_qs);
        // The entry is written after the history delay, here zero, so it may come just after the
        // state changes. It holds the name "Ollama", while activeEngine() gives the id "ollama".
        QTRY_COMPARE(HistoryStore::shared().entries().size(), 1);
        QCOMPARE(HistoryStore::shared().entries().first().engine, u"Ollama"_qs);
    }

    void deeplAfterOllamaFails()
    {
        store(u"ollamaURL"_qs, m_server->baseUrl().toString());
        QVERIFY(Keychain::set(u"deepl"_qs, u"key:fx"_qs));
        // Replies go out in the order queued: the 404 answers Ollama and the 200 answers DeepL.
        m_server->enqueue(Reply::json(404, "{}"));
        m_server->enqueue(Reply::json(200, "{\"translations\":[{\"text\":\"Abbiamo\"}]}"));
        m_model->start(kFrench);
        QTRY_COMPARE(m_model->state(), State::done);
        QCOMPARE(m_model->notes(), QStringList{u"Ollama: modello gemma3:4b non disponibile"_qs});
        QCOMPARE(m_model->result(), u"Abbiamo"_qs);
        QCOMPARE(m_model->engine(), u"DeepL"_qs);
        // The last request is DeepL's, and the stored key goes out whole, with its ":fx" ending.
        QCOMPARE(m_server->lastRequest().header("Authorization"),
                 QByteArray("DeepL-Auth-Key key:fx"));
    }

    void forcedEngineFails()
    {
        store(u"eng.groq.url"_qs, QString(m_server->baseUrl().toString() + u"/openai/v1"_qs));
        QVERIFY(Keychain::set(u"eng.groq"_qs, u"gk"_qs));
        // A default reply answers any number of requests, so a retry or a step to another engine
        // would be served and would show in the count of one below.
        m_server->setDefaultReply(Reply::json(401, "{}"));
        m_model->setSource(kFrench);
        // No start() follows: choosing an engine while a source is set is what begins the run.
        m_model->setEngine(u"groq"_qs); // its switch is off: forced engines are tried anyway
        QTRY_COMPARE(m_model->state(), State::failed);
        QCOMPARE(m_model->notes(), QStringList{u"Groq: chiave non valida o non autorizzata"_qs});
        QCOMPARE(m_model->result(), u"Il motore scelto non è riuscito a tradurre."_qs);
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(m_server->lastRequest().path, u"/openai/v1/chat/completions"_qs);
    }

    void supersededRunWritesNothing()
    {
        store(u"ollamaURL"_qs, m_server->baseUrl().toString());
        m_server->enqueue(Reply::held());
        m_model->start(kFrench);
        QTRY_COMPARE(m_server->requestCount(), 1);
        QVERIFY(m_server->pushPiece(ollamaLine(u"vecchio"_qs)));
        QTRY_COMPARE(m_model->result(), u"vecchio"_qs);

        // A newer text replaces the run; the old stream's pieces must not show any more.
        store(u"ollamaEnabled"_qs, false);
        // With Ollama switched off the second run goes straight to DeepL, so this reply is its
        // answer and the final count is two, one request for each run.
        m_server->enqueue(Reply::json(200, "{\"translations\":[{\"text\":\"nuovo\"}]}"));
        QVERIFY(Keychain::set(u"deepl"_qs, u"k"_qs));
        // The aborted stream ends inside start(); its chain must not go on to other engines.
        QSignalSpy notes(m_model.get(), &PanelModel::notesChanged);
        m_model->start(u"Hello there, how are you doing today my friend?"_qs);
        // Checked before the event loop runs again, so it sees just the signals sent from inside
        // start().
        QCOMPARE(notes.count(), 0);
        QTRY_COMPARE(m_model->state(), State::done);
        m_server->pushPiece(ollamaLine(u" ancora"_qs)); // may fail: the client aborted
        m_server->finishHeld();
        // Something that must not happen can't be waited for, so late pieces get a moment to
        // arrive before the checks.
        QTest::qWait(20);
        QCOMPARE(m_model->result(), u"nuovo"_qs);
        QVERIFY(m_model->notes().isEmpty());
        QCOMPARE(notes.count(), 0);
        QCOMPARE(m_server->requestCount(), 2);
    }

    // A model deleted mid-run aborts its request and emits nothing while it goes.
    void deletedModelSaysNothing()
    {
        store(u"ollamaURL"_qs, m_server->baseUrl().toString());
        // The key and the default reply give the chain somewhere to go: if the abort were taken
        // for an Ollama failure, DeepL would be asked and the count would reach two.
        QVERIFY(Keychain::set(u"deepl"_qs, u"k"_qs));
        m_server->enqueue(Reply::held());
        m_server->setDefaultReply(Reply::json(200, "{\"translations\":[{\"text\":\"no\"}]}"));
        m_model->start(kFrench);
        QTRY_COMPARE(m_server->requestCount(), 1);
        QStringList seen;
        // The listeners are attached after the run has begun, so its ordinary start is not
        // recorded. They capture the raw pointer because unique_ptr::reset() clears m_model before
        // it deletes the object, and m_model.get() would be null inside a signal sent from the
        // destructor.
        for (const auto signal : {&PanelModel::stateChanged, &PanelModel::notesChanged,
                                  &PanelModel::resultChanged, &PanelModel::engineChanged})
            connect(m_model.get(), signal, this, [&seen, model = m_model.get()] {
                seen.append(model->engine() + u':' + model->notes().join(u'|'));
            });
        m_model.reset();
        QCOMPARE(seen, QStringList());
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTranslationChain)
#include "tst_translationchain.moc"
