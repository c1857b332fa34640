// The panel's view over a real model with scripted engines and a speech controller with a fake
// system voice: what the user sees and what a click or a key changes.
#include "FakeEngineClients.h"
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "WidgetTestKit.h"
#include "engines/Keychain.h"
#include "ocr/OCRRangeMenu.h"
#include "panel/EngineMenu.h"
#include "panel/PanelFooter.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/PlainTextEditor.h"
#include "panel/PopIn.h"
#include "panel/SourceLanguageMenu.h"
#include "panel/SplitHandle.h"
#include "panel/TargetMenu.h"
#include "panel/WindowDragHandle.h"
#include "panel/WindowGrip.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;
using State = PanelModel::State;

namespace {

// The clicks by position and the word searches below depend on these texts: "mercato" and "market"
// must each occur in their own sentence. The Italian one is also what the source menu reports as
// detected.
const QString kSource = u"Domani mattina andiamo al mercato a comprare la frutta."_qs;
const QString kResult = u"Tomorrow morning we are going to the market to buy fruit."_qs;

// Separators become "--", so one list comparison checks the order of the items and where the lines
// fall. Positions in the list are also the positions in the menu's actions().
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out.append(a->isSeparator() ? u"--"_qs : a->text());
    return out;
}

// Only the icon's name decides, so an item with another icon, such as the "sparkles" on the
// automatic entry, does not count. Returns the first match, or a null string when nothing is
// marked.
QString marked(const QMenu *menu)
{
    for (const QAction *a : menu->actions())
        if (!a->icon().isNull() && a->icon().name() == u"checkmark")
            return a->text();
    return {};
}

} // namespace

// Each test drives a fresh panel from the outside. Clicks and keys go into the view, the view
// changes the model, and the model asks the scripted engines, which record every call for the test
// to count and read. What the view wants from its window comes back through the callbacks set in
// init(), which only note it in m_actions, m_copied and m_topLeft. Many checks follow a two-step
// pattern: first what holds at once, then, with a QTRY macro, what holds after the event loop has
// turned.
class TestPanelView : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // replies holds the scripted outcome for an engine, held the engines whose answers wait until
    // release(), and calls what was asked, in order. The model keeps a raw pointer to this object,
    // so it has to outlive the model.
    std::unique_ptr<FakeEngineClients> m_clients;
    std::unique_ptr<PanelModel> m_model;
    std::unique_ptr<SystemVoiceSpeech> m_speech;
    std::unique_ptr<QWidget> m_host;
    // Owned by m_host as its child widget, so it dies with m_host.reset() and must not be deleted
    // here.
    PanelView *m_view = nullptr;
    QStringList m_actions;
    QStringList m_copied;
    // Plays the part of the window's position: the view reads it and writes it through two
    // callbacks, so a drag of the left edge can be checked without moving a real window.
    QPoint m_topLeft{100, 100};

    // Looks below the view only, by object name. The QWidget default is enough for checks of
    // visibility, size or tool tip; name the real type to reach its own methods.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return WidgetTestKit::namedChild<T>(m_view, name);
    }

    // Brings the panel to a finished translation. With its reply already scripted the fake answers
    // within start(), so the state is checked without waiting. A failing QCOMPARE leaves only this
    // helper, not the calling test, which then runs on with the failure recorded.
    void finish(const QString &source = kSource, const QString &result = kResult)
    {
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(result);
        m_model->start(source);
        QCOMPARE(m_model->state(), State::done);
    }

    // A click at a character of an editor.
    static void clickAt(PlainTextEditor *editor, int index)
    {
        // A throwaway cursor on the same document serves to find the pixel; the editor's own
        // cursor stays where it was until the click lands. The index must lie within the text.
        QTextCursor cursor(editor->document());
        cursor.setPosition(index);
        // A scroll area gets its mouse events on the viewport, and cursorRect() uses the
        // viewport's coordinates too. The rectangle is the thin caret before the character, so two
        // pixels to the right put the click on the character itself.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                          editor->cursorRect(cursor).center() + QPoint(2, 0));
    }

