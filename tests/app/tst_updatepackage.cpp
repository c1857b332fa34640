/*
 * Checks two things: how a version is read out of a Debian package, and how a signed package gets
 * from the signing script to the download folder. The first part makes packages with
 * UpdateTestKit, CPack or byte by byte and hands them, whole or damaged, to
 * DebianPackage::version(). The second runs the script for a key and a feed item, serves item and
 * package from a mock https server and lets UpdateChecker check and download. Data functions run
 * before init(), so they can't use the environment it makes for each row.
 */
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "UpdateTestKit.h"
#include "app/DebianPackage.h"
#include "app/FeedDirectory.h"
#include "app/UpdateChecker.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Reply = MockHttpServer::Reply;
using State = UpdateChecker::State;
using Failure = UpdateDownload::Failure;

namespace {

// Builds one ar member: a 60-byte header of blank-padded text fields (name 16, time 12, owner 6,
// group 6, mode 8, size 10, end mark 2), then the data. Rows below reach into packages by these
// widths.
QByteArray arMember(const QByteArray &name, const QByteArray &data)
{
    QByteArray header = name.leftJustified(16, ' ') + QByteArray("0").leftJustified(12, ' ') +
                        QByteArray("0").leftJustified(6, ' ') +
                        QByteArray("0").leftJustified(6, ' ') +
                        QByteArray("100644").leftJustified(8, ' ') +
                        QByteArray::number(data.size()).leftJustified(10, ' ') + "`\n";
    // Members start at even offsets, so odd data gets a newline that the size field leaves out:
    // "x" is stated as 1 byte and takes 2.
    return header + data + (data.size() % 2 ? "\n" : "");
}

// Builds one tar entry: a 512-byte header, then the data filled up to whole blocks. Fields not set
// here stay zero, the checksum among them, so rows that expect a version need a reader that
// accepts such a header.
QByteArray tarEntry(const QByteArray &name, const QByteArray &data, char type = '0')
{
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    // The size is octal text of 11 digits, and the zero byte after it ends the field: 55 bytes
    // become 00000000067.
    const QByteArray size = QByteArray::number(data.size(), 8).rightJustified(11, '0');
    header.replace(124, size.size(), size);
    header[156] = type;
    header.replace(257, 6, QByteArray("ustar\0", 6));
    QByteArray padded = data;
    // The outer remainder keeps whole blocks from growing: 55 bytes get 457 more, while 512 or 0
    // get none.
    padded.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
    return header + padded;
}

// Wraps a control archive in the three members of a Debian package, so that a row can set member
// name, format line and tar bytes itself. The data archive is two zero blocks, the end mark of a
// tar.
QByteArray handMade(const QByteArray &controlName, const QByteArray &tar,
                    const QByteArray &format = "2.0\n")
{
    return "!<arch>\n" + arMember("debian-binary", format) + arMember(controlName, tar) +
           arMember("data.tar", QByteArray(1024, '\0'));
}

// Runs a tool to its end, without a time limit, and returns its standard output. One that can't
// start, crashes or exits with a nonzero code gives a null string, which callers test with
// isNull().
QString run(const QString &program, const QStringList &arguments, const QString &dir = {})
{
    QProcess process;
    if (!dir.isEmpty())
        process.setWorkingDirectory(dir);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A package made by CPack's DEB generator, the tool the program's own package is made with.
QByteArray cpackPackage(const QString &root)
{
    QDir().mkpath(root + u"/src"_qs);
    QFile lists(root + u"/src/CMakeLists.txt"_qs);
    if (!lists.open(QIODevice::WriteOnly))
        return {};
    // No language is enabled, so configuring needs no compiler, and what gets installed is the
    // list file itself. Release 99 joins version 2.0 to give the 2.0-99 that the row expects.
    lists.write("cmake_minimum_required(VERSION 3.25)\n"
                "project(velmoranth VERSION 2.0 LANGUAGES NONE)\n"
                "install(FILES CMakeLists.txt DESTINATION share/velmoranth)\n"
                "set(CPACK_GENERATOR DEB)\n"
                "set(CPACK_PACKAGE_CONTACT \"Velmoranth <dev@velmoranth.invalid>\")\n"
                "set(CPACK_DEBIAN_PACKAGE_RELEASE 99)\n"
                "set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)\n"
                "include(CPack)\n");
    lists.close();
    if (run(u"cmake"_qs, {u"-S"_qs, root + u"/src"_qs, u"-B"_qs, root + u"/build"_qs}).isNull() ||
        run(u"cpack"_qs,
            {u"--config"_qs, root + u"/build/CPackConfig.cmake"_qs, u"-B"_qs, root + u"/out"_qs})
            .isNull())
        return {};
    // The architecture in the name differs between machines, hence the pattern. With no match
    // value(0) is empty, so the count is tested before the open.
    const QStringList made = QDir(root + u"/out"_qs).entryList({u"velmoranth_2.0-99_*.deb"_qs});
    QFile deb(root + u"/out/"_qs + made.value(0));
    return made.size() == 1 && deb.open(QIODevice::ReadOnly) ? deb.readAll() : QByteArray();
}

} // namespace

// What a downloaded update is: a Debian package whose control data states the offered version,
// signed with scripts/sign-update, fetched over https and kept only when both hold.
class TestUpdatePackage : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    QTemporaryDir m_scratch; // for the data rows, made before any test's environment

