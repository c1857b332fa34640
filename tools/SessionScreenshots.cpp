// Renders the session window on the current X display and saves one PNG per state: translating
// with the history column shown (a few entries), and reading aloud with the word highlighted.
// scripts/screenshots runs it under Xvfb.
//
//   vel_session_screenshots [--dark] <folder> [suffix]
#include "FakeEngineClients.h"
#include "ScreenshotKit.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/HistoryStore.h"
#include "panel/HistoryView.h"
#include "panel/PanelModel.h"
#include "panel/SessionController.h"
#include "panel/SessionView.h"

#include <QApplication>
#include <QScreen>

namespace {

// The reading state looks for "mercato" in this text, so a new wording must keep the word or
// change the lookup with it.
const QString kSource = QStringLiteral(
    "Domani mattina andiamo al mercato a comprare la frutta. Poi passiamo dalla nonna, che ci "
    "aspetta per pranzo.");
const QString kResult = QStringLiteral(
    "Tomorrow morning we are going to the market to buy fruit. Then we will stop by grandma's, "
    "who is expecting us for lunch.");

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const auto args = ScreenshotKit::parseArguments(
        app.arguments(), ScreenshotKit::AcceptDark | ScreenshotKit::AcceptSuffix);
    if (!args)
        return 2;
    if (args->dark)
        ScreenshotKit::useDarkPalette();

    TestEnvironment env;
    SystemVoiceSpeech::chooseSystemVoice();

    // A few entries, the newest an hour old.
    HistoryStore history(env.supportDir() + QStringLiteral("/cronologia.json"));
    QDateTime now = QDateTime::currentDateTime();
    // The store's clock reads this variable by reference, so each new value dates the entries
    // added after it. Setting it after an add would be too late for that entry.
    QDateTime when = now.addDays(-400);
    history.setClock([&] { return when; });
    history.addTranslation(QStringLiteral("Il treno per Bologna parte dal binario 4."),
                           QStringLiteral("The train to Bologna leaves from platform 4."),
                           QStringLiteral("it"), QStringLiteral("en"), QStringLiteral("DeepL"));
    // A day and an hour back. With 400 days, three hours and one hour for the others, the entries
    // spread over recent and old dates and go in oldest first.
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
    // Set before either model starts a translation, since the panel model and the session share
    // these clients.
    clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(kResult);
    SystemVoiceSpeech speech;
    SessionController session(&clients, speech.controller(), history);
    // Longer than the whole run, here and for the panel model below, so the delayed history step
    // does not come due and the column keeps to the entries prepared above.
    session.model().setHistoryDelay(std::chrono::hours(1));

    // Grabs the session window by its id instead of an area of the desktop, so no margin or
    // backdrop is needed. The half second lets the window be mapped, moved and painted first.
    const auto shot = [&](const QString &name) {
        ScreenshotKit::pause(500);
        const QPixmap image =
            QGuiApplication::primaryScreen()->grabWindow(session.window()->winId());
        ScreenshotKit::save(image.toImage(), args->folder, name, args->suffix);
    };

    PanelModel panel(&clients);
    panel.setHistoryDelay(std::chrono::hours(1));
    // The translation starts in a panel model that has no window of its own, and that model is
    // then passed to show, so the session opens on a text already under way.
    panel.start(kSource);
    session.show(&panel);
    session.window()->move(20, 20);
    shot(QStringLiteral("session-translate-history"));

    // The mode is changed while the window is already open, before the voice starts, so that the
    // text is shown for reading when the word is marked.
    SessionView::setStoredMode(QStringLiteral("read"));
    // Speaks the session's own source, while the word's offset below is counted in kSource. The
    // two agree only as long as the session holds that same text.
    speech.controller().start(QStringLiteral("session.source"), session.model().source(),
                              QStringLiteral("it"), 0);
    // "mercato" starts at 26, so its seven letters cover 26 to 32.
    const int word = int(kSource.indexOf(QStringLiteral("mercato")));
    speech.voice().word(word, 7);
    ScreenshotKit::pause(100);
    shot(QStringLiteral("session-read"));
    speech.controller().stop();
    // Done explicitly while `env`, whose support folder holds the history file, is still in scope.
    history.flush();
    return 0;
}
