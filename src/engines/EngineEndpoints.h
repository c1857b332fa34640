#pragma once

#include <QString>
#include <QUrl>

// The fixed base addresses (scheme and host, no path) of the services whose address the user
// never sets. Only tests replace them, to reach the in-process mock server.
struct EngineEndpoints
{
    QString deeplFree;
    QString deeplPro;
    QString googleFree;
    QString myMemory;
    QString googleCloud;
    QString azure;
    QString anthropic;
    QString gemini;
    // Speech services.
    QString elevenLabs;
    QString openAI;
    QString googleSpeech;
    // "{region}" stands for the first label of the host.
    QString azureSpeech;

    static const EngineEndpoints &current();
    static EngineEndpoints production();
    // Every service at one address.
    static EngineEndpoints allAt(const QUrl &base);
    static void setCurrent(const EngineEndpoints &endpoints);
};