    QString signUpdate(const QStringList &arguments)
    {
        return run(QStringLiteral(SIGN_UPDATE), arguments);
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void readsTheVersion_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QString>("version"); // empty: none can be read

        const QByteArray xz = UpdateTestKit::package(u"2.0-99"_qs);
        QTest::newRow("dpkg-deb, xz") << xz << u"2.0-99"_qs;
        QTest::newRow("dpkg-deb, gzip")
            << UpdateTestKit::package(u"2.0-99"_qs, "x", u"gzip"_qs) << u"2.0-99"_qs;
        QTest::newRow("dpkg-deb, none")
            << UpdateTestKit::package(u"1:2.0~rc1+dfsg-99"_qs, "x", u"none"_qs)
            << u"1:2.0~rc1+dfsg-99"_qs;
        QTest::newRow("CPack") << cpackPackage(m_scratch.filePath(u"cpack"_qs)) << u"2.0-99"_qs;
        // No reader for zstd: refused rather than guessed.
        QTest::newRow("dpkg-deb, zstd")
            << UpdateTestKit::package(u"2.0-99"_qs, "x", u"zstd"_qs) << QString();

        // The field name is in lower case and the value has blanks on both sides, so reading 3.1-4
        // takes a match without regard to case and a trim.
        const QByteArray control = "Package: velmoranth\nversion:  3.1-4 \nArchitecture: all\n";
        QTest::newRow("GNU names, field case")
            << handMade("control.tar/", tarEntry("./control", control)) << u"3.1-4"_qs;
        // A pax record starts with its own length, here 16, counting the digits, the blank and the
        // newline. It names the entry that follows, so the name in that entry's header has to give
        // way.
        QTest::newRow("long name from a pax header")
            << handMade("control.tar", tarEntry("./PaxHeaders/x", "16 path=control\n", 'x') +
                                           tarEntry("./something-else", control))
            << u"3.1-4"_qs;
        QTest::newRow("other files first")
            << handMade("control.tar",
                        tarEntry("./md5sums", "Version: 9\n") + tarEntry("./control", control))
            << u"3.1-4"_qs;
        QTest::newRow("version in a second paragraph")
            << handMade("control.tar", tarEntry("./control", "Package: v\n\nVersion: 1\n"))
            << QString();
        QTest::newRow("no control file")
            << handMade("control.tar", tarEntry("./postinst", control)) << QString();
        QTest::newRow("format 3") << handMade("control.tar", tarEntry("./control", control),
                                              "3.0\n")
                                  << QString();
        // The header states 55 bytes but 20 are there, exactly the Package line. The ar member
        // around them states its true size, so the refusal has to come from reading the tar.
        QTest::newRow("tar entry larger than the member")
            << handMade("control.tar", tarEntry("./control", control).left(512 + 20)) << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("not an archive") << QByteArray(4096, 'v') << QString();
        // The control data starts at 132 (8 + 60 + 4 + 60), so a cut at 200 falls after its
        // beginning; a package too small for that is halved.
        QTest::newRow("cut short")
            << xz.left(xz.size() / 2 > 200 ? 200 : xz.size() / 2) << QString();
        QByteArray member =
            "!<arch>\n" + arMember("debian-binary", "2.0\n") + arMember("control.tar.gz", "x");
        // Offset 120 is the second member's size field: 8 for the archive mark, 64 for the first
        // member, 48 for the fields before the size. The new text is 10 wide as well, so nothing
        // else moves.
        member.replace(8 + 60 + 4 + 48, 10, QByteArray("99999999  "));
        QTest::newRow("member size past the end") << member << QString();
        // The compressed control member with one byte changed in its middle.
        QByteArray gzip = UpdateTestKit::package(u"2.0-99"_qs, "x", u"gzip"_qs);
        // The name opens the header, so the data starts 60 bytes on, and 40 more lands inside it.
        // An exclusive or with a nonzero value can't leave the byte as it was.
        const qsizetype at = gzip.indexOf("control.tar.gz") + 60 + 40;
        gzip[at] = gzip.at(at) ^ 0x55;
        QTest::newRow("garbled gzip") << gzip << QString();
    }

