#pragma once

#include <QString>

#include <optional>

// One cloud speech service of the fixed catalogue.
struct CloudVoiceInfo
{
    QString id; // stored in "voiceEngine"; names the "tts.<id>" settings and secret
    QString name;
    QString note;
    QString signup;
    QString defaultVoice; // empty: none
    QString defaultModel; // empty: the service has no model setting
    QString voiceLabel;
    QString voiceHelp;
    bool hasRegion = false;
    bool hasURL = false;
    bool keyOptional = false;
    QString defaultURL;
    // The translation engine whose key serves when the service has none of its own.
    std::optional<QString> sharesKeyWith;

    friend bool operator==(const CloudVoiceInfo &, const CloudVoiceInfo &) = default;
};
