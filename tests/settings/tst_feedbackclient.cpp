// The feedback sender against the mock server: which addresses it tries and in what order, what
// it sends, and which text each kind of answer leaves for the form.
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "app/BundleInfo.h"
#include "app/FeedDirectory.h"
#include "app/Updater.h"
#include "platform/Network.h"
#include "platform/UserDefaults.h"
#include "settings/FeedbackClient.h"
#include "settings/SystemDescription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <sys/utsname.h>

using Reply = MockHttpServer::Reply;
using Outcome = std::optional<QString>;

// Lets a Reply travel in a QVariant, which the "first" column of outcome_data() and its QFETCH
// need. It has to stand at global scope, outside the unnamed namespace, and before the class that
// uses it.
Q_DECLARE_METATYPE(MockHttpServer::Reply)

namespace {

// Stands for an empty Outcome, so that one QString column can hold both "sent" and an error text.
const QString kSent = u"<sent>"_qs;

// The shell as the application hands it over, its bundle values standing in for the test's.
const FeedbackClient::Shell kShell{&Updater::versionText, &FeedDirectory::bakedFeed,
                                   &FeedDirectory::activeFeed};

// The shell returned is the same constant each time; what changes is the process-wide BundleInfo
// override. The values therefore stay in force until the next call or cleanup(), not just for the
// shell returned. An argument of std::nullopt means that the bundle lacks that value.
FeedbackClient::Shell shellWith(std::optional<QString> baked,
                                std::optional<QString> version = u"1.4"_qs,
                                std::optional<QString> build = u"27"_qs)
{
    BundleInfo::overrideForTesting(BundleInfo::Values{version, build, baked, std::nullopt});
    return kShell;
}

Outcome send(const FeedbackClient::Shell &shell, const QString &message = u"Funziona bene"_qs)
{
    // waitFor() runs an event loop until the task ends, so the tests can be written as plain
    // synchronous code. An empty result means the message was sent; otherwise it holds the text
    // for the form.
    return QCoro::waitFor(FeedbackClient::sendFeedback(shell, u"idea"_qs, message, u"a@b.it"_qs));
}

QString shown(const Outcome &outcome)
{
    return outcome ? *outcome : kSent;
}

// Without an index only the list is written: an index stored earlier in the same test would stay
// in force.
void storeFeeds(const QStringList &feeds, std::optional<int> active = std::nullopt)
{
    UserDefaults::standard().setValue(FeedDirectory::kFeedList, QJsonArray::fromStringList(feeds));
    if (active)
        UserDefaults::standard().setValue(FeedDirectory::kFeedActive, *active);
}

// A port nothing listens on: connections are refused at once.
quint16 closedPort()
{
    // With no port given the system picks a free one. The number must be read while the server
    // listens; the destructor then closes the socket, and only the number is left.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The paths asked for, a request that Qt sent again on a dropped connection counted once.
QStringList pathsOf(const MockHttpServer &server)
{
    // Only neighbours are merged: /a, /a, /b gives two entries, but /a, /b, /a gives three. A
    // redirect that leads back to its own path also collapses to one entry, which the endless
    // redirect in outcome_data() relies on.
    QStringList out;
    for (const MockHttpServer::Request &request : server.requests()) {
        if (out.isEmpty() || out.last() != request.path)
            out.append(request.path);
    }
    return out;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as each plain test, so every row
// starts with its own environment and mock server. The _data functions only fill tables; the slot
// of the same name without the suffix runs once per row.
class TestFeedbackClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MockHttpServer> m_server;

    // Gives the address of a feed on the mock server. The client is expected to swap the last path
    // segment for api/feedback, so folder "a" leads to a request for /a/api/feedback. A folder may
    // itself contain a slash.
    QString feed(const QString &folder) const
    {
        return m_server->baseUrl().toString() + u'/' + folder + u"/appcast.xml"_qs;
    }

private Q_SLOTS:
    void init()
    {
        // The environment comes first and goes last, so that it surrounds the whole life of the
        // server.
        m_env = std::make_unique<TestEnvironment>();
        m_server = std::make_unique<MockHttpServer>();
        QVERIFY(m_server->isListening());
    }
    void cleanup()
    {
        // The hook and the bundle override are global and would leak into the next test. The hook
        // in noAddressSendsNothing() also refers to a local counter that is gone by now. Resetting
        // them here works even when a failed check has left the test early.
        Network::setRequestHook({});
        BundleInfo::overrideForTesting(std::nullopt);
        m_server.reset();
        m_env.reset();
    }

    void noAddressSendsNothing()
    {
        // The hook sees requests on their way out, whatever their host, whereas the mock server
        // could count only those addressed to itself.
        int sent = 0;
        Network::setRequestHook([&sent](QNetworkRequest &) { ++sent; });
        QCOMPARE(send(shellWith(std::nullopt)), Outcome(FeedbackClient::kUnreachable));
        QCOMPARE(sent, 0);

        // Only addresses that are not web addresses: none to try either.
        storeFeeds({u"not an address"_qs, u"file:///etc/appcast.xml"_qs, u""_qs});
        // Three stored entries, yet the same result as with none: text without a scheme, a file
        // address and an empty string all yield nothing to post to.
        QCOMPARE(send(shellWith(std::nullopt)), Outcome(FeedbackClient::kUnreachable));
        QCOMPARE(sent, 0);
    }

    // The feed in use first, then the others in their order; the built-in one last unless the
    // list holds it. Every base here fails to answer, so all of them are tried.
    void order_data()
    {
        QTest::addColumn<QStringList>("stored"); // folders; "*" marks the built-in feed
        QTest::addColumn<QString>("baked");
        QTest::addColumn<int>("active"); // -1: not stored
        QTest::addColumn<QStringList>("expected");

        // The list already holds b, so the built-in feed isn't appended. Index 1 moves b to the
        // front, and a and c keep their order; b is not tried a second time.
        QTest::newRow("built-in among three, second in use")
            << QStringList{u"a"_qs, u"b"_qs, u"c"_qs} << u"b"_qs << 1
            << QStringList{u"b"_qs, u"a"_qs, u"c"_qs};
        QTest::newRow("third in use") << QStringList{u"a"_qs, u"b"_qs, u"c"_qs} << u"c"_qs << 2
                                      << QStringList{u"c"_qs, u"a"_qs, u"b"_qs};
        // z is missing from the list and is appended, giving a, b, z. Index 2 exists only because
        // of that, and it selects z.
        QTest::newRow("built-in appended, then in use")
            << QStringList{u"a"_qs, u"b"_qs} << u"z"_qs << 2
            << QStringList{u"z"_qs, u"a"_qs, u"b"_qs};
        // Two feeds and index 5: 5 modulo 2 is 1, so b comes first.
        QTest::newRow("index past the end wraps")
            << QStringList{u"a"_qs, u"b"_qs} << u""_qs << 5 << QStringList{u"b"_qs, u"a"_qs};
        QTest::newRow("nothing stored: the built-in one")
            << QStringList{} << u"z"_qs << -1 << QStringList{u"z"_qs};
        // No index is stored, so the first entry leads. The bad entry drops out without ending the
        // search.
        QTest::newRow("an invalid entry is skipped")
            << QStringList{u"a"_qs, u"::bad"_qs, u"c"_qs} << u""_qs << -1
            << QStringList{u"a"_qs, u"c"_qs};
    }

    void order()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, baked);
        QFETCH(int, active);
        QFETCH(QStringList, expected);

        // The table holds bare folder names because Qt Test calls the _data function before
        // init(), when there is no server and hence no port to build an address from. "::bad"
        // becomes an address with an unclosed IPv6 bracket, which QUrl can't parse.
        QStringList feeds;
        for (const QString &folder : std::as_const(stored))
            feeds.append(folder == u"::bad" ? u"http://[::1"_qs : feed(folder));
        storeFeeds(feeds, active >= 0 ? std::optional<int>(active) : std::nullopt);
        // A dropped connection counts as not reached, so the client goes on to the next base, and
        // the server's log shows the complete order.
        m_server->setDefaultReply(Reply::closeWithoutReply());

        const std::optional<QString> builtIn =
            baked.isEmpty() ? std::nullopt : std::optional<QString>(feed(baked));
        QCOMPARE(send(shellWith(builtIn)), Outcome(FeedbackClient::kUnreachable));

        QStringList paths;
        for (const QString &folder : std::as_const(expected))
            paths.append(u'/' + folder + u"/api/feedback"_qs);
        QCOMPARE(pathsOf(*m_server), paths);
    }

