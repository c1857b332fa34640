// Renders the typing panel in its states on the current X display and saves one PNG per state:
// empty, translating, done, failed, a longer text, and the notice of a paste that could not be
// done. scripts/screenshots runs it under Xvfb, with and without a compositor.
//
//   vel_typing_screenshots [--compositor] [--dark] <folder> [suffix]
#include "FakeClipboard.h"
#include "FakeClock.h"
#include "FakeEngineClients.h"
#include "FakeKeyPoster.h"
#include "ScreenshotKit.h"
#include "TestEnvironment.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/TypingController.h"
#include "panel/PanelModel.h"
#include "panel/PlainTextEditor.h"
#include "panel/PopIn.h"
#include "panel/TypingView.h"
#include "platform/x11/FloatingPanel.h"

#include <QApplication>

// One controller serves all the pictures, and the scripted replies stay in place from one state to
// the next. The order of the shots therefore matters: a state that needs other answers must
// replace or clear what the one before it left.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const auto args = ScreenshotKit::parseArguments(
        app.arguments(),
        ScreenshotKit::AcceptCompositor | ScreenshotKit::AcceptDark | ScreenshotKit::AcceptSuffix);
    if (!args)
        return 2;

    // Declared in main's scope, so xcompmgr is stopped on every way out, and started before any
    // window is shown.
    ScreenshotKit::Compositor xcompmgr;
    if (args->compositor && !xcompmgr.start())
        return 1;
    if (args->dark)
        ScreenshotKit::useDarkPalette();

    TestEnvironment env;
    ScreenshotKit::Backdrop backdrop(QStringLiteral("Velmoranth · testo dietro il pannello"));
    backdrop.showOnScreen();

    FakeClock clock;
    FakeClipboard clipboard;
    FakeKeyPoster keys;
    ClipboardWatch watch(
        clock, [] { return QString(); }, [] { return false; });
    ClipboardLock lock;
    FakeEngineClients clients;
    TypingController controller(clipboard, keys, watch, lock, &clients);
    // Empty functions take the place of the desktop hooks, so that showing and hiding the panel
    // neither prepares nor activates other windows.
    controller.desktop.prewarm = [] {};
    controller.desktop.activate = [](unsigned long) {};
    controller.model().setHistoryDelay(std::chrono::hours(1));
    // Typed text would otherwise start a translation by itself after the usual delay. With an
    // hour's wait, only the explicit model.start calls do, and each picture shows the run it asked
    // for.
    controller.view()->setDebounceDelay(std::chrono::hours(1));
    PanelModel &model = controller.model();

    // The source goes in through the model, not through key events. The cursor is then put at the
    // end, where it would stand after real typing.
    const auto typed = [&](const QString &source) {
        model.setSource(source);
        controller.view()->editor()->moveCursor(QTextCursor::End);
    };
    // Hiding first makes each picture begin with a newly opened panel. `prepare` runs after show,
    // so nothing that opening does can undo the state it sets.
    const auto shot = [&](const QString &name, const std::function<void()> &prepare) {
        controller.hide();
        controller.show();
        prepare();
        // Covers the pop-in as well as the work `prepare` has just started, with 300 ms to spare
        // for the final repaint.
        ScreenshotKit::pause(PopIn::durationMs + 300);
        ScreenshotKit::save(
            ScreenshotKit::grabScreen(controller.panel()->geometry().adjusted(-30, -30, 30, 30)),
            args->folder, name, args->suffix);
    };

    const QString source = QStringLiteral("Ci vediamo domani alle dieci davanti alla stazione?");
    const QString result = QStringLiteral("See you tomorrow at ten in front of the station?");
    shot(QStringLiteral("typing-empty"), [] {});
    shot(QStringLiteral("typing-working"), [&] {
        // The engine's answer is held back, which keeps the panel in its translating state for the
        // picture.
        clients.held = {QStringLiteral("ollama")};
        typed(source);
        model.start(source);
    });
    // The hold goes before the release, so that the runs in the following states are answered at
    // once.
    clients.held.clear();
    clients.release();
    shot(QStringLiteral("typing-done"), [&] {
        clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(result);
        typed(source);
        model.start(source);
    });
    shot(QStringLiteral("typing-long"), [&] {
        const QString longSource =
            QStringLiteral("Grazie per la risposta rapida. Confermo l'appuntamento di domani "
                           "mattina; porterò io i documenti firmati e le copie del contratto, "
                           "così possiamo chiudere tutto prima di pranzo.");
        // Replaces the short reply left by the previous state, which would otherwise be shown
        // under the long source.
        clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(
            QStringLiteral("Thanks for the quick reply. I confirm tomorrow morning's "
                           "appointment; I will bring the signed documents and the copies of "
                           "the contract, so we can wrap everything up before lunch."));
        typed(longSource);
        model.start(longSource);
    });
    shot(QStringLiteral("typing-failed"), [&] {
        // Removes the leftover reply, so no engine has a translation to offer for this run.
        clients.replies.clear();
        typed(source);
        model.start(source);
    });
    shot(QStringLiteral("typing-notice"), [&] {
        // The failed state cleared the replies, so the translation has to be supplied again for
        // the notice to appear beside a finished result.
        clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(result);
        typed(source);
        model.start(source);
        // No paste is attempted: the notice is set directly, with its wording taken from the
        // controller's own messageFor, so the picture follows any change to that text. It comes
        // after start, so that starting the translation cannot clear it.
        controller.view()->setNotice(
            TypingController::messageFor(TypingController::PasteOutcome::NoSafeKey));
    });
    return 0;
}
