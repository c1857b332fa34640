#pragma once

#include "FakeSystemVoice.h"
#include "Reader/SpeechController.h"

// A speech controller that speaks only with a fake system voice: no pause between sentences and
// no cloud voice. For the panel's tests, its benchmark and its screenshots.
class SystemVoiceSpeech
{
public:
    SystemVoiceSpeech();

    // The stored voice engine becomes the system voice, and no system voice is installed.
    static void chooseSystemVoice();

    FakeSystemVoice &voice() { return m_voice; }
    SpeechController &controller() { return m_controller; }

private:
    FakeSystemVoice m_voice;
    SpeechController m_controller;
};
