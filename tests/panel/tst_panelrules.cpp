// The panel's pure rules: sizes and clamps, the anchor rule of its window, the symbol of the
// speaker button, the speed titles and the resize edges' event sequence.
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/PanelFooter.h"
#include "panel/PanelView.h"
#include "panel/PopIn.h"
#include "panel/ResizeEdges.h"
#include "panel/SymbolIcon.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <optional>

using SourceMode = PanelView::SourceMode;

// Checks the panel's calculations against fixed tables, and its event handling against real
// widgets and a live speech controller. Qt Test runs the private slots one by one. A slot ending
// in _data first fills a table, then its partner runs once per row and fetches the columns by
// name, so names and types must agree in both. The size and anchor tests call static functions
// with plain values, while the edge tests need an exposed window. A failed check leaves its slot
// at once, skipping the lines after it.
class TestPanelRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A stored width of 0 means automatic: the larger of text and footer width counts, at least
    // 300 while editing and at most 420. A stored width replaces all of that and is only held
    // between 260 and 800, which is why an automatic panel may be narrower (214) than any stored
    // one.
    void contentWidth_data()
    {
        QTest::addColumn<double>("custom");
        QTest::addColumn<double>("widest");
        QTest::addColumn<int>("labelLength");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<double>("expected");
        // Text width: ceil(widest) + 32 + 22; footer: 214 + 6.5 per label character beyond 8.
        QTest::newRow("short text takes the footer's width") << 0.0 << 50.0 << 7 << false << 214.0;
        // 250.2 rounds up to 251, and 251 + 32 + 22 = 305, which beats the footer's 214.
        QTest::newRow("text wider than the footer") << 0.0 << 250.2 << 7 << false << 305.0;
        QTest::newRow("automatic width never beyond 420") << 0.0 << 900.0 << 7 << false << 420.0;
        // Four characters beyond 8 add 4 * 6.5 = 26, so 214 + 26 = 240.
        QTest::newRow("long label widens the footer") << 0.0 << 0.0 << 12 << false << 240.0;
        QTest::newRow("editing needs 300 at least") << 0.0 << 10.0 << 7 << true << 300.0;
        // The editing minimum is a floor, not a fixed width: 214 + 16 * 6.5 = 318 is more than 300
        // and wins.
        QTest::newRow("editing with a wider footer") << 0.0 << 10.0 << 24 << true << 318.0;
        QTest::newRow("very long label still capped") << 0.0 << 0.0 << 60 << false << 420.0;
        QTest::newRow("stored width used") << 500.0 << 900.0 << 7 << false << 500.0;
        QTest::newRow("stored width below the limit") << 100.0 << 0.0 << 7 << false << 260.0;
        QTest::newRow("stored width above the limit") << 1200.0 << 0.0 << 7 << false << 800.0;
    }
    void contentWidth()
    {
        QFETCH(double, custom);
        QFETCH(double, widest);
        QFETCH(int, labelLength);
        QFETCH(bool, editing);
        QFETCH(double, expected);
        // The values are passed by position, and the first two are both doubles: swapping them
        // would still compile.
        QCOMPARE(PanelView::contentWidthFor({custom, widest, labelLength, editing}), expected);
    }

    // Reading and idle round the measured text up and add 6, so 50.5 gives 51 + 6 = 57 and 14.1
    // gives 15 + 6 = 21. They differ in their cap: 120 while reading, 47 when idle, where three
    // lines of 45 would otherwise need 51. Editing stays between 24 and 170, so an empty field
    // keeps the height of one line.
    void sourceHeight_data()
    {
        QTest::addColumn<double>("measured");
        QTest::addColumn<SourceMode>("mode");
        QTest::addColumn<double>("expected");
        QTest::newRow("editing, one line") << 17.2 << SourceMode::editing << 22.0 + 2;
        QTest::newRow("editing, empty") << 0.0 << SourceMode::editing << 24.0;
        QTest::newRow("editing, long") << 400.0 << SourceMode::editing << 170.0;
        QTest::newRow("reading") << 50.5 << SourceMode::reading << 57.0;
        QTest::newRow("reading, long") << 300.0 << SourceMode::reading << 120.0;
        QTest::newRow("idle, one line") << 14.1 << SourceMode::idle << 21.0;
        QTest::newRow("idle, three lines") << 45.0 << SourceMode::idle << 47.0;
    }
    void sourceHeight()
    {
        QFETCH(double, measured);
        QFETCH(SourceMode, mode);
        QFETCH(double, expected);
        QCOMPARE(PanelView::autoSourceHeightFor(measured, mode), expected);
    }

    // The rows fix an order of precedence. Waiting gives 22 whatever else is set, then a stored
    // height above 0 is held between 20 and 700, even while editing, and only then does the
    // measured text count. Editing keeps that between 24 and 170, plain display between 20 and
    // 300, for example 40.1 to 41 + 6 = 47.
    void resultHeight_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<double>("custom");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<double>("measured");
        QTest::addColumn<double>("expected");
        QTest::newRow("waiting wins over a stored height") << true << 400.0 << false << 0.0 << 22.0;
        QTest::newRow("stored height") << false << 400.0 << true << 10.0 << 400.0;
        QTest::newRow("stored height below 20") << false << 5.0 << false << 10.0 << 20.0;
        QTest::newRow("stored height above 700") << false << 900.0 << false << 10.0 << 700.0;
        QTest::newRow("editing, short") << false << 0.0 << true << 10.0 << 24.0;
        QTest::newRow("editing, long") << false << 0.0 << true << 500.0 << 170.0;
        QTest::newRow("shown, empty") << false << 0.0 << false << 0.0 << 20.0;
        QTest::newRow("shown, rounded up") << false << 0.0 << false << 40.1 << 47.0;
        QTest::newRow("shown, long") << false << 0.0 << false << 900.0 << 300.0;
    }
    void resultHeight()
    {
        QFETCH(bool, waiting);
        QFETCH(double, custom);
        QFETCH(bool, editing);
        QFETCH(double, measured);
        QFETCH(double, expected);
        QCOMPARE(PanelView::resultAreaHeightFor({waiting, custom, editing, measured}), expected);
    }

    // With a visible window and an anchor, a change of size keeps the requested size but puts the
    // top-left corner back on the anchor. A request that only changes the position is taken as it
    // is, so the window can still be moved.
    void anchorRule_data()
    {
        QTest::addColumn<QRectF>("requested");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("anchored");
        QTest::addColumn<QRectF>("expected");
        // The same rectangle is repeated in anchorRule(), which takes its anchor from it. Change
        // both together, or the expected corners at (100, 200) no longer match.
        const QRectF current(100, 200, 300, 120);
        QTest::newRow("growing keeps the top-left corner")
            << QRectF(100, 20, 300, 300) << true << true << QRectF(100, 200, 300, 300);
        QTest::newRow("a resize from elsewhere snaps to the anchor")
            << QRectF(10, 10, 320, 120) << true << true << QRectF(100, 200, 320, 120);
        QTest::newRow("a pure move goes through")
            << QRectF(400, 500, 300, 120) << true << true << QRectF(400, 500, 300, 120);
        // The width differs by only 0.005, which must count as unchanged. Otherwise this move
        // would be mistaken for a resize and snap back to (100, 200).
        QTest::newRow("a tiny change goes through")
            << QRectF(50, 60, 300.005, 120) << true << true << QRectF(50, 60, 300.005, 120);
        QTest::newRow("hidden: as requested")
            << QRectF(10, 10, 300, 300) << false << true << QRectF(10, 10, 300, 300);
        QTest::newRow("no anchor: as requested")
            << QRectF(10, 10, 300, 300) << true << false << QRectF(10, 10, 300, 300);
    }
    void anchorRule()
    {
        QFETCH(QRectF, requested);
        QFETCH(bool, visible);
        QFETCH(bool, anchored);
        QFETCH(QRectF, expected);
        const QRectF current(100, 200, 300, 120);
        const std::optional<QPointF> anchor =
            anchored ? std::optional<QPointF>(current.topLeft()) : std::nullopt;
        QCOMPARE(FloatingPanel::anchored(requested, current, visible, anchor), expected);
    }

    // The button shows pause or play only when the current reading belongs to one of the panel's
    // two owners. Speech started by another owner, here the reader, leaves the plain speaker
    // symbol.
    void speakerIcon_data()
    {
        QTest::addColumn<QString>("owner"); // empty: nothing is read
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing read") << QString() << false << u"speaker.wave.2"_qs;
        QTest::newRow("the panel's result plays")
            << u"panel.result"_qs << false << u"pause.fill"_qs;
        QTest::newRow("the panel's source paused") << u"panel.source"_qs << true << u"play.fill"_qs;
        QTest::newRow("the reader reads") << u"reader"_qs << false << u"speaker.wave.2"_qs;
    }
    void speakerIcon()
    {
        QFETCH(QString, owner);
        QFETCH(bool, paused);
        QFETCH(QString, expected);
        TestEnvironment env;
        SystemVoiceSpeech::chooseSystemVoice();
        SystemVoiceSpeech speech;
        // An empty owner starts nothing, so that row tests the controller in its initial state.
        if (!owner.isEmpty())
            speech.controller().start(owner, u"Una frase da leggere."_qs, u"it"_qs, 0);
        if (paused)
            speech.controller().pauseResume();
        // The two identifiers are the owners the button treats as the panel's own. They must match
        // the strings in the table's owner column.
        QCOMPARE(
            SymbolIcon::speakerIcon(speech.controller(), {u"panel.source"_qs, u"panel.result"_qs}),
            expected);
        Voices::setInstalledVoices({});
    }

    // Samples the curve every 5 ms over the whole animation. spring() takes seconds while
    // durationMs is in milliseconds, hence the division by 1000.0, which also avoids an integer
    // division.
    void popInSpring()
    {
        QCOMPARE(PopIn::spring(0), 0.0);
        double peak = 0;
        for (int ms = 0; ms <= PopIn::durationMs; ms += 5)
            peak = std::max(peak, PopIn::spring(ms / 1000.0));
        // A light overshoot, then at rest by the end of the animation.
        QVERIFY(peak > 1.0 && peak < 1.1);
        QVERIFY(std::abs(PopIn::spring(PopIn::durationMs / 1000.0) - 1.0) < 0.01);
        // The movement must be quick at the start: more than half done after 100 ms.
        QVERIFY(PopIn::spring(0.1) > 0.5);
    }

    // Each name must be known to SymbolIcon and also produce visible pixels, since a symbol could
    // exist and still be drawn blank. The name is passed to QVERIFY2 so that a failure tells which
    // symbol it was.
    void symbolsExist()
    {
        for (const char *name : {"speaker.wave.2", "pause.fill", "play.fill", "doc.on.doc", "xmark",
                                 "arrow.up.left.and.arrow.down.right", "checkmark", "sparkles",
                                 "engine.combustion", "character.book.closed"}) {
            const QString symbol = QLatin1String(name);
            QVERIFY2(SymbolIcon::exists(symbol), name);
            // Drawn, and tinted with the colour asked for.
            const QImage image =
                SymbolIcon::pixmap(symbol, QSize(24, 24), QColor(200, 10, 10)).toImage();
            bool drawn = false;
            for (int y = 0; y < 24 && !drawn; ++y)
                for (int x = 0; x < 24 && !drawn; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Only a nearly opaque pixel is judged, because the colour of faint edge
                    // pixels is distorted by rounding. The first one found decides, and both loops
                    // then stop through the drawn flag.
                    if (c.alpha() > 200) {
                        QVERIFY(std::abs(c.red() - 200) <= 2 && c.green() < 20);
                        drawn = true;
                    }
                }
            QVERIFY2(drawn, name);
        }
        // An unknown name must give a null icon, not an empty picture.
        QVERIFY(!SymbolIcon::exists(u"no.such.symbol"_qs));
        QVERIFY(SymbolIcon::icon(u"no.such.symbol"_qs).isNull());
    }

    // Titles must keep the decimal point where Italian would write a comma. Both sources of that
    // comma are switched: Qt's default locale and the C library's numeric locale, which
    // printf-style formatting follows.
    void rateTitlesInAnItalianLocale()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        // Returns null and changes nothing if the system lacks this locale. The test then still
        // covers the Qt half, and there is nothing to put back.
        const char *cLocale = std::setlocale(LC_NUMERIC, "it_IT.UTF-8");
        QStringList titles;
        for (const double rate : PanelFooter::rates())
            titles.append(PanelFooter::rateTitle(rate));
        // Both locales are process-wide, so they are reset before the comparison, which would
        // leave the slot early on a failure and pass Italian on to later tests.
        QLocale::setDefault(saved);
        if (cLocale)
            std::setlocale(LC_NUMERIC, "C");
        QCOMPARE(titles,
                 (QStringList{u"0.75×"_qs, u"1.00×"_qs, u"1.25×"_qs, u"1.50×"_qs, u"2.00×"_qs}));
    }

    // The edge column is an index into edges(): 0 left, 1 right, 2 bottom, 3 bottom-left, 4
    // bottom-right. The gesture is a small text command that edgeSequence() interprets, and calls
    // lists the callbacks expected, in order.
    void edgeSequence_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QStringList>("calls");
        // The second press must not cause another begin: it yields a single reset, and its release
        // still yields an end.
        const QStringList doubleClick{u"begin"_qs, u"end"_qs, u"reset"_qs, u"end"_qs};
        // The second press comes as a press and a double-click event, or as the latter alone.
        QTest::newRow("double click on the bottom edge") << 2 << u"double"_qs << doubleClick;
        QTest::newRow("double click, no second press") << 2 << u"double-only"_qs << doubleClick;
        QTest::newRow("double click on a corner") << 4 << u"double"_qs << doubleClick;
        QTest::newRow("two slow clicks")
            << 2 << u"slow"_qs << QStringList{u"begin"_qs, u"end"_qs, u"begin"_qs, u"end"_qs};
        QTest::newRow("corner dragged right and down")
            << 4 << u"drag 30 40"_qs << QStringList{u"begin"_qs, u"drag 30 40 RB"_qs, u"end"_qs};
        // The distances are the pointer's travel, not the growth of the panel: pulling the left
        // edge outwards reports -50.
        QTest::newRow("left edge dragged to the left")
            << 0 << u"drag -50 0"_qs << QStringList{u"begin"_qs, u"drag -50 0 L"_qs, u"end"_qs};
        QTest::newRow("bottom-left corner")
            << 3 << u"drag -10 5"_qs << QStringList{u"begin"_qs, u"drag -10 5 LB"_qs, u"end"_qs};
    }
    // Records every callback as text and compares the whole list, so a missing, extra or misplaced
    // call fails alike.
    void edgeSequence()
    {
        QFETCH(int, edge);
        QFETCH(QString, gesture);
        QFETCH(QStringList, calls);
        QWidget host;
        host.resize(300, 200);
        // Declared before edges because the callbacks hold a reference to it and must not outlive
        // it.
        QStringList seen;
        ResizeEdges edges(&host,
                          {[&] { seen.append(u"begin"_qs); },
                           [&](qreal dx, qreal dy, bool l, bool r, bool b) {
                               QString sides;
                               if (l)
                                   sides += u'L';
                               if (r)
                                   sides += u'R';
                               if (b)
                                   sides += u'B';
                               seen.append(u"drag %1 %2 %3"_qs.arg(dx).arg(dy).arg(sides));
                           },
                           [&] { seen.append(u"end"_qs); }, [&] { seen.append(u"reset"_qs); }});
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QWidget *strip = edges.edges().at(edge);
        const QPoint at = strip->rect().center();
        const auto send = [&](QEvent::Type type, quint64 time) {
            // Qt reports the buttons held after the event, so a release carries none, while a
            // press and a double click carry the left one.
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, at, strip->mapToGlobal(at), Qt::LeftButton,
                              down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            // The time is set by hand, so the test can imitate fast and slow clicks without
            // waiting.
            event.setTimestamp(time);
            QApplication::sendEvent(strip, &event);
        };
        if (!gesture.startsWith(u"drag")) {
            // Presses at 1000 and 1150 are 150 ms apart and form a double click. At 5000 the gap
            // is 4 seconds, so the second press must begin a new resize.
            const quint64 later = gesture == u"slow" ? 5000 : 1150;
            send(QEvent::MouseButtonPress, 1000);
            send(QEvent::MouseButtonRelease, 1050);
            if (gesture != u"double-only")
                send(QEvent::MouseButtonPress, later);
            if (gesture != u"slow")
                send(QEvent::MouseButtonDblClick, later);
            send(QEvent::MouseButtonRelease, later + 50);
        } else {
            // "drag 30 40" splits into the word and two whole numbers, giving a travel of (30,
            // 40).
            const QStringList parts = gesture.split(u' ');
            const QPoint travel(parts[1].toInt(), parts[2].toInt());
            QTest::mousePress(strip, Qt::LeftButton, {}, at);
            // QTest::mouseMove does not carry the button: send the drag event ourselves.
            QMouseEvent move(QEvent::MouseMove, at + travel, strip->mapToGlobal(at + travel),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(strip, &move);
            QTest::mouseRelease(strip, Qt::LeftButton, {}, at + travel);
        }
        QCOMPARE(seen, calls);
    }

    // Probes points 2 pixels inside the border of a 300 by 200 host. In the lower corners the
    // corner strips must win over the side and bottom strips.
    void edgesLeaveTheContentClickable()
    {
        QWidget host;
        host.resize(300, 200);
        ResizeEdges edges(&host, {});
        // childAt() finds visible children only, so the host has to be shown before the strips can
        // be looked up.
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The middle, and the top 22 pixels of the sides, belong to the content.
        QCOMPARE(host.childAt(150, 100), nullptr);
        QCOMPARE(host.childAt(2, 10), nullptr);
        QCOMPARE(host.childAt(2, 60), edges.edges().at(0));
        QCOMPARE(host.childAt(297, 60), edges.edges().at(1));
        QCOMPARE(host.childAt(150, 197), edges.edges().at(2));
        QCOMPARE(host.childAt(2, 197), edges.edges().at(3));
        QCOMPARE(host.childAt(297, 197), edges.edges().at(4));
        QCOMPARE(edges.edges().at(3)->cursor().shape(), Qt::SizeBDiagCursor);
        QCOMPARE(edges.edges().at(2)->cursor().shape(), Qt::SizeVerCursor);
    }
};

// Supplies a main() with a QApplication, which the widgets and pixmaps need. The moc file is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestPanelRules)
#include "tst_panelrules.moc"
