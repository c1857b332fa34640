// Renders the floating translation panel in its main states on the current X display and saves
// one PNG per state: working, done, failed, reading aloud with the word highlighted, and editing
// the source. scripts/screenshots runs it under Xvfb, with and
// without a compositor.
//
//   vel_panel_screenshots [--compositor] [--dark] <folder> [suffix]
//
// --compositor starts xcompmgr first and waits until it owns the compositing selection;
// --dark gives the program a dark palette.
#include "FakeEngineClients.h"
#include "ScreenshotKit.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "engines/EngineCatalog.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/PopIn.h"
#include "platform/x11/FloatingPanel.h"

#include <QApplication>

namespace {

const QString kSource =
    QStringLiteral("Domani mattina andiamo al mercato a comprare la frutta. Poi passiamo dalla "
                   "nonna, che ci aspetta per pranzo.");
// The reading state looks up "market" in this text and highlights six letters from there, so a new
// wording must keep that word or change the lookup with it.
const QString kResult = QStringLiteral("Tomorrow morning we are going to the market to buy "
                                       "fruit. Then we will stop by grandma's, who is expecting "
                                       "us for lunch.");

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const auto args = ScreenshotKit::parseArguments(
        app.arguments(),
        ScreenshotKit::AcceptCompositor | ScreenshotKit::AcceptDark | ScreenshotKit::AcceptSuffix);
    if (!args)
        return 2;
    const QString &folder = args->folder;
    const QString &suffix = args->suffix;

    // Comes before the symbol sheet, which takes its background and ink from the application
    // palette at the moment it is drawn.
    if (args->dark)
        ScreenshotKit::useDarkPalette();
    ScreenshotKit::save(
        ScreenshotKit::symbolSheet(
            {QStringLiteral("speaker.wave.2"), QStringLiteral("pause.fill"),
             QStringLiteral("play.fill"), QStringLiteral("doc.on.doc"), QStringLiteral("xmark"),
             QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("checkmark"),
             QStringLiteral("sparkles"), QStringLiteral("engine.combustion"),
             QStringLiteral("character.book.closed")}),
        folder, QStringLiteral("symbols"), suffix);

    // Lives in main's scope, so its destructor stops xcmpmgr on every return below, including the
    // one after a failed start.
    ScreenshotKit::Compositor xcompmgr;
    if (args->compositor && !xcompmgr.start())
        return 1;

    TestEnvironment env;
    SystemVoiceSpeech::chooseSystemVoice();

    ScreenshotKit::Backdrop backdrop(QStringLiteral("Velmoranth · testo dietro il pannello"));
    backdrop.showOnScreen();

    FakeEngineClients clients;
    PanelModel model(&clients);
    // An hour is far longer than the run, so the delayed history step does not come due between
    // pictures.
    model.setHistoryDelay(std::chrono::hours(1));
    SystemVoiceSpeech speech;

    FloatingPanel panel;
    // The one position that the anchor, the view's actions and the shot helper share by reference.
    // A move through moveTopLeft therefore also changes where the next picture places the panel.
    QPoint topLeft(160, 120);
    panel.anchor = [&] { return topLeft; };
    PanelView::Actions actions;
    actions.close = [&] { panel.hide(); };
    actions.beginEditing = [&] { panel.makeKeyAndOrderFront(); };
    actions.topLeft = [&] { return topLeft; };
    actions.moveTopLeft = [&](QPoint p) {
        topLeft = p;
        panel.move(p);
    };
    auto *view = new PanelView(model, speech.controller(), actions);
    panel.setContent(view);

    // Takes one picture: the panel is hidden, `prepare` sets the model up, and only then is the
    // panel shown again. `after` is for changes that need the panel already on screen; it runs
    // once the opening has settled and gets 400 ms of its own.
    const auto shot = [&](const QString &name, const std::function<void()> &prepare,
                          const std::function<void()> &after = {}) {
        panel.hide();
        prepare();
        model.raiseShowToken();
        panel.move(topLeft);
        panel.orderFront();
        // The pop-in has to be over before the grab, or the panel would be caught partway; the
        // extra 300 ms leave room for the last repaints.
        ScreenshotKit::pause(PopIn::durationMs + 300);
        if (after) {
            after();
            ScreenshotKit::pause(400);
        }
        // Read from the screen, so that the backdrop and whatever the compositor blends are in the
        // picture. The 30 pixels added on each side make a 400 by 200 panel a 460 by 260 image.
        ScreenshotKit::save(ScreenshotKit::grabScreen(panel.geometry().adjusted(-30, -30, 30, 30)),
                            folder, name, suffix);
    };

    shot(QStringLiteral("panel-working"), [&] {
        // Holding this engine's answer back keeps the translation unfinished while the picture is
        // taken.
        clients.held = {QStringLiteral("ollama")};
        model.start(kSource);
    });
    // The hold is lifted before the release, so that the translations started from here on are
    // answered without waiting.
    clients.held.clear();
    clients.release();
    shot(QStringLiteral("panel-done"), [&] {
        // The local model fails before DeepL answers.
        clients.replies.clear();
        clients.replies[QStringLiteral("ollama")] =
            EngineOutcome::failure(QStringLiteral("Ollama: non raggiungibile"));
        clients.replies[QStringLiteral("deepl")] = EngineOutcome::success(kResult);
        model.start(kSource);
    });
    // A short translation: the narrowest panel, whose footer still shows the whole language.
    shot(QStringLiteral("panel-done-short"), [&] {
        // Dropping the earlier replies matters: the long DeepL result from the previous state
        // would otherwise still be there to answer.
        clients.replies.clear();
        clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(QStringLiteral("Ciao!"));
        model.start(QStringLiteral("Hello!"));
    });
    shot(QStringLiteral("panel-failed"), [&] {
        // With no replies left, no engine has a translation to give.
        clients.replies.clear();
        model.start(kSource);
    });
    shot(
        QStringLiteral("panel-reading"),
        [&] {
            clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(kResult);
            model.start(kSource);
        },
        [&] {
            // Runs in the second step because it reads model.result(), which must hold the
            // finished translation by then.
            speech.controller().start(QStringLiteral("panel.result"), model.result(),
                                      QStringLiteral("en"), 0);
            // The offset is counted in kResult, so it fits the spoken text only while the model's
            // result is that same string. Here "market" starts at 37 and the six letters cover 37
            // to 42.
            const int at = int(kResult.indexOf(QStringLiteral("market")));
            speech.voice().word(at, 6);
        });
    // Ends the reading before the next state, so that no highlight carries over into the editing
    // picture.
    speech.controller().stop();
    shot(
        QStringLiteral("panel-editing"),
        [&] {
            clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(kResult);
            model.start(kSource);
        },
        [&] { view->startEditing(PanelView::Field::source); });
    return 0;
}
