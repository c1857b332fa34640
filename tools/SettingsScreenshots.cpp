// Renders the settings window on each of its tabs on the current X display and saves one PNG per
// tab ("settings-<tag>.png"; a tab taller than the window is shot again scrolled to its end),
// the shortcuts tab while a recorder records and another shows its warning, and the general
// tab in reader-only mode. scripts/screenshots runs it under Xvfb.
//
//   vel_settings_screenshots [--dark] <folder> [suffix]
#include "ScreenshotKit.h"
#include "TestEnvironment.h"
#include "app/ShortcutCenter.h"
#include "app/Updater.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsController.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutRecorder.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const auto args = ScreenshotKit::parseArguments(
        app.arguments(), ScreenshotKit::AcceptDark | ScreenshotKit::AcceptSuffix);
    if (!args)
        return 2;
    if (args->dark)
        ScreenshotKit::useDarkPalette();

    const auto save = [&](const QImage &image, const QString &name) {
        ScreenshotKit::save(image, args->folder, name, args->suffix);
    };

    // The symbols the settings add, large.
    save(ScreenshotKit::symbolSheet(
             {QStringLiteral("keyboard"), QStringLiteral("character.bubble"),
              QStringLiteral("text.viewfinder"), QStringLiteral("speaker.wave.2"),
              QStringLiteral("slider.horizontal.3"), QStringLiteral("xmark.circle.fill")}),
         QStringLiteral("settings-symbols"));

    TestEnvironment env;
    // Paths read as they do for a user: ~/.local/share/Velmoranth.
    qputenv("HOME", QFile::encodeName(env.root()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(env.root() + QStringLiteral("/.local/share")));
    ShortcutCenter center;
    Updater updater;
    SettingsController controller(center, updater);
    controller.show();
    SettingsView *window = controller.window();
    ScreenshotKit::pause(300);

    const auto shoot = [&](const QString &name) {
        ScreenshotKit::pause(150);
        save(window->grab().toImage(), name);
    };
    // Every tab the view has, so tabs added later are shot too.
    const auto shootTabs = [&](const QString &prefix) {
        QTabWidget *tabs = window->tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            const QString name = prefix + window->currentTag();
            shoot(name);
            auto *scroll = tabs->widget(i)->findChild<QScrollArea *>();
            if (scroll && scroll->verticalScrollBar()->maximum() > 0) {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                shoot(name + QStringLiteral("-end"));
                scroll->verticalScrollBar()->setValue(0);
            }
        }
    };
    shootTabs(QStringLiteral("settings-"));

    // The shortcuts tab with a recorder waiting for keys and a slot another program holds.
    window->tabs()->setCurrentIndex(0);
    center.setStatus({{QStringLiteral("typing"), ShortcutCenter::takenStatus()}});
    if (auto *speak = window->findChild<ShortcutRecorder *>(QStringLiteral("recorder.speak")))
        speak->start();
    shoot(QStringLiteral("settings-shortcuts-recording"));
    if (auto *speak = window->findChild<ShortcutRecorder *>(QStringLiteral("recorder.speak")))
        speak->stop();
    center.setStatus({});

    // Reader-only mode: fewer tabs and rows.
    UserDefaults::standard().setValue(QStringLiteral("readerOnly"), true);
    window->tabs()->setCurrentIndex(0);
    shoot(QStringLiteral("settings-readeronly-shortcuts"));
    UserDefaults::standard().setValue(QStringLiteral("readerOnly"), false);
    return 0;
}