    void request_data()
    {
        QTest::addColumn<QString>("version"); // empty: missing
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << u"1.4"_qs << u"27"_qs << u"1.4 (27)"_qs;
        // A missing part shows as a question mark, and the pattern "version (build)" is kept.
        QTest::newRow("no build number") << u"1.4"_qs << u""_qs << u"1.4 (?)"_qs;
        QTest::newRow("neither") << u""_qs << u""_qs << u"? (?)"_qs;
    }

    void request()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        // The columns are plain strings, so an empty one is turned into a missing bundle value
        // here.
        const auto given = [](const QString &value) {
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        };

        // A folder two levels deep shows that only the last segment of the feed's path is
        // replaced.
        storeFeeds({feed(u"x/y"_qs)});
        m_server->enqueue(Reply::json(200, "{}"));
        // The blanks at both ends, the line break and the non-ASCII quotes must all arrive
        // unchanged; the body is compared with this very string below.
        const QString message = u"  Il pulsante «Copia» non va\n"_qs;
        const FeedbackClient::Shell shell = shellWith(std::nullopt, given(version), given(build));
        // Called directly rather than through send(), which has a fixed type and e-mail address;
        // here the address must be empty.
        QCOMPARE(
            QCoro::waitFor(FeedbackClient::sendFeedback(shell, u"problema"_qs, message, u""_qs)),
            Outcome());

