/*
 * Checks how a signed list of update feeds is verified, fetched and stored, and how the feed in
 * use is chosen from it. The verify tests pass bytes, signature and key straight to
 * FeedDirectory::verify(). The refresh tests serve directory files and their ".sig" companions
 * from a mock TLS server, run FeedDirectory::refresh(), and then look at the requested paths and
 * at the settings. Those settings (serial, feed list, source list and active index) are the state
 * shared between refresh(), feedList(), activeFeed() and markFailed(), so most tests set them up
 * before the call.
 */
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "UpdateTestKit.h"
#include "app/FeedDirectory.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <qcoro/qcorotask.h>

using Reply = MockHttpServer::Reply;

namespace {

// Builds a directory with the right types in its three fields; rows that need a wrong type or an
// absent field write their JSON by hand. An info list left out becomes an empty array, not an
// absent key.
QByteArray directoryJson(qint64 serial, const QStringList &feeds, const QStringList &info = {})
{
    QJsonObject object;
    object.insert(u"serial"_qs, double(serial));
    object.insert(u"feeds"_qs, QJsonArray::fromStringList(feeds));
    object.insert(u"info"_qs, QJsonArray::fromStringList(info));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// feedsOf(2) gives the https addresses on hosts u0 and u1. The tests also use it to fill the info
// list, which has the same form.
QStringList feedsOf(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("https://u%1.example.org/appcast.xml").arg(i));
    return out;
}

// Blocks until the coroutine has finished, so a test can check settings and requests on the next
// line.
void refresh(const QByteArray &key, const std::optional<QString> &baked)
{
    QCoro::waitFor(FeedDirectory::refresh(key, baked));
}

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

// A signed directory file and its signature, served under a folder of the mock server.
struct Published
{
    QByteArray directory;
    // The Base64 text, which may end in a line break as in a file.
    QByteArray signature;
};

} // namespace

class TestFeedDirectory : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

