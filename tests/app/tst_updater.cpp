/*
 * Drives the updater against a mock https server: the signed feed directory, the feed it names,
 * the download, and the window that tells the user about them in Italian. init() makes settings,
 * keys, server and download folder anew for each row; bundle() then sets the built-in version,
 * feed and key, and the publish helpers fill m_files, which the server's handler looks up at
 * request time. Tests call start() or checkNow(), wait for the controller's state, then look at
 * window texts, request paths and saved files. Others give release notes to UpdateWindow and
 * ReleaseNotesHtml, to see that nothing the notes name is loaded.
 */
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "UpdateTestKit.h"
#include "app/BundleInfo.h"
#include "app/FeedDirectory.h"
#include "app/ReleaseNotesHtml.h"
#include "app/UpdateChecker.h"
#include "app/UpdateWindow.h"
#include "app/Updater.h"
#include "platform/Network.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextFrame>
#include <QTimer>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using Reply = MockHttpServer::Reply;
using State = UpdateChecker::State;
using namespace std::chrono_literals;

namespace {

// Builds a feed with one item, some of its elements under a namespace prefix. Version 1.4 gets
// build 27, the pair bundle() gives the running program, so it is no update; other versions get
// build 99. The length is the file's own, and an empty signature leaves an empty attribute.
QByteArray appcast(const QString &version, const QString &fileUrl, const QByteArray &file,
                   const QByteArray &signature)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:vl=\"https://velmoranth.invalid/a\">"
           "<channel><item><title>Velmoranth</title><vl:shortVersionString>" +
           version.toUtf8() + "</vl:shortVersionString><vl:version>" +
           (version == u"1.4" ? QByteArray("27") : QByteArray("99")) +
           "</vl:version><description>Correzioni varie.</description><enclosure url=\"" +
           fileUrl.toUtf8() + "\" length=\"" + QByteArray::number(file.size()) +
           "\" vl:edSignature=\"" + signature + "\"/></item></channel></rss>";
}

// Gives an empty string when the label is missing or hidden, so comparing the result with a
// sentence also shows that the sentence is on view. isVisibleTo() asks about the label within its
// window and works even if the window itself isn't shown.
QString text(QWidget *window, const char *name)
{
    auto *label = window->findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisibleTo(window) ? label->text() : QString();
}

// Finds hidden buttons too, which lets tests check that one is there but not shown.
QPushButton *button(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QString::fromLatin1(name));
}

// A feed offering 2.0 (or the given version text) with the given release notes.
QByteArray notesFeed(const QString &version, const QString &notes, const QString &fileUrl)
{
    // The version is escaped, so markup in it reaches the feed's reader as text. The notes travel
    // in CDATA and so may not contain its end mark. Elements have no prefix here, unlike in
    // appcast(), and length and signature are fillers, as the tests using this feed don't
    // download.
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><item>"
           "<shortVersionString>" +
           version.toHtmlEscaped().toUtf8() +
           "</shortVersionString><version>99</version><description><![CDATA[" + notes.toUtf8() +
           "]]></description><enclosure url=\"" + fileUrl.toUtf8() +
           "\" length=\"10\" edSignature=\"c2ln\"/></item></channel></rss>";
}

// A file that must never be opened: a named pipe (its writer's open returns once a reader
// opens it, so a reader never blocks for good) or a large ordinary file watched by inotify.
class Trap
{
public:
    enum class Kind { Pipe, LargeFile };

    // Makes the file and starts the watch. Tests have to look at ready() first, since a large file
    // that isn't being watched would also report that nothing was opened.
    Trap(const QString &path, Kind kind)
        : m_path(QFile::encodeName(path))
    {
        if (kind == Kind::Pipe) {
            m_ready = ::mkfifo(m_path.constData(), 0600) == 0;
            // Opening a pipe for writing blocks until it is opened for reading, so the flag turns
            // true with the first reader. The thread uses members of this object, which is why the
            // destructor joins it before they go.
            m_writer = std::thread([this] {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
                m_pipeOpened = true;
                if (fd >= 0)
                    ::close(fd);
            });
            return;
        }
        QFile file(path);
        // 64 << 20 is 67108864 bytes, or 64 MiB, reached by resizing without writing any data.
        m_ready = file.open(QIODevice::WriteOnly) && file.resize(qint64(64) << 20);
        file.close();
        // The watch is added after the file is closed, or the trap would record its own opening.
        // Non-blocking mode lets opened() return at once when there is no event.
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_ready = m_ready && m_inotify >= 0 &&
                  ::inotify_add_watch(m_inotify, m_path.constData(), IN_OPEN | IN_ACCESS) >= 0;
    }

