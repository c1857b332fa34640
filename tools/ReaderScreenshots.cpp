// Renders the reader window on the current X display and saves one PNG per state: reading with
// the sentence and word highlighted, shown paused with text read from the screen (the read-area
// menu in the footer), and at its narrowest. scripts/screenshots runs it under Xvfb, with and
// without a compositor.
//
//   vel_reader_screenshots [--compositor] [--dark] <folder> [suffix]
#include "Reader/ReaderPanel.h"
#include "Reader/ReaderView.h"
#include "Reader/ReaderWindowController.h"
#include "ScreenshotKit.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/PopIn.h"
#include "platform/UserDefaults.h"

#include <QApplication>

namespace {

const QString kText = QStringLiteral(
    "Il treno regionale parte alle nove dalla stazione centrale. Arriva a Roma poco prima di "
    "pranzo, dopo una breve sosta a Orvieto. Chi scende a Orte trova la coincidenza per Viterbo "
    "sul binario accanto.");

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

    ScreenshotKit::Compositor xcompmgr;
    if (args->compositor && !xcompmgr.start())
        return 1;
    if (args->dark)
        ScreenshotKit::useDarkPalette();

    TestEnvironment env;
    SystemVoiceSpeech::chooseSystemVoice();

    ScreenshotKit::Backdrop backdrop(QStringLiteral("Velmoranth · testo dietro il lettore"));
    backdrop.showOnScreen();

    SystemVoiceSpeech speech;
    ReaderWindowController reader(speech.controller());
    UserDefaults::standard().setValue(QStringLiteral("reader.x"), 160.0);
    UserDefaults::standard().setValue(QStringLiteral("reader.y"), 120.0);

    const auto shot = [&](const QString &name) {
        ScreenshotKit::pause(PopIn::durationMs + 300);
        ScreenshotKit::save(
            ScreenshotKit::grabScreen(reader.panel()->geometry().adjusted(-30, -30, 30, 30)),
            folder, name, suffix);
    };

    // Reading, the voice at "Roma".
    reader.show(kText, QStringLiteral("it"), true);
    const QString spoken = speech.voice().last().text;
    speech.voice().word(int(spoken.indexOf(QStringLiteral("Roma"))), 4);
    shot(QStringLiteral("reader-reading"));

    // Shown paused with text read from the screen (the session window's collapse, or a re-read).
    reader.hide();
    reader.model().setFromOCR(true);
    reader.show(QStringLiteral("Chi scende a Orte trova la coincidenza per Viterbo sul binario "
                               "accanto."),
                QStringLiteral("it"), false);
    shot(QStringLiteral("reader-paused-screen-text"));

    // Made as narrow as it goes by its left edge.
    reader.view()->edgeBegin();
    reader.view()->edgeDrag(200, 0, true, false, false);
    reader.view()->edgeEnd();
    shot(QStringLiteral("reader-narrowest"));
    reader.hide();

    return 0;
}
