// The feedback window over the real sender and the mock server: what the form shows before,
// during and after a send, and what closing or opening it again does to a send under way.
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "platform/UserDefaults.h"
#include "settings/FeedbackClient.h"
#include "settings/FeedbackForm.h"
#include "settings/FeedbackView.h"
#include "settings/FeedbackWindowController.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using Reply = MockHttpServer::Reply;
using State = FeedbackForm::State;
using Outcome = std::optional<QString>;

namespace {

// The sender's task, with a note of when it has returned.
QCoro::Task<Outcome> noted(QCoro::Task<Outcome> sending, bool *returned)
{
    // The flag is set once the inner task has finished and before the outcome goes on to whoever
    // awaits this one. If the await threw, the flag would stay false. The pointer has to outlive
    // the coroutine, which may be suspended for as long as the server holds its answer.
    const Outcome outcome = co_await std::move(sending);
    *returned = true;
    co_return outcome;
}

} // namespace

class TestFeedbackWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Declared before the controller, so that even without cleanup() the controller would be
    // destroyed first.
    std::unique_ptr<MockHttpServer> m_server;
    std::unique_ptr<FeedbackWindowController> m_controller;
    // Kept as a member because closeOrReopenDuringSend() passes the same shell to the real sender
    // by hand.
    FeedbackClient::Shell m_shell;

    template <typename T>
    T *child(const char *name) const
    {
        // Looked up afresh through the controller's current view on each call. show() replaces the
        // form, so a widget pointer kept from an earlier opening could be out of date. A wrong
        // name ends the whole test program instead of handing out a null pointer.
        T *found = m_controller->view()->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QPushButton *sendButton() const { return child<QPushButton>("send"); }
    QPushButton *cancelButton() const { return child<QPushButton>("cancel"); }
    QPlainTextEdit *message() const { return child<QPlainTextEdit>("message"); }
    QLineEdit *email() const { return child<QLineEdit>("email"); }
    QLabel *error() const { return child<QLabel>("error"); }
    QWidget *thanks() const { return child<QWidget>("thanks"); }

    void type(const QString &text) const
    {
        // Real key events need the focus here. Selecting everything first makes the first key
        // replace whatever the field held, so the message ends up as exactly the given text.
        message()->setFocus();
        message()->selectAll();
        QTest::keyClicks(message(), text);
    }

    QJsonObject lastBody() const
    {
        // A body that is not a JSON object gives an empty object, whose values are undefined, so
        // the comparisons fail instead of crashing.
        return QJsonDocument::fromJson(m_server->lastRequest().body).object();
    }

private Q_SLOTS:
    void init()
    {
        // The environment comes first because the controller and the tests use the user defaults.
        // The server must exist before the shell, since the feed address carries its port.
        m_env = std::make_unique<TestEnvironment>();
        m_server = std::make_unique<MockHttpServer>();
        const QString feed = m_server->baseUrl().toString() + u"/f/appcast.xml"_qs;
        // The feed is captured by value, so the address stays usable after a test has destroyed
        // the server. The last function hands the baked feed back unchanged, which leads the
        // client to the mock server.
        m_shell = {[] { return u"0.1.0 (?)"_qs; }, [feed] { return std::optional<QString>(feed); },
                   [](const std::optional<QString> &baked) { return baked; }};
        m_controller = std::make_unique<FeedbackWindowController>(m_shell);
        m_controller->show();
        // isVisible() is false for each child of a window that is not shown, so checks that
        // something is hidden mean something only once the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
    }
    void cleanup()
    {
        // Reverse of init(): the controller goes while the server and the environment still exist.
        // The server may already be gone after unreachableShown(), and resetting an empty pointer
        // does nothing.
        m_controller.reset();
        m_server.reset();
        m_env.reset();
    }

    void window()
    {
        QWidget *window = m_controller->window();
        QCOMPARE(window->windowTitle(), u"Invia feedback"_qs);
        QVERIFY(!(window->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(window->minimumSize(), window->maximumSize()); // not resizable
        QCOMPARE(window->width(), FeedbackView::kWidth);
        QCOMPARE(sendButton()->text(), u"Invia"_qs);
        QCOMPARE(cancelButton()->text(), u"Annulla"_qs);
        QVERIFY(!thanks()->isVisible());
        QVERIFY(!error()->isVisible());
        QCOMPARE(email()->placeholderText(),
                 u"La tua email (facoltativa, se vuoi una risposta)"_qs);
        // "idea" is the kind chosen on opening, before any click.
        QVERIFY(m_controller->view()->findChild<QPushButton *>(u"kind.idea"_qs)->isChecked());
    }

    // Three characters as a person counts them, white space around them not counted.
    void sendNeedsThreeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("empty") << u""_qs << false;
        QTest::newRow("two") << u"ok"_qs << false;
        // Eight code units, but only "ok" is left once the white space around it is gone.
        QTest::newRow("two in blanks and line breaks") << u"  ok \n\n\t"_qs << false;
        QTest::newRow("three") << u"oki"_qs << true;
        // Each letter is an "e" followed by a combining accent: four code units, two characters.
        // Counting with QString::size() would let this through.
        QTest::newRow("two accented letters of four code units") << u"e\u0301e\u0301"_qs << false;
        // Each flag is two code points and each of those a surrogate pair, so this is eight code
        // units and four code points but two characters.
        QTest::newRow("two flags") << u"\U0001F1EE\U0001F1F9\U0001F1EB\U0001F1F7"_qs << false;
        // White space inside the text does count: "a", the line break and "b" make three.
        QTest::newRow("three with a line break inside") << u"a\nb"_qs << true;
    }

    void sendNeedsThreeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);

        message()->setPlainText(text);
        // The button follows the change of text itself, without any key event.
        QCOMPARE(sendButton()->isEnabled(), enabled);
        // Neither the shortcut nor Return in the address field sends past the rule.
        QTest::keyClick(message(), Qt::Key_Return, Qt::ControlModifier);
        // In an enabled row Ctrl+Return has already begun the send, so this Return meets a form
        // that is sending. The two key presses together are expected to make one request.
        QTest::keyClick(email(), Qt::Key_Return);
        // Read without waiting: the form enters the sending state within the key event, before the
        // server has answered.
        QCOMPARE(m_controller->form()->state() == State::sending, enabled);
        if (enabled) {
            QTRY_COMPARE(m_server->requestCount(), 1);
            // No address: sent and stored as an empty string.
            QCOMPARE(lastBody().value(u"email"), QJsonValue(u""_qs));
            // An absent key would read as undefined, which differs from an empty string, so this
            // also proves that the key was written.
            QCOMPARE(UserDefaults::standard().value(FeedbackForm::kEmailKey), QJsonValue(u""_qs));
        } else {
            QCOMPARE(m_server->requestCount(), 0);
            // The address is stored by a send, so a refused one must leave the key absent.
            QVERIFY(!UserDefaults::standard().contains(FeedbackForm::kEmailKey));
        }
    }

    void sendingThenSent()
    {
        // A held reply keeps the request open until finishHeld(), so the form can be examined
        // during the send without racing the server.
        m_server->enqueue(Reply::held(201));
        m_controller->view()->findChild<QPushButton *>(u"kind.domanda"_qs)->click();
        type(u"Come si cambia voce?"_qs);
        // A no-break space, a blank and a tab surround the address. They are cut from what is
        // sent, but the stored value and the field keep the text as typed.
        email()->setText(u"\u00a0 a@b.it\t"_qs);
        sendButton()->click();

        QCOMPARE(m_controller->form()->state(), State::sending);
        QCOMPARE(sendButton()->text(), u"Invio…"_qs);
        QVERIFY(!sendButton()->isEnabled());
        QCOMPARE(cancelButton()->text(), u"Annulla"_qs);
        QVERIFY(cancelButton()->isEnabled());
        // Already stored while the server still holds its answer, so the address is kept whatever
        // the outcome.
        QCOMPARE(UserDefaults::standard().stringValue(FeedbackForm::kEmailKey),
                 std::optional<QString>(u"\u00a0 a@b.it\t"_qs));
        // lastBody() has something to read only after the request has arrived.
        QTRY_COMPARE(m_server->requestCount(), 1);
        QCOMPARE(lastBody().value(u"email").toString(), u"a@b.it"_qs);
        QCOMPARE(lastBody().value(u"type").toString(), u"domanda"_qs);
        QCOMPARE(lastBody().value(u"message").toString(), u"Come si cambia voce?"_qs);

        // 201 and no body at all: accepted, and sent once.
        QVERIFY(m_server->finishHeld());
        QTRY_COMPARE(m_controller->form()->state(), State::sent);
        QVERIFY(thanks()->isVisible());
        QVERIFY(!error()->isVisible());
        QVERIFY(!sendButton()->isVisible());
        QCOMPARE(cancelButton()->text(), u"Chiudi"_qs);
        // Only the message is cleared after a success; the address and the chosen kind stay.
        QCOMPARE(message()->toPlainText(), u""_qs);
        QCOMPARE(email()->text(), u"\u00a0 a@b.it\t"_qs);
        QVERIFY(m_controller->view()->findChild<QPushButton *>(u"kind.domanda"_qs)->isChecked());
        QCOMPARE(m_server->requestCount(), 1);
        QVERIFY(m_controller->window()->isVisible()); // nothing closes it by itself

        cancelButton()->click();
        QVERIFY(!m_controller->window()->isVisible());
    }

    // The server's words as plain text: markup is shown as written, a link is not one.
    void failureShown()
    {
        // QLabel's default format guesses from the text and would render this tag as a link, hence
        // the checks on the text format and on external links below.
        const QByteArray markup = "<a href='https://x.example'>Aggiorna</a> e riprova";
        // The "message" field of the JSON body becomes the error text, even with status 500.
        m_server->enqueue(
            Reply::json(500, QJsonDocument(QJsonObject{{u"message"_qs, QString::fromUtf8(markup)}})
                                 .toJson(QJsonDocument::Compact)));
        type(u"Non parte"_qs);
        sendButton()->click();
        QTRY_COMPARE(m_controller->form()->state(), State::failed);

        QVERIFY(error()->isVisible());
        QCOMPARE(error()->text(), QString::fromUtf8(markup));
        QCOMPARE(error()->textFormat(), Qt::PlainText);
        QVERIFY(!error()->openExternalLinks());
        QVERIFY(!thanks()->isVisible());
        QCOMPARE(message()->toPlainText(), u"Non parte"_qs); // kept for another try
        QCOMPARE(sendButton()->text(), u"Invia"_qs);
        QVERIFY(sendButton()->isEnabled());

        // Editing leaves the error; the next send hides it while it lasts.
        QTest::keyClicks(message(), u" ancora"_qs);
        QVERIFY(error()->isVisible());
        // Held, so that the hidden error can be seen while the second send lasts.
        m_server->enqueue(Reply::held(500));
        sendButton()->click();
        QVERIFY(!error()->isVisible());
        QTRY_COMPARE(m_server->requestCount(), 2);
        QVERIFY(m_server->finishHeld());
        QTRY_COMPARE(m_controller->form()->state(), State::failed);
        // This reply carries no body, so the client's own general text takes the place of the
        // server's words.
        QCOMPARE(error()->text(), FeedbackClient::kFailed);
    }

    void unreachableShown()
    {
        // The shell still names the old port, so the connection itself fails. That has its own
        // text, different from the one for a bad answer.
        m_server.reset(); // nothing listens on the feed's port any more
        type(u"Prova"_qs);
        sendButton()->click();
        QTRY_COMPARE(m_controller->form()->state(), State::failed);
        QCOMPARE(error()->text(), FeedbackClient::kUnreachable);
    }

    void showAgainGivesAFreshForm()
    {
        // Stored after init() has opened the window, so only the next opening can pick it up.
        UserDefaults::standard().setValue(FeedbackForm::kEmailKey, u"io@example.org"_qs);
        m_controller->view()->findChild<QPushButton *>(u"kind.altro"_qs)->click();
        type(u"Una bozza"_qs);
        email()->setText(u"altro@example.org"_qs);
        // QPointer turns null when the form is deleted, which shows below that the old form does
        // not linger.
        QPointer<FeedbackForm> old = m_controller->form();

        m_controller->show();
        QVERIFY(m_controller->form() != old.data());
        // Waits, because the old form may be deleted only in a later turn of the event loop.
        QTRY_VERIFY(old.isNull());
        QCOMPARE(m_controller->form()->type(), u"idea"_qs);
        QCOMPARE(message()->toPlainText(), u""_qs);
        // The stored address comes back, not the one typed into the draft: that one was never sent
        // and so never stored.
        QCOMPARE(email()->text(), u"io@example.org"_qs);
        QVERIFY(m_controller->view()->findChild<QPushButton *>(u"kind.idea"_qs)->isChecked());
        QVERIFY(m_controller->window()->isVisible());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Centres are whole pixels, so rounding may shift each axis by one; a distance of two
        // allows for both.
        QVERIFY2((m_controller->window()->frameGeometry().center() - screen.center())
                         .manhattanLength() <= 2,
                 qPrintable(u"%1,%2 %3x%4 in %5x%6"_qs.arg(m_controller->window()->x())
                                .arg(m_controller->window()->y())
                                .arg(m_controller->window()->width())
                                .arg(m_controller->window()->height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }

    // Closing hides the window; the send goes on, its e-mail is stored, and an opening during
    // it shows a fresh form that the late outcome leaves alone.
    void closeOrReopenDuringSend()
    {
        // Written through a reference by the coroutine, so the test must not end before the send
        // has returned.
        bool returned = false;
        m_controller->setSenderForTesting([this, &returned](QString type, QString message,
                                                            QString email) {
            // The real client still does the sending; the wrapper only notes when it is done.
            return noted(FeedbackClient::sendFeedback(m_shell, type, message, email), &returned);
        });
        // The form opened by init() was made before the sender was replaced; this opening makes
        // one after it.
        m_controller->show();
        m_server->enqueue(Reply::held(200));
        type(u"Chiudo subito"_qs);
        email()->setFocus();
        QTest::keyClicks(email(), u"x@y.it"_qs);
        QTest::keyClick(email(), Qt::Key_Return);
        QCOMPARE(m_controller->form()->state(), State::sending);
        QTest::keyClick(email(), Qt::Key_Escape);
        QVERIFY(!m_controller->window()->isVisible());
        // The request arrives although Escape has already hidden the window.
        QTRY_COMPARE(m_server->requestCount(), 1);

        m_controller->show();
        QCOMPARE(m_controller->form()->state(), State::editing);
        QVERIFY(m_server->pushPiece("{\"message\":\"Grazie\"}"));
        QVERIFY(m_server->finishHeld());
        // Without this wait the checks below could run before the late outcome arrives and would
        // prove nothing.
        QTRY_VERIFY(returned);
        QCOMPARE(m_controller->form()->state(), State::editing);
        QVERIFY(!thanks()->isVisible());
        // The first form stored this address when its send began, so the new form opens with it.
        QCOMPARE(email()->text(), u"x@y.it"_qs);
        QCOMPARE(m_server->requestCount(), 1);
    }
};

QTEST_MAIN(TestFeedbackWindow)
#include "tst_feedbackwindow.moc"
