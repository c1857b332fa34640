// Renders the session window on the current X display and saves one PNG per state: translating
// with the history column shown (a few entries), and reading aloud with the word highlighted.
// scripts/screenshots runs it under Xvfb.
//
//   vel_session_screenshots [--dark] <folder> [suffix]
#include "FakeEngineClients.h"
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/HistoryStore.h"
#include "panel/HistoryView.h"
#include "panel/PanelModel.h"
#include "panel/SessionController.h"
#include "panel/SessionView.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>

#include <cstdio>

namespace {

const QString kSource = QStringLiteral(
    "Domani mattina andiamo al mercato a comprare la frutta. Poi passiamo dalla nonna, che ci "
    "aspetta per pranzo.");
const QString kResult = QStringLiteral(
    "Tomorrow morning we are going to the market to buy fruit. Then we will stop by grandma's, "
    "who is expecting us for lunch.");

void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--dark] <folder> [suffix]\n", argv[0]);
        return 2;
    }
    const QString folder = args.value(0);
    const QString suffix = args.value(1);
    QDir().mkpath(folder);
    if (dark) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x31));
        p.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xec));
        p.setColor(QPalette::Base, QColor(0x1f, 0x20, 0x23));
        p.setColor(QPalette::Text, QColor(0xec, 0xec, 0xec));
        p.setColor(QPalette::Button, QColor(0x35, 0x37, 0x3b));
        p.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xec));
        QApplication::setPalette(p);
    }

    TestEnvironment env;
    UserDefaults::standard().setValue(QStringLiteral("voiceEngine"), QStringLiteral("system"));
    Voices::setInstalledVoices([] { return QList<SystemVoiceInfo>{}; });

    // A few entries, the newest an hour old.
    HistoryStore history(env.supportDir() + QStringLiteral("/cronologia.json"));
    QDateTime now = QDateTime::currentDateTime();
    QDateTime when = now.addDays(-400);
    history.setClock([&] { return when; });
    history.addTranslation(QStringLiteral("Il treno per Bologna parte dal binario 4."),
                           QStringLiteral("The train to Bologna leaves from platform 4."),
                           QStringLiteral("it"), QStringLiteral("en"), QStringLiteral("DeepL"));
    when = now.addDays(-1).addSecs(-3600);
    history.addReading(QStringLiteral("La biblioteca resta chiusa per lavori fino a lunedì "
                                      "prossimo; i prestiti scadono il giorno dopo."),
                       QStringLiteral("it"));
    when = now.addSecs(-3 * 3600);
    history.addTranslation(QStringLiteral("Where is the nearest pharmacy?"),
                           QStringLiteral("Dov'è la farmacia più vicina?"), QStringLiteral("en"),
                           QStringLiteral("it"), QStringLiteral("Google"));
    when = now.addSecs(-3600);
    history.addTranslation(QStringLiteral("Wir sehen uns morgen im Büro."),
                           QStringLiteral("Ci vediamo domani in ufficio."), QStringLiteral("de"),
                           QStringLiteral("it"), QStringLiteral("DeepL"));

    FakeEngineClients clients;
    clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(kResult);
    SystemVoiceSpeech speech;
    SessionController session(&clients, speech.controller(), history);
    session.model().setHistoryDelay(std::chrono::hours(1));

    const auto shot = [&](const QString &name) {
        pause(500);
        QWidget *window = session.window();
        const QPixmap image = QGuiApplication::primaryScreen()->grabWindow(window->winId());
        const QString file = QDir(folder).filePath(name + suffix + QStringLiteral(".png"));
        image.save(file);
        std::printf("%s\n", qPrintable(file));
    };

    PanelModel panel(&clients);
    panel.setHistoryDelay(std::chrono::hours(1));
    panel.start(kSource);
    session.show(&panel);
    session.window()->move(20, 20);
    shot(QStringLiteral("session-translate-history"));

    SessionView::setStoredMode(QStringLiteral("read"));
    speech.controller().start(QStringLiteral("session.source"), session.model().source(),
                              QStringLiteral("it"), 0);
    const int word = int(kSource.indexOf(QStringLiteral("mercato")));
    speech.voice().word(word, 7);
    pause(100);
    shot(QStringLiteral("session-read"));
    speech.controller().stop();
    history.flush();
    return 0;
}
