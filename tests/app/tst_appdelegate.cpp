#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "app/BundleInfo.h"
#include "app/UpdateChecker.h"
#include "app/Updater.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

// Runs on a real X display with a tray host.
class TestAppDelegate : public QObject
{
    Q_OBJECT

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
