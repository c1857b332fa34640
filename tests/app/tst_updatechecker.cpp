/*
 * Runs UpdateChecker end to end against a local TLS server, along with the parts of Appcast and
 * UpdateDownload that can be called directly. A test usually sets the server's reply first, then
 * builds a checker with makeChecker(), runs checkNow() and, where a file matters, download(), and
 * compares the final state, the signals, the request count and the contents of the download
 * folder. feed() turns a list of FeedItem into the XML served, and the running version is fixed at
 * 1.4 build 27, which the expected results are measured against. The fixture members are rebuilt
 * for each data row, so no row sees another's files or requests.
 */
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "UpdateTestKit.h"
#include "app/Appcast.h"
#include "app/UpdateChecker.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Reply = MockHttpServer::Reply;
using State = UpdateChecker::State;
using Failure = UpdateDownload::Failure;

namespace {

// One feed entry as the tests write it, filled by position, so the order of the fields matters.
// The defaults let a row stop after the address: such an item announces length 0 and carries no
// signature.
struct FeedItem
{
    QString shortVersion;
    QString version;
    QString url;
    qint64 length = 0;
    QByteArray signature = {};
};

// Builds the feed by joining strings, without escaping: a bare & or < in a value would make the
// XML malformed. The prologue lands between the XML declaration and the root element, the place
// where a DOCTYPE is allowed.
QByteArray feed(const QList<FeedItem> &items, const QByteArray &prologue = {})
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + prologue +
                     "<rss version=\"2.0\" xmlns:vl=\"https://velmoranth.invalid/appcast\">"
                     "<channel><title>Velmoranth</title>";
    for (const FeedItem &item : items) {
        xml += "<item><title>Velmoranth " + item.shortVersion.toUtf8() + "</title>";
        // An empty version drops the element altogether instead of writing an empty one, so a row
        // can offer an item that has just one of the two versions.
        if (!item.version.isEmpty())
            xml += "<vl:version>" + item.version.toUtf8() + "</vl:version>";
        if (!item.shortVersion.isEmpty())
            xml +=
                "<vl:shortVersionString>" + item.shortVersion.toUtf8() + "</vl:shortVersionString>";
        // Inside CDATA an entity is plain text, so &amp; must come out of the parser unchanged;
        // offersOnlyNewer() compares against exactly that.
        xml += "<description><![CDATA[<p>Novità &amp; correzioni</p>]]></description>";
        // The enclosure is written even when the address is empty, which gives url="" for the row
        // without an address. An unset length is sent as length="0", the value the tests use for
        // an unknown size.
        xml += "<enclosure url=\"" + item.url.toUtf8() + "\" length=\"" +
               QByteArray::number(item.length) + "\" type=\"application/octet-stream\"";
        if (!item.signature.isEmpty())
            xml += " vl:edSignature=\"" + item.signature + "\"";
        xml += "/></item>";
    }
    return xml + "</channel></rss>";
}

// `levels` elements nested in one another, around `inner`.
QByteArray nested(int levels, const QByteArray &inner = "x")
{
    // nested(2) gives <n><n>x</n></n>. The string is built by repetition, so even 100,000 levels
    // cost no recursion here.
    return QByteArray("<n>").repeated(levels) + inner + QByteArray("</n>").repeated(levels);
}

// Hidden files are listed too, so a leftover partial file with a dot name would also fail a test
// that expects an empty folder.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Lets lists of FeedItem travel through the test table as column data. The macro specialises a Qt
// template and so has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FeedItem)

