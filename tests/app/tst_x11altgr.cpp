/*
 * Switches the running X server to the Italian layout, replays key sequences through xdotool and
 * compares how often the double tap fires with each row's expected count. The set-up saves the
 * server's keymap before changing it, and the rows rely on the layout it leaves behind. The
 * clean-up loads the saved keymap back, since the change belongs to the server and would outlive
 * this program.
 */
#include "DoubleTapCounter.h"
#include "TestEnvironment.h"
#include "X11TestTools.h"
#include "platform/x11/X11Connection.h"

#include <QApplication>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <memory>

namespace {
// Right Alt and the key right of P on a PC keyboard.
constexpr unsigned int rightAlt = 108;
constexpr unsigned int keyRightOfP = 34;
} // namespace

// The double tap with the Italian layout loaded after our connection opened, as a desktop
// does at login: right Alt is AltGr there. Keys are real XTest events from xdotool.
class TestX11AltGr : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<X11Connection> m_x;
    QString m_savedKeymap;

    // False leaves the tool's errors in the log and skips the settling; callers wrap it in
    // QVERIFY, which ends their function there.
    bool run(const QString &tool, const QStringList &arguments)
    {
        const X11TestTools::Result result = X11TestTools::run(tool, arguments);
        if (!result.succeeded) {
            qWarning() << tool << arguments << result.errors;
            return false;
        }
        settle();
        return true;
    }
    void settle() { X11TestTools::settle(*m_x); }
    // Levels count from zero in the first layout group: 0 is the bare key, 2 the one reached with
    // AltGr.
    KeySym keysym(unsigned int keycode, int level)
    {
        return XkbKeycodeToKeysym(m_x->display(), KeyCode(keycode), 0, level);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        // Has to open before setxkbmap runs, or it would start out with the Italian keymap and
        // never have to follow a change.
        m_x = X11Connection::open();
        QVERIFY(m_x);
        QCOMPARE(keysym(rightAlt, 0), KeySym(XK_Alt_R));

        const QString display = qEnvironmentVariable("DISPLAY");
        const QString saved = m_env->root() + u"/keymap.xkb";
        QVERIFY(run(QStringLiteral("xkbcomp"), {"-w", "0", "-xkb", display, saved}));
        // Set only once the dump has succeeded, so an empty path tells cleanupTestCase there is
        // nothing to load back.
        m_savedKeymap = saved;
        QVERIFY(run(QStringLiteral("setxkbmap"), {"it"}));
        // Our connection follows the new layout.
        QTRY_COMPARE(keysym(rightAlt, 0), KeySym(XK_ISO_Level3_Shift));
        QCOMPARE(keysym(keyRightOfP, 0), KeySym(XK_egrave));
        QCOMPARE(keysym(keyRightOfP, 2), KeySym(XK_bracketleft));
    }
    void cleanupTestCase()
    {
        if (!m_savedKeymap.isEmpty()) {
            // The reverse of the dump in initTestCase: file first, display second.
            QVERIFY(run(QStringLiteral("xkbcomp"),
                        {"-w", "0", m_savedKeymap, qEnvironmentVariable("DISPLAY")}));
            QTRY_COMPARE(keysym(rightAlt, 0), KeySym(XK_Alt_R));
        }
        m_x.reset();
        m_env.reset();
    }

    void doubleTap_data()
    {
        QTest::addColumn<QStringList>("xdotool");
        QTest::addColumn<int>("triggers");

        const QStringList key = {"key", "--delay", "60"};
        // xdotool takes numbers as keycodes, so the same physical keys are pressed whatever the
        // layout puts on them.
        const QString altGr = QString::number(rightAlt);
        const QString e = QString::number(keyRightOfP);
        // AltGr+è is "[" on this layout.
        const QStringList bracket = {"keydown", altGr, "key", e, "keyup", altGr};
        QTest::newRow("two taps of altgr") << key + QStringList{altGr, altGr} << 1;
        QTest::newRow("alt, then altgr") << key + QStringList{"Alt_L", altGr} << 1;
        QTest::newRow("altgr, a key, altgr") << key + QStringList{altGr, "x", altGr} << 0;
        // Runs as keydown 108, key 34, keyup 108, then a tap of 108: the first hold had a key
        // inside it, so the last tap has no partner.
        QTest::newRow("typing a bracket, then a tap of altgr")
            << bracket + key + QStringList{altGr} << 0;
        QTest::newRow("typing two brackets") << bracket + bracket << 0;
    }

    void doubleTap()
    {
        QFETCH(QStringList, xdotool);
        QFETCH(int, triggers);
        DoubleTapCounter taps(*m_x);
        QVERIFY(taps.start());
        // The counter must be listening before the first key arrives.
        settle();

        QVERIFY(run(QStringLiteral("xdotool"), xdotool));
        QCOMPARE(taps.triggers(), triggers);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestX11AltGr test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11altgr.moc"
