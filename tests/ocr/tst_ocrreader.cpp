/*
 * Runs whole screen reads with the capture and the recogniser replaced by fakes. A read takes the
 * area around the pointer, clips it to a screen, captures it, recognises lines and picks text by
 * the stored mode; when the text is cut at an edge it captures a larger area once more. Tests
 * check the areas asked for, the image sizes recognised, the outcome and the flash. The
 * replacements are set through static functions of OCRReader and OCRFlash, so init installs them
 * and cleanup takes them out again.
 */
#include "FakeScreenCapture.h"
#include "FakeTextRecognizer.h"
#include "SyntheticLines.h"
#include "TestEnvironment.h"
#include "ocr/OCRFlash.h"
#include "ocr/OCRFlashWindow.h"
#include "ocr/OCRReader.h"
#include "platform/UserDefaults.h"

#include <QCoroTask>
#include <QTest>

using Outcome = OCRReader::Outcome;
using Lines = QList<RecognizedLine>;
using Stored = std::optional<std::pair<double, double>>;
using OptionalText = std::optional<QString>;
// Needed for these types to be test data columns.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(Stored)

char *toString(const OCRReader::Outcome &outcome)
{
    // Used by QCOMPARE when a comparison fails: the number of the kind, then the value.
    return QTest::toString(QString::number(int(outcome.kind)) + u": "_qs + outcome.value);
}

namespace {

// The one screen in most tests. The line of kAtRightEdge below ends at 0.3 + 0.695 = 0.995 of the
// width, close enough to the edge to count as cut.
const QRect kScreen(0, 0, 1440, 900);
// A paragraph whose line reaches the right edge of the image, one that reaches the bottom, and
// one that reaches both.
const Lines kAtRightEdge = {syntheticLine(u"tagliato a destra"_qs, 0.3, 0.45, 0.695, 0.1)};
// y grows upwards, so these lines go down from 0.45 in steps of 0.12 and the last one, at 0.005,
// touches the bottom. The pointer in the middle is on the first line; the cut is found at the
// other end of its paragraph.
const Lines kAtBottomEdge = {syntheticLine(u"tagliato in basso"_qs, 0.3, 0.45, 0.3, 0.1),
                             syntheticLine(u"ultima"_qs, 0.3, 0.33, 0.3, 0.1),
                             syntheticLine(u"sotto"_qs, 0.3, 0.21, 0.3, 0.1),
                             syntheticLine(u"fondo"_qs, 0.3, 0.09, 0.3, 0.1),
                             syntheticLine(u"bordo"_qs, 0.3, 0.005, 0.3, 0.08)};
// Ends at 0.7 of the width and well above the bottom, so it never causes a second capture.
const Lines kInside = {syntheticLine(u"dentro"_qs, 0.3, 0.45, 0.4, 0.1)};
// A paragraph of three lines, given bottom line first, and a line far below it; the pointer
// positions are on words of the paragraph.
const RecognizedLine kBottom = syntheticLine(u"terza riga"_qs, 0.1, 0.54, 0.3, 0.05);
// 21 characters over a width of 0.6 make about 0.0286 each. "Del" starts at character 12, so it
// spans 0.443 to 0.529, and kOnDel at 0.47 is on it.
const RecognizedLine kTop = syntheticLine(u"Prima riga. Del testo"_qs, 0.1, 0.70, 0.6, 0.05);
// 27 characters, about 0.0222 each: "riga!" spans 0.278 to 0.389 and "E" 0.411 to 0.433, which is
// where kOnRiga and kOnE point.
const RecognizedLine kMiddle =
    syntheticLine(u"seconda riga! E poi «altro»"_qs, 0.1, 0.62, 0.6, 0.05);
// The gap above this line is 0.29, against 0.03 between the lines of the paragraph.
const RecognizedLine kApart = syntheticLine(u"altrove"_qs, 0.1, 0.2, 0.3, 0.05);
// The order matters: linesRecognized_data names lines by their index here, 0 for the bottom line,
// 1 for the top, 2 for the middle and 3 for the one apart.
const Lines kPage = {kBottom, kTop, kMiddle, kApart};
const QPointF kOnRiga(0.35, 0.645);
const QPointF kOnE(0.425, 0.645);
const QPointF kOnDel(0.47, 0.725);

} // namespace

