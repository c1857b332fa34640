// The floating panel under a window manager that keeps several virtual desktops (openbox): it
// follows the user to every desktop, however it was shown and after it was hidden. This window
// manager keeps a window on every desktop through _NET_WM_DESKTOP alone (it has no sticky state).
#include "TestEnvironment.h"
#include "X11TestTools.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Connection.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>

namespace {

X11Connection &x()
{
    return *X11Connection::shared();
}

// The 32-bit values of a window's property; empty when it has none.
QList<unsigned long> windowProperty(unsigned long window, const char *name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QList<unsigned long> values;
    if (XGetWindowProperty(x().display(), window, x().atom(name), 0, 64, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            // Xlib hands 32-bit items as longs, sign-extended.
            const auto *longs = reinterpret_cast<const unsigned long *>(data);
            for (unsigned long i = 0; i < count; ++i)
                values.append(longs[i] & 0xFFFFFFFFul);
        }
        XFree(data);
    }
    return values;
}

std::optional<unsigned long> currentDesktop()
{
    const QList<unsigned long> values =
        windowProperty(x().root(), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    if (values.isEmpty())
        return std::nullopt;
    return values.first();
}

bool viewable(const QWidget &window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x().display(), window.winId(), &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

} // namespace

class TestFloatingDesktops : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    QProcess m_windowManager;

    bool switchTo(unsigned long desktop)
    {
        const X11TestTools::Result result =
            X11TestTools::run(u"xdotool"_qs, {u"set_desktop"_qs, QString::number(desktop)});
        if (!result.succeeded)
            return false;
        return QTest::qWaitFor([&] { return currentDesktop() == desktop; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
        m_env = std::make_unique<TestEnvironment>();
        const QString config = m_env->root() + u"/rc.xml"_qs;
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n"
                   "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                   "  <desktops><number>3</number><firstdesk>1</firstdesk></desktops>\n"
                   "</openbox_config>\n");
        file.close();
        m_windowManager.start(u"openbox"_qs, {u"--sm-disable"_qs, u"--config-file"_qs, config});
        QVERIFY2(m_windowManager.waitForStarted(), "openbox is not installed");
        // A window manager owns the manager selection of its screen.
        QVERIFY(QTest::qWaitFor(
            [] { return XGetSelectionOwner(x().display(), x().atom("WM_S0")) != None; }, 10000));
        QTRY_COMPARE(windowProperty(x().root(), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL),
                     QList<unsigned long>{3});
    }
    void cleanupTestCase()
    {
        m_windowManager.terminate();
        m_windowManager.waitForFinished();
        m_env.reset();
    }

    void followsToEveryDesktop_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("shown in front") << u"orderFront"_qs;
        QTest::newRow("shown for editing") << u"makeKeyAndOrderFront"_qs;
        QTest::newRow("shown plainly") << u"show"_qs;
    }
    void followsToEveryDesktop()
    {
        QFETCH(QString, how);
        QVERIFY(switchTo(0));
        // An ordinary window stays behind on its desktop: it shows that a switch took effect.
        QWidget ordinary;
        ordinary.resize(200, 100);
        ordinary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ordinary));

        FloatingPanel panel;
        panel.setContent(new QLabel(u"Ciao"_qs));
        panel.move(300, 300);
        const auto showPanel = [&] {
            if (how == u"orderFront")
                panel.orderFront();
            else if (how == u"makeKeyAndOrderFront")
                panel.makeKeyAndOrderFront();
            else
                panel.show();
        };
        showPanel();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        QVERIFY(switchTo(1));
        QTRY_VERIFY(!viewable(ordinary));
        QVERIFY(viewable(panel));
        QCOMPARE(windowProperty(panel.winId(), "_NET_WM_DESKTOP", XA_CARDINAL),
                 QList<unsigned long>{0xFFFFFFFF});

        // Hidden, then shown again on another desktop: still on all of them.
        panel.hide();
        QTRY_VERIFY(!viewable(panel));
        QVERIFY(switchTo(2));
        showPanel();
        QTRY_VERIFY(viewable(panel));
        QVERIFY(switchTo(0));
        QTRY_VERIFY(viewable(ordinary));
        QVERIFY(viewable(panel));
        QVERIFY(switchTo(1));
        QTRY_VERIFY(!viewable(ordinary));
        QVERIFY(viewable(panel));
        QCOMPARE(windowProperty(panel.winId(), "_NET_WM_DESKTOP", XA_CARDINAL),
                 QList<unsigned long>{0xFFFFFFFF});
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestFloatingDesktops test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_floatingdesktops.moc"