        QCOMPARE(m_server->requestCount(), 1);
        const MockHttpServer::Request request = m_server->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, u"/x/y/api/feedback"_qs);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QJsonParseError error{};
        const QJsonObject body = QJsonDocument::fromJson(request.body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // QJsonObject returns its keys sorted, hence the alphabetical list. The comparison is
        // exact: a field added to or removed from the request must be changed here too.
        QCOMPARE(body.keys(), (QStringList{u"edition"_qs, u"email"_qs, u"message"_qs, u"system"_qs,
                                           u"type"_qs, u"version"_qs}));
        QCOMPARE(body.value(u"type").toString(), u"problema"_qs);
        QCOMPARE(body.value(u"message").toString(), message);
        QCOMPARE(body.value(u"email").toString(), u""_qs);
        // toString() gives an empty string for null as well, so this check is what proves that an
        // empty address is sent as a string.
        QVERIFY(body.value(u"email").isString());
        QCOMPARE(body.value(u"version").toString(), expected);
        QCOMPARE(body.value(u"edition").toString(), FeedbackClient::edition());
        // Without this, the comparison above would also pass if both sides were empty.
        QVERIFY(!FeedbackClient::edition().isEmpty());
        utsname uts{};
        QCOMPARE(uname(&uts), 0);
        // Only the end is compared, since what precedes it depends on the distribution the test
        // runs on. The end is the running kernel's release, for example ", Linux 6.1.0".
        QVERIFY2(body.value(u"system").toString().endsWith(u", Linux "_qs +
                                                           QString::fromUtf8(uts.release)),
                 qPrintable(body.value(u"system").toString()));
    }

    // What each answer of the first server leaves for the form; a second feed is stored, and
    // only a server that could not be reached passes the message on to it.
    void outcome_data()
    {
        // The "requests" column counts the feeds asked, not raw requests: 1 if the first server
        // settled the matter, 2 if the second was asked as well.
        QTest::addColumn<MockHttpServer::Reply>("first");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");

        const auto json = [](int status, const QByteArray &body) {
            return Reply::json(status, body);
        };
        // Any 2xx status in these rows means sent, whatever the body: an object, nothing, plain
        // text or even a message, which is not shown.
        QTest::newRow("200 with an object") << json(200, "{\"ok\":true}") << kSent << 1;
        QTest::newRow("200 with an empty body") << json(200, "") << kSent << 1;
        QTest::newRow("200 with a text body") << Reply::text(200, "thanks") << kSent << 1;
        QTest::newRow("201 with a message") << json(201, "{\"message\":\"Creato\"}") << kSent << 1;
        QTest::newRow("201 without a message") << json(201, "{}") << kSent << 1;
        QTest::newRow("204 no content") << json(204, "") << kSent << 1;
        // An error status is still an answer, so the second feed is not asked. The form gets the
        // server's own text if "message" is a string with something in it, and otherwise the
        // general kFailed.
        QTest::newRow("500 with a message") << json(500, "{\"message\":\"Server in manutenzione\"}")
                                            << u"Server in manutenzione"_qs << 1;
        QTest::newRow("500 without a message") << json(500, "{}") << FeedbackClient::kFailed << 1;
        QTest::newRow("500 with a null message")
            << json(500, "{\"message\":null}") << FeedbackClient::kFailed << 1;
        QTest::newRow("500 with a number for message")
            << json(500, "{\"message\":7}") << FeedbackClient::kFailed << 1;
        QTest::newRow("502 with an HTML page")
            << Reply::text(502, "<html>Bad gateway</html>", "text/html") << FeedbackClient::kFailed
            << 1;
        QTest::newRow("429 with an empty body") << json(429, "") << FeedbackClient::kFailed << 1;
        // Once the blanks are stripped nothing is left to show, so this counts as no message.
        QTest::newRow("400 with a blank message")
            << json(400, "{\"message\":\"  \"}") << FeedbackClient::kFailed << 1;
        // The head came, so the server has the message, though its body is not read.
        const QByteArray huge(int(FeedbackClient::kMaxReply) + 1, ' ');
        QTest::newRow("200 with a body past the cap") << json(200, huge) << kSent << 1;
        // The trailing blanks keep this valid JSON, so "x" would be shown if the body were parsed.
        // Expecting kFailed proves that an oversized body is given up, while the status still
        // decides that it failed.
        QTest::newRow("500 with a body past the cap")
            << json(500, "{\"message\":\"x\"}" + huge) << FeedbackClient::kFailed << 1;
        QTest::newRow("connection dropped: the next feed takes it")
            << Reply::closeWithoutReply() << kSent << 2;
        // A 307 asks the client to repeat the POST, body included, at the new address. The client
        // must not follow it to another host and treats this server as not reached.
        QTest::newRow("redirected to another server: the next feed takes it")
            << Reply::redirect(QUrl(u"https://elsewhere.invalid/api/feedback"_qs), 307) << kSent
            << 2;
        // The target is the path just asked for, so each redirect followed yields the same one
        // again until the client stops.
        QTest::newRow("redirected without end: the next feed takes it")
            << Reply::redirect(QUrl(u"/one/api/feedback"_qs), 307) << kSent << 2;
        QTest::newRow("refused redirect, then nobody answers")
            << Reply::redirect(QUrl(u"https://elsewhere.invalid/api/feedback"_qs), 302)
            << FeedbackClient::kUnreachable << -2;
    }

    void outcome()
    {
        QFETCH(MockHttpServer::Reply, first);
        QFETCH(QString, expected);
        QFETCH(int, requests);

        // -2: two requests, and the second server drops the connection too.
        storeFeeds({feed(u"one"_qs), feed(u"two"_qs)});
        const Reply second = requests == -2 ? Reply::closeWithoutReply() : Reply::json(200, "{}");
        // The reply is chosen by path rather than taken from a queue, so a request that Qt repeats
        // gets the same answer and can't use up the one meant for the second feed.
        m_server->setHandler([first, second](const MockHttpServer::Request &request) {
            return request.path.startsWith(u"/one/") ? first : second;
        });
        QCOMPARE(shown(send(shellWith(std::nullopt))), expected);
        QStringList paths{u"/one/api/feedback"_qs};
        if (std::abs(requests) == 2)
            paths.append(u"/two/api/feedback"_qs);
        QCOMPARE(pathsOf(*m_server), paths);
    }

    void refusedAddressIsPassedOver()
    {
        // Here the connection is refused outright, whereas the other tests accept it and then drop
        // it. Both must lead on to the next feed.
        const QString refused = u"http://127.0.0.1:%1/appcast.xml"_qs.arg(closedPort());
        storeFeeds({refused, feed(u"two"_qs)});
        // The text "No" can only come from the second feed, so it shows that the refusal of the
        // first left no trace in the result.
        m_server->enqueue(Reply::json(500, "{\"message\":\"No\"}"));
        QCOMPARE(send(shellWith(std::nullopt)), Outcome(u"No"_qs));
        QCOMPARE(pathsOf(*m_server), QStringList{u"/two/api/feedback"_qs});

        storeFeeds({refused});
        QCOMPARE(send(shellWith(std::nullopt)), Outcome(FeedbackClient::kUnreachable));
    }

    // The message and the e-mail address never travel in clear beyond this machine.
    void plainHttpOnlyToThisMachine_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("base"); // empty: none
        // A base is the feed's address with its last segment replaced by "api"; "/feedback" is not
        // part of it yet.
        QTest::newRow("https") << u"https://u.example.org/a/appcast.xml"_qs
                               << u"https://u.example.org/a/api"_qs;
        QTest::newRow("http elsewhere") << u"http://u.example.org/a/appcast.xml"_qs << QString();
        // A private address is still another machine, so it is turned down like a public one.
        QTest::newRow("http to a private address")
            << u"http://192.168.1.10/appcast.xml"_qs << QString();
        QTest::newRow("http to 127.0.0.1")
            << u"http://127.0.0.1:8080/a/appcast.xml"_qs << u"http://127.0.0.1:8080/a/api"_qs;
        QTest::newRow("http to 127.1.2.3")
            << u"http://127.1.2.3/appcast.xml"_qs << u"http://127.1.2.3/api"_qs;
        QTest::newRow("http to ::1")
            << u"http://[::1]:81/appcast.xml"_qs << u"http://[::1]:81/api"_qs;
        QTest::newRow("http to localhost")
            << u"http://localhost/appcast.xml"_qs << u"http://localhost/api"_qs;
        // The host must equal "localhost"; comparing only its beginning would let this foreign
        // name through.
        QTest::newRow("http to a name that begins with localhost")
            << u"http://localhost.example.org/appcast.xml"_qs << QString();
    }

    void plainHttpOnlyToThisMachine()
    {
        QFETCH(QString, feed);
        QFETCH(QString, base);
        storeFeeds({feed});
        // Asks for the list of bases instead of sending, so the example hosts in the table needn't
        // exist.
        const QList<QUrl> bases = FeedbackClient::bases(shellWith(std::nullopt));
        QCOMPARE(bases, base.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(base)});
    }

    // The server's text is shown on one line and cut to a length that fits the window.
    void shownMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");

        const QString longWord = QString(u'x').repeated(FeedbackClient::kMaxMessage);
        // Each pair is one visible character made of two QChars, a letter and a combining accent.
        // The limit counts visible characters: the five extra pairs go, and the text kept is twice
        // kMaxMessage QChars long before the ellipsis.
        const QString accents = u"e\u0301"_qs.repeated(FeedbackClient::kMaxMessage + 5);
        QTest::newRow("short") << u"Riprova domani."_qs << u"Riprova domani."_qs;
        // Tags come back unchanged and unescaped, so whatever displays the result has to treat it
        // as plain text.
        QTest::newRow("markup stays text") << u"<a href=\"https://x.example\">clic</a>"_qs
                                           << u"<a href=\"https://x.example\">clic</a>"_qs;
        // Each run of blanks, tabs and line breaks becomes one space, and those at the ends
        // vanish.
        QTest::newRow("line breaks and runs of blanks")
            << u"  Uno\n\nDue\t tre \r\n"_qs << u"Uno Due tre"_qs;
        QTest::newRow("exactly the limit") << longWord << longWord;
        // The ellipsis is added on top of the limit, so a cut text is one character longer than
        // kMaxMessage.
        QTest::newRow("one past the limit") << longWord + u'y' << longWord + u'…';
        QTest::newRow("accents are not split")
            << accents << u"e\u0301"_qs.repeated(FeedbackClient::kMaxMessage) + u'…';
    }

    void shownMessage()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(FeedbackClient::shownMessage(message), expected);
    }

    void longMessageFromServer()
    {
        storeFeeds({feed(u"one"_qs)});
        // 5007 characters in all, sent through the whole path to check that sendFeedback() applies
        // shownMessage() to what the server says.
        const QString text = u"Errore "_qs + QString(u'z').repeated(5000);
        m_server->enqueue(Reply::json(
            503, QJsonDocument(QJsonObject{{u"message"_qs, text}}).toJson(QJsonDocument::Compact)));
        const Outcome outcome = send(shellWith(std::nullopt));
        QVERIFY(outcome);
        QCOMPARE(*outcome, FeedbackClient::shownMessage(text));
        // The extra one is the ellipsis, which proves that the text really was cut.
        QCOMPARE(int(outcome->size()), FeedbackClient::kMaxMessage + 1);
    }

    void prettyName_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("expected");

        // NAME stands first, yet PRETTY_NAME wins: the choice goes by key, not by position.
        QTest::newRow("double quotes")
            << QByteArray("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                          "(bookworm)\"\nID=debian\n")
            << u"Debian GNU/Linux 12 (bookworm)"_qs;
        QTest::newRow("single quotes")
            << QByteArray("PRETTY_NAME='Fedora Linux 39'\n") << u"Fedora Linux 39"_qs;
        QTest::newRow("unquoted") << QByteArray("PRETTY_NAME=Arch\n") << u"Arch"_qs;
        // After C++ unescaping, the file has a backslash before each inner quote. Such a quote
        // doesn't end the value, and the backslash is removed.
        QTest::newRow("escaped quote")
            << QByteArray("PRETTY_NAME=\"My \\\"Own\\\" Linux\"\n") << u"My \"Own\" Linux"_qs;
        // The commented line must not count, so the value falls back to NAME.
        QTest::newRow("comment and no pretty name: the name")
            << QByteArray("# PRETTY_NAME=\"x\"\nNAME=\"Alpine Linux\"\n") << u"Alpine Linux"_qs;
        // The key must match in full up to the equals sign. With no NAME either, the result is
        // empty.
        QTest::newRow("key as a prefix only") << QByteArray("PRETTY_NAME_X=\"y\"\n") << u""_qs;
        QTest::newRow("empty") << QByteArray() << u""_qs;
    }

    void prettyName()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, expected);
        QCOMPARE(SystemDescription::prettyName(osRelease), expected);
    }
};

// Creates a QCoreApplication, which gives the network code its event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestFeedbackClient)
#include "tst_feedbackclient.moc"