class TestOCRReader : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Shared with OCRReader, so a test can prepare results in it and look at the requests
    // afterwards.
    std::shared_ptr<FakeScreenCapture> m_capture;
    // Calls of the function handed to readNear.
    int m_captured = 0;

    // Installs a recogniser that gives these answers in turn, one per recognition. The last one
    // serves further reads too, as releasesEnginesWhenIdle relies on. With no answers nothing is
    // found.
    std::shared_ptr<FakeTextRecognizer> answer(QList<Lines> answers)
    {
        auto recognizer = std::make_shared<FakeTextRecognizer>(std::move(answers));
        OCRReader::setRecognizer(recognizer);
        return recognizer;
    }

    // Keeps the event loop running until the coroutine is done, so that a test can treat a read as
    // a plain call.
    Outcome read(QPointF point)
    {
        return QCoro::waitFor(OCRReader::readNear(point, [this] { ++m_captured; }));
    }

    static void store(const QString &key, const QJsonValue &value)
    {
        UserDefaults::standard().setValue(key, value);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_capture = std::make_shared<FakeScreenCapture>();
        m_capture->m_screens = {kScreen};
        OCRReader::setCapture(m_capture);
        answer({kInside});
        // Flashes stay on until the next read; no timers run.
        OCRFlash::setScheduler([](auto, auto) {});
        // Drops the steps, so no engine release takes place unless a test installs its own
        // scheduler.
        OCRReader::setReleaseScheduler([](auto, auto) {});
        m_captured = 0;
    }

    void cleanup()
    {
        // The flash is taken down before its scheduler and the fakes are removed.
        OCRFlash::hide();
        OCRFlash::setScheduler({});
        OCRReader::setReleaseScheduler({});
        OCRReader::setCapture({});
        OCRReader::setRecognizer({});
        m_env.reset();
    }

    void area_data()
    {
        QTest::addColumn<QJsonValue>("width");
        QTest::addColumn<QJsonValue>("height");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QRect>("expected");

        // A null value stands for a size that was never chosen.
        const QJsonValue none;
        // Half the size is taken off the pointer's position: 720 − 450 = 270 and 450 − 220 = 230.
        QTest::newRow("defaults, centred")
            << none << none << QPointF(720, 450) << QRect(270, 230, 900, 440);
        QTest::newRow("zero and negative count as absent")
            << QJsonValue(0) << QJsonValue(-5) << QPointF(720, 450) << QRect(270, 230, 900, 440);
        QTest::newRow("not a number counts as absent")
            << QJsonValue(u"700"_qs) << none << QPointF(720, 450) << QRect(270, 230, 900, 440);
        QTest::newRow("stored size")
            << QJsonValue(600) << QJsonValue(200) << QPointF(720, 450) << QRect(420, 350, 600, 200);
        // The area would run from −350 to 550; what is left on the screen is 550 wide, and it is
        // not moved to regain its full size.
        QTest::newRow("clipped at the left edge")
            << none << none << QPointF(100, 450) << QRect(0, 230, 550, 440);
        // From 950 to 1850 and from 660 to 1100, cut at 1440 and 900: 490 × 240 remain.
        QTest::newRow("clipped at the bottom right corner")
            << none << none << QPointF(1400, 880) << QRect(950, 660, 490, 240);
    }

    void area()
    {
        QFETCH(QJsonValue, width);
        QFETCH(QJsonValue, height);
        QFETCH(QPointF, pointer);
        QFETCH(QRect, expected);
        store(u"ocrWidth"_qs, width);
        store(u"ocrHeight"_qs, height);
        answer({});
        // Nothing found is still a read: the area is flashed.
        QCOMPARE(read(pointer), Outcome::nothing());
        // One request only, since no text means nothing was cut.
        QCOMPARE(m_capture->m_requests, QList<QRect>{expected});
        QCOMPARE(OCRReader::lastMouse(), std::optional<QPointF>(pointer));
        QVERIFY(OCRFlash::window());
        QCOMPARE(OCRFlash::window()->geometry(), expected);
    }

    // The pointer is placed in the image that was captured, not in the unclipped area: 100 px
    // into a 550 px wide capture is 0.18 across, where "sinistra" is (the middle, 0.5, is
    // where the pointer would be in the unclipped area).
    void pointerInClippedArea()
    {
        // The two words span 0.15 to 0.21 and 0.47 to 0.53, so the one returned tells which
        // position was used.
        answer({{syntheticLine(u"sinistra"_qs, 0.15, 0.45, 0.06, 0.1),
                 syntheticLine(u"centro"_qs, 0.47, 0.45, 0.06, 0.1)}});
        store(u"ocrMode"_qs, u"word"_qs);
        QCOMPARE(read(QPointF(100, 450)), Outcome::text(u"sinistra"_qs));
    }

    void screens()
    {
        // Directly right of the first screen. The area around x 1500 starts at 1050, but only the
        // part from 1440 to 1950 is on the pointer's own screen, so the capture does not reach
        // across both.
        const QRect second(1440, 0, 1920, 1080);
        m_capture->m_screens = {kScreen, second};
        answer({});
        QCOMPARE(read(QPointF(1500, 500)), Outcome::nothing());
        QCOMPARE(m_capture->m_requests.last(), QRect(1440, 280, 510, 440));

        // Outside every screen: the first one, as far as the area reaches it.
        QCOMPARE(read(QPointF(-300, 450)), Outcome::nothing());
        // The area runs from −750 to 150, of which 150 px are on the first screen.
        QCOMPARE(m_capture->m_requests.last(), QRect(0, 230, 150, 440));
    }

    void reread_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Lines>("first");
        QTest::addColumn<QList<QRect>>("captures");

        const QRect area(270, 230, 900, 440);
        // 900 × 1.8 would be 1620, capped at the screen's 1440; the height stays.
        QTest::newRow("cut at a side: the screen's width")
            << u"fromCursor"_qs << Stored() << kAtRightEdge
            << QList<QRect>{area, QRect(0, 230, 1440, 440)};
        // 440 × 1.6 = 704, again centred on the pointer: 450 − 352 = 98. The width stays.
        QTest::newRow("cut at the bottom: 1.6 times as high")
            << u"paragraph"_qs << Stored() << kAtBottomEdge
            << QList<QRect>{area, QRect(270, 98, 900, 704)};
        QTest::newRow("sentence mode re-reads too") << u"sentence"_qs << Stored() << kAtRightEdge
                                                    << QList<QRect>{area, QRect(0, 230, 1440, 440)};
        // A single word is all that is wanted, so a paragraph cut at the edge does not matter.
        QTest::newRow("word mode never re-reads")
            << u"word"_qs << Stored() << kAtRightEdge << QList<QRect>{area};
        QTest::newRow("not cut") << u"fromCursor"_qs << Stored() << kInside << QList<QRect>{area};
        QTest::newRow("nothing found")
            << u"fromCursor"_qs << Stored() << Lines{} << QList<QRect>{area};
        // 1410 × 1.8 is capped at the screen's 1440, not more than 40 wider.
        QTest::newRow("no room to grow") << u"fromCursor"_qs << Stored({1410.0, 440.0})
                                         << kAtRightEdge << QList<QRect>{QRect(15, 230, 1410, 440)};
    }

    void reread()
    {
        QFETCH(QString, mode);
        QFETCH(Stored, stored);
        QFETCH(Lines, first);
        QFETCH(QList<QRect>, captures);
        store(u"ocrMode"_qs, mode);
        if (stored) {
            store(u"ocrWidth"_qs, stored->first);
            store(u"ocrHeight"_qs, stored->second);
        }
        // The second answer is used only if there is a second recognition; its text in the outcome
        // then shows which one counted.
        const auto recognizer = answer({first, kInside});
        const Outcome outcome = read(QPointF(720, 450));
        QCOMPARE(m_capture->m_requests, captures);
        QCOMPARE(recognizer->sizes().size(), captures.size());
        // The caller is told of a capture once per read, even when there are two.
        QCOMPARE(m_captured, 1);
        // The flash frames the area that was read last, not the first one.
        QCOMPARE(OCRFlash::window()->geometry(), captures.last());
        if (captures.size() == 2)
            QCOMPARE(outcome, Outcome::text(u"dentro"_qs));
        else
            QCOMPARE(outcome.kind, first.isEmpty() ? Outcome::Kind::Nothing : Outcome::Kind::Text);
    }

    // After idleRelease without a read the engines go, on the recognition thread, so never in the
    // middle of a read; a read in between puts the release off; the next read loads them again.
    void releasesEnginesWhenIdle()
    {
        // Collects the release steps so that the test decides when they run. It can then run them
        // late and in order.
        QList<std::pair<std::chrono::milliseconds, std::function<void()>>> steps;
        OCRReader::setReleaseScheduler(
            [&steps](std::chrono::milliseconds delay, std::function<void()> step) {
                steps.append({delay, std::move(step)});
            });
        store(u"ocrMode"_qs, u"word"_qs);
        const auto recognizer = answer({kInside});
        QCOMPARE(read(QPointF(720, 450)), Outcome::text(u"dentro"_qs));
        // A read that finishes schedules one release, idleRelease later.
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps.at(0).first, OCRReader::idleRelease);
        QCOMPARE(read(QPointF(720, 450)), Outcome::text(u"dentro"_qs));
        QCOMPARE(steps.size(), 2);

        // Scheduled before the second read: nothing. The reads run one at a time on the
        // recognition thread, so the release is done when the third read's recognition starts.
        steps.at(0).second();
        // This step belongs to the latest read, so it does ask for the release; the one before it
        // was overtaken by the second read.
        steps.at(1).second();
        QCOMPARE(read(QPointF(720, 450)), Outcome::text(u"dentro"_qs));
        const QList<QThread *> releases = recognizer->releaseThreads();
        // Exactly one release for the two steps, and not on the test's own thread.
        QCOMPARE(releases.size(), 1);
        QVERIFY(releases.first() != QThread::currentThread());
        // The third read still gave its text, so recognition works after a release.
        QCOMPARE(recognizer->sizes().size(), 3);
    }

    // The larger re-read is recognised at the first read's scale, not scaled down to the usual
    // width, where small text would be unreadable.
    void rereadAtTheFirstScale()
    {
        store(u"ocrMode"_qs, u"fromCursor"_qs);
        const auto recognizer = answer({kAtRightEdge, kInside});
        QCOMPARE(read(QPointF(720, 450)), Outcome::text(u"dentro"_qs));
        QCOMPARE(m_capture->m_requests,
                 (QList<QRect>{QRect(270, 230, 900, 440), QRect(0, 230, 1440, 440)}));
        // The first image goes from 900 to 1100 wide, a scale of 1.222. The same scale makes the
        // second one 1760 wide; fitting it to 1100 would have shrunk it. The height, 537.8, is
        // truncated in both.
        QCOMPARE(recognizer->sizes(), (QList<QSize>{QSize(1100, 537), QSize(1760, 537)}));
    }

    // The re-read's result stands even when it is worse than the first read's.
    void rereadReplacesFirstResult()
    {
        // The first recognition finds text and the second none.
        answer({kAtRightEdge, {}});
        QCOMPARE(read(QPointF(720, 450)), Outcome::nothing());
        QVERIFY(OCRFlash::window());

        answer({kAtRightEdge});
        // One good capture, then one that fails with a message.
        m_capture->m_results = {{QImage(900, 440, QImage::Format_RGB32), {}},
                                {{}, u"errore di prova"_qs}};
        m_captured = 0;
        // The failure ends the whole read, although the first recognition had text to give.
        QCOMPARE(read(QPointF(720, 450)), Outcome::failed(u"cattura schermo: errore di prova"_qs));
        // The count is 1 because the first capture had already been reported.
        QCOMPARE(m_captured, 1);
        QVERIFY(!OCRFlash::window());
    }

    void failures_data()
    {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<Outcome>("expected");
        // How many captures are asked for: none when the read ends before that point.
        QTest::addColumn<int>("captures");

        const QList<QRect> one{kScreen};
        QTest::newRow("no permission")
            << one << false << QPointF(720, 450) << Outcome::noPermission() << 0;
        QTest::newRow("no screen") << QList<QRect>{} << true << QPointF(720, 450)
                                   << Outcome::failed(u"nessuno schermo"_qs) << 0;
        // The area would end at −2000 + 450 = −1550, so nothing of it lies on the screen.
        QTest::newRow("area off the screen")
            << one << true << QPointF(-2000, 450) << Outcome::failed(u"area vuota"_qs) << 0;
        QTest::newRow("capture error") << one << true << QPointF(720, 450)
                                       << Outcome::failed(u"cattura schermo: negata"_qs) << 1;
    }

    void failures()
    {
        QFETCH(QList<QRect>, screens);
        QFETCH(bool, granted);
        QFETCH(QPointF, pointer);
        QFETCH(Outcome, expected);
        QFETCH(int, captures);
        m_capture->m_screens = screens;
        m_capture->m_granted = granted;
        // Comes into play only in the row that gets as far as capturing.
        m_capture->m_results = {{{}, u"negata"_qs}};
        // A flash from an earlier read is removed however the read ends.
        OCRFlash::show(QRect(10, 10, 100, 100));

        QCOMPARE(read(pointer), expected);
        QCOMPARE(m_capture->m_requests.size(), captures);
        // Permission is requested only when it is missing.
        QCOMPARE(m_capture->m_permissionRequests, granted ? 0 : 1);
        // A failed capture is not reported to the caller as a capture.
        QCOMPARE(m_captured, 0);
        QVERIFY(!OCRFlash::window());
        // The pointer's position is remembered before anything can fail.
        QCOMPARE(OCRReader::lastMouse(), std::optional<QPointF>(pointer));
    }

    void resizeRange_data()
    {
        QTest::addColumn<Stored>("stored");
        // The number to multiply by; no value means going back to the default size.
        QTest::addColumn<std::optional<double>>("factor");
        QTest::addColumn<Stored>("expected");

        QTest::newRow("×2 from the defaults")
            << Stored() << std::optional(2.0) << Stored({1800.0, 880.0});
        QTest::newRow("+35% from the defaults")
            << Stored() << std::optional(1.35) << Stored({1215.0, 594.0});
        QTest::newRow("−25% from the defaults")
            << Stored() << std::optional(0.75) << Stored({675.0, 330.0});
        // 6000 × 3000 is cut to 3200 × 1800.
        QTest::newRow("upper limits")
            << Stored({3000.0, 1500.0}) << std::optional(2.0) << Stored({3200.0, 1800.0});
        // 262.5 × 135 is raised to 300 × 160.
        QTest::newRow("lower limits")
            << Stored({350.0, 180.0}) << std::optional(0.75) << Stored({300.0, 160.0});
        // Treated as if nothing were stored, so the result is twice 900 × 440 and not a size of
        // zero raised to the lower limits.
        QTest::newRow("non-positive stored counts as default")
            << Stored({0.0, -1.0}) << std::optional(2.0) << Stored({1800.0, 880.0});
        QTest::newRow("reset") << Stored({1000.0, 500.0}) << std::optional<double>() << Stored();
    }

    void resizeRange()
    {
        QFETCH(Stored, stored);
        QFETCH(std::optional<double>, factor);
        QFETCH(Stored, expected);
        if (stored) {
            store(u"ocrWidth"_qs, stored->first);
            store(u"ocrHeight"_qs, stored->second);
        }
        OCRReader::resizeRange(factor);
        const UserDefaults &defaults = UserDefaults::standard();
        if (expected) {
            QCOMPARE(defaults.doubleValue(u"ocrWidth"_qs), expected->first);
            QCOMPARE(defaults.doubleValue(u"ocrHeight"_qs), expected->second);
        } else {
            // A reset removes the keys; it does not write the default numbers into them.
            QVERIFY(!defaults.contains(u"ocrWidth"_qs));
            QVERIFY(!defaults.contains(u"ocrHeight"_qs));
        }
    }

    // Only the lines whose text the mode takes are recognised, the rest count by their boxes;
    // the text is the one a recognition of every line gives.
    void linesRecognized_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QPointF>("pointer");
        // Indexes into the lines, in the order in which they should be recognised.
        QTest::addColumn<QList<int>>("read");
        QTest::addColumn<OptionalText>("expected");

        QTest::newRow("word") << kPage << u"word"_qs << kOnRiga << QList<int>{2}
                              << OptionalText(u"riga"_qs);
        // The sentence is taken from the pointer's word on. It ends at the exclamation mark in the
        // same line, so no other line has to be read.
        QTest::newRow("sentence ending in the pointer's line")
            << kPage << u"sentence"_qs << kOnRiga << QList<int>{2} << OptionalText(u"riga!"_qs);
        // After "Del" the top line has no end of sentence, so the next line is read too, and
        // reading stops there.
        QTest::newRow("sentence ending in the next line")
            << kPage << u"sentence"_qs << kOnDel << QList<int>{1, 2}
            << OptionalText(u"Del testo seconda riga!"_qs);
        // No end mark follows in either line. The text stops at the paragraph's last line, and the
        // distant one is left out.
        QTest::newRow("sentence to the paragraph's end")
            << kPage << u"sentence"_qs << kOnE << QList<int>{2, 0}
            << OptionalText(u"E poi «altro» terza riga"_qs);
        QTest::newRow("fromCursor from the top line")
            << kPage << u"fromCursor"_qs << kOnDel << QList<int>{1, 2, 0}
            << OptionalText(u"Del testo seconda riga! E poi «altro» terza riga"_qs);
        QTest::newRow("fromCursor from the middle line")
            << kPage << u"fromCursor"_qs << kOnE << QList<int>{2, 0}
            << OptionalText(u"E poi «altro» terza riga"_qs);
        // Read from the top although the bottom line comes first in the list; the paragraph starts
        // before the pointer's word.
        QTest::newRow("paragraph, top to bottom")
            << kPage << u"paragraph"_qs << kOnE << QList<int>{1, 2, 0}
            << OptionalText(u"Prima riga. Del testo seconda riga! E poi «altro» terza riga"_qs);
        QTest::newRow("paragraph of one line") << kPage << u"paragraph"_qs << QPointF(0.2, 0.22)
                                               << QList<int>{3} << OptionalText(u"altrove"_qs);
        // No line is close enough, so nothing is recognised at all.
        QTest::newRow("nothing near the pointer")
            << kPage << u"fromCursor"_qs << QPointF(0.9, 0.05) << QList<int>{} << OptionalText();
        QTest::newRow("no lines") << Lines{} << u"word"_qs << kOnRiga << QList<int>{}
                                  << OptionalText();
        // A line read as blank is no line: the next nearest one is read in its place.
        Lines blankMiddle = kPage;
        // The box stays, so the line is still a candidate until its text has been read.
        blankMiddle[2].text = u" "_qs;
        blankMiddle[2].wordBoxes.clear();
        // y 0.68 lies 0.01 above the middle line and 0.02 below the top one. The middle line is
        // therefore read first, found blank, and the top line gives the word under x 0.35.
        QTest::newRow("pointer's line read blank")
            << blankMiddle << u"word"_qs << QPointF(0.35, 0.68) << QList<int>{2, 1}
            << OptionalText(u"riga"_qs);
        // Without the blank line the top line stands alone, so the bottom one is not even read.
        QTest::newRow("line read blank splits the paragraph")
            << blankMiddle << u"sentence"_qs << kOnDel << QList<int>{1, 2}
            << OptionalText(u"Del testo"_qs);
    }

    void linesRecognized()
    {
        QFETCH(Lines, lines);
        QFETCH(QString, mode);
        QFETCH(QPointF, pointer);
        QFETCH(QList<int>, read);
        QFETCH(OptionalText, expected);
        const auto recognizer = answer({lines});
        OCRReader::Clip clip;
        // Called directly, with no capture or second read. The image's pixels are never set: the
        // answers come from `lines`.
        const auto text = OCRReader::recognize(*recognizer, QImage(200, 100, QImage::Format_RGB32),
                                               pointer, mode, clip);
        QList<QRectF> boxes;
        for (int i : read)
            boxes.append(lines.at(i).box);
        // Both which lines were read and their order must match.
        QCOMPARE(recognizer->readBoxes(), boxes);
        QCOMPARE(text, expected);
        OCRReader::Clip wholeClip;
        // Choosing from all the lines with their full text must give the same text and the same
        // cut edges, otherwise reading fewer lines would change the result.
        QCOMPARE(TextUnderPointer::choose(lines, pointer, mode, wholeClip), expected);
        QCOMPARE(clip.width, wholeClip.width);
        QCOMPARE(clip.height, wholeClip.height);
    }

    void downscaled_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("too wide") << QSize(2200, 900) << QSize(1100, 450);
        // 901 × 1100 / 2201 is 450.3; the fraction is dropped.
        QTest::newRow("truncated height") << QSize(2201, 901) << QSize(1100, 450);
        // An image under the limit is left alone; this function never enlarges.
        QTest::newRow("narrow enough") << QSize(1000, 900) << QSize(1000, 900);
        QTest::newRow("exactly the limit") << QSize(1100, 500) << QSize(1100, 500);
    }

    void downscaled()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QCOMPARE(OCRReader::downscaled(image, 1100).size(), expected);
    }

    void sizedForRecognition_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("2x capture: down") << QSize(1800, 880) << QSize(1100, 537);
        // Unlike downscaled, this one also enlarges: 900 grows to 1100, and 440 × 1100 / 900 =
        // 537.8 becomes 537.
        QTest::newRow("1x default area: up to the limit") << QSize(900, 440) << QSize(1100, 537);
        // Reaching 1100 would take a factor of 2.75, so the growth stops at 2 and gives 800 × 320.
        QTest::newRow("small area: at most twice") << QSize(400, 160) << QSize(800, 320);
    }

    void sizedForRecognition()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QCOMPARE(OCRReader::sizedForRecognition(image).size(), expected);
    }
};

QTEST_MAIN(TestOCRReader)
#include "tst_ocrreader.moc"
