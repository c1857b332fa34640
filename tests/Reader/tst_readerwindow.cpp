// The reader window over a speech controller with a fake system voice, offscreen: where it
// opens, what a reading shows, what its footer, edges and Escape do, and the reading controls
// of the session window.
#include "Reader/ReaderControls.h"
#include "Reader/ReaderModel.h"
#include "Reader/ReaderPanel.h"
#include "Reader/ReaderView.h"
#include "Reader/ReaderWindowController.h"
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "WidgetTestKit.h"
#include "ocr/OCRRangeMenu.h"
#include "panel/PlainTextEditor.h"
#include "panel/PopIn.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace {

// Two sentences: the first takes 25 characters and a space follows it, so "Arriva" starts at 26
// and "Roma" at 35. The tests look words up with indexOf instead of repeating these positions, so
// the text can change as long as the words they search for stay in it.
const QString kText = u"Il treno parte alle nove. Arriva a Roma prima di pranzo."_qs;

using Rects = QList<QRect>;
using OptionalRect = std::optional<QRect>;
using OptionalDouble = std::optional<double>;

// Tells which icon a button shows by reading its name from the button's property, since the drawn
// icon itself is hard to compare. A button without the property gives an empty string, which
// equals none of the expected names, so the check fails. The pointer must not be null.
QString symbolOf(QWidget *button)
{
    return button->property("symbol").toString();
}

} // namespace

// Each data row runs with its own environment, speech controller and reader window, built in init
// and dropped in cleanup. A test acts on the widgets, on the speech controller or on the stored
// defaults, then checks what the widgets show, what was stored and which utterances the fake voice
// received. The panel's width can follow a change a little later, so it is compared with
// QTRY_COMPARE after one.
class TestReaderWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // The reader is built over the controller that this object owns, so this object has to outlive
    // the reader. The declaration order also gives that when the members are destroyed without
    // cleanup, because C++ destroys them in reverse.
    std::unique_ptr<SystemVoiceSpeech> m_speech;
    std::unique_ptr<ReaderWindowController> m_reader;

    UserDefaults &defaults() { return UserDefaults::standard(); }
    SpeechController &speech() { return m_speech->controller(); }
    FakeSystemVoice &voice() { return m_speech->voice(); }

    // Finds a widget by object name below the current reader's view. The name is looked up at each
    // call, so it stays right after a test replaces m_reader; a pointer kept from an earlier
    // reader would dangle.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return WidgetTestKit::namedChild<T>(m_reader->view(), name);
    }

    // Clicks on the character after a text position. The position is turned into a point through
    // the cursor's rectangle, so the tests do not depend on the font or on where lines wrap.
    static void clickAt(PlainTextEditor *editor, int index)
    {
        QTextCursor cursor(editor->document());
        cursor.setPosition(index);
        // The rectangle is in viewport coordinates, and the viewport is the widget that receives
        // the mouse in a scrolling text editor. The 2 pixels to the right move the click off the
        // boundary between two characters and into the one that follows.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                          editor->cursorRect(cursor).center() + QPoint(2, 0));
    }

    // The text of the highlighted sentence and word.
    static QStringList highlighted(PlainTextEditor *editor)
    {
        // The order of the selections is kept: the reading test expects the sentence first and the
        // word second. Nothing painted gives an empty list.
        QStringList out;
        for (const auto &selection : editor->extraSelections())
            out.append(selection.cursor.selectedText());
        return out;
    }

    // The available geometry leaves out system bars. The tests compute their places from it
    // instead of fixing numbers, because the size of the test screen depends on the platform
    // plugin.
    QRect primaryArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

