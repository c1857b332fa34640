// Renders the settings window's engines tab ("Traduzione") and capture tab ("Cattura"), each
// alone in a window of the settings window's size (620 × 640), and saves PNGs: the engines tab
// at its top and scrolled to its end (with check results from an in-process mock server), the
// capture tab at its top and at its end. Settings come from a throwaway folder.
//
//   vel_enginetabs_screenshots [--dark] <folder>
#include "MockHttpServer.h"
#include "ScreenshotKit.h"
#include "TestEnvironment.h"
#include "engines/Keychain.h"
#include "platform/UserDefaults.h"
#include "settings/EnginesTab.h"
#include "settings/ReadingTab.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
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
    ScreenshotKit::pause(300);
    return window;
}

void scrollToEnd(QWidget *tab)
{
    QScrollBar *bar = tab->findChild<QScrollArea *>()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ScreenshotKit::pause(100);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const auto args = ScreenshotKit::parseArguments(app.arguments(), ScreenshotKit::AcceptDark);
    if (!args)
        return 2;
    const QString &folder = args->folder;
    const QString &suffix = args->suffix;
    if (args->dark) {
        QPalette p = ScreenshotKit::darkPalette();
        p.setColor(QPalette::AlternateBase, QColor(0x26, 0x28, 0x2b));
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
    ok &= ScreenshotKit::save(enginesWindow->grab().toImage(), folder,
                              QStringLiteral("settings-engines-top"), suffix);
    auto *picker = engines->findChild<QComboBox *>(QStringLiteral("otherEngine"));
    picker->setCurrentIndex(picker->findData(QStringLiteral("microsoft")));
    engines->findChild<QPushButton *>(QStringLiteral("ollamaCheck"))->click();
    auto *result = engines->findChild<QLabel *>(QStringLiteral("ollamaCheckResult"));
    ok &= ScreenshotKit::waitUntil([result] { return !result->text().isEmpty(); }, 5000);
    scrollToEnd(engines);
    ok &= ScreenshotKit::save(enginesWindow->grab().toImage(), folder,
                              QStringLiteral("settings-engines-end"), suffix);
    delete enginesWindow;

    defaults.setValue(QStringLiteral("ocrWidth"), 1200.0);
    auto *reading = new ReadingTab;
    QWidget *readingWindow = windowFor(reading, QStringLiteral("Cattura"));
    ok &= ScreenshotKit::save(readingWindow->grab().toImage(), folder,
                              QStringLiteral("settings-reading-top"), suffix);
    scrollToEnd(reading);
    ok &= ScreenshotKit::save(readingWindow->grab().toImage(), folder,
                              QStringLiteral("settings-reading-end"), suffix);
    delete readingWindow;
    return ok ? 0 : 1;
}
