#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// One language the program translates into, from the fixed 26-row table.
struct Target
{
    QString code;  // "it", ..., "zh-Hans": also the identity in lists and menus
    QString name;  // English name, for language-model prompts
    QString label; // Italian name shown to the user
    QString deepL; // DeepL's target code; empty when DeepL lacks the language

    bool operator==(const Target &) const = default;

    struct Choice;

    static const QList<Target> &all();
    static const Target &italian();
    static const Target &english();

    // Italian text goes into English, everything else (also undetected text) into Italian.
    static Choice choose(const QString &text);
    // The targets an engine can translate into, in table order.
    static QList<Target> supported(const QString &engineId);
};

struct Target::Choice
{
    Target target;
    std::optional<QString> source; // the detected dominant language, if any
};

size_t qHash(const Target &target, size_t seed = 0) noexcept;
