/*
 * Checks which clipboard changes count as a recent copy from a terminal, and which are not counted
 * at all. The tests build a ClipboardWatch on a FakeClock and two lambdas, one naming the front
 * program and one saying whether the change is our own, so time and focus move only when a test
 * moves them. A change is reported by calling noteChange(), and the answers are read back through
 * isRecentTerminalCopy() and changeCount().
 */
#include "FakeClock.h"
#include "TestEnvironment.h"
#include "app/ClipboardWatch.h"
#include "platform/UserDefaults.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

class TestClipboardWatch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;

private Q_SLOTS:
    // Runs before each data row as well, so a "termClipboardSeconds" written by one row does not
    // reach the next.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void recentTerminalCopy_data()
    {
        QTest::addColumn<QString>("changedIn"); // front program at the change; empty: none
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QJsonValue>("seconds"); // "termClipboardSeconds"
        QTest::addColumn<bool>("recent");

        const QJsonValue unset;
        QTest::newRow("no change since start") << QString() << 0 << "kitty" << unset << false;
        QTest::newRow("terminal 5 s ago") << "kitty" << 5000 << "kitty" << unset << true;
        QTest::newRow("terminal 25 s ago") << "kitty" << 25000 << "kitty" << unset << false;
        QTest::newRow("another program was in front")
            << "firefox" << 1000 << "kitty" << unset << false;
        QTest::newRow("not a terminal") << "Gedit" << 1000 << "Gedit" << unset << false;
        QTest::newRow("zero means 20 s") << "XTerm" << 19000 << "XTerm" << QJsonValue(0) << true;
        QTest::newRow("negative means 20 s")
            << "XTerm" << 21000 << "XTerm" << QJsonValue(-4) << false;
        QTest::newRow("3 s: 4 s old")
            << "Alacritty" << 4000 << "Alacritty" << QJsonValue(3) << false;
        QTest::newRow("3 s: 2 s old")
            << "Alacritty" << 2000 << "Alacritty" << QJsonValue(3) << true;
        // Read as a number, "3" would make a 19 s old copy too old; the expected true shows the 20
        // s default in force.
        QTest::newRow("a string is no setting")
            << "konsole" << 19000 << "konsole" << QJsonValue("3") << true;
        QTest::newRow("class case as the terminal sets it")
            << "Gnome-terminal" << 1000 << "Gnome-terminal" << unset << true;
        QTest::newRow("ghostty") << "com.mitchellh.ghostty" << 1000 << "com.mitchellh.ghostty"
                                 << unset << true;
    }

    void recentTerminalCopy()
    {
        QFETCH(QString, changedIn);
        QFETCH(int, ageMs);
        QFETCH(QString, asked);
        QFETCH(QJsonValue, seconds);
        QFETCH(bool, recent);
        if (!seconds.isUndefined())
            UserDefaults::standard().setValue(QStringLiteral("termClipboardSeconds"), seconds);

        FakeClock clock;
        QString front = changedIn;
        // The lambda reads front by reference, so the test can switch programs after the watch is
        // built.
        ClipboardWatch watch(
            clock, [&] { return front; }, [] { return false; });
        if (!changedIn.isEmpty())
            watch.noteChange();
        // Switched after the change was noted: with "firefox" then "kitty" the answer must rest on
        // the program in front at the change, not on the one in front now.
        front = asked;
        clock.advance(std::chrono::milliseconds(ageMs));
        QCOMPARE(watch.isRecentTerminalCopy(asked), recent);
    }

    // Our own writes: made while paused (nested pauses), or recognised as ours afterwards.
    void ownWritesDoNotCount()
    {
        FakeClock clock;
        bool ours = false;
        ClipboardWatch watch(
            clock, [] { return QStringLiteral("kitty"); }, [&] { return ours; });
        watch.pause();
        // Two pauses need two resumes, so the change noted after the first resume() is still
        // ignored.
        watch.pause();
        watch.noteChange();
        watch.resume();
        watch.noteChange();
        QVERIFY(watch.isPaused());
        watch.resume();
        QVERIFY(!watch.isPaused());
        QCOMPARE(watch.changeCount(), 0u);
        QVERIFY(!watch.isRecentTerminalCopy(QStringLiteral("kitty")));

        // The watch is no longer paused here; only the second callback keeps the count at 0.
        ours = true;
        watch.noteChange();
        QCOMPARE(watch.changeCount(), 0u);

        ours = false;
        watch.noteChange();
        QCOMPARE(watch.changeCount(), 1u);
        QVERIFY(watch.isRecentTerminalCopy(QStringLiteral("kitty")));
        // An unbalanced resume does not make a later pause ineffective.
        watch.resume();
        // A pause depth that had sunk to -1 would only come back to 0 here, and isPaused() would
        // be false.
        watch.pause();
        QVERIFY(watch.isPaused());
    }
};

QTEST_GUILESS_MAIN(TestClipboardWatch)
#include "tst_clipboardwatch.moc"