    void readsTheVersion()
    {
        QFETCH(QByteArray, package);
        QFETCH(QString, version);
        // cpackPackage() returns an empty array when it fails, and an empty package would pass
        // unnoticed in a row that expects no version. The row named "empty" alone may have one.
        QVERIFY2(!package.isEmpty() || QTest::currentDataTag() == QByteArray("empty"),
                 "the package could not be made");
        QCOMPARE(DebianPackage::version(package).value_or(QString()), version);
    }

    // Every prefix of a package and every byte changed in its head and control member: no
    // read past the bytes there are (the sanitizer run checks), and no version from a cut file.
    void damagedPackagesAreReadSafely()
    {
        const QByteArray package = UpdateTestKit::package(u"2.0-99"_qs, "x", u"gzip"_qs);
        // The data member's name opens its header, so its offset is also where the control member
        // ends, padding included.
        qsizetype controlEnd = package.indexOf("data.tar");
        QVERIFY(controlEnd > 0);
        // A control member of odd size is followed by one byte of padding: the prefix that ends
        // there holds the whole member, and its version rightly reads.
        if (package.at(controlEnd - 1) == '\n')
            --controlEnd;
        for (qsizetype size = 0; size < controlEnd; ++size)
            QVERIFY2(!DebianPackage::version(package.left(size)),
                     qPrintable(QString::number(size)));
        for (qsizetype at = 0; at < controlEnd; ++at) {
            for (const char value : {'\0', '9', char(0xff)}) {
                QByteArray changed = package;
                changed[at] = value;
                const std::optional<QString> version = DebianPackage::version(changed);
                // A change may hit a field that doesn't matter to the version and leave it
                // readable. What may not happen is that a different version comes out.
                QVERIFY(!version || version == u"2.0-99"_qs);
            }
        }
    }

    void packageVersionOfAnOffer_data()
    {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("package");
        // Version and build join with a hyphen. A missing part takes the hyphen with it, and equal
        // parts appear once: 2.0 and 2.0 give 2.0, not 2.0-2.0.
        QTest::newRow("both") << u"2.0"_qs << u"99"_qs << u"2.0-99"_qs;
        QTest::newRow("no build") << u"2.0"_qs << QString() << u"2.0"_qs;
        QTest::newRow("build only") << QString() << u"2.0"_qs << u"2.0"_qs;
        QTest::newRow("the same") << u"2.0"_qs << u"2.0"_qs << u"2.0"_qs;
    }

