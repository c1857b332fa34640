// Renders the settings window on each of its tabs on the current X display and saves one PNG per
// tab ("settings-<tag>.png"; a tab taller than the window is shot again scrolled to its end),
// the shortcuts tab while a recorder records and another shows its warning, and the general
// tab in reader-only mode. scripts/screenshots runs it under Xvfb.
//
//   vel_settings_screenshots [--dark] <folder> [suffix]
#include "TestEnvironment.h"
#include "app/ShortcutCenter.h"
#include "app/Updater.h"
#include "panel/SymbolIcon.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsController.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutRecorder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <cstdio>

namespace {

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

    const auto save = [&](const QImage &image, const QString &name) {
        const QString file = QDir(folder).filePath(name + suffix + QStringLiteral(".png"));
        image.save(file);
        std::printf("%s\n", qPrintable(file));
    };

    // The symbols the settings add, large.
    {
        const QStringList symbols{QStringLiteral("keyboard"),
                                  QStringLiteral("character.bubble"),
                                  QStringLiteral("text.viewfinder"),
                                  QStringLiteral("speaker.wave.2"),
                                  QStringLiteral("slider.horizontal.3"),
                                  QStringLiteral("xmark.circle.fill")};
        QImage sheet(int(symbols.size()) * 56 + 8, 64, QImage::Format_ARGB32);
        sheet.fill(QApplication::palette().color(QPalette::Window));
        QPainter p(&sheet);
        int x = 8;
        for (const QString &name : symbols) {
            p.drawPixmap(x, 8,
                         SymbolIcon::pixmap(name, QSize(48, 48),
                                            QApplication::palette().color(QPalette::WindowText)));
            x += 56;
        }
        p.end();
        save(sheet, QStringLiteral("settings-symbols"));
    }

    TestEnvironment env;
    // Paths read as they do for a user: ~/.local/share/Velmoranth.
    qputenv("HOME", QFile::encodeName(env.root()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(env.root() + QStringLiteral("/.local/share")));
    ShortcutCenter center;
    Updater updater;
    SettingsController controller(center, updater);
    controller.show();
    SettingsView *window = controller.window();
    pause(300);

    const auto shoot = [&](const QString &name) {
        pause(150);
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
