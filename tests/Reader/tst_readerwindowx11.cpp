// The reader window on a real X server (Xvfb, no window manager): shown with autoplay it reads
// without taking the focus from the program in front; a press in it lets it take the keyboard,
// so Escape hides it and ends its reading; a drag moves it and the place is remembered.
#include "Reader/ReaderPanel.h"
#include "Reader/ReaderView.h"
#include "Reader/ReaderWindowController.h"
#include "Reader/Voices.h"
#include "SelectionWindowProcess.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "X11TestTools.h"
#include "panel/PlainTextEditor.h"
#include "panel/WindowGrip.h"
#include "platform/UserDefaults.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

const QString kText = u"Il treno parte alle nove. Arriva a Roma prima di pranzo."_qs;

void run(const QStringList &arguments)
{
    const X11TestTools::Result result = X11TestTools::run(u"xdotool"_qs, arguments);
    QVERIFY2(result.succeeded, result.errors.constData());
}

QString at(int value)
{
    return QString::number(value);
}

} // namespace

class TestReaderWindowX11 : public QObject
{
    Q_OBJECT

    std::unique_ptr<SelectionWindowProcess> m_other;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SystemVoiceSpeech> m_speech;
    std::unique_ptr<ReaderWindowController> m_reader;

    quintptr startOtherProgram()
    {
        m_other = std::make_unique<SelectionWindowProcess>();
        return m_other->start(u"altro"_qs);
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs); }

    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        SystemVoiceSpeech::chooseSystemVoice();
        m_speech = std::make_unique<SystemVoiceSpeech>();
        m_reader = std::make_unique<ReaderWindowController>(m_speech->controller());
    }

    void cleanup()
    {
        m_reader.reset();
        m_speech.reset();
        Voices::setInstalledVoices({});
        m_env.reset();
        m_other.reset();
    }

    void showingWithAutoplayLeavesTheFocusAlone()
    {
        const quintptr other = startOtherProgram();
        QVERIFY(other);
        QTRY_VERIFY(X11Desktop::focusWindow() != 0);
        const quintptr before = X11Desktop::focusWindow();

        m_reader->show(kText, u"it"_qs, true);
        ReaderPanel *panel = m_reader->panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(m_speech->controller().isReading(u"reader"_qs));
        // Typing still goes to the other program.
        run({u"type"_qs, u"xy"_qs});
        QCOMPARE(X11Desktop::focusWindow(), before);
        QVERIFY(!panel->isActiveWindow());
        QVERIFY(panel->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
        // At the default place of the screen.
        QCOMPARE(panel->pos(), ReaderWindowController::defaultTopLeft(
                                   QGuiApplication::primaryScreen()->availableGeometry()));

        // Shown again with a new text while on screen: still not.
        m_reader->show(u"Un altro testo da leggere."_qs, u"it"_qs, true);
        QCOMPARE(X11Desktop::focusWindow(), before);
        QVERIFY(!panel->isActiveWindow());
    }

    void pressThenEscapeHidesAndEndsTheReading()
    {
        m_reader->show(kText, u"it"_qs, true);
        ReaderPanel *panel = m_reader->panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(!panel->acceptsFocus());
        // A press on the text: the reading moves there and the panel takes the keyboard.
        PlainTextEditor *text = m_reader->view()->textView();
        const QPoint word =
            text->viewport()->mapToGlobal(text->cursorRect([&] {
                                                  QTextCursor c(text->document());
                                                  c.setPosition(int(kText.indexOf(u"Roma")) + 1);
                                                  return c;
                                              }())
                                              .center());
        run({u"mousemove"_qs, at(word.x()), at(word.y())});
        run({u"click"_qs, u"1"_qs});
        QTRY_VERIFY(panel->acceptsFocus());
        QTRY_COMPARE(X11Desktop::focusWindow(), quintptr(panel->winId()));
        QVERIFY(m_speech->voice().last().text.startsWith(u"Roma"));
        run({u"key"_qs, u"Escape"_qs});
        QTRY_VERIFY(!m_reader->isVisible());
        QVERIFY(!m_speech->controller().ownerID());

        // Shown again, it leaves the focus where it is until the next press.
        m_reader->show(kText, u"it"_qs, false);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(!panel->acceptsFocus());
        QVERIFY(panel->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    }

    // The panel moves by its grip, and by its background as well (here the speed's label).
    void dragMovesAndIsRemembered_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("grip") << u"grip"_qs;
        QTest::newRow("background") << u"rateText"_qs;
    }
    void dragMovesAndIsRemembered()
    {
        QFETCH(QString, where);
        m_reader->show(kText, u"it"_qs, false);
        ReaderPanel *panel = m_reader->panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QPoint corner = panel->pos();
        QPoint grip = corner + QPoint(panel->width() / 2, WindowGrip::gripHeight / 2);
        if (where != u"grip") {
            auto *label = panel->findChild<QWidget *>(where);
            QVERIFY(label && label->isVisible());
            grip = label->mapToGlobal(label->rect().center());
        }
        run({u"mousemove"_qs, at(grip.x()), at(grip.y())});
        run({u"mousedown"_qs, u"1"_qs});
        for (int step = 1; step <= 4; ++step)
            run({u"mousemove"_qs, at(grip.x() - 25 * step), at(grip.y() - 20 * step)});
        run({u"mouseup"_qs, u"1"_qs});
        const QPoint moved = corner + QPoint(-100, -80);
        QTRY_COMPARE(panel->pos(), moved);
        QCOMPARE(m_reader->topLeft(), moved);
        QCOMPARE(UserDefaults::standard().doubleValue(u"reader.x"_qs), double(moved.x()));
        QCOMPARE(UserDefaults::standard().doubleValue(u"reader.y"_qs), double(moved.y()));

        // Hidden and shown again, also by a new program: the corner is where it was put.
        m_reader->hide();
        m_reader->show(kText, u"it"_qs, false);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->pos(), moved);
        m_reader = std::make_unique<ReaderWindowController>(m_speech->controller());
        m_reader->show(kText, u"it"_qs, false);
        QVERIFY(QTest::qWaitForWindowExposed(m_reader->panel()));
        QCOMPARE(m_reader->panel()->pos(), moved);
    }
};

QTEST_MAIN(TestReaderWindowX11)
#include "tst_readerwindowx11.moc"
