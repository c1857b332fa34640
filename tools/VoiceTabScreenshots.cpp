// Renders the settings' voice tab alone in a 620×640 window and saves one PNG per state: the
// local engine not installed (with the installer's error), an installation under way, the
// system voices, and a cloud service with its settings and a voice list. Voice lists come from
// an in-process mock server; nothing reaches the network.
//
//   vel_voicetab_screenshots <folder>
#include "FakeSystemVoice.h"
#include "MockHttpServer.h"
#include "Reader/KokoroInstaller.h"
#include "Reader/KokoroServer.h"
#include "Reader/SpeechController.h"
#include "ScreenshotKit.h"
#include "TestEnvironment.h"
#include "engines/EngineEndpoints.h"
#include "engines/Keychain.h"
#include "platform/UserDefaults.h"
#include "settings/CloudVoiceConfig.h"
#include "settings/KokoroInstallRow.h"
#include "settings/VoiceTab.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// Scrolls the tab so that `widget` is near the top of the window.
void scrollTo(QWidget &tab, QWidget *widget)
{
    auto *scroll = tab.findChild<QScrollArea *>();
    scroll->verticalScrollBar()->setValue(widget->mapTo(scroll->widget(), QPoint(0, 0)).y() - 12);
}

void shoot(QWidget &window, const QString &folder, const QString &name)
{
    QTest::qWait(150);
    ScreenshotKit::save(window.grab().toImage(), folder, name);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const auto args = ScreenshotKit::parseArguments(app.arguments(), 0);
    if (!args)
        return 2;
    const QString &folder = args->folder;
    TestEnvironment environment;

    MockHttpServer mock;
    mock.setDefaultReply(MockHttpServer::Reply::json(
        200, R"({"voices":[{"name":"it-IT-Chirp3-HD-Aoede","ssmlGender":"FEMALE"},)"
             R"({"name":"it-IT-Neural2-A","ssmlGender":"FEMALE"},)"
             R"({"name":"it-IT-Neural2-C","ssmlGender":"MALE"},)"
             R"({"name":"it-IT-Wavenet-D","ssmlGender":"MALE"}]})"));
    EngineEndpoints::setCurrent(EngineEndpoints::allAt(mock.baseUrl()));
    KokoroServer::setBaseUrl(QUrl(u"http://127.0.0.1:9"_qs));

    FakeSystemVoice fakeVoice;
    SpeechController::Dependencies deps;
    deps.systemVoice = &fakeVoice;
    SpeechController speech(std::move(deps));
    KokoroServer server;
    KokoroInstaller installer;
    // No interpreter here: the installer ends with its message at once.
    installer.setTools({{environment.root() + u"/no-python3"_qs}, u"/bin/false"_qs});
    installer.setStartServer([]() -> QCoro::Task<> { co_return; });

    auto open = [&] {
        auto tab = std::make_unique<VoiceTab>(speech, server, installer);
        tab->setWindowTitle(u"Voce"_qs);
        tab->resize(620, 640);
        tab->show();
        return tab;
    };

    {
        installer.install();
        if (!QTest::qWaitFor([&] { return !installer.running(); }, 5000))
            std::fprintf(stderr, "the installer did not end\n");
        auto tab = open();
        shoot(*tab, folder, u"voicetab-top"_qs);
        // The server's section, where the install row is.
        tab->findChild<QScrollArea *>()->verticalScrollBar()->setValue(100000);
        shoot(*tab, folder, u"voicetab-kokoro"_qs);
    }
    {
        // Installing: a stand-in interpreter that answers only when killed.
        const QString python = environment.root() + u"/python3"_qs;
        QFile script(python);
        if (script.open(QIODevice::WriteOnly))
            script.write("#!/bin/sh\nexec sleep 60\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        installer.setTools({{python}, u"/bin/false"_qs});
        installer.install();
        auto tab = open();
        tab->findChild<QScrollArea *>()->verticalScrollBar()->setValue(100000);
        shoot(*tab, folder, u"voicetab-installing"_qs);
        installer.cancel();
        if (!QTest::qWaitFor([&] { return !installer.running(); }, 5000))
            std::fprintf(stderr, "the installer did not end\n");
    }
    {
        UserDefaults::standard().setValue(u"voiceEngine"_qs, u"system"_qs);
        auto tab = open();
        scrollTo(*tab, tab->engineCaption());
        shoot(*tab, folder, u"voicetab-system"_qs);
    }
    {
        UserDefaults::standard().setValue(u"voiceEngine"_qs, u"google"_qs);
        UserDefaults::standard().setValue(u"tts.google.voice.it"_qs, u"it-IT-Neural2-A"_qs);
        Keychain::set(u"tts.google"_qs, u"chiave-di-prova"_qs);
        auto tab = open();
        if (!QTest::qWaitFor([&] { return !tab->cloudConfig()->listNote()->text().isEmpty(); },
                             5000))
            std::fprintf(stderr, "no voice list\n");
        shoot(*tab, folder, u"voicetab-cloud"_qs);
    }
    EngineEndpoints::setCurrent(EngineEndpoints::production());
    return 0;
}
