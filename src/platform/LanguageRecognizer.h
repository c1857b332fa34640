#pragma once

#include <QString>

#include <optional>

// Dominant-language recognition of a text, answering in the codes the rest of the program
// uses ("it", "en", "zh-Hans", "he", ...). Stateless and safe to call from any thread.
class LanguageRecognizer
{
public:
    // The dominant language of the text, or nothing when no language can be told.
    static std::optional<QString> dominantLanguage(const QString &text);

    // Loads the language model and the spelling dictionaries now (about a second), so that
    // the first recognition does not wait for them. Meant for a worker thread at start-up.
    static void prepare();
};