private Q_SLOTS:
    // Several tests check that a key is absent, or rely on starting without a stored serial, so
    // settings must not carry over between tests or data rows.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void verify_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("signedData");     // what the signature was made over
        QTest::addColumn<QByteArray>("signatureDecor"); // "%1" stands for the Base64 text
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<bool>("accepted");

        const QByteArray good = directoryJson(3, feedsOf(2), {u"https://i.example.org/d.json"_qs});
        QByteArray changed = good;
        // Whatever byte stands at index 10, this puts a different one there, so the data can no
        // longer match the signature made over good.
        changed[10] = changed[10] == '1' ? '2' : '1';
        QTest::newRow("valid") << good << good << QByteArray("%1") << 32 << true;
        QTest::newRow("one byte changed") << changed << good << QByteArray("%1") << 32 << false;
        QTest::newRow("trailing line break") << good << good << QByteArray("%1\n") << 32 << true;
        // White space around the Base64 text is tolerated; the next row shows that a break inside
        // it is not.
        QTest::newRow("spaces and breaks around")
            << good << good << QByteArray(" \r\n\t%1 \r\n") << 32 << true;
        QTest::newRow("line break inside") << good << good << QByteArray("@break") << 32 << false;
        QTest::newRow("padding missing") << good << good << QByteArray("@nopad") << 32 << false;
        QTest::newRow("empty signature") << good << good << QByteArray("") << 32 << false;
        QTest::newRow("key too short") << good << good << QByteArray("%1") << 31 << false;
        QTest::newRow("key too long") << good << good << QByteArray("%1") << 33 << false;

        // Signs exactly the JSON it is given with a full-length key, so a refusal in these rows
        // can only come from the content.
        const auto row = [](const char *name, const QByteArray &json, bool accepted) {
            QTest::newRow(name) << json << json << QByteArray("%1") << 32 << accepted;
        };
        // Five is the most a list may hold: this row passes, while six feeds, or six sources in
        // info, are refused. The empty info list here is fine, unlike the empty feed list two rows
        // down.
        row("five feeds", directoryJson(1, feedsOf(5)), true);
        row("six feeds", directoryJson(1, feedsOf(6)), false);
        row("no feeds", directoryJson(1, {}), false);
        row("six sources", directoryJson(1, feedsOf(1), feedsOf(6)), false);
        row("http feed", directoryJson(1, {u"http://a.example.org/appcast.xml"_qs}), false);
        // QUrl turns a scheme into lower case when it parses, so a check of QUrl::scheme() alone
        // would let this one through.
        row("upper-case scheme", directoryJson(1, {u"HTTPS://a.example.org/appcast.xml"_qs}),
            false);
        row("http source", directoryJson(1, feedsOf(1), {u"http://a.example.org/d.json"_qs}),
            false);
        // This parses as a URL with the scheme https and a relative path, so the scheme alone is
        // not enough.
        row("no host", directoryJson(1, {u"https:appcast.xml"_qs}), false);
        row("serial as text",
            "{\"serial\":\"3\",\"feeds\":[\"https://a.example.org/x\"],\"info\":[]}", false);
        row("fractional serial",
            "{\"serial\":3.5,\"feeds\":[\"https://a.example.org/x\"],\"info\":[]}", false);
        // An absent info list is refused, although an empty one is accepted.
        row("info missing", "{\"serial\":3,\"feeds\":[\"https://a.example.org/x\"]}", false);
        row("feed not a string", "{\"serial\":3,\"feeds\":[7],\"info\":[]}", false);
        row("not an object", "[1,2,3]", false);
        // Unknown keys do not spoil a directory, so fields can be added without older readers
        // refusing it.
        row("other keys ignored",
            "{\"serial\":3,\"feeds\":[\"https://a.example.org/x\"],\"info\":[],\"note\":{\"a\":1}}",
            true);
    }

    void verify()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, signedData);
        QFETCH(QByteArray, signatureDecor);
        QFETCH(int, keyLength);
        QFETCH(bool, accepted);

        UpdateTestKit kit;
        const QByteArray base64 = kit.sign(signedData);
        QByteArray signature;
        // The two "@" words are markers for changes a "%1" pattern cannot express. The break goes
        // in after 40 characters, between two groups of four, so a decoder that skips line breaks
        // would still get the right bytes.
        if (signatureDecor == "@break")
            signature = base64.left(40) + '\n' + base64.mid(40);
        else if (signatureDecor == "@nopad")
            signature = QByteArray(base64).replace('=', "");
        else
            signature = QByteArray(signatureDecor).replace("%1", base64);
        QByteArray key = kit.publicKey();
        // A length of 31 cuts the key and 33 adds a zero byte to it, while 32 keeps it as it is.
        key.resize(keyLength, '\0');

        const auto info = FeedDirectory::verify(data, QString::fromUtf8(signature), key);
        QCOMPARE(info.has_value(), accepted);
        if (accepted) {
            // Compares with the JSON parsed afresh, so the order of the feeds and sources must be
            // kept as well.
            const QJsonObject object = QJsonDocument::fromJson(data).object();
            QCOMPARE(info->serial, object.value(u"serial"_qs).toInteger());
            QCOMPARE(QJsonArray::fromStringList(info->feeds), object.value(u"feeds"_qs).toArray());
            QCOMPARE(QJsonArray::fromStringList(info->info), object.value(u"info"_qs).toArray());
        }
    }

    void verifyNeedsTheMatchingKey()
    {
        UpdateTestKit signer;
        UpdateTestKit other;
        const QByteArray data = directoryJson(1, feedsOf(1));
        // Data and signature are the same in both calls; only the key differs.
        QVERIFY(FeedDirectory::verify(data, QString::fromLatin1(signer.sign(data)),
                                      signer.publicKey()));
        QVERIFY(!FeedDirectory::verify(data, QString::fromLatin1(signer.sign(data)),
                                       other.publicKey()));
    }

    void feedListAndActiveFeed()
    {
        const QString c = u"https://c.example.org/appcast.xml"_qs;
        // First start: only the built-in address, and nothing without one.
        QCOMPARE(FeedDirectory::activeFeed(c), c);
        QCOMPARE(FeedDirectory::activeFeed(std::nullopt), std::nullopt);

        // Plain letters will do as addresses, because feedList() and activeFeed() return stored
        // strings without checking their form.
        defaults().setValue(FeedDirectory::kFeedList, QJsonArray{u"A"_qs, u"B"_qs});
        // The built-in address comes last, behind the stored ones. If it is among them already, as
        // B is in the next check, it is not added again.
        QCOMPARE(FeedDirectory::feedList(c), (QStringList{u"A"_qs, u"B"_qs, c}));
        QCOMPARE(FeedDirectory::feedList(u"B"_qs), (QStringList{u"A"_qs, u"B"_qs}));
        QCOMPARE(defaults().stringList(FeedDirectory::kFeedList),
                 (QStringList{u"A"_qs, u"B"_qs})); // the built-in one is never stored

        defaults().setValue(FeedDirectory::kFeedActive, 7);
        QCOMPARE(FeedDirectory::activeFeed(c), u"B"_qs); // 7 of 3 -> 1
        // A negative index counts as 0. Wrapping it around the three feeds would never give A: -4
        // would become 2, which is the built-in feed.
        defaults().setValue(FeedDirectory::kFeedActive, -4);
        QCOMPARE(FeedDirectory::activeFeed(c), u"A"_qs);
        // Taken as a number, the text "2" would select the built-in feed; the expected A shows
        // that it is not converted.
        defaults().setValue(FeedDirectory::kFeedActive, u"2"_qs); // not a number: 0
        QCOMPARE(FeedDirectory::activeFeed(c), u"A"_qs);
    }

    void markFailedCycles()
    {
        const QString c = u"https://c.example.org/appcast.xml"_qs;
        defaults().setValue(FeedDirectory::kFeedList, QJsonArray{u"A"_qs, u"B"_qs});
        QStringList used;
        for (int i = 0; i < 4; ++i) {
            used.append(*FeedDirectory::activeFeed(c));
            FeedDirectory::markFailed(c);
        }
        QCOMPARE(used, (QStringList{u"A"_qs, u"B"_qs, c, u"A"_qs}));
        // The index went 0, 1, 2, 0 while the feeds were used, and the fourth failure moved it on
        // to 1.
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedActive), 1);

        // A failure always moves on from the feed that was in use, even from a stored value
        // out of range.
        defaults().setValue(FeedDirectory::kFeedActive, -4);
        // -4 is in use as 0, so the next feed is number 1. Adding 1 to the stored value would give
        // -3, which is read as 0 again and would stay on A.
        FeedDirectory::markFailed(c);
        QCOMPARE(FeedDirectory::activeFeed(c), u"B"_qs);
        defaults().setValue(FeedDirectory::kFeedActive, 7);
        // 7 is in use as 1 (7 modulo 3), so the failure moves on to 2, the built-in feed.
        FeedDirectory::markFailed(c);
        QCOMPARE(FeedDirectory::activeFeed(c), c);

        // One feed only: nothing to move to.
        defaults().setValue(FeedDirectory::kFeedList, QJsonArray{c});
        // Removed first, so that contains() shows whether markFailed() has written anything. The
        // stored list holds only c, which is the built-in address too, so there is one feed.
        defaults().remove(FeedDirectory::kFeedActive);
        FeedDirectory::markFailed(c);
        QVERIFY(!defaults().contains(FeedDirectory::kFeedActive));
        // Without a built-in address the stored list still has its single entry, and the index
        // stays unwritten.
        FeedDirectory::markFailed(std::nullopt);
        QVERIFY(!defaults().contains(FeedDirectory::kFeedActive));
    }

    void firstStartFetchesTheBuiltInSource()
    {
        UpdateTestKit kit;
        MockHttpServer server(MockHttpServer::Transport::Tls);
        const QByteArray dir = directoryJson(4, {server.baseUrl().toString() + u"/f1.xml"_qs},
                                             {server.baseUrl().toString() + u"/more.json"_qs});
        // The served signature ends in a line break, so the tolerance for it is tested through a
        // whole refresh too.
        serve(server, {{u"/u/feed-info.json"_qs, {dir, kit.sign(dir) + '\n'}}});

        const QString baked = server.baseUrl().toString() + u"/u/appcast.xml"_qs;
        refresh(kit.publicKey(), baked);

        // The directory is asked for first and its signature second. The source named in its info
        // list is stored for later, but not fetched in this run.
        QCOMPARE(paths(server),
                 (QStringList{u"/u/feed-info.json"_qs, u"/u/feed-info.json.sig"_qs}));
        QCOMPARE(server.requests().at(0).method, QByteArray("GET"));
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedSerial), 4);
        QCOMPARE(defaults().stringList(FeedDirectory::kFeedList),
                 QStringList{server.baseUrl().toString() + u"/f1.xml"_qs});
        QCOMPARE(defaults().stringList(FeedDirectory::kFeedInfoList),
                 QStringList{server.baseUrl().toString() + u"/more.json"_qs});
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedActive), 0);
        // The stored feed now comes before the built-in address.
        QCOMPARE(FeedDirectory::activeFeed(baked), server.baseUrl().toString() + u"/f1.xml"_qs);
    }

    void builtInSourceDerivation_data()
    {
        QTest::addColumn<QString>("bakedPath");
        QTest::addColumn<QString>("sourcePath");
        QTest::newRow("appcast") << u"/a/appcast.xml"_qs << u"/a/feed-info.json"_qs;
        // Each "appcast.xml" in the address is replaced, in folder names too, and not just the
        // last one.
        QTest::newRow("every occurrence")
            << u"/appcast.xml/appcast.xml"_qs << u"/feed-info.json/feed-info.json"_qs;
        // Without an exact match the address stays as it is, so the feed's own address is asked
        // for as the directory.
        QTest::newRow("case-sensitive") << u"/a/Appcast.xml"_qs << u"/a/Appcast.xml"_qs;
        QTest::newRow("other name") << u"/a/updates.rss"_qs << u"/a/updates.rss"_qs;
    }

    void builtInSourceDerivation()
    {
        QFETCH(QString, bakedPath);
        QFETCH(QString, sourcePath);
        UpdateTestKit kit;
        MockHttpServer server(MockHttpServer::Transport::Tls);
        // Only the requested paths matter here, so no directory is served.
        refresh(kit.publicKey(), server.baseUrl().toString() + bakedPath);
        QCOMPARE(paths(server), (QStringList{sourcePath, sourcePath + u".sig"_qs}));
    }

    void higherSerialIsStoredOnce()
    {
        UpdateTestKit kit;
        MockHttpServer server(MockHttpServer::Transport::Tls);
        const QByteArray dir = directoryJson(3, feedsOf(2), feedsOf(1));
        serve(server, {{u"/feed-info.json"_qs, {dir, kit.sign(dir)}}});
        // A stored serial of 2 makes the served 3 newer. The active index 2 is there to be reset,
        // since it refers to a place in the old list.
        defaults().setValue(FeedDirectory::kFeedSerial, 2);
        defaults().setValue(FeedDirectory::kFeedList, QJsonArray{u"https://old.example.org/a"_qs});
        defaults().setValue(FeedDirectory::kFeedActive, 2);

        // Every key arrives in one batch: whoever hears of any finds all four.
        QList<qint64> serialsSeen;
        // Connected after the setup writes, so their signals are not recorded. The signal comes
        // once for each changed key, hence four entries; had the keys been written one by one, a
        // signal sent before the serial was stored would have added a 2.
        connect(&defaults(), &UserDefaults::changed, this, [&](const QString &) {
            serialsSeen.append(defaults().intValue(FeedDirectory::kFeedSerial).value_or(-1));
        });
        const QString baked = server.baseUrl().toString() + u"/appcast.xml"_qs;
        refresh(kit.publicKey(), baked);
        QCOMPARE(serialsSeen, (QList<qint64>{3, 3, 3, 3}));
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedSerial), 3);
        QCOMPARE(defaults().stringList(FeedDirectory::kFeedList), feedsOf(2));
        QCOMPARE(defaults().stringList(FeedDirectory::kFeedInfoList), feedsOf(1));
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedActive), 0);

        // The same directory again: nothing changes, not even the feed in use.
        FeedDirectory::markFailed(baked);
        // Drops the signal of markFailed(), which has just moved the index from 0 to 1. The
        // refresh must leave that 1 alone, or each check would return to the feed that failed.
        serialsSeen.clear();
        refresh(kit.publicKey(), baked);
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedActive), 1);
        QVERIFY(serialsSeen.isEmpty());
    }

    void acceptedEqualSerialEndsTheSearch()
    {
        UpdateTestKit kit;
        MockHttpServer server(MockHttpServer::Transport::Tls);
        const QByteArray two = directoryJson(2, feedsOf(1));
        const QByteArray five = directoryJson(5, feedsOf(3));
        serve(server,
              {{u"/one.json"_qs, {two, kit.sign(two)}}, {u"/two.json"_qs, {five, kit.sign(five)}}});
        defaults().setValue(FeedDirectory::kFeedSerial, 2);
        // The newer directory is second in the list. The first one carries the serial already
        // stored, and being valid it is enough to stop, so serial 5 is not found in this run.
        defaults().setValue(
            FeedDirectory::kFeedInfoList,
            QJsonArray::fromStringList(sources(server, {u"/one.json"_qs, u"/two.json"_qs})));
        refresh(kit.publicKey(), std::nullopt);
        QCOMPARE(paths(server), (QStringList{u"/one.json"_qs, u"/one.json.sig"_qs}));
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedSerial), 2);
        // The feed list was not set up, so its absence shows that an equal serial writes nothing.
        QVERIFY(!defaults().contains(FeedDirectory::kFeedList));
    }

    void failedSourceIsSkipped_data()
    {
        QTest::addColumn<int>("directoryStatus");
        QTest::addColumn<int>("signatureStatus");
        QTest::addColumn<QByteArray>("fault");
        // In the rows with an odd status the body and the signature are both good, so the status
        // alone must cause the refusal. Even 201 is not taken for 200.
        QTest::newRow("directory 304") << 304 << 200 << QByteArray();
        QTest::newRow("directory 404") << 404 << 200 << QByteArray();
        QTest::newRow("signature 304") << 200 << 304 << QByteArray();
        QTest::newRow("signature 404") << 200 << 404 << QByteArray();
        QTest::newRow("directory 201") << 201 << 200 << QByteArray();
        QTest::newRow("signed over other bytes") << 200 << 200 << QByteArray("other bytes");
        QTest::newRow("six feeds") << 200 << 200 << QByteArray("six feeds");
        QTest::newRow("signature not UTF-8") << 200 << 200 << QByteArray("not utf-8");
        QTest::newRow("directory too large") << 200 << 200 << QByteArray("too large");
    }

    void failedSourceIsSkipped()
    {
        QFETCH(int, directoryStatus);
        QFETCH(int, signatureStatus);
        QFETCH(QByteArray, fault);
        UpdateTestKit kit;
        MockHttpServer server(MockHttpServer::Transport::Tls);
        // Serial 9 is above the 4 of the good source, so a bad directory accepted by mistake would
        // show in the stored serial.
        QByteArray bad =
            fault == "six feeds" ? directoryJson(9, feedsOf(6)) : directoryJson(9, feedsOf(1));
        // With "other bytes" the signature covers one extra space that is not served.
        QByteArray badSignature = kit.sign(fault == "other bytes" ? bad + ' ' : bad);
        // The byte 0xff does not occur in valid UTF-8, so the signature file cannot be decoded as
        // text.
        if (fault == "not utf-8")
            badSignature += "\xff";
        // Adding kMaxBytes spaces puts the body over the limit, whatever the length of the JSON
        // before them.
        if (fault == "too large")
            bad += QByteArray(FeedDirectory::kMaxBytes, ' ');
        const QByteArray good = directoryJson(4, feedsOf(2));
        const QByteArray goodSignature = kit.sign(good);
        // The handler refers to local variables, which works because refresh() below waits until
        // the fetches are over.
        server.setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == u"/bad.json")
                return Reply::text(directoryStatus, bad);
            if (request.path == u"/bad.json.sig")
                return Reply::text(signatureStatus, badSignature);
            if (request.path == u"/good.json")
                return Reply::text(200, good);
            if (request.path == u"/good.json.sig")
                return Reply::text(200, goodSignature);
            return Reply::text(404, "");
        });
        defaults().setValue(
            FeedDirectory::kFeedInfoList,
            QJsonArray::fromStringList(sources(server, {u"/bad.json"_qs, u"/good.json"_qs})));
        refresh(kit.publicKey(), std::nullopt);
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedSerial), 4);
        QCOMPARE(defaults().stringList(FeedDirectory::kFeedList), feedsOf(2));
        // The last request shows that the search went on to the second source and ended there.
        QCOMPARE(paths(server).last(), u"/good.json.sig"_qs);
    }

    void transportErrorSkipsWithoutSignature()
    {
        UpdateTestKit kit;
        MockHttpServer server(MockHttpServer::Transport::Tls);
        const QByteArray good = directoryJson(4, feedsOf(2));
        const QByteArray goodSignature = kit.sign(good);
        server.setHandler([&](const MockHttpServer::Request &request) {
            // The connection closes without any HTTP status, unlike the 404 and 304 answers above.
            if (request.path == u"/down.json")
                return Reply::closeWithoutReply();
            if (request.path == u"/good.json")
                return Reply::text(200, good);
            if (request.path == u"/good.json.sig")
                return Reply::text(200, goodSignature);
            return Reply::text(200, "");
        });
        defaults().setValue(
            FeedDirectory::kFeedInfoList,
            QJsonArray::fromStringList(sources(server, {u"/down.json"_qs, u"/good.json"_qs})));
        refresh(kit.publicKey(), std::nullopt);
        // With no directory to check, asking for its signature would be a wasted request.
        QVERIFY(!paths(server).contains(u"/down.json.sig"_qs));
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedSerial), 4);
    }

    // A source that trickles its bytes is given up at the fetch's deadline and the next one is
    // tried.
    void trickledSourceIsGivenUp_data()
    {
        QTest::addColumn<QString>("slow");
        QTest::newRow("directory") << u"/slow.json"_qs;
        QTest::newRow("signature") << u"/slow.json.sig"_qs;
    }

    void trickledSourceIsGivenUp()
    {
        using namespace std::chrono_literals;
        QFETCH(QString, slow);
        UpdateTestKit kit;
        // Cuts the wait to 150 ms for this test, so that a trickled reply does not hold it up for
        // the full timeout.
        kit.shortenDeadlines(150ms);
        MockHttpServer server(MockHttpServer::Transport::Tls);
        const QByteArray good = directoryJson(4, feedsOf(2));
        const QByteArray goodSignature = kit.sign(good);
        server.setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == slow)
                return UpdateTestKit::trickle();
            // Reached only when the signature is the slow one: the directory must then arrive
            // intact, or the signature would not be asked for.
            if (request.path == u"/slow.json")
                return Reply::text(200, good);
            if (request.path == u"/good.json")
                return Reply::text(200, good);
            if (request.path == u"/good.json.sig")
                return Reply::text(200, goodSignature);
            return Reply::text(404, "");
        });
        defaults().setValue(
            FeedDirectory::kFeedInfoList,
            QJsonArray::fromStringList(sources(server, {u"/slow.json"_qs, u"/good.json"_qs})));
        // Polls a flag where the other tests block in waitFor(), so a refresh that hangs makes
        // QTRY_VERIFY fail after its timeout and does not stop the whole run.
        bool done = false;
        auto refresh = FeedDirectory::refresh(kit.publicKey(), std::nullopt);
        refresh.then([&done] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(defaults().intValue(FeedDirectory::kFeedSerial), 4);
        QCOMPARE(paths(server).last(), u"/good.json.sig"_qs);
        // The fetches must still ask for the real kFetchTimeout; the kit shortens only the wait
        // itself. The loop covers directories and signatures alike.
        for (const QString &path : paths(server))
            QCOMPARE(kit.deadline(path), std::chrono::milliseconds(FeedDirectory::kFetchTimeout));
    }

    void onlyHttpsIsFetched()
    {
        UpdateTestKit kit;
        MockHttpServer plain;
        MockHttpServer secure(MockHttpServer::Transport::Tls);
        const QByteArray dir = directoryJson(4, feedsOf(1));
        // The directory on the plain server is valid and newer than nothing, so fetching it either
        // way would store serial 4.
        serve(plain, {{u"/d.json"_qs, {dir, kit.sign(dir)}}});
        // An https source that redirects to http is refused as well.
        secure.setDefaultReply(Reply::redirect(QUrl(plain.baseUrl().toString() + u"/d.json"_qs)));
        defaults().setValue(
            FeedDirectory::kFeedInfoList,
            QJsonArray::fromStringList({plain.baseUrl().toString() + u"/d.json"_qs,
                                        secure.baseUrl().toString() + u"/r.json"_qs}));
        refresh(kit.publicKey(), std::nullopt);
        // Zero covers both routes to the plain server: its own entry in the source list and the
        // redirect from the secure one.
        QCOMPARE(plain.requestCount(), 0);
        // Shows that the https source was really tried. It is no exact count, because a request
        // may be sent again.
        QVERIFY(secure.requestCount() >= 1);
        QVERIFY(!defaults().contains(FeedDirectory::kFeedSerial));
    }

    void noKeyNoRefresh()
    {
        MockHttpServer server(MockHttpServer::Transport::Tls);
        // Calls refresh() directly, since the helper above takes a key that is present. With
        // nothing to verify against, not even the built-in source is asked.
        QCoro::waitFor(
            FeedDirectory::refresh(std::nullopt, server.baseUrl().toString() + u"/appcast.xml"_qs));
        QCOMPARE(server.requestCount(), 0);
    }

