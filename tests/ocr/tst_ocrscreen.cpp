/*
 * Drives the screen reader end to end against a real full-screen window and checks both the text
 * it returns and the flash window it leaves on screen. A widget paints three known rows and
 * converts a row and word index into a global point; the cases hand that point to the reader or
 * send real input over the window. Every case gets a new environment and page, and a stub
 * scheduler that drops its callbacks. The mode travels through the user defaults, so it has to be
 * stored before a read starts.
 */
#include "RenderedText.h"
#include "TestEnvironment.h"
#include "ocr/OCRFlash.h"
#include "ocr/OCRFlashWindow.h"
#include "ocr/OCRReader.h"
#include "platform/UserDefaults.h"

#include <QCoroTask>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

using Outcome = OCRReader::Outcome;
Q_DECLARE_METATYPE(Outcome)

namespace {

// The second sentence starts with the last word of row 0 and ends with row 1, so sentence mode has
// to join rows. Word indices count from zero: in row 1, "biglietti" is 3 and "documento" is 6.
const QStringList kLines = {u"Il treno per Milano partirà alle otto. Portate"_qs,
                            u"con voi i biglietti e un documento valido, per favore."_qs,
                            u"Grazie e buon viaggio."_qs};

// A white screen with a paragraph on it, which counts the clicks it gets.
class Page : public QWidget
{
public:
    Page()
        : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        m_font.setFamily(u"DejaVu Sans"_qs);
        m_font.setPixelSize(16);
    }

    // The middle of word `word` of line `line`, in global coordinates.
    QPoint onWord(int line, int word) const
    {
        // Must use the same font, origin and row step as paintEvent, or the pointer misses the
        // word.
        const QFontMetrics metrics(m_font);
        const int x = m_origin.x() + int(RenderedText::wordMiddle(kLines.at(line), word, m_font));
        const int y = m_origin.y() + line * lineStep() + metrics.height() / 2;
        return mapToGlobal(QPoint(x, y));
    }

    int clicks = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(m_font);
        // drawText takes a baseline, so the ascent is added to make m_origin.y() the top of row 0.
        for (int i = 0; i < kLines.size(); ++i)
            painter.drawText(m_origin.x(), m_origin.y() + i * lineStep() + metrics.ascent(),
                             kLines.at(i));
    }

    void mousePressEvent(QMouseEvent *) override { ++clicks; }

private:
    // One and a half font heights in integer arithmetic: a height of 19 gives 28.
    int lineStep() const { return QFontMetrics(m_font).height() * 3 / 2; }

    QFont m_font;
    const QPoint m_origin{300, 300};
};

} // namespace

// Reads a real window on the X server with the real capture and recogniser.
class TestOCRScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Page> m_page;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_page = std::make_unique<Page>();
        // Covering the whole primary screen keeps the fixed global coordinates used by the cases
        // over this page.
        m_page->setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        // Flashes stay until the next read or the end of the case; no timers run.
        OCRFlash::setScheduler([](auto, auto) {});
    }

    void cleanup()
    {
        OCRFlash::hide();
        OCRFlash::setScheduler({});
        // The page goes before the environment it was created under, the reverse of init.
        m_page.reset();
        m_env.reset();
    }

    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("expected");

        QTest::newRow("word") << u"word"_qs << 1 << 3 << u"biglietti"_qs;
        QTest::newRow("sentence") << u"sentence"_qs << 0 << 7
                                  << u"Portate con voi i biglietti e un documento valido, per "
                                     "favore."_qs;
        // Unlike sentence mode, the text runs on past the full stop to the end of the paragraph.
        QTest::newRow("fromCursor") << u"fromCursor"_qs << 1 << 6
                                    << u"documento valido, per favore. Grazie e buon viaggio."_qs;
        QTest::newRow("paragraph") << u"paragraph"_qs << 2 << 0 << kLines.join(u" "_qs);
    }

    void modes()
    {
        QFETCH(QString, mode);
        QFETCH(int, line);
        QFETCH(int, word);
        QFETCH(QString, expected);
        UserDefaults::standard().setValue(u"ocrMode"_qs, mode);
        int captured = 0;
        const QPoint pointer = m_page->onWord(line, word);
        // waitFor runs the event loop until the coroutine ends, so capturing the local counter by
        // reference is sound.
        const Outcome outcome =
            QCoro::waitFor(OCRReader::readNear(pointer, [&captured] { ++captured; }));
        QCOMPARE(outcome.value, expected);
        QCOMPARE(outcome.kind, Outcome::Kind::Text);
        QCOMPARE(captured, 1);
        QVERIFY(OCRFlash::window());
        // The expected area is 900 by 440 centred on the pointer, cut to the page: with the page
        // at 0,0, a pointer at x 310 would start at -140, leaving a width of 760.
        QCOMPARE(OCRFlash::window()->geometry(),
                 QRect(pointer - QPoint(450, 220), QSize(900, 440)) & m_page->geometry());
    }

    // The flash never takes the focus and lets clicks through to the window beneath.
    void flashIsClickThrough()
    {
        m_page->activateWindow();
        // The page must hold the focus first, or the later focus check would prove nothing.
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_page->windowHandle());
        OCRFlash::show(QRect(200, 200, 400, 300));
        OCRFlashWindow *flash = OCRFlash::window();
        QVERIFY(QTest::qWaitForWindowExposed(flash));
        QVERIFY(flash->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(flash->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QCOMPARE(QGuiApplication::focusWindow(), m_page->windowHandle());

        // A click on the ring itself, posted as the user's would be.
        QCOMPARE(QProcess::execute(u"xdotool"_qs,
                                   {u"mousemove"_qs, u"201"_qs, u"350"_qs, u"click"_qs, u"1"_qs}),
                 0);
        // The click comes back through the X server after xdotool exits, so the count is polled.
        QTRY_COMPARE(m_page->clicks, 1);
        QCOMPARE(OCRFlash::window(), flash);
    }

    // Translucency only while a compositing manager runs; without one the ring is opaque.
    void compositorDecidesTranslucency()
    {
        QVERIFY(!OCRFlash::compositorRunning());
        OCRFlash::show(QRect(200, 200, 400, 300));
        QVERIFY(!OCRFlash::window()->isTranslucent());

        QProcess compositor;
        compositor.start(u"xcompmgr"_qs, {});
        QVERIFY(compositor.waitForStarted());
        // A started process may not yet have registered as the compositor, hence the polling.
        QTRY_VERIFY(OCRFlash::compositorRunning());
        // Shown again because the translucency is checked on a flash requested after the
        // compositor appeared.
        OCRFlash::show(QRect(200, 200, 400, 300));
        QVERIFY(OCRFlash::window()->isTranslucent());
        compositor.terminate();
        QVERIFY(compositor.waitForFinished());
        // Waits until the compositor is no longer detected, since this case itself begins by
        // requiring that none runs.
        QTRY_VERIFY(!OCRFlash::compositorRunning());
    }
};

QTEST_MAIN(TestOCRScreen)
#include "tst_ocrscreen.moc"
