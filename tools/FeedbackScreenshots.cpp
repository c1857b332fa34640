// Renders the feedback window in its states (empty, sending, sent, failed) against an
// in-process mock server and saves one PNG per state.
//
//   vel_feedback_screenshots [--dark] <folder>
#include "MockHttpServer.h"
#include "ScreenshotKit.h"
#include "TestEnvironment.h"
#include "settings/FeedbackForm.h"
#include "settings/FeedbackView.h"
#include "settings/FeedbackWindowController.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>

#include <cstdio>

namespace {

// Ten passes rather than one, because handling one batch of events can post the next (a layout
// request, then a repaint). It returns as soon as the passes are done and waits for nothing to
// arrive, so anything that depends on the server goes through ScreenshotKit::waitUntil first.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    p.setColor(QPalette::Mid, QColor(0x5a, 0x5a, 0x60));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xb5));
    return p;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Only --dark is accepted here, so exactly one other word, the folder, must remain. The suffix
    // then comes from the flag: "feedback-sent.png" in light, "feedback-sent-dark.png" in dark,
    // and both sets can share a folder.
    const auto args = ScreenshotKit::parseArguments(app.arguments(), ScreenshotKit::AcceptDark);
    if (!args)
        return 2;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (args->dark)
        QApplication::setPalette(darkPalette());

    TestEnvironment env; // no stored e-mail, no stored feeds
    MockHttpServer server;
    // The feed address is built on the mock server's own base URL, and the third callback returns
    // the value it is given unchanged.
    const QString feed = server.baseUrl().toString() + QStringLiteral("/f/appcast.xml");
    FeedbackWindowController controller(
        {[] { return QStringLiteral("0.1.0 (?)"); }, [feed] { return std::optional(feed); },
         [](const std::optional<QString> &baked) { return baked; }});

    // The window is rendered through QWidget::grab, not read from the screen, so windows lying
    // over it do not matter. Pending events are handled first, or a state just reached might not
    // be laid out yet.
    const auto shoot = [&](const QString &state) {
        settle();
        ScreenshotKit::save(controller.window()->grab().toImage(), args->folder,
                            QStringLiteral("feedback-") + state, args->suffix);
    };
    const auto fill = [&] {
        auto *view = controller.view();
        view->findChild<QPushButton *>(QStringLiteral("kind.problema"))->click();
        view->findChild<QPlainTextEdit *>(QStringLiteral("message"))
            ->setPlainText(QStringLiteral("La lettura ad alta voce si ferma dopo la prima frase "
                                          "quando il testo viene dal riquadro di traduzione."));
        view->findChild<QLineEdit *>(QStringLiteral("email"))
            ->setText(QStringLiteral("anna@example.org"));
    };
    const auto send = [&] { controller.view()->findChild<QPushButton *>("send")->click(); };

    controller.show();
    shoot(QStringLiteral("empty"));

    // The reply has to be queued before the click. It is a held one, so the form stays in its
    // sending state until finishHeld lets the answer go.
    server.enqueue(MockHttpServer::Reply::held(200));
    fill();
    send();
    // Waits for the request to reach the server, which shows that the click has led to a real
    // submission before the picture is taken.
    ScreenshotKit::waitUntil([&] { return server.requestCount() == 1; }, 10000);
    shoot(QStringLiteral("sending"));
    // Must follow the "sending" picture: once the reply is released, the form can move on to sent
    // at the next turn of the event loop.
    server.finishHeld();
    ScreenshotKit::waitUntil(
        [&] { return controller.form()->state() == FeedbackForm::State::sent; }, 10000);
    shoot(QStringLiteral("sent"));

    server.enqueue(MockHttpServer::Reply::json(
        503, QJsonDocument(QJsonObject{{QStringLiteral("message"),
                                        QStringLiteral("Il servizio è in manutenzione: riprova "
                                                       "tra qualche minuto, grazie.")}})
                 .toJson(QJsonDocument::Compact)));
    // The window is shown and the fields filled again, since the first submission has already
    // ended in the sent state.
    controller.show();
    fill();
    send();
    // The 503 reply should bring the form to failed. If that takes longer than ten seconds the run
    // ends with 1, so no picture of another state is saved under the name "feedback-error".
    if (!ScreenshotKit::waitUntil(
            [&] { return controller.form()->state() == FeedbackForm::State::failed; }, 10000)) {
        std::fprintf(stderr, "the failure never showed\n");
        return 1;
    }
    shoot(QStringLiteral("error"));
    return 0;
}
