/*
 * Checks that a hot key's action is looked up by id and runs from a posted event, not inside the
 * key press itself. The tests create hot keys, press combinations on the in-memory grabber, then
 * call sendPostedEvents to let queued actions run. The grabber is set process-wide, so init
 * installs a reset one and cleanup takes it out again.
 */
#include "FakeHotKeyGrabber.h"
#include "app/GlobalHotKey.h"

#include <QCoreApplication>
#include <QTest>

// The process-wide id → action table, over grabs in memory.
class TestGlobalHotKey : public QObject
{
    Q_OBJECT

private:
    FakeHotKeyGrabber m_grabber;

private Q_SLOTS:
    void init()
    {
        // Assigning a new value also forgets the combinations an earlier test marked as taken.
        m_grabber = FakeHotKeyGrabber();
        GlobalHotKey::setGrabber(&m_grabber);
    }
    void cleanup() { GlobalHotKey::setGrabber(nullptr); }

    void registeringAgainReplacesTheAction()
    {
        QStringList ran;
        auto first = GlobalHotKey::create(65, 0x1800, 1, [&] { ran << "first"; });
        auto second = GlobalHotKey::create(46, 0x800, 1, [&] { ran << "second"; });
        QVERIFY(first && second);
        m_grabber.press(65, 0x1800);
        m_grabber.press(46, 0x800);
        QCoreApplication::sendPostedEvents();
        // Both presses carry id 1, whose action the second create replaced, so the first
        // combination runs "second" too.
        QCOMPARE(ran, (QStringList{"second", "second"}));
        first->unregister();
        second->unregister();
        QVERIFY(m_grabber.grabbed.isEmpty());
    }

    void takenCombinationLeavesNoAction()
    {
        auto earlier = GlobalHotKey::create(28, 0x1800, 2, [] {});
        QVERIFY(earlier);
        m_grabber.taken.insert(FakeHotKeyGrabber::combo(65, 0x1800));
        int ran = 0;
        QVERIFY(!GlobalHotKey::create(65, 0x1800, 2, [&] { ++ran; }));
        // The earlier hot key used id 2 as well, so a refused grab leaves the id without its
        // previous action.
        QVERIFY(!GlobalHotKey::hasAction(2));
        m_grabber.press(28, 0x1800);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ran, 0);
        earlier->unregister();
    }

    void pressQueuedBeforeUnregisterRunsNothing()
    {
        int ran = 0;
        auto hotKey = GlobalHotKey::create(9, 0x800, 3, [&] { ++ran; });
        QVERIFY(hotKey);
        m_grabber.press(9, 0x800);
        // The press is already queued here, so the action must be gone by the time the event is
        // delivered.
        hotKey->unregister();
        QVERIFY(!hotKey->isRegistered());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ran, 0);
        QVERIFY(m_grabber.grabbed.isEmpty());
        // Only grabbed combinations run anything.
        m_grabber.press(10, 0x800);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ran, 0);
    }

    void actionsRunOnALaterTurn()
    {
        int ran = 0;
        auto hotKey = GlobalHotKey::create(9, 0x800, 3, [&] { ++ran; });
        m_grabber.press(9, 0x800);
        QCOMPARE(ran, 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ran, 1);
        hotKey->unregister();
    }
};

QTEST_GUILESS_MAIN(TestGlobalHotKey)
#include "tst_globalhotkey.moc"