    // The pipe may be opened once more by its path here, so the folder it lies in has to outlive
    // the trap.
    ~Trap()
    {
        if (m_writer.joinable()) {
            // Lets a writer still waiting for a reader go.
            const int fd = m_pipeOpened ? -1 : ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
            // The reading end stays open until the writer has returned. Closed earlier, it could
            // be gone before the writer's open meets it, and join() would wait for good.
            m_writer.join();
            if (fd >= 0)
                ::close(fd);
        }
        if (m_inotify >= 0)
            ::close(m_inotify);
    }

    bool ready() const { return m_ready; }

    // For a pipe the flag stays set once a reader has come. For the large file each call takes the
    // pending events out of the queue, so a second call tells only of what happened after the
    // first.
    bool opened()
    {
        if (m_inotify < 0)
            return m_pipeOpened;
        alignas(inotify_event) char events[4096];
        return ::read(m_inotify, events, sizeof events) > 0;
    }

private:
    QByteArray m_path;
    bool m_ready = false;
    // Written by the writer thread and read by the test's own, hence atomic.
    std::atomic<bool> m_pipeOpened = false;
    std::thread m_writer;
    // Stays below zero for a pipe, which is how opened() tells the two kinds apart.
    int m_inotify = -1;
};

} // namespace

// Runs the updater's tests with one set of fixtures per row. The address helpers need the server
// that init() makes, so data functions, which run earlier, can't call url(); rows carry a marker
// or a plain value instead, and the test fills in addresses.
class TestUpdater : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<UpdateTestKit> m_kit;
    std::unique_ptr<MockHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_downloads;
    // Paths given to the callback that prepare() sets, in order and with repeats.
    QStringList m_revealed;
    QHash<QString, QByteArray> m_files; // path -> body served with 200
    QByteArray m_update;                // the file served as the update

    QString url(const QString &path) const { return m_server->baseUrl().toString() + path; }

    // Replaces the program's built-in values until cleanup() lifts the override. The feed address
    // lies under /u/, where publishDirectory() puts its two files, and the key is the kit's, so
    // that what the kit signs can be verified. Without a feed the key is absent too.
    void bundle(bool withFeed = true)
    {
        BundleInfo::overrideForTesting(BundleInfo::Values{
            u"1.4"_qs, u"27"_qs,
            withFeed ? std::optional<QString>(url(u"/u/appcast.xml"_qs)) : std::nullopt,
            withFeed ? std::optional<QString>(QString::fromLatin1(m_kit->publicKey().toBase64()))
                     : std::nullopt});
    }

    // A signed directory listing the given feeds, at the built-in source.
    void publishDirectory(const QStringList &feeds, qint64 serial = 1)
    {
        QJsonObject object{{u"serial"_qs, double(serial)},
                           {u"feeds"_qs, QJsonArray::fromStringList(feeds)},
                           {u"info"_qs, QJsonArray()}};
        // Served and signed from the same array, because the signature holds for these exact bytes
        // and not for the JSON's meaning.
        const QByteArray dir = QJsonDocument(object).toJson();
        m_files.insert(u"/u/feed-info.json"_qs, dir);
        m_files.insert(u"/u/feed-info.json.sig"_qs, m_kit->sign(dir));
    }

    // Takes length and signature from m_update as it stands now, so a test that wants another
    // package has to set m_update first. The file's address is the same whatever version the feed
    // offers.
    void publishUpdate(const QString &feedPath, const QString &version, bool signedFile = true)
    {
        m_files.insert(u"/dl/Velmoranth-2.0.tar.gz"_qs, m_update);
        m_files.insert(feedPath, appcast(version, url(u"/dl/Velmoranth-2.0.tar.gz"_qs), m_update,
                                         signedFile ? m_kit->sign(m_update) : QByteArray()));
    }

    // Gives the paths in the order of their first request and drops repeats. Where a second read
    // of the same path matters, count the requests instead.
    QStringList paths() const
    {
        QStringList out;
        for (const auto &request : m_server->requests())
            out.append(request.path);
        out.removeDuplicates();
        return out;
    }

    // For tests that may download: files go to the temporary folder, and a request to reveal one
    // is recorded in m_revealed.
    void prepare(Updater &updater)
    {
        updater.controller()->setDownloadFolder(m_downloads->path());
        updater.controller()->setReveal([this](const QString &path) { m_revealed.append(path); });
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_kit = std::make_unique<UpdateTestKit>();
        m_server = std::make_unique<MockHttpServer>(MockHttpServer::Transport::Tls);
        m_downloads = std::make_unique<QTemporaryDir>();
        // What the appcast below offers as 2.0, build 99.
        m_update = UpdateTestKit::package(u"2.0-99"_qs, QByteArray(50000, 'u'), u"none"_qs);
        m_revealed.clear();
        m_files.clear();
        // m_files is looked up at each request, so tests can publish after this point. A published
        // path wins; others beginning with /broken answer 500, and the rest 404.
        m_server->setHandler([this](const MockHttpServer::Request &request) {
            if (m_files.contains(request.path))
                return Reply::text(200, m_files.value(request.path));
            if (request.path.startsWith(u"/broken"))
                return Reply::text(500, "down");
            return Reply::text(404, "");
        });
        // Quiet checks only where a case asks for them.
        UserDefaults::standard().setValue(Updater::kAutomaticChecks, false);
    }

    void cleanup()
    {
        // The override holds for the whole process. Left in place, it would reach the next test,
        // and compiledBundleInformation() would see it instead of the configured values.
        BundleInfo::overrideForTesting(std::nullopt);
        m_server.reset();
        m_kit.reset();
        m_env.reset();
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shown");
        QTest::newRow("both") << u"1.4"_qs << u"27"_qs << u"1.4 (27)"_qs;
        // A missing part shows as a question mark, so the text keeps its form.
        QTest::newRow("no version") << QString() << u"27"_qs << u"? (27)"_qs;
        QTest::newRow("no build") << u"1.4"_qs << QString() << u"1.4 (?)"_qs;
    }

    void versionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, shown);
        // Turns a row's empty text into an absent value.
        const auto value = [](const QString &s) {
            return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
        };
        BundleInfo::overrideForTesting(
            BundleInfo::Values{value(version), value(build), std::nullopt, std::nullopt});
        QCOMPARE(Updater::versionText(), shown);
    }

    void compiledBundleInformation()
    {
        // The configured values, each absent when left empty (as in a source build).
        const auto configured = [](const char *value) {
            const QString text = QString::fromUtf8(value);
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        };
        // Reads the real values, which works because cleanup() has lifted any override. The
        // version must be there, while the build number, feed and key may be absent.
        const BundleInfo::Values info = BundleInfo::current();
        QCOMPARE(info.shortVersion, QStringLiteral(VELMORANTH_VERSION));
        QCOMPARE(info.buildNumber, configured(CONFIGURED_BUILD_NUMBER));
        QCOMPARE(info.updateFeed, configured(CONFIGURED_UPDATE_FEED));
        QCOMPARE(info.updatePublicKey, configured(CONFIGURED_UPDATE_PUBLIC_KEY));
        QCOMPARE(FeedDirectory::bakedFeed(), info.updateFeed);
    }

    void publicKeyIsBase64()
    {
        bundle();
        QCOMPARE(Updater::publicKey(), m_kit->publicKey());
        // The blank and the exclamation mark lie outside the Base64 alphabet. Qt's decoding skips
        // such characters by default and would return some bytes, so getting no key at all takes a
        // strict decoding.
        BundleInfo::overrideForTesting(
            BundleInfo::Values{u"1"_qs, std::nullopt, std::nullopt, u"not base64!"_qs});
        QCOMPARE(Updater::publicKey(), std::nullopt);
    }

    void startRefreshesThenChecksQuietly()
    {
        bundle();
        publishDirectory({url(u"/f1.xml"_qs)});
        publishUpdate(u"/f1.xml"_qs, u"2.0"_qs);
        // Switched on before start(), with no earlier check recorded by this test, so a quiet
        // check is due at once.
        UserDefaults::standard().setValue(Updater::kAutomaticChecks, true);

        Updater updater;
        updater.start();
        // The checker asks for its feed only once the directory is refreshed.
        QTRY_VERIFY(paths().contains(u"/f1.xml"_qs));
        QCOMPARE(paths(), (QStringList{u"/u/feed-info.json"_qs, u"/u/feed-info.json.sig"_qs,
                                       u"/f1.xml"_qs}));
        QTRY_COMPARE(updater.controller()->state(), State::Available);
        QVERIFY(updater.window() && updater.window()->isVisible()); // an offer is shown
        QCOMPARE(text(updater.window(), "title"), u"È disponibile Velmoranth 2.0"_qs);
        QVERIFY(UserDefaults::standard().contains(Updater::kLastCheck));

        // The 12-hour refresh touches only the directory.
        QVERIFY(updater.refreshTimer()->isActive());
        // Twelve hours: 12 * 3600 * 1000 = 43200000 ms.
        QCOMPARE(updater.refreshTimer()->intervalAsDuration(), 43200000ms);
        const int before = m_server->requestCount();
        // Emits the timer's signal by name, so the test needn't wait for the interval. Two more
        // requests are expected, the directory and its signature, and the short wait after them
        // gives a stray feed read the chance to show up in the loop.
        QMetaObject::invokeMethod(updater.refreshTimer(), "timeout");
        QTRY_VERIFY(m_server->requestCount() >= before + 2);
        QTest::qWait(0);
        for (int i = before; i < m_server->requestCount(); ++i)
            QVERIFY(m_server->requests().at(i).path.startsWith(u"/u/feed-info.json"));
    }

    // A directory that trickles its bytes ends the refresh at the fetch's deadline, and the
    // checker starts all the same.
    void checkerStartsAfterAFailedRefresh()
    {
        bundle();
        m_kit->shortenDeadlines(150ms);
        m_server->setHandler([](const MockHttpServer::Request &request) {
            if (request.path == u"/u/feed-info.json")
                return UpdateTestKit::trickle();
            return Reply::text(404, "");
        });
        UserDefaults::standard().setValue(Updater::kAutomaticChecks, true);
        Updater updater;
        updater.start();
        QTRY_VERIFY(paths().contains(u"/u/appcast.xml"_qs));
        // The signature isn't asked for, since the directory never came whole. With no list to go
        // by, the checker turns to the built-in feed; that it gets a 404 there doesn't matter to
        // this test.
        QCOMPARE(paths(), (QStringList{u"/u/feed-info.json"_qs, u"/u/appcast.xml"_qs}));
    }

    void refreshEndsWithItsUpdater_data()
    {
        QTest::addColumn<bool>("updaterGone");
        QTest::newRow("updater kept") << false;
        QTest::newRow("updater gone") << true;
    }

    // A refresh still waiting for the signature when its updater goes must not store the
    // directory later, into whatever the settings are by then.
    void refreshEndsWithItsUpdater()
    {
        QFETCH(bool, updaterGone);
        bundle();
        publishDirectory({url(u"/f1.xml"_qs)});
        // Taken out of the served files but kept here, so that the server can hold that request
        // open and the test can send the right bytes later.
        const QByteArray signature = m_files.take(u"/u/feed-info.json.sig"_qs);
        m_server->setHandler([this](const MockHttpServer::Request &request) {
            if (request.path == u"/u/feed-info.json.sig")
                return Reply::held();
            return Reply::text(m_files.contains(request.path) ? 200 : 404,
                               m_files.value(request.path));
        });

        auto updater = std::make_unique<Updater>();
        updater->start();
        // A request for the signature means that the directory itself has arrived, so the refresh
        // is now halfway through.
        QTRY_VERIFY(paths().contains(u"/u/feed-info.json.sig"_qs));
        if (updaterGone)
            updater.reset();
        // The network manager is shared and outlives the updater, so it reports the end of the
        // reply in both rows. The spy starts after the directory's own reply and so counts the
        // signature's alone.
        QSignalSpy finished(&Network::manager(), &QNetworkAccessManager::finished);
        QVERIFY(m_server->pushPiece(signature));
        QVERIFY(m_server->finishHeld());
        QTRY_COMPARE(finished.count(), 1); // the refresh has seen the signature
        // The row that keeps its updater shows that the held signature is a good one. Without it,
        // an empty setting in the other row could simply mean that verification had failed.
        QCOMPARE(UserDefaults::standard().contains(FeedDirectory::kFeedList), !updaterGone);
    }

    void automaticChecksOncePerDay()
    {
        bundle();
        publishDirectory({url(u"/f1.xml"_qs)});
        publishUpdate(u"/f1.xml"_qs, u"1.4"_qs);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(2'000'000'000, Qt::UTC);
        UserDefaults::standard().setValue(Updater::kAutomaticChecks, true);
        // The last check lies 3600 s before the fixed clock, so 24 h less 1 h leaves the 23 h
        // expected below.
        UserDefaults::standard().setValue(Updater::kLastCheck,
                                          double(now.addSecs(-3600).toSecsSinceEpoch()));

        Updater updater;
        updater.setClockForTesting([now] { return now; });
        updater.start();
        QTRY_VERIFY(updater.automaticCheckTimer()->isActive());
        QCOMPARE(updater.automaticCheckTimer()->intervalAsDuration(), 23h);
        QVERIFY(!paths().contains(u"/f1.xml"_qs));

        // A check on demand moves the next quiet one a day later.
        updater.checkNow();
        QTRY_COMPARE(updater.controller()->state(), State::UpToDate);
        QCOMPARE(updater.automaticCheckTimer()->intervalAsDuration(), 24h);
        updater.controller()->dismiss();
        // Counts repeated reads of the feed, which paths() would fold into one.
        const auto feedReads = [this] {
            int n = 0;
            for (const auto &request : m_server->requests())
                n += request.path == u"/f1.xml" ? 1 : 0;
            return n;
        };
        const int readsBefore = feedReads();

        updater.setAutomaticChecks(false);
        QVERIFY(!updater.automaticCheckTimer()->isActive());

        // Switched on again a day after the last check: it checks at once, without a window.
        UserDefaults::standard().setValue(Updater::kLastCheck,
                                          double(now.addSecs(-25 * 3600).toSecsSinceEpoch()));
        updater.setAutomaticChecks(true);
        QTRY_COMPARE(feedReads(), readsBefore + 1);
        // With nothing new, a quiet check ends in Idle, where the check on demand above ended in
        // UpToDate. The window may still exist from that earlier check, but it has to stay hidden.
        QTRY_COMPARE(updater.controller()->state(), State::Idle);
        QVERIFY(!updater.window() || !updater.window()->isVisible());
        QCOMPARE(updater.automaticCheckTimer()->intervalAsDuration(), 24h);
        // The quiet check stamps the clock's time over the one from 25 hours ago; the next
        // interval is a full day again because of it.
        QCOMPARE(UserDefaults::standard().doubleValue(Updater::kLastCheck),
                 double(now.toSecsSinceEpoch()));
    }

    // Follows one update through the window from check to close. The two buttons keep their object
    // names while their role changes with the state: primary is "Scarica" and later "Chiudi",
    // secondary is "Più tardi" and later "Mostra nella cartella".
    void checkNowEndToEnd()
    {
        bundle();
        publishDirectory({url(u"/f1.xml"_qs)});
        publishUpdate(u"/f1.xml"_qs, u"2.0"_qs);
        Updater updater;
        prepare(updater);

        updater.checkNow();
        QWidget *window = updater.window();
        QVERIFY(window && window->isVisible()); // at once, before any reply
        // In the middle of the pointer's screen, not where new windows go by default (give or
        // take the frame, unknown before the first show).
        const QRect screen = QGuiApplication::screenAt(QCursor::pos())->availableGeometry();
        // The horizontal and vertical distances are added, so 5 and 3 pixels off still pass.
        QVERIFY((window->frameGeometry().center() - screen.center()).manhattanLength() <= 8);
        QCOMPARE(text(window, "title"), u"Controllo degli aggiornamenti…"_qs);
        QTRY_COMPARE(updater.controller()->state(), State::Available);
        // The directory is refreshed before the feed is read, so this check already uses the
        // address the directory lists and not the built-in one.
        QCOMPARE(paths().mid(0, 3), (QStringList{u"/u/feed-info.json"_qs,
                                                 u"/u/feed-info.json.sig"_qs, u"/f1.xml"_qs}));
        QCOMPARE(text(window, "title"), u"È disponibile Velmoranth 2.0"_qs);
        QCOMPARE(button(window, "primary")->text(), u"Scarica"_qs);
        QCOMPARE(button(window, "secondary")->text(), u"Più tardi"_qs);

        button(window, "primary")->click();
        QTRY_COMPARE(updater.controller()->state(), State::Downloaded);
        const QString saved = m_downloads->filePath(u"Velmoranth-2.0.tar.gz"_qs);
        // The first entry comes from the finished download itself; the click on the secondary
        // button below adds the second.
        QCOMPARE(m_revealed, QStringList{saved});
        QCOMPARE(text(window, "title"), u"Velmoranth 2.0 è stata scaricata"_qs);
        QVERIFY(text(window, "message").contains(saved));
        // How to install it: the system's package installer, or apt with the file as one word.
        QVERIFY(text(window, "message").contains(u"programma di installazione dei pacchetti"_qs));
        QVERIFY(text(window, "message").contains(u"\nsudo apt install '"_qs + saved + u"'\n"_qs));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_update);
        // The saved file may not be executable for anyone, as it is meant for a package installer
        // and not to be run.
        QVERIFY(!(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));

        QCOMPARE(button(window, "secondary")->text(), u"Mostra nella cartella"_qs);
        button(window, "secondary")->click();
        QCOMPARE(m_revealed, (QStringList{saved, saved}));
        QVERIFY(window->isVisible());

        button(window, "primary")->click(); // "Chiudi"
        QVERIFY(!window->isVisible());
        QCOMPARE(updater.controller()->state(), State::Idle);
    }

    void failedFeedMovesTheDirectoryOn()
    {
        bundle();
        publishDirectory({url(u"/broken.xml"_qs), url(u"/f2.xml"_qs)});
        publishUpdate(u"/f2.xml"_qs, u"1.4"_qs);
        Updater updater;
        prepare(updater);

        updater.checkNow();
        // The failed check is reported to the user and not retried on the second feed. It moves
        // the active feed on, so the change takes effect with the next check.
        QTRY_COMPARE(updater.controller()->state(), State::CheckFailed);
        QCOMPARE(text(updater.window(), "message"),
                 u"Il server degli aggiornamenti ha risposto con un errore (HTTP 500). Riprova "
                 "più tardi."_qs);
        QCOMPARE(FeedDirectory::activeFeed(FeedDirectory::bakedFeed()), url(u"/f2.xml"_qs));

        // The next check reads the second feed; "no update" keeps it.
        button(updater.window(), "primary")->click();
        updater.checkNow();
        QTRY_COMPARE(updater.controller()->state(), State::UpToDate);
        QCOMPARE(text(updater.window(), "title"), u"Velmoranth è aggiornata"_qs);
        QCOMPARE(text(updater.window(), "message"), u"La versione 1.4 è la più recente."_qs);
        QCOMPARE(FeedDirectory::activeFeed(FeedDirectory::bakedFeed()), url(u"/f2.xml"_qs));
    }

    void refusedDownloadKeepsTheFeed()
    {
        bundle();
        publishDirectory({url(u"/f1.xml"_qs), url(u"/f2.xml"_qs)});
        // An item without a signature is still offered, but its download is refused before the
        // file is asked for, as the request paths show below. The feed itself could be read, so it
        // stays the active one.
        publishUpdate(u"/f1.xml"_qs, u"2.0"_qs, false);
        Updater updater;
        prepare(updater);
        updater.checkNow();
        QTRY_COMPARE(updater.controller()->state(), State::Available);
        button(updater.window(), "primary")->click();
        QTRY_COMPARE(updater.controller()->state(), State::DownloadFailed);
        QCOMPARE(text(updater.window(), "title"), u"Scaricamento non riuscito"_qs);
        QVERIFY(!button(updater.window(), "secondary")->isVisibleTo(updater.window()));
        QVERIFY(!paths().contains(u"/dl/Velmoranth-2.0.tar.gz"_qs));
        QCOMPARE(FeedDirectory::activeFeed(FeedDirectory::bakedFeed()), url(u"/f1.xml"_qs));
        QVERIFY(QDir(m_downloads->path())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // An older signed package offered under the new version is deleted, and the window says
    // why.
    void packageOfAnotherVersionIsRefused()
    {
        bundle();
        publishDirectory({url(u"/f1.xml"_qs)});
        // Set before publishing, so length and signature fit this package and the version alone is
        // wrong: it states 1.3-20 where the feed offers 2.0 build 99.
        m_update = UpdateTestKit::package(u"1.3-20"_qs);
        publishUpdate(u"/f1.xml"_qs, u"2.0"_qs);
        Updater updater;
        prepare(updater);
        updater.checkNow();
        QTRY_COMPARE(updater.controller()->state(), State::Available);
        button(updater.window(), "primary")->click();
        QTRY_COMPARE(updater.controller()->state(), State::DownloadFailed);
        QCOMPARE(updater.controller()->downloadFailure(), UpdateDownload::Failure::WrongVersion);
        QCOMPARE(text(updater.window(), "message"),
                 u"Il file scaricato non è un pacchetto della versione annunciata: è stato "
                 "eliminato."_qs);
        // The same file again would be refused again: no "Riprova".
        QCOMPARE(button(updater.window(), "primary")->text(), u"Chiudi"_qs);
        QVERIFY(!button(updater.window(), "secondary")->isVisibleTo(updater.window()));
        QVERIFY(m_revealed.isEmpty());
        QVERIFY(QDir(m_downloads->path())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void noFeedIsSaid()
    {
        bundle(false);
        Updater updater;
        updater.checkNow();
        QTRY_COMPARE(updater.controller()->state(), State::NoFeed);
        QCOMPARE(text(updater.window(), "message"),
                 u"Questa versione di Velmoranth non ha un indirizzo per gli aggiornamenti."_qs);
        // Without a built-in address not even the directory is asked for.
        QCOMPARE(m_server->requestCount(), 0);
    }

    // The notes of an offer come from an unsigned feed: nothing they name is loaded, so the
    // window shows at once, without reading a pipe that blocks or a file without end.
    void releaseNotesLoadNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("notes"); // %1: the trap's address
        QTest::addColumn<QString>("version");
        const int pipe = int(Trap::Kind::Pipe);
        const int file = int(Trap::Kind::LargeFile);
        // The test fills in the marker, as each row gets its trap in a temporary folder of its
        // own.
        const QString image = u"<p>Novità</p><img src=\"%1\">"_qs;
        QTest::newRow("image from a pipe") << pipe << image << u"2.0"_qs;
        QTest::newRow("image from a large file") << file << image << u"2.0"_qs;
        QTest::newRow("style sheet from a pipe")
            << pipe
            << u"<html><head><link rel=\"stylesheet\" href=\"%1\"></head>"
               "<body><p>Novità</p></body></html>"_qs
            << u"2.0"_qs;
        QTest::newRow("background from a large file")
            << file << u"<table background=\"%1\"><tr><td>Novità</td></tr></table>"_qs << u"2.0"_qs;
        // By default a QLabel guesses whether its text is markup, so a version holding a tag could
        // be rendered in the title and its image loaded.
        QTest::newRow("image in the version text")
            << pipe << u"Novità"_qs << u"2<img src=\"%1\">"_qs;
    }

    void releaseNotesLoadNothing()
    {
        QFETCH(int, kind);
        QFETCH(QString, notes);
        QFETCH(QString, version);
        // Locals go in reverse order: window, checker, trap, then this folder. The trap's
        // destructor may still open the pipe by its path, so the folder has to be the last to go.
        QTemporaryDir dir;
        const QString trapPath = dir.filePath(u"trap"_qs);
        Trap trap(trapPath, Trap::Kind(kind));
        QVERIFY(trap.ready());
        const QString address = QUrl::fromLocalFile(trapPath).toString();
        version.replace(u"%1"_qs, address);
        notes.replace(u"%1"_qs, address);
        m_files.insert(u"/notes.xml"_qs,
                       notesFeed(version, notes, url(u"/dl/Velmoranth-2.0.tar.gz"_qs)));

        // The checker works here without an Updater: it gets the feed address directly, and no key
        // is set because the test stops at the offer.
        UpdateChecker checker;
        checker.setFeedAddress([this] { return url(u"/notes.xml"_qs); });
        checker.setRunningVersion(u"1.4"_qs, u"27"_qs);
        checker.check(true);
        QTRY_COMPARE(checker.state(), State::Available);
        UpdateWindow window(&checker);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab(); // paints the notes, with their images and backgrounds
        QCoreApplication::processEvents();

        QVERIFY(!trap.opened());
        const auto *shown = window.findChild<QTextBrowser *>(u"notes"_qs);
        // A window that dropped the notes altogether would open nothing either, so their text has
        // to be there.
        QVERIFY(shown->toPlainText().contains(u"Novità"));
        QVERIFY(shown->document()->rootFrame()->childFrames().isEmpty()); // no table
        // The version text is shown as it stands, never as markup.
        QCOMPARE(text(&window, "title"),
                 u"È disponibile Velmoranth %1"_qs.arg(version.arg(address)));
    }

    void releaseNotesHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("shown");
        // A list item left open is closed by the next item or by the end of its list, and a
        // self-closed break loses its slash.
        QTest::newRow("kept markup")
            << u"<p>Novità <b>grandi</b></p><ul><li>uno<li>due</ul><h2>x</h2><br/>"_qs
            << u"<p>Novità <b>grandi</b></p><ul><li>uno</li><li>due</li></ul><h2>x</h2><br>"_qs;
        // Tag names come out in lower case, and both quoted and unquoted attributes go.
        QTest::newRow("attributes dropped")
            << u"<P style=\"background-image: url(file:///dev/zero)\" class=a>t</P>"_qs
            << u"<p>t</p>"_qs;
        // Of the link's attributes the https address alone stays, and its ampersand is escaped
        // once, not twice.
        QTest::newRow("https link kept")
            << u"<a onclick=x href=\"https://e.invalid/n?a=1&amp;b=2\">note</a>"_qs
            << u"<a href=\"https://e.invalid/n?a=1&amp;b=2\">note</a>"_qs;
        // The words stay readable inside an anchor that leads nowhere.
        QTest::newRow("other link without its address")
            << u"<a href='file:///etc/passwd'>x</a>"_qs << u"<a>x</a>"_qs;
        QTest::newRow("tables and images dropped")
            << u"<table background=\"file:///dev/zero\"><tr><td><img src=\"file:///dev/zero\">x"
               "</td></tr></table>"_qs
            << u"x"_qs;
        // A table cell above keeps its text, but these elements lose theirs: the title, the style
        // rules and the script's code would otherwise appear as notes.
        QTest::newRow("style sheets and scripts dropped with their content")
            << u"<head><link rel=stylesheet href=/dev/zero><title>t</title></head>"
               "<style>p { background: url(file:///dev/zero) }</style><script>a<b</script>n"_qs
            << u"n"_qs;
        QTest::newRow("comment") << u"a<!-- <img src=\"x\"> -->b"_qs << u"ab"_qs;
        // A bracket followed by a blank opens no tag, so it is escaped as text; the closing one
        // can stand as it is.
        QTest::newRow("lone angle bracket") << u"1 < 2 > 0"_qs << u"1 &lt; 2 > 0"_qs;
        // The unfinished tag is dropped with the rest of the input, and the paragraph still open
        // is closed.
        QTest::newRow("tag cut short") << u"<p>a<img src=\"x"_qs << u"<p>a</p>"_qs;
        // Open elements are closed from the innermost outwards.
        QTest::newRow("left open") << u"<b><i>x"_qs << u"<b><i>x</i></b>"_qs;
        QTest::newRow("stray ends") << u"x</b></p>"_qs << u"x"_qs;
        // Openings beyond kMaxDepth are dropped together with their ends, so the result stays
        // balanced. The row fits only while kMaxDepth is at most 100.
        QTest::newRow("deep nesting")
            << u"<blockquote>"_qs.repeated(100) + u"x"_qs + u"</blockquote>"_qs.repeated(100)
            << u"<blockquote>"_qs.repeated(ReleaseNotesHtml::kMaxDepth) + u"x"_qs +
                   u"</blockquote>"_qs.repeated(ReleaseNotesHtml::kMaxDepth);
    }

    void releaseNotesHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, shown);
        QCOMPARE(ReleaseNotesHtml::safe(html), shown);
    }

    void longReleaseNotesAreCut()
    {
        // The length has to stay well above kMaxNotes, or there is nothing to cut and the test
        // shows nothing.
        const QString notes = u"<p>"_qs + QString(200000, u'n') + u"</p>"_qs;
        m_files.insert(u"/notes.xml"_qs,
                       notesFeed(u"2.0"_qs, notes, url(u"/dl/Velmoranth-2.0.tar.gz"_qs)));
        UpdateChecker checker;
        checker.setFeedAddress([this] { return url(u"/notes.xml"_qs); });
        checker.setRunningVersion(u"1.4"_qs, u"27"_qs);
        checker.check(true);
        QTRY_COMPARE(checker.state(), State::Available);
        // Made once the offer is already there and not shown at all, so the notes have to be
        // filled in from the checker's present state.
        UpdateWindow window(&checker);
        const QString shown = window.findChild<QTextBrowser *>(u"notes"_qs)->toPlainText();
        QVERIFY(shown.startsWith(u"nnn"));
        QVERIFY2(shown.size() <= UpdateWindow::kMaxNotes,
                 qPrintable(QString::number(shown.size())));
    }

    void laterAndClosingDismiss()
    {
        bundle();
        publishDirectory({url(u"/f1.xml"_qs)});
        publishUpdate(u"/f1.xml"_qs, u"2.0"_qs);
        Updater updater;
        prepare(updater);
        updater.checkNow();
        QTRY_COMPARE(updater.controller()->state(), State::Available);
        button(updater.window(), "secondary")->click(); // "Più tardi"
        QCOMPARE(updater.controller()->state(), State::Idle);
        QVERIFY(!updater.window()->isVisible());

        // Putting an offer off doesn't silence it: the next check on demand finds it again and
        // brings the window back.
        updater.checkNow();
        QTRY_COMPARE(updater.controller()->state(), State::Available);
        QVERIFY(updater.window()->isVisible());
        // Closing the window has the same effect as the "Più tardi" button, so the controller
        // isn't left in Available with no window to act on.
        updater.window()->close();
        QCOMPARE(updater.controller()->state(), State::Idle);
        QVERIFY(QDir(m_downloads->path()).isEmpty());
    }
};

// Widgets need a full QApplication, so the main function is written out here, which also leaves
// room for the setting below.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Tests close windows and then go on waiting in event loops. By default the application would
    // be asked to quit when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    TestUpdater test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updater.moc"
