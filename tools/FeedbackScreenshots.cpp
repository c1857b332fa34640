// Renders the feedback window in its states (empty, sending, sent, failed) against an
// in-process mock server and saves one PNG per state.
//
//   vel_feedback_screenshots [--dark] <folder>
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "settings/FeedbackForm.h"
#include "settings/FeedbackView.h"
#include "settings/FeedbackWindowController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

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
    QStringList args = app.arguments().mid(1);
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--dark] <folder>\n", argv[0]);
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark)
        QApplication::setPalette(darkPalette());
    const QDir folder(args.value(0));
    QDir().mkpath(folder.path());
    const QString suffix = dark ? QStringLiteral("-dark") : QString();

    TestEnvironment env; // no stored e-mail, no stored feeds
    MockHttpServer server;
    const QString feed = server.baseUrl().toString() + QStringLiteral("/f/appcast.xml");
    FeedbackWindowController controller(
        {[] { return QStringLiteral("0.1.0 (?)"); }, [feed] { return std::optional(feed); },
         [](const std::optional<QString> &baked) { return baked; }});

    const auto shoot = [&](const QString &state) {
        settle();
        controller.window()->grab().save(
            folder.filePath(QStringLiteral("feedback-") + state + suffix + QStringLiteral(".png")));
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

    server.enqueue(MockHttpServer::Reply::held(200));
    fill();
    send();
    waitUntil([&] { return server.requestCount() == 1; });
    shoot(QStringLiteral("sending"));
    server.finishHeld();
    waitUntil([&] { return controller.form()->state() == FeedbackForm::State::sent; });
    shoot(QStringLiteral("sent"));

    server.enqueue(MockHttpServer::Reply::json(
        503, QJsonDocument(QJsonObject{{QStringLiteral("message"),
                                        QStringLiteral("Il servizio è in manutenzione: riprova "
                                                       "tra qualche minuto, grazie.")}})
                 .toJson(QJsonDocument::Compact)));
    controller.show();
    fill();
    send();
    if (!waitUntil([&] { return controller.form()->state() == FeedbackForm::State::failed; })) {
        std::fprintf(stderr, "the failure never showed\n");
        return 1;
    }
    shoot(QStringLiteral("error"));
    return 0;
}
