// The floating panel on a real X server (Xvfb, no window manager): it does not take the focus
// when shown, takes it for editing and hides on Escape, keeps its top-left corner while its
// content grows, follows a drag, and has no black corners with or without a compositor.
#include "FakeEngineClients.h"
#include "Reader/Voices.h"
#include "SelectionWindowProcess.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/PlainTextEditor.h"
#include "panel/WindowDragHandle.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/WindowActivation.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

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
    QSize wanted{200, 120};
    QSize sizeHint() const override { return wanted; }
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
    Backdrop()
        : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0, 200, 0));
        setPalette(p);
    }
};

} // namespace

class TestFloatingPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<SelectionWindowProcess> m_other;

    quintptr startOtherProgram()
    {
        m_other = std::make_unique<SelectionWindowProcess>();
        return m_other->start(u"altro"_qs);
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs); }

    void cleanup() { m_other.reset(); }

    void showingDoesNotTakeTheFocus()
    {
        const quintptr other = startOtherProgram();
        QVERIFY(other);
        QTRY_VERIFY(X11Desktop::focusWindow() != 0);
        const quintptr before = X11Desktop::focusWindow();
        FloatingPanel panel;
        panel.setContent(new QLineEdit);
        panel.move(300, 300);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::qWait(200);
        QCOMPARE(X11Desktop::focusWindow(), before);
        QVERIFY(!panel.isActiveWindow());
        QVERIFY(panel.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);

        // Out of the taskbar and the pager, shown again or not.
        panel.hide();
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
        QVERIFY2(props.contains(u"_NET_WM_DESKTOP(CARDINAL) = 4294967295"_qs), qPrintable(props));
        QVERIFY2(props.contains(u"input focus: False"_qs), qPrintable(props));
    }

    void escapeAfterEditingBeganHides_data()
    {
        QTest::addColumn<bool>("textEditor");
        QTest::newRow("in a line") << false;
        QTest::newRow("in the panel's text editor") << true;
    }
    void escapeAfterEditingBeganHides()
    {
        QFETCH(bool, textEditor);
        FloatingPanel panel;
        QWidget *edit = textEditor ? static_cast<QWidget *>(new PlainTextEditor(false))
                                   : static_cast<QWidget *>(new QLineEdit);
        edit->setMinimumSize(200, 60);
        panel.setContent(edit);
        QSignalSpy hidden(&panel, &FloatingPanel::hidden);
        panel.move(300, 300);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.makeKeyAndOrderFront();
        QTRY_COMPARE(X11Desktop::focusWindow(), quintptr(panel.winId()));
        QTRY_VERIFY(panel.isActiveWindow());
        edit->setFocus();
        run(u"xdotool"_qs, {u"type"_qs, u"ab"_qs});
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
        layout->addWidget(new WindowDragHandle);
        panel.setContent(content);
        panel.move(200, 200);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QPoint start = panel.geometry().center();
        run(u"xdotool"_qs,
            {u"mousemove"_qs, QString::number(start.x()), QString::number(start.y())});
        run(u"xdotool"_qs, {u"mousedown"_qs, u"1"_qs});
        for (int step = 1; step <= 4; ++step)
            run(u"xdotool"_qs, {u"mousemove"_qs, QString::number(start.x() + 20 * step),
                                QString::number(start.y() + 10 * step)});
        run(u"xdotool"_qs, {u"mouseup"_qs, u"1"_qs});
        QTRY_COMPARE(panel.pos(), QPoint(280, 240));
    }

    void doubleClickOnAnEdgeMakesTheSizeAutomatic()
    {
        TestEnvironment env;
        UserDefaults::standard().setValue(u"voiceEngine"_qs, u"system"_qs);
        FakeEngineClients clients;
        PanelModel model(&clients);
        SystemVoiceSpeech speech;
        FloatingPanel panel;
        auto *view = new PanelView(model, speech.controller(), {});
        panel.setContent(view);
        UserDefaults::standard().setValue(u"panelWidth"_qs, 500.0);
        panel.move(100, 100);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_COMPARE(panel.width(), 500);
        const QPoint edge = panel.geometry().topRight() + QPoint(-3, 40);
        run(u"xdotool"_qs, {u"mousemove"_qs, QString::number(edge.x()), QString::number(edge.y())});
        run(u"xdotool"_qs,
            {u"click"_qs, u"--repeat"_qs, u"2"_qs, u"--delay"_qs, u"80"_qs, u"1"_qs});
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
        for (const QPoint corner :
             {QPoint(1, 1), QPoint(g.width() - 2, 1), QPoint(1, g.height() - 2),
              QPoint(g.width() - 2, g.height() - 2)}) {
            const QColor seen = shot.pixelColor(corner);
            QVERIFY2(
                seen == green,
                qPrintable(
                    u"corner %1,%2 is %3"_qs.arg(corner.x()).arg(corner.y()).arg(seen.name())));
        }
        const QColor middle = shot.pixelColor(g.width() / 2, 4);
        QVERIFY(middle != green);
        QVERIFY(middle.lightness() > 60); // the glass, not black
        if (compositor) {
            panel.hide();
            xcompmgr.terminate();
            xcompmgr.waitForFinished(5000);
            QTRY_VERIFY(!X11Desktop::compositorRunning());
        }
    }

    // A compositor that starts or stops while the panel is hidden is followed at the next show:
    // the window is made again with the right visual.
    void compositingFollowedAtEachShow()
    {
        bool composited = false;
        FloatingPanel panel;
        panel.setCompositorCheck([&] { return composited; });
        panel.setContent(new Box);
        panel.move(200, 200);
        for (const bool state : {false, true, true, false}) {
            composited = state;
            panel.orderFront();
            QVERIFY(QTest::qWaitForWindowExposed(&panel));
            QCOMPARE(panel.isTranslucent(), state);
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
        closed.close();
        QTest::qWait(50);
        QVERIFY(!closed.isVisible());
    }
};

QTEST_MAIN(TestFloatingPanel)
#include "tst_floatingpanel.moc"
