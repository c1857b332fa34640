/*
 * Checks which host, path and header DeepL calls use and how often the connection is warmed up.
 * Two mock servers play the free and the pro host, so the one that counts a request tells which
 * plan was chosen. A fake clock stands in for the real one in the throttle of prewarm(), so the
 * tests step through seconds without waiting. init() and cleanup() run around each data row and
 * swap the process-wide endpoints and clock in and out.
 */
#include "EngineCalls.h"
#include "FakeClock.h"
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "engines/DeepLEngine.h"
#include "engines/EngineEndpoints.h"
#include "engines/Keychain.h"
#include "platform/UserDefaults.h"

#include <QTest>

using namespace std::chrono_literals;
using Reply = MockHttpServer::Reply;

class TestDeepLEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MockHttpServer> m_free;
    std::unique_ptr<MockHttpServer> m_pro;
    FakeClock m_clock;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_free = std::make_unique<MockHttpServer>();
        m_pro = std::make_unique<MockHttpServer>();
        // All addresses start at the pro server and only the free one is moved, so a request for
        // the wrong plan lands on a server that counts it.
        EngineEndpoints endpoints = EngineEndpoints::allAt(m_pro->baseUrl());
        endpoints.deeplFree = m_free->baseUrl().toString();
        EngineEndpoints::setCurrent(endpoints);
        for (MockHttpServer *server : {m_free.get(), m_pro.get()})
            server->setDefaultReply(Reply::json(200, "{\"translations\":[{\"text\":\"Ciao\"}]}"));
        DeepLEngine::setClock(&m_clock);
    }

    void cleanup()
    {
        m_free.reset();
        m_pro.reset();
        EngineEndpoints::setCurrent(EngineEndpoints::production());
        DeepLEngine::setClock(nullptr);
        m_env.reset();
    }

    // A free-plan key (":fx", tested as stored) goes to the free host, any other to the pro one.
    void hostChoice_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("free");
        QTest::newRow("free") << u"abc:fx"_qs << true;
        QTest::newRow("pro") << u"abc"_qs << false;
        QTest::newRow("upper case FX") << u"abc:FX"_qs << false;
    }

    void hostChoice()
    {
        QFETCH(QString, key);
        QFETCH(bool, free);
        MockHttpServer &chosen = free ? *m_free : *m_pro;
        MockHttpServer &other = free ? *m_pro : *m_free;

        QCOMPARE(outcome(DeepLEngine::translate(u"Hello"_qs, Target::italian(), key, {})),
                 u"Ciao"_qs);
        QCOMPARE(chosen.lastRequest().path, u"/v2/translate"_qs);
        QCOMPARE(chosen.lastRequest().header("Authorization"), "DeepL-Auth-Key " + key.toUtf8());

        // translate() was handed its key, but prewarm() takes none and looks in the store. It also
        // returns before the reply is in, hence the polling for a second request after the
        // translation's.
        Keychain::set(u"deepl"_qs, key);
        DeepLEngine::prewarm();
        QTRY_COMPARE(chosen.requestCount(), 2);
        QCOMPARE(chosen.lastRequest().method, QByteArray("GET"));
        QCOMPARE(chosen.lastRequest().path, u"/v2/usage"_qs);
        QCOMPARE(chosen.lastRequest().header("Authorization"), "DeepL-Auth-Key " + key.toUtf8());
        QCOMPARE(other.requestCount(), 0);
    }

    void translateIgnoresTheSwitch()
    {
        UserDefaults::standard().setValue(u"deeplEnabled"_qs, false);
        QCOMPARE(outcome(DeepLEngine::translate(u"Hello"_qs, Target::italian(), u"k"_qs, {})),
                 u"Ciao"_qs);
    }

    // At most one warm-up per 8 s, and only with a key and DeepL switched on.
    void prewarm_data()
    {
        QTest::addColumn<QString>("key");       // in the secrets store; empty: none
        QTest::addColumn<QJsonValue>("oldKey"); // the older user default
        QTest::addColumn<QJsonValue>("enabled");
        QTest::addColumn<QList<int>>("callsAt"); // seconds
        QTest::addColumn<int>("sent");
        const QJsonValue none;
        // The call at 0 s goes out and the one at 3 s is too early. Of those at 8 and 9 s just one
        // goes out, whichever side of the limit the exact 8 s falls on, so the row expects 2.
        QTest::newRow("throttled") << u"k"_qs << none << none << QList<int>{0, 3, 8, 9} << 2;
        QTest::newRow("every 9 s") << u"k"_qs << none << none << QList<int>{0, 9, 18} << 3;
        QTest::newRow("switched off") << u"k"_qs << none << QJsonValue(false) << QList<int>{0} << 0;
        QTest::newRow("no key") << QString() << none << none << QList<int>{0} << 0;
        QTest::newRow("older stored key")
            << QString() << QJsonValue(u"old"_qs) << none << QList<int>{0} << 1;
        QTest::newRow("key with line break") << u"k\nx"_qs << none << none << QList<int>{0} << 0;
    }

    void prewarm()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, oldKey);
        QFETCH(QJsonValue, enabled);
        QFETCH(QList<int>, callsAt);
        QFETCH(int, sent);

        if (!key.isEmpty())
            Keychain::set(u"deepl"_qs, key);
        UserDefaults::standard().setValue(u"deeplKey"_qs, oldKey);
        UserDefaults::standard().setValue(u"deeplEnabled"_qs, enabled);
        SentRequests requests;
        int elapsed = 0;
        for (int at : callsAt) {
            // The calls are listed in absolute seconds but the clock moves by steps: 0, 3, 8, 9
            // advance it by 0, 3, 5 and 1.
            m_clock.advance(std::chrono::seconds(at - elapsed));
            elapsed = at;
            DeepLEngine::prewarm();
        }
        // The hook has seen the requests by the time prewarm() returns, so this count can be read
        // at once; the server's own count needs the polling below.
        QCOMPARE(requests.all.size(), sent);
        for (const QNetworkRequest &request : requests.all)
            QCOMPARE(request.transferTimeout(), 5000);
        QTRY_COMPARE(m_pro->requestCount(), sent);
    }

    // A stop without a key still counts for the throttle.
    void prewarmWithoutKeyCounts()
    {
        SentRequests requests;
        DeepLEngine::prewarm();
        Keychain::set(u"deepl"_qs, u"k"_qs);
        m_clock.advance(5s);
        DeepLEngine::prewarm();
        // This is 5 s after the keyless call, so nothing goes out although a key is there now. At
        // 5 + 4 = 9 s the wait of 8 s is over, which also shows that the refused call at 5 s did
        // not start a new one.
        QCOMPARE(requests.all.size(), 0);
        m_clock.advance(4s);
        DeepLEngine::prewarm();
        QCOMPARE(requests.all.size(), 1);
    }
};

QTEST_MAIN(TestDeepLEngine)
#include "tst_deeplengine.moc"