    void packageVersionOfAnOffer()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, package);
        Appcast::Item item;
        item.shortVersion = shortVersion;
        item.version = build;
        QCOMPARE(UpdateChecker::packageVersion(item), package);
    }

    // The publishing path end to end: a key made by sign-update, its item in the feed over
    // https, the updater's download.
    void signedPackageIsKept_data()
    {
        QTest::addColumn<QString>("stated"); // what the package's control data says
        QTest::addColumn<int>("failure");
        QTest::newRow("the offered version") << u"2.0-99"_qs << int(Failure::None);
        // An older signed release offered as 2.0: sign-update writes the truth into the item,
        // so the feed is edited afterwards as an attacker would.
        QTest::newRow("another version") << u"1.9-98"_qs << int(Failure::WrongVersion);
    }

    void signedPackageIsKept()
    {
        QFETCH(QString, stated);
        QFETCH(int, failure);
        const QString key = m_env->root() + u"/update.key"_qs;
        const QString publicKey = signUpdate({u"--new-key"_qs, key}).trimmed();
        // Masks out the owner's bits and expects nothing to be left, so the private key is closed
        // to group and others. Qt has separate flags for owner and user, hence both pairs.
        QCOMPARE(QFileInfo(key).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());

        const QByteArray package = UpdateTestKit::package(stated, QByteArray(40000, 'p'));
        const QString debPath = m_env->root() + u"/velmoranth_"_qs + stated + u"_all.deb"_qs;
        QFile deb(debPath);
        QVERIFY(deb.open(QIODevice::WriteOnly));
        deb.write(package);
        deb.close();

        UpdateTestKit trust; // the mock server's certificate only; the key is sign-update's
        MockHttpServer server(MockHttpServer::Transport::Tls);
        const QString fileUrl = server.baseUrl().toString() + u"/dl/velmoranth.deb"_qs;
        QString item = signUpdate({debPath, key, fileUrl});
        QVERIFY(item.contains(u"<enclosure url=\""_qs + fileUrl + u'"'));
        QVERIFY(item.contains(u"length=\"%1\""_qs.arg(package.size())));
        // For a package stating 1.9-98 these turn the offer into 2.0 build 99; for 2.0-99 they
        // find nothing to replace. The package's bytes stay as signed, so the stated version
        // decides the outcome.
        item.replace(u"<shortVersionString>1.9<"_qs, u"<shortVersionString>2.0<"_qs);
        item.replace(u"<version>98<"_qs, u"<version>99<"_qs);
        QVERIFY(item.contains(u"<shortVersionString>2.0</shortVersionString>"_qs));
        QVERIFY(item.contains(u"<version>99</version>"_qs));
        const QByteArray feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" +
                                item.toUtf8() + "</channel></rss>";
        server.setHandler([&](const MockHttpServer::Request &request) {
            if (request.path == u"/appcast.xml")
                return Reply::text(200, feed);
            return Reply::text(200, package, "application/vnd.debian.binary-package");
        });

        const QString downloads = m_env->root() + u"/Scaricati"_qs;
        UpdateChecker checker;
        const QString feedAddress = server.baseUrl().toString() + u"/appcast.xml"_qs;
        checker.setFeedAddress([feedAddress] { return std::optional<QString>(feedAddress); });
        checker.setPublicKey(QByteArray::fromBase64(publicKey.toLatin1()));
        // Lower than the offered 2.0 build 99, so the check has something to offer.
        checker.setRunningVersion(u"1.4"_qs, u"27"_qs);
        checker.setDownloadFolder(downloads);
        checker.setReveal([](const QString &) {});
        checker.check(true);
        QTRY_COMPARE(checker.state(), State::Available);
        QCOMPARE(checker.offered().displayVersion(), u"2.0"_qs);
        checker.download();
        // This wait counts on download() entering Downloading before it returns; were the state to
        // change later, it would pass at once on Available.
        QTRY_VERIFY(checker.state() != State::Downloading);
        QCOMPARE(int(checker.downloadFailure()), failure);
        // Hidden files are listed too, so a partial download left under a dot name would show.
        const QStringList kept =
            QDir(downloads).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        if (failure != int(Failure::None)) {
            QCOMPARE(checker.state(), State::DownloadFailed);
            QCOMPARE(kept, QStringList());
            return;
        }
        QCOMPARE(checker.state(), State::Downloaded);
        // The name comes from the last part of the download address, not from the name the package
        // had when it was signed.
        QCOMPARE(kept, QStringList{u"velmoranth.deb"_qs});
        QFile saved(checker.savedPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), package);
        // What the user then installs is what was signed.
        QCOMPARE(run(u"dpkg-deb"_qs, {u"--field"_qs, checker.savedPath(), u"Version"_qs}).trimmed(),
                 stated);
    }

    void signsTheFeedDirectory()
    {
        const QString key = m_env->root() + u"/update.key"_qs;
        const QByteArray publicKey =
            QByteArray::fromBase64(signUpdate({u"--new-key"_qs, key}).trimmed().toLatin1());
        // A second key file at the same name is never made over the first.
        QVERIFY(signUpdate({u"--new-key"_qs, key}).isNull());

        const QString path = m_env->root() + u"/feed-info.json"_qs;
        const QByteArray directory =
            QJsonDocument(
                QJsonObject{{u"serial"_qs, 3},
                            {u"feeds"_qs, QJsonArray{u"https://a.invalid/appcast.xml"_qs}},
                            {u"info"_qs, QJsonArray()}})
                .toJson();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(directory);
        file.close();
        QVERIFY(!signUpdate({u"--feed-info"_qs, path, key}).isNull());
        QFile signature(path + u".sig"_qs);
        QVERIFY(signature.open(QIODevice::ReadOnly));
        // The signature covers exact bytes, so verify() gets the array that was written out, not
        // JSON parsed and written again.
        const auto info =
            FeedDirectory::verify(directory, QString::fromLatin1(signature.readAll()), publicKey);
        QVERIFY(info);
        QCOMPARE(info->serial, 3);
    }
};

// No window is used here, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "tst_updatepackage.moc"
