#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// One row of the engine catalogue.
struct EngineInfo
{
    // The request protocol an engine speaks.
    enum class Style {
        ollama,
        deepl,
        googleFree,
        myMemory,
        libre,
        googleCloud,
        azure,
        anthropic,
        gemini,
        openAI
    };

    QString id;
    QString name; // display name; also the prefix of the engine's error messages
    Style style = Style::openAI;
    bool needsKey = false;
    bool keyOptional = false;
    std::optional<QString> defaultURL; // present: the settings show an address field
    std::optional<QString> defaultModel;
    bool hasRegion = false;
    QString note;   // Italian help text
    QString signup; // where a key is obtained; empty when there is none

    bool operator==(const EngineInfo &) const = default;

    // The user-defaults key of the engine's on/off switch.
    QString enabledKey() const;
};

size_t qHash(const EngineInfo &info, size_t seed = 0) noexcept;
