// The floating panel on a real X server (Xvfb, no window manager): it does not take the focus
// when shown, takes it for editing and hides on Escape, keeps its top-left corner while its
// content grows, follows a drag, and has no black corners with or without a compositor.
#include "FakeEngineClients.h"
#include "Reader/Voices.h"
#include "SelectionWindowProcess.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/GlassBackground.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/PlainTextEditor.h"
#include "panel/WindowDragHandle.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/WindowActivation.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Runs a helper program to its end, so that its input events have been sent before the next line
// of the test. A failed check returns from this function alone: the calling test is marked as
// failed but carries on.
void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

// A content whose size the test sets.
class Box : public QWidget
{
public:
    // Several tests compare the panel's size with this default of 200 by 120, so a change here has
    // to be made there too.
    QSize wanted{200, 120};
    QSize sizeHint() const override { return wanted; }
    // Layouts cache size hints: without updateGeometry() the enclosing layout would not ask for
    // the new one, and the panel would keep its size.
    void grow(QSize size)
    {
        wanted = size;
        updateGeometry();
    }
};

// A plain colour under the panel.
class Backdrop : public QWidget
{
public:
    explicit Backdrop(const QColor &colour = QColor(0, 200, 0))
        : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setAutoFillBackground(true);
        paint(colour);
    }
    // The repaint is only scheduled here. A caller that takes a picture afterwards has to let the
    // event loop run first.
    void paint(const QColor &colour)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        update();
    }
};

