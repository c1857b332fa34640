// The session window on a real X server: an ordinary window that takes the focus when it is
// shown, also while another program has it, and stays in the taskbar.
#include "FakeEngineClients.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/HistoryStore.h"
#include "panel/SessionController.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestSessionWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs); }

    void becomesActiveWhenShown()
    {
        TestEnvironment env;
        // Another program holds the focus first.
        QProcess other;
        other.start(QStringLiteral(SELECTION_WINDOW), {u"altro"_qs});
        QSignalSpy ready(&other, &QProcess::readyReadStandardOutput);
        QVERIFY(ready.wait(10000));
        const QString otherWindow = other.readAllStandardOutput().trimmed();
        QTRY_COMPARE(output(u"xdotool"_qs, {u"getwindowfocus"_qs}), otherWindow);

        FakeEngineClients clients;
        SystemVoiceSpeech speech;
        HistoryStore history(env.supportDir() + u"/cronologia.json"_qs);
        SessionController session(&clients, speech.controller(), history);
        session.show();
        QWidget *window = session.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QString id = QString::number(window->winId());
        QTRY_COMPARE(output(u"xdotool"_qs, {u"getwindowfocus"_qs}), id);
        QTRY_VERIFY(window->isActiveWindow());

        // An ordinary window: in the taskbar, taking input.
        const QString props = output(u"xprop"_qs, {u"-id"_qs, id, u"_NET_WM_STATE"_qs,
                                                   u"_NET_WM_WINDOW_TYPE"_qs, u"WM_HINTS"_qs});
        QVERIFY2(!props.contains(u"SKIP_TASKBAR"_qs), qPrintable(props));
        QVERIFY2(props.contains(u"_NET_WM_WINDOW_TYPE_NORMAL"_qs), qPrintable(props));
        QVERIFY2(!props.contains(u"input focus: False"_qs), qPrintable(props));

        // Hidden (collapsed) and shown again: the same window is active again.
        window->hide();
        QTest::qWait(50);
        session.show();
        QCOMPARE(session.window(), window);
        QTRY_COMPARE(output(u"xdotool"_qs, {u"getwindowfocus"_qs}), id);

        other.kill();
        other.waitForFinished();
        history.flush();
    }
};

QTEST_MAIN(TestSessionWindow)
#include "tst_sessionwindow.moc"
