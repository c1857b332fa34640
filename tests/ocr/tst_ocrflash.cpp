/*
 * Takes the on-screen flash through its course without waiting for timers. The scheduler hook puts
 * each step and its delay in a queue, and runNext runs them one by one, so a test sees both the
 * order of the steps and the delays asked for. The second hook answers whether there is a
 * compositor. init sets both hooks before each test and cleanup removes them.
 */
#include "TestEnvironment.h"
#include "ocr/OCRFlash.h"
#include "ocr/OCRFlashWindow.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QTest>

class TestOCRFlash : public QObject
{
    Q_OBJECT

    struct Step
    {
        std::chrono::milliseconds delay;
        std::function<void()> run;
    };

    std::unique_ptr<TestEnvironment> m_env;
    QList<Step> m_pending;
    // Read by the hook at each call, so a test can change it after init but must do so before
    // show.
    bool m_compositor = true;

    // Runs the oldest pending step and returns its delay.
    std::chrono::milliseconds runNext()
    {
        // Taken off the queue before it runs, because a step may append the one that follows it.
        // The queue must not be empty.
        const Step step = m_pending.takeFirst();
        step.run();
        return step.delay;
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_pending.clear();
        m_compositor = true;
        OCRFlash::setScheduler([this](auto delay, auto step) {
            m_pending.append({delay, std::move(step)});
        });
        OCRFlash::setCompositorCheck([this] { return m_compositor; });
    }

    void cleanup()
    {
        // The flash goes while the hooks are still in place; they capture this object and are
        // cleared afterwards.
        OCRFlash::hide();
        OCRFlash::setScheduler({});
        OCRFlash::setCompositorCheck({});
        m_env.reset();
    }

    void fullCourse_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("translucent, with fades") << true;
        QTest::newRow("opaque ring, no fades") << false;
    }

    void fullCourse()
    {
        QFETCH(bool, compositor);
        m_compositor = compositor;
        OCRFlash::show(QRect(100, 50, 900, 440));
        // Turns null when the window is destroyed, which the last check waits for.
        QPointer<OCRFlashWindow> window = OCRFlash::window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->geometry(), QRect(100, 50, 900, 440));
        QCOMPARE(window->isTranslucent(), compositor);
        // With a compositor the window starts invisible, ready to fade in, and needs no mask.
        // Without one it is opaque at once and a mask cuts it to a ring.
        QCOMPARE(window->windowOpacity(), compositor ? 0.0 : 1.0);
        QCOMPARE(window->mask().isEmpty(), compositor);

        // A step's delay is the time before it runs: the first comes when the fade-in is over, and
        // each one queues the next.
        QCOMPARE(runNext(), OCRFlash::fadeIn);
        QCOMPARE(runNext(), OCRFlash::hold);
        QVERIFY(window->isVisible());
        QCOMPARE(runNext(), OCRFlash::fadeOut);
        QVERIFY(!OCRFlash::window());
        QVERIFY(m_pending.isEmpty());
        // OCRFlash lets go of the window first; its destruction may need a turn of the event loop.
        QTRY_VERIFY(!window);
    }

    void neverTakesInput()
    {
        OCRFlash::show(QRect(0, 0, 300, 200));
        const Qt::WindowFlags flags = OCRFlash::window()->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTransparentForInput));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(OCRFlash::window()->testAttribute(Qt::WA_ShowWithoutActivating));
    }

    // The first flash's pending steps find it is no longer current and leave the second alone.
    void staleStepsDoNothing()
    {
        OCRFlash::show(QRect(0, 0, 300, 200));
        QPointer<OCRFlashWindow> first = OCRFlash::window();
        runNext(); // first: faded in, its hold is pending
        OCRFlash::show(QRect(10, 10, 300, 200));
        OCRFlashWindow *second = OCRFlash::window();
        QVERIFY(second != first);
        // The replaced window may be gone already or only hidden; either will do.
        QVERIFY(!first || !first->isVisible());

        // Had this step queued a fade-out, it would come up ahead of the second flash's hold and
        // the delays below would differ.
        QCOMPARE(runNext(), OCRFlash::hold); // the first one's hold: nothing to do
        QCOMPARE(OCRFlash::window(), second);
        QCOMPARE(runNext(), OCRFlash::fadeIn); // the second one's course
        QCOMPARE(runNext(), OCRFlash::hold);
        QCOMPARE(OCRFlash::window(), second);
        QCOMPARE(runNext(), OCRFlash::fadeOut);
        QVERIFY(!OCRFlash::window());
        QVERIFY(m_pending.isEmpty());
    }

    void switchedOff()
    {
        OCRFlash::show(QRect(0, 0, 300, 200));
        QVERIFY(OCRFlash::window());
        // With the setting off, show puts up nothing new and also takes down the flash already
        // there.
        UserDefaults::standard().setValue(u"ocrShowArea"_qs, false);
        OCRFlash::show(QRect(0, 0, 300, 200));
        QVERIFY(!OCRFlash::window());
        // The earlier flash's steps run harmlessly.
        while (!m_pending.isEmpty())
            runNext();
        QVERIFY(!OCRFlash::window());
    }
};

QTEST_MAIN(TestOCRFlash)
#include "tst_ocrflash.moc"