class TestUpdateChecker : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<UpdateTestKit> m_kit;
    std::unique_ptr<MockHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_downloads;
    std::unique_ptr<UpdateChecker> m_checker;
    // Paths handed to the reveal callback, in order. A successful download must add one entry, a
    // failed one none.
    QStringList m_revealed;

    // Needs a running m_server, so it can't be used in the _data functions, which run before
    // init(). The path must begin with a slash.
    QString url(const QString &path) const { return m_server->baseUrl().toString() + path; }

    // Replaces any earlier checker, so a signal spy has to be created after this call, on the new
    // object. Passing nullopt stands for a build or setup without a feed address.
    void makeChecker(const std::optional<QString> &feedAddress)
    {
        m_checker = std::make_unique<UpdateChecker>();
        m_checker->setFeedAddress([feedAddress] { return feedAddress; });
        m_checker->setPublicKey(m_kit->publicKey());
        // The reference point for the version rows: an item is newer if it beats 1.4 or, at 1.4,
        // beats build 27.
        m_checker->setRunningVersion(u"1.4"_qs, u"27"_qs);
        m_checker->setDownloadFolder(m_downloads->path());
        m_checker->setReveal([this](const QString &path) { m_revealed.append(path); });
    }

    // Checks and waits until the check has ended.
    void checkNow(bool userInitiated = true)
    {
        m_checker->check(userInitiated);
        // Keeps the event loop running until the state moves on, and passes at once if the check
        // ended inside check(). On a timeout the macro leaves only this helper, not the calling
        // test, so callers compare the state themselves.
        QTRY_VERIFY(m_checker->state() != State::Checking);
    }

