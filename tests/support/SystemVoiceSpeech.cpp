/*
 * Builds a speech controller whose dependencies are the fake voice and stubs that find no cloud
 * voice.
 */
#include "SystemVoiceSpeech.h"

#include "Reader/Voices.h"
#include "platform/UserDefaults.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace {
SpeechController::Dependencies systemVoiceOnly(FakeSystemVoice *voice)
{
    SpeechController::Dependencies deps;
    deps.systemVoice = voice;
    // Finishes at once, so tests never wait between sentences.
    deps.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    deps.cloudByID = [](const QString &) { return std::optional<CloudVoiceInfo>(); };
    deps.cloudUsable = [](const CloudVoiceInfo &) { return false; };
    return deps;
}
} // namespace

// m_voice is declared before m_controller, so it is alive whenever the controller uses the
// pointer.
SystemVoiceSpeech::SystemVoiceSpeech()
    : m_controller(systemVoiceOnly(&m_voice))
{
}

void SystemVoiceSpeech::chooseSystemVoice()
{
    UserDefaults::standard().setValue(QStringLiteral("voiceEngine"), QStringLiteral("system"));
    Voices::setInstalledVoices([] { return QList<SystemVoiceInfo>{}; });
}
