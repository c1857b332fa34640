// The session window over its own model with scripted engines and a speech controller with a
// fake system voice: taking over the panel's translation, the pause before translating typed
// text, the mode rule, the history column's arithmetic and the collapse action.
#include "FakeEngineClients.h"
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "WidgetTestKit.h"
#include "panel/HistoryStore.h"
#include "panel/HistoryView.h"
#include "panel/PanelModel.h"
#include "panel/PlainTextEditor.h"
#include "panel/SegmentedControl.h"
#include "panel/SessionController.h"
#include "panel/SessionView.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;
using State = PanelModel::State;

namespace {

// The scripted engine answers kResult whatever text it is sent. Seeing kResult shows that a reply
// arrived; to learn which text was translated, tests read the recorded calls.
const QString kSource = u"Domani mattina andiamo al mercato."_qs;
const QString kResult = u"Tomorrow morning we go to the market."_qs;

// What the two collapse hooks received. The list of calls also shows that exactly one hook ran;
// language is filled only by showReaderPaused.
struct Collapse
{
    QStringList calls;
    QString text, language;
};

} // namespace

// Tests act on the window through child widgets found by object name, or directly on the model,
// then compare model state, widgets and the calls recorded by the fake engine. Stored settings
// that decide how the window first appears are written before open().
class TestSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // The session is built from the clients, the speech controller and the history, so these are
    // declared before it and released after it.
    std::unique_ptr<FakeEngineClients> m_clients;
    std::unique_ptr<SystemVoiceSpeech> m_speech;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<SessionController> m_session;
    Collapse m_collapse;
    QStringList m_copied;

    SessionView *view() const { return m_session->view(); }
    PanelModel &model() const { return m_session->model(); }

    // Searches the session's window by object name at each call, so open() has to come first.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return WidgetTestKit::namedChild<T>(m_session->window(), name);
    }

    void open(PanelModel *adopting = nullptr)
    {
        m_session->show(adopting);
        // A failing QVERIFY returns from this helper only; the calling test goes on, already
        // marked as failed.
        QVERIFY(m_session->window());
        QVERIFY(QTest::qWaitForWindowExposed(m_session->window()));
        // With no pause to sit through, a pending translation starts as soon as the event loop
        // runs. Tests therefore see "pending" right after typing and "sent" after a short wait.
        view()->setDebounceDelay(0ms);
    }

    // A translation finished in the session's model.
    void finish(const QString &source = kSource)
    {
        // Sets the reply again in case a test changed it. The state is checked directly after
        // start(), without waiting, so the fake has to answer within the call. Each use adds a
        // recorded call, which tests counting calls must include.
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(kResult);
        model().start(source);
        QCOMPARE(model().state(), State::done);
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so rows share none of these
    // objects. The environment comes first because the history file lives in its directory.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        SystemVoiceSpeech::chooseSystemVoice();
        m_clients = std::make_unique<FakeEngineClients>();
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(kResult);
        m_speech = std::make_unique<SystemVoiceSpeech>();
        m_history = std::make_unique<HistoryStore>(m_env->supportDir() + u"/cronologia.json"_qs);
        m_session = std::make_unique<SessionController>(m_clients.get(), m_speech->controller(),
                                                        *m_history);
        // An hour is far longer than a test runs, so whatever waits for this delay does not happen
        // during one.
        m_session->model().setHistoryDelay(1h);
        m_collapse = {};
        m_copied.clear();
        // The two hooks write into the same record, each under its own name, so a test can tell
        // which way the collapse went. Here the text is read from the model that is handed over.
        m_session->onCollapse = [this](PanelModel &model) {
            m_collapse.calls.append(u"onCollapse"_qs);
            m_collapse.text = model.source();
        };
        m_session->showReaderPaused = [this](const QString &text, const QString &language) {
            m_collapse.calls.append(u"showReaderPaused"_qs);
            m_collapse.text = text;
            m_collapse.language = language;
        };
        // Collects the texts in order, so tests can compare exactly what the copy buttons hand
        // out.
        m_session->copy = [this](const QString &text) { m_copied.append(text); };
        // Offscreen there is no window manager to bring anything forward.
        m_session->bringToFront = [](QWidget *window) { window->show(); };
    }

    void cleanup()
    {
        // The session goes first, while everything it was built from still exists. The history is
        // flushed before the environment, whose directory holds its file, is released.
        m_session.reset();
        m_history->flush();
        m_history.reset();
        m_speech.reset();
        m_clients.reset();
        // The voice list is not owned by the fixture, so it is emptied here to keep one test's
        // voices out of the next.
        Voices::setInstalledVoices({});
        m_env.reset();
    }

    // --- opening

    void openingFromThePanelAdoptsItsTranslation()
    {
        PanelModel panel(m_clients.get());
        panel.setHistoryDelay(1h);
        // One engine is scripted to fail and the other to succeed, so the panel still ends in
        // done. Its engine and notes are then compared with the session's, along with the texts
        // and the target.
        m_clients->replies[u"deepl"_qs] = EngineOutcome::failure(u"DeepL: chiave non valida"_qs);
        panel.setTarget(Target::english());
        panel.start(kSource);
        QCOMPARE(panel.state(), State::done);
        QVERIFY(!panel.engine().isEmpty());

        open(&panel);
        QCOMPARE(model().source(), panel.source());
        QCOMPARE(model().result(), panel.result());
        QCOMPARE(model().engine(), panel.engine());
        QCOMPARE(model().notes(), panel.notes());
        QCOMPARE(model().target().code, panel.target().code);
        QCOMPARE(model().state(), State::done);
        QCOMPARE(child<PlainTextEditor>("sessionSource")->text(), kSource);
        QCOMPARE(child<QLabel>("sessionResult")->text(), kResult);
        QVERIFY(child<QLabel>("sessionResult")->isVisible());
        QCOMPARE(model().showToken(), 1);
        // Taking it over translates nothing again.
        const qsizetype calls = m_clients->calls.size();
        // Longer than the zero pause set by open(), so a translation queued by the takeover would
        // have been recorded by now.
        QTest::qWait(5);
        QCOMPARE(m_clients->calls.size(), calls);

        // A panel with nothing in it changes nothing; the window is the same one.
        QWidget *window = m_session->window();
        m_session->window()->hide();
        // Showing the window again with an empty model must not wipe the text already there. The
        // show token still rises from 1 to 2, since it follows the showing and not the adoption.
        PanelModel empty;
        open(&empty);
        QCOMPARE(m_session->window(), window);
        QCOMPARE(model().source(), kSource);
        QCOMPARE(model().showToken(), 2);
    }

    // Opened while the panel still translates: the window does not spin for ever, the
    // translation arrives in it.
    void openingFromAPanelStillTranslating()
    {
        PanelModel panel(m_clients.get());
        panel.setHistoryDelay(1h);
        // A held engine leaves its request unanswered until release(), which keeps the panel in
        // working for as long as the test needs.
        m_clients->held << u"ollama"_qs;
        panel.start(kSource);
        QCOMPARE(panel.state(), State::working);

        open(&panel);
        QCOMPARE(model().state(), State::working);
        QCOMPARE(m_clients->answered, 1); // the panel's call is gone
        // One call came from the panel and one from the session, which starts the translation anew
        // instead of waiting for the panel's. The count is still 2 after the release.
        QCOMPARE(m_clients->calls.size(), 2);
        m_clients->release();
        QTRY_COMPARE(model().state(), State::done);
        QCOMPARE(child<QLabel>("sessionResult")->text(), kResult);
        QVERIFY(child<QLabel>("sessionResult")->isVisible());
        // The panel gave its work up, so the late reply must not turn it to done.
        QCOMPARE(panel.state(), State::idle);
        QCOMPARE(m_clients->calls.size(), 2);
    }

    // --- typing

    void typingTranslatesOnceAfterThePause()
    {
        open();
        auto *editor = child<PlainTextEditor>("sessionSource");
        QVERIFY(editor->isEditable());
        WidgetTestKit::typeInto(editor, u"abc"_qs);
        QCOMPARE(model().source(), u"abc"_qs);
        // Even a pause of zero needs the event loop, so at this point the three typed characters
        // are in the model and nothing has been sent. They must end in a single call with the
        // whole "abc", not one for each key.
        QVERIFY(view()->debouncePending());
        QCOMPARE(m_clients->calls.size(), 0);
        QTRY_COMPARE(m_clients->calls.size(), 1);
        QCOMPARE(m_clients->calls.first().text, u"abc"_qs);
        QTRY_COMPARE(model().state(), State::done);
        QCOMPARE(child<QLabel>("sessionResult")->text(), kResult);
        QTest::qWait(10);
        QCOMPARE(m_clients->calls.size(), 1);
        // open() replaced the delay of this view, so the real default is checked through the
        // constant.
        QCOMPARE(std::chrono::milliseconds(SessionView::debounceDelay), 600ms);
    }

    void readingModeEditsClearTheResult()
    {
        open();
        finish();
        // The stored mode is changed while the window is open, and the view has to follow at once
        // without being reopened.
        SessionView::setStoredMode(u"read"_qs);
        QVERIFY(view()->reading());
        QVERIFY(!child<QWidget>("resultSection")->isVisible());
        QVERIFY(child<QWidget>("sessionBottomBar")->isVisible());
        QCOMPARE(child<QLabel>("sourceSectionTitle")->text(), u"TESTO DA LEGGERE"_qs);
        WidgetTestKit::typeInto(child<PlainTextEditor>("sessionSource"), u"!"_qs);
        QCOMPARE(model().result(), QString());
        QCOMPARE(model().state(), State::idle);
        // In reading mode an edit drops the old result but starts no pause. The one call counted
        // below is the one made by finish().
        QVERIFY(!view()->debouncePending());
        QTest::qWait(5);
        QCOMPARE(m_clients->calls.size(), 1);
    }

    // Switching translates only when there is text and no translation of it on show. A blank
    // source has nothing to send, kSource already has its result, and the edited text needs a new
    // one.
    void switchingToTranslate_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("translates");
        QTest::newRow("blank source") << u"  \n"_qs << false << false;
        QTest::newRow("its translation shown") << kSource << true << false;
        QTest::newRow("an edited source") << u"Un altro testo."_qs << true << true;
    }
    void switchingToTranslate()
    {
        QFETCH(QString, source);
        QFETCH(bool, finished);
        QFETCH(bool, translates);
        open();
        if (finished)
            finish();
        SessionView::setStoredMode(u"read"_qs);
        // Set only when it differs, so that the row with its translation on show keeps the
        // finished state untouched.
        if (source != model().source())
            model().setSource(source);
        // Taken after finish(), whose call must not count. For the edited source the number goes
        // from 1 to 2 during the click itself, without the typing pause.
        const qsizetype before = m_clients->calls.size();
        QTest::mouseClick(child<SegmentedControl>("sessionMode")->segment(0), Qt::LeftButton);
        QCOMPARE(SessionView::storedMode(), u"translate"_qs);
        QCOMPARE(m_clients->calls.size(), before + (translates ? 1 : 0));
        if (translates)
            QCOMPARE(m_clients->calls.last().text, source);
        QVERIFY(child<QWidget>("resultSection")->isVisible());
    }

    void pickingFromTheHistory_data()
    {
        QTest::addColumn<bool>("readerOnly");
        QTest::addColumn<bool>("pickReading");
        QTest::addColumn<QString>("mode");
        QTest::newRow("a reading") << false << true << u"read"_qs;
        QTest::newRow("a translation") << false << false << u"translate"_qs;
        QTest::newRow("reader-only keeps the mode") << true << false << u"read"_qs;
    }
    void pickingFromTheHistory()
    {
        QFETCH(bool, readerOnly);
        QFETCH(bool, pickReading);
        QFETCH(QString, mode);
        m_history->addTranslation(u"Ciao"_qs, u"Hello"_qs, u"it"_qs, u"en"_qs, u"DeepL"_qs);
        m_history->addReading(u"Leggimi"_qs, u"it"_qs);
        // Starts in the mode opposite to the kind of entry, so a change can be seen. A reading
        // picked from translate ends in read; with reader-only on, a translation picked from read
        // stays in read.
        SessionView::setStoredMode(pickReading ? u"translate"_qs : u"read"_qs);
        UserDefaults::standard().setValue(u"readerOnly"_qs, readerOnly);
        open();
        const int focus = view()->focusToken();
        // The newest entry comes first: the reading was added last and is at 0, the translation at
        // 1.
        const HistoryEntry entry = m_history->entries()[pickReading ? 0 : 1];
        view()->pick(entry);
        QCOMPARE(model().source(), entry.source);
        QCOMPARE(SessionView::storedMode(), mode);
        // Each pick raises the token by one, which is how the view asks for the focus again.
        QCOMPARE(view()->focusToken(), focus + 1);
        QCOMPARE(model().state(), pickReading ? State::idle : State::done);
        QTest::qWait(5);
        QCOMPARE(m_clients->calls.size(), 0); // a loaded translation is not translated again
        QCOMPARE(child<QWidget>("collapseButton")->isVisible(), !readerOnly);
        QCOMPARE(child<QWidget>("sessionMode")->isVisible(), !readerOnly);
    }

    void buttonsFollowTheTexts()
    {
        open();
        // White space alone counts as no text: copy, speak and swap stay disabled and the
        // placeholder is still shown.
        model().setSource(u"   "_qs);
        QVERIFY(!child<QToolButton>("copySource")->isEnabled());
        QVERIFY(!child<QToolButton>("speakSource")->isEnabled());
        QVERIFY(!child<QToolButton>("swap")->isEnabled());
        QCOMPARE(child<QToolButton>("swap")->toolTip(),
                 u"Inverti (serve una traduzione completata)"_qs);
        QVERIFY(child<QLabel>("sessionPlaceholder")->isVisible());
        finish(u" Ciao "_qs);
        // The spaces around the word are counted too: 1 + 4 + 1 = 6.
        QCOMPARE(child<QLabel>("characterCount")->text(), u"6 caratteri"_qs);
        QVERIFY(child<QToolButton>("swap")->isEnabled());
        QTest::mouseClick(child<QToolButton>("copySource"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>("copyResult"), Qt::LeftButton);
        QCOMPARE(m_copied, (QStringList{u" Ciao "_qs, kResult})); // untrimmed
    }

    void theBottomBarFollowsSessionSpeech()
    {
        open();
        finish();
        QVERIFY(!child<QWidget>("sessionBottomBar")->isVisible());
        // In translate mode the bottom bar shows only while one of the session's texts is being
        // read. The result then appears in a read-only editor of its own, which can carry
        // highlights and take clicks.
        QTest::mouseClick(child<QToolButton>("speakResult"), Qt::LeftButton);
        QVERIFY(m_speech->controller().isReading(u"session.result"_qs));
        QVERIFY(child<QWidget>("sessionBottomBar")->isVisible());
        QVERIFY(child<PlainTextEditor>("sessionResultReading")->isVisible());
        QVERIFY(!child<QPushButton>("readButton")->isVisible());
        m_speech->controller().stop();
        QVERIFY(!child<QWidget>("sessionBottomBar")->isVisible());

        // The source being read: read-only, and the speak button pauses.
        QTest::mouseClick(child<QToolButton>("speakSource"), Qt::LeftButton);
        QVERIFY(m_speech->controller().isReading(u"session.source"_qs));
        QVERIFY(!child<PlainTextEditor>("sessionSource")->isEditable());
        // The same button pauses when its text is already being read, instead of starting again
        // from the top.
        QTest::mouseClick(child<QToolButton>("speakSource"), Qt::LeftButton);
        QVERIFY(m_speech->controller().isPaused());
    }

    void theSpokenWordIsHighlightedAndAClickSeeks_data()
    {
        QTest::addColumn<bool>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("the source") << true << kSource;
        // The controller reads the trimmed text: its positions start after the white space.
        QTest::newRow("a source with leading white space") << true << u"\n   "_qs + kSource;
        QTest::newRow("the translation") << false << kSource;
    }
    void theSpokenWordIsHighlightedAndAClickSeeks()
    {
        QFETCH(bool, source);
        QFETCH(QString, text);
        open();
        finish(text);
        QTest::mouseClick(child<QToolButton>(source ? "speakSource" : "speakResult"),
                          Qt::LeftButton);
        auto *editor = child<PlainTextEditor>(source ? "sessionSource" : "sessionResultReading");
        QVERIFY(editor->isVisible());
        QVERIFY(!editor->isEditable());
        const QString shown = source ? text : kResult;
        const QString word = source ? u"mercato"_qs : u"market"_qs;
        // Index in the text as displayed. With the four leading white space characters "mercato"
        // is at 30 here but at 26 in the trimmed text the voice reports on, so the view has to add
        // 4 before highlighting.
        const int inShown = int(shown.indexOf(word));
        m_speech->voice().word(int(shown.trimmed().indexOf(word)), int(word.size()));
        const auto selections = editor->extraSelections();
        // One selection for the sentence and one for the word. The word comes last, so it is drawn
        // over the sentence.
        QCOMPARE(selections.size(), 2);
        QCOMPARE(selections.last().cursor.selectedText(), word);

        QTextCursor cursor(editor->document());
        // One character into the word, so the click lands inside it. Speech must still restart
        // from the beginning of the word, as the text handed to the voice shows.
        cursor.setPosition(inShown + 1);
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                          editor->cursorRect(cursor).center() + QPoint(2, 0));
        QVERIFY(m_speech->voice().last().text.startsWith(word));
    }

    // --- the window's size

    void firstSize_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        // An undefined value marks the row in which the setting is not written at all, which gives
        // the same size as true.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QSize(1020, 600)
                                << QSize(720, 400);
        QTest::newRow("true") << QJsonValue(true) << QSize(1020, 600) << QSize(720, 400);
        // Without the history column both the width and the minimum are 251 pixels smaller: 1020 -
        // 769 and 720 - 469.
        QTest::newRow("false") << QJsonValue(false) << QSize(769, 600) << QSize(469, 400);
        // The string "false" is not a Boolean, so it is ignored and the default, history shown,
        // applies.
        QTest::newRow("not a Boolean")
            << QJsonValue(u"false"_qs) << QSize(1020, 600) << QSize(720, 400);
    }
    void firstSize()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        if (!stored.isUndefined())
            UserDefaults::standard().setValue(u"sessionHistory"_qs, stored);
        open();
        QCOMPARE(m_session->window()->size(), size);
        QCOMPARE(m_session->window()->minimumSize(), minimum);
        QCOMPARE(view()->history()->isVisible(), size.width() == 1020);
        QCOMPARE(m_session->window()->windowTitle(), u"Velmoranth"_qs);
        QCOMPARE(m_session->window()->windowType(), Qt::Window);
    }

    void toggledGeometry_data()
    {
        QTest::addColumn<QRect>("before");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("after");
        const QRect screen(0, 0, 1280, 800);
        // The right edge stays in place while the left one moves by the column's 251 pixels: 400 -
        // 251 = 149, and both rectangles end at 400 + 769 = 149 + 1020 = 1169.
        QTest::newRow("shown") << QRect(400, 100, 769, 600) << true << screen
                               << QRect(149, 100, 1020, 600);
        QTest::newRow("hidden") << QRect(149, 100, 1020, 600) << false << screen
                                << QRect(400, 100, 769, 600);
        // 100 - 251 would be -151, off the screen, so the left edge stops at 0 plus the 4 pixels
        // of the border. The right edge has to give way instead.
        QTest::newRow("shown at the left edge")
            << QRect(100, 100, 769, 600) << true << screen << QRect(4, 100, 1020, 600);
        // The limit is the left edge of the window's own screen and not zero: 1300 - 251 = 1049 is
        // raised to 1280 + 4 = 1284.
        QTest::newRow("shown on a screen to the right")
            << QRect(1300, 100, 769, 600) << true << QRect(1280, 0, 1280, 800)
            << QRect(1284, 100, 1020, 600);
        // The function knows only the rectangle it is given, so hiding adds 251 to the left edge,
        // 4 + 251 = 255, wherever the window stood before it was widened.
        QTest::newRow("hidden at the left edge")
            << QRect(4, 100, 1020, 600) << false << screen << QRect(255, 100, 769, 600);
    }
    void toggledGeometry()
    {
        QFETCH(QRect, before);
        QFETCH(bool, shown);
        QFETCH(QRect, available);
        QFETCH(QRect, after);
        // A window manager's border of 4 pixels and a title bar of 24.
        QCOMPARE(SessionController::toggledGeometry(before, shown, available, {4, 24, 4, 4}),
                 after);
    }

    void historyButtonWidensAndNarrowsTheWindow_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("shownLeft");
        // 300 - 251 = 49 fits on the screen. In the next row 60 - 251 is negative, and -1 tells
        // the test to expect the frame at the screen's edge.
        QTest::newRow("room on the left") << QPoint(300, 100) << 49;
        QTest::newRow("near the screen's left edge") << QPoint(60, 100) << -1;
    }
    void historyButtonWidensAndNarrowsTheWindow()
    {
        QFETCH(QPoint, at);
        QFETCH(int, shownLeft);
        UserDefaults::standard().setValue(u"sessionHistory"_qs, false);
        open();
        QWidget *window = m_session->window();
        const QRect available = window->screen()->availableGeometry();
        const QRect start(available.topLeft() + at, QSize(769, 500));
        window->setGeometry(start);
        // Makes sure the platform took the geometry as asked, since the later comparisons are all
        // measured from it.
        QCOMPARE(window->geometry(), start);
        QVERIFY(!view()->history()->isVisible());

        auto *button = child<QToolButton>("historyButton");
        QCOMPARE(button->toolTip(), u"Mostra la cronologia"_qs);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(UserDefaults::standard().boolValue(u"sessionHistory"_qs), true);
        QVERIFY(view()->history()->isVisible());
        QCOMPARE(button->toolTip(), u"Nascondi la cronologia"_qs);
        QCOMPARE(window->minimumWidth(), 720);
        QCOMPARE(window->geometry().width(), 1020);
        if (shownLeft >= 0) {
            QCOMPARE(window->geometry().left(), available.left() + shownLeft);
            QCOMPARE(window->geometry().right(), start.right());
        } else { // its frame's left edge on the screen's
            QCOMPARE(window->frameGeometry().left(), available.left());
        }
        QCOMPARE(window->geometry().top(), start.top());

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(UserDefaults::standard().boolValue(u"sessionHistory"_qs), false);
        QCOMPARE(window->minimumWidth(), 469);
        // The window returns to where it started in both rows. Near the edge the plain arithmetic
        // would leave it at least 251 pixels from the screen's left instead of 60, so the position
        // before widening has to be restored.
        QCOMPARE(window->geometry(), start);
    }

    // --- collapsing

    void collapse_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("readerOnly");
        QTest::addColumn<QString>("call");
        QTest::newRow("translating") << u"translate"_qs << false << u"onCollapse"_qs;
        QTest::newRow("reading") << u"read"_qs << false << u"showReaderPaused"_qs;
        // Reader-only wins over the stored mode: even with "translate" stored, the collapse goes
        // to the reader.
        QTest::newRow("reader-only") << u"translate"_qs << true << u"showReaderPaused"_qs;
    }
    void collapse()
    {
        QFETCH(QString, mode);
        QFETCH(bool, readerOnly);
        QFETCH(QString, call);
        SessionView::setStoredMode(mode);
        UserDefaults::standard().setValue(u"readerOnly"_qs, readerOnly);
        open();
        model().setSource(u"Buongiorno a tutti, oggi parliamo di libri."_qs);
        // Speech is running before the collapse, so the reader rows can check that it is stopped
        // and that its language is passed on.
        m_speech->controller().start(u"session.source"_qs, model().source(), u"it"_qs, 0);
        QVERIFY(m_speech->controller().ownerID());
        if (readerOnly)
            view()->setProperty("x", 0); // no collapse button: the shell's hook still works
        else
            QTest::mouseClick(child<QToolButton>("collapseButton"), Qt::LeftButton);
        // The collapse button is hidden in reader-only mode, so the action is called directly.
        if (readerOnly)
            m_session->collapse();
        QVERIFY(!m_session->window()->isVisible());
        QCOMPARE(m_collapse.calls, QStringList{call});
        QCOMPARE(m_collapse.text, model().source());
        if (call == u"showReaderPaused") {
            QCOMPARE(m_collapse.language, u"it"_qs);
            QVERIFY(!m_speech->controller().ownerID()); // speech stopped
        }
    }

    void collapseBeforeTheShellIsReadyOnlyHides()
    {
        // With the hook empty, collapse() has to check it before calling and still hide the
        // window.
        m_session->onCollapse = nullptr;
        open();
        m_session->collapse();
        QVERIFY(!m_session->window()->isVisible());
    }
};

QTEST_MAIN(TestSession)
#include "tst_session.moc"