// Window 0 stands for the whole screen, so the picture holds what is really displayed there,
// windows behind included. The conversion to RGB32 drops alpha, leaving only colours to compare.
QImage grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The largest difference of one colour channel between two pictures of the same size.
int largestDifference(const QImage &a, const QImage &b)
{
    // The pixels (10, 20, 30) and (12, 20, 25) differ by 2, 0 and 5, which gives 5. The loops
    // follow the size of `a`, so `b` must be at least as large; an empty `a` gives 0.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// The rectangles of the blur request on `window`; empty when there is none.
QList<QRect> blurRequest(quintptr window)
{
    X11Connection *x = X11Connection::shared();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QList<QRect> rects;
    // The length is counted in 32-bit units: 4096 of them hold up to 1024 rectangles of four
    // values each.
    if (XGetWindowProperty(x->display(), window, x->atom("_KDE_NET_WM_BLUR_BEHIND_REGION"), 0, 4096,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib returns items of format 32 as longs, also where a long has 64 bits. Reading them as
        // 32-bit integers would mix up the coordinates there.
        const auto *values = reinterpret_cast<const long *>(data);
        // Four values make one rectangle: x, y, width, height. With 8 values the loop runs for i =
        // 0 and 4; an incomplete group at the end is skipped. A property without values gives an
        // empty list, just like a missing one.
        for (unsigned long i = 0; i + 3 < count; i += 4)
            rects << QRect(int(values[i]), int(values[i + 1]), int(values[i + 2]),
                           int(values[i + 3]));
        XFree(data);
    }
    return rects;
}

} // namespace

// Each test builds its own panel, drives it through its methods or with real input from xdotool,
// and then compares what Qt believes with what the X server reports. Changes on the server arrive
// asynchronously, hence the many QTRY checks. The other program's window is the one object the
// tests share, and it is dropped after each of them.
class TestFloatingPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<SelectionWindowProcess> m_other;

    // The window belongs to a separate process, so the focus can lie outside this application. The
    // process object is kept in m_other because it has to outlive this call; the caller checks the
    // returned window for 0.
    quintptr startOtherProgram()
    {
        m_other = std::make_unique<SelectionWindowProcess>();
        return m_other->start(u"altro"_qs);
    }

private Q_SLOTS:
    // Qt Test skips all the tests when this fails: they use X11 directly and would mean nothing on
    // another platform.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs); }

    // Qt Test calls this after each test and each data row, also after a failed one, so the other
    // window cannot hold the focus in the next test.
    void cleanup() { m_other.reset(); }

    void showingDoesNotTakeTheFocus()
    {
        const quintptr other = startOtherProgram();
        QVERIFY(other);
        // The other window gets the focus some time after it starts. Reading `before` earlier
        // could record no window at all and make the later comparison meaningless.
        QTRY_VERIFY(X11Desktop::focusWindow() != 0);
        const quintptr before = X11Desktop::focusWindow();
        FloatingPanel panel;
        panel.setContent(new QLineEdit);
        panel.move(300, 300);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // That nothing happens cannot be waited for, so a fixed pause gives a late change of focus
        // the time to show itself.
        QTest::qWait(200);
        QCOMPARE(X11Desktop::focusWindow(), before);
        QVERIFY(!panel.isActiveWindow());
        QVERIFY(panel.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);

        // Out of the taskbar and the pager, shown again or not.
        panel.hide();
        // The second show checks that the window's properties survive hiding. The counts of
        // exactly 1 below fail both when a state is lost and when it is added twice.
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QProcess xprop;
        xprop.start(u"xprop"_qs, {u"-id"_qs, QString::number(panel.winId()), u"_NET_WM_STATE"_qs,
                                  u"WM_HINTS"_qs, u"_NET_WM_DESKTOP"_qs});
        QVERIFY(xprop.waitForFinished(5000));
        const QString props = QString::fromLatin1(xprop.readAllStandardOutput());
        QCOMPARE(props.count(u"_NET_WM_STATE_SKIP_TASKBAR"_qs), 1);
        QCOMPARE(props.count(u"_NET_WM_STATE_SKIP_PAGER"_qs), 1);
        // On every virtual desktop.
        QCOMPARE(props.count(u"_NET_WM_STATE_STICKY"_qs), 1);
        // 4294967295 is 0xFFFFFFFF, the value that stands for all desktops in _NET_WM_DESKTOP.
        QVERIFY2(props.contains(u"_NET_WM_DESKTOP(CARDINAL) = 4294967295"_qs), qPrintable(props));
        QVERIFY2(props.contains(u"input focus: False"_qs), qPrintable(props));
    }

    void escapeAfterEditingBeganHides_data()
    {
        // A key press goes first to the widget with the focus, so Escape is tried with a standard
        // line edit and with the panel's own editor.
        QTest::addColumn<bool>("textEditor");
        QTest::newRow("in a line") << false;
        QTest::newRow("in the panel's text editor") << true;
    }
    void escapeAfterEditingBeganHides()
    {
        QFETCH(bool, textEditor);
        FloatingPanel panel;
        // The two branches need the casts, since a conditional expression cannot find the common
        // base of two unrelated pointer types by itself.
        QWidget *edit = textEditor ? static_cast<QWidget *>(new PlainTextEditor(false))
                                   : static_cast<QWidget *>(new QLineEdit);
        edit->setMinimumSize(200, 60);
        panel.setContent(edit);
        // Connected before the first show, the spy also catches a signal sent too early: the count
        // of 1 at the end means that going from shown to editing sent none.
        QSignalSpy hidden(&panel, &FloatingPanel::hidden);
        panel.move(300, 300);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.makeKeyAndOrderFront();
        // Both waits are needed before typing. The X server sends the keys to its focus window,
        // and Qt passes them to the edit once it regards the panel as active.
        QTRY_COMPARE(X11Desktop::focusWindow(), quintptr(panel.winId()));
        QTRY_VERIFY(panel.isActiveWindow());
        edit->setFocus();
        run(u"xdotool"_qs, {u"type"_qs, u"ab"_qs});
        // The casts rely on the same flag that chose the class of `edit`; a third kind of editor
        // would need a change in both places.
        const auto typed = [&] {
            return textEditor ? static_cast<PlainTextEditor *>(edit)->text()
                              : static_cast<QLineEdit *>(edit)->text();
        };
        QTRY_COMPARE(typed(), u"ab"_qs);
        run(u"xdotool"_qs, {u"key"_qs, u"Escape"_qs});
        QTRY_VERIFY(!panel.isVisible());
        QCOMPARE(hidden.count(), 1);
        // Shown again, it leaves the focus where it is until editing begins again.
        QVERIFY(!panel.acceptsFocus());
        QVERIFY(panel.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    }

    void growingContentKeepsTheTopLeftCorner()
    {
        FloatingPanel panel;
        auto *box = new Box;
        panel.setContent(box);
        const QPoint corner(250, 180);
        // The anchor and the first move name the same point, so one expected corner serves before
        // and after the growth.
        panel.anchor = [&] { return corner; };
        panel.move(corner);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.geometry(), QRect(corner, QSize(200, 120)));
        box->grow(QSize(260, 300));
        QTRY_COMPARE(panel.size(), QSize(260, 300));
        QCOMPARE(panel.geometry().topLeft(), corner);
        // What the X server has: the window's place on the root.
        QProcess where;
        where.start(u"xdotool"_qs,
                    {u"getwindowgeometry"_qs, u"--shell"_qs, QString::number(panel.winId())});
        QVERIFY(where.waitForFinished(5000));
        const QString out = QString::fromLatin1(where.readAllStandardOutput());
        // With --shell, xdotool prints one NAME=value per line. The line break in the searched
        // text keeps X=250 from also matching X=2500.
        QVERIFY2(out.contains(u"X=250\n"_qs) && out.contains(u"Y=180\n"_qs) &&
                     out.contains(u"HEIGHT=300\n"_qs),
                 qPrintable(out));
    }

    void dragMovesThePanel()
    {
        FloatingPanel panel;
        auto *content = new QWidget;
        content->setFixedSize(240, 100);
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        // Without margins the handle fills the whole content, so the panel's centre, where the
        // button is pressed, lies on it.
        layout->addWidget(new WindowDragHandle);
        panel.setContent(content);
        panel.move(200, 200);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QPoint start = panel.geometry().center();
        run(u"xdotool"_qs,
            {u"mousemove"_qs, QString::number(start.x()), QString::number(start.y())});
        run(u"xdotool"_qs, {u"mousedown"_qs, u"1"_qs});
        // The pointer moves in four steps of (20, 10) with the button held, (80, 40) in total.
        // From (200, 200) the panel must end at (280, 240).
        for (int step = 1; step <= 4; ++step)
            run(u"xdotool"_qs, {u"mousemove"_qs, QString::number(start.x() + 20 * step),
                                QString::number(start.y() + 10 * step)});
        // The button state belongs to the X server, not to this test: left pressed, it would
        // disturb the tests that follow.
        run(u"xdotool"_qs, {u"mouseup"_qs, u"1"_qs});
        QTRY_COMPARE(panel.pos(), QPoint(280, 240));
    }

    void doubleClickOnAnEdgeMakesTheSizeAutomatic()
    {
        // The environment and the engine setting are in place before the model and the view are
        // built. Declared first, the environment is also destroyed last.
        TestEnvironment env;
        UserDefaults::standard().setValue(u"voiceEngine"_qs, u"system"_qs);
        FakeEngineClients clients;
        PanelModel model(&clients);
        SystemVoiceSpeech speech;
        FloatingPanel panel;
        auto *view = new PanelView(model, speech.controller(), {});
        panel.setContent(view);
        // A fixed width is stored first, so that the double click has something to undo.
        UserDefaults::standard().setValue(u"panelWidth"_qs, 500.0);
        panel.move(100, 100);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_COMPARE(panel.width(), 500);
        // QRect::topRight() is the last pixel inside: 100 + 500 - 1 = 599. The offset gives (596,
        // 140), just within the right edge and below the corner.
        const QPoint edge = panel.geometry().topRight() + QPoint(-3, 40);
        run(u"xdotool"_qs, {u"mousemove"_qs, QString::number(edge.x()), QString::number(edge.y())});
        // The two clicks come 80 ms apart, close enough for Qt to take them as a double click.
        run(u"xdotool"_qs,
            {u"click"_qs, u"--repeat"_qs, u"2"_qs, u"--delay"_qs, u"80"_qs, u"1"_qs});
        // The stored width goes back to 0, which leaves the size to the content; the panel then
        // shrinks from 500 to 214.
        QTRY_COMPARE(UserDefaults::standard().doubleValue(u"panelWidth"_qs), 0.0);
        QTRY_COMPARE(panel.width(), 214);
    }

    void corners_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("without a compositor") << false;
        QTest::newRow("with xcompmgr") << true;
    }
    void corners()
    {
        QFETCH(bool, compositor);
        QProcess xcompmgr;
        // A started process is not yet a working compositor, so its presence on the display is
        // awaited separately. The other row checks that none is left from an earlier test.
        if (compositor) {
            xcompmgr.start(u"xcompmgr"_qs, {});
            QVERIFY(xcompmgr.waitForStarted(5000));
            QTRY_VERIFY(X11Desktop::compositorRunning());
        } else {
            QVERIFY(!X11Desktop::compositorRunning());
        }
        TestEnvironment env;
        FakeEngineClients clients;
        PanelModel model(&clients);
        SystemVoiceSpeech speech;

        Backdrop backdrop;
        // The backdrop reaches from (50, 50) to (650, 450), so green lies all around and under the
        // panel at (150, 150).
        backdrop.setGeometry(50, 50, 600, 400);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        FloatingPanel panel;
        panel.setContent(new PanelView(model, speech.controller(), {}));
        model.message(u"Una riga di testo nel pannello."_qs);
        panel.move(150, 150);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.isTranslucent(), compositor);
        QTest::qWait(900); // the pop-in has played
        const QRect g = panel.geometry();
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, g.x(), g.y(), g.width(), g.height())
                                .toImage();
        const QColor green(0, 200, 0);
        // These points lie one pixel in from each corner: in a panel of 200 by 100 they would be
        // (1, 1), (198, 1), (1, 98) and (198, 98). Green there means that the rounded shape leaves
        // them clear.
        for (const QPoint corner :
             {QPoint(1, 1), QPoint(g.width() - 2, 1), QPoint(1, g.height() - 2),
              QPoint(g.width() - 2, g.height() - 2)}) {
            const QColor seen = shot.pixelColor(corner);
            QVERIFY2(
                seen == green,
                qPrintable(
                    u"corner %1,%2 is %3"_qs.arg(corner.x()).arg(corner.y()).arg(seen.name())));
        }
        // This is the counterpart of the corners: near the top edge but halfway across, the panel
        // itself must be seen. Otherwise a panel that painted nothing would pass.
        const QColor middle = shot.pixelColor(g.width() / 2, 4);
        QVERIFY(middle != green);
        QVERIFY(middle.lightness() > 60); // the glass, not black
        // The compositor's end is awaited because the next test may begin by checking that none is
        // running.
        if (compositor) {
            panel.hide();
            xcompmgr.terminate();
            xcompmgr.waitForFinished(5000);
            QTRY_VERIFY(!X11Desktop::compositorRunning());
        }
    }

    // Nothing of the windows behind shows through the glass, composited or not: X compositors
    // do not blur, and letters behind would compete with the panel's own.
    void glassHidesWhatLiesBehind_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("without a compositor") << false;
        QTest::newRow("with xcompmgr") << true;
    }
    void glassHidesWhatLiesBehind()
    {
        QFETCH(bool, compositor);
        QProcess xcompmgr;
        if (compositor) {
            xcompmgr.start(u"xcompmgr"_qs, {});
            QVERIFY(xcompmgr.waitForStarted(5000));
            QTRY_VERIFY(X11Desktop::compositorRunning());
        }
        Backdrop backdrop(Qt::black);
        backdrop.setGeometry(50, 50, 600, 400);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        FloatingPanel panel;
        auto *box = new Box;
        new GlassBackground(22, box);
        panel.setContent(box);
        panel.move(150, 150);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.isTranslucent(), compositor);
        // Inside the rounded corners.
        const QRect inside = panel.geometry().adjusted(24, 24, -24, -24);
        QTest::qWait(200);
        // The Box of 200 by 120, less 24 on each side, leaves a sample of 152 by 72 in which only
        // the glass is painted.
        const QImage overBlack = grab(inside);
        // Only the colour behind changes between the two pictures, so a difference must have come
        // through the glass.
        backdrop.paint(Qt::white);
        QTest::qWait(200);
        const QImage overWhite = grab(inside);
        // A difference of 1 is allowed for rounding. From black to white a channel moves by 255,
        // so glass that let even 1% through would differ by 2 or 3 and fail.
        QVERIFY2(largestDifference(overBlack, overWhite) <= 1,
                 qPrintable(u"the glass over black and over white differs by %1"_qs.arg(
                     largestDifference(overBlack, overWhite))));
        panel.hide();
        if (compositor) {
            xcompmgr.terminate();
            xcompmgr.waitForFinished(5000);
            QTRY_VERIFY(!X11Desktop::compositorRunning());
        }
    }

    // Where the compositor announces a blur, the panel asks for it over its rounded shape and its
    // glass lets the blurred desktop through; where it does not, the request is taken back.
    void blurAskedWhereTheCompositorOffersIt()
    {
        X11Connection *x = X11Connection::shared();
        const Atom blur = x->atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
        // The announcement must be absent at first, or the check after setting it would prove
        // nothing.
        QVERIFY(!X11Desktop::blurBehindAvailable());
        FloatingPanel panel;
        // The panel is told that a compositor runs, so the blur can be tested without one: the
        // test itself makes the announcement on the root window.
        panel.setCompositorCheck([] { return true; });
        panel.setContent(new Box);
        panel.move(200, 200);

        // The property's existence is the announcement, so it is written with zero elements;
        // `none` merely supplies an address to pass.
        const long none = 0;
        XChangeProperty(x->display(), x->root(), blur, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&none), 0);
        // Xlib buffers requests. The round trip makes sure that the server has handled the change
        // before it is asked about it.
        XSync(x->display(), False);
        QVERIFY(X11Desktop::blurBehindAvailable());
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(panel.isBlurred());
        const QList<QRect> rects = blurRequest(panel.winId());
        QVERIFY(!rects.isEmpty());
        // The rounded shape arrives as several rectangles. Joined into a region, it can be tested
        // as a whole, however it was cut up.
        QRegion asked;
        for (const QRect &r : rects)
            asked += r;
        // The request is in the window's own coordinates, so it starts at (0, 0) and spans the
        // Box's default size, not the panel's place at (200, 200).
        QCOMPARE(asked.boundingRect(), QRect(0, 0, 200, 120));
        QVERIFY(!asked.contains(QPoint(0, 0))); // the corners stay clear
        QVERIFY(asked.contains(QPoint(100, 60)));
        QVERIFY(GlassBackground::materialOpacity(true, true) < 1.0);
        panel.hide();

        // The announcement is withdrawn while the panel is hidden, so the next show has to notice
        // it and clear the earlier request.
        XDeleteProperty(x->display(), x->root(), blur);
        XSync(x->display(), False);
        QVERIFY(!X11Desktop::blurBehindAvailable());
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(!panel.isBlurred());
        QVERIFY(blurRequest(panel.winId()).isEmpty());
        // Only the second argument differs from the call above: without blur the glass must be
        // fully opaque.
        QCOMPARE(GlassBackground::materialOpacity(true, false), 1.0);
        panel.hide();
    }

    // A compositor that starts or stops while the panel is hidden is followed at the next show:
    // the window is made again with the right visual.
    void compositingFollowedAtEachShow()
    {
        // Captured by reference, the variable changes the check's answer from outside. It is
        // declared before the panel so that it outlives the lambda stored there.
        bool composited = false;
        FloatingPanel panel;
        panel.setCompositorCheck([&] { return composited; });
        panel.setContent(new Box);
        panel.move(200, 200);
        // The sequence covers a start without a compositor, then a change to on, no change, and a
        // change to off.
        for (const bool state : {false, true, true, false}) {
            composited = state;
            panel.orderFront();
            QVERIFY(QTest::qWaitForWindowExposed(&panel));
            QCOMPARE(panel.isTranslucent(), state);
            // Without translucency a mask has to cut the corners; with it the mask must be gone,
            // or it would still clip the window.
            QCOMPARE(panel.mask().isEmpty(), state);
            QCOMPARE(panel.size(), QSize(200, 120));
            panel.hide();
            QTRY_VERIFY(!panel.isVisible());
        }
    }

    void bringToFront()
    {
        QWidget window;
        window.resize(200, 100);
        WindowActivation::bringToFront(&window, 0ms);
        QVERIFY(window.isVisible());
        QTRY_VERIFY(window.isActiveWindow());

        // A window closed before the second step stays closed.
        QWidget closed;
        closed.resize(200, 100);
        WindowActivation::bringToFront(&closed, 0ms);
        // The window closes before the event loop runs again, while the second step is still
        // pending. The pause below lets that step run, so that a reopened window would be seen.
        closed.close();
        QTest::qWait(50);
        QVERIFY(!closed.isVisible());
    }
};

QTEST_MAIN(TestFloatingPanel)
#include "tst_floatingpanel.moc"