private:
    static void serve(MockHttpServer &server, const QHash<QString, Published> &files)
    {
        // The handler keeps its own copy of files, because callers pass a temporary and requests
        // arrive after serve() has returned.
        server.setHandler([files](const MockHttpServer::Request &request) {
            for (auto it = files.begin(); it != files.end(); ++it) {
                if (request.path == it.key())
                    return Reply::text(200, it->directory, "application/json");
                if (request.path == it.key() + u".sig")
                    return Reply::text(200, it->signature);
            }
            return Reply::text(404, "");
        });
    }

    static QStringList paths(const MockHttpServer &server)
    {
        QStringList out;
        for (const auto &request : server.requests()) {
            // Only neighbours are merged: requests a, a, b, a give a, b, a, so a path asked for
            // again later still shows.
            if (out.isEmpty() || out.last() != request.path) // a resent request counts once
                out.append(request.path);
        }
        return out;
    }

    // Keeps the order of the paths, which matters because refresh() tries the sources in the order
    // they are stored.
    static QStringList sources(const MockHttpServer &server, const QStringList &paths)
    {
        QStringList out;
        for (const QString &path : paths)
            out.append(server.baseUrl().toString() + path);
        return out;
    }
};

QTEST_GUILESS_MAIN(TestFeedDirectory)
#include "tst_feeddirectory.moc"