private Q_SLOTS:
    // Runs before every test and every data row. The order follows the dependencies: the
    // environment first, then the clients the model points to, then the model and the speech
    // controller the view refers to.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        SystemVoiceSpeech::chooseSystemVoice();
        m_clients = std::make_unique<FakeEngineClients>();
        m_model = std::make_unique<PanelModel>(m_clients.get());
        // An hour is longer than any test runs, so the model's delayed history work does not come
        // in between.
        m_model->setHistoryDelay(1h);
        m_speech = std::make_unique<SystemVoiceSpeech>();
        m_actions.clear();
        m_copied.clear();
        m_topLeft = QPoint(100, 100);
        // All callbacks capture this and touch only the test's members, which live longer than the
        // view that calls them.
        PanelView::Actions actions;
        actions.close = [this] { m_actions.append(u"close"_qs); };
        actions.openSession = [this] { m_actions.append(u"openSession"_qs); };
        actions.beginEditing = [this] { m_actions.append(u"beginEditing"_qs); };
        actions.topLeft = [this] { return m_topLeft; };
        actions.moveTopLeft = [this](QPoint p) { m_topLeft = p; };
        actions.copy = [this](const QString &text) { m_copied.append(text); };
        m_host = std::make_unique<QWidget>();
        m_view = new PanelView(*m_model, m_speech->controller(), actions, m_host.get());
        // Zero still means a later turn of the event loop, not at once: a test can see the edit
        // pending right after typing and need not wait long for it to run.
        m_view->setDebounceDelay(0ms);
        m_host->resize(900, 900);
        // isVisible() is true only when all parents are shown as well, so the host must be on
        // screen before the visibility checks mean anything. If the window is never exposed,
        // init() fails and Qt Test skips the test function.
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }

    // Takes things down in reverse: the host with the view first, since the view refers to the
    // model and the controller, and the model before the clients it points to. The environment
    // goes last.
    void cleanup()
    {
        m_host.reset();
        m_speech.reset();
        m_model.reset();
        m_clients.reset();
        // The list of voices is set through a static function and does not go away with the
        // members above, so it is emptied by hand for the next test.
        Voices::setInstalledVoices({});
        m_env.reset();
    }

    // --- editing

    void typingRetranslatesOnceAfterThePause()
    {
        finish();
        // The source is shown in a read-only "sourceText"; a click there swaps in the editable
        // "sourceEditor" with the same text.
        clickAt(child<PlainTextEditor>("sourceText"), 3);
        QCOMPARE(m_view->editing(), PanelView::Field::source);
        QCOMPARE(m_actions, QStringList{u"beginEditing"_qs});
        auto *editor = child<PlainTextEditor>("sourceEditor");
        QVERIFY(editor->isVisible());
        QVERIFY(editor->isEditable());
        QCOMPARE(editor->text(), kSource);

        // Calls are counted from here because finish() has already made at least one.
        const qsizetype before = m_clients->calls.size();
        // Four characters, four changes of the source, yet a single run below: each key starts the
        // pause again. The new text is expected at the end, although the click was at character 3.
        WidgetTestKit::typeInto(editor, u" Poi"_qs);
        QCOMPARE(m_model->source(), kSource + u" Poi"_qs);
        QVERIFY(m_view->debouncePending());
        QCOMPARE(m_clients->calls.size(), before); // nothing before the pause
        QTRY_COMPARE(m_clients->calls.size(), before + 1);
        QCOMPARE(m_clients->calls.last().text, kSource + u" Poi"_qs);
        // With a delay of zero, 10 ms are enough for a wrong second run to show up in the count.
        QTest::qWait(10);
        QCOMPARE(m_clients->calls.size(), before + 1);
        QVERIFY(m_view->editing()); // still editing after the run
        QCOMPARE(editor->text(), kSource + u" Poi"_qs);
    }

    // An edit still waiting for its pause is dropped when the source is replaced, and never
    // runs against the new text.
    void pendingEditDroppedWhenTheSourceIsReplaced_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::newRow("a new text") << u"start"_qs;
        QTest::newRow("a new show") << u"show"_qs;
        QTest::newRow("a screen reading") << u"reading"_qs;
    }
    void pendingEditDroppedWhenTheSourceIsReplaced()
    {
        // The model's three ways of starting over, all while an edit waits. What differs is the
        // source that remains, kept in expected.
        QFETCH(QString, replacement);
        finish();
        clickAt(child<PlainTextEditor>("sourceText"), 3);
        WidgetTestKit::typeInto(child<PlainTextEditor>("sourceEditor"), u"!"_qs);
        QVERIFY(m_view->debouncePending());
        const QString edited = kSource + u"!"_qs;
        // The "show" row keeps this value: showing the panel again drops the waiting translation
        // but not the typed text.
        QString expected = edited;
        if (replacement == u"start") {
            m_model->start(u"Un altro testo da tradurre."_qs);
            expected = u"Un altro testo da tradurre."_qs;
        } else if (replacement == u"show") {
            m_model->raiseShowToken();
        } else {
            m_model->reading();
            // A screen reading starts without any source, so the old text is gone until the
            // reading delivers one.
            expected = QString();
        }
        // Checked without a turn of the event loop: the edit must be dropped within the model's
        // call, since with a zero delay the next turn would already run it.
        QVERIFY(!m_view->debouncePending());
        QTest::qWait(20);
        QVERIFY(!m_clients->texts().contains(edited));
        QCOMPARE(m_model->source(), expected);
    }

    void typingTheTranslatedTextAgainSchedulesNothing()
    {
        finish();
        // With the usual zero delay the edit could run between the two keys, and the second check
        // would pass for the wrong reason. An hour makes sure that only the return to the
        // translated text clears it.
        m_view->setDebounceDelay(1h);
        clickAt(child<PlainTextEditor>("sourceText"), 3);
        auto *editor = child<PlainTextEditor>("sourceEditor");
        WidgetTestKit::typeInto(editor, u"x"_qs);
        QVERIFY(m_view->debouncePending());
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(m_model->source(), kSource);
        QVERIFY(!m_view->debouncePending());
    }

    // An empty source normally hides the source area, as in the empty panel. While it is being
    // edited the editor has to stay, both right after the key and after the delayed run has
    // brought the model to idle; otherwise the user would lose the field under the cursor.
    void emptyingTheSourceKeepsTheEditor()
    {
        finish();
        clickAt(child<PlainTextEditor>("sourceText"), 3);
        auto *editor = child<PlainTextEditor>("sourceEditor");
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(m_model->source(), QString());
        QVERIFY(editor->isVisible());
        QTRY_COMPARE(m_model->state(), State::idle);
        QVERIFY(editor->isVisible());
        QCOMPARE(m_model->lastStarted(), QString());
    }

    void returnEndsEditingAndThePendingEditStillRuns()
    {
        finish();
        clickAt(child<PlainTextEditor>("sourceText"), 3);
        auto *editor = child<PlainTextEditor>("sourceEditor");
        WidgetTestKit::typeInto(editor, u" Subito."_qs);
        // Return is taken as "finished" and never reaches the text. Unlike a replaced source, the
        // end of editing leaves the pending edit alone, so the last words typed are still
        // translated.
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!m_view->editing());
        QCOMPARE(m_model->source(), kSource + u" Subito."_qs); // no line break
        // The run comes a turn later, hence the QTRY form. last() is valid at any time here
        // because finish() has left a call in the list.
        QTRY_COMPARE(m_clients->calls.last().text, kSource + u" Subito."_qs);
        QVERIFY(child<PlainTextEditor>("sourceText")->isVisible());
    }

    // A result is edited in place: the change goes straight to the model's result and no engine is
    // asked, unlike an edit of the source.
    void editingAFinishedResult()
    {
        finish();
        auto *text = child<PlainTextEditor>("resultText");
        QCOMPARE(text->toolTip(), u"Clic per modificare la traduzione"_qs);
        const qsizetype calls = m_clients->calls.size();
        clickAt(text, 5);
        QCOMPARE(m_view->editing(), PanelView::Field::result);
        auto *editor = child<PlainTextEditor>("resultEditor");
        QVERIFY(editor->isVisible());
        WidgetTestKit::typeInto(editor, u" Yes."_qs);
        QCOMPARE(m_model->result(), kResult + u" Yes."_qs);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!m_view->editing());
        // Long enough for a run with zero delay, had one been scheduled.
        QTest::qWait(10);
        QCOMPARE(m_clients->calls.size(), calls); // nothing translated
        QCOMPARE(m_model->result(), kResult + u" Yes."_qs);
        // Copy must hand over the edited result, not the engine's own answer.
        QTest::mouseClick(child<QToolButton>("copy"), Qt::LeftButton);
        QCOMPARE(m_copied, QStringList{kResult + u" Yes."_qs});
    }

    void failedResultIsNotClickable()
    {
        m_clients->replies[u"ollama"_qs] =
            EngineOutcome::failure(u"Ollama: indirizzo non valido (manca http:// o https://)"_qs);
        m_model->start(kSource); // every engine fails
        QCOMPARE(m_model->state(), State::failed);
        auto *text = child<PlainTextEditor>("resultText");
        QVERIFY(text->isVisible());
        // Under the failure text, each engine's own line.
        QVERIFY(text->text().startsWith(m_model->result() + u"\n\n"_qs));
        // The leading line break shows that the engine's message stands on its own line, not
        // inside the failure text.
        QVERIFY(
            text->text().contains(u"\nOllama: indirizzo non valido (manca http:// o https://)"_qs));
        QVERIFY(text->text().endsWith(m_model->notes().join(u'\n')));
        // An empty onClick is what makes the text deaf to clicks; the missing tool tip tells the
        // user the same, and the click below proves it.
        QVERIFY(!text->onClick);
        QVERIFY(text->toolTip().isEmpty());
        clickAt(text, 2);
        QVERIFY(!m_view->editing());
    }

    void waitingTexts_data()
    {
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("shown");
        QTest::newRow("translating") << false << u"Traduzione…"_qs;
        QTest::newRow("reading the screen") << true << u"Lettura…"_qs;
    }
    void waitingTexts()
    {
        QFETCH(bool, screen);
        QFETCH(QString, shown);
        // A held engine keeps the model in its working state, so the waiting text can be looked at
        // for as long as the test needs.
        m_clients->held = {u"ollama"_qs};
        if (screen)
            m_model->reading();
        else
            m_model->start(kSource);
        QCOMPARE(child<QLabel>("waitingText")->text(), shown);
        QVERIFY(child<QLabel>("waitingText")->isVisible());
        // The height of the single waiting line. The source is visible only while translating,
        // since a screen reading has none yet.
        QCOMPARE(m_view->resultAreaHeight(), 22);
        QCOMPARE(child("sourceText")->isVisible(), !screen);
        // Nothing may be held any more when release() lets the waiting answer through, so that the
        // model is not left in the middle of a run for cleanup().
        m_clients->held.clear();
        m_clients->release();
    }

    // --- reading aloud

    void clickingAWordDuringAReadingSeeksThere_data()
    {
        QTest::addColumn<bool>("source");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        // Each word must occur in its row's text, or indexOf() would give -1 and the positions
        // below would be meaningless.
        QTest::newRow("the result") << false << kResult << u"market"_qs;
        QTest::newRow("the source") << true << kSource << u"mercato"_qs;
        // The controller reads the trimmed text: its positions start after the white space.
        QTest::newRow("a source with leading white space")
            << true << u"\n   "_qs + kSource << u"mercato"_qs;
    }
    void clickingAWordDuringAReadingSeeksThere()
    {
        QFETCH(bool, source);
        QFETCH(QString, text);
        QFETCH(QString, word);
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(kResult);
        m_model->start(text);
        if (source)
            m_model->setResult(QString()); // the button then reads the source
        // Both the button and the reading's owner depend on what there is to read: the result if
        // there is one, else the source. The owner id tells which of the two the controller has
        // taken.
        QTest::mouseClick(child<QToolButton>("speaker"), Qt::LeftButton);
        QVERIFY(m_speech->controller().isReading(source ? u"panel.source"_qs : u"panel.result"_qs));
        auto *reading = child<PlainTextEditor>(source ? "sourceReading" : "resultReading");
        QVERIFY(reading->isVisible());
        QVERIFY(!reading->isEditable());

        // The spoken word is highlighted where it stands in the shown text.
        const int inShown = int(text.indexOf(word));
        const int inRead = int(text.trimmed().indexOf(word));
        m_speech->voice().word(inRead, int(word.size()));
        const auto selections = reading->extraSelections();
        // Two highlights are set during a reading; the spoken word is the last of them.
        QCOMPARE(selections.size(), 2);
        QCOMPARE(selections.last().cursor.selectedText(), word);

        // One past the start puts the click inside the word. The reading then goes on from the
        // word's beginning, not from its second letter, and a click during a reading seeks instead
        // of opening the editor.
        clickAt(reading, inShown + 1);
        QVERIFY(m_speech->voice().last().text.startsWith(word));
        QVERIFY(!m_view->editing());
    }

    void speakerButtonPausesAndResumes()
    {
        finish();
        auto *speaker = child<QToolButton>("speaker");
        QCOMPARE(speaker->property("symbol").toString(), u"speaker.wave.2"_qs);
        QTest::mouseClick(speaker, Qt::LeftButton);
        QCOMPARE(speaker->property("symbol").toString(), u"pause.fill"_qs);
        QTest::mouseClick(speaker, Qt::LeftButton);
        QVERIFY(m_speech->controller().isPaused());
        QCOMPARE(speaker->property("symbol").toString(), u"play.fill"_qs);
        QTest::mouseClick(speaker, Qt::LeftButton);
        QVERIFY(m_speech->controller().isPlaying());
        // Still one utterance: pausing and resuming continue it, where a new start would have
        // added a second.
        QCOMPARE(m_speech->voice().spoken().size(), 1);
    }

    // Every right click on the speaker builds the menu anew, and nothing of the menu before
    // stays behind.
    void speechMenuKeepsNothingOld()
    {
        finish();
        auto *speaker = child<QToolButton>("speaker");
        auto *footer = m_view->findChild<PanelFooter *>();
        // Emits the signal a right click would cause, then hides the menu so that no popup stays
        // open. The returned submenus are children of the menu just built.
        const auto rightClick = [speaker, footer] {
            Q_EMIT speaker->customContextMenuRequested(QPoint(2, 2));
            QMenu *menu = footer->speechMenu();
            menu->hide();
            return menu->findChildren<QMenu *>();
        };
        const QList<QMenu *> first = rightClick();
        QCOMPARE(first.size(), 1); // "Velocità"
        // Counted after the first menu exists. Two more right clicks must leave the total as it
        // is, so each new menu has to replace the old one together with its submenu.
        const qsizetype menus = footer->findChildren<QMenu *>().size();
        rightClick();
        QCOMPARE(rightClick().size(), 1);
        QCOMPARE(footer->findChildren<QMenu *>().size(), menus);
    }

    void speechMenu()
    {
        finish();
        // Another owner is reading, not the panel, so the check of "Ferma" further down shows that
        // it is not limited to the panel's own readings.
        m_speech->controller().start(u"reader"_qs, u"Il lettore legge."_qs, u"it"_qs, 0);
        QMenu *menu = m_view->findChild<PanelFooter *>()->speechMenu();
        QCOMPARE(titles(menu),
                 (QStringList{u"Ascolta la traduzione"_qs, u"Ascolta il testo originale"_qs,
                              u"--"_qs, u"Velocità"_qs, u"Ferma"_qs}));
        QMenu *speeds = menu->actions().at(3)->menu();
        QCOMPARE(titles(speeds),
                 (QStringList{u"0.75×"_qs, u"1.00×"_qs, u"1.25×"_qs, u"1.50×"_qs, u"2.00×"_qs}));
        // Position 3 is 1.50×. The choice must reach the running controller and also the stored
        // setting.
        speeds->actions().at(3)->trigger();
        QCOMPARE(m_speech->controller().rate(), 1.5f);
        QCOMPARE(UserDefaults::standard().doubleValue(u"voiceRate"_qs), 1.5);
        // "Ferma" stops whoever reads.
        QVERIFY(menu->actions().at(4)->isEnabled());
        menu->actions().at(4)->trigger();
        QVERIFY(!m_speech->controller().ownerID());
        // Fetched again because the enabled state is settled when the menu is built; with nobody
        // reading, "Ferma" is off.
        menu = m_view->findChild<PanelFooter *>()->speechMenu();
        QVERIFY(!menu->actions().at(4)->isEnabled());
        // The menu's items always start anew, also for the text being read.
        menu->actions().at(1)->trigger();
        QVERIFY(m_speech->controller().isReading(u"panel.source"_qs));
        menu->actions().at(0)->trigger();
        QVERIFY(m_speech->controller().isReading(u"panel.result"_qs));
        // Only the first two letters count, so a voice tag with a region passes as well.
        QCOMPARE(m_speech->voice().last().language.left(2), u"en"_qs);
    }

    void showingAgainEndsEditingAndThePanelsReading_data()
    {
        // Showing the panel stops the panel's own readings and leaves those of other windows
        // alone. "session.result" ends like the panel's id, so comparing only the part after the
        // dot would fail this row.
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("the panel's result") << u"panel.result"_qs << true;
        QTest::newRow("the panel's source") << u"panel.source"_qs << true;
        QTest::newRow("the reader window") << u"reader"_qs << false;
        QTest::newRow("the session window") << u"session.result"_qs << false;
    }
    void showingAgainEndsEditingAndThePanelsReading()
    {
        QFETCH(QString, owner);
        QFETCH(bool, stopped);
        finish();
        clickAt(child<PlainTextEditor>("resultText"), 3);
        QVERIFY(m_view->editing());
        m_speech->controller().start(owner, u"Qualcosa da leggere."_qs, u"it"_qs, 0);
        m_model->raiseShowToken();
        QVERIFY(!m_view->editing());
        QCOMPARE(!m_speech->controller().ownerID().has_value(), stopped);
    }

    // --- footer and menus

    void footerStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("target");
        QTest::addColumn<bool>("session");
        QTest::addColumn<bool>("speaker");
        QTest::addColumn<bool>("copy");
        // The columns are what the footer offers: the target menu and the session button by being
        // visible, speaker and copy by being enabled. Copy needs a finished result, while the
        // speaker works as soon as there is any text, even a mere message.
        QTest::newRow("idle, empty") << u"idle"_qs << false << false << false << false;
        QTest::newRow("working") << u"working"_qs << true << true << true << false;
        QTest::newRow("done") << u"done"_qs << true << true << true << true;
        QTest::newRow("failed") << u"failed"_qs << false << true << true << false;
        QTest::newRow("message") << u"message"_qs << false << false << true << false;
    }
    void footerStates()
    {
        QFETCH(QString, state);
        QFETCH(bool, target);
        QFETCH(bool, session);
        QFETCH(bool, speaker);
        QFETCH(bool, copy);
        // Must come before start(), or the answer would arrive within the call and the state would
        // no longer be "working".
        if (state == u"working")
            m_clients->held = {u"ollama"_qs};
        if (state == u"done")
            finish();
        else if (state == u"message")
            m_model->message(u"Nessun testo selezionato."_qs);
        else if (state != u"idle")
            m_model->start(kSource);
        QCOMPARE(child("targetMenu")->isVisible(), target);
        QCOMPARE(child("openSession")->isVisible(), session);
        QCOMPARE(child("speaker")->isEnabled(), speaker);
        QCOMPARE(child("copy")->isEnabled(), copy);
        QVERIFY(child("copy")->isVisible());
        QVERIFY(child("close")->isEnabled());
        QVERIFY(child("footerDrag")->isVisible());
        QVERIFY(!child("ocrMenu")->isVisible());
        // The engine menu follows the model rather than the row: it shows as soon as an engine is
        // named.
        QCOMPARE(child("engineMenu")->isVisible(), !m_model->engine().isEmpty());
        QTest::mouseClick(child<QToolButton>("close"), Qt::LeftButton);
        QCOMPARE(m_actions.last(), u"close"_qs);
        m_clients->held.clear();
        m_clients->release();
    }

    void footerButtons()
    {
        finish();
        QTest::mouseClick(child<QToolButton>("openSession"), Qt::LeftButton);
        QCOMPARE(m_actions, QStringList{u"openSession"_qs});
        QCOMPARE(child("openSession")->toolTip(), u"Apri la sessione completa"_qs);
        QCOMPARE(child("speaker")->toolTip(),
                 u"Ascolta la traduzione (clic destro per altre opzioni)"_qs);
        // Editing the source changes what the speaker reads, and its tool tip with it.
        clickAt(child<PlainTextEditor>("sourceText"), 1);
        QCOMPARE(child("speaker")->toolTip(),
                 u"Ascolta il testo originale (clic destro per altre opzioni)"_qs);
        int rereads = 0;
        // The callback refers to a local variable and stays in the model after the test returns,
        // so nothing may ask for a re-read from then on.
        m_model->rereadOCR = [&] { ++rereads; };
        m_model->setFromOCR(true);
        auto *ocr = child<OCRRangeMenu>("ocrMenu");
        QVERIFY(ocr->isVisible());
        ocr->menu()->actions().at(1)->trigger(); // a mode: re-read
        QCOMPARE(rereads, 1);
    }

    void engineMenu()
    {
        // The stored key is what puts DeepL on offer; a second engine is needed for the menu to
        // open at all.
        QVERIFY(Keychain::set(u"deepl"_qs, u"k"_qs));
        // The first engine fails and the second answers, so the tool tip names the one that was
        // used and, below it, why the other was not.
        m_clients->replies[u"ollama"_qs] = EngineOutcome::failure(u"Ollama: spento"_qs);
        m_clients->replies[u"deepl"_qs] = EngineOutcome::success(kResult);
        m_model->start(kSource);
        auto *menu = child<EngineMenu>("engineMenu");
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->toolTip(), u"Motore: DeepL\nOllama: spento"_qs);
        QVERIFY(menu->menu());
        // The items are filled in when the menu is about to show. Emitting the signal does that
        // without opening a popup, and it has to be repeated after each change before icons and
        // marks are read again.
        Q_EMIT menu->items()->aboutToShow();
        QCOMPARE(titles(menu->items()),
                 (QStringList{u"Automatico (in ordine)"_qs, u"--"_qs,
                              EngineMenu::itemTitle(u"ollama"_qs), u"DeepL · 23 lingue"_qs}));
        QCOMPARE(menu->items()->actions().first()->icon().name(), u"checkmark"_qs);
        // The separator counts as an item: 0 is automatic, 1 the line, 2 Ollama, 3 DeepL. Choosing
        // an engine also translates again with it at once.
        menu->items()->actions().at(3)->trigger();
        QCOMPARE(m_model->forcedEngine(), std::optional<QString>(u"deepl"_qs));
        QCOMPARE(m_clients->calls.last().id, u"deepl"_qs);
        Q_EMIT menu->items()->aboutToShow();
        // The automatic entry carries the checkmark only while it is in force; otherwise it shows
        // its stars and the mark moves to the chosen engine.
        QCOMPARE(menu->items()->actions().first()->icon().name(), u"sparkles"_qs);
        QCOMPARE(marked(menu->items()), u"DeepL · 23 lingue"_qs);
        menu->items()->actions().first()->trigger();
        QCOMPARE(m_model->forcedEngine(), std::nullopt);

        // A forced engine that is no longer offered: automatic shows the stars, nothing marked.
        m_model->setForcedEngine(u"mymemory"_qs);
        Q_EMIT menu->items()->aboutToShow();
        QCOMPARE(menu->items()->actions().first()->icon().name(), u"sparkles"_qs);
        QCOMPARE(marked(menu->items()), QString());
    }

    // With a single engine there is nothing to choose: the button stays as a label with its tool
    // tip but has no menu.
    void engineMenuWithOneEngineOpensNothing()
    {
        finish();
        auto *menu = child<EngineMenu>("engineMenu");
        QVERIFY(menu->isVisible());
        QVERIFY(!menu->menu());
        QCOMPARE(menu->toolTip(), u"Motore: Ollama"_qs);
    }

    void targetMenu()
    {
        finish();
        auto *menu = child<TargetMenu>("targetMenu");
        QCOMPARE(menu->text(), m_model->target().label);
        Q_EMIT menu->menu()->aboutToShow();
        // Built from the model's own list, so the test holds the menu to the model's order and
        // does not repeat the languages.
        QStringList expected{u"Automatica"_qs, u"--"_qs};
        for (const Target &t : m_model->languagesForMenu())
            expected.append(t.label);
        QCOMPARE(titles(menu->menu()), expected);
        QCOMPARE(marked(menu->menu()), u"Automatica"_qs); // no language, even the current one
        // The index in the expected titles is also the index of the action. Being above 1 proves
        // that the language was found, since indexOf() gives -1 otherwise, and that it stands
        // after the automatic entry and the line.
        const int french = int(expected.indexOf(u"Francese"_qs));
        QVERIFY(french > 1);
        menu->menu()->actions().at(french)->trigger();
        QCOMPARE(m_model->target().code, u"fr"_qs);
        QVERIFY(!m_model->autoTarget());
        // The choice takes effect at once: the text is translated again into the new language.
        QCOMPARE(m_clients->calls.last().target, u"fr"_qs);
        QCOMPARE(menu->text(), u"Francese"_qs);
        Q_EMIT menu->menu()->aboutToShow();
        QCOMPARE(marked(menu->menu()), u"Francese"_qs);
        menu->menu()->actions().first()->trigger();
        QVERIFY(m_model->autoTarget());
    }

    void sourceLanguageMenu()
    {
        finish();
        clickAt(child<PlainTextEditor>("sourceText"), 1);
        auto *menu = child<SourceLanguageMenu>("sourceLanguageMenu");
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->text(), u"Italiano (rilevata)"_qs);
        Q_EMIT menu->menu()->aboutToShow();
        QCOMPARE(menu->menu()->actions().first()->text(), u"Automatico (Italiano)"_qs);
        // Every language, plus two entries that are not languages, the first of them the automatic
        // one.
        QCOMPARE(menu->menu()->actions().size(), 2 + Target::all().size());
        QAction *chinese = nullptr;
        for (QAction *a : menu->menu()->actions())
            if (a->text() == u"Cinese")
                chinese = a;
        QVERIFY(chinese);
        chinese->trigger();
        QCOMPARE(m_model->sourceOverride(), std::optional<QString>(u"zh"_qs));
        // A language chosen by hand loses the "(rilevata)" that marks a detected one; the
        // automatic entry brings it back below.
        QCOMPARE(menu->text(), u"Cinese"_qs);
        QCOMPARE(m_clients->calls.last().text, kSource);
        Q_EMIT menu->menu()->aboutToShow();
        menu->menu()->actions().first()->trigger();
        QCOMPARE(menu->text(), u"Italiano (rilevata)"_qs);
    }

    void sourceLanguageOfAnEmptyText()
    {
        clickAt(child<PlainTextEditor>("resultText"), 0); // not done: nothing
        QVERIFY(!m_view->editing());
        // The empty panel shows no source text to click, so editing is started directly. With
        // nothing to detect, the menu still names Italian.
        m_view->startEditing(PanelView::Field::source);
        QCOMPARE(child<SourceLanguageMenu>("sourceLanguageMenu")->text(),
                 u"Italiano (rilevata)"_qs);
    }

    // --- sizes

    void emptyPanelShowsOnlyResultAndFooter()
    {
        QVERIFY(!child("sourceText")->isVisible());
        QVERIFY(!child("splitHandle")->isVisible());
        QVERIFY(child("resultArea")->isVisible());
        // The smallest width, from which the rule for long labels at the end of this class also
        // starts.
        QCOMPARE(m_view->contentWidth(), 214);
        QCOMPARE(m_view->resultAreaHeight(), 20);
    }

    void edgesResizeAndReset()
    {
        finish();
        // The sizes noted next are compared again after the reset, so the opening animation must
        // be over first.
        QTRY_VERIFY(!m_view->isResizing());
        const int width = m_view->contentWidth();
        const int result = m_view->resultAreaHeight();
        m_view->edgeBegin();
        // The arguments are the movement in x and y, then whether the left, right and bottom edge
        // is being dragged. The width stays between 260 and 800, and the stored value is the
        // limited one, not the pointer's.
        m_view->edgeDrag(1000, 0, false, true, false);
        QCOMPARE(UserDefaults::standard().doubleValue(u"panelWidth"_qs), 800.0);
        QCOMPARE(m_view->contentWidth(), 800);
        QCOMPARE(m_view->width(), 800); // a drag is followed at once
        m_view->edgeDrag(-1000, 0, false, true, false);
        QCOMPARE(m_view->contentWidth(), 260);
        m_view->edgeEnd();
        m_view->edgeDrag(50, 0, false, true, false); // after the end: ignored
        QCOMPARE(m_view->contentWidth(), 260);

        // Left edge: the right edge stays, also at the limit.
        m_view->edgeBegin();
        m_view->edgeDrag(-40, 0, true, false, false);
        QCOMPARE(m_view->contentWidth(), 300);
        // The right edge is the fixed point, at 100 + 260 = 360. Widening by 40 gives 60 + 300;
        // shrinking past the limit gives 100 + 260. If the origin followed the pointer beyond the
        // limit, the window would slide along.
        QCOMPARE(m_topLeft.x(), 100 - 40);
        m_view->edgeDrag(200, 0, true, false, false);
        QCOMPARE(m_view->contentWidth(), 260);
        QCOMPARE(m_topLeft.x() + 260, 100 + 260);
        m_view->edgeEnd();

        // Bottom and corner.
        m_view->edgeBegin();
        // The corner moves two edges at once. The height of the result has its own limits, 20 and
        // 700.
        m_view->edgeDrag(10, 1000, false, true, true);
        QCOMPARE(m_view->resultAreaHeight(), 700);
        m_view->edgeDrag(10, -1000, false, true, true);
        QCOMPARE(m_view->resultAreaHeight(), 20);
        m_view->edgeEnd();

        // Set by hand to show that resetting the edges gives up the width and the result's height
        // but leaves the source's height, which belongs to the split handle.
        UserDefaults::standard().setValue(u"panelSourceHeight"_qs, 40.0);
        m_view->edgeReset();
        QCOMPARE(m_view->contentWidth(), width);
        QCOMPARE(m_view->resultAreaHeight(), result);
        QCOMPARE(m_view->sourceAreaHeight(), 40);
        QCOMPARE(m_view->sizeHint().width(), width);
        QCOMPARE(m_view->width(), width);
    }

    void splitHandleDragsAndResets()
    {
        finish();
        auto *handle = child<SplitHandle>("splitHandle");
        QVERIFY(handle->isVisible());
        const int start = m_view->sourceAreaHeight();
        const QPoint at = handle->rect().center();
        // Sends the events straight to the handle, so the test decides the position and the
        // buttons held for each step, even far outside the handle.
        const auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
            QMouseEvent event(type, pos, handle->mapToGlobal(pos), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        // The cursor area over the handle lets every click through to it.
        QWidget *cursorArea = handle->childAt(at);
        QVERIFY(cursorArea);
        QCOMPARE(cursorArea->cursor().shape(), Qt::SizeVerCursor);
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(QEvent::MouseMove, at + QPoint(0, 30), Qt::LeftButton);
        QCOMPARE(m_view->sourceAreaHeight(), start + 30);
        send(QEvent::MouseMove, at + QPoint(0, 900), Qt::LeftButton);
        // The source's height stops at 260 above and 18 below, however far the pointer goes.
        QCOMPARE(m_view->sourceAreaHeight(), 260);
        send(QEvent::MouseMove, at + QPoint(0, -900), Qt::LeftButton);
        QCOMPARE(m_view->sourceAreaHeight(), 18);
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
        // Sent to the cursor area on purpose: the double click has to pass from it to the handle
        // to have any effect.
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, cursorArea->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cursorArea, &twice);
        // A stored 0 stands for "no height chosen", and the view goes back to the height that fits
        // the text.
        QCOMPARE(UserDefaults::standard().doubleValue(u"panelSourceHeight"_qs), 0.0);
        QCOMPARE(m_view->sourceAreaHeight(), start);
    }

    void popInReplaysOnEachNewShowToken()
    {
        PopIn *pop = m_view->popIn();
        // It played when the view first appeared; at rest the effect is off.
        QTRY_VERIFY(!pop->isRunning() && pop->progress() == 1.0);
        QVERIFY(!pop->isEnabled());
        // Shown again without a new token: nothing replays.
        m_host->hide();
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        // A replay would start a turn later, not within show(), so the event loop needs some time
        // before its absence proves anything.
        QTest::qWait(20);
        QVERIFY(!pop->isRunning());
        QCOMPARE(pop->progress(), 1.0);
        // A new token: hidden at once, springing in from the next turn of the event loop.
        m_model->raiseShowToken();
        QCOMPARE(pop->progress(), 0.0);
        QVERIFY(pop->isEnabled());
        QTRY_VERIFY(pop->isRunning());
        // Well away from the start, so that the fall back to 0 below can only come from the second
        // token.
        QTRY_VERIFY(pop->progress() > 0.2);
        // Another token while it runs starts it again from the beginning.
        m_model->raiseShowToken();
        QCOMPARE(pop->progress(), 0.0);
        QTRY_VERIFY(pop->isRunning());
        QTRY_VERIFY(!pop->isRunning() && pop->progress() == 1.0);
    }

    void gripDragsAndDarkensUnderThePointer()
    {
        auto *grip = m_view->findChild<WindowGrip *>();
        QVERIFY(grip->isVisible());
        QCOMPARE(grip->height(), 20);
        QCOMPARE(grip->width(), m_view->width());
        QCOMPARE(grip->toolTip(), u"Trascina per spostare la finestra"_qs);
        // The middle of the grip must belong to the drag handle; the cast gives null for any other
        // widget.
        QVERIFY(qobject_cast<WindowDragHandle *>(grip->childAt(grip->rect().center())));
        QCOMPARE(grip->childAt(grip->rect().center())->cursor().shape(), Qt::OpenHandCursor);
        // The real pointer may happen to be over the new window and have darkened the grip
        // already, so a leave event first sets a known state.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(grip, &leave); // wherever the pointer was
        QCOMPARE(grip->capsuleOpacity(), 0.25);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), grip->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(grip, &enter);
        QCOMPARE(grip->capsuleOpacity(), 0.55);
        QApplication::sendEvent(grip, &leave);
        QCOMPARE(grip->capsuleOpacity(), 0.25);
    }

    // A new state or the start of editing changes the sizes smoothly; the end sizes are those of
    // the rules. A hidden panel takes them at once.
    void sizeChangesOfANewStateAreAnimated_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::newRow("on screen") << true;
        QTest::newRow("hidden") << false;
    }
    // resultAreaHeight() gives the height to be reached as soon as the state changes, while the
    // widget's own height() may lag behind it. The test compares the two: different during the
    // animation, equal at its end.
    void sizeChangesOfANewStateAreAnimated()
    {
        QFETCH(bool, visible);
        auto *area = child("resultArea");
        // Held so that the panel first comes to rest at the waiting height of 22; the growth to
        // the result then starts from a known size.
        m_clients->held = {u"ollama"_qs};
        // Three times the sentence, to wrap into enough lines that the target exceeds 60 and the
        // animation has a real distance to cover.
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(QString(kResult).repeated(3));
        m_model->start(kSource);
        QTRY_VERIFY(!m_view->isResizing());
        QCOMPARE(area->height(), 22);
        if (!visible)
            m_host->hide();
        m_clients->held.clear();
        m_clients->release();
        QTRY_COMPARE(m_model->state(), State::done);
        const int target = m_view->resultAreaHeight();
        QVERIFY(target > 60);
        // A visible panel must be moving at this moment; a hidden one must already be at its goal.
        QCOMPARE(m_view->isResizing(), visible);
        if (visible)
            QVERIFY(area->height() < target);
        QTRY_COMPARE(area->height(), target);
        QTRY_COMPARE(m_view->width(), m_view->contentWidth());
        if (!visible)
            return;
        // Editing springs too, and ends at the editing sizes.
        clickAt(child<PlainTextEditor>("sourceText"), 2);
        QVERIFY(m_view->isResizing());
        QTRY_VERIFY(!m_view->isResizing());
        QCOMPARE(child("sourceEditor")->height(), m_view->sourceAreaHeight());
        QCOMPARE(m_view->width(), m_view->contentWidth());
        QCOMPARE(area->height(), m_view->resultAreaHeight());
    }

    // However short the texts, the footer's menus get the room their labels need: a narrow
    // panel never cuts the target language's name.
    void narrowPanelLeavesTheLabelsWhole_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("editing");
        QTest::newRow("italian") << u"it"_qs << false;
        QTest::newRow("english, editing") << u"en"_qs << true;
        QTest::newRow("japanese") << u"ja"_qs << false;
    }
    void narrowPanelLeavesTheLabelsWhole()
    {
        QFETCH(QString, target);
        QFETCH(bool, editing);
        // Two letters on each side ask for almost no width, so only the footer's labels can keep
        // the panel wide enough.
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u"ok"_qs);
        m_model->start(u"ok"_qs);
        for (const Target &t : Target::all())
            if (t.code == target)
                m_model->setTarget(t);
        // Setting another target translates again, so the result has to be there before any size
        // is read.
        QTRY_COMPARE(m_model->state(), State::done);
        if (editing)
            clickAt(child<PlainTextEditor>("sourceText"), 1);
        QTRY_VERIFY(!m_view->isResizing());
        QTRY_COMPARE(m_view->width(), m_view->contentWidth());
        // Gives layout requests still in the queue their turn, or the menus could be measured with
        // their old widths.
        QCoreApplication::processEvents();
        for (const char *name : {"targetMenu", "engineMenu"}) {
            QWidget *menu = child(name);
            // The size hint is the room the whole label needs. The message carries both widths,
            // since they depend on the system's fonts.
            QVERIFY2(menu->width() >= menu->sizeHint().width(),
                     qPrintable(u"%1: %2 < %3"_qs.arg(QLatin1String(name))
                                    .arg(menu->width())
                                    .arg(menu->sizeHint().width())));
        }
    }

    void longTargetLabelWidensThePanel()
    {
        m_clients->replies[u"ollama"_qs] = EngineOutcome::success(u"ok"_qs);
        m_model->start(u"ok"_qs);
        const int before = m_view->contentWidth();
        // A copy of the current target with nothing but the label changed, so the growth can only
        // come from the label's length.
        Target longLabel = m_model->target();
        longLabel.label = u"Portoghese (Brasile)"_qs; // 20 characters
        m_model->setTarget(longLabel);
        // The rule's 214 + 78, or more where this system's fonts need more room.
        QVERIFY(m_view->contentWidth() >= 214 + 78);
        // The first check gives the least width, 292; this one makes sure that the panel has in
        // fact grown.
        QVERIFY(m_view->contentWidth() > before);
    }
};

// Provides main() with an application object for the widgets and runs the private slots as tests,
// each between init() and cleanup(). The .moc file is included because a class with Q_OBJECT
// declared in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestPanelView)
#include "tst_panelview.moc"