private Q_SLOTS:
    // Qt Test calls this before each row but after the _data function. That is why tables hold raw
    // bytes and the tests do the signing and address building themselves.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_kit = std::make_unique<UpdateTestKit>();
        // TLS is needed because the checker refuses plain http, as feedOnlyOverHttps() shows.
        // Tests that need an http server create a second one locally.
        m_server = std::make_unique<MockHttpServer>(MockHttpServer::Transport::Tls);
        // Assigning a new folder deletes the one from the previous row together with its files.
        m_downloads = std::make_unique<QTemporaryDir>();
        // The test object lives through the whole run, so paths from an earlier row would
        // otherwise still be here.
        m_revealed.clear();
    }
    void cleanup()
    {
        // The checker goes first, while the server and kit it was set up with still exist.
        // Resetting an empty pointer does nothing, which covers tests that make no checker and the
        // download row that has already dropped the server.
        m_checker.reset();
        m_server.reset();
        m_kit.reset();
        m_env.reset();
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Parts compare as numbers: 10 is above 9, although as text "1.10" sorts before "1.9".
        QTest::newRow("numeric parts") << u"1.10"_qs << u"1.9"_qs << 1;
        QTest::newRow("missing part is zero") << u"1.0"_qs << u"1"_qs << 0;
        // The first differing part decides: 3 is below 4, so the extra .9 no longer counts.
        QTest::newRow("older") << u"1.3.9"_qs << u"1.4"_qs << -1;
        // A letter suffix marks something before the plain release, so 2.0b1 sorts below 2.0
        // although it is the longer string.
        QTest::newRow("pre-release first") << u"2.0b1"_qs << u"2.0"_qs << -1;
        QTest::newRow("pre-releases") << u"2.0b2"_qs << u"2.0b1"_qs << 1;
        QTest::newRow("build numbers") << u"28"_qs << u"27"_qs << 1;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(Appcast::compareVersions(a, b), order);
        // Swapping the arguments must flip the sign. The comparison is exact, so the function has
        // to return -1, 0 or 1 and not just some negative or positive number.
        QCOMPARE(Appcast::compareVersions(b, a), -order);
    }

    void predefinedEntitiesAreRead()
    {
        // The elements and edSignature have no vl: prefix here, unlike in feed(), so this also
        // pins that the parser takes the names without a namespace.
        const auto items =
            Appcast::parse("<rss><channel><item><title>Velmoranth &#233; &lt;2&gt;</title>"
                           "<shortVersionString>2.0</shortVersionString>"
                           "<enclosure url=\"https://example.invalid/f?a=1&amp;b=2\" length=\"5\" "
                           "edSignature=\"c2ln\"/></item></channel></rss>");
        QVERIFY(items);
        QCOMPARE(items->size(), 1);
        QCOMPARE(items->first().title, u"Velmoranth é <2>"_qs);
        // The &amp; in the attribute must arrive as a single &, otherwise the query would hold a
        // parameter called "amp;b".
        QCOMPARE(items->first().url, QUrl(u"https://example.invalid/f?a=1&b=2"_qs));
        QCOMPARE(items->first().length, 5);
        QCOMPARE(items->first().signature, u"c2ln"_qs);
    }

    // Nesting is read without recursion and ends the feed past a fixed depth, wherever it sits:
    // 100,000 levels once overflowed the stack.
    void deepNesting_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("read");
        // Each row's extra content sits before a version and enclosure that are fine by
        // themselves, so a refusal comes from the nesting. The explicit return type matters if
        // QT_USE_QSTRINGBUILDER is on, where + yields a builder that refers to its operands.
        const auto item = [](const QByteArray &inside) -> QByteArray {
            return "<rss><channel><item><shortVersionString>2.0</shortVersionString>" + inside +
                   "<enclosure url=\"https://example.invalid/f\" edSignature=\"c2ln\"/>"
                   "</item></channel></rss>";
        };
        const int deep = 100000;
        QTest::newRow("in the notes")
            << item("<description>" + nested(deep) + "</description>") << false;
        QTest::newRow("in an unknown element of an item") << item(nested(deep)) << false;
        QTest::newRow("in the enclosure")
            << item("<enclosure url=\"https://example.invalid/f\">" + nested(deep) + "</enclosure>")
            << false;
        QTest::newRow("in the channel")
            << QByteArray("<rss><channel>" + nested(deep) + "</channel></rss>") << false;
        QTest::newRow("under the root") << QByteArray("<rss>" + nested(deep) + "</rss>") << false;
        QTest::newRow("unclosed") << QByteArray("<rss>" + QByteArray("<n>").repeated(deep))
                                  << false;
        // The limit must leave room for ordinary markup: 40 levels are still read, and the text
        // inside them becomes the description without the surrounding tags.
        QTest::newRow("notes a few levels deep")
            << item("<description>" + nested(40, "<![CDATA[<p>Novità</p>]]>") + "</description>")
            << true;
    }

    void deepNesting()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, read);
        const auto items = Appcast::parse(xml);
        // No value means the feed was unreadable. That is different from an empty list, which is a
        // readable feed with nothing in it.
        QCOMPARE(items.has_value(), read);
        if (read) {
            QCOMPARE(items->size(), 1);
            QCOMPARE(items->first().description, u"<p>Novità</p>"_qs);
        }
    }

    void offersOnlyNewer_data()
    {
        QTest::addColumn<QList<FeedItem>>("items");
        QTest::addColumn<QString>("offered"); // empty: up to date
        const QString f = u"https://example.invalid/f.tar.gz"_qs;
        QTest::newRow("newer") << QList<FeedItem>{{u"1.5"_qs, u"30"_qs, f}} << u"1.5"_qs;
        QTest::newRow("same") << QList<FeedItem>{{u"1.4"_qs, u"27"_qs, f}} << QString();
        QTest::newRow("same version, higher build")
            << QList<FeedItem>{{u"1.4"_qs, u"28"_qs, f}} << u"1.4"_qs;
        // The short version decides before the build: 1.3 is below 1.4, so build 40 doesn't make
        // it an update over build 27.
        QTest::newRow("older") << QList<FeedItem>{{u"1.3"_qs, u"40"_qs, f}} << QString();
        // The newest item stands in the middle, so taking simply the first or the last one would
        // fail.
        QTest::newRow("newest of several") << QList<FeedItem>{{u"1.5"_qs, u"30"_qs, f},
                                                              {u"1.7"_qs, u"35"_qs, f},
                                                              {u"1.6"_qs, u"33"_qs, f}}
                                           << u"1.7"_qs;
        // Without a short version the build version takes its place, both in the comparison (1.4.1
        // is above 1.4) and as the version shown.
        QTest::newRow("build version only")
            << QList<FeedItem>{{QString(), u"1.4.1"_qs, f}} << u"1.4.1"_qs;
        // 1.9 is newer, but without an address there is nothing to download, so the item is passed
        // over and the result is up to date, not an error.
        QTest::newRow("no enclosure address")
            << QList<FeedItem>{{u"1.9"_qs, u"50"_qs, QString()}} << QString();
        QTest::newRow("empty feed") << QList<FeedItem>{} << QString();
    }

    void offersOnlyNewer()
    {
        QFETCH(QList<FeedItem>, items);
        QFETCH(QString, offered);
        m_server->setDefaultReply(Reply::text(200, feed(items), "application/rss+xml"));
        makeChecker(url(u"/appcast.xml"_qs));
        QSignalSpy aborted(m_checker.get(), &UpdateChecker::checkAborted);
        checkNow();
        QCOMPARE(m_server->lastRequest().path, u"/appcast.xml"_qs);
        // Finding nothing newer is a normal end of a check and must not be reported as an abort.
        QCOMPARE(aborted.count(), 0);
        if (offered.isEmpty()) {
            QCOMPARE(m_checker->state(), State::UpToDate);
        } else {
            QCOMPARE(m_checker->state(), State::Available);
            QCOMPARE(m_checker->offered().displayVersion(), offered);
            QCOMPARE(m_checker->offered().description, u"<p>Novità &amp; correzioni</p>"_qs);
        }
    }

    void quietCheckShowsOnlyAnOffer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("state");
        const QString f = u"https://example.invalid/f"_qs;
        QTest::newRow("up to date") << feed({{u"1.4"_qs, u"27"_qs, f}}) << int(State::Idle);
        // The same kind of body gives CheckFailed in a check the user started; a quiet check must
        // drop back to Idle without showing anything.
        QTest::newRow("not a feed") << QByteArray("nope") << int(State::Idle);
        QTest::newRow("offer") << feed({{u"2.0"_qs, u"40"_qs, f}}) << int(State::Available);
    }

    void quietCheckShowsOnlyAnOffer()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, state);
        m_server->setDefaultReply(Reply::text(200, body));
        makeChecker(url(u"/appcast.xml"_qs));
        QSignalSpy changed(m_checker.get(), &UpdateChecker::changed);
        m_checker->check(false);
        // check() must enter Checking before it returns. Seeing that here also gives the later
        // wait its meaning: Idle is the starting state too, so it proves an ended check only after
        // Checking was seen.
        QCOMPARE(m_checker->state(), State::Checking);
        QVERIFY(!m_checker->userInitiated());
        QTRY_COMPARE(int(m_checker->state()), state);
    }

    void unreadableFeedAborts_data()
    {
        // Status 0 is no HTTP status; the test turns it into a connection closed without a reply.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("error");
        const int network = int(UpdateChecker::CheckError::Network);
        const int httpStatus = int(UpdateChecker::CheckError::HttpStatus);
        const int badFeed = int(UpdateChecker::CheckError::BadFeed);
        QTest::newRow("not XML") << 200 << QByteArray("{\"version\": 2}") << badFeed;
        QTest::newRow("not RSS") << 200 << QByteArray("<html><body/></html>") << badFeed;
        QTest::newRow("undeclared entity")
            << 200 << QByteArray("<rss><channel><title>&secret;</title></channel></rss>")
            << badFeed;
        // The entity is both declared and used: the channel title that feed() writes is swapped
        // for a reference to it. The feed must be refused, not read with the entity left out or
        // filled in.
        QTest::newRow("external entity")
            << 200
            << feed({}, "<!DOCTYPE rss [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n")
                   .replace("<title>Velmoranth</title>", "<title>&secret;</title>")
            << badFeed;
        // Nothing refers to this entity, so its declaration alone has to be enough to refuse the
        // feed.
        QTest::newRow("internal entity")
            << 200 << feed({}, "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">]>\n") << badFeed;
        QTest::newRow("cut short") << 200 << QByteArray("<rss><channel><item>") << badFeed;
        QTest::newRow("nested 100,000 deep")
            << 200 << feed({}).replace("</channel>", QByteArray(nested(100000) + "</channel>"))
            << badFeed;
        QTest::newRow("too large")
            << 200 << QByteArray(UpdateChecker::kMaxFeedBytes + 1, ' ') << badFeed;
        QTest::newRow("404") << 404 << QByteArray() << httpStatus;
        // A 304 brings no feed to read, so it ends the check like any other status error and
        // doesn't count as up to date.
        QTest::newRow("304") << 304 << QByteArray() << httpStatus;
        QTest::newRow("500") << 500 << QByteArray("oops") << httpStatus;
        QTest::newRow("connection dropped") << 0 << QByteArray() << network;
    }

    void unreadableFeedAborts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, error);
        m_server->setDefaultReply(status == 0 ? Reply::closeWithoutReply()
                                              : Reply::text(status, body));
        makeChecker(url(u"/appcast.xml"_qs));
        QSignalSpy aborted(m_checker.get(), &UpdateChecker::checkAborted);
        checkNow();
        QCOMPARE(m_checker->state(), State::CheckFailed);
        QCOMPARE(aborted.count(), 1);
        // The reason is given twice, as the signal's argument and through checkError(), and the
        // two must agree.
        QCOMPARE(int(aborted.at(0).at(0).value<UpdateChecker::CheckError>()), error);
        QCOMPARE(int(*m_checker->checkError()), error);
    }

    void feedOnlyOverHttps()
    {
        // The plain server holds a feed with a much newer version, so if either address were read
        // the state would be Available instead of CheckFailed.
        MockHttpServer plain;
        plain.setDefaultReply(Reply::text(200, feed({{u"9.0"_qs, u"90"_qs, url(u"/f"_qs)}})));
        // Redirected to http, and given as http: neither is read.
        m_server->setDefaultReply(Reply::redirect(QUrl(plain.baseUrl().toString() + u"/a"_qs)));
        const QStringList addresses{url(u"/appcast.xml"_qs),
                                    plain.baseUrl().toString() + u"/appcast.xml"_qs};
        for (const QString &address : addresses) {
            makeChecker(address);
            QSignalSpy aborted(m_checker.get(), &UpdateChecker::checkAborted);
            checkNow();
            QCOMPARE(m_checker->state(), State::CheckFailed);
            QCOMPARE(aborted.count(), 1);
            QCOMPARE(m_checker->checkError(), UpdateChecker::CheckError::Network);
        }
        // Counting requests shows that http is refused before anything is sent, not after the
        // reply has come in.
        QCOMPARE(plain.requestCount(), 0);
    }

    // A feed that trickles its bytes fails the check at the fetch's deadline.
    void trickledFeedIsGivenUp()
    {
        using namespace std::chrono_literals;
        // Makes fetches give up after 150 ms so the test stays quick. The kit still reports the
        // deadline that was asked for, by path, which is how the real timeout is compared at the
        // end.
        m_kit->shortenDeadlines(150ms);
        m_server->setDefaultReply(UpdateTestKit::trickle());
        makeChecker(url(u"/appcast.xml"_qs));
        QSignalSpy aborted(m_checker.get(), &UpdateChecker::checkAborted);
        checkNow();
        QCOMPARE(m_checker->state(), State::CheckFailed);
        QCOMPARE(m_checker->checkError(), UpdateChecker::CheckError::Network);
        QCOMPARE(aborted.count(), 1);
        QCOMPARE(m_kit->deadline(u"/appcast.xml"_qs),
                 std::chrono::milliseconds(UpdateChecker::kFeedTimeout));
    }

    // The download's deadline grows with the announced size, never under its floor; a download
    // that trickles fails there and leaves nothing.
    void downloadDeadline_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("seconds");
        const qint64 floor = std::chrono::seconds(UpdateDownload::kDeadlineFloor).count();
        const qint64 rate = UpdateDownload::kSlowestBytesPerSecond;
        QTest::newRow("small file: the floor") << qint64(1000) << floor;
        // 6000 seconds' worth of bytes at the slowest accepted rate, so dividing by that rate
        // gives 6000 again.
        QTest::newRow("large file") << 100 * 60 * rate << qint64(6000);
        // With length 0 the size is unknown, so the time allowed is what the largest permitted
        // file would need at the slowest rate.
        QTest::newRow("unknown size: the hard cap")
            << qint64(0) << UpdateDownload::kMaxBytes / rate;
        // An announced size is capped before the division: four times the cap gives the same
        // deadline as the cap itself, so a feed can't stretch the wait at will.
        QTest::newRow("announced above the hard cap")
            << UpdateDownload::kMaxBytes * 4 << UpdateDownload::kMaxBytes / rate;
    }

    void downloadDeadline()
    {
        using namespace std::chrono_literals;
        QFETCH(qint64, announced);
        QFETCH(qint64, seconds);
        QCOMPARE(UpdateDownload::deadlineFor(announced), std::chrono::seconds(seconds));

        m_kit->shortenDeadlines(150ms);
        m_server->setHandler([&](const MockHttpServer::Request &request) {
            // The signature covers "x", not the file, which doesn't matter as the transfer never
            // completes. There has to be one, because an unsigned offer is refused before the file
            // is requested.
            if (request.path == u"/appcast.xml")
                return Reply::text(200, feed({{u"1.5"_qs, u"30"_qs, url(u"/f.tar.gz"_qs), announced,
                                               m_kit->sign("x")}}));
            return UpdateTestKit::trickle();
        });
        makeChecker(url(u"/appcast.xml"_qs));
        checkNow();
        m_checker->download();
        QTRY_COMPARE(m_checker->state(), State::DownloadFailed);
        QCOMPARE(m_checker->downloadFailure(), Failure::Transport);
        // Links the two halves: the deadline the real download used for this path is the one
        // deadlineFor() works out from the feed's length.
        QCOMPARE(m_kit->deadline(u"/f.tar.gz"_qs), UpdateDownload::deadlineFor(announced));
        QCOMPARE(filesIn(m_downloads->path()), QStringList());
    }

    void noFeedAddress()
    {
        makeChecker(std::nullopt);
        QSignalSpy aborted(m_checker.get(), &UpdateChecker::checkAborted);
        checkNow(true);
        QCOMPARE(m_checker->state(), State::NoFeed);
        // Clears the shown NoFeed result, since a quiet check leaves a shown result alone and the
        // next comparison would see the old state.
        m_checker->dismiss();
        checkNow(false);
        QCOMPARE(m_checker->state(), State::Idle);
        // A missing address is a state of its own: no abort is signalled and no request goes out.
        QCOMPARE(aborted.count(), 0);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void quietCheckLeavesAShownResult()
    {
        m_server->setDefaultReply(Reply::text(200, feed({})));
        makeChecker(url(u"/appcast.xml"_qs));
        checkNow(true);
        QCOMPARE(m_checker->state(), State::UpToDate);
        m_checker->check(false);
        QCOMPARE(m_checker->state(), State::UpToDate);
        // Lets pending events run once, so a request started by the quiet check would have a
        // chance to show up in the count.
        QTest::qWait(0);
        QCOMPARE(m_server->requestCount(), 1);
        // Once the result is dismissed a quiet check is free to run again, which the second
        // request proves.
        m_checker->dismiss();
        checkNow(false);
        QTRY_COMPARE(m_server->requestCount(), 2);
    }

    void userCheckJoinsAQuietOne()
    {
        // The held reply keeps the quiet check open until the test finishes it, so the user's
        // check is certain to arrive in the middle.
        m_server->setDefaultReply(Reply::held());
        makeChecker(url(u"/appcast.xml"_qs));
        m_checker->check(false);
        QTRY_COMPARE(m_server->requestCount(), 1);
        m_checker->check(true); // no second request, but the result will be shown
        QVERIFY(m_checker->userInitiated());
        QVERIFY(m_server->pushPiece(feed({})));
        QVERIFY(m_server->finishHeld());
        // A check that had stayed quiet would end in Idle, so UpToDate shows that the user's
        // request took over the running one.
        QTRY_COMPARE(m_checker->state(), State::UpToDate);
        QCOMPARE(m_server->requestCount(), 1);
    }

    void download_data()
    {
        QTest::addColumn<QByteArray>("served");     // the file the server sends
        QTest::addColumn<QByteArray>("signedFile"); // what the signature covers ("-": none)
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QString>("mode"); // how the server sends it
        QTest::addColumn<int>("failure");

        // The offer is 1.5 build 30: its package states "1.5-30".
        const QByteArray file =
            UpdateTestKit::package(u"1.5-30"_qs, QByteArray(200 * 1024, 'v'), u"none"_qs);
        const qint64 size = file.size();
        QByteArray changed = file;
        // Flips the lowest bit of the last byte. The size stays the same, so only the signature
        // can tell the two files apart.
        changed[size - 1] = changed.at(size - 1) ^ 1;
        QTest::newRow("good") << file << file << size << u"plain"_qs << int(Failure::None);
        QTest::newRow("good, chunked, no length announced")
            << file << file << qint64(0) << u"chunked"_qs << int(Failure::None);
        // Signed, but no package: no version to check.
        QTest::newRow("empty file") << QByteArray() << QByteArray() << qint64(0) << u"plain"_qs
                                    << int(Failure::WrongVersion);
        // An older signed release offered as 1.5.
        const QByteArray older = UpdateTestKit::package(u"1.3-20"_qs);
        // Signature and size are both right here. Only the version inside the package, 1.3-20
        // against the offered 1.5-30, gives it away, which keeps a feed from passing off an old
        // release as an update.
        QTest::newRow("signed package of another version")
            << older << older << qint64(older.size()) << u"plain"_qs << int(Failure::WrongVersion);
        QTest::newRow("no signature")
            << file << QByteArray("-") << size << u"plain"_qs << int(Failure::Unsigned);
        QTest::newRow("signature of another file")
            << file << changed << size << u"plain"_qs << int(Failure::BadSignature);
        // One byte over the announced size is enough to fail, although the signature matches the
        // whole file.
        QTest::newRow("larger than announced")
            << file << file << size - 1 << u"plain"_qs << int(Failure::TooLarge);
        QTest::newRow("larger than announced, chunked")
            << file << file << size - 1 << u"chunked"_qs << int(Failure::TooLarge);
        // The server sends all it has and then drops the connection, 10 bytes short of the
        // announced size, so this counts as a broken transfer.
        QTest::newRow("shorter than announced")
            << file << file << size + 10 << u"cut"_qs << int(Failure::Transport);
        QTest::newRow("404") << file << file << size << u"404"_qs << int(Failure::HttpStatus);
        QTest::newRow("redirect to http")
            << file << file << size << u"to-http"_qs << int(Failure::Insecure);
        QTest::newRow("redirect to https")
            << file << file << size << u"to-https"_qs << int(Failure::None);
    }

    void download()
    {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, signedFile);
        QFETCH(qint64, announced);
        QFETCH(QString, mode);
        QFETCH(int, failure);

        // Serves the correct, correctly signed file over http. Following the redirect would
        // therefore succeed, and only the refusal itself makes the row pass.
        MockHttpServer plain;
        plain.setDefaultReply(Reply::text(200, served));
        m_server->setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == u"/appcast.xml")
                return Reply::text(
                    200,
                    feed({{u"1.5"_qs, u"30"_qs, url(u"/dl/Velmoranth-1.5.tar.gz"_qs), announced,
                           signedFile == "-" ? QByteArray() : m_kit->sign(signedFile)}}));
            // Tested before the mode, because in "to-https" mode the redirected request would
            // otherwise be sent on to the same address again and again.
            if (request.path == u"/elsewhere.tar.gz")
                return Reply::text(200, served);
            if (mode == u"chunked")
                return Reply::stream({served.left(70000), served.mid(70000)});
            if (mode == u"404")
                return Reply::text(404, "missing");
            if (mode == u"to-http")
                return Reply::redirect(QUrl(plain.baseUrl().toString() + u"/f.tar.gz"_qs));
            if (mode == u"to-https")
                return Reply::redirect(QUrl(url(u"/elsewhere.tar.gz"_qs)));
            if (mode == u"cut") {
                // Nothing is sent yet: the test pushes the bytes itself and then takes the server
                // down.
                Reply reply = Reply::held();
                return reply;
            }
            return Reply::text(200, served, "application/gzip");
        });
        makeChecker(url(u"/appcast.xml"_qs));
        checkNow();
        QCOMPARE(m_checker->state(), State::Available);

        QSignalSpy progress(m_checker.get(), &UpdateChecker::progressChanged);
        m_checker->download();
        if (mode == u"cut") {
            // The feed was the first request and the file is the second. Pushing a piece makes
            // sense only once the file request is waiting for it.
            QTRY_COMPARE(m_server->requestCount(), 2);
            QVERIFY(m_server->pushPiece(served)); // then the connection goes
            m_server.reset();
        }
        QTRY_VERIFY(m_checker->state() != State::Downloading);

        QCOMPARE(int(m_checker->downloadFailure()), failure);
        QCOMPARE(plain.requestCount(), 0);
        if (failure == int(Failure::None)) {
            QCOMPARE(m_checker->state(), State::Downloaded);
            // The name comes from the last part of the address in the feed. In the https redirect
            // row it is still this name, not elsewhere.tar.gz.
            const QString saved = m_downloads->filePath(u"Velmoranth-1.5.tar.gz"_qs);
            QCOMPARE(m_checker->savedPath(), saved);
            QCOMPARE(filesIn(m_downloads->path()), QStringList{u"Velmoranth-1.5.tar.gz"_qs});
            QFile file(saved);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), served);
            QCOMPARE(m_revealed, QStringList{saved});
            QCOMPARE(m_checker->received(), served.size());
            if (!served.isEmpty())
                QVERIFY(progress.count() >= 1);
        } else {
            QCOMPARE(m_checker->state(), State::DownloadFailed);
            QCOMPARE(filesIn(m_downloads->path()), QStringList()); // nothing kept, not even hidden
            QVERIFY(m_revealed.isEmpty());
        }
        if (failure == int(Failure::Unsigned)) // refused before asking for the file
            QCOMPARE(m_server->requestCount(), 1);
    }

    // Whatever holds the file's name, even a link to nowhere, stays as it was: the file takes
    // the next free name.
    void downloadNeverReplacesAFile_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("a file") << u"file"_qs;
        QTest::newRow("a link to nowhere") << u"dangling"_qs;
        QTest::newRow("a link to a file") << u"link"_qs;
        QTest::newRow("a folder") << u"folder"_qs;
    }

    void downloadNeverReplacesAFile()
    {
        QFETCH(QString, holder);
        const QByteArray file = UpdateTestKit::package(u"1.5-30"_qs);
        m_server->setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == u"/appcast.xml")
                return Reply::text(200,
                                   feed({{u"1.5"_qs, u"30"_qs, url(u"/Velmoranth-1.5.tar.gz"_qs),
                                          file.size(), m_kit->sign(file)}}));
            return Reply::text(200, file);
        });
        const QString name = m_downloads->filePath(u"Velmoranth-1.5.tar.gz"_qs);
        // The link's target lives in a folder of its own, so it can't be mistaken for something
        // the download left behind.
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(u"target"_qs);
        // For "link" the content goes into the target, for "file" under the contested name. For
        // "dangling" nothing is written, so the link made next points to a missing file.
        if (holder == u"file" || holder == u"link")
            QVERIFY(TestFiles::write(holder == u"file" ? name : target, "mine"));
        if (holder == u"dangling" || holder == u"link")
            QVERIFY(QFile::link(target, name));
        if (holder == u"folder")
            QVERIFY(QDir().mkdir(name));

        makeChecker(url(u"/appcast.xml"_qs));
        checkNow();
        m_checker->download();
        QTRY_VERIFY(m_checker->state() != State::Downloading);
        QCOMPARE(m_checker->state(), State::Downloaded);
        // The number goes before the whole .tar.gz ending, not between .tar and .gz, so the file
        // keeps its type.
        QCOMPARE(m_checker->savedPath(), m_downloads->filePath(u"Velmoranth-1.5 (2).tar.gz"_qs));
        QCOMPARE(TestFiles::read(m_checker->savedPath()), file);
        if (holder == u"file")
            QCOMPARE(TestFiles::read(name), QByteArray("mine"));
        if (holder == u"dangling" || holder == u"link") {
            QCOMPARE(QFileInfo(name).symLinkTarget(), target);
            // exists() follows links. In the dangling case the target must still be missing:
            // writing through the link would have created it.
            QCOMPARE(QFileInfo::exists(target), holder == u"link");
        }
        if (holder == u"link")
            QCOMPARE(TestFiles::read(target), QByteArray("mine"));
        if (holder == u"folder")
            QVERIFY(QFileInfo(name).isDir());
    }

    void cancelledDownloadLeavesNothing()
    {
        m_server->setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == u"/appcast.xml")
                return Reply::text(200, feed({{u"1.5"_qs, u"30"_qs, url(u"/f.tar.gz"_qs), 100,
                                               m_kit->sign("x")}}));
            return Reply::held();
        });
        makeChecker(url(u"/appcast.xml"_qs));
        checkNow();
        m_checker->download();
        QTRY_COMPARE(m_server->requestCount(), 2);
        QVERIFY(m_server->pushPiece("partial"));
        // "partial" is 7 bytes. Waiting for them makes sure the download is truly under way, with
        // data received, before it is cancelled.
        QTRY_COMPARE(m_checker->received(), 7);
        // During a download dismiss() also cancels it, and the state must be Idle as soon as the
        // call returns.
        m_checker->dismiss();
        QCOMPARE(m_checker->state(), State::Idle);
        // Waits, because the removal of the partial file may finish only after the event loop has
        // run.
        QTRY_COMPARE(filesIn(m_downloads->path()), QStringList());
        // Checked again after events have run: a late end of the cancelled transfer must not turn
        // Idle into DownloadFailed.
        QCOMPARE(m_checker->state(), State::Idle);
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include after it is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