private Q_SLOTS:
    void init()
    {
        // The environment comes first, before anything touches the defaults, and the engine is
        // chosen before the speech controller exists, so that the controller never starts with
        // another setting.
        m_env = std::make_unique<TestEnvironment>();
        defaults().setValue(u"voiceEngine"_qs, u"system"_qs);
        // An empty list of installed voices keeps the result from depending on the voices of the
        // machine that runs the test.
        Voices::setInstalledVoices([] { return QList<SystemVoiceInfo>{}; });
        m_speech = std::make_unique<SystemVoiceSpeech>();
        m_reader = std::make_unique<ReaderWindowController>(speech());
    }

    void cleanup()
    {
        // The reverse of init: the reader goes before the speech controller it was built over, and
        // the environment goes last, after everything that may still use the defaults.
        m_reader.reset();
        m_speech.reset();
        Voices::setInstalledVoices({});
        m_env.reset();
    }

    // --- where the window opens

    void startingPlace_data()
    {
        QTest::addColumn<OptionalDouble>("x");
        QTest::addColumn<OptionalDouble>("y");
        QTest::addColumn<Rects>("screens");
        QTest::addColumn<OptionalRect>("primary");
        QTest::addColumn<QPoint>("expected");
        const QRect laptop(0, 0, 1440, 875);
        const QRect right(1440, 0, 1920, 1050);
        // The default corner is 484 pixels left of the area's right side, which is the 460 of the
        // default width plus 24, and 330 above its bottom: 1440 - 484 = 956 and 875 - 330 = 545.
        const QPoint byDefault(956, 545);
        QTest::newRow("absent: the default place")
            << OptionalDouble() << OptionalDouble() << Rects{laptop} << OptionalRect(laptop)
            << byDefault;
        // Half a position is treated as none: a lone x of 200 is not combined with a default y.
        QTest::newRow("only x: the default place")
            << OptionalDouble(200) << OptionalDouble() << Rects{laptop} << OptionalRect(laptop)
            << byDefault;
        QTest::newRow("only y: the default place")
            << OptionalDouble() << OptionalDouble(200) << Rects{laptop} << OptionalRect(laptop)
            << byDefault;
        // Stored coordinates are fractional and are rounded to the nearest pixel, not cut: 200.4
        // becomes 200 and 150.6 becomes 151.
        QTest::newRow("stored on the screen")
            << OptionalDouble(200.4) << OptionalDouble(150.6) << Rects{laptop}
            << OptionalRect(laptop) << QPoint(200, 151);
        QTest::newRow("stored on the second screen")
            << OptionalDouble(2500) << OptionalDouble(300) << Rects{laptop, right}
            << OptionalRect(laptop) << QPoint(2500, 300);
        // At the default width of 460 a window at x 1400 has 40 pixels on the laptop and 420 on
        // the second screen. It is kept where it was, so a window does not have to fit on a single
        // screen.
        QTest::newRow("straddling two screens")
            << OptionalDouble(1400) << OptionalDouble(300) << Rects{laptop, right}
            << OptionalRect(laptop) << QPoint(1400, 300);
        QTest::newRow("off every screen: the second one was unplugged")
            << OptionalDouble(2500) << OptionalDouble(300) << Rects{laptop} << OptionalRect(laptop)
            << byDefault;
        QTest::newRow("off every screen: above the top")
            << OptionalDouble(200) << OptionalDouble(-500) << Rects{laptop} << OptionalRect(laptop)
            << byDefault;
        // The corner itself is still on the screen here, but only 40 by 15 pixels of the window
        // would be: 1440 - 1400 and 875 - 860. Testing the corner alone would accept this place
        // and leave the user with almost nothing to grab.
        QTest::newRow("only a sliver left on screen after a resolution change")
            << OptionalDouble(1400) << OptionalDouble(860) << Rects{laptop} << OptionalRect(laptop)
            << byDefault;
        // The usable area ends at y 875, so a corner at 880 lies below it even if the physical
        // screen goes on.
        QTest::newRow("in the panel bar's strip, outside the usable area")
            << OptionalDouble(200) << OptionalDouble(880) << Rects{QRect(0, 0, 1440, 875)}
            << OptionalRect(laptop) << byDefault;
        // The margins count from the area's far sides, not from its size: the bottom is at 30 +
        // 770 = 800, which gives y 800 - 330 = 470, and x is 1280 - 484 = 796. Leaving out the
        // offset of 30 would give 440.
        QTest::newRow("a usable area that does not start at the origin")
            << OptionalDouble() << OptionalDouble() << Rects{QRect(0, 30, 1280, 770)}
            << OptionalRect(QRect(0, 30, 1280, 770)) << QPoint(796, 470);
        // With no screen there is nothing to check the place against, so the stored corner is used
        // as it is.
        QTest::newRow("no screen at all: stored kept")
            << OptionalDouble(5000) << OptionalDouble(5000) << Rects{} << OptionalRect()
            << QPoint(5000, 5000);
        // Neither a stored corner nor an area to compute the default from: the origin is what
        // remains.
        QTest::newRow("no screen at all, nothing stored")
            << OptionalDouble() << OptionalDouble() << Rects{} << OptionalRect() << QPoint(0, 0);
        // Infinity has no integer value to round to, so it must be rejected before the conversion;
        // the whole pair is dropped, including the good y of 100.
        QTest::newRow("not a usable number") << OptionalDouble(qInf()) << OptionalDouble(100)
                                             << Rects{laptop} << OptionalRect(laptop) << byDefault;
    }
    void startingPlace()
    {
        QFETCH(OptionalDouble, x);
        QFETCH(OptionalDouble, y);
        QFETCH(Rects, screens);
        QFETCH(OptionalRect, primary);
        QFETCH(QPoint, expected);
        // The function is static and takes the screens as arguments, so layouts that the test
        // machine does not have can be tried without opening a window.
        QCOMPARE(ReaderWindowController::startingTopLeft(x, y, screens, primary), expected);
    }

    // A remembered corner on no current screen opens the window at the default place, and the
    // stored corner stays as it was until the user moves the window.
    void rememberedPlaceOffScreen_data()
    {
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("on the screen") << true;
        QTest::newRow("off every screen") << false;
    }
    void rememberedPlaceOffScreen()
    {
        QFETCH(bool, onScreen);
        const QRect area = primaryArea();
        // 900 by 700 past the bottom-right corner is clear of the primary area in both directions,
        // while 40 by 50 inside the top-left corner is well within it.
        const QPoint stored =
            onScreen ? area.topLeft() + QPoint(40, 50) : area.bottomRight() + QPoint(900, 700);
        defaults().setValue(u"reader.x"_qs, double(stored.x()));
        defaults().setValue(u"reader.y"_qs, double(stored.y()));
        m_reader->show(kText, u"it"_qs, false);
        const QPoint expected =
            onScreen ? stored : ReaderWindowController::defaultTopLeft(primaryArea());
        QCOMPARE(m_reader->panel()->pos(), expected);
        QVERIFY(primaryArea().contains(m_reader->panel()->pos()));
        // Shown again and grown: still untouched.
        m_reader->hide();
        // Three copies of the text make the window taller. The resize must not be taken for a move
        // by the user, or the default place would overwrite the stored corner.
        m_reader->show(kText + u' ' + kText + u' ' + kText, u"it"_qs, false);
        QCOMPARE(m_reader->panel()->pos(), expected);
        QCOMPARE(defaults().doubleValue(u"reader.x"_qs), double(stored.x()));
        QCOMPARE(defaults().doubleValue(u"reader.y"_qs), double(stored.y()));

        // The user moves it: that place is remembered, and used after a restart.
        m_reader->panel()->move(expected + QPoint(-30, 20));
        QCOMPARE(defaults().doubleValue(u"reader.x"_qs), double(expected.x() - 30));
        QCOMPARE(defaults().doubleValue(u"reader.y"_qs), double(expected.y() + 20));
        m_reader->hide();
        m_reader->show(kText, u"it"_qs, false);
        QCOMPARE(m_reader->panel()->pos(), expected + QPoint(-30, 20));
        // A new controller stands in for a restart: it carries over nothing from the old window,
        // so the place it opens at has to come from the defaults. It is built before the old one
        // is destroyed, and both use the same speech controller.
        m_reader = std::make_unique<ReaderWindowController>(speech());
        m_reader->show(kText, u"it"_qs, false);
        QCOMPARE(m_reader->panel()->pos(), expected + QPoint(-30, 20));
    }

    // --- showing

    void freshOpenForgetsTheSizeAndPopsIn()
    {
        m_reader->show(kText, u"it"_qs, false);
        ReaderView *view = m_reader->view();
        // The token counts openings from the hidden state: it goes to 1 here, stays at 1 when the
        // text is replaced on screen, and reaches 2 after hiding and showing again.
        QCOMPARE(m_reader->model().showToken(), 1);
        QCOMPARE(m_reader->panel()->width(), 460);
        const QPoint corner = m_reader->panel()->pos();

        // Widened by the user, shown again while on screen: the width stays, no pop-in.
        defaults().setValue(u"reader.width"_qs, 600.0);
        QTRY_COMPARE(m_reader->panel()->width(), 600);
        m_reader->show(u"Un altro testo."_qs, u"it"_qs, false);
        QCOMPARE(view->textView()->text(), u"Un altro testo."_qs);
        QCOMPARE(m_reader->panel()->width(), 600);
        QCOMPARE(m_reader->model().showToken(), 1);
        QCOMPARE(m_reader->panel()->pos(), corner);

        // After hiding: back to 460 and the automatic height, with a pop-in.
        defaults().setValue(u"reader.textHeight"_qs, 500.0);
        m_reader->hide();
        m_reader->show(kText, u"it"_qs, false);
        QVERIFY(!defaults().contains(u"reader.width"_qs));
        QVERIFY(!defaults().contains(u"reader.textHeight"_qs));
        QCOMPARE(m_reader->panel()->width(), 460);
        QCOMPARE(view->textHeight(), 28);
        QCOMPARE(m_reader->model().showToken(), 2);
        QVERIFY(view->popIn()->progress() < 1.0); // springing in from its start
    }

    // The text grows from one line to 30 copies of the sample, about 1700 characters. The panel
    // gets taller downwards and its text area stops at 300, the cap of the automatic height, after
    // which the text scrolls.
    void textGrowingKeepsTheTopLeftCorner()
    {
        m_reader->show(u"Breve."_qs, u"it"_qs, false);
        const QRect before = m_reader->panel()->geometry();
        QString longer;
        for (int i = 0; i < 30; ++i)
            longer += kText + u' ';
        m_reader->show(longer, u"it"_qs, false);
        QTRY_VERIFY(m_reader->panel()->height() > before.height());
        QCOMPARE(m_reader->panel()->pos(), before.topLeft());
        QCOMPARE(m_reader->view()->textHeight(), 300);
    }

    void showWithoutAutoplayLeavesOtherReadingsAlone()
    {
        speech().start(u"session.result"_qs, u"La sessione legge."_qs, u"it"_qs, 0);
        m_reader->show(kText, u"it"_qs, false);
        QVERIFY(m_reader->isVisible());
        QVERIFY(speech().isReading(u"session.result"_qs));
        // Still the one utterance of the session window: showing the reader without autoplay sent
        // nothing to the voice.
        QCOMPARE(voice().spoken().size(), 1);
        // The reader's buttons show that it does not hold the reading; no highlight.
        QCOMPARE(symbolOf(child("playPause")), u"play.fill"_qs);
        QCOMPARE(child("playPause")->toolTip(), u"Riproduci"_qs);
        // The voice reports a word of the session's text. Its positions mean nothing in the
        // reader's text, so the reader must not paint them.
        voice().word(3, 6);
        QVERIFY(highlighted(m_reader->view()->textView()).isEmpty());
    }

    // --- reading

    void readingHighlightsTheSpokenWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("clicked");
        const QString second = u"Arriva a Roma prima di pranzo."_qs;
        QTest::newRow("one line") << kText << kText << u"Roma"_qs << second << u"treno"_qs;
        // The controller reads the trimmed text: its positions start after the white space.
        QTest::newRow("leading white space")
            << u"   "_qs + kText << u"   "_qs + kText << u"Roma"_qs << second << u"treno"_qs;
        QTest::newRow("leading blank lines")
            << u"\n\n"_qs + kText << u"\n\n"_qs + kText << u"Roma"_qs << second << u"treno"_qs;
        const QString a = u"Questa è una riga di testo lunga abbastanza da sembrare"_qs;
        const QString b = u"una riga spezzata a capo da un programma di posta che"_qs;
        const QString c = u"manda tutto a settanta colonne."_qs;
        const QString joined = a + u' ' + b + u' ' + c;
        // Single line breaks between the lines of a mail become spaces, and the reader shows and
        // reads the joined text. It has one full stop, at the very end, so the highlighted
        // sentence is the whole text.
        QTest::newRow("lines of a mail, re-flowed")
            << a + u'\n' + b + u'\n' + c << joined << u"posta"_qs << joined << u"settanta"_qs;
    }
    void readingHighlightsTheSpokenWord()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, word);
        QFETCH(QString, sentence);
        QFETCH(QString, clicked);
        m_reader->show(text, u"it"_qs, true);
        QVERIFY(speech().isReading(u"reader"_qs));
        PlainTextEditor *editor = m_reader->view()->textView();
        QCOMPARE(editor->text(), shown);
        QCOMPARE(m_reader->model().text(), shown);

        // The voice reaches the word: its sentence and the word itself are painted.
        const QString spoken = voice().last().text;
        // The position is taken in the spoken text, as a real voice reports it, not in the shown
        // one. With three leading spaces "Roma" is at 35 for the voice but at 38 in the editor, so
        // highlighting the right word proves that the shift was added back.
        const int at = int(spoken.indexOf(word));
        QVERIFY(at > 0);
        voice().word(at, int(word.size()));
        QCOMPARE(highlighted(editor), (QStringList{sentence, word}));
        QCOMPARE(symbolOf(child("playPause")), u"pause.fill"_qs);
        QCOMPARE(child("playPause")->toolTip(), u"Pausa"_qs);

        // A click in the middle of a word goes on reading from the start of that word.
        clickAt(editor, int(shown.indexOf(clicked)) + 2);
        QVERIFY(speech().isReading(u"reader"_qs));
        QVERIFY2(voice().last().text.startsWith(clicked), qPrintable(voice().last().text));
    }

    // The click needs no reading of the reader's own to start from: it takes the controller from
    // the other owner and begins at the word, here clicked one character in.
    void clickTakesTheReadingOverFromAnotherWindow()
    {
        m_reader->show(kText, u"it"_qs, false);
        speech().start(u"session.result"_qs, u"La sessione legge."_qs, u"it"_qs, 0);
        clickAt(m_reader->view()->textView(), int(kText.indexOf(u"Roma")) + 1);
        QVERIFY(speech().isReading(u"reader"_qs));
        QVERIFY(voice().last().text.startsWith(u"Roma prima"));
    }

    void escapeHidesAndStopsOnlyItsOwnReading_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("stops");
        QTest::newRow("the reader's reading") << u"reader"_qs << true;
        QTest::newRow("the session window's reading") << u"session.result"_qs << false;
        QTest::newRow("the panel's reading") << u"panel.result"_qs << false;
    }
    void escapeHidesAndStopsOnlyItsOwnReading()
    {
        QFETCH(QString, owner);
        QFETCH(bool, stops);
        m_reader->show(kText, u"it"_qs, false);
        // The key press is sent to the panel, so the window has to be exposed before it.
        QVERIFY(QTest::qWaitForWindowExposed(m_reader->panel()));
        // The reader was shown without autoplay, so the owner passed here is the one that holds
        // the reading, and the rows differ in nothing else.
        speech().start(owner, kText, u"it"_qs, 0);
        QTest::keyClick(m_reader->panel(), Qt::Key_Escape);
        QVERIFY(!m_reader->isVisible());
        // The owner is empty once a reading has been stopped. A foreign reading must keep both its
        // owner and its voice while the window goes away.
        QCOMPARE(speech().ownerID().has_value(), !stops);
        QCOMPARE(voice().isSpeaking(), !stops);

        // The close button does the same.
        m_reader->show(kText, u"it"_qs, false);
        speech().start(owner, kText, u"it"_qs, 0);
        QTest::mouseClick(child<QToolButton>("close"), Qt::LeftButton);
        QVERIFY(!m_reader->isVisible());
        QCOMPARE(speech().ownerID().has_value(), !stops);
    }

    // --- footer

    void footerButtons()
    {
        QStringList expanded;
        int rereads = 0;
        // The hooks capture locals of this test, but the reader lives until cleanup, so nothing
        // may trigger them once the test has returned.
        m_reader->onExpand = [&](const QString &text, const QString &language) {
            expanded << text << language;
        };
        m_reader->rereadOCR = [&] { ++rereads; };
        m_reader->show(u"Hello there.\n"_qs, u"en"_qs, false);
        QVERIFY(!child("ocrMenu")->isVisible());
        QVERIFY(child("footerDrag")->isVisible());

        QTest::mouseClick(child<QToolButton>("expand"), Qt::LeftButton);
        // The hook receives the model's text, which is what the reader shows, along with the
        // language given to show.
        QCOMPARE(expanded, (QStringList{m_reader->model().text(), u"en"_qs}));
        QVERIFY(m_reader->isVisible()); // the hook does the rest

        // The flag takes effect on the open window: the range menu appears without another show.
        m_reader->model().setFromOCR(true);
        auto *ocr = child<OCRRangeMenu>("ocrMenu");
        QVERIFY(ocr->isVisible());
        ocr->menu()->actions().at(1)->trigger(); // a mode: re-read
        QCOMPARE(rereads, 1);

        // Play reads the reader's text from the start; a second press pauses.
        QTest::mouseClick(child<QToolButton>("playPause"), Qt::LeftButton);
        QVERIFY(speech().isReading(u"reader"_qs));
        QCOMPARE(voice().last().language.left(2), u"en"_qs);
        QTest::mouseClick(child<QToolButton>("playPause"), Qt::LeftButton);
        QVERIFY(speech().isPaused());
        QCOMPARE(symbolOf(child("playPause")), u"play.fill"_qs);
        // Pausing holds the utterance already sent; no second one is started.
        QCOMPARE(voice().spoken().size(), 1);

        // Stop, previous and next act on whoever reads; restart takes the reading back.
        speech().start(u"session.result"_qs, u"Prima frase. Seconda frase."_qs, u"it"_qs, 0);
        // Next starts a new utterance at the following sentence and leaves the owner alone, so the
        // session window stays the one that reads.
        QTest::mouseClick(child<QToolButton>("next"), Qt::LeftButton);
        QVERIFY(voice().last().text.startsWith(u"Seconda"));
        QVERIFY(speech().isReading(u"session.result"_qs));
        QTest::mouseClick(child<QToolButton>("previous"), Qt::LeftButton);
        QVERIFY(voice().last().text.startsWith(u"Prima"));
        QTest::mouseClick(child<QToolButton>("restart"), Qt::LeftButton);
        QVERIFY(speech().isReading(u"reader"_qs));
        // The text was given with a line break at its end, and the voice receives it trimmed.
        QCOMPARE(voice().last().text, u"Hello there."_qs);
        QTest::mouseClick(child<QToolButton>("stop"), Qt::LeftButton);
        QVERIFY(!speech().ownerID());
        QCOMPARE(child<QToolButton>("stop")->toolTip(), u"Ferma"_qs);
        QCOMPARE(child<QToolButton>("expand")->toolTip(),
                 u"Apri Velmoranth in modalità lettura"_qs);
    }

    void footerRateAndNote()
    {
        m_reader->show(kText, u"it"_qs, false);
        auto *slider = child<QSlider>("rate");
        auto *label = child<QLabel>("rateText");
        QCOMPARE(label->text(), u"1.00×"_qs);
        // The slider counts in thousandths and the rate goes in steps of 0.05. 1237 is 1.237, or
        // 24.74 steps, which rounds to 25 and gives 1.25. The slider itself then jumps to 1250, so
        // that handle, label, controller and stored value agree.
        slider->setValue(1237);
        QCOMPARE(speech().rate(), 1.25f);
        QCOMPARE(defaults().doubleValue(u"voiceRate"_qs), 1.25);
        QCOMPARE(label->text(), u"1.25×"_qs);
        QCOMPARE(slider->value(), 1250);
        QVERIFY(child("note")->isHidden());
    }

    // Every footer item keeps its room, side by side, from the widest panel to the narrowest.
    void footerFits_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("fromOCR");
        QTest::newRow("default, screen text") << 460.0 << true;
        QTest::newRow("narrowest") << 340.0 << false;
        QTest::newRow("narrowest, screen text") << 340.0 << true;
        QTest::newRow("widest, screen text") << 800.0 << true;
    }
    void footerFits()
    {
        QFETCH(double, width);
        QFETCH(bool, fromOCR);
        m_reader->model().setFromOCR(fromOCR);
        m_reader->show(kText, u"it"_qs, false);
        defaults().setValue(u"reader.width"_qs, width);
        QTRY_COMPARE(m_reader->panel()->width(), int(width));
        QWidget *footer = child("readerFooter");
        // The footer is 32 pixels narrower than the panel, so at 340 there are 308 pixels for all
        // the items.
        QCOMPARE(footer->width(), int(width) - 32);
        // Starts at -1 so that a first item at x 0 passes. The names below are in left-to-right
        // order, and each visible item must start after the last pixel of the one before it.
        int right = -1;
        for (const char *name : {"previous", "playPause", "next", "rate", "rateText", "footerDrag",
                                 "ocrMenu", "expand", "restart", "stop", "close"}) {
            QWidget *item = child(name);
            if (item->isHidden())
                continue;
            const QRect g = item->geometry();
            QVERIFY2(g.left() > right, name);
            // Squeezed below their size, buttons and the rate would be cut.
            if (item != child("rate") && item != child("footerDrag"))
                QVERIFY2(g.width() >= item->sizeHint().width(), name);
            right = g.right();
        }
        QVERIFY(right < footer->width());
        QVERIFY(child("rate")->width() >= 28);
    }

    // --- edges

    void edgeDrags_data()
    {
        QTest::addColumn<double>("storedWidth"); // 0: none
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<qreal>("dy");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("leftEdgeMove");
        QTest::addColumn<int>("textHeight");
        // For a drag of the left edge the width grows by the opposite of dx: 460 + 100 = 560,
        // while the edge moves by -100, so the right edge stays.
        QTest::newRow("left edge 100 to the left")
            << 0.0 << -100.0 << 0.0 << true << false << false << 560 << -100 << 28;
        // 460 - 300 would be 160, below the minimum of 340. The left edge then moves by just the
        // 120 that the width really lost; moving it by the full 300 would push the right edge
        // away.
        QTest::newRow("left edge past the narrowest")
            << 0.0 << 300.0 << 0.0 << true << false << false << 340 << 120 << 28;
        // The same at the other limit: 960 is cut to 800, so the edge moves by 340 and not by 500.
        QTest::newRow("left edge past the widest")
            << 0.0 << -500.0 << 0.0 << true << false << false << 800 << -340 << 28;
        QTest::newRow("right edge")
            << 0.0 << 70.0 << 0.0 << false << true << false << 530 << 0 << 28;
        QTest::newRow("bottom-right corner")
            << 0.0 << 30.0 << 400.0 << false << true << true << 490 << 0 << 428;
        // 28 + 900 is cut to 700. A height dragged by hand may go well past the 300 at which the
        // automatic height stops.
        QTest::newRow("bottom edge up to the tallest")
            << 0.0 << 0.0 << 900.0 << false << false << true << 460 << 0 << 700;
        QTest::newRow("bottom edge up past the shortest")
            << 0.0 << 0.0 << -200.0 << false << false << true << 460 << 0 << 28;
        // The stored 1200 is brought to 800 before the drag is added, so 10 pixels to the left
        // give 790 at once. Starting from 1200 would give 1190, cut to 800, and the edge would
        // seem stuck.
        QTest::newRow("a stored width out of range starts clamped")
            << 1200.0 << -10.0 << 0.0 << false << true << false << 790 << 0 << 28;
    }
    void edgeDrags()
    {
        QFETCH(double, storedWidth);
        QFETCH(qreal, dx);
        QFETCH(qreal, dy);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(bool, bottom);
        QFETCH(int, width);
        QFETCH(int, leftEdgeMove);
        QFETCH(int, textHeight);
        m_reader->show(u"Una riga."_qs, u"it"_qs, false);
        if (storedWidth > 0)
            defaults().setValue(u"reader.width"_qs, storedWidth);
        ReaderView *view = m_reader->view();
        const QPoint corner = m_reader->panel()->pos();
        const int rightEdge = corner.x() + m_reader->panel()->width();
        view->edgeBegin();
        // Distances are measured from edgeBegin, not from the previous call: half the way and then
        // the whole way must end at dx. Adding them up would give one and a half times as much,
        // for -100 a width of 610 instead of 560.
        view->edgeDrag(dx / 2, dy / 2, left, right, bottom);
        view->edgeDrag(dx, dy, left, right, bottom);
        view->edgeEnd();
        view->edgeDrag(dx * 3, dy * 3, left, right, bottom); // after the end: nothing
        // The view knows its new width at once, while the panel may take it over later, so only
        // the panel's width is waited for.
        QCOMPARE(view->viewWidth(), width);
        QCOMPARE(view->textHeight(), textHeight);
        QTRY_COMPARE(m_reader->panel()->width(), width);
        QCOMPARE(m_reader->panel()->x(), corner.x() + leftEdgeMove);
        QCOMPARE(m_reader->topLeft().x(), corner.x() + leftEdgeMove);
        QCOMPARE(m_reader->panel()->y(), corner.y());
        if (left) {
            // QRect::right() is the last pixel inside the rectangle, one less than x plus width,
            // hence the 1.
            QCOMPARE(m_reader->panel()->geometry().right() + 1, rightEdge);
            QCOMPARE(defaults().doubleValue(u"reader.x"_qs), double(corner.x() + leftEdgeMove));
        }

        // A double click: default width, automatic height, the left edge stays.
        const int x = m_reader->panel()->x();
        // The left edge stays where the drag left it, not where the window was opened: after a
        // drag to -100 the width goes from 560 back to 460 by moving the right edge.
        view->edgeReset();
        QCOMPARE(view->viewWidth(), 460);
        QCOMPARE(view->textHeight(), 28);
        QTRY_COMPARE(m_reader->panel()->width(), 460);
        QCOMPARE(m_reader->panel()->x(), x);
    }

    void automaticTextHeight_data()
    {
        QTest::addColumn<double>("measured");
        QTest::addColumn<double>("height");
        QTest::newRow("empty") << 0.0 << 28.0;
        QTest::newRow("one line") << 18.2 << 28.0;
        QTest::newRow("a few lines") << 60.3 << 67.0;
        // 293.5 + 6 is 299.5, which reaches 300 by rounding up and not through the cap.
        QTest::newRow("just under the cap") << 293.5 << 300.0;
        QTest::newRow("long: it scrolls") << 1200.0 << 300.0;
    }
    void automaticTextHeight()
    {
        QFETCH(double, measured);
        QFETCH(double, height);
        QCOMPARE(ReaderView::autoTextHeightFor(measured), height);
    }

    // --- the session window's row of controls

    void controls_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::newRow("full") << false;
        QTest::newRow("compact") << true;
    }
    void controls()
    {
        QFETCH(bool, compact);
        QWidget host;
        // The host owns the controls and is destroyed at the end of the test, before cleanup drops
        // the speech controller they use. They are created before the host is shown because Qt
        // shows existing children together with their parent, but not children added later.
        auto *controls = new ReaderControls(speech(), compact, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const auto button = [&](const char *name) {
            return controls->findChild<QToolButton *>(QLatin1String(name));
        };
        // The compact row has no rate: both the slider and its label are absent, not just hidden.
        // The four buttons are there in both forms.
        QCOMPARE(controls->findChild<QSlider *>() != nullptr, !compact);
        QCOMPARE(controls->findChild<QLabel *>(u"rateText"_qs) != nullptr, !compact);
        for (const char *name : {"previous", "playPause", "next", "stop"}) {
            QVERIFY(button(name)->isVisible());
            // The footer of the reader window sets tooltips on its buttons; this row leaves them
            // empty.
            QVERIFY(button(name)->toolTip().isEmpty());
        }
        QCOMPARE(symbolOf(button("playPause")), u"play.fill"_qs);
        QVERIFY(controls->findChild<QLabel *>(u"note"_qs)->isHidden());

        // They act on whatever is read, whoever owns it.
        speech().start(u"session.source"_qs, u"Prima frase. Seconda frase."_qs, u"it"_qs, 0);
        QCOMPARE(symbolOf(button("playPause")), u"pause.fill"_qs);
        QTest::mouseClick(button("playPause"), Qt::LeftButton);
        QVERIFY(speech().isPaused());
        QCOMPARE(symbolOf(button("playPause")), u"play.fill"_qs);
        QTest::mouseClick(button("playPause"), Qt::LeftButton);
        QVERIFY(speech().isPlaying());
        QTest::mouseClick(button("next"), Qt::LeftButton);
        QVERIFY(voice().last().text.startsWith(u"Seconda"));
        QTest::mouseClick(button("previous"), Qt::LeftButton);
        QVERIFY(voice().last().text.startsWith(u"Prima"));
        // The owner changes in the middle of the test, and Stop still ends the reading, since the
        // row belongs to no owner.
        speech().start(u"reader"_qs, kText, u"it"_qs, 0);
        QTest::mouseClick(button("stop"), Qt::LeftButton);
        QVERIFY(!speech().ownerID());

        if (!compact) {
            auto *slider = controls->findChild<QSlider *>();
            QVERIFY(slider->width() >= 90 && slider->width() <= 160);
            // 0.774 is 15.48 steps of 0.05, which rounds down to 15 and gives 0.75.
            slider->setValue(774);
            QCOMPARE(speech().rate(), 0.75f);
            QCOMPARE(controls->findChild<QLabel *>(u"rateText"_qs)->text(), u"0.75×"_qs);
            // The other direction: a rate set on the controller moves the slider, so several
            // controls over one controller can stay in step.
            speech().setRate(2.0f);
            QCOMPARE(slider->value(), 2000);
        }
    }

    void roundedRate_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rate");
        // The nearest multiple of 0.05: 1.2249 is 24.498 steps and goes down to 1.2, while 1.125
        // is exactly 22.5 steps and goes up to 23, which is 1.15.
        QTest::newRow("1.237") << 1.237 << 1.25;
        QTest::newRow("1.2249") << 1.2249 << 1.2;
        QTest::newRow("half way goes up") << 1.125 << 1.15;
        QTest::newRow("lowest") << 0.5 << 0.5;
        QTest::newRow("highest") << 2.0 << 2.0;
        QTest::newRow("0.51") << 0.51 << 0.5;
    }
    void roundedRate()
    {
        QFETCH(double, value);
        QFETCH(double, rate);
        // QCOMPARE compares doubles with a small relative tolerance, so a multiple of 0.05 that
        // has no exact binary form still matches.
        QCOMPARE(ReaderControls::roundedRate(value), rate);
    }
};

// Generates the main function, which creates the application object that widgets need and runs the
// slots. The class is declared in a .cpp file, so the moc output has to be included below for its
// Q_OBJECT code to be built.
QTEST_MAIN(TestReaderWindow)
#include "tst_readerwindow.moc"
