#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "app/BundleInfo.h"
#include "app/UpdateChecker.h"
#include "app/Updater.h"
#include "platform/x11/X11Clipboard.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

// Runs on a real X display with a tray host.
class TestAppDelegate : public QObject
{
    Q_OBJECT

    static QByteArray nextLine(QProcess &process)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return "(no line)";
        }
        return process.readLine().trimmed();
    }

private Q_SLOTS:
    // Whatever feed this build was configured with, no test reaches it.
    void initTestCase()
    {
        BundleInfo::overrideForTesting(
            BundleInfo::Values{u"0.1"_qs, std::nullopt, std::nullopt, std::nullopt});
    }
    void cleanupTestCase() { BundleInfo::overrideForTesting(std::nullopt); }

    void updatesItemChecksOnDemand();
    void trayIconWithQuitItem()
    {
        TestEnvironment env;
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.statusItem());
        QVERIFY(delegate.statusItem()->isVisible());
        QVERIFY(!delegate.statusItem()->icon().isNull());
        QCOMPARE(delegate.statusItem()->contextMenu(), delegate.statusMenu());

        const QList<QAction *> items = delegate.statusMenu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.first()->text(), u"Controlla aggiornamenti…"_qs);
        QCOMPARE(items.first()->objectName(), u"updates"_qs);
        QCOMPARE(items.last()->text(), u"Esci"_qs);
        QCOMPARE(items.last()->objectName(), u"quit"_qs);

        // "Esci" ends the event loop.
        QTimer::singleShot(0, items.last(), &QAction::trigger);
        QTimer guard;
        bool timedOut = false;
        guard.callOnTimeout([&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        guard.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
    }

    // What our clipboard holds at quit goes to the clipboard manager, which keeps it once the
    // program is gone.
    void clipboardOutlivesTheProgram()
    {
        TestEnvironment env;
        QProcess manager;
        manager.start(QStringLiteral(CLIPBOARD_PEER), {QStringLiteral("manager")});
        QVERIFY(nextLine(manager).toULong() != 0);
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            QVERIFY(delegate.clipboard());
            delegate.clipboard()->setText(u"kept after quitting"_qs);
            QVERIFY(delegate.clipboard()->ownsClipboard());

            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCOMPARE(QCoreApplication::exec(), 0);
            // Handed over at quit, before anything is torn down.
            QVERIFY(nextLine(manager).startsWith("saved "));
        }
        QCOMPARE(nextLine(manager), QByteArray("owns"));
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-o")});
        QVERIFY(xclip.waitForFinished(10000));
        QCOMPARE(xclip.readAllStandardOutput(), QByteArray("kept after quitting"));
        manager.kill();
        manager.waitForFinished();
    }
};

void TestAppDelegate::updatesItemChecksOnDemand()
{
    TestEnvironment env;
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Launch refreshed nothing and checked quietly: without an update address nothing is read.
    QVERIFY(Updater::shared().refreshTimer());
    QVERIFY(Updater::shared().refreshTimer()->isActive());
    QTRY_COMPARE(Updater::shared().controller()->state(), UpdateChecker::State::Idle);
    QVERIFY(!Updater::shared().window() || !Updater::shared().window()->isVisible());

    auto *updates = delegate.statusMenu()->findChild<QAction *>(u"updates"_qs);
    QVERIFY(updates);
    updates->trigger();
    QWidget *window = Updater::shared().window();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(Updater::shared().controller()->state(), UpdateChecker::State::NoFeed);
    QCOMPARE(window->findChild<QLabel *>(u"title"_qs)->text(), u"Aggiornamenti non disponibili"_qs);
    window->close();
    QVERIFY(!window->isVisible());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestAppDelegate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appdelegate.moc"
