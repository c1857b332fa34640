// The typing panel's view over a real model with scripted engines: the field, the result area
// by state, the pause before a translation, Return and a new showing.
#include "FakeEngineClients.h"
#include "TestEnvironment.h"
#include "WidgetTestKit.h"
#include "panel/BusyIndicator.h"
#include "panel/EngineMenu.h"
#include "panel/PanelModel.h"
#include "panel/PlainTextEditor.h"
#include "panel/TargetMenu.h"
#include "panel/TypingView.h"

#include <QLabel>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using State = PanelModel::State;

// Lets the state travel as a column of resultArea_data().
Q_DECLARE_METATYPE(PanelModel::State)

class TestTypingView : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // The model is built on the clients and the view on the model. Declared in this order, they
    // are also destroyed in the right one, view first, should cleanup() not run.
    std::unique_ptr<FakeEngineClients> m_clients;
    std::unique_ptr<PanelModel> m_model;
    std::unique_ptr<TypingView> m_view;
    int m_submits = 0;

    // The default type is enough for visibility checks, as in child("notice"); name a type where
    // its own members are needed, as in child<QLabel>("hint").
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return WidgetTestKit::namedChild<T>(m_view.get(), name);
    }
    void type(const QString &text) { WidgetTestKit::typeInto(m_view->editor(), text); }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_clients = std::make_unique<FakeEngineClients>();
        // Runs that reach this engine succeed with "Hello"; resultArea() sets other states on the
        // model directly.
        m_clients->replies[QStringLiteral("ollama")] = EngineOutcome::success(u"Hello"_qs);
        m_model = std::make_unique<PanelModel>(m_clients.get());
        // An hour is longer than any test here, so no history write falls due in the middle of
        // one.
        m_model->setHistoryDelay(1h);
        m_view = std::make_unique<TypingView>(*m_model);
        // With no pause a run follows typing at once. Tests that look at a pending run, or want
        // none to start, set an hour instead.
        m_view->setDebounceDelay(0ms);
        m_submits = 0;
        m_view->submit = [this] { ++m_submits; };
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->activateWindow();
        // Raising the token is what tells the view of a new showing. It comes last, when the view
        // exists and its window is exposed and can take the focus.
        m_model->raiseShowToken();
    }
    void cleanup()
    {
        m_view.reset();
        m_model.reset();
        m_clients.reset();
        m_env.reset();
    }

    void layout()
    {
        QCOMPARE(m_view->width(), TypingView::panelWidth);
        QCOMPARE(m_view->editor()->placeholderText(), u"Scrivi qui il testo da tradurre…"_qs);
        QCOMPARE(child<QLabel>("hint")->text(), u"Invio incolla  ·  Esc chiudi"_qs);
        QVERIFY(!child<QLabel>("fieldIcon")->pixmap().isNull());
        // findChild() returns null when there is no such child, so these two checks only prove
        // that the menus exist.
        QVERIFY(m_view->findChild<EngineMenu *>());
        QVERIFY(m_view->findChild<TargetMenu *>());
        QVERIFY(!child("notice")->isVisible());
        // A showing focuses the field.
        QTRY_VERIFY(m_view->editor()->hasFocus());
    }

    // One run 450 ms after the last key: keys typed within the pause make one run of the
    // whole text.
    void translatesOnceAfterThePause()
    {
        // The hour holds the first run back: the source follows the keys, but no engine is called.
        // After the delay drops to zero, the second batch of keys brings on one call with the
        // whole "Ciao a tutti".
        m_view->setDebounceDelay(1h);
        type(u"Ciao"_qs);
        QCOMPARE(m_model->source(), u"Ciao"_qs);
        QVERIFY(m_view->debouncePending());
        QVERIFY(m_clients->calls.isEmpty());
        m_view->setDebounceDelay(0ms);
        type(u" a tutti"_qs);
        QTRY_COMPARE(m_clients->texts(), QStringList{u"Ciao a tutti"_qs});
        QCOMPARE(m_model->state(), State::done);
        // Leaves time for a second run, left over from the first keys, to show itself in the call
        // count.
        QTest::qWait(10);
        QCOMPARE(m_clients->calls.size(), 1);
    }

    // Emptying the field runs the empty text: the model goes idle and the result area hides.
    void emptiedFieldHidesTheResult()
    {
        type(u"Ciao"_qs);
        QTRY_COMPARE(m_model->state(), State::done);
        QVERIFY(child("result")->isVisible());
        // The text is removed with a real key press, so the change takes the same way as typing,
        // pause included; hence the wait for the idle state.
        m_view->editor()->selectAll();
        QTest::keyClick(m_view->editor(), Qt::Key_Backspace);
        QTRY_COMPARE(m_model->state(), State::idle);
        QVERIFY(!child("result")->isVisible());
        QVERIFY(!child("divider")->isVisible());
    }

    // The result area by state.
    void resultArea_data()
    {
        // At most one of "waiting" and "text" is true in a row. While working, the result decides:
        // an empty one shows the waiting indicator, and "Hel" shows the text in its place.
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("divider");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("dimmed");
        QTest::newRow("idle") << State::idle << "" << false << false << false << false;
        QTest::newRow("working, nothing yet")
            << State::working << "" << true << true << false << false;
        QTest::newRow("working, streamed so far")
            << State::working << "Hel" << true << false << true << false;
        QTest::newRow("done") << State::done << "Hello" << true << false << true << false;
        QTest::newRow("failed") << State::failed << "Ollama non risponde" << true << false << true
                                << true;
    }
    void resultArea()
    {
        QFETCH(State, state);
        QFETCH(QString, result);
        QFETCH(bool, divider);
        QFETCH(bool, waiting);
        QFETCH(bool, text);
        QFETCH(bool, dimmed);
        // Both values are set straight on the model and no engine runs. The checks below do not
        // wait, so the view has to follow the setters at once.
        m_model->setResult(result);
        m_model->setState(state);
        QCOMPARE(child("divider")->isVisible(), divider);
        QCOMPARE(child("waiting")->isVisible(), waiting);
        auto *label = child<QLabel>("result");
        QCOMPARE(label->isVisible(), text);
        if (text) {
            QCOMPARE(label->text(), result);
            // Dimming is read from the opacity of the text colour: an alpha of 1.0 counts as
            // undimmed, one of 0.5 as dimmed. It is only checked in rows where the text shows.
            const qreal alpha = label->palette().color(QPalette::WindowText).alphaF();
            QCOMPARE(alpha < 0.9, dimmed);
        }
    }

    // Return submits and never breaks the line.
    void returnSubmits()
    {
        type(u"Ciao"_qs);
        QTest::keyClick(m_view->editor(), Qt::Key_Return);
        // Checked without waiting, so submit has to be called while the key press is being
        // handled.
        QCOMPARE(m_submits, 1);
        QCOMPARE(m_view->editor()->text(), u"Ciao"_qs);
        QCOMPARE(m_model->source(), u"Ciao"_qs);
    }

    // The field grows from one to six lines as the text wraps or holds pasted lines, then
    // scrolls.
    void fieldGrowsUpToSixLines()
    {
        // Keeps runs from starting while heights are measured, so no result changes the layout.
        m_view->setDebounceDelay(1h);
        const int one = m_view->editor()->height();
        // These 84 characters hold no line break, so any growth comes from wrapping. If one line
        // is 20 pixels high, the field must now exceed 30.
        type(u"parola "_qs.repeated(12));
        const int wrapped = m_view->editor()->height();
        QVERIFY2(wrapped > one + one / 2, qPrintable(u"%1 %2"_qs.arg(one).arg(wrapped)));
        // Five broken lines and a last one without a break make exactly six.
        m_model->setSource(u"riga\n"_qs.repeated(5) + u"riga"_qs);
        const int six = m_view->editor()->height();
        QVERIFY(six > wrapped);
        // The factor is five because a fixed margin would count once in each height, so six lines
        // may measure less than six times one.
        QVERIFY(six >= 5 * one);
        // Twelve breaks make thirteen lines, the last one empty: the height stays at the limit
        // while the text is kept whole.
        m_model->setSource(u"riga\n"_qs.repeated(12));
        QCOMPARE(m_view->editor()->height(), six);
        QCOMPARE(m_view->editor()->text(), u"riga\n"_qs.repeated(12));
    }

    // A new showing clears the field's pending run and a notice, and focuses the field.
    void newShowing()
    {
        // With an hour's pause the typed text is still pending when the new showing comes, so its
        // cancelling can be seen.
        m_view->setDebounceDelay(1h);
        type(u"Ciao"_qs);
        m_view->setNotice(u"Non incollato."_qs);
        QVERIFY(child("notice")->isVisible());
        QVERIFY(child<QLabel>("notice")->text().contains(u"Non incollato."_qs));
        // Without this the field would still have the focus from init() and the last check would
        // prove nothing.
        m_view->editor()->clearFocus();
        // The model is emptied before the token is raised, so the view meets the new showing with
        // an empty source already in place.
        m_model->setLastStarted(QString());
        m_model->setSource(QString());
        m_model->raiseShowToken();
        QVERIFY(!m_view->debouncePending());
        QCOMPARE(m_view->editor()->text(), QString());
        QVERIFY(!child("notice")->isVisible());
        QTRY_VERIFY(m_view->editor()->hasFocus());
    }
};

QTEST_MAIN(TestTypingView)
#include "tst_typingview.moc"
