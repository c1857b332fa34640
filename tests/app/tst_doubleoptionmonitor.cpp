/*
 * Plays short scripts of modifier states, key presses and clicks into a DoubleOptionMonitor and
 * counts its two callbacks. A row of taps_data() holds the script, the settings to store first and
 * the expected counts; taps() stores the settings, builds the monitor, lets play() feed it and
 * then delivers the posted events. Warm-ups are counted as the script runs, while triggers arrive
 * only with those posted events. Times come from the script, so no test waits in real time.
 */
#include "TestEnvironment.h"
#include "app/DoubleOptionMonitor.h"
#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTest>

#include <memory>

// The double-tap state machine, fed with modifier states and server times as the raw input
// would give them.
class TestDoubleOptionMonitor : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;

    // "A@0 0@50 K B": modifiers held (A Alt, G AltGr, S Shift, C Control, M Super, L Caps Lock,
    // 0 none) at a time in ms; K a key, B a click.
    static void play(DoubleOptionMonitor &monitor, const QString &script)
    {
        const QStringList steps = script.split(u' ', Qt::SkipEmptyParts);
        for (const QString &step : steps) {
            // Keys and clicks go to the same call and carry no time, so a script cannot tell them
            // apart for the monitor. Any other step must contain "@", since parts.at(1) is read
            // below without a check.
            if (step == u"K" || step == u"B") {
                monitor.keyOrClick();
                continue;
            }
            const QStringList parts = step.split(u'@');
            quint32 flags = 0;
            // The letters give the whole set of modifiers held, not the one that changed: "AS" is
            // Alt and Shift together. "0" adds no bit, so "0@50" means everything is released at
            // 50 ms.
            for (QChar c : parts.at(0)) {
                flags |= c == u'A'   ? ModifierFlag::Alt
                         : c == u'G' ? ModifierFlag::Level3
                         : c == u'S' ? ModifierFlag::Shift
                         : c == u'C' ? ModifierFlag::Control
                         : c == u'M' ? ModifierFlag::Super
                         : c == u'L' ? ModifierFlag::CapsLock
                                     : 0;
            }
            monitor.flagsChanged(flags, parts.at(1).toUInt());
        }
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void taps_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<int>("triggers");
        QTest::addColumn<int>("warmUps");

        const QJsonObject none;
        // The presses are 300 ms apart, inside the default 350 ms. In the next row they are 400 ms
        // apart, so the second press counts as a new first tap and warms up again.
        QTest::newRow("two taps 300 ms apart") << "A@0 0@50 A@300 0@350" << none << 1 << 1;
        QTest::newRow("two taps 400 ms apart") << "A@0 0@50 A@400 0@450" << none << 0 << 2;
        QTest::newRow("interval 0 means 350 ms")
            << "A@0 0@50 A@300 0@350" << QJsonObject{{"doubleTapInterval", 0}} << 1 << 1;
        QTest::newRow("negative interval means 350 ms")
            << "A@0 0@50 A@400 0@450" << QJsonObject{{"doubleTapInterval", -1}} << 0 << 2;
        // The setting is in seconds: 0.5 allows 500 ms, so presses 400 ms apart now make a pair.
        QTest::newRow("interval of 0.5 s")
            << "A@0 0@50 A@400 0@450" << QJsonObject{{"doubleTapInterval", 0.5}} << 1 << 1;
        // Two warm-ups although the letter spoils the first tap: the warm-up belongs to the press,
        // before it is known whether a letter follows.
        QTest::newRow("alt with a letter, then one tap")
            << "A@0 K 0@50 A@100 0@150" << none << 0 << 2;
        QTest::newRow("alt with a letter, then two taps")
            << "A@0 K 0@50 A@100 0@150 A@200 0@250" << none << 1 << 2;
        QTest::newRow("shift pressed while alt held")
            << "A@0 AS@20 A@40 0@60 A@100 0@150" << none << 0 << 2;
        QTest::newRow("click between the taps") << "A@0 0@50 B A@200 0@250" << none << 0 << 2;
        // The second press was in time, so it is no new first tap, but the click before its
        // release cancels the trigger.
        QTest::newRow("click during the second tap") << "A@0 0@50 A@200 B 0@250" << none << 0 << 1;
        QTest::newRow("caps lock on") << "L@0 AL@10 L@50 AL@200 L@250" << none << 0 << 0;
        QTest::newRow("unknown modifier means alt")
            << "A@0 0@50 A@300 0@350" << QJsonObject{{"doubleTapModifier", "fn"}} << 1 << 1;
        QTest::newRow("control chosen")
            << "C@0 0@50 C@300 0@350" << QJsonObject{{"doubleTapModifier", "control"}} << 1 << 1;
        QTest::newRow("control chosen, alt tapped")
            << "A@0 0@50 A@300 0@350" << QJsonObject{{"doubleTapModifier", "control"}} << 0 << 0;
        QTest::newRow("command is super")
            << "M@0 0@50 M@300 0@350" << QJsonObject{{"doubleTapModifier", "command"}} << 1 << 1;
        QTest::newRow("shift chosen")
            << "S@0 0@50 S@300 0@350" << QJsonObject{{"doubleTapModifier", "shift"}} << 1 << 1;
        QTest::newRow("reader-only mode")
            << "A@0 0@50 A@300 0@350" << QJsonObject{{"readerOnly", true}} << 0 << 0;
        QTest::newRow("double tap switched off")
            << "A@0 0@50 A@300 0@350" << QJsonObject{{"doubleTapEnabled", false}} << 0 << 0;
        // A trigger uses up both taps, so the third starts a new pair: one trigger, and warm-ups
        // at 0 and 200 ms. A fourth tap completes that pair in the next row.
        QTest::newRow("three quick taps") << "A@0 0@30 A@100 0@130 A@200 0@230" << none << 1 << 2;
        QTest::newRow("four quick taps")
            << "A@0 0@30 A@100 0@130 A@200 0@230 A@300 0@330" << none << 2 << 2;
        // Only 20 ms lie between the release and the next press, but the presses are 420 ms apart,
        // so no pair is made.
        QTest::newRow("first tap held too long") << "A@0 0@400 A@420 0@450" << none << 0 << 2;
        // Nothing fires on the second press itself; the trigger needs its release.
        QTest::newRow("second press only") << "A@0 0@50 A@300" << none << 0 << 1;
        // The 32-bit time starts again after 4294967295. The first press is 96 ms before that
        // point and the second 100 ms after it, 196 ms apart, which comes out right only with
        // unsigned 32-bit subtraction.
        QTest::newRow("server clock wraps")
            << "A@4294967200 0@4294967250 A@100 0@150" << none << 1 << 1;
        // The same state reported twice must neither break the pair nor fire a second time.
        QTest::newRow("duplicate release") << "A@0 0@50 0@51 A@300 0@350 0@351" << none << 1 << 1;
        QTest::newRow("two taps of altgr") << "G@0 0@50 G@300 0@350" << none << 1 << 1;
        // With the default modifier, Alt and AltGr are interchangeable, even within one pair.
        QTest::newRow("alt, then altgr") << "A@0 0@50 G@300 0@350" << none << 1 << 1;
        QTest::newRow("altgr typing a bracket, then a tap")
            << "G@0 K 0@50 G@100 0@150" << none << 0 << 2;
        QTest::newRow("altgr typing two brackets") << "G@0 K 0@50 G@100 K 0@150" << none << 0 << 2;
        QTest::newRow("altgr with caps lock on") << "L@0 GL@10 L@50 GL@200 L@250" << none << 0 << 0;
        QTest::newRow("control chosen, altgr tapped")
            << "G@0 0@50 G@300 0@350" << QJsonObject{{"doubleTapModifier", "control"}} << 0 << 0;
    }

    void taps()
    {
        QFETCH(QString, script);
        QFETCH(QJsonObject, settings);
        QFETCH(int, triggers);
        QFETCH(int, warmUps);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            UserDefaults::standard().setValue(it.key(), it.value());

        DoubleOptionMonitor monitor;
        int fired = 0;
        int warmed = 0;
        monitor.onTrigger = [&] { ++fired; };
        monitor.onFirstTap = [&] { ++warmed; };
        play(monitor, script);
        // The action runs on a later turn of the loop, never inside the event handler.
        QCOMPARE(fired, 0);
        // Delivers what the monitor has posted without running an event loop, so the counts can be
        // compared at once.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fired, triggers);
        QCOMPARE(warmed, warmUps);
    }
};

QTEST_GUILESS_MAIN(TestDoubleOptionMonitor)
#include "tst_doubleoptionmonitor.moc"
