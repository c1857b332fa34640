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

    // Loads the language model now, so that the first recognition does not wait for it. Meant
    // for a worker thread at start-up. The spelling dictionaries are left to the first text of
    // a few words: a day of texts that never needs them never maps them.
    static void prepare();
};
