#include "TestEnvironment.h"
#include "app/AppDelegate.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

// Runs on a real X display with a tray host.
class TestAppDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first()->text(), u"Esci"_qs);

        // "Esci" ends the event loop.
        QTimer::singleShot(0, items.first(), &QAction::trigger);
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

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestAppDelegate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appdelegate.moc"
