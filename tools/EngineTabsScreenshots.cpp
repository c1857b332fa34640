// Renders the settings window's engines tab ("Traduzione") and capture tab ("Cattura"), each
// alone in a window of the settings window's size (620 × 640), and saves PNGs: the engines tab
// at its top and scrolled to its end (with check results from an in-process mock server), the
// capture tab at its top and at its end. Settings come from a throwaway folder.
//
//   vel_enginetabs_screenshots [--dark] <folder>
#include "MockHttpServer.h"
#include "TestEnvironment.h"
#include "engines/Keychain.h"
#include "platform/UserDefaults.h"
#include "settings/EnginesTab.h"
#include "settings/ReadingTab.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

namespace {
void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A window of the settings window's size holding the tab with the tab view's margin.
QWidget *windowFor(QWidget *tab, const QString &title)
{
    auto *window = new QWidget;
    window->setWindowTitle(title);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(tab);
    window->setFixedSize(620, 640);
    window->show();
    wait(300);
    return window;
}

void scrollToEnd(QWidget *tab)
{
    QScrollBar *bar = tab->findChild<QScrollArea *>()->verticalScrollBar();
    bar->setValue(bar->maximum());
    wait(100);
}

bool save(QWidget *window, const QString &folder, const QString &name)
{
    const QString file = QDir(folder).filePath(name);
    if (!window->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: %s [--dark] <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = args.first();
    QDir().mkpath(folder);
    const QString suffix = dark ? QStringLiteral("-dark") : QString();
    if (dark) {
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x31));
        p.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xec));
        p.setColor(QPalette::Base, QColor(0x1f, 0x20, 0x23));
        p.setColor(QPalette::AlternateBase, QColor(0x26, 0x28, 0x2b));
        p.setColor(QPalette::Text, QColor(0xec, 0xec, 0xec));
        p.setColor(QPalette::Button, QColor(0x35, 0x37, 0x3b));
        p.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xec));
        p.setColor(QPalette::Mid, QColor(0x55, 0x57, 0x5b));
        QApplication::setPalette(p);
    }

    TestEnvironment env;
    MockHttpServer server;
    server.setDefaultReply(MockHttpServer::Reply::json(
        200, R"({"models":[{"name":"gemma3:4b"},{"name":"llama3.2:3b"}]})"));
    auto &defaults = UserDefaults::standard();
    defaults.setValue(QStringLiteral("ollamaURL"), server.baseUrl().toString());
    defaults.setValue(QStringLiteral("eng.groq.enabled"), true);
    defaults.setValue(QStringLiteral("deeplEnabled"), false);
    Keychain::set(QStringLiteral("deepl"), QStringLiteral("0000-demo-key:fx"));
    Keychain::set(QStringLiteral("eng.microsoft"), QStringLiteral("demo-azure-key"));
    defaults.setValue(QStringLiteral("eng.microsoft.region"), QStringLiteral("westeurope"));

    bool ok = true;
    auto *engines = new EnginesTab;
    QWidget *enginesWindow = windowFor(engines, QStringLiteral("Traduzione"));
    ok &= save(enginesWindow, folder, QStringLiteral("settings-engines-top") + suffix + ".png");
    auto *picker = engines->findChild<QComboBox *>(QStringLiteral("otherEngine"));
    picker->setCurrentIndex(picker->findData(QStringLiteral("microsoft")));
    engines->findChild<QPushButton *>(QStringLiteral("ollamaCheck"))->click();
    auto *result = engines->findChild<QLabel *>(QStringLiteral("ollamaCheckResult"));
    ok &= waitFor([result] { return !result->text().isEmpty(); });
    scrollToEnd(engines);
    ok &= save(enginesWindow, folder, QStringLiteral("settings-engines-end") + suffix + ".png");
    delete enginesWindow;

    defaults.setValue(QStringLiteral("ocrWidth"), 1200.0);
    auto *reading = new ReadingTab;
    QWidget *readingWindow = windowFor(reading, QStringLiteral("Cattura"));
    ok &= save(readingWindow, folder, QStringLiteral("settings-reading-top") + suffix + ".png");
    scrollToEnd(reading);
    ok &= save(readingWindow, folder, QStringLiteral("settings-reading-end") + suffix + ".png");
    delete readingWindow;
    return ok ? 0 : 1;
}
