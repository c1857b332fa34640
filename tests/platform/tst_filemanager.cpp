/*
 * Checks where FileManager::reveal() sends a path: to the file manager on the session bus, or,
 * when none is registered, to the default application for the containing folder. Recorders stand
 * at both ends, one on a private bus and one as the handler for file URLs, so the desktop opens
 * nothing. The bus address must be in the environment before the session connection is first used,
 * because Qt keeps that connection for the whole process.
 */
#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    // Exported under its own name and argument types, so changing either changes the D-Bus method
    // that callers find.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

// Catches what would go to the default application for a folder.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

class TestFileManager : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    OpenedUrls m_opened;

private Q_SLOTS:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        // --nofork keeps the daemon as this process's child, so kill() can end it; its address
        // arrives as one line on standard output.
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void init() { m_opened.urls.clear(); }

    void selectsTheFileInTheFileManager()
    {
        FakeFileManager fake;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                   QDBusConnection::ExportAllSlots));

        // The space and the accented letter have to arrive percent-encoded as UTF-8: %20 and
        // %C3%A8.
        FileManager::reveal(QStringLiteral("/tmp/Scaricati/Velmoranth 2.0 è.tar.gz"));
        QTRY_COMPARE(fake.shown,
                     QStringList{u"file:///tmp/Scaricati/Velmoranth%202.0%20%C3%A8.tar.gz"_qs});
        QTest::qWait(0);
        QVERIFY(m_opened.urls.isEmpty());

        // The bus outlives this test, and the next one needs the name to be free.
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QVERIFY(bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    void opensTheFolderWithoutAFileManager()
    {
        FileManager::reveal(QStringLiteral("/tmp/Scaricati/Velmoranth-2.0.tar.gz"));
        QTRY_COMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(u"/tmp/Scaricati"_qs)});
    }
};

// Written out to get a QGuiApplication, which QDesktopServices needs, whatever modules are linked.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestFileManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filemanager.moc"
